// The per-user protection of the stored key.
#include "store/userprotect.h"
#include "store/files.h"
#include "catalog/errors.h"
#include "support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
const QString kKey = QStringLiteral("0x0123456789ABCDEF0123456789ABCDEF");

// Overwrites the master key file with `bytes`.
bool putMasterKey(const QByteArray &bytes)
{
    QFile f(userprotect::masterKeyPath());
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The master key file's bytes; empty when it cannot be read.
QByteArray masterKeyBytes()
{
    QFile f(userprotect::masterKeyPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The master key file's own status, a link not followed.
struct stat masterKeyStatus()
{
    struct stat st {};
    ::lstat(QFile::encodeName(userprotect::masterKeyPath()).constData(), &st);
    return st;
}

QString keyFolderPath()
{
    return QFileInfo(userprotect::masterKeyPath()).absolutePath();
}

// The names in the master key's folder, but for the folder's lock.
QStringList keyFolder()
{
    QStringList names = QFileInfo(userprotect::masterKeyPath())
                            .dir()
                            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.removeOne(QStringLiteral("Programmer.lock"));
    return names;
}

// `count` threads protect the key at the same moment; each result is the
// stored text, or empty when protect() failed.
QStringList protectAtOnce(int count)
{
    QStringList results;
    for (int i = 0; i < count; ++i)
        results << QString();
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < count) {
            }
            try {
                results[i] = userprotect::protect(kKey);
            } catch (const qn::Error &) {
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    return results;
}
}

class TestUserProtect : public QObject {
    Q_OBJECT

    QTemporaryDir *home = nullptr;

    // A fresh config folder per case: each case starts without a master key.
    void freshHome()
    {
        delete home;
        home = new QTemporaryDir;
        qputenv("XDG_CONFIG_HOME", home->path().toLocal8Bit());
    }

private Q_SLOTS:
    void init() { freshHome(); }
    void cleanup() { files::setCalls({}); }
    void cleanupTestCase() { delete home; }

    void roundTripHidesTheKey()
    {
        const QString stored = userprotect::protect(kKey);
        QVERIFY(userprotect::isProtected(stored));
        QVERIFY(!stored.contains(kKey.mid(2), Qt::CaseInsensitive));
        QVERIFY(!stored.contains(QStringLiteral("0123456789")));
        QCOMPARE(userprotect::unprotect(stored), kKey);
        // A fresh nonce each time: equal keys do not give equal stored texts.
        QVERIFY(userprotect::protect(kKey) != stored);
    }

    void masterKeyIsPrivateAndMadeOnFirstUse()
    {
        const QString path = userprotect::masterKeyPath();
        QVERIFY(path.startsWith(home->path()));
        QVERIFY(!QFileInfo::exists(path));
        // Reading never creates the key.
        const QString wellFormed =
            QStringLiteral("sealed1:") + QString::fromLatin1(QByteArray(60, 'a').toBase64());
        QVERIFY(userprotect::unprotect(wellFormed).isNull());
        QVERIFY(!QFileInfo::exists(path));

        userprotect::protect(kKey);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(qint64(st.st_size), qint64(32));

        // The same key serves later values.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        const QString stored = userprotect::protect(kKey);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(userprotect::unprotect(stored), kKey);
    }

    void clearValuesAreReadUnchanged_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("key in the clear") << kKey;
        QTest::newRow("lower-case key") << QStringLiteral("0xabcdef0123456789abcdef0123456789");
        QTest::newRow("empty") << QString();
    }
    void clearValuesAreReadUnchanged()
    {
        QFETCH(QString, stored);
        QVERIFY(!userprotect::isProtected(stored));
        QCOMPARE(userprotect::unprotect(stored), stored);
    }

    void undecryptableValuesReadAsNoValue_data()
    {
        QTest::addColumn<int>("damage");
        QTest::newRow("one character changed") << 0;
        QTest::newRow("cut short") << 1;
        QTest::newRow("not base64") << 2;
        QTest::newRow("mark only") << 3;
        QTest::newRow("master key lost") << 4;
        QTest::newRow("another user's master key") << 5;
        QTest::newRow("master key file damaged") << 6;
    }
    void undecryptableValuesReadAsNoValue()
    {
        QFETCH(int, damage);
        QString stored = userprotect::protect(kKey);
        const QString keyPath = userprotect::masterKeyPath();
        switch (damage) {
        case 0: {
            const int at = stored.size() - 5;
            stored[at] = stored.at(at) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
            break;
        }
        case 1: stored.chop(8); break;
        case 2: stored = QStringLiteral("sealed1:@@not*base64@@"); break;
        case 3: stored = QStringLiteral("sealed1:"); break;
        case 4: QVERIFY(QFile::remove(keyPath)); break;
        case 5:
            freshHome();
            userprotect::protect(kKey); // this user's own, different master key
            break;
        case 6: {
            QFile f(keyPath);
            QVERIFY(f.open(QIODevice::Append));
            f.write("x");
            break;
        }
        }
        QVERIFY(userprotect::unprotect(stored).isNull());
    }

    // A process killed between creating and writing the key, or a truncated
    // copy, leaves a key file that holds no key: the next protect() replaces
    // it, so the value stored at every start is readable again.
    void damagedMasterKeyIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << QByteArray(16, 'k');
        QTest::newRow("one byte too long") << QByteArray(33, 'k');
    }
    void damagedMasterKeyIsReplaced()
    {
        QFETCH(QByteArray, content);
        userprotect::protect(kKey);
        QVERIFY(putMasterKey(content));
        const QString stored = userprotect::protect(kKey);
        QCOMPARE(userprotect::unprotect(stored), kKey);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(userprotect::masterKeyPath()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(qint64(st.st_size), qint64(32));
        QCOMPARE(keyFolder(), QStringList{QFileInfo(userprotect::masterKeyPath()).fileName()});
    }

    // A read that fails says nothing about the key: a good key stays where it
    // is and the failure is told; an interrupted read is simply read again.
    // An I/O error stays; an interruption strikes each first read there.
    void readFailureKeepsTheKey_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("error");
        QTest::newRow("I/O error in the key") << 0 << EIO;
        QTest::newRow("I/O error after the key") << 32 << EIO;
        QTest::newRow("interrupted in the key") << 0 << EINTR;
        QTest::newRow("interrupted after the key") << 32 << EINTR;
    }
    void readFailureKeepsTheKey()
    {
        QFETCH(int, offset);
        QFETCH(int, error);
        const QString stored = userprotect::protect(kKey);
        const QByteArray before = masterKeyBytes();
        const ino_t inode = masterKeyStatus().st_ino;
        bool failedLast = false;
        files::Calls calls;
        calls.read = [&](int fd, void *buffer, unsigned long size) -> long {
            const bool fail = ::lseek(fd, 0, SEEK_CUR) == offset && (error == EIO || !failedLast);
            failedLast = fail;
            if (fail) {
                errno = error;
                return -1;
            }
            return long(::read(fd, buffer, size));
        };
        files::setCalls(calls);
        QString text;
        QString again;
        try {
            again = userprotect::protect(kKey);
        } catch (const qn::Error &e) {
            text = e.text();
        }
        files::setCalls({});
        if (error == EINTR)
            QVERIFY2(userprotect::unprotect(again) == kKey, qPrintable(text));
        else
            QVERIFY2(text.contains(QString::fromLocal8Bit(std::strerror(error))), qPrintable(text));
        QCOMPARE(masterKeyBytes(), before);
        QCOMPARE(masterKeyStatus().st_ino, inode);
        QCOMPARE(userprotect::unprotect(stored), kKey);
    }

    // A link in the key's place that leads to no file is a damaged key: the
    // link itself is replaced, and nothing is made where it pointed.
    void linkToNoFileIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("missing file") << QByteArray("gone.key");
        QTest::newRow("missing folder") << QByteArray("gone/Programmer.masterkey");
        QTest::newRow("through a file") << QByteArray("Programmer.conf/key");
        QTest::newRow("to itself") << QByteArray("Programmer.masterkey");
    }
    void linkToNoFileIsReplaced()
    {
        QFETCH(QByteArray, target);
        QVERIFY(QDir().mkpath(keyFolderPath()));
        QFile conf(keyFolderPath() + QStringLiteral("/Programmer.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.close();
        QCOMPARE(::symlink(target.constData(), QFile::encodeName(userprotect::masterKeyPath()).constData()), 0);

        const QString stored = userprotect::protect(kKey);
        QCOMPARE(userprotect::unprotect(stored), kKey);
        const struct stat st = masterKeyStatus();
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(qint64(st.st_size), qint64(32));
        QCOMPARE(keyFolder(), (QStringList{QStringLiteral("Programmer.conf"),
                                           QStringLiteral("Programmer.masterkey")}));
        QCOMPARE(conf.size(), qint64(0));
    }

    // A key that others than its owner may read or change may have leaked:
    // the next seal replaces it with a fresh owner-only key. Until then it
    // still opens what it sealed.
    void exposedKeyIsReplaced_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("readable by all") << 0644;
        QTest::newRow("readable by the group") << 0640;
        QTest::newRow("readable by others") << 0604;
        QTest::newRow("writable by the group") << 0620;
    }
    void exposedKeyIsReplaced()
    {
        QFETCH(int, mode);
        const QString old = userprotect::protect(kKey);
        const QByteArray before = masterKeyBytes();
        QCOMPARE(::chmod(QFile::encodeName(userprotect::masterKeyPath()).constData(), mode_t(mode)), 0);
        QCOMPARE(userprotect::unprotect(old), kKey);
        QCOMPARE(masterKeyBytes(), before);

        const QString stored = userprotect::protect(kKey);
        QCOMPARE(userprotect::unprotect(stored), kKey);
        QCOMPARE(int(masterKeyStatus().st_mode & 0777), 0600);
        QCOMPARE(masterKeyBytes().size(), 32);
        QVERIFY(masterKeyBytes() != before);
        QCOMPARE(keyFolder(), QStringList{QFileInfo(userprotect::masterKeyPath()).fileName()});
    }

    // Where the file system keeps no owner-only mode (the change is refused,
    // or accepted and not kept), no key is made or replaced, however often a
    // seal is asked for, and the reason is told.
    void noOwnerOnlyModeIsTold_data()
    {
        QTest::addColumn<bool>("exposedKey");
        QTest::addColumn<bool>("refused");
        QTest::newRow("no key, mode refused") << false << true;
        QTest::newRow("no key, mode not kept") << false << false;
        QTest::newRow("exposed key, mode refused") << true << true;
        QTest::newRow("exposed key, mode not kept") << true << false;
    }
    void noOwnerOnlyModeIsTold()
    {
        QFETCH(bool, exposedKey);
        QFETCH(bool, refused);
        const QByteArray keyPath = QFile::encodeName(userprotect::masterKeyPath());
        QString old;
        if (exposedKey) {
            old = userprotect::protect(kKey);
            QCOMPARE(::chmod(keyPath.constData(), 0644), 0);
        }
        const QByteArray before = masterKeyBytes();
        files::Calls calls;
        calls.fchmod = [refused](int fd, unsigned) {
            if (refused) {
                errno = EPERM;
                return -1;
            }
            return ::fchmod(fd, 0644);
        };
        files::setCalls(calls);
        for (int round = 0; round < 2; ++round) {
            try {
                userprotect::protect(kKey);
                QFAIL("a key was sealed without an owner-only key file");
            } catch (const qn::Error &e) {
                QVERIFY2(e.text().contains(QStringLiteral("owner only")), qPrintable(e.text()));
            }
            QCOMPARE(QFileInfo::exists(userprotect::masterKeyPath()), exposedKey);
            QCOMPARE(masterKeyBytes(), before);
            QCOMPARE(keyFolder().size(), exposedKey ? 1 : 0);
        }
        if (exposedKey)
            QCOMPARE(userprotect::unprotect(old), kKey);
    }

    // A start killed while it made the key may leave its new key's file
    // beside it: empty, cut short, a key never put in place, or a second link
    // to the live key. The next seal removes them and keeps the live key;
    // every file the program did not name stays as it is, copies of the key
    // among them.
    void leftoversOfKilledStartsAreRemoved_data()
    {
        QTest::addColumn<bool>("keyMissing");
        QTest::newRow("live key") << false;
        QTest::newRow("no key yet") << true;
    }
    void leftoversOfKilledStartsAreRemoved()
    {
        QFETCH(bool, keyMissing);
        const QString folder = keyFolderPath() + QLatin1Char('/');
        const QString keyPath = userprotect::masterKeyPath();
        userprotect::protect(kKey);
        const QByteArray live = masterKeyBytes();
        const auto put = [&](const QString &name, const QByteArray &bytes) {
            QFile f(folder + name);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        const QString made = QStringLiteral("Programmer.masterkey.pkmanager-new.");
        QVERIFY(put(made + QStringLiteral("Ab3xYz"), QByteArray()));
        QVERIFY(put(made + QStringLiteral("q1W2e3"), QByteArray(16, 'k')));
        QVERIFY(put(made + QStringLiteral("ZZZZZZ"),
                    QByteArray::fromHex("3f9a0c57e21b6d48a0f3c9e15b7d2a6084c1e9f03a5b7d2c6e8f1a3b5c7d9e0f")));
        if (keyMissing)
            QVERIFY(QFile::remove(keyPath));
        else
            QCOMPARE(::link(QFile::encodeName(keyPath).constData(),
                            QFile::encodeName(folder + made + "k9Lm0P").constData()),
                     0);
        // The user's own files beside the key, whatever their names and sizes.
        const QMap<QString, QByteArray> others{
            {QStringLiteral("Programmer.conf"), QByteArray("[General]\nLanguage=en\n")},
            {QStringLiteral("Programmer.masterkey.bak"), live},
            {QStringLiteral("Programmer.masterkey.backup"), live},
            {QStringLiteral("Programmer.masterkey.orig01"), live},
            {QStringLiteral("Programmer.masterkey.2024ab"), QByteArray(16, 'k')},
            {QStringLiteral("Programmer.masterkey.Ab3xYz"), QByteArray()},
            {QStringLiteral("Programmer.masterkey.1234567"), QByteArray()},
            {made + QStringLiteral("1234567"), QByteArray()},
            {made + QStringLiteral("Big123"), QByteArray(33, 'k')},
            {QStringLiteral("Other.masterkey.pkmanager-new.A1b2C3"), QByteArray()},
        };
        for (auto it = others.begin(); it != others.end(); ++it)
            QVERIFY(put(it.key(), it.value()));
        QVERIFY(QDir().mkdir(folder + made + "Dir456"));
        QVERIFY(QFile::link(folder + "Programmer.conf", folder + made + "Lnk789"));

        const QString stored = userprotect::protect(kKey);
        QCOMPARE(userprotect::unprotect(stored), kKey);
        if (!keyMissing) {
            QCOMPARE(masterKeyBytes(), live);
            QCOMPARE(int(masterKeyStatus().st_nlink), 1);
        }
        QStringList kept = others.keys();
        kept << QStringLiteral("Programmer.masterkey") << made + QStringLiteral("Dir456")
             << made + QStringLiteral("Lnk789");
        kept.sort();
        QStringList found = keyFolder();
        found.sort();
        QCOMPARE(found, kept);
        for (auto it = others.begin(); it != others.end(); ++it) {
            QFile f(folder + it.key());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), it.value());
        }
        QVERIFY(QFileInfo(folder + made + "Dir456").isDir());
        QVERIFY(QFileInfo(folder + made + "Lnk789").isSymLink());
    }

    // Several first starts at once: none reads the key before it is whole,
    // and all seal with the one key that stays.
    void protectsAtOnceShareOneKey_data()
    {
        QTest::addColumn<bool>("damagedFirst");
        QTest::newRow("fresh folder") << false;
        QTest::newRow("empty key file") << true;
    }
    void protectsAtOnceShareOneKey()
    {
        QFETCH(bool, damagedFirst);
        for (int round = 0; round < 20; ++round) {
            freshHome();
            if (damagedFirst) {
                QVERIFY(QDir().mkpath(QFileInfo(userprotect::masterKeyPath()).absolutePath()));
                QVERIFY(putMasterKey(QByteArray()));
            }
            const QStringList results = protectAtOnce(6);
            for (const QString &stored : results) {
                QVERIFY2(!stored.isEmpty(), qPrintable(QStringLiteral("round %1").arg(round)));
                QCOMPARE(userprotect::unprotect(stored), kKey);
            }
            QCOMPARE(keyFolder().size(), 1);
            QCOMPARE(int(masterKeyStatus().st_mode & 0777), 0600);
        }
    }

    // A new key takes its name only once the disk holds it: where the sync
    // fails, no key is made or replaced, nothing is left beside it, and the
    // system's reason is told.
    void unsyncedKeyTakesNoName_data()
    {
        QTest::addColumn<QByteArray>("before"); // empty: no key yet
        QTest::addColumn<int>("mode");
        QTest::newRow("no key yet") << QByteArray() << 0600;
        QTest::newRow("a damaged key") << QByteArray(16, 'k') << 0600;
        QTest::newRow("an exposed key") << QByteArray(32, 'k') << 0644;
    }
    void unsyncedKeyTakesNoName()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, mode);
        const QByteArray keyPath = QFile::encodeName(userprotect::masterKeyPath());
        QVERIFY(QDir().mkpath(keyFolderPath()));
        if (!before.isEmpty()) {
            QVERIFY(putMasterKey(before));
            QCOMPARE(::chmod(keyPath.constData(), mode_t(mode)), 0);
        }
        files::Calls calls;
        calls.fsync = [](int) {
            errno = EIO;
            return -1;
        };
        files::setCalls(calls);
        QString text;
        try {
            userprotect::protect(kKey);
        } catch (const userprotect::KeyError &e) {
            text = e.text();
            QCOMPARE(e.folder(), keyFolderPath());
            QCOMPARE(e.reason(), QString::fromLocal8Bit(std::strerror(EIO)));
        }
        files::setCalls({});
        QVERIFY2(text.contains(QString::fromLocal8Bit(std::strerror(EIO))), qPrintable(text));
        QCOMPARE(masterKeyBytes(), before);
        QCOMPARE(keyFolder(), before.isEmpty() ? QStringList()
                                               : QStringList{QStringLiteral("Programmer.masterkey")});
    }

    // A key is replaced under its folder's lock: one that another program
    // holds is waited for two seconds at most, and the key stays as it was.
    void keyWaitsForTheLockAWhileOnly_data()
    {
        QTest::addColumn<int>("releasedAfterMs"); // -1: held throughout
        QTest::newRow("let go of within the wait") << 300;
        QTest::newRow("held throughout") << -1;
    }
    void keyWaitsForTheLockAWhileOnly()
    {
        QFETCH(int, releasedAfterMs);
        QVERIFY(QDir().mkpath(keyFolderPath()));
        QVERIFY(putMasterKey(QByteArray(16, 'k')));
        auto *holder = new files::Lock(keyFolderPath());
        QVERIFY(holder->held());
        std::thread late;
        if (releasedAfterMs >= 0)
            late = std::thread([&holder, releasedAfterMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(releasedAfterMs));
                delete std::exchange(holder, nullptr);
            });
        QElapsedTimer clock;
        clock.start();
        QString stored, text;
        try {
            stored = userprotect::protect(kKey);
        } catch (const qn::Error &e) {
            text = e.text();
        }
        const qint64 took = clock.elapsed();
        if (late.joinable())
            late.join();
        delete holder;
        QVERIFY2(took < 3000, qPrintable(QString::number(took)));
        if (releasedAfterMs >= 0) {
            QCOMPARE(userprotect::unprotect(stored), kKey);
            return;
        }
        QVERIFY2(text.contains(QStringLiteral("another program holds its lock")), qPrintable(text));
        QCOMPARE(masterKeyBytes(), QByteArray(16, 'k'));
    }

    // Made by root in another user's folder, the key is that user's.
    void rootLeavesTheKeyToTheFolderOwner()
    {
        if (::geteuid() != 0)
            QSKIP("needs root");
        QVERIFY(QDir().mkpath(keyFolderPath()));
        QCOMPARE(::chown(QFile::encodeName(keyFolderPath()).constData(), 65534, 100), 0);
        userprotect::protect(kKey);
        const struct stat st = masterKeyStatus();
        QCOMPARE(int(st.st_uid), 65534);
        QCOMPARE(int(st.st_gid), 100);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    // A pipe in the master key's place would block its open until a writer
    // came; it is reported at once and left where it is.
    void pipeAsMasterKeyIsRefused()
    {
        const QString path = userprotect::masterKeyPath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(pktest::makePipe(path));
        QString text = "no error";
        QVERIFY2(pktest::endsWithin(5, path, [&] {
                     try {
                         userprotect::protect(kKey);
                     } catch (const qn::Error &e) {
                         text = e.text();
                     }
                 }),
                 "protect() blocked");
        QVERIFY2(text.contains("not a regular file"), qPrintable(text));
        QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());
    }

    void failureTextNeverQuotesTheKey()
    {
        // A folder where the master key file should be: it can be neither
        // read nor created.
        QVERIFY(QDir().mkpath(userprotect::masterKeyPath()));
        try {
            userprotect::protect(kKey);
            QFAIL("protect() succeeded without a master key");
        } catch (const qn::Error &e) {
            QVERIFY(!e.text().contains(kKey.mid(2)));
            QVERIFY(!e.text().isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestUserProtect)
#include "tst_userprotect.moc"
