// Start-up of the real program, run as a child process from a copy of its
// run-time folder with its own config folder.
//
// Some cases need to look inside the child: this test program, copied into
// the program's folder, runs the same start-up code as a child, with a
// simulated box that never answers, or printing the window's title and every
// message box that opens.
#include "app/mainwin.h"
#include "app/startup.h"
#include "app/userprotect.h"
#include "support/fakepellmark.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = to + src.mid(from.size());
        QDir().mkpath(QFileInfo(dst).absolutePath());
        if (!QFile::copy(src, dst))
            return false;
        QFile::setPermissions(dst, QFile(src).permissions());
    }
    return true;
}

struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    bool finished = false;
    QByteArray out;
    QByteArray err;
    qint64 endedAt = 0; // FakePellmark::now() when the end was seen
};

const char kChildFlag[] = "--child-close-during-silent-job";
const char kChildReport[] = "--child-report";
const char kChildStoreFailsAtExit[] = "--child-store-fails-at-exit";

// Prints each message box that opens ("box: " title, a tab, its text) and
// closes it, for as long as the application lives, after its loop too.
void reportBoxes()
{
    auto *watch = new QTimer(qApp);
    QObject::connect(watch, &QTimer::timeout, watch, [] {
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget *w : windows) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible())
                continue;
            std::printf("box: %s\t%s\n", box->windowTitle().toUtf8().constData(),
                        box->text().toUtf8().constData());
            std::fflush(stdout);
            box->done(QMessageBox::Ok);
        }
    });
    watch->start(20);
}

// The child that reports: the window's title and the boxes of a short run.
// With storeFailsAtEnd the language is changed as the event loop ends, under
// a file size limit that the settings file outgrows, so that only the
// write-back at the end can fail.
int childReport(char **argv, bool storeFailsAtEnd)
{
    int childArgc = 1;
    return startup::run(childArgc, argv, [storeFailsAtEnd](MainWindow &w) {
        reportBoxes();
        std::printf("title: %s\n", w.windowTitle().toUtf8().constData());
        std::fflush(stdout);
        if (storeFailsAtEnd) {
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, &w, [&w] {
                const rlimit limit{4096, 4096};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    std::printf("setrlimit failed\n");
                w.actionLang_zhCN->trigger();
            });
        }
        QTimer::singleShot(500, &w, &QWidget::close);
    });
}

// The child: starts a factory reset against a box that never answers and,
// once the box has the first frame (the job now waits for its answer),
// closes the window. Prints the frames seen and when the window closed.
int childMain(int argc, char **argv)
{
    pktest::FakePellmark box;
    box.setFault(pktest::FakePellmark::Fault::Silent);
    box.start();
    box.installAsOnlyPort();
    int childArgc = 1;
    const int rc = startup::run(childArgc, argv, [&box](MainWindow &w) {
        QTimer::singleShot(0, &w, [&w, &box] {
            w.onResetBtnClicked();
            auto *poll = new QTimer(&w);
            QObject::connect(poll, &QTimer::timeout, &w, [&w, &box, poll] {
                if (box.frames().isEmpty())
                    return;
                poll->stop();
                std::printf("frames %d\nclosed-at %lld\n", int(box.frames().size()),
                            static_cast<long long>(pktest::FakePellmark::now()));
                std::fflush(stdout);
                w.close();
            });
            poll->start(10);
        });
    });
    (void)argc;
    pktest::FakePellmark::uninstallPorts();
    return rc;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir root;  // a copy of the program's folder
    QTemporaryDir elsewhere; // a current folder that is not the program's
    QString config;      // the child's XDG_CONFIG_HOME

    QString program() const { return root.path() + QStringLiteral("/pkmanager"); }
    QString settingsFile() const { return config + QStringLiteral("/QUARN/Programmer.conf"); }

    QProcessEnvironment environment(const QStringList &locale) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &k : env.keys())
            if (k.startsWith(QStringLiteral("LC_")) || k == QStringLiteral("LANG")
                || k == QStringLiteral("LANGUAGE"))
                env.remove(k);
        for (const QString &kv : locale)
            env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        return env;
    }

    // Runs the program from `cwd`; with quitAfterMs >= 0 its window closes
    // itself after that long; with fileSizeKb >= 0 under that file size limit.
    Run start(const QString &exe, const QString &cwd, const QStringList &locale, int quitAfterMs,
              const QStringList &args = {}, int fileSizeKb = -1)
    {
        QProcess p;
        QProcessEnvironment env = environment(locale);
        if (quitAfterMs >= 0)
            env.insert(QStringLiteral("PKMANAGER_QUIT_AFTER_MS"), QString::number(quitAfterMs));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(cwd);
        if (fileSizeKb >= 0) {
            // ulimit -f counts 512-byte blocks in sh.
            const QString script = QStringLiteral("ulimit -f %1 && exec \"$0\" \"$@\"")
                                       .arg(fileSizeKb * 2);
            p.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script, exe} + args);
        } else {
            p.start(exe, args);
        }
        Run r;
        if (!p.waitForStarted(10000))
            return r;
        r.finished = p.waitForFinished(30000);
        if (!r.finished) {
            p.kill();
            p.waitForFinished();
        }
        r.endedAt = pktest::FakePellmark::now();
        r.exitCode = p.exitCode();
        r.status = p.exitStatus();
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    QVariant stored(const QString &key) const
    {
        return QSettings(settingsFile(), QSettings::IniFormat).value(key);
    }

    // A settings file far larger than a small file size limit allows.
    static constexpr int kLargeStore = 64 * 1024;
    void storeLargeSettings()
    {
        QSettings s(settingsFile(), QSettings::IniFormat);
        s.setValue(QStringLiteral("AESFSFILE"), QString(kLargeStore, QLatin1Char('f')));
        s.sync();
        QCOMPARE(s.status(), QSettings::NoError);
    }

    // The reporting child's copy of this test program, beside the program.
    QString reportingChild() const
    {
        const QString child = root.path() + QStringLiteral("/startup-child");
        if (!QFileInfo::exists(child))
            QFile::copy(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(), child);
        return child;
    }

    static QStringList linesStarting(const QByteArray &output, const QString &prefix)
    {
        QStringList out;
        const QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'));
        for (const QString &line : lines)
            if (line.startsWith(prefix))
                out << line.mid(prefix.size());
        return out;
    }

    // The one warning of a start about settings that were not saved: a box
    // titled "Warning", the same text on standard error, naming the settings
    // file and `reason`.
    void checkOneSettingsWarning(const Run &r, const QString &reason)
    {
        const QStringList boxes = linesStarting(r.out, QStringLiteral("box: "));
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().startsWith(QStringLiteral("Warning\t")), qPrintable(boxes.first()));
        const QString text = boxes.first().section(QLatin1Char('\t'), 1);
        QVERIFY2(text.contains(settingsFile()), qPrintable(text));
        QVERIFY2(text.contains(reason), qPrintable(text));
        QCOMPARE(linesStarting(r.err, QStringLiteral("pkmanager: ")), QStringList{text});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(root.isValid() && elsewhere.isValid());
        QVERIFY(copyTree(QStringLiteral(PK_RUNTIME_DIR), root.path()));
        QVERIFY(QFileInfo(program()).isExecutable());
        QVERIFY(QFileInfo::exists(root.path() + QStringLiteral("/data/resource/resource.zip")));
    }

    void init()
    {
        static int n = 0;
        config = elsewhere.path() + QStringLiteral("/config-%1").arg(++n);
        QVERIFY(QDir().mkpath(config));
    }

    void firstStartLanguage_data()
    {
        QTest::addColumn<QStringList>("locale");
        QTest::addColumn<QVariant>("before"); // invalid: never stored
        QTest::addColumn<QString>("after");
        const QVariant absent;
        QTest::newRow("LC_ALL zh_CN") << QStringList{"LC_ALL=zh_CN.UTF-8"} << absent << "zh_CN";
        QTest::newRow("LANG zh_CN") << QStringList{"LANG=zh_CN.UTF-8"} << absent << "zh_CN";
        QTest::newRow("traditional script") << QStringList{"LC_ALL=zh_TW.UTF-8"} << absent << "zh_CN";
        QTest::newRow("Hong Kong") << QStringList{"LANG=zh_HK.UTF-8"} << absent << "zh_CN";
        QTest::newRow("English") << QStringList{"LC_ALL=en_US.UTF-8"} << absent << "en";
        QTest::newRow("German") << QStringList{"LANG=de_DE.UTF-8"} << absent << "en";
        QTest::newRow("C locale") << QStringList{"LC_ALL=C"} << absent << "en";
        QTest::newRow("empty counts as absent")
            << QStringList{"LC_ALL=zh_CN.UTF-8"} << QVariant(QString()) << "zh_CN";
        QTest::newRow("a stored choice is kept")
            << QStringList{"LC_ALL=zh_CN.UTF-8"} << QVariant("en") << "en";
        QTest::newRow("an unknown value is kept")
            << QStringList{"LC_ALL=en_US.UTF-8"} << QVariant("fr") << "fr";
    }
    void firstStartLanguage()
    {
        QFETCH(QStringList, locale);
        QFETCH(QVariant, before);
        QFETCH(QString, after);
        if (before.isValid()) {
            QSettings s(settingsFile(), QSettings::IniFormat);
            s.setValue(QStringLiteral("Language"), before);
        }
        const Run r = start(program(), root.path(), locale, 200);
        QVERIFY2(r.finished, r.err.constData());
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(stored(QStringLiteral("Language")).toString(), after);
    }

    void keyIsStoredProtected()
    {
        const Run r = start(program(), root.path(), {"LC_ALL=C.UTF-8"}, 200);
        QVERIFY2(r.finished && r.exitCode == 0, r.err.constData());
        const QString raw = stored(QStringLiteral("AES1KEY")).toString();
        QVERIFY(userprotect::isProtected(raw));
        qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
        const QString key = userprotect::unprotect(raw);
        QVERIFY2(QRegularExpression(QStringLiteral("^0x[0-9A-F]{32}$")).match(key).hasMatch(),
                 qPrintable(key));
        QVERIFY(!r.err.contains(key.mid(2).toLatin1()));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(userprotect::masterKeyPath()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    void findsItsDataFromAnotherFolder_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("full path") << false;
        QTest::newRow("link in another folder") << true;
    }
    void findsItsDataFromAnotherFolder()
    {
        QFETCH(bool, throughLink);
        QString exe = program();
        if (throughLink) {
            exe = elsewhere.path() + QStringLiteral("/pk-link");
            QFile::remove(exe);
            QVERIFY(QFile::link(program(), exe));
        }
        const Run r = start(exe, elsewhere.path(), {"LC_ALL=zh_CN.UTF-8"}, 200);
        // Without its own folder as the current folder the bundle would be
        // missing and the exit code 1.
        QVERIFY2(r.finished, r.err.constData());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(stored(QStringLiteral("Language")).toString(), QStringLiteral("zh_CN"));
    }

    void missingBundleEndsWithoutWindow()
    {
        const QString bundle = root.path() + QStringLiteral("/data/resource/resource.zip");
        const QString aside = bundle + QStringLiteral(".aside");
        QVERIFY(QFile::rename(bundle, aside));
        // No quit hook: a window would keep the process running.
        const Run r = start(program(), elsewhere.path(), {"LC_ALL=C.UTF-8"}, -1);
        QFile::rename(aside, bundle);
        QVERIFY2(r.finished, "the program did not end by itself");
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("resource.zip"), r.err.constData());
        QVERIFY(!stored(QStringLiteral("Language")).isValid());
    }

    // A file size limit that the settings file outgrows: the write-back
    // fails and says so, rather than the process dying of the signal, and the
    // store keeps what it held.
    void settingsPastAFileSizeLimit()
    {
        storeLargeSettings();
        const Run r = start(program(), root.path(), {"LC_ALL=C.UTF-8"}, 300, {}, 4);
        QVERIFY2(r.finished, r.err.constData());
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 0);
        const QStringList lines = linesStarting(r.err, QStringLiteral("pkmanager: "));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(settingsFile()), r.err.constData());
        QVERIFY2(lines.first().contains(QStringLiteral("File too large")), r.err.constData());
        QCOMPARE(stored(QStringLiteral("AESFSFILE")).toString().size(), kLargeStore);
    }

    void settingsNotSavedAreReportedOnce_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("file size limit") << "limit" << "File too large";
        QTest::newRow("config folder is a file") << "folder" << "Programmer.masterkey";
        QTest::newRow("master key is a folder") << "key" << "Programmer.masterkey";
    }
    void settingsNotSavedAreReportedOnce()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        int limitKb = -1;
        if (fault == QLatin1String("limit")) {
            storeLargeSettings();
            limitKb = 4;
        } else if (fault == QLatin1String("folder")) {
            QFile f(config + QStringLiteral("/QUARN"));
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(config + QStringLiteral("/QUARN/Programmer.masterkey")));
        }
        const Run r = start(reportingChild(), elsewhere.path(), {"LC_ALL=C.UTF-8"}, -1,
                            {QString::fromLatin1(kChildReport)}, limitKb);
        QVERIFY2(r.finished, r.err.constData());
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 0);
        checkOneSettingsWarning(r, reason);
    }

    void settingsFailingAtTheEndAreReported()
    {
        storeLargeSettings();
        const Run r = start(reportingChild(), elsewhere.path(), {"LC_ALL=C.UTF-8"}, -1,
                            {QString::fromLatin1(kChildStoreFailsAtExit)});
        QVERIFY2(r.finished, r.err.constData());
        QVERIFY2(!r.out.contains("setrlimit failed"), r.out.constData());
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 0);
        checkOneSettingsWarning(r, QStringLiteral("File too large"));
        QCOMPARE(stored(QStringLiteral("Language")).toString(), QStringLiteral("en"));
    }

    // "Language" names a translation only as a plain name: anything else
    // loads nothing, as an unknown language does.
    void languageIsAPlainName_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("plain name") << "zh_CN" << true;
        QTest::newRow("back into the same folder") << "../lang/zh_CN" << false;
        QTest::newRow("out of the data folder") << "../../outside" << false;
        QTest::newRow("Windows separators") << "..\\lang\\zh_CN" << false;
    }
    void languageIsAPlainName()
    {
        QFETCH(QString, language);
        QFETCH(bool, chinese);
        const QString qm = root.path() + QStringLiteral("/data/lang/zh_CN.qm");
        QFile::remove(root.path() + QStringLiteral("/outside.qm"));
        QVERIFY(QFile::copy(qm, root.path() + QStringLiteral("/outside.qm")));
        {
            QSettings s(settingsFile(), QSettings::IniFormat);
            s.setValue(QStringLiteral("Language"), language);
        }
        const Run r = start(reportingChild(), elsewhere.path(), {"LC_ALL=C.UTF-8"}, -1,
                            {QString::fromLatin1(kChildReport)});
        QVERIFY2(r.finished && r.exitCode == 0, r.err.constData());
        QTranslator zh;
        QVERIFY(zh.load(qm));
        const QString english = QStringLiteral("Quarn FPGA Pellmark Manager 1.7");
        const QString expected =
            chinese ? zh.translate("MainWindow", "Quarn FPGA Pellmark Manager ") + QStringLiteral("1.7")
                    : english;
        QCOMPARE(linesStarting(r.out, QStringLiteral("title: ")), QStringList{expected});
        QCOMPARE(stored(QStringLiteral("Language")).toString(), language);
    }

    void closingWhileAJobWaitsOnASilentBox()
    {
        const QString child = reportingChild();
        const Run r = start(child, elsewhere.path(), {"LC_ALL=C.UTF-8"}, -1,
                            {QString::fromLatin1(kChildFlag)});
        QVERIFY2(r.finished, "the program never ended");
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 0);
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("frames (\\d+)\nclosed-at (\\d+)"))
                .match(QString::fromLatin1(r.out));
        QVERIFY2(m.hasMatch(), r.out.constData());
        QVERIFY(m.captured(1).toInt() >= 1); // the job was waiting on the box
        const qint64 closing = (r.endedAt - m.captured(2).toLongLong()) / 1000000;
        qInfo("ended %lld ms after the window closed", static_cast<long long>(closing));
        QVERIFY2(closing < 3000, qPrintable(QString::number(closing)));
        // The settings were written before the end.
        QCOMPARE(stored(QStringLiteral("Language")).toString(), QStringLiteral("en"));
        QVERIFY(userprotect::isProtected(stored(QStringLiteral("AES1KEY")).toString()));
    }

    void damagedCatalogueFileEndsWithoutWindow()
    {
        const QString spi = root.path() + QStringLiteral("/data/spi/spi.db");
        QVERIFY(QDir().mkpath(QFileInfo(spi).absolutePath()));
        QFile f(spi);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is no flash table");
        f.close();
        const Run r = start(program(), root.path(), {"LC_ALL=C.UTF-8"}, -1);
        QFile::remove(spi);
        QVERIFY2(r.finished, "the program did not end by itself");
        QCOMPARE(r.exitCode, 1);
        QVERIFY(!r.err.isEmpty());
    }
};

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], kChildFlag) == 0)
        return childMain(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], kChildReport) == 0)
        return childReport(argv, false);
    if (argc > 1 && qstrcmp(argv[1], kChildStoreFailsAtExit) == 0)
        return childReport(argv, true);
    QCoreApplication app(argc, argv);
    TestStartup tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_startup.moc"
