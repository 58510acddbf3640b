// The size bound of the settings store against the bytes that Qt's INI form
// really writes: never below them, so that the trial never passes a save
// that is then cut, and not far above them, so that a store that fits is
// not refused.
#include "app/settingsstore.h"
#include "app/storefile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <unistd.h>

class TestSettingsStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void boundHoldsWhatQtWrites_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        const QString path = QStringLiteral("AESFSFILE");
        // Every byte value from 0 to 255, so the byte-array row carries each byte Qt must escape.
        QByteArray allBytes;
        for (int i = 0; i < 256; ++i)
            allBytes += char(i);
        QString nul = QStringLiteral("a1");
        // A NUL followed directly by the digit '1', so that each NUL in the repeated value has a
        // digit right after it.
        nul[0] = QChar(0);
        QTest::newRow("plain ASCII") << path << QVariant(QStringLiteral("/home/user/top.fs"));
        QTest::newRow("beyond Latin-1") << path << QVariant(QString(500, QChar(0x4E2D)));
        QTest::newRow("highest code") << path << QVariant(QString(500, QChar(0xFFFD)));
        QTest::newRow("Latin-1") << path << QVariant(QString(500, QChar(0xE9)));
        // Each non-ASCII or control character here is followed by a hex digit ('1', 'F', 'a').
        QTest::newRow("hex digit after a code")
            << path << QVariant(QStringLiteral("\u00e91\u4e2dF\u0001a").repeated(100));
        QTest::newRow("control characters") << path << QVariant(QString(500, QChar(0x1F)));
        QTest::newRow("NUL and digits") << path << QVariant(nul.repeated(200));
        // U+1F600 takes two UTF-16 code units, so each repeat is a surrogate pair.
        QTest::newRow("surrogate pairs")
            << path << QVariant(QString::fromUcs4(U"\U0001F600").repeated(200));
        QTest::newRow("quotes and backslashes")
            << path << QVariant(QStringLiteral("\"\\").repeated(200));
        QTest::newRow("needs quotes") << path << QVariant(QStringLiteral(" a;b,c=d "));
        QTest::newRow("starts with @") << path << QVariant(QStringLiteral("@Variant(x)"));
        QTest::newRow("key beyond Latin-1") << QString(50, QChar(0x4E2D)) << QVariant("x");
        QTest::newRow("Latin-1 key in a section")
            << QStringLiteral("s\u00e9ction/k\u00e9y") << QVariant("x");
        QTest::newRow("General section") << QStringLiteral("General/x") << QVariant("y");
        QTest::newRow("a list")
            << path << QVariant(QStringList{"a", QStringLiteral("\u4e2d\u4e2d"), "@b", ""});
        QTest::newRow("an empty list") << path << QVariant(QStringList{});
        QTest::newRow("a byte array") << path << QVariant(allBytes);
        QTest::newRow("a number") << path << QVariant(-1234567890123LL);
        // The current time, so this row's value differs on each run.
        QTest::newRow("a date") << path << QVariant(QDateTime::currentDateTime());
    }
    void boundHoldsWhatQtWrites()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.path() + QStringLiteral("/Programmer.conf");
        qint64 bound = 0;
        {
            QSettings s(file, QSettings::IniFormat);
            // A second key beside the row's key, so the file has more than one entry in its
            // section.
            s.setValue(QStringLiteral("Language"), QStringLiteral("en"));
            s.setValue(key, value);
            // The file must be on disk before its size is read, and NoError shows Qt wrote it in
            // full.
            s.sync();
            QCOMPARE(s.status(), QSettings::NoError);
            // The bound is taken from the same open QSettings whose contents were just written.
            bound = settingsstore::sizeBound(s);
        }
        // Read after the block ends, so the QSettings object is gone before the file is measured.
        const qint64 written = QFileInfo(file).size();
        const QString sizes = QStringLiteral("written %1, bound %2").arg(written).arg(bound);
        QVERIFY2(written <= bound, qPrintable(sizes));
        // The bound may be up to 96 bytes above the written size, so a store that fits is not
        // refused for a large overshoot.
        QVERIFY2(bound <= written + 96, qPrintable(sizes));
    }

    // Some file systems take the writes and refuse the space only when the
    // data goes to disk or the file closes; the trial must fail there too,
    // or the save that follows is cut.
    void trialCountsSyncAndClose_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("fails");
        QTest::newRow("fsync: no space") << "fsync" << ENOSPC << true;
        QTest::newRow("fsync: quota") << "fsync" << EDQUOT << true;
        QTest::newRow("fsync: I/O error") << "fsync" << EIO << true;
        QTest::newRow("fsync: cannot sync here") << "fsync" << EINVAL << false;
        QTest::newRow("close: no space") << "close" << ENOSPC << true;
        QTest::newRow("close: I/O error") << "close" << EIO << true;
    }
    void trialCountsSyncAndClose()
    {
        QFETCH(QString, call);
        QFETCH(int, error);
        QFETCH(bool, fails);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        storefile::TrialCalls calls;
        const auto failing = [error](int fd, bool closeIt) {
            if (closeIt)
                ::close(fd);
            errno = error;
            return -1;
        };
        // Each row replaces only one of the two calls. The other member is left unset.
        if (call == QLatin1String("fsync"))
            calls.fsync = [failing](int fd) { return failing(fd, false); };
        else
            calls.close = [failing](int fd) { return failing(fd, true); };
        storefile::setTrialCalls(calls);
        const QString reason =
            storefile::trialError(dir.path() + QStringLiteral("/Programmer.conf"), 4096);
        storefile::setTrialCalls({});
        // A failing row expects the errno's strerror text as the reason. EINVAL from fsync is
        // expected to give an empty reason.
        if (fails)
            QCOMPARE(reason, QString::fromLocal8Bit(std::strerror(error)));
        else
            QCOMPARE(reason, QString());
        // Whether or not the trial fails, it leaves no file behind in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
