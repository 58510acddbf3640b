// The store as a file in the user's configuration folder, saved under the
// folder's lock, each save judged by Qt's reading of the whole new file.
#include "store/store.h"

#include "catalog/windowtext.h"
#include "store/files.h"

#include <QDataStream>
#include <QDir>
#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace store {

namespace {

const QByteArray kBom = "\xef\xbb\xbf";

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r'; // \v and \f are not
}

// One entry of the file as Qt's INI reader takes it: the bytes from `start`
// to `end`, and where its '=' stands (-1: none).
struct Entry {
    int start = 0;
    int end = 0;
    int equals = -1;
};

// The next entry from `pos`, as Qt's reader finds it: blanks and comment
// lines passed over; a line end inside quotes, or after a backslash, joins
// the next line to it.
bool nextEntry(const QByteArray &data, int *pos, Entry *e)
{
    const int size = data.size();
    bool quoted = false;
    e->equals = -1;
    e->start = *pos;
    while (e->start < size && blank(data.at(e->start)))
        ++e->start;
    int i = e->start;
    while (i < size) {
        const char c = data.at(i++);
        if (c == '=') {
            if (!quoted && e->equals < 0)
                e->equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == e->start + 1) {
                ++e->start;
            } else if (!quoted) {
                --i;
                break;
            }
        } else if (c == '\\') {
            const char joined = i < size ? data.at(i++) : 0;
            if (i < size && ((joined == '\n' && data.at(i) == '\r') || (joined == '\r' && data.at(i) == '\n')))
                ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && i == e->start + 1) { // a comment line
            while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                ++i;
            while (i < size && blank(data.at(i)))
                ++i;
            e->start = i;
        } else if (c == ';' && !quoted) {
            --i;
            break;
        }
    }
    *pos = e->end = i;
    return e->end > e->start;
}

// Qt reads the general section from byte 0, BOM and all: the first entry,
// where only blanks stand between the BOM and it, has the BOM in its key.
bool onTheBomsLine(const QByteArray &data, const Entry &e)
{
    return data.startsWith(kBom)
           && std::all_of(data.cbegin() + kBom.size(), data.cbegin() + e.start, [](char c) { return c == ' ' || c == '\t'; });
}

// A key or section name as Qt reads it: "%XX" and "%UXXXX" are codes, a
// backslash is a slash, and every other byte a Latin-1 character.
QString unescapedKey(const QByteArray &data, int from, int to)
{
    QString key;
    for (int i = from; i < to;) {
        const char c = data.at(i);
        if (c == '%' && i < to - 1) {
            const bool wide = data.at(i + 1) == 'U';
            const int first = i + (wide ? 2 : 1);
            const int digits = wide ? 4 : 2;
            bool ok = false;
            const int code = first + digits <= to ? data.mid(first, digits).toInt(&ok, 16) : 0;
            if (ok) {
                key += QChar(code);
                i = first + digits;
                continue;
            }
        }
        key += c == '\\' ? QChar(QLatin1Char('/')) : QChar(QLatin1Char(c));
        ++i;
    }
    return key;
}

// Every entry with a '=', with its key as Qt names it: its section's name
// in front, none in the general section.
void forEachEntry(const QByteArray &data, const std::function<void(const Entry &, const QString &)> &visit)
{
    int pos = data.startsWith(kBom) ? kBom.size() : 0;
    QString section;
    Entry e;
    while (nextEntry(data, &pos, &e)) {
        if (data.at(e.start) == '[') {
            const int close = data.indexOf(']', e.start);
            const QByteArray name =
                data.mid(e.start + 1, (close < 0 || close >= e.end ? e.end : close) - e.start - 1).trimmed();
            if (qstricmp(name.constData(), "general") == 0)
                section.clear();
            else if (qstricmp(name.constData(), "%general") == 0)
                section = QLatin1String(name.constData() + 1) + QLatin1Char('/');
            else
                section = unescapedKey(name, 0, name.size()) + QLatin1Char('/');
        } else if (e.equals >= 0) {
            int keyEnd = e.equals;
            while (keyEnd > e.start && (data.at(keyEnd - 1) == ' ' || data.at(keyEnd - 1) == '\t'))
                --keyEnd;
            visit(e, section + unescapedKey(data, onTheBomsLine(data, e) ? 0 : e.start, keyEnd));
        }
    }
}

// The first line end from `*at` on: its bytes, with `*at` where it stands;
// empty, with `*at` at the end, where there is none.
QByteArray lineEnd(const QByteArray &data, int *at)
{
    while (*at < data.size() && data.at(*at) != '\n' && data.at(*at) != '\r')
        ++*at;
    return data.mid(*at, data.mid(*at, 2) == "\r\n" ? 2 : 1);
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

// The file with each of this run's keys given its value where the general
// section holds it, and those it lacks at the top of that section, as Qt
// writes them; every other byte stays as it stands.
QByteArray merged(const QByteArray &current, const QMap<QString, QString> &values)
{
    QByteArray out;
    int from = 0;
    QMap<QString, QString> lacking = values;
    forEachEntry(current, [&](const Entry &e, const QString &key) {
        if (!values.contains(key))
            return;
        out += current.mid(from, e.start - from) + key.toLatin1() + '=' + escaped(values.value(key));
        from = e.end;
        lacking.remove(key);
    });
    out += current.mid(from);
    if (lacking.isEmpty())
        return out;
    int first = 0; // new lines end as the file's first line does
    QByteArray eol = lineEnd(current, &first);
    eol = eol.isEmpty() ? QByteArray("\n") : eol;
    QByteArray lines;
    for (auto it = lacking.cbegin(); it != lacking.cend(); ++it)
        lines += it.key().toLatin1() + '=' + escaped(it.value()) + eol;
    // Below the BOM, and below an entry on its line, which must keep it.
    int at = out.startsWith(kBom) ? kBom.size() : 0;
    int pos = at;
    Entry e;
    if (at > 0 && nextEntry(out, &pos, &e) && out.at(e.start) != '[' && onTheBomsLine(out, e)) {
        at = e.end;
        const QByteArray end = lineEnd(out, &at);
        out += end.isEmpty() ? eol : QByteArray();
        at += end.isEmpty() ? eol.size() : end.size();
    }
    // Under the file's own general header where it starts with one.
    const QByteArray header = "[General]" + eol;
    if (out.mid(at, header.size()) == header)
        at += header.size();
    else
        lines.prepend(header);
    return out.insert(at, lines);
}

// A value in a form that holds its type too.
QByteArray form(const QVariant &value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // A text read from a file is never null: one given null reads as empty.
    stream << (value.userType() == QMetaType::QString && value.toString().isNull() ? QVariant(QString(""))
                                                                                  : value);
    return bytes;
}

// Qt's reading of a file, each key with its value's form.
using Reading = QMap<QString, QByteArray>;
Reading readingOf(const QString &path)
{
    Reading reading;
    const QSettings settings(path, QSettings::IniFormat);
    for (const QString &key : settings.allKeys())
        reading.insert(key, form(settings.value(key)));
    return reading;
}

// Qt keeps a file's reading while its size and time stay the same, which
// two saves within one tick of the file system's clock can fool. The bytes
// that the last save left are known, and Qt's reading of them with them.
QByteArray lastBytes;
Reading lastReading;

// The new file at `path` must read as `expected`: as the file it replaces,
// with this run's values and nothing else changed. Else the first key that
// reads otherwise is named, with its line in `current` where it has one.
bool judged(const QString &path, const Reading &expected, const QByteArray &current, Failure *failure)
{
    const Reading landed = readingOf(path);
    if (landed == expected)
        return true;
    QString key;
    for (auto it = expected.cbegin(); key.isNull() && it != expected.cend(); ++it)
        key = landed.value(it.key()) != it.value() ? it.key() : QString();
    for (auto it = landed.cbegin(); key.isNull() && it != landed.cend(); ++it)
        key = expected.contains(it.key()) ? QString() : it.key();
    int line = 0;
    forEachEntry(current, [&](const Entry &e, const QString &k) {
        if (k == key)
            line = 1 + current.left(e.start).count('\n') + current.left(e.start).replace("\r\n", "\n").count('\r');
    });
    // Shown as it reads, with no control characters to garble the box.
    for (QChar &c : key)
        c = c.isPrint() ? c : QChar(QChar::ReplacementCharacter);
    failure->reason = line > 0 ? QT_TRANSLATE_NOOP("MainWindow", "its line %1 (key %2) would not read the same "
                                                                  "after a save; mend or remove that line")
                               : QT_TRANSLATE_NOOP("MainWindow", "its key %1 would not read the same after a save");
    failure->args = line > 0 ? QStringList{QString::number(line), key} : QStringList{key};
    return false;
}

// The file as the kernel reaches it: its folder's real path, then each link
// of its chain read from its own link's real folder. A dangling last link
// names the file to make; a folder that is missing leaves the path as it is.
QString resolved(const QString &file)
{
    QByteArray path = QFile::encodeName(file);
    for (int links = 0; links <= 40; ++links) { // the kernel's limit
        const int slash = path.lastIndexOf('/');
        char real[PATH_MAX];
        if (slash < 0 || !::realpath(slash == 0 ? "/" : path.left(slash).constData(), real))
            break;
        path = QByteArray(real) + (qstrcmp(real, "/") == 0 ? "" : "/") + path.mid(slash + 1);
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.constData(), target, sizeof target);
        if (n < 0 || n >= ssize_t(sizeof target))
            break;
        path = target[0] == '/' ? QByteArray(target, int(n)) : path.left(path.lastIndexOf('/') + 1) + QByteArray(target, int(n));
    }
    return QFile::decodeName(path);
}

// No regular file, or one over the limit, is `refused`; a missing one
// holds nothing.
QString readStore(const QString &path, QByteArray *bytes, bool *refused)
{
    struct stat st;
    const QString fault = files::readFile(path, kMaxSize, bytes, &st);
    static_assert(kMaxSize == 4 << 20, "the text names the size");
    const bool large = bytes->size() > kMaxSize;
    *refused = large || (st.st_mode != 0 && !S_ISREG(st.st_mode));
    return large ? QT_TRANSLATE_NOOP("MainWindow", "it is larger than 4 MB") : fault;
}

} // namespace

QString userFile()
{
    // A relative folder would put the store into the program's own folder,
    // and no HOME would put it at the root of the file system.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString home = qEnvironmentVariable("HOME");
    if (!QDir::isAbsolutePath(base))
        base = QDir::isAbsolutePath(home) ? home + QStringLiteral("/.config") : QString();
    while (base.endsWith(QLatin1Char('/')) && base.size() > 1)
        base.chop(1);
    return base.isEmpty() ? QString() : base + QStringLiteral("/QUARN/Programmer.conf");
}

Opened load(const QString &file, QVariantMap *values, Failure *failure)
{
    bool refused = file.isEmpty();
    failure->file = refused ? QString() : resolved(file);
    QByteArray bytes;
    failure->reason = refused ? QT_TRANSLATE_NOOP("MainWindow", "no absolute folder for it is set (HOME or XDG_CONFIG_HOME)")
                              : readStore(failure->file, &bytes, &refused);
    if (!failure->reason.isEmpty())
        return refused ? Opened::Refused : Opened::Unread;
    const QSettings settings(failure->file, QSettings::IniFormat); // a regular file of a store's size
    for (const QString &key : settings.allKeys())
        values->insert(key, settings.value(key));
    return Opened::Read;
}

Saved save(const QString &file, const QMap<QString, QString> &values, int waitMs, Failure *failure)
{
    // The store's own folder is made; a link's target folder is left as it is.
    failure->reason = files::makeFolder(QFileInfo(file).absolutePath());
    const QString target = failure->file = resolved(file);
    failure->folder = QFileInfo(target).absolutePath();
    if (!failure->reason.isEmpty())
        return Saved::No;
    const files::Lock lock(failure->folder, waitMs);
    failure->reason = lock.fault();
    if (!lock.held()) {
        failure->file = lock.busy() ? target : lock.path();
        return lock.busy() ? Saved::LockHeld : Saved::No;
    }
    for (const QString &leftover : files::leftovers(target))
        QFile::remove(leftover);
    QByteArray current;
    bool refused = false;
    failure->reason = readStore(target, &current, &refused);
    // A file that its user may not change is not replaced (root may).
    const QByteArray name = QFile::encodeName(target);
    if (failure->reason.isEmpty() && ::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
        failure->reason = files::errorText(errno);
    if (!failure->reason.isEmpty())
        return Saved::No;
    const QByteArray bytes = merged(current, values);
    if (bytes.size() > kMaxSize) {
        failure->reason = QT_TRANSLATE_NOOP("MainWindow", "it would be larger than 4 MB");
        return Saved::No;
    }
    Reading expected = !lastBytes.isNull() && current == lastBytes ? lastReading : readingOf(target);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        expected.insert(it.key(), form(it.value()));
    failure->reason = files::replace(target, bytes, false, [&](const QString &path) {
        return judged(path, expected, current, failure) ? QString() : failure->reason;
    });
    if (!failure->reason.isEmpty())
        return Saved::No;
    lastBytes = bytes;
    lastReading = expected;
    return Saved::Yes;
}

} // namespace store
