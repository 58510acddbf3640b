#include "catalog/qn.h"

#include "catalog/cables.h"
#include "catalog/operations.h"
#include "catalog/records.h"
#include "catalog/vocabulary.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace qn {

QSettings *settings = nullptr;
QString settingsFile;
StoreRefusal settingsRefusal = StoreRefusal::None;
std::vector<MsgData> msgList;
Mailbox *QuitQueue = nullptr;

namespace {
bool g_initialized = false;
}

bool initialized() { return g_initialized; }

StoreRefusal refusalOf(const QString &file)
{
    const QFileInfo info(file); // follows links, as the read and the save do
    if (!info.exists())
        return StoreRefusal::None;
    if (!info.isFile())
        return StoreRefusal::NotARegularFile;
    if (info.size() > kMaxSettingsFileSize)
        return StoreRefusal::TooLarge;
    return StoreRefusal::None;
}

namespace {

#ifdef Q_OS_WIN
constexpr bool kStoreIsAFile = false; // the registry
#else
constexpr bool kStoreIsAFile = true;
#endif

// The store's file, as the two-name QSettings names it, known before the
// store reads it.
QString userStoreFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/QUARN/Programmer.conf");
}

// A store that reads nothing: its file lies in a private folder that is
// removed at once. Nothing saves it (start-up does not for a refused store).
QSettings *memoryStore()
{
    QTemporaryDir scratch;
    return new QSettings(scratch.path() + QStringLiteral("/Programmer.conf"),
                         QSettings::IniFormat);
}

} // namespace

void init()
{
    if (g_initialized)
        return;
    // The store takes its names from here, not from the application object,
    // which does not exist yet.
    settingsFile = kStoreIsAFile ? userStoreFile() : QString();
    settingsRefusal = kStoreIsAFile ? refusalOf(settingsFile) : StoreRefusal::None;
    if (settingsRefusal == StoreRefusal::None) {
        settings = new QSettings(QStringLiteral("QUARN"), QStringLiteral("Programmer"));
        settingsFile = settings->fileName();
    } else {
        settings = memoryStore();
    }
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
