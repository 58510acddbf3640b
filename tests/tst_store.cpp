// The settings store, judged by what it leaves in its folder: its file
// opened or refused, each save on full file systems and with failing system
// calls, under the folder's lock in every state, beside a second manager,
// after killed saves, and for a user who may not change the file.
#include "store/store.h"
#include "store/files.h"
#include "store/userprotect.h"
#include "support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;
const char kChildAsNobody[] = "--child-save-as-nobody";
const char kChildSaves[] = "--child-saves";

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// The file's values, read afresh under a name Qt has never seen.
QVariantMap valuesIn(const QString &path)
{
    static int n = 0;
    QTemporaryDir dir;
    const QString copy = dir.path() + QStringLiteral("/read-%1.conf").arg(++n);
    if (!QFile::copy(path, copy))
        return {{QStringLiteral("(no file)"), QVariant()}};
    QVariantMap map;
    const QSettings s(copy, QSettings::IniFormat);
    for (const QString &key : s.allKeys())
        map.insert(key, s.value(key));
    return map;
}

QString valueIn(const QString &path, const QString &key)
{
    return valuesIn(path).value(key).toString();
}

// The names in a folder, but for the folder's lock.
QStringList entries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                               | QDir::NoDotAndDotDot);
    names.removeOne(QStringLiteral("Programmer.lock"));
    return names;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

const QByteArray kEarlier = "[General]\nAESFSFILE=/kept.fs\nLanguage=en\n";
const QString kPlainKey = QStringLiteral("0x0123456789ABCDEF0123456789ABCDEF");

// A small tmpfs, unmounted when the guard goes.
struct SmallFileSystem {
    QByteArray path;
    bool mounted = false;
    SmallFileSystem(const QString &at, const char *size) : path(QFile::encodeName(at))
    {
        QDir().mkpath(at);
        mounted = ::mount("tmpfs", path.constData(), "tmpfs", 0, size) == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted)
            ::umount2(path.constData(), MNT_DETACH);
    }
    // Fills all but `pages` free pages with one file; false when it cannot.
    bool fillAllBut(const QString &filler, int pages) const
    {
        QFile f(filler);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray page(4096, 'x');
        while (f.write(page) == page.size()) {
        }
        return f.resize(qMax<qint64>(0, f.size() / 4096 * 4096 - pages * 4096));
    }
};

// The lock of a folder, held as another program holds it: through a file
// description of its own.
struct Holder {
    int fd = -1;
    explicit Holder(const QString &folder)
    {
        fd = ::open(QFile::encodeName(folder + QStringLiteral("/Programmer.lock")).constData(),
                    O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~Holder() { release(); }
    void release()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// A process that holds the folder's lock until it is killed.
struct HoldingProcess {
    pid_t pid = -1;
    explicit HoldingProcess(const QString &folder)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        const QByteArray lock = QFile::encodeName(folder + QStringLiteral("/Programmer.lock"));
        pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(lock.constData(), O_RDONLY | O_CREAT, 0644);
            const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            (void)::write(ready[1], &ok, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char ok = 'n';
        if (pid < 0 || ::read(ready[0], &ok, 1) != 1 || ok != 'y')
            kill();
        ::close(ready[0]);
    }
    ~HoldingProcess() { kill(); }
    void kill()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
};

// The child: drops to an ordinary user, opens the store `file`, sets
// Language and prints each failure told.
int childSaveAsNobody(const char *file)
{
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        std::printf("cannot drop privileges\n");
        return 2;
    }
    store::setReporter([](const store::Failure &f) {
        std::printf("failure: %s\n", f.reason.toUtf8().constData());
    });
    store::Store s(QFile::decodeName(file));
    s.setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
    s.finish();
    return 0;
}

// The child: one of several managers at once, saving `key` 30 times.
int childSaves(const char *file, const char *key)
{
    store::Store s(QFile::decodeName(file));
    for (int i = 0; i < 30; ++i)
        s.setValue(QString::fromLatin1(key), QStringLiteral("v%1").arg(i));
    s.finish();
    return s.unsaved() ? 1 : 0;
}

} // namespace

class TestStore : public QObject {
    Q_OBJECT

    QTemporaryDir *dir = nullptr;
    QList<store::Failure> failures;

    QString folder() const { return dir->path() + QStringLiteral("/QUARN"); }
    QString file() const { return folder() + QStringLiteral("/Programmer.conf"); }

    QStringList reasons() const
    {
        QStringList out;
        for (const store::Failure &f : failures)
            out << f.reason;
        return out;
    }

    // Stand-ins that fail one step of a save, by name: "write", "short write"
    // (half, then fails), "cut write" (says all, keeps half), "changed
    // write" (other bytes that read alike), "zero write",
    // "interrupted write", "fsync", "folder fsync", "close",
    // "interrupted close", "rename", "read", "read part way".
    static files::Calls failing(const QString &call, int error)
    {
        files::Calls calls;
        const auto fail = [error] {
            errno = error;
            return -1;
        };
        if (call == QLatin1String("write")) {
            calls.write = [fail](int, const void *, unsigned long) -> long { return fail(); };
        } else if (call == QLatin1String("short write")) {
            calls.write = [fail](int fd, const void *data, unsigned long size) -> long {
                static bool wrote = false;
                wrote = !wrote;
                return wrote && size > 1 ? long(::write(fd, data, size / 2)) : fail();
            };
        } else if (call == QLatin1String("cut write")) {
            calls.write = [](int fd, const void *data, unsigned long size) -> long {
                return ::write(fd, data, size / 2) < 0 ? -1 : long(size);
            };
        } else if (call == QLatin1String("changed write")) {
            // Lands other bytes, which Qt reads alike.
            calls.write = [](int fd, const void *data, unsigned long size) -> long {
                QByteArray bytes(static_cast<const char *>(data), int(size));
                bytes.replace("[General]", "[general]");
                return ::write(fd, bytes.constData(), size_t(bytes.size())) < 0 ? -1 : long(size);
            };
        } else if (call == QLatin1String("zero write")) {
            calls.write = [](int, const void *, unsigned long) -> long { return 0; };
        } else if (call == QLatin1String("interrupted write")) {
            calls.write = [](int fd, const void *data, unsigned long size) -> long {
                static bool interrupted = false;
                interrupted = !interrupted;
                if (interrupted) {
                    errno = EINTR;
                    return -1;
                }
                return long(::write(fd, data, size));
            };
        } else if (call == QLatin1String("fsync") || call == QLatin1String("folder fsync")) {
            const bool folderOnly = call == QLatin1String("folder fsync");
            calls.fsync = [fail, folderOnly](int fd) {
                struct stat st;
                if (folderOnly && ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode))
                    return ::fsync(fd);
                return fail();
            };
        } else if (call == QLatin1String("close") || call == QLatin1String("interrupted close")) {
            calls.close = [fail](int fd) {
                ::close(fd);
                return fail();
            };
        } else if (call == QLatin1String("rename")) {
            calls.rename = [fail](const char *, const char *) { return fail(); };
        } else if (call == QLatin1String("read")) {
            calls.read = [fail](int, void *, unsigned long) -> long { return fail(); };
        } else if (call == QLatin1String("read part way")) {
            calls.read = [fail](int fd, void *buffer, unsigned long size) -> long {
                return ::lseek(fd, 0, SEEK_CUR) == 0 ? long(::read(fd, buffer, qMin(size, 8ul)))
                                                     : fail();
            };
        }
        return calls;
    }

private Q_SLOTS:
    void init()
    {
        delete dir;
        dir = new QTemporaryDir;
        QVERIFY(QDir().mkpath(folder()));
        // The master key beside the store.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir->path()));
        failures.clear();
        store::worked(store::Cause::Store);
        store::worked(store::Cause::Key);
        store::setReporter([this](const store::Failure &f) { failures << f; });
    }
    void cleanup()
    {
        files::setCalls({});
        store::setReporter({});
    }
    void cleanupTestCase() { delete dir; }

    // What the store's file may be when it is opened: a regular file of at
    // most 4 MiB is read; what is no regular file, or larger, is refused for
    // the run without blocking; a file that cannot be read now is told and
    // saved to later.
    void storeFileIsReadOrRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("what"); // -1: read
        QTest::addColumn<QString>("reason");
        const int refused = store::Failure::Refused;
        QTest::newRow("absent") << "absent" << qint64(0) << -1 << QString();
        QTest::newRow("a link to no file") << "dangling" << qint64(0) << -1 << QString();
        QTest::newRow("exactly 4 MiB") << "file" << store::kMaxSize << -1 << QString();
        QTest::newRow("one byte more")
            << "file" << store::kMaxSize + 1 << refused << "it is larger than 4 MB";
        QTest::newRow("a pipe") << "pipe" << qint64(0) << refused << "it is not a regular file";
        QTest::newRow("a folder") << "folder" << qint64(0) << refused << "it is a folder";
        QTest::newRow("a read that fails")
            << "read" << qint64(0) << int(store::Failure::NotRead) << errorText(EIO);
        QTest::newRow("a read that fails part way")
            << "read part way" << qint64(0) << int(store::Failure::NotRead) << errorText(EIO);
    }
    void storeFileIsReadOrRefused()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, size);
        QFETCH(int, what);
        QFETCH(QString, reason);
        if (kind == QLatin1String("dangling")) {
            QVERIFY(QFile::link(folder() + QStringLiteral("/gone"), file()));
        } else if (kind == QLatin1String("pipe")) {
            QVERIFY(pktest::makePipe(file()));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(file()));
        } else if (kind != QLatin1String("absent")) {
            QVERIFY(writeFile(file(), kEarlier));
            if (size > 0)
                QVERIFY(QFile::resize(file(), size));
            files::setCalls(failing(kind, EIO));
        }
        std::unique_ptr<store::Store> s;
        QVERIFY2(pktest::endsWithin(5, file(), [&] { s.reset(new store::Store(file())); }),
                 "the open blocked");
        files::setCalls({});
        if (what < 0) {
            QCOMPARE(reasons(), QStringList());
            QCOMPARE(s->value(QStringLiteral("AESFSFILE")).toString(),
                     kind == QLatin1String("file") ? QStringLiteral("/kept.fs") : QString());
            return;
        }
        QCOMPARE(failures.size(), 1);
        QCOMPARE(int(failures.first().what), what);
        QVERIFY2(failures.first().reason.startsWith(reason), qPrintable(failures.first().reason));
        // Nothing of a file read part way.
        QCOMPARE(s->allKeys(), QStringList());
        QCOMPARE(s->refused(), what == store::Failure::Refused);
        if (what != store::Failure::NotRead)
            return;
        // Saved later all the same, beside what the file holds.
        s->setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
        QCOMPARE(valuesIn(file()), (QVariantMap{{QStringLiteral("Language"), QStringLiteral("zh_CN")},
                                                {QStringLiteral("AESFSFILE"), QStringLiteral("/kept.fs")}}));
    }

    // A save leaves the file holding the settings, with the mode it had
    // (owner-only for a new one: it holds the sealed key), every link on the
    // way still a link, and nothing else beside it.
    void savedFileHoldsTheSettings_data()
    {
        QTest::addColumn<QString>("earlier"); // none, file, link, links
        QTest::addColumn<int>("mode");
        QTest::newRow("a new store") << "none" << 0600;
        QTest::newRow("an earlier file readable by all") << "file" << 0644;
        QTest::newRow("an earlier file for its owner") << "file" << 0600;
        QTest::newRow("a link to a file elsewhere") << "link" << 0640;
        QTest::newRow("a chain of two links") << "links" << 0640;
    }
    void savedFileHoldsTheSettings()
    {
        QFETCH(QString, earlier);
        QFETCH(int, mode);
        const QString elsewhere = dir->path() + QStringLiteral("/elsewhere");
        const QString middle = dir->path() + QStringLiteral("/middle.conf");
        QString target = file();
        if (earlier != QLatin1String("none")) {
            if (earlier != QLatin1String("file"))
                target = elsewhere + QStringLiteral("/my.conf");
            QVERIFY(QDir().mkpath(elsewhere));
            QVERIFY(writeFile(target, kEarlier));
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(mode)), 0);
            if (earlier == QLatin1String("link"))
                QVERIFY(QFile::link(target, file()));
            if (earlier == QLatin1String("links"))
                QVERIFY(QFile::link(target, middle) && QFile::link(middle, file()));
        }
        store::Store s(file());
        s.setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
        QVERIFY2(failures.isEmpty(), qPrintable(reasons().join('\n')));
        QVERIFY(!s.unsaved());
        if (earlier == QLatin1String("none"))
            QCOMPARE(contents(target), QByteArray("[General]\nLanguage=zh_CN\n"));
        else
            QCOMPARE(contents(target), QByteArray("[General]\nAESFSFILE=/kept.fs\nLanguage=zh_CN\n"));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
        QCOMPARE(QFileInfo(file()).isSymLink(), target != file());
        if (earlier == QLatin1String("links"))
            QVERIFY(QFileInfo(middle).isSymLink());
        QCOMPARE(entries(QFileInfo(target).absolutePath()), QStringList{QFileInfo(target).fileName()});
    }

    // Each step of a save that fails leaves the earlier file whole, nothing
    // beside it, and is told; the next change, once the step succeeds
    // again, saves it with the one that failed. An interrupted call is
    // simply made again, and a fault once the new file has taken the
    // file's place fails nothing.
    void failedStepKeepsTheFile_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason"); // empty: the save succeeds
        const QString unwritten = QStringLiteral("it cannot be written");
        QTest::newRow("write: no space") << "write" << ENOSPC << errorText(ENOSPC);
        QTest::newRow("write: short, then no space") << "short write" << ENOSPC << errorText(ENOSPC);
        QTest::newRow("write: quota") << "write" << EDQUOT << errorText(EDQUOT);
        QTest::newRow("write: cut short without a word") << "cut write" << 0 << unwritten;
        QTest::newRow("write: takes nothing") << "zero write" << 0 << unwritten;
        QTest::newRow("write: lands other bytes that read alike") << "changed write" << 0 << unwritten;
        QTest::newRow("write: interrupted") << "interrupted write" << EINTR << QString();
        QTest::newRow("fsync: I/O error") << "fsync" << EIO << errorText(EIO);
        QTest::newRow("fsync: no space") << "fsync" << ENOSPC << errorText(ENOSPC);
        QTest::newRow("fsync: cannot sync here") << "fsync" << EINVAL << QString();
        QTest::newRow("close: I/O error") << "close" << EIO << errorText(EIO);
        QTest::newRow("close: quota") << "close" << EDQUOT << errorText(EDQUOT);
        QTest::newRow("close: interrupted") << "interrupted close" << EINTR << QString();
        QTest::newRow("rename: not permitted") << "rename" << EPERM << errorText(EPERM);
        QTest::newRow("read: I/O error") << "read" << EIO << errorText(EIO);
        QTest::newRow("read: fails part way") << "read part way" << EIO << errorText(EIO);
        QTest::newRow("folder fsync after the rename") << "folder fsync" << EIO << QString();
    }
    void failedStepKeepsTheFile()
    {
        QFETCH(QString, call);
        QFETCH(int, error);
        QFETCH(QString, reason);
        QVERIFY(writeFile(file(), kEarlier));
        store::Store s(file());
        files::setCalls(failing(call, error));
        QVERIFY2(pktest::endsWithin(5, file(), [&] {
                     s.setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
                 }),
                 "the save never ended");
        files::setCalls({});
        if (reason.isEmpty()) {
            QCOMPARE(reasons(), QStringList());
            QCOMPARE(valueIn(file(), QStringLiteral("Language")), QStringLiteral("zh_CN"));
            QVERIFY(!s.unsaved());
            return;
        }
        QCOMPARE(reasons(), QStringList{reason});
        QCOMPARE(failures.first().folder, folder());
        QCOMPARE(contents(file()), kEarlier);
        QCOMPARE(entries(folder()), QStringList{QStringLiteral("Programmer.conf")});
        QVERIFY(s.unsaved());

        s.setValue(QStringLiteral("AESFSFILE"), QStringLiteral("/new.fs"));
        QCOMPARE(valuesIn(file()), (QVariantMap{{QStringLiteral("Language"), QStringLiteral("zh_CN")},
                                                {QStringLiteral("AESFSFILE"), QStringLiteral("/new.fs")}}));
        QVERIFY(!s.unsaved());
        QCOMPARE(failures.size(), 1);
    }

    // A failure is told once until a save succeeds; one after that is told
    // again.
    void failureAfterASavedOneIsToldAgain()
    {
        store::Store s(file());
        const auto change = [&s](const QString &value, bool full) {
            files::setCalls(full ? failing(QStringLiteral("write"), ENOSPC) : files::Calls());
            s.setValue(QStringLiteral("Language"), value);
            files::setCalls({});
        };
        change(QStringLiteral("a"), true);
        change(QStringLiteral("b"), true);
        QCOMPARE(failures.size(), 1);
        change(QStringLiteral("c"), false);
        QCOMPARE(valueIn(file(), QStringLiteral("Language")), QStringLiteral("c"));
        change(QStringLiteral("d"), true);
        change(QStringLiteral("e"), true);
        QCOMPARE(failures.size(), 2);
    }

    // On a nearly full file system a save that finds no room leaves the
    // earlier file whole (no file stays no file), tells the system's reason,
    // and is saved with the next change once there is room again.
    void nearlyFullFileSystem_data()
    {
        QTest::addColumn<bool>("earlier");
        QTest::addColumn<int>("freePages");
        QTest::addColumn<bool>("fits");
        QTest::newRow("room for the new file") << true << 1 << true;
        QTest::newRow("no room at all") << true << 0 << false;
        QTest::newRow("first save, no room") << false << 0 << false;
    }
    void nearlyFullFileSystem()
    {
        QFETCH(bool, earlier);
        QFETCH(int, freePages);
        QFETCH(bool, fits);
        const SmallFileSystem small(folder(), "size=64k");
        if (!small.mounted)
            QSKIP("cannot mount a small file system here");
        if (earlier)
            QVERIFY(writeFile(file(), kEarlier));
        store::Store s(file());
        const QString filler = folder() + QStringLiteral("/filler");
        QVERIFY(small.fillAllBut(filler, freePages));

        s.setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
        QStringList names = entries(folder());
        names.removeOne(QStringLiteral("filler"));
        QCOMPARE(names, earlier || fits ? QStringList{QStringLiteral("Programmer.conf")}
                                        : QStringList());
        if (fits) {
            QCOMPARE(reasons(), QStringList());
            QCOMPARE(valueIn(file(), QStringLiteral("Language")), QStringLiteral("zh_CN"));
            return;
        }
        QCOMPARE(reasons(), QStringList{errorText(ENOSPC)});
        if (earlier)
            QCOMPARE(contents(file()), kEarlier);

        QVERIFY(QFile::remove(filler));
        s.setValue(QStringLiteral("AES1KEY"), QStringLiteral("sealed"));
        QCOMPARE(valueIn(file(), QStringLiteral("Language")), QStringLiteral("zh_CN"));
        QCOMPARE(valueIn(file(), QStringLiteral("AES1KEY")), QStringLiteral("sealed"));
        QCOMPARE(failures.size(), 1);
    }

    // No save grows the file past what a start reads.
    void noSaveGrowsPastTheLimit()
    {
        QByteArray full = kEarlier + "; ";
        full += QByteArray(int(store::kMaxSize) - full.size() - 1, 'x') + '\n';
        QVERIFY(writeFile(file(), full));
        store::Store s(file());
        QCOMPARE(reasons(), QStringList());
        s.setValue(QStringLiteral("AES1KEY"), QStringLiteral("sealed"));
        QCOMPARE(reasons(), QStringList{QStringLiteral("it would be larger than 4 MB")});
        QCOMPARE(contents(file()), full);
        // A change that keeps the size is saved.
        store::Store other(file());
        other.setValue(QStringLiteral("Language"), QStringLiteral("zh"));
        QCOMPARE(valueIn(file(), QStringLiteral("Language")), QStringLiteral("zh"));
    }

    // Something other than a file in the lock's place would hold a wait for
    // the lock for ever: each save fails at once, is told once, and leaves
    // the file; with the lock mended, the next change saves.
    void lockThatIsNoFileFailsTheSave_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a link to a file") << "link";
        QTest::newRow("a link to nothing") << "dangling";
        QTest::newRow("a pipe") << "pipe";
        QTest::newRow("a device, never opened") << "device";
        QTest::newRow("a link put in after the look, never followed") << "swapped";
    }
    void lockThatIsNoFileFailsTheSave()
    {
        QFETCH(QString, kind);
        QVERIFY(writeFile(file(), kEarlier));
        const QString lock = folder() + QStringLiteral("/Programmer.lock");
        const QByteArray outside = QFile::encodeName(dir->path() + QStringLiteral("/outside"));
        QStringList opened;
        files::Calls calls;
        calls.open = [&opened, kind, outside](const char *path, int flags, unsigned mode) {
            opened << QFile::decodeName(path);
            if (kind == QLatin1String("swapped"))
                (void)::symlink(outside.constData(), path);
            return ::open(path, flags, mode);
        };
        files::setCalls(calls);
        if (kind == QLatin1String("device"))
            QCOMPARE(::mknod(QFile::encodeName(lock).constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(lock));
        else if (kind == QLatin1String("pipe"))
            QVERIFY(pktest::makePipe(lock));
        else if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(file(), lock));
        else if (kind == QLatin1String("dangling"))
            QVERIFY(QFile::link(dir->path() + QStringLiteral("/gone"), lock));
        store::Store s(file());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(pktest::endsWithin(10, lock, [&] {
            s.setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
            s.setValue(QStringLiteral("AESFSFILE"), QStringLiteral("/new.fs"));
            s.finish();
        }));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(reasons(), QStringList{QStringLiteral(
                                "its lock file is not a regular file (a folder, link, pipe or device)")});
        QCOMPARE(failures.first().file, lock);
        QCOMPARE(contents(file()), kEarlier);
        QCOMPARE(QFileInfo(lock).isSymLink(), kind == QLatin1String("link") || kind == QLatin1String("dangling")
                                                  || kind == QLatin1String("swapped"));
        QVERIFY(!QFileInfo::exists(QFile::decodeName(outside)));
        if (kind == QLatin1String("device"))
            QCOMPARE(opened, QStringList());
        files::setCalls({});

        if (QFileInfo(lock).isDir())
            QVERIFY(QDir(lock).removeRecursively());
        else
            QVERIFY(QFile::remove(lock));
        s.setValue(QStringLiteral("Language"), QStringLiteral("en"));
        QCOMPARE(valuesIn(file()), (QVariantMap{{QStringLiteral("Language"), QStringLiteral("en")},
                                                {QStringLiteral("AESFSFILE"), QStringLiteral("/new.fs")}}));
    }

    // A lock that another program holds never holds the caller: the save is
    // made again at the next change, on a short timer, and at the end, when
    // it waits a little; it is told only if the lock is still held then. A
    // holder that was killed holds nothing, and the lock files of older
    // managers hold nothing either.
    void heldLockDefersTheSave_data()
    {
        QTest::addColumn<QString>("freed"); // when the holder lets go
        QTest::newRow("before the next change") << "change";
        QTest::newRow("before the timer") << "timer";
        QTest::newRow("during the wait at the end") << "end";
        QTest::newRow("never") << "never";
        QTest::newRow("killed before the first change") << "killed";
        QTest::newRow("an older manager's empty lock file") << "old";
    }
    void heldLockDefersTheSave()
    {
        QFETCH(QString, freed);
        QVERIFY(writeFile(file(), kEarlier));
        std::unique_ptr<Holder> holder;
        if (freed == QLatin1String("killed")) {
            HoldingProcess process(folder());
            QVERIFY(process.pid > 0);
        } else if (freed == QLatin1String("old")) {
            QVERIFY(writeFile(file() + QStringLiteral(".lock"), QByteArray()));
        } else {
            holder.reset(new Holder(folder()));
            QVERIFY(holder->fd >= 0);
        }
        store::Store s(file());
        QElapsedTimer clock;
        clock.start();
        s.setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        if (!holder) {
            QCOMPARE(valueIn(file(), QStringLiteral("Language")), QStringLiteral("zh_CN"));
            QCOMPARE(reasons(), QStringList());
            return;
        }
        QCOMPARE(contents(file()), kEarlier);
        QVERIFY(s.unsaved());
        QCOMPARE(reasons(), QStringList());

        QString path = QStringLiteral("/kept.fs");
        std::thread late;
        if (freed == QLatin1String("change")) {
            holder->release();
            s.setValue(QStringLiteral("AESFSFILE"), path = QStringLiteral("/new.fs"));
        } else if (freed == QLatin1String("timer")) {
            holder->release();
            QTRY_VERIFY_WITH_TIMEOUT(!s.unsaved(), 2000);
        } else if (freed == QLatin1String("end")) {
            late = std::thread([&holder] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                holder->release();
            });
        }
        clock.restart();
        s.finish();
        if (late.joinable())
            late.join();
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        if (freed == QLatin1String("never")) {
            QCOMPARE(reasons(), QStringList{QStringLiteral("another program holds its lock")});
            QCOMPARE(contents(file()), kEarlier);
            return;
        }
        QCOMPARE(reasons(), QStringList());
        QCOMPARE(valuesIn(file()), (QVariantMap{{QStringLiteral("Language"), QStringLiteral("zh_CN")},
                                                {QStringLiteral("AESFSFILE"), path}}));
    }

    // Two managers open at once: each save writes what that manager changed
    // since its last save, and keeps what the other saved meanwhile, so one
    // window's choice is not undone by the other's next save.
    void twoManagersKeepEachOthersValues()
    {
        store::Store first(file());
        first.setValue(QStringLiteral("Language"), QStringLiteral("en"));
        store::Store second(file());
        first.setValue(QStringLiteral("AESFSFILE"), QStringLiteral("/first.fs"));
        second.setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
        QCOMPARE(valuesIn(file()),
                 (QVariantMap{{QStringLiteral("Language"), QStringLiteral("zh_CN")},
                              {QStringLiteral("AESFSFILE"), QStringLiteral("/first.fs")}}));
        first.setValue(QStringLiteral("AES1KEY"), QStringLiteral("sealed-first"));
        second.setValue(QStringLiteral("AESFSFILE"), QStringLiteral("/second.fs"));
        QCOMPARE(valuesIn(file()),
                 (QVariantMap{{QStringLiteral("Language"), QStringLiteral("zh_CN")},
                              {QStringLiteral("AESFSFILE"), QStringLiteral("/second.fs")},
                              {QStringLiteral("AES1KEY"), QStringLiteral("sealed-first")}}));
        QCOMPARE(reasons(), QStringList());
        // Each manager reads on from its own values.
        QCOMPARE(first.value(QStringLiteral("Language")).toString(), QStringLiteral("en"));
    }

    // Four managers saving at once, each its own key: the lock lets none of
    // them write over another's last value with an older file.
    void managersSavingAtOnce()
    {
        QVERIFY(writeFile(file(), kEarlier));
        QList<QProcess *> managers;
        for (int i = 0; i < 4; ++i) {
            managers << new QProcess(this);
            managers.last()->start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                                   {QString::fromLatin1(kChildSaves), file(), QStringLiteral("K%1").arg(i)});
        }
        for (QProcess *manager : managers) {
            QVERIFY(manager->waitForFinished(30000));
            QCOMPARE(manager->exitCode(), 0);
        }
        qDeleteAll(managers);
        const QVariantMap values = valuesIn(file());
        for (int i = 0; i < 4; ++i)
            QCOMPARE(values.value(QStringLiteral("K%1").arg(i)).toString(), QStringLiteral("v29"));
        QCOMPARE(values.value(QStringLiteral("AESFSFILE")).toString(), QStringLiteral("/kept.fs"));
    }

    // A store swapped during the run for what it may not be fails each save,
    // told once, and is left as it is; once it is a store again, the next
    // change saves.
    void storeSwappedDuringTheRun_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a pipe") << "pipe" << "it is not a regular file";
        QTest::newRow("a folder") << "folder" << "it is a folder";
        QTest::newRow("a file over 4 MiB") << "large" << "it is larger than 4 MB";
    }
    void storeSwappedDuringTheRun()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QVERIFY(writeFile(file(), kEarlier));
        store::Store s(file());
        QVERIFY(QFile::remove(file()));
        if (kind == QLatin1String("pipe")) {
            QVERIFY(pktest::makePipe(file()));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(file()));
        } else {
            QVERIFY(writeFile(file(), kEarlier));
            QVERIFY(QFile::resize(file(), store::kMaxSize + 1));
        }
        QVERIFY2(pktest::endsWithin(5, file(), [&] {
                     s.setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
                     s.setValue(QStringLiteral("AESFSFILE"), QStringLiteral("/new.fs"));
                 }),
                 "the save blocked");
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().reason.startsWith(reason), qPrintable(failures.first().reason));
        if (kind == QLatin1String("large"))
            QCOMPARE(QFileInfo(file()).size(), store::kMaxSize + 1);
        else
            QCOMPARE(QFileInfo(file()).isDir(), kind == QLatin1String("folder"));
        QCOMPARE(entries(folder()), QStringList{QStringLiteral("Programmer.conf")});

        QVERIFY(QFileInfo(file()).isDir() ? QDir(file()).removeRecursively() : QFile::remove(file()));
        s.finish();
        QCOMPARE(valuesIn(file()), (QVariantMap{{QStringLiteral("Language"), QStringLiteral("zh_CN")},
                                                {QStringLiteral("AESFSFILE"), QStringLiteral("/new.fs")}}));
    }

    // A store refused when it was opened stays unwritten for the run, even
    // once a file that could be saved takes its place: a save then would
    // write this run's keys alone over what the user keeps there.
    void refusedStoreIsNeverWritten()
    {
        QVERIFY(writeFile(file(), kEarlier));
        QVERIFY(QFile::resize(file(), store::kMaxSize + 1));
        store::Store s(file());
        QVERIFY(s.refused());
        QVERIFY(QFile::remove(file()));
        s.setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
        s.finish();
        QVERIFY(!QFileInfo::exists(file()));
        QCOMPARE(s.value(QStringLiteral("Language")).toString(), QStringLiteral("zh_CN"));
        QCOMPARE(failures.size(), 1);
    }

    // Lines that Qt reads, but would write otherwise or not at all, stay as
    // they stand and never stop a save.
    void foreignLinesStayAsTheyStand_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::newRow("an empty section name") << QByteArray("[]\nx=1\n");
        QTest::newRow("a key that is a slash") << QByteArray("[General]\n/=1\n");
        QTest::newRow("a NaN") << QByteArray("[General]\nn=@Variant(\\0\\0\\0\\x6\\x7f\\xf8\\0\\0\\0\\0\\0\\0)\n");
        QTest::newRow("an unclosed section") << QByteArray("[General\nAESFSFILE=/kept.fs\n");
        QTest::newRow("an unclosed quote") << QByteArray("[Other]\nq=\"open\nLanguage=fr\n");
        QTest::newRow("bytes of no text")
            << QByteArray::fromHex("8f00ff5b3d0a22e2ffc3285d0d0a5c5c5c0a3b2c");
    }
    void foreignLinesStayAsTheyStand()
    {
        QFETCH(QByteArray, lines);
        QVERIFY(writeFile(file(), lines));
        store::Store s(file());
        for (const QString &language : {QStringLiteral("zh_CN"), QStringLiteral("en")}) {
            s.setValue(QStringLiteral("Language"), language);
            QCOMPARE(reasons(), QStringList());
            QCOMPARE(valueIn(file(), QStringLiteral("Language")), language);
            // Under the general section's header where the file starts with one.
            const QByteArray set = "Language=" + language.toLatin1() + '\n';
            const int header = lines.startsWith("[General]\n") ? lines.indexOf('\n') + 1 : 0;
            QCOMPARE(contents(file()), header ? lines.left(header) + set + lines.mid(header)
                                              : "[General]\n" + set + lines);
        }
    }

    // A key that Qt reads as this run's, spelt otherwise. Spelt with
    // escapes, it is given its value where it stands. Behind a slash, Qt
    // reads it under its own name with the value of this run's key: no save
    // can leave that name reading as before, so the save fails, names the
    // line and the key, and leaves the file as it was.
    void keySpeltOtherwise_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QByteArray>("saved"); // empty: the save fails
        QTest::addColumn<QStringList>("named");
        QTest::newRow("with escapes")
            << QByteArray("[General]\nAESFSFILE=/kept.fs\n[General]\nLang%75age=fr\n")
            << QByteArray("[General]\nAESFSFILE=/kept.fs\n[General]\nLanguage=zh_CN\n") << QStringList();
        QTest::newRow("behind a slash") << QByteArray("AESFSFILE=/kept.fs\r\n; a comment\r\n\\Language=fr\r\n")
                                        << QByteArray() << QStringList{"3", "/Language"};
    }
    void keySpeltOtherwise()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QByteArray, saved);
        QFETCH(QStringList, named);
        QVERIFY(writeFile(file(), lines));
        store::Store s(file());
        s.setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
        QCOMPARE(contents(file()), saved.isEmpty() ? lines : saved);
        QCOMPARE(failures.size(), int(saved.isEmpty()));
        if (saved.isEmpty()) {
            QVERIFY2(failures.first().reason.startsWith(QLatin1String("its line %1 (key %2)")),
                     qPrintable(failures.first().reason));
            QCOMPARE(failures.first().args, named);
            QCOMPARE(failures.first().file, file());
        }
    }

    // Each text is written as Qt writes it, and read back as it was given.
    void textsAreWrittenAsQtWritesThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("/home/user/top.fs");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks around") << QStringLiteral(" a b ");
        QTest::newRow("separators") << QStringLiteral("a,b;c=d");
        QTest::newRow("quotes and backslashes") << QStringLiteral("C:\\designs\\\"x\".fs");
        QTest::newRow("a leading @") << QStringLiteral("@Variant(x)");
        QTest::newRow("controls") << QStringLiteral("a\tb\nc\rd\ae\x1f" "5");
        QTest::newRow("Latin-1, a hex digit after it") << QStringLiteral("caf\u00e9" "1b");
        QTest::newRow("Chinese") << QStringLiteral("/\u8bbe\u8ba1/\u9876\u5c42.fs");
        QTest::newRow("beyond the plane") << QStringLiteral("\U0001F600.fs");
        QTest::newRow("a sealed key") << QStringLiteral("sealed1:AbC+/09=");
    }
    void textsAreWrittenAsQtWritesThem()
    {
        QFETCH(QString, text);
        const QString byQt = dir->path() + QStringLiteral("/qt.conf");
        {
            QSettings qt(byQt, QSettings::IniFormat);
            qt.setValue(QStringLiteral("AESFSFILE"), text);
        }
        store::Store s(file());
        s.setValue(QStringLiteral("AESFSFILE"), text);
        QCOMPARE(reasons(), QStringList());
        QCOMPARE(contents(file()), contents(byQt));
        QCOMPARE(valuesIn(file()).value(QStringLiteral("AESFSFILE")), QVariant(text));
    }

    // On NFS an exclusive lock needs a file open for writing: the store's
    // saves and the master key take their lock so.
    void lockOnNfs()
    {
        files::Calls calls;
        calls.flock = [](int fd, int operation) {
            if ((operation & LOCK_EX) && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
                errno = EBADF;
                return -1;
            }
            return ::flock(fd, operation);
        };
        files::setCalls(calls);
        store::Store s(file());
        s.setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
        s.setProtectedValue(QStringLiteral("AES1KEY"), kPlainKey);
        QCOMPARE(reasons(), QStringList());
        QCOMPARE(valueIn(file(), QStringLiteral("Language")), QStringLiteral("zh_CN"));
        QCOMPARE(userprotect::unprotect(valueIn(file(), QStringLiteral("AES1KEY"))), kPlainKey);
    }

    // Links are followed as the kernel follows them, as a dotfiles layout
    // has them: the store's folder a link, and in it a relative link to a
    // file above that folder's real place, there or yet to be made. The
    // file, its lock and its new files are where the kernel finds the file;
    // the master key stays in the store's own folder.
    void dotfilesLayout_data()
    {
        QTest::addColumn<bool>("there");
        QTest::newRow("a file") << true;
        QTest::newRow("a link that leads to no file yet") << false;
    }
    void dotfilesLayout()
    {
        QFETCH(bool, there);
        const QString dot = dir->path() + QStringLiteral("/x/dot");
        QVERIFY(QDir().mkpath(dot + QStringLiteral("/quarn")) && QDir().rmdir(folder()));
        QVERIFY(QFile::link(dot + QStringLiteral("/quarn"), folder()));
        QCOMPARE(::symlink("../shared.conf", QFile::encodeName(dot + QStringLiteral("/quarn/Programmer.conf")).constData()), 0);
        if (there)
            QVERIFY(writeFile(dot + QStringLiteral("/shared.conf"), "[General]\nLanguage=zh_CN\n"));
        store::Store s(file());
        QCOMPARE(s.value(QStringLiteral("Language")).toString(), there ? QStringLiteral("zh_CN") : QString());
        s.setValue(QStringLiteral("AESFSFILE"), QStringLiteral("/new.fs"));
        s.setProtectedValue(QStringLiteral("AES1KEY"), kPlainKey);
        QCOMPARE(reasons(), QStringList());
        const QVariantMap saved = valuesIn(dot + QStringLiteral("/shared.conf"));
        QCOMPARE(saved.value(QStringLiteral("Language")).toString(), there ? QStringLiteral("zh_CN") : QString());
        QCOMPARE(saved.value(QStringLiteral("AESFSFILE")).toString(), QStringLiteral("/new.fs"));
        QCOMPARE(userprotect::unprotect(saved.value(QStringLiteral("AES1KEY")).toString()), kPlainKey);
        QVERIFY(QFileInfo(dot + QStringLiteral("/Programmer.lock")).isFile());
        QCOMPARE(entries(dot), (QStringList{QStringLiteral("quarn"), QStringLiteral("shared.conf")}));
        QCOMPARE(entries(dot + QStringLiteral("/quarn")),
                 (QStringList{QStringLiteral("Programmer.conf"), QStringLiteral("Programmer.masterkey")}));
        QVERIFY(QFileInfo(file()).isSymLink());
        QCOMPARE(entries(dir->path()), (QStringList{QStringLiteral("QUARN"), QStringLiteral("x")}));
        QCOMPARE(entries(dir->path() + QStringLiteral("/x")), QStringList{QStringLiteral("dot")});
    }

    // A master key that must be made while another program holds the
    // folder's lock holds back the key's save alone, without a wait: the
    // key is sealed and saved at the next change, on the timer, or at the
    // end, and told only if the lock is still held then. It never reaches
    // the file in the clear.
    void heldLockDefersTheKey_data()
    {
        QTest::addColumn<QString>("freed");
        QTest::newRow("before the next change") << "change";
        QTest::newRow("before the timer") << "timer";
        QTest::newRow("during the wait at the end") << "end";
        QTest::newRow("never") << "never";
    }
    void heldLockDefersTheKey()
    {
        QFETCH(QString, freed);
        QVERIFY(writeFile(file(), kEarlier));
        store::Store s(file());
        Holder holder(folder());
        QVERIFY(holder.fd >= 0);
        QElapsedTimer clock;
        clock.start();
        s.setProtectedValue(QStringLiteral("AES1KEY"), kPlainKey);
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(reasons(), QStringList());
        QCOMPARE(contents(file()), kEarlier);
        QVERIFY(s.unsaved());
        if (freed == QLatin1String("change")) {
            holder.release();
            s.setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
        } else if (freed == QLatin1String("timer")) {
            holder.release();
            QTRY_VERIFY_WITH_TIMEOUT(!s.unsaved(), 3000);
        } else {
            std::thread late;
            if (freed == QLatin1String("end"))
                late = std::thread([&holder] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    holder.release();
                });
            s.finish();
            if (late.joinable())
                late.join();
        }
        if (freed == QLatin1String("never")) {
            QCOMPARE(reasons(), QStringList{QStringLiteral("another program holds its lock")});
            QCOMPARE(failures.first().cause, store::Cause::Key);
            QCOMPARE(failures.first().file, folder() + QStringLiteral("/Programmer.masterkey"));
            QCOMPARE(contents(file()), kEarlier);
            QCOMPARE(entries(folder()), QStringList{QStringLiteral("Programmer.conf")});
            return;
        }
        QCOMPARE(reasons(), QStringList());
        QVERIFY(!s.unsaved());
        QCOMPARE(userprotect::unprotect(valueIn(file(), QStringLiteral("AES1KEY"))), kPlainKey);
    }

    // A key that cannot be sealed is told once, however often it is set,
    // and again once it has been sealed since.
    void keyFailureIsToldPerEpisode()
    {
        const QString key = folder() + QStringLiteral("/Programmer.masterkey");
        store::Store s(file());
        QVERIFY(QDir().mkpath(key));
        s.setProtectedValue(QStringLiteral("AES1KEY"), kPlainKey);
        s.setProtectedValue(QStringLiteral("AES1KEY"), kPlainKey);
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.first().cause, store::Cause::Key);
        QVERIFY(QDir(key).removeRecursively());
        s.setProtectedValue(QStringLiteral("AES1KEY"), kPlainKey);
        QCOMPARE(failures.size(), 1);
        QVERIFY(!s.unsaved());
        QVERIFY(QFile::remove(key) && QDir().mkpath(key));
        s.setProtectedValue(QStringLiteral("AES1KEY"), kPlainKey);
        QCOMPARE(failures.size(), 2);
        QCOMPARE(failures.last().cause, store::Cause::Key);
    }

    // A save killed before its new file took the store's place leaves that
    // file; the next save removes it, and only what bears its name.
    void leftoversOfKilledSavesAreRemoved()
    {
        QVERIFY(writeFile(file(), kEarlier));
        const QStringList leftovers{QStringLiteral("Programmer.conf.pkmanager-new.Ab3xYz"),
                                    QStringLiteral("Programmer.conf.pkmanager-new.000000")};
        const QStringList others{QStringLiteral("Programmer.conf.backup"),
                                 QStringLiteral("Programmer.conf.orig01"),
                                 QStringLiteral("Programmer.conf.pkmanager-new.long123"),
                                 QStringLiteral("Programmer.conf.pkmanager-new.a-b_c."),
                                 QStringLiteral("Other.conf.pkmanager-new.Ab3xYz")};
        for (const QString &name : leftovers + others)
            QVERIFY(writeFile(folder() + QLatin1Char('/') + name, kEarlier));
        const QString link = QStringLiteral("Programmer.conf.pkmanager-new.Lnk789");
        QVERIFY(QFile::link(folder() + QStringLiteral("/Programmer.conf.backup"),
                            folder() + QLatin1Char('/') + link));
        store::Store s(file());
        s.setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
        QCOMPARE(reasons(), QStringList());
        QStringList expected = others;
        expected << QStringLiteral("Programmer.conf") << link;
        expected.sort();
        QStringList found = entries(folder());
        found.sort();
        QCOMPARE(found, expected);
        for (const QString &name : others)
            QCOMPARE(contents(folder() + QLatin1Char('/') + name), kEarlier);
        QVERIFY(QFileInfo(folder() + QLatin1Char('/') + link).isSymLink());
    }

    // An ordinary user's save: a store that its user may not change is not
    // replaced, and is told; a lock that root left is taken all the same,
    // and one that only root may open fails the save.
    void saveAsAnOrdinaryUser_data()
    {
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<QString>("lock"); // none, root's 0644, root's 0600
        QTest::addColumn<QString>("reason"); // empty: saved
        QTest::newRow("a store that may be changed") << 0644 << "none" << QString();
        QTest::newRow("a read-only store") << 0444 << "none" << errorText(EACCES);
        QTest::newRow("a lock that root left") << 0644 << "root's 0644" << QString();
        QTest::newRow("a lock only root may open") << 0644 << "root's 0600" << errorText(EACCES);
    }
    void saveAsAnOrdinaryUser()
    {
        QFETCH(int, fileMode);
        QFETCH(QString, lock);
        QFETCH(QString, reason);
        if (::geteuid() != 0)
            QSKIP("needs root to act as another user");
        const QByteArray top = QFile::encodeName(dir->path());
        const QByteArray own = QFile::encodeName(folder());
        const QByteArray store = QFile::encodeName(file());
        QCOMPARE(::chmod(top.constData(), 0755), 0);
        QVERIFY(writeFile(file(), kEarlier));
        QCOMPARE(::chown(own.constData(), kNobody, kNobody), 0);
        QCOMPARE(::chown(store.constData(), kNobody, kNobody), 0);
        QCOMPARE(::chmod(store.constData(), mode_t(fileMode)), 0);
        if (lock != QLatin1String("none")) {
            const QString path = folder() + QStringLiteral("/Programmer.lock");
            QVERIFY(writeFile(path, QByteArray()));
            QCOMPARE(::chmod(QFile::encodeName(path).constData(),
                             lock.endsWith(QLatin1String("0600")) ? 0600 : 0644),
                     0);
        }
        QProcess child;
        child.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                    {QString::fromLatin1(kChildAsNobody), file()});
        QVERIFY(child.waitForFinished(20000));
        const QByteArray out = child.readAllStandardOutput();
        QVERIFY2(child.exitCode() == 0, out.constData());
        if (reason.isEmpty()) {
            QVERIFY2(!out.contains("failure"), out.constData());
            QCOMPARE(valueIn(file(), QStringLiteral("Language")), QStringLiteral("zh_CN"));
            return;
        }
        QCOMPARE(out, "failure: " + reason.toLocal8Bit() + '\n');
        QCOMPARE(contents(file()), kEarlier);
    }

    // Run as root on another user's folder, a save leaves the store, the
    // lock it made and the folders it made to the earlier file's owner, or
    // the folder's.
    void rootLeavesTheFilesToTheirOwner_data()
    {
        QTest::addColumn<QString>("earlier"); // file, none, no folder
        QTest::newRow("an earlier store") << "file";
        QTest::newRow("a new store") << "none";
        QTest::newRow("no folder yet, two levels") << "no folder";
    }
    void rootLeavesTheFilesToTheirOwner()
    {
        QFETCH(QString, earlier);
        if (::geteuid() != 0)
            QSKIP("needs root");
        const gid_t group = 100;
        const auto owner = [](const QString &path) {
            struct stat st {};
            ::stat(QFile::encodeName(path).constData(), &st);
            return qMakePair(st.st_uid, st.st_gid);
        };
        const QString home = dir->path() + QStringLiteral("/home");
        const QString folder = earlier == QLatin1String("no folder") ? home + QStringLiteral("/.config/QUARN")
                                                                     : this->folder();
        QVERIFY(QDir().mkpath(home));
        QCOMPARE(::chown(QFile::encodeName(home).constData(), kNobody, group), 0);
        QCOMPARE(::chown(QFile::encodeName(this->folder()).constData(), kNobody, group), 0);
        const QString file = folder + QStringLiteral("/Programmer.conf");
        if (earlier == QLatin1String("file")) {
            QVERIFY(writeFile(file, kEarlier));
            QCOMPARE(::chown(QFile::encodeName(file).constData(), kNobody, kNobody), 0);
        }
        store::Store s(file);
        s.setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
        QCOMPARE(reasons(), QStringList());
        QCOMPARE(owner(file), qMakePair(kNobody, earlier == QLatin1String("file") ? gid_t(kNobody) : group));
        QCOMPARE(owner(folder + QStringLiteral("/Programmer.lock")), qMakePair(kNobody, group));
        QCOMPARE(owner(folder), qMakePair(kNobody, group));
        if (earlier == QLatin1String("no folder"))
            QCOMPARE(owner(QFileInfo(folder).absolutePath()), qMakePair(kNobody, group));
    }
};

int main(int argc, char *argv[])
{
    if (argc > 3 && qstrcmp(argv[1], kChildSaves) == 0) {
        QCoreApplication app(argc, argv);
        return childSaves(argv[2], argv[3]);
    }
    if (argc > 2 && qstrcmp(argv[1], kChildAsNobody) == 0) {
        QCoreApplication app(argc, argv);
        return childSaveAsNobody(argv[2]);
    }
    QCoreApplication app(argc, argv);
    TestStore tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_store.moc"
