// The settings store's saves, judged by what they leave in the file: on full
// file systems, with failing writes, with the lock in every state, with a
// second manager saving the same file, and with leftovers of killed saves.
#include "catalog/qn.h"
#include "store/savefile.h"
#include "store/store.h"
#include "support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One manager's view of a store file: its private copy and its saves.
struct Manager {
    std::unique_ptr<QSettings> values;
    std::unique_ptr<store::Store> store;

    explicit Manager(const QString &file)
    {
        QByteArray bytes;
        const QString refusal = qn::readStoreFile(file, &bytes);
        QString fault;
        values.reset(qn::settingsOnACopy(bytes, &fault));
        store.reset(new store::Store(file, values.get(), refusal.isEmpty() ? fault : refusal));
    }
};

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

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

const QByteArray kEarlier = "[General]\nAESFSFILE=/kept.fs\nLanguage=en\n";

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

private Q_SLOTS:
    void init()
    {
        delete dir;
        dir = new QTemporaryDir;
        QVERIFY(QDir().mkpath(folder()));
        failures.clear();
        store::setReporter([this](const store::Failure &f) { failures << f; });
    }
    void cleanup()
    {
        savefile::setSaveCalls({});
        store::setReporter({});
    }
    void cleanupTestCase() { delete dir; }

    // What the store's file may be: a regular file of at most 4 MiB, read
    // whole; anything else is refused with its reason, and never blocks.
    void storeFileIsReadOrRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("refusal"); // empty: read
        QTest::newRow("absent") << "absent" << qint64(0) << QString();
        QTest::newRow("a link to no file") << "dangling" << qint64(0) << QString();
        QTest::newRow("exactly 4 MiB") << "file" << qn::kMaxSettingsFileSize << QString();
        QTest::newRow("one byte more") << "file" << qn::kMaxSettingsFileSize + 1
                                       << "it is larger than 4 MB";
        QTest::newRow("a pipe") << "pipe" << qint64(0) << "it is not a regular file";
        QTest::newRow("a folder") << "folder" << qint64(0) << "it is a folder";
    }
    void storeFileIsReadOrRefused()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, size);
        QFETCH(QString, refusal);
        if (kind == QLatin1String("dangling")) {
            QVERIFY(QFile::link(folder() + QStringLiteral("/gone"), file()));
        } else if (kind == QLatin1String("pipe")) {
            QVERIFY(pktest::makePipe(file()));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(file()));
        } else if (kind == QLatin1String("file")) {
            QVERIFY(writeFile(file(), kEarlier));
            QVERIFY(QFile::resize(file(), size));
        }
        QByteArray bytes("stale");
        QString reason;
        QVERIFY2(pktest::endsWithin(5, file(), [&] { reason = qn::readStoreFile(file(), &bytes); }),
                 "the read blocked");
        if (refusal.isEmpty()) {
            QCOMPARE(reason, QString());
            QCOMPARE(qint64(bytes.size()), size);
            if (size > 0)
                QVERIFY(bytes.startsWith(kEarlier));
        } else {
            QVERIFY2(reason.startsWith(refusal), qPrintable(reason));
            QVERIFY(bytes.isEmpty());
        }
    }

    // A save leaves the file holding the settings, with the mode it had
    // (owner-only for a new one: it holds the sealed key), a link still a
    // link, and nothing else beside it.
    void savedFileHoldsTheSettings_data()
    {
        QTest::addColumn<QString>("earlier"); // none, file, link
        QTest::addColumn<int>("mode");
        QTest::newRow("a new store") << "none" << 0600;
        QTest::newRow("an earlier file readable by all") << "file" << 0644;
        QTest::newRow("an earlier file for its owner") << "file" << 0600;
        QTest::newRow("a link to a file elsewhere") << "link" << 0640;
    }
    void savedFileHoldsTheSettings()
    {
        QFETCH(QString, earlier);
        QFETCH(int, mode);
        QString target = file();
        if (earlier != QLatin1String("none")) {
            if (earlier == QLatin1String("link"))
                target = dir->path() + QStringLiteral("/elsewhere.conf");
            QVERIFY(writeFile(target, kEarlier));
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(mode)), 0);
            if (target != file())
                QVERIFY(QFile::link(target, file()));
        }
        Manager m(file());
        m.store->setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
        QVERIFY2(failures.isEmpty(), qPrintable(reasons().join('\n')));
        QVERIFY(!m.store->unsaved());
        QVariantMap expected{{QStringLiteral("Language"), QStringLiteral("zh_CN")}};
        if (earlier != QLatin1String("none"))
            expected.insert(QStringLiteral("AESFSFILE"), QStringLiteral("/kept.fs"));
        QCOMPARE(valuesIn(target), expected);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
        QCOMPARE(QFileInfo(file()).isSymLink(), earlier == QLatin1String("link"));
        QCOMPARE(entries(folder()), QStringList{QStringLiteral("Programmer.conf")});
    }

    // A write, the sync to disk or the close that fails leaves the earlier
    // file whole and is told, and so does a file system that takes a write
    // whole and keeps only part of it; the next change, once the writes
    // succeed again, saves it with the one that failed.
    void failedWriteKeepsTheFile_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("error"); // 0: no error said
        QTest::addColumn<bool>("fails");
        QTest::newRow("write: no space") << "write" << ENOSPC << true;
        QTest::newRow("write: short, then no space") << "short write" << ENOSPC << true;
        QTest::newRow("write: quota") << "write" << EDQUOT << true;
        QTest::newRow("write: cut short without a word") << "cut write" << 0 << true;
        QTest::newRow("fsync: I/O error") << "fsync" << EIO << true;
        QTest::newRow("fsync: no space") << "fsync" << ENOSPC << true;
        QTest::newRow("fsync: cannot sync here") << "fsync" << EINVAL << false;
        QTest::newRow("close: I/O error") << "close" << EIO << true;
        QTest::newRow("close: quota") << "close" << EDQUOT << true;
    }
    void failedWriteKeepsTheFile()
    {
        QFETCH(QString, call);
        QFETCH(int, error);
        QFETCH(bool, fails);
        QVERIFY(writeFile(file(), kEarlier));
        Manager m(file());
        savefile::SaveCalls calls;
        if (call == QLatin1String("fsync")) {
            calls.fsync = [error](int) {
                errno = error;
                return -1;
            };
        } else if (call == QLatin1String("close")) {
            calls.close = [error](int fd) {
                ::close(fd);
                errno = error;
                return -1;
            };
        } else if (call == QLatin1String("cut write")) {
            calls.write = [](int fd, const void *data, unsigned long size) -> long {
                return ::write(fd, data, size / 2) < 0 ? -1 : long(size);
            };
        } else {
            const bool shortFirst = call == QLatin1String("short write");
            calls.write = [error, shortFirst](int fd, const void *data, unsigned long size) -> long {
                static bool wrote = false;
                if (shortFirst && !wrote && size > 1) {
                    wrote = true;
                    return long(::write(fd, data, size / 2));
                }
                wrote = false;
                errno = error;
                return -1;
            };
        }
        savefile::setSaveCalls(calls);
        m.store->setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
        savefile::setSaveCalls({});
        if (!fails) {
            QCOMPARE(reasons(), QStringList());
            QCOMPARE(valuesIn(file()).value(QStringLiteral("Language")).toString(),
                     QStringLiteral("zh_CN"));
            return;
        }
        QCOMPARE(reasons(), QStringList{error ? QString::fromLocal8Bit(std::strerror(error))
                                              : QStringLiteral("it cannot be written")});
        QCOMPARE(failures.first().folder, folder());
        QCOMPARE(contents(file()), kEarlier);
        QCOMPARE(entries(folder()), QStringList{QStringLiteral("Programmer.conf")});
        QVERIFY(m.store->unsaved());

        m.store->setValue(QStringLiteral("AESFSFILE"), QStringLiteral("/new.fs"));
        QCOMPARE(valuesIn(file()), (QVariantMap{{QStringLiteral("Language"), QStringLiteral("zh_CN")},
                                                {QStringLiteral("AESFSFILE"), QStringLiteral("/new.fs")}}));
        QVERIFY(!m.store->unsaved());
        QCOMPARE(failures.size(), 1);
    }

    // On a nearly full file system the save's own lock may take the last
    // page, or a first save may find no room: the earlier file stays whole
    // (no file stays no file), the system's reason is told, and the change
    // is saved with the next one once there is room again.
    void nearlyFullFileSystem_data()
    {
        QTest::addColumn<bool>("earlier");
        QTest::addColumn<int>("freePages");
        QTest::addColumn<bool>("fits");
        QTest::newRow("the lock takes the last page") << true << 1 << false;
        QTest::newRow("room for the lock and the new file") << true << 2 << true;
        QTest::newRow("no room at all") << true << 0 << false;
        QTest::newRow("first save, room for the lock only") << false << 1 << false;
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
        Manager m(file());
        const QString filler = folder() + QStringLiteral("/filler");
        QVERIFY(small.fillAllBut(filler, freePages));

        m.store->setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
        QStringList names = entries(folder());
        names.removeOne(QStringLiteral("filler"));
        QCOMPARE(names, earlier || fits ? QStringList{QStringLiteral("Programmer.conf")}
                                        : QStringList());
        if (fits) {
            QCOMPARE(reasons(), QStringList());
            QCOMPARE(valuesIn(file()).value(QStringLiteral("Language")).toString(),
                     QStringLiteral("zh_CN"));
            return;
        }
        QCOMPARE(reasons(), QStringList{QString::fromLocal8Bit(std::strerror(ENOSPC))});
        if (earlier)
            QCOMPARE(contents(file()), kEarlier);

        QVERIFY(QFile::remove(filler));
        m.store->setValue(QStringLiteral("AES1KEY"), QStringLiteral("sealed"));
        QCOMPARE(valuesIn(file()).value(QStringLiteral("Language")).toString(),
                 QStringLiteral("zh_CN"));
        QCOMPARE(valuesIn(file()).value(QStringLiteral("AES1KEY")).toString(),
                 QStringLiteral("sealed"));
        QCOMPARE(failures.size(), 1);
    }

    // Something other than a file in the lock's place would hold a wait for
    // the lock for ever: the store is refused at once, once, and left alone.
    void lockThatIsNoFileIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a link to a file") << "link";
        QTest::newRow("a link to nothing") << "dangling";
        QTest::newRow("a pipe") << "pipe";
    }
    void lockThatIsNoFileIsRefused()
    {
        QFETCH(QString, kind);
        QVERIFY(writeFile(file(), kEarlier));
        const QString lock = file() + QStringLiteral(".lock");
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(lock));
        else if (kind == QLatin1String("pipe"))
            QVERIFY(pktest::makePipe(lock));
        else if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(file(), lock));
        else
            QVERIFY(QFile::link(dir->path() + QStringLiteral("/gone"), lock));
        Manager m(file());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(pktest::endsWithin(10, lock, [&] {
            m.store->setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
            m.store->setValue(QStringLiteral("AESFSFILE"), QStringLiteral("/new.fs"));
            m.store->finish();
        }));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(reasons(), QStringList{QStringLiteral(
                                "its lock file is not a regular file (a folder, link, pipe or device)")});
        QCOMPARE(contents(file()), kEarlier);
        QCOMPARE(QFileInfo(lock).isSymLink(), kind == QLatin1String("link")
                                                  || kind == QLatin1String("dangling"));
    }

    // A lock that another program holds, or a fresh empty one that a program
    // is just writing, holds a save back for about two seconds only; the
    // change is saved at the next change or at the end once the lock is
    // free, and told at the end only if it never is.
    void heldLockDefersTheSave_data()
    {
        QTest::addColumn<bool>("empty"); // else held by a live program (this one)
        QTest::addColumn<QString>("freed"); // before the next change, before the end, never
        QTest::newRow("a live program's lock, freed before the next change")
            << false << "change";
        QTest::newRow("a live program's lock, held to the end") << false << "never";
        QTest::newRow("a fresh empty lock, gone before the next change") << true << "change";
        QTest::newRow("a fresh empty lock, gone before the end") << true << "end";
    }
    void heldLockDefersTheSave()
    {
        QFETCH(bool, empty);
        QFETCH(QString, freed);
        QVERIFY(writeFile(file(), kEarlier));
        const QString lockPath = file() + QStringLiteral(".lock");
        QLockFile holder(lockPath);
        if (empty)
            QVERIFY(writeFile(lockPath, QByteArray()));
        else
            QVERIFY(holder.tryLock(0));
        const auto free = [&] {
            if (empty)
                QFile::remove(lockPath);
            else
                holder.unlock();
        };
        Manager m(file());
        QElapsedTimer clock;
        clock.start();
        m.store->setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
        QVERIFY2(clock.elapsed() < savefile::kLockWaitMs + 1000,
                 qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(contents(file()), kEarlier);
        QVERIFY(m.store->unsaved());
        QCOMPARE(reasons(), QStringList());

        if (freed == QLatin1String("change")) {
            free();
            m.store->setValue(QStringLiteral("AESFSFILE"), QStringLiteral("/new.fs"));
        } else if (freed == QLatin1String("end")) {
            free();
        }
        m.store->finish();
        if (freed == QLatin1String("never")) {
            QCOMPARE(reasons(), QStringList{QStringLiteral("another program keeps its lock file")});
            QCOMPARE(contents(file()), kEarlier);
            return;
        }
        QCOMPARE(reasons(), QStringList());
        QCOMPARE(valuesIn(file()),
                 (QVariantMap{{QStringLiteral("Language"), QStringLiteral("zh_CN")},
                              {QStringLiteral("AESFSFILE"), freed == QLatin1String("change")
                                                                ? QStringLiteral("/new.fs")
                                                                : QStringLiteral("/kept.fs")}}));
        QVERIFY(!QFileInfo::exists(lockPath));
    }

    // Two managers open at once: each save writes what that manager changed
    // since its last save, and keeps what the other saved meanwhile, so one
    // window's choice is not undone by the other's next save.
    void twoManagersKeepEachOthersValues()
    {
        Manager first(file());
        first.store->setValue(QStringLiteral("Language"), QStringLiteral("en"));
        Manager second(file());
        first.store->setValue(QStringLiteral("AESFSFILE"), QStringLiteral("/first.fs"));
        second.store->setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
        QCOMPARE(valuesIn(file()),
                 (QVariantMap{{QStringLiteral("Language"), QStringLiteral("zh_CN")},
                              {QStringLiteral("AESFSFILE"), QStringLiteral("/first.fs")}}));
        first.store->setValue(QStringLiteral("AES1KEY"), QStringLiteral("sealed-first"));
        QCOMPARE(valuesIn(file()),
                 (QVariantMap{{QStringLiteral("Language"), QStringLiteral("zh_CN")},
                              {QStringLiteral("AESFSFILE"), QStringLiteral("/first.fs")},
                              {QStringLiteral("AES1KEY"), QStringLiteral("sealed-first")}}));
        second.store->setValue(QStringLiteral("AESFSFILE"), QStringLiteral("/second.fs"));
        QCOMPARE(valuesIn(file()),
                 (QVariantMap{{QStringLiteral("Language"), QStringLiteral("zh_CN")},
                              {QStringLiteral("AESFSFILE"), QStringLiteral("/second.fs")},
                              {QStringLiteral("AES1KEY"), QStringLiteral("sealed-first")}}));
        QCOMPARE(reasons(), QStringList());
        // Each manager reads on from its own values.
        QCOMPARE(first.values->value(QStringLiteral("Language")).toString(), QStringLiteral("en"));
    }

    // A store swapped during the run for what it may not be is refused at
    // the next save, told once, and left as it is.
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
        Manager m(file());
        QVERIFY(QFile::remove(file()));
        if (kind == QLatin1String("pipe")) {
            QVERIFY(pktest::makePipe(file()));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(file()));
        } else {
            QVERIFY(writeFile(file(), kEarlier));
            QVERIFY(QFile::resize(file(), qn::kMaxSettingsFileSize + 1));
        }
        QVERIFY2(pktest::endsWithin(5, file(), [&] {
                     m.store->setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
                     m.store->setValue(QStringLiteral("AESFSFILE"), QStringLiteral("/new.fs"));
                     m.store->finish();
                 }),
                 "the save blocked");
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().reason.startsWith(reason), qPrintable(failures.first().reason));
        if (kind == QLatin1String("large"))
            QCOMPARE(QFileInfo(file()).size(), qn::kMaxSettingsFileSize + 1);
        else
            QCOMPARE(QFileInfo(file()).isDir(), kind == QLatin1String("folder"));
        QStringList names = entries(folder());
        QCOMPARE(names, QStringList{QStringLiteral("Programmer.conf")});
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
                                 QStringLiteral("Other.conf.pkmanager-new.Ab3xYz")};
        for (const QString &name : leftovers + others)
            QVERIFY(writeFile(folder() + QLatin1Char('/') + name, kEarlier));
        Manager m(file());
        m.store->setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
        QCOMPARE(reasons(), QStringList());
        QStringList expected = others;
        expected << QStringLiteral("Programmer.conf");
        expected.sort();
        QCOMPARE(entries(folder()), expected);
        for (const QString &name : others)
            QCOMPARE(contents(folder() + QLatin1Char('/') + name), kEarlier);
    }
};

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
