// The store as a file in the user's configuration folder, saved under the
// folder's lock.
#include "store/store.h"

#include "catalog/windowtext.h"
#include "store/files.h"

#include <QDir>
#include <QList>
#include <QSettings>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace store {

namespace {

// Lines before any section header belong to the general section too.
bool isGeneralHeader(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    const int end = trimmed.indexOf(']');
    return trimmed.startsWith('[') && trimmed.mid(1, end < 0 ? -1 : end - 1).trimmed().toLower() == "general";
}

// A text as Qt's INI form writes it, so that Qt reads back that text.
QByteArray escaped(const QString &text)
{
    QByteArray out = text.startsWith(QLatin1Char('@')) ? "@" : ""; // else read as a typed value
    bool quoted = false;
    bool afterCode = false; // a hexadecimal digit there would join the code
    for (const QChar qc : text) {
        const ushort c = qc.unicode();
        // The controls that Qt writes by a letter, NUL among them.
        static const QByteArray named("\a\b\f\n\r\t\v", 8), letters("abfnrtv0");
        quoted = quoted || c == ';' || c == ',' || c == '=';
        const bool code = (c < 0x20 && !named.contains(char(c))) || c >= 0x7f
                          || (afterCode && QByteArray("0123456789abcdefABCDEF").contains(char(c)));
        if (code)
            out += "\\x" + QByteArray::number(c, 16);
        else if (c < 0x20)
            out.append('\\').append(letters.at(named.indexOf(char(c))));
        else
            out += (c == '"' || c == '\\' ? "\\" : "") + QByteArray(1, char(c));
        afterCode = code || c == 0;
    }
    return quoted || out.startsWith(' ') || out.endsWith(' ') ? '"' + out + '"' : out;
}

// The file's text changed as little as a save needs: each key's earlier
// lines in the general section go and its new line stands at the top of
// it; every other line stays as it stands, so that a line that Qt reads but
// would write otherwise never stops a save.
QByteArray merged(const QByteArray &current, const QMap<QString, QString> &values)
{
    QByteArray set;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        set += it.key().toLatin1() + '=' + escaped(it.value()) + '\n';
    QList<QByteArray> lines = current.split('\n');
    bool general = true;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int equals = line.indexOf('=');
        if (line.startsWith('['))
            general = isGeneralHeader(line);
        else if (general && equals > 0 && values.contains(QString::fromLatin1(line.left(equals).trimmed())))
            lines.removeAt(i--);
    }
    // Under the general header where the file starts with it, as Qt writes it.
    const QByteArray header = isGeneralHeader(lines.first()) ? lines.takeFirst() : "[General]";
    return header + '\n' + set + lines.join('\n');
}

// A chain of links followed to its end, even a dangling one.
QString resolved(const QString &file)
{
    QFileInfo info(file);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.absoluteFilePath();
}

// No regular file, or one over the limit, is `refused`; a missing one
// holds nothing.
QString readStore(const QString &path, QByteArray *bytes, bool *refused)
{
    struct stat st;
    const QString fault = files::readFile(path, kMaxSize, bytes, &st);
    static_assert(kMaxSize == 4 << 20, "the text names the size");
    *refused = (st.st_mode != 0 && !S_ISREG(st.st_mode)) || bytes->size() > kMaxSize;
    return bytes->size() > kMaxSize ? QT_TRANSLATE_NOOP("MainWindow", "it is larger than 4 MB") : fault;
}

} // namespace

QString userFile()
{
    // A relative folder would put the store into the program's own folder.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(base))
        base = qEnvironmentVariable("HOME") + QStringLiteral("/.config");
    return QDir::isAbsolutePath(base) ? QDir::cleanPath(base) + QStringLiteral("/QUARN/Programmer.conf") : QString();
}

Opened load(const QString &file, QVariantMap *values, QString *reason)
{
    bool refused = file.isEmpty();
    const QString target = refused ? QString() : resolved(file);
    QByteArray bytes;
    *reason = refused ? QT_TRANSLATE_NOOP("MainWindow", "no absolute folder for it is set (HOME or XDG_CONFIG_HOME)")
                      : readStore(target, &bytes, &refused);
    if (!reason->isEmpty())
        return refused ? Opened::Refused : Opened::Unread;
    const QSettings settings(target, QSettings::IniFormat); // a regular file of a store's size
    for (const QString &key : settings.allKeys())
        values->insert(key, settings.value(key));
    return Opened::Read;
}

Saved save(const QString &file, const QMap<QString, QString> &values, int waitMs, QString *folder, QString *reason)
{
    const QString target = resolved(file);
    *folder = QFileInfo(target).absolutePath();
    // The store's own folder is made; a link's target folder is left as it is.
    *reason = files::makeFolder(QFileInfo(file).absolutePath());
    if (!reason->isEmpty())
        return Saved::No;
    const files::Lock lock(*folder, waitMs);
    *reason = lock.fault();
    if (!lock.held())
        return lock.busy() ? Saved::LockHeld : Saved::No;
    for (const QString &leftover : files::leftovers(target))
        QFile::remove(leftover);
    QByteArray current;
    bool refused = false;
    *reason = readStore(target, &current, &refused);
    // A file that its user may not change is not replaced (root may).
    const QByteArray name = QFile::encodeName(target);
    if (reason->isEmpty() && ::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
        *reason = files::errorText(errno);
    const QByteArray bytes = reason->isEmpty() ? merged(current, values) : QByteArray();
    if (bytes.size() > kMaxSize)
        *reason = QT_TRANSLATE_NOOP("MainWindow", "it would be larger than 4 MB");
    // Qt must read this run's values from the new file as they are.
    const auto check = [&values](const QString &path) {
        const QSettings landed(path, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (landed.value(it.key()) != QVariant(it.value()))
                return qn::WindowText::tr("it cannot be written");
        return QString();
    };
    if (reason->isEmpty())
        *reason = files::replace(target, bytes, false, check);
    return reason->isEmpty() ? Saved::Yes : Saved::No;
}

} // namespace store
