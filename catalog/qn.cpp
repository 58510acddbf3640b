#include "catalog/qn.h"

#include "catalog/cables.h"
#include "catalog/operations.h"
#include "catalog/records.h"
#include "catalog/vocabulary.h"

#include "catalog/regularfile.h"
#include "catalog/windowtext.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>

namespace qn {

QSettings *settings = nullptr;
QString settingsFile;
QString settingsRefusal;
std::vector<MsgData> msgList;
Mailbox *QuitQueue = nullptr;

namespace {
bool g_initialized = false;
}

bool initialized() { return g_initialized; }

QString readStoreFile(const QString &file, QByteArray *bytes)
{
    bytes->clear();
    struct stat st;
    if (::stat(QFile::encodeName(file).constData(), &st) != 0
        && (errno == ENOENT || errno == ENOTDIR))
        return QString(); // a new store
    QFile f(file);
    QString fault = openRegularFile(f);
    if (fault.isEmpty() && f.size() > kMaxSettingsFileSize)
        fault = WindowText::tr("it is larger than 4 MB");
    static_assert(kMaxSettingsFileSize == 4 << 20, "the refusal names the size");
    if (fault.isEmpty())
        fault = readOpenFile(f, *bytes);
    return fault;
}

QSettings *settingsOnACopy(const QByteArray &bytes, QString *fault)
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/pkmanager-XXXXXX"));
    static int copies = 0;
    const QString copy = folder.path() + QStringLiteral("/copy-%1.conf").arg(++copies);
    fault->clear();
    if (!folder.isValid()) {
        *fault = folder.errorString();
    } else {
        // Unbuffered, so that a write that fails says why (a file size limit,
        // a full disk) rather than a flush that fails later.
        QFile f(copy);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            *fault = f.errorString();
        for (qint64 done = 0; fault->isEmpty() && done < bytes.size();) {
            const qint64 n = f.write(bytes.constData() + done, bytes.size() - done);
            if (n <= 0)
                *fault = f.errorString();
            done += n;
        }
    }
    if (!fault->isEmpty())
        QFile::remove(copy);
    return new QSettings(copy, QSettings::IniFormat);
}

void init()
{
    if (g_initialized)
        return;
#ifdef Q_OS_WIN
    // The registry, under the two names given here: the application object
    // that would give them does not exist yet.
    settings = new QSettings(QStringLiteral("QUARN"), QStringLiteral("Programmer"));
    settingsFile = settings->fileName();
#else
    settingsFile = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                   + QStringLiteral("/QUARN/Programmer.conf");
    QByteArray bytes;
    settingsRefusal = readStoreFile(settingsFile, &bytes);
    QString copyFault;
    settings = settingsOnACopy(bytes, &copyFault);
    if (settingsRefusal.isEmpty())
        settingsRefusal = copyFault;
#endif
    msgList.clear();
    // The optional files are read in this order, so a start with both damaged
    // reports the flash table.
    buildSpiFlashTable();
    buildDeviceTables();
    buildCables();
    QuitQueue = new Mailbox;
    g_initialized = true;
}

} // namespace qn
