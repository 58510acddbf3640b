// Saves of odd settings files, each judged by all that Qt reads: every key
// this run does not set, in every group, reads as before with the same type,
// none appears or goes, and this run's keys read as set; or the save is told
// as failed and the file keeps its bytes. Each file is saved in a child
// process, so that a crash fails its case and not the suite.
#include "store/store.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// This run's keys, in the order they are set, one save each.
const QStringList kKeys{QStringLiteral("Language"), QStringLiteral("AES1KEY"), QStringLiteral("AESFSFILE")};
const QStringList kEveryday{QStringLiteral("zh_CN"), QStringLiteral("sealed1:AbC+/09="),
                            QStringLiteral("/home/user/top.fs")};
const QByteArray kBom = "\xef\xbb\xbf";
constexpr int kChildSeconds = 10; // without a report: hung
constexpr quint32 kCases = 2000;

template<int N>
QByteArray raw(const char (&text)[N]) // NUL bytes and all
{
    return QByteArray(text, N - 1);
}

// As C source, so that a failing file can be pasted into a table row.
QByteArray cEscaped(const QByteArray &bytes)
{
    QByteArray out = "\"";
    bool afterHex = false;
    for (const char c : bytes) {
        static const QByteArray named("\n\r\t\v\f\\\"", 7), letters("nrtvf\\\"");
        const uchar u = uchar(c);
        if (named.contains(c))
            out += '\\' + QByteArray(1, letters.at(named.indexOf(c)));
        else if (u < 0x20 || u >= 0x7f)
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            out += (afterHex && isxdigit(u) ? "\"\"" : "") + QByteArray(1, c);
        afterHex = !named.contains(c) && (u < 0x20 || u >= 0x7f);
    }
    return out + '"';
}

QString keyShown(const QString &key)
{
    return QString::fromLatin1(cEscaped(key.toUtf8()));
}

QString shown(const QVariant &value)
{
    QString out;
    QDebug(&out).nospace() << value;
    return out;
}

// The type and the value as Qt stores them: a NaN equals itself, a QString
// is no QByteArray.
QByteArray serialized(const QVariant &value)
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_15);
    stream << value;
    return out;
}

void silent(QtMsgType, const QMessageLogContext &, const QString &) {}

// Qt's reading of the bytes, under a name Qt has never seen: QSettings keeps
// what it parsed by path, until the size or the time changes.
QVariantMap readingOf(const QByteArray &bytes, const QString &scratch)
{
    static int n = 0;
    const QString path = scratch + QStringLiteral("/read-%1.conf").arg(++n);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    f.close();
    QVariantMap map;
    const QtMessageHandler earlier = qInstallMessageHandler(silent); // odd @Variant types, empty keys
    {
        const QSettings s(path, QSettings::IniFormat);
        for (const QString &key : s.allKeys())
            map.insert(key, key.isEmpty() ? QVariant() : s.value(key));
    }
    qInstallMessageHandler(earlier);
    QFile::remove(path);
    return map;
}

// What one save left: whether its keys are still unsaved, the file's bytes,
// and what was told meanwhile.
struct Step {
    bool unsaved = false;
    QByteArray bytes;
    QList<QPair<int, QString>> told; // what, reason
};
using Steps = QList<Step>; // one save per key

struct Case {
    QByteArray before;
    QStringList values;
};

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(int fd, const QByteArray &bytes)
{
    for (int at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
        if (n < 0 && errno != EINTR)
            return false;
        at += int(qMax<ssize_t>(n, 0));
    }
    return true;
}

// The signal actions before the test's own, the sanitizers' among them.
std::array<std::pair<bool, struct sigaction>, NSIG> &earlierActions()
{
    static std::array<std::pair<bool, struct sigaction>, NSIG> actions{};
    return actions;
}

void keepEarlierActions()
{
    for (int sig = 1; sig < NSIG; ++sig)
        earlierActions()[sig].first = ::sigaction(sig, nullptr, &earlierActions()[sig].second) == 0;
}

// What would end the child, for its stderr.
void fatalOnly(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtFatalMsg || type == QtCriticalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

// The child: saves cases [first, end) one after another, each in a folder
// of its own, and writes what each left to `fd` as soon as it ends.
[[noreturn]] void saveInChild(const QString &run, const QList<Case> &cases, int first, int end, int fd)
{
    // A crash ends the child as it would end without the test's handler,
    // which would print a stack through a debugger.
    for (int sig = 1; sig < NSIG; ++sig)
        if (earlierActions()[sig].first)
            ::sigaction(sig, &earlierActions()[sig].second, nullptr);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const int err = ::open(QFile::encodeName(run + QStringLiteral("/stderr")).constData(),
                           O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0)
        ::dup2(err, 2);
    qInstallMessageHandler(fatalOnly);
    QList<QPair<int, QString>> told;
    store::setReporter([&told](const store::Failure &f) {
        QString reason = f.reason; // as the window fills it in
        for (const QString &arg : f.args)
            reason = reason.arg(arg);
        told << qMakePair(int(f.what), reason);
    });
    for (int i = first; i < end; ++i) {
        const QString folder = run + QStringLiteral("/case-%1/QUARN").arg(i);
        const QString file = folder + QStringLiteral("/Programmer.conf");
        const QByteArray &before = cases.at(i).before;
        QFile f(file);
        if (!QDir().mkpath(folder) || !f.open(QIODevice::WriteOnly) || f.write(before) != before.size())
            ::_exit(4);
        f.close();
        store::worked(store::Cause::Store);
        store::worked(store::Cause::Key);
        QByteArray frame;
        QDataStream out(&frame, QIODevice::WriteOnly);
        out << i;
        {
            store::Store s(file);
            for (int k = 0; k < kKeys.size(); ++k) {
                told.clear();
                s.setValue(kKeys.at(k), cases.at(i).values.at(k));
                out << s.unsaved() << fileBytes(file) << told;
            }
        }
        QByteArray sized;
        QDataStream framed(&sized, QIODevice::WriteOnly);
        framed << frame;
        if (!writeAll(fd, sized))
            ::_exit(3);
        QDir(QFileInfo(folder).absolutePath()).removeRecursively();
    }
    ::_exit(0);
}

// Runs cases [first, end) in one child and hands each report to `done` as
// it comes. Returns how the child ended, empty when it ended well;
// `output` gets what it wrote to stderr, where a sanitizer tells.
QString runInChild(const QString &scratch, const QList<Case> &cases, int first, int end,
                   const std::function<void(int, const Steps &)> &done, QString *output)
{
    static int runs = 0;
    const QString run = scratch + QStringLiteral("/run-%1").arg(++runs);
    QDir().mkpath(run);
    int fds[2];
    if (::pipe(fds) != 0)
        qFatal("no pipe");
    const pid_t pid = ::fork();
    if (pid < 0)
        qFatal("no fork");
    if (pid == 0) {
        ::close(fds[0]);
        saveInChild(run, cases, first, end, fds[1]);
    }
    ::close(fds[1]);
    QByteArray pending;
    QElapsedTimer sinceReport;
    sinceReport.start();
    bool hung = false;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const int left = int(kChildSeconds * 1000 - sinceReport.elapsed());
        const int ready = left > 0 ? ::poll(&p, 1, left) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            hung = true;
            ::kill(pid, SIGKILL);
            break;
        }
        char buffer[65536];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, int(n));
        while (pending.size() >= 4) {
            const int size = int(qFromBigEndian<quint32>(pending.constData()));
            if (pending.size() < 4 + size)
                break;
            QDataStream in(pending.mid(4, size));
            pending.remove(0, 4 + size);
            int index = -1;
            Steps steps;
            in >> index;
            for (int k = 0; k < kKeys.size(); ++k) {
                Step step;
                in >> step.unsaved >> step.bytes >> step.told;
                steps << step;
            }
            if (in.status() != QDataStream::Ok)
                qFatal("a child's report cannot be read");
            done(index, steps);
            sinceReport.restart();
        }
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    *output = QString::fromLocal8Bit(fileBytes(run + QStringLiteral("/stderr"))).left(6000).trimmed();
    QDir(run).removeRecursively();
    if (hung)
        return QStringLiteral("hung for %1 s").arg(kChildSeconds);
    if (WIFSIGNALED(status))
        return QStringLiteral("crashed with signal %1 (%2)")
            .arg(WTERMSIG(status))
            .arg(QString::fromLocal8Bit(::strsignal(WTERMSIG(status))));
    if (WEXITSTATUS(status) != 0)
        return QStringLiteral("ended with status %1").arg(WEXITSTATUS(status));
    return QString();
}

// How a case ended: the first rule it broke (empty if none) and its kind.
struct Verdict {
    QString kind; // e.g. crash, changed, lost, appeared, not as set, untold
    QString broken;
    bool toldFailed = false;
    QString reason;
};

// The rule for each save: saved, with Qt reading every key as before but
// this run's keys set so far; or told as not saved, with the bytes as that
// save found them.
Verdict judged(const Case &c, const Steps &steps, const QString &scratch)
{
    Verdict v;
    QVariantMap expected = readingOf(c.before, scratch);
    QByteArray earlier = c.before;
    QString episode; // what was told since the last save that worked
    for (int i = 0; i < kKeys.size(); ++i) {
        const Step &step = steps.at(i);
        const QString which = QStringLiteral("the save of %1 (%2 of 3)").arg(kKeys.at(i)).arg(i + 1);
        expected.insert(kKeys.at(i), c.values.at(i));
        QString told;
        for (const auto &f : step.told)
            if (f.first == store::Failure::NotSaved && told.isEmpty())
                told = f.second.isEmpty() ? QStringLiteral("(no reason)") : f.second;
        if (step.unsaved) {
            v.toldFailed = true;
            if (episode.isEmpty())
                episode = told;
            if (v.reason.isEmpty())
                v.reason = episode;
            if (step.bytes != earlier) {
                v.kind = QStringLiteral("changed on failure");
                v.broken = which + QStringLiteral(" failed but left the bytes ")
                           + QString::fromLatin1(cEscaped(step.bytes));
            } else if (episode.isEmpty()) {
                v.kind = QStringLiteral("untold");
                v.broken = which + QStringLiteral(" failed and was not told as not saved");
            }
            if (!v.broken.isEmpty())
                return v;
            continue;
        }
        if (!told.isEmpty()) {
            v.kind = QStringLiteral("told yet saved");
            v.broken = which + QStringLiteral(" saved but was told as not saved: ") + told;
            return v;
        }
        episode.clear();
        earlier = step.bytes;
        const QVariantMap after = readingOf(step.bytes, scratch);
        QStringList faults;
        QString kind;
        const auto note = [&](const QString &k, const QString &text) {
            if (kind.isEmpty())
                kind = k;
            faults << text;
        };
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const bool ours = kKeys.indexOf(it.key()) >= 0 && kKeys.indexOf(it.key()) <= i;
            if (!after.contains(it.key()))
                note(ours ? QStringLiteral("not as set") : QStringLiteral("lost"),
                     QStringLiteral("%1 is gone (was %2)").arg(keyShown(it.key()), shown(it.value())));
            else if (ours ? after.value(it.key()) != it.value()
                                || after.value(it.key()).userType() != QMetaType::QString
                          : serialized(after.value(it.key())) != serialized(it.value()))
                note(ours ? QStringLiteral("not as set") : QStringLiteral("changed"),
                     QStringLiteral("%1 reads %2, not %3")
                         .arg(keyShown(it.key()), shown(after.value(it.key())), shown(it.value())));
        }
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (!expected.contains(it.key()))
                note(QStringLiteral("appeared"),
                     QStringLiteral("%1 appeared: %2").arg(keyShown(it.key()), shown(it.value())));
        if (!faults.isEmpty()) {
            v.kind = kind;
            v.broken = which + QStringLiteral(" was told as done, but ") + faults.join(QStringLiteral("; "))
                       + QStringLiteral("\n  file after: ") + QString::fromLatin1(cEscaped(step.bytes));
            return v;
        }
    }
    return v;
}

// Saves each case in a child process and judges it. One child saves many
// cases, as a fork here costs milliseconds; a crash is put down to the case
// it came in, which then runs alone to show whether it crashes by itself.
QVector<Verdict> savedAndJudged(const QList<Case> &cases, const QString &scratch)
{
    QVector<Verdict> verdicts(cases.size());
    const auto judge = [&](int i, const Steps &steps) { verdicts[i] = judged(cases.at(i), steps, scratch); };
    for (int next = 0; next < cases.size();) {
        int reached = next;
        QString output;
        QString ended = runInChild(scratch, cases, next, cases.size(),
                                   [&](int i, const Steps &steps) {
                                       judge(i, steps);
                                       reached = i + 1;
                                   },
                                   &output);
        if (reached == cases.size())
            break;
        if (ended.isEmpty())
            ended = QStringLiteral("ended before it was saved");
        const bool hung = ended.startsWith(QLatin1String("hung"));
        if (reached > next && !hung) {
            const QString together = ended;
            ended = runInChild(scratch, cases, reached, reached + 1, judge, &output);
            if (ended.isEmpty())
                ended = together + QStringLiteral(" after the cases before it, in one process; alone it did not");
        }
        Verdict &v = verdicts[reached];
        v.kind = hung ? QStringLiteral("hang") : QStringLiteral("crash");
        v.broken = ended + (output.isEmpty() ? QString() : QLatin1Char('\n') + output);
        next = reached + 1;
        // Each hang would cost the wait again; the rest is not run.
        for (int i = next; hung && i < cases.size(); ++i) {
            verdicts[i].kind = QStringLiteral("not run");
            verdicts[i].broken = QStringLiteral("not run after a hang");
        }
        if (hung)
            break;
    }
    return verdicts;
}

// A tmpfs where there is one, as thousands of saves each sync a file and
// its folder.
QString scratchBase()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    return shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
}

QString valuesShown(const QStringList &values)
{
    QStringList out;
    for (int i = 0; i < kKeys.size(); ++i)
        out << kKeys.at(i) + QLatin1Char('=') + QString::fromLatin1(cEscaped(values.at(i).toUtf8()));
    return out.join(QStringLiteral(", "));
}

// Files made at random from what Qt's INI reader knows.
class Generator {
public:
    explicit Generator(quint32 seed, quint32 index) : m_seed{seed, index}, m_rng(m_seed) {}

    QByteArray file()
    {
        static const QByteArray ends[] = {"\n", "\r\n", "\r"};
        const QByteArray end = pick(ends);
        QByteArray out = chance(10) ? kBom : QByteArray();
        for (int lines = below(12); lines > 0; --lines)
            out += line() + (chance(85) ? end : pick(ends));
        if (chance(20))
            out.chop(out.endsWith("\r\n") ? 2 : out.isEmpty() ? 0 : 1);
        return out;
    }

    QStringList values()
    {
        static const QString texts[] = {
            QStringLiteral("zh_CN"), QStringLiteral("en"), QString(), QStringLiteral(" lead"),
            QStringLiteral("trail "), QStringLiteral("/d/a;b.fs"), QStringLiteral("/d/a,b.fs"),
            QStringLiteral("sealed1:AbC+/09="), QStringLiteral("\u00e9B"), QString(QChar(0)) + QLatin1Char('1'),
            QStringLiteral("a\tb\nc\\d\"e"), QStringLiteral("\U0001F600.fs"), QStringLiteral("@Variant(x)"),
            QStringLiteral("/\u8bbe\u8ba1/x.fs"), QStringLiteral("\v\f")};
        return {pick(texts), pick(texts), pick(texts)};
    }

private:
    std::seed_seq m_seed;
    std::mt19937 m_rng;

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    bool chance(int percent) { return below(100) < percent; }
    template<typename T, int N>
    const T &pick(const T (&from)[N])
    {
        return from[below(N)];
    }

    QByteArray blanks()
    {
        static const QByteArray any[] = {"", "", "", "", " ", "\t", "  "};
        return pick(any);
    }

    QByteArray line()
    {
        static const QByteArray headers[] = {
            "[General]", "[general]", "[%General]", "[%general]", "[Other]", "[Tool]", "[ Other ]", " [General] ",
            "\t[Other]\t", "[Other", "[General", "[a%20b]", "[]", "[General]x", "[G\xc3\xa9n]", "[Other/Sub]"};
        static const QByteArray comments[] = {"; note", ";Language=fr", "# note", "#Language=fr", ";"};
        static const QByteArray others[] = {"", " ", "\t", "junk", "\x80\xff", "\v", "\f", "\\", "\""};
        const int kind = below(100);
        if (kind < 15)
            return pick(headers);
        if (kind < 23)
            return blanks() + pick(comments);
        if (kind < 33)
            return pick(others);
        return blanks() + key() + blanks() + '=' + blanks() + value() + (chance(15) ? value() : QByteArray())
               + blanks();
    }

    QByteArray key()
    {
        static const QByteArray ours[] = {"Language", "AES1KEY", "AESFSFILE"};
        static const QByteArray others[] = {"Other",      "name",         "x",       "Tool/name", "AES1KE%59",
                                            "Lang%U0075age", "%41",       "a\\b",    "\vAES1KEY", "AES1KEY\f",
                                            "\xe4\xb8\xad", raw("k\0"),   "\"q\"",   "Other/AES1KEY"};
        return chance(50) ? pick(ours) : pick(others);
    }

    QByteArray value()
    {
        static const QByteArray values[] = {
            "",
            "plain",
            "/home/u/a.fs",
            "a,b",
            "a;b",
            "\"a;b\"",
            "\"a, b\"",
            "\"open",
            "\"",
            "\\n",
            "\\x41",
            "\\xe9B",
            "\\\\",
            "\\\"",
            "\\",
            "abc\\",
            "@ByteArray(xyz)",
            "@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)",
            "@Variant(\\0\\0\\0\\x6\\x7f\\xf8\\0\\0\\0\\0\\0\\0)",
            "@@at",
            "@String(s)",
            "@Invalid()",
            "\xe4\xb8\xad\xe6\x96\x87",
            "caf\xe9",
            "\x01\x7f\xff",
            raw("a\0b"),
            " spaced ",
            "\v1\f",
            "=x",
            "x=y",
        };
        return pick(values);
    }
};

quint32 fromEnvironment(const char *name, quint32 fallback)
{
    bool ok = false;
    const quint32 value = qEnvironmentVariable(name).toUInt(&ok);
    return ok ? value : fallback;
}

} // namespace

class TestStoreFiles : public QObject {
    Q_OBJECT

    QTemporaryDir *scratch = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        scratch = new QTemporaryDir(scratchBase() + QStringLiteral("/pk-storefiles-XXXXXX"));
        QVERIFY(scratch->isValid());
    }
    void cleanupTestCase() { delete scratch; }

    // Files as editors, other tools and hand edits leave them, each saved
    // with this run's three keys. `mayFail`: a save told as failed, leaving
    // the bytes, is as good as one that keeps every other key.
    void oddFileSaves_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<bool>("mayFail");
        const auto row = [](const char *name, const QByteArray &before, bool mayFail = false) {
            QTest::newRow(name) << before << kEveryday << mayFail;
        };
        row("this run's key, no newline", "Language=");
        row("lone CRs after this run's keys", "AES1KEY=old\rLanguage=en\r");
        row("a BOM, UTF-8 in another group", kBom + "[General]\nLanguage=en\n[Tool]\nname=\xe4\xb8\xad\xe6\x96\x87\n");
        row("a BOM in front of a group", kBom + "[Other]\nAES1KEY=other\nLanguage=fr\n");
        row("a BOM, then a key on its line", kBom + "Other=1\nLanguage=en\n");
        row("a line continued over this run's key", "Other=abc\\\nAESFSFILE=/keep.fs\n");
        row("a continued line, CRLF", "[General]\r\nOther=abc\\\r\nAESFSFILE=/keep.fs\r\nLanguage=en\r\n");
        row("a quoted value over lines", "Other=\"a\nLanguage=fr\nb\"\nAES1KEY=old\n");
        row("this run's key quoted over lines", "Language=\"en\nfr\"\nOther=1\n", true);
        row("this run's key continued", "Language=en\\\nfr\nOther=1\n", true);
        row("lone CRs", "[General]\rAESFSFILE=/old.fs\rOther=1\r[Tool]\rLanguage=x\r");
        row("mixed CR and LF", "[General]\r\nLanguage=en\rOther=1\nAES1KEY=k\n\r[Tool]\r\nname=t\n");
        row("CRLF", "[General]\r\nLanguage=en\r\nOther=1\r\n[Tool]\r\nAES1KEY=t\r\n");
        row("\\v and \\f at a line's edges", "[General]\n\vAES1KEY=another's\nLanguage=en\f\n\fOther=\v1\v\n");
        row("comments",
            "; the user's note\n[General]\n;Language=fr\nLanguage=en ; say \"en\nOther=1\n# not a comment\n#x=1\n");
        row("blank lines", "\n\n[General]\n\n  \nLanguage=en\n\t\n\nOther=1\n\n");
        row("duplicate keys", "[General]\nLanguage=en\nOther=1\nLanguage=fr\nOther=2\n");
        row("[General] later in the file", "[Tool]\nname=t\nLanguage=x\n[General]\nLanguage=en\nOther=1\n");
        row("[General] twice", "[General]\nLanguage=en\n[Tool]\nname=t\n[General]\nAES1KEY=k\n");
        row("[general] in lower case", "[general]\nLanguage=en\nAESFSFILE=/old.fs\n");
        row("[%General], a group", "[%General]\nLanguage=group's\n[General]\nOther=1\n");
        row("keys before any header", "Language=en\nOther=1\n[Tool]\nname=t\n");
        row("blanks around =", "[General]\nLanguage = en\nAES1KEY\t=\told\n  AESFSFILE  =  /old.fs  \n");
        row("a key spelt with escapes", "[General]\nAES1KE%59=old\nOther=1\n", true);
        row("quoted values", "[General]\nLanguage=\"en\"\nOther=\"a;b, c\"\nlist=a, b\n");
        row("@ByteArray and @Variant of other keys",
            "[General]\nbytes=@ByteArray(x\\0y)\nnumber=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n"
            "nan=@Variant(\\0\\0\\0\\x6\\x7f\\xf8\\0\\0\\0\\0\\0\\0)\nLanguage=en\n");
        row("@ values of this run's keys",
            "[General]\nLanguage=@ByteArray(en)\nAES1KEY=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\nAESFSFILE=@Invalid()\n");
        row("no trailing newline", "[General]\nOther=1\nAESFSFILE=/old.fs");
        row("NUL bytes", raw("[General]\nOther=a\0b\nk\0=1\nLanguage=en\n"), true);
        row("an empty file", "");
        row("a header alone", "[General]");
        row("another group's header alone", "[Tool]\n");
        row("only line ends", "\n\r\n\r\r\n\n");
        row("binary bytes", QByteArray::fromHex("8f00ff5b3d0a22e2ffc3285d0d0a5c5c5c0a3b2c0d"), true);

        // How this run's values are written: each fault in quoting or in
        // codes a row of its own.
        const QByteArray plain = "[General]\nOther=1\n";
        const auto value = [&plain](const char *name, const QString &path) {
            QTest::newRow(name) << plain << QStringList{kEveryday.at(0), kEveryday.at(1), path} << false;
        };
        value("a path with ; alone", QStringLiteral("/d/a;b.fs"));
        value("a path with , alone", QStringLiteral("/d/a,b.fs"));
        value("a path with = alone", QStringLiteral("/d/a=b.fs"));
        value("a leading blank alone", QStringLiteral(" /d/a.fs"));
        value("a trailing blank alone", QStringLiteral("/d/a.fs "));
        value("a code, then a hex letter", QStringLiteral("/d/\u00e9B.fs"));
        value("NUL, then a digit", QStringLiteral("/d/") + QChar(0) + QStringLiteral("1.fs"));
        value("a tab", QStringLiteral("/d/a\tb.fs"));
        value("a newline", QStringLiteral("/d/a\nb.fs"));
        value("a backslash", QStringLiteral("C:\\d\\a.fs"));
        value("a quote", QStringLiteral("/d/\"a\".fs"));
        value("beyond the plane", QStringLiteral("/d/\U0001F600.fs"));
        value("@ in front", QStringLiteral("@Variant(x)"));
    }
    void oddFileSaves()
    {
        QFETCH(QByteArray, before);
        QFETCH(QStringList, values);
        QFETCH(bool, mayFail);
        const Verdict v = savedAndJudged({{before, values}}, scratch->path()).first();
        const QString where = QStringLiteral("\n  file before: ") + QString::fromLatin1(cEscaped(before))
                              + QStringLiteral("\n  values: ") + valuesShown(values);
        if (!v.broken.isEmpty())
            QFAIL(qPrintable(v.broken + where));
        if (v.toldFailed && !mayFail)
            QFAIL(qPrintable(QStringLiteral("told as not saved (%1), but this file must save").arg(v.reason) + where));
        if (v.toldFailed)
            qInfo("told as not saved: %s", qPrintable(v.reason));
    }

    // Files made at random, a fixed set in CI; PK_STOREFILES_SEED and
    // PK_STOREFILES_CASES run others.
    void generatedFileSaves()
    {
        const quint32 seed = fromEnvironment("PK_STOREFILES_SEED", 1);
        const int count = int(fromEnvironment("PK_STOREFILES_CASES", kCases));
        QList<Case> cases;
        for (int i = 0; i < count; ++i) {
            Generator gen(seed, quint32(i));
            const QByteArray before = gen.file();
            cases << Case{before, gen.values()};
        }
        const QVector<Verdict> verdicts = savedAndJudged(cases, scratch->path());
        int saved = 0, toldFailed = 0, broken = 0;
        QMap<QString, int> brokenBy;
        QStringList shownCases;
        for (int i = 0; i < count; ++i) {
            const Verdict &v = verdicts.at(i);
            if (v.broken.isEmpty()) {
                ++(v.toldFailed ? toldFailed : saved);
                continue;
            }
            ++broken;
            // The first case of each kind.
            if (brokenBy[v.kind]++ == 0)
                shownCases << QStringLiteral("seed %1 case %2: %3\n  file before: %4\n  values: %5")
                                  .arg(seed)
                                  .arg(i)
                                  .arg(v.broken, QString::fromLatin1(cEscaped(cases.at(i).before)),
                                       valuesShown(cases.at(i).values));
        }
        QStringList kinds;
        for (auto it = brokenBy.cbegin(); it != brokenBy.cend(); ++it)
            kinds << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
        const QString summary = QStringLiteral("seed %1, %2 cases: %3 saved, %4 told as not saved, %5 broke the rule")
                                    .arg(seed)
                                    .arg(count)
                                    .arg(saved)
                                    .arg(toldFailed)
                                    .arg(broken);
        if (broken > 0)
            QFAIL(qPrintable(summary + QStringLiteral(" (") + kinds.join(QStringLiteral(", ")) + QStringLiteral(")\n")
                             + shownCases.join(QLatin1Char('\n'))));
        qInfo("%s", qPrintable(summary));
    }
};

int main(int argc, char *argv[])
{
    keepEarlierActions();
    QCoreApplication app(argc, argv);
    TestStoreFiles tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_storefiles.moc"
