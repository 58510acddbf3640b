// The per-user protection of the stored key.
#include "app/userprotect.h"
#include "catalog/errors.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {
const QString kKey = QStringLiteral("0x0123456789ABCDEF0123456789ABCDEF");

// Overwrites the master key file with `bytes`.
bool putMasterKey(const QByteArray &bytes)
{
    QFile f(userprotect::masterKeyPath());
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The names in the master key's folder.
QStringList keyFolder()
{
    return QFileInfo(userprotect::masterKeyPath()).dir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot
                                                                  | QDir::Hidden);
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
        }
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
