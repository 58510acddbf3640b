// Start-up of the real program, run as a child process from a copy of its
// run-time folder with its own config folder.
//
// Some cases need to look inside the child: this test program, copied into
// the program's folder, runs the same start-up code as a child, with a
// simulated box that never answers, or printing the window's title and every
// message box that opens.
#include "app/mainwin.h"
#include "app/startup.h"
#include "store/userprotect.h"
#include "catalog/qn.h"
#include "store/files.h"
#include "store/store.h"
#include "support/fakepellmark.h"
#include "support/testenv.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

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
const char kChildStoreFullAtExit[] = "--child-store-full-at-exit";
// The reporting child where the store's file system is full, or its file
// cannot be replaced: stand-ins for the save's writes or rename, for where
// no small file system can be mounted or no file made immutable.
const char kChildReportNoSpace[] = "--child-report-no-space";
const char kChildReportNoReplace[] = "--child-report-no-replace";
// The reporting child that changes its settings while the window is shown:
// draws three keys, then changes the language on a full disk, with room,
// and full again (one failure before the window, two episodes after).
const char kChildChanges[] = "--child-changes";
// The reporting child that holds its store folder's lock as another
// program would, changes the language, and lets go of the lock as the loop
// ends (with "release") or never.
const char kChildLockHeld[] = "--child-lock-held";
// The reporting child that starts while another program holds its store
// folder's lock, with no master key yet: says how long the window took to
// show and a key edit took, and the key in the field as the loop ends.
const char kChildKeyLockHeld[] = "--child-key-lock-held";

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
// With fullAtEnd a file size limit that the settings file outgrows starts
// as the event loop ends, so that only a write-back at the end can fail;
// with changeAtEnd the language is changed then too.
int childReport(char **argv, bool fullAtEnd, bool changeAtEnd)
{
    int childArgc = 1;
    return startup::run(childArgc, argv, [fullAtEnd, changeAtEnd](MainWindow &w) {
        reportBoxes();
        std::printf("title: %s\n", w.windowTitle().toUtf8().constData());
        std::fflush(stdout);
        if (fullAtEnd) {
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, &w, [&w, changeAtEnd] {
                const rlimit limit{4096, 4096};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    std::printf("setrlimit failed\n");
                if (changeAtEnd)
                    w.actionLang_zhCN->trigger();
            });
        }
        QTimer::singleShot(500, &w, &QWidget::close);
    });
}

int childChanges(char **argv)
{
    int childArgc = 1;
    return startup::run(childArgc, argv, [](MainWindow &w) {
        reportBoxes();
        QTimer::singleShot(100, &w, [&w] {
            for (int i = 0; i < 3; ++i)
                w.onRandomBtn();
            const auto change = [&w](QAction *language, bool full) {
                files::Calls calls;
                if (full)
                    calls.write = [](int, const void *, unsigned long) -> long {
                        errno = ENOSPC;
                        return -1;
                    };
                files::setCalls(calls);
                language->trigger();
                files::setCalls({});
            };
            change(w.actionLang_zhCN, true);
            change(w.actionLang_en, true);
            change(w.actionLang_zhCN, false);
            change(w.actionLang_en, true);
            QTimer::singleShot(300, &w, &QWidget::close);
        });
    });
}

int childLockHeld(char **argv, bool release)
{
    int childArgc = 1;
    files::Lock *holder = nullptr;
    const int rc = startup::run(childArgc, argv, [&holder, release](MainWindow &w) {
        reportBoxes();
        holder = new files::Lock(QFileInfo(store::userFile()).absolutePath());
        QElapsedTimer clock;
        clock.start();
        w.actionLang_zhCN->trigger();
        std::printf("held %d, the change took %lld ms\n", int(holder->held()),
                    static_cast<long long>(clock.elapsed()));
        std::fflush(stdout);
        if (release)
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&holder] {
                delete holder;
                holder = nullptr;
            });
        QTimer::singleShot(600, &w, &QWidget::close);
    });
    delete holder;
    return rc;
}

int childKeyLockHeld(char **argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    int childArgc = 1;
    return startup::run(childArgc, argv, [&sinceStart](MainWindow &w) {
        reportBoxes();
        std::printf("shown after %lld ms\n", static_cast<long long>(sinceStart.elapsed()));
        QElapsedTimer clock;
        clock.start();
        w.keyLineEdit->setText(QStringLiteral("0x") + QString(32, QLatin1Char('7')));
        w.onKeyLineEdited();
        std::printf("the key edit took %lld ms\n", static_cast<long long>(clock.elapsed()));
        std::fflush(stdout);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&w] {
            std::printf("key %s\n", qPrintable(w.keyLineEdit->displayText()));
            std::fflush(stdout);
        });
        QTimer::singleShot(900, &w, &QWidget::close);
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

// Removes `path` with whatever lies on it: file systems mounted there or
// below (the deepest first), immutable and append-only marks.
void undoFolder(const QString &path)
{
    QStringList mounts;
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    if (info.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : info.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() > 4) {
                const QString point = QString::fromLocal8Bit(fields.at(4));
                if (point == path || point.startsWith(path + QLatin1Char('/')))
                    mounts << point;
            }
        }
    }
    std::sort(mounts.begin(), mounts.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &point : mounts)
        ::umount2(QFile::encodeName(point).constData(), MNT_DETACH);
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList all{path};
    while (it.hasNext())
        all << it.next();
    for (const QString &entry : all) {
        const int fd = ::open(QFile::encodeName(entry).constData(),
                              O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0
            && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))) {
            flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close(fd);
    }
    if (!QDir(path).removeRecursively())
        QFile::remove(path);
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir root;  // a copy of the program's folder
    QTemporaryDir elsewhere; // a current folder that is not the program's
    QString config;      // the child's XDG_CONFIG_HOME
    QMap<QString, QString> envOverride; // per test: variables set (or, null, removed)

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
        for (auto it = envOverride.cbegin(); it != envOverride.cend(); ++it) {
            if (it.value().isNull())
                env.remove(it.key());
            else
                env.insert(it.key(), it.value());
        }
        return env;
    }

    // Runs the program from `cwd`; with quitAfterMs >= 0 its window closes
    // itself after that long; with fileSizeBytes >= 0 under that file size
    // limit (a multiple of 512).
    Run start(const QString &exe, const QString &cwd, const QStringList &locale, int quitAfterMs,
              const QStringList &args = {}, int fileSizeBytes = -1)
    {
        QProcess p;
        QProcessEnvironment env = environment(locale);
        if (quitAfterMs >= 0)
            env.insert(QStringLiteral("PKMANAGER_QUIT_AFTER_MS"), QString::number(quitAfterMs));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(cwd);
        if (fileSizeBytes >= 0) {
            // ulimit -f counts 512-byte blocks in sh.
            const QString script = QStringLiteral("ulimit -f %1 && exec \"$0\" \"$@\"")
                                       .arg(fileSizeBytes / 512);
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

    // The warnings of a start about settings that were not saved, one for
    // each of `reasons` in any order: a box titled "Warning" (none when
    // `boxes` is false) and the same text on standard error, naming the
    // file at fault (the store, or the real file that its link leads to,
    // all below the config folder here) and the reason.
    void checkSettingsWarnings(const Run &r, const QStringList &reasons, bool boxes = true)
    {
        const QStringList errors = linesStarting(r.err, QStringLiteral("pkmanager: "));
        QCOMPARE(errors.size(), reasons.size());
        for (const QString &reason : reasons) {
            int found = 0;
            for (const QString &text : errors)
                found += text.contains(config + QLatin1Char('/')) && text.contains(reason);
            QVERIFY2(found == 1, qPrintable(reason + QStringLiteral(" in ") + errors.join('\n')));
        }
        QStringList shown = linesStarting(r.out, QStringLiteral("box: "));
        if (!boxes) {
            QVERIFY2(shown.isEmpty(), qPrintable(shown.join('\n')));
            return;
        }
        for (QString &box : shown) {
            QVERIFY2(box.startsWith(QStringLiteral("Warning\t")), qPrintable(box));
            box = box.section(QLatin1Char('\t'), 1);
        }
        QStringList sortedErrors = errors;
        shown.sort();
        sortedErrors.sort();
        QCOMPARE(shown, sortedErrors);
    }

    // Writes the settings file with `lines` as they stand.
    void writeSettingsFile(const QByteArray &lines)
    {
        QVERIFY(QDir().mkpath(config + QStringLiteral("/QUARN")));
        QFile f(settingsFile());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(lines), qint64(lines.size()));
    }

    static QByteArray contents(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(root.isValid() && elsewhere.isValid());
        QVERIFY(copyTree(QStringLiteral(PK_RUNTIME_DIR), root.path()));
        QVERIFY(QFileInfo(program()).isExecutable());
        QVERIFY(QFileInfo::exists(root.path() + QStringLiteral("/data/resource/resource.zip")));
    }

    // Each case starts on a fresh config folder, the last one undone first
    // whatever the case left there (a mount, an immutable file, a file in
    // place of a folder), so that a case that fails midway fails alone.
    void init()
    {
        envOverride.clear();
        if (!config.isEmpty())
            undoFolder(config);
        static int n = 0;
        config = elsewhere.path() + QStringLiteral("/config-%1").arg(++n);
        QVERIFY(QDir().mkpath(config));
    }
    void cleanupTestCase()
    {
        if (!config.isEmpty())
            undoFolder(config);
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
        const Run r = start(program(), root.path(), {"LC_ALL=C.UTF-8"}, 300, {}, 4096);
        QVERIFY2(r.finished, r.err.constData());
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 0);
        const QStringList lines = linesStarting(r.err, QStringLiteral("pkmanager: "));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(settingsFile()), r.err.constData());
        QVERIFY2(lines.first().contains(QStringLiteral("File too large")), r.err.constData());
        QCOMPARE(stored(QStringLiteral("AESFSFILE")).toString().size(), kLargeStore);
    }

    // One warning per cause: a key that cannot be protected does not
    // silence a store that cannot be written.
    void settingsNotSavedAreReportedOncePerCause_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("reasons");
        const QString key = QStringLiteral("Programmer.masterkey");
        // The key and the store in one folder, failing for one reason.
        const QString both = QStringLiteral("Neither the settings nor the key can be saved in ");
        QTest::newRow("file size limit") << "limit" << QStringList{"File too large"};
        QTest::newRow("config folder is a file")
            << "folder" << QStringList{both + QStringLiteral("%1: Not a directory")};
        QTest::newRow("read-only file system")
            << "read-only" << QStringList{both + QStringLiteral("%1: Read-only file system")};
        QTest::newRow("master key is a folder") << "key" << QStringList{key};
        QTest::newRow("master key and store") << "key+limit" << QStringList{key, "File too large"};
    }
    void settingsNotSavedAreReportedOncePerCause()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, reasons);
        for (QString &reason : reasons)
            if (reason.contains(QLatin1String("%1")))
                reason = reason.arg(config + QStringLiteral("/QUARN"));
        const QString folder = config + QStringLiteral("/QUARN");
        if (fault == QLatin1String("read-only")) {
            QVERIFY(QDir().mkpath(folder));
            if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_RDONLY,
                        "size=64k")
                != 0)
                QSKIP("cannot mount a read-only file system here");
        }
        int limit = -1;
        if (fault.contains(QLatin1String("limit"))) {
            storeLargeSettings();
            limit = 4096;
        }
        if (fault == QLatin1String("folder")) {
            QFile f(config + QStringLiteral("/QUARN"));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        if (fault.startsWith(QLatin1String("key")))
            QVERIFY(QDir().mkpath(config + QStringLiteral("/QUARN/Programmer.masterkey")));
        const Run r = start(reportingChild(), elsewhere.path(), {"LC_ALL=C.UTF-8"}, -1,
                            {QString::fromLatin1(kChildReport)}, limit);
        QVERIFY2(r.finished, r.err.constData());
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 0);
        checkSettingsWarnings(r, reasons);
    }

    // The end of the process saves only what is unsaved, and says a failure
    // on standard error alone: the window has gone, and a box then would
    // hold the process until someone clicks it.
    void settingsAtTheEnd_data()
    {
        QTest::addColumn<bool>("change");
        QTest::newRow("a change that cannot be saved") << true;
        QTest::newRow("nothing unsaved") << false;
    }
    void settingsAtTheEnd()
    {
        QFETCH(bool, change);
        storeLargeSettings();
        const Run r = start(reportingChild(), elsewhere.path(), {"LC_ALL=C.UTF-8"}, -1,
                            {QString::fromLatin1(change ? kChildStoreFailsAtExit
                                                        : kChildStoreFullAtExit)});
        QVERIFY2(r.finished, r.err.constData());
        QVERIFY2(!r.out.contains("setrlimit failed"), r.out.constData());
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 0);
        checkSettingsWarnings(r, change ? QStringList{"File too large"} : QStringList{}, false);
        QCOMPARE(stored(QStringLiteral("Language")).toString(), QStringLiteral("en"));
        QCOMPARE(stored(QStringLiteral("AESFSFILE")).toString().size(), kLargeStore);
    }

    // A store that, once links are followed, is not a regular file, or that
    // is far larger than a store of a few keys, is neither read nor written:
    // the start does not block, replaces nothing, and says so once.
    void refusedStoreIsLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<qint64>("size"); // of a regular file
        QTest::addColumn<QString>("reason");
        const QString notRegular = QStringLiteral("it is not a regular file");
        const QString tooLarge = QStringLiteral("it is larger than");
        QTest::newRow("device node") << "device" << false << qint64(0) << notRegular;
        QTest::newRow("link to a device node") << "device" << true << qint64(0) << notRegular;
        QTest::newRow("pipe") << "pipe" << false << qint64(0) << notRegular;
        QTest::newRow("link to a pipe") << "pipe" << true << qint64(0) << notRegular;
        QTest::newRow("folder") << "folder" << false << qint64(0) << "it is a folder";
        QTest::newRow("just over the size limit")
            << "file" << false << store::kMaxSize + 1 << tooLarge;
        QTest::newRow("3 GB, linked") << "file" << true << (qint64(3) << 30) << tooLarge;
    }
    void refusedStoreIsLeftAlone()
    {
        QFETCH(QString, kind);
        QFETCH(bool, throughLink);
        QFETCH(qint64, size);
        QFETCH(QString, reason);
        QVERIFY(QDir().mkpath(config + QStringLiteral("/QUARN")));
        const QString node = throughLink ? config + QStringLiteral("/target") : settingsFile();
        const QByteArray nodeName = QFile::encodeName(node);
        const QByteArray head = "[General]\nAESFSFILE=/kept.fs\n";
        if (kind == QLatin1String("device")) {
            // A twin of /dev/null, made here so that a fault cannot harm the real one.
            if (::mknod(nodeName.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
                QSKIP("cannot make a device node here");
        } else if (kind == QLatin1String("pipe")) {
            QVERIFY(pktest::makePipe(node));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(node));
        } else {
            QFile f(node);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(head), qint64(head.size()));
            QVERIFY(f.resize(size)); // sparse
        }
        if (throughLink)
            QVERIFY(QFile::link(node, settingsFile()));
        struct stat before;
        QCOMPARE(::stat(nodeName.constData(), &before), 0);

        const Run r = start(reportingChild(), elsewhere.path(), {"LC_ALL=C.UTF-8"}, -1,
                            {QString::fromLatin1(kChildReport)});
        QVERIFY2(r.finished, "the start blocked");
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 0);
        checkSettingsWarnings(r, {reason});
        QVERIFY2(r.err.contains("neither read nor saved"), r.err.constData());

        struct stat after;
        QCOMPARE(::stat(nodeName.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_rdev, before.st_rdev);
        QCOMPARE(after.st_size, before.st_size);
        if (kind == QLatin1String("file")) {
            QFile f(node);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.read(head.size()), head);
        }
        QCOMPARE(QFileInfo(settingsFile()).isSymLink(), throughLink);
    }

    // A store linked to a file on a nearly full file system: the save
    // writes its new file beside the link's target, so the store is kept
    // whole and the failure said, instead of cut in silence. Where no small
    // file system can be mounted, a stand-in for the save's writes is full.
    void linkedStoreOnAFullFileSystem()
    {
        const QString small = config + QStringLiteral("/small");
        QVERIFY(QDir().mkpath(small));
        const bool mounted =
            ::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=64k") == 0;

        const QString target = small + QStringLiteral("/Programmer.conf");
        {
            QSettings s(target, QSettings::IniFormat);
            s.setValue(QStringLiteral("Language"), QStringLiteral("en"));
            s.setValue(QStringLiteral("AESFSFILE"), QString(6000, QLatin1Char('f')));
        }
        const QByteArray before = contents(target);
        QVERIFY(before.size() > 6000);
        if (mounted) {
            // All the space but one page: a second copy of the store cannot fit.
            QFile filler(small + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray page(4096, 'x');
            while (filler.write(page) == page.size()) {
            }
            QVERIFY(filler.resize(filler.size() / 4096 * 4096 - 4096));
        }
        QVERIFY(QDir().mkpath(config + QStringLiteral("/QUARN")));
        QVERIFY(QFile::link(target, settingsFile()));

        const Run r = start(reportingChild(), elsewhere.path(), {"LC_ALL=C.UTF-8"}, -1,
                            {QString::fromLatin1(mounted ? kChildReport : kChildReportNoSpace)});
        QVERIFY2(r.finished, r.err.constData());
        QCOMPARE(r.exitCode, 0);
        checkSettingsWarnings(r, {QStringLiteral("No space left on device")});
        QCOMPARE(contents(target), before);
        QVERIFY(QFileInfo(settingsFile()).isSymLink());
        QStringList left = QDir(small).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        left.removeOne(QStringLiteral("filler"));
        left.removeOne(QStringLiteral("Programmer.lock"));
        QCOMPARE(left, QStringList{QStringLiteral("Programmer.conf")});
    }

    // Each save is judged by its own outcome: a store that was malformed
    // when read is rewritten whole without a word, and a store that cannot
    // be replaced is reported whatever Qt said of it when it was read.
    void storeIsJudgedByItsSave_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<bool>("immutable");
        QTest::addColumn<QStringList>("reasons");
        const QByteArray good = "[General]\nAESFSFILE=/kept.fs\nLanguage=en\n";
        const QByteArray unclosed = "[General\nAESFSFILE=/kept.fs\n";
        const QByteArray garbage = "a line without a key\n[General]\nAESFSFILE=/kept.fs\n";
        const QStringList none;
        const QStringList unwritable{QString::fromLocal8Bit(std::strerror(EPERM))};
        QTest::newRow("well-formed") << good << false << none;
        QTest::newRow("unclosed section") << unclosed << false << none;
        QTest::newRow("a line without a key") << garbage << false << none;
        QTest::newRow("well-formed, cannot be replaced") << good << true << unwritable;
        QTest::newRow("unclosed section, cannot be replaced") << unclosed << true << unwritable;
    }
    void storeIsJudgedByItsSave()
    {
        QFETCH(QByteArray, lines);
        QFETCH(bool, immutable);
        QFETCH(QStringList, reasons);
        writeSettingsFile(lines);
        struct Immutable {
            int fd = -1;
            bool set(const QString &path)
            {
                fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
                int flags = 0;
                if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
                    return false;
                flags |= FS_IMMUTABLE_FL;
                return ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
            }
            ~Immutable()
            {
                int flags = 0;
                if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                    flags &= ~FS_IMMUTABLE_FL;
                    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
                }
                if (fd >= 0)
                    ::close(fd);
            }
        } guard;
        // Where no file can be made immutable, a stand-in refuses the rename.
        const bool standIn = immutable && !guard.set(settingsFile());

        const Run r = start(reportingChild(), elsewhere.path(), {"LC_ALL=C.UTF-8"}, -1,
                            {QString::fromLatin1(standIn ? kChildReportNoReplace : kChildReport)});
        QVERIFY2(r.finished, r.err.constData());
        QCOMPARE(r.exitCode, 0);
        checkSettingsWarnings(r, reasons);
        if (immutable) {
            QCOMPARE(contents(settingsFile()), lines);
        } else {
            QCOMPARE(stored(QStringLiteral("Language")).toString(), QStringLiteral("en"));
            QVERIFY(userprotect::isProtected(stored(QStringLiteral("AES1KEY")).toString()));
        }
    }

    // The trial asks for the bytes that Qt's INI form really writes: a store
    // that fits under a file size limit is saved, and one that does not is
    // kept whole and reported, whatever its characters take.
    void storeUnderAFileSizeLimit_data()
    {
        QTest::addColumn<QString>("path"); // AESFSFILE before the start; empty: a first start
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("fits");
        QTest::newRow("first start in 512 bytes") << QString() << 512 << true;
        QTest::newRow("a short path in 512 bytes") << QStringLiteral("/d/top.fs") << 512 << true;
        QTest::newRow("beyond Latin-1, six bytes each")
            << QString(1000, QChar(0x4E2D)) << 4096 << false;
        QTest::newRow("Latin-1, four bytes each") << QString(1500, QChar(0xE9)) << 4096 << false;
        QTest::newRow("a hex digit after a code, four bytes")
            << QStringLiteral("\u00e91").repeated(700) << 4096 << false;
        QTest::newRow("control characters") << QString(1500, QChar(0x1F)) << 4096 << false;
    }
    void storeUnderAFileSizeLimit()
    {
        QFETCH(QString, path);
        QFETCH(int, limit);
        QFETCH(bool, fits);
        if (!path.isEmpty()) {
            QSettings s(settingsFile(), QSettings::IniFormat);
            s.setValue(QStringLiteral("Language"), QStringLiteral("en"));
            s.setValue(QStringLiteral("AESFSFILE"), path);
        }
        const QByteArray before = contents(settingsFile());
        const Run r = start(reportingChild(), elsewhere.path(), {"LC_ALL=C.UTF-8"}, -1,
                            {QString::fromLatin1(kChildReport)}, limit);
        QVERIFY2(r.finished, r.err.constData());
        QCOMPARE(r.exitCode, 0);
        if (fits) {
            checkSettingsWarnings(r, {});
            QCOMPARE(stored(QStringLiteral("Language")).toString(), QStringLiteral("en"));
            QVERIFY(userprotect::isProtected(stored(QStringLiteral("AES1KEY")).toString()));
            if (!path.isEmpty())
                QCOMPARE(stored(QStringLiteral("AESFSFILE")).toString(), path);
        } else {
            checkSettingsWarnings(r, {QStringLiteral("File too large")});
            QCOMPARE(contents(settingsFile()), before);
        }
    }

    // A folder in the lock's place would hold a wait for the lock for ever:
    // the start ends as usual, says once that the settings are not saved,
    // and leaves the store and the folder as they are.
    void lockLeftAsAFolder()
    {
        writeSettingsFile("[General]\nLanguage=en\n");
        const QString lock = config + QStringLiteral("/QUARN/Programmer.lock");
        QVERIFY(QDir().mkpath(lock));
        const Run r = start(reportingChild(), elsewhere.path(), {"LC_ALL=C.UTF-8"}, -1,
                            {QString::fromLatin1(kChildReport)});
        QVERIFY2(r.finished, "the start blocked");
        QCOMPARE(r.exitCode, 0);
        checkSettingsWarnings(r, {QStringLiteral("its lock file is not a regular file")});
        QCOMPARE(contents(settingsFile()), QByteArray("[General]\nLanguage=en\n"));
        QVERIFY(QFileInfo(lock).isDir());
    }

    // A config folder on a file system of a few pages: a start saves what
    // fits and says what does not; no start leaves the store empty or cut.
    void tinyFileSystem_data()
    {
        QTest::addColumn<QString>("size");
        QTest::newRow("8 KB") << "size=8k";
        QTest::newRow("12 KB") << "size=12k";
    }
    void tinyFileSystem()
    {
        QFETCH(QString, size);
        if (::mount("tmpfs", QFile::encodeName(config).constData(), "tmpfs", 0,
                    size.toLatin1().constData())
            != 0)
            QSKIP("cannot mount a small file system here");
        for (int round = 1; round <= 2; ++round) {
            const Run r = start(program(), root.path(), {"LC_ALL=C.UTF-8"}, 200);
            QVERIFY2(r.finished && r.exitCode == 0, r.err.constData());
            for (const QString &line : linesStarting(r.err, QStringLiteral("pkmanager: ")))
                QVERIFY2(line.contains(settingsFile())
                             && line.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
                         qPrintable(line));
            QVERIFY2(QFileInfo(settingsFile()).size() > 0,
                     qPrintable(QStringLiteral("start %1").arg(round)));
            QCOMPARE(stored(QStringLiteral("Language")).toString(), QStringLiteral("en"));
        }
    }

    // A relative configuration folder would put the store and the master key
    // into the program's own folder: a relative XDG_CONFIG_HOME is ignored,
    // and with a relative HOME as well the settings live in memory, told once.
    void relativeConfigFolder_data()
    {
        QTest::addColumn<QString>("home"); // null: no HOME
        QTest::addColumn<QString>("xdg");
        QTest::addColumn<bool>("inMemory");
        QTest::newRow("relative XDG_CONFIG_HOME") << "home" << "relcfg" << false;
        QTest::newRow("relative HOME, no XDG_CONFIG_HOME") << "relhome" << QString() << true;
        QTest::newRow("no HOME, no XDG_CONFIG_HOME") << QString() << QString() << true;
        QTest::newRow("an empty HOME and XDG_CONFIG_HOME") << "" << "" << true;
    }
    void relativeConfigFolder()
    {
        QFETCH(QString, home);
        QFETCH(QString, xdg);
        QFETCH(bool, inMemory);
        const bool rootHadConfig = QFileInfo::exists(QStringLiteral("/.config"));
        const QString homeFolder = config + QStringLiteral("/home");
        QVERIFY(QDir().mkpath(homeFolder));
        envOverride.insert(QStringLiteral("HOME"), home == QLatin1String("home") ? homeFolder : home);
        envOverride.insert(QStringLiteral("XDG_CONFIG_HOME"), xdg);
        const Run r = start(reportingChild(), elsewhere.path(), {"LC_ALL=C.UTF-8"}, -1,
                            {QString::fromLatin1(kChildReport)});
        // Nothing is made anywhere: not beside the program, not where it
        // started, not at the root of the file system.
        if (!rootHadConfig && QFileInfo::exists(QStringLiteral("/.config/QUARN")))
            QDir(QStringLiteral("/.config")).removeRecursively();
        QVERIFY2(r.finished && r.exitCode == 0, r.err.constData());
        QCOMPARE(QFileInfo::exists(QStringLiteral("/.config")), rootHadConfig);
        for (const QString &made : {QStringLiteral("/relcfg"), QStringLiteral("/relhome"), QStringLiteral("/.config")}) {
            QVERIFY(!QFileInfo::exists(root.path() + made));
            QVERIFY(!QFileInfo::exists(elsewhere.path() + made));
        }
        const QStringList errors = linesStarting(r.err, QStringLiteral("pkmanager: "));
        if (inMemory) {
            QCOMPARE(errors, QStringList{QStringLiteral("The settings are neither read nor saved: no absolute "
                                                        "folder for it is set (HOME or XDG_CONFIG_HOME)")});
            QCOMPARE(linesStarting(r.out, QStringLiteral("box: ")).size(), 1);
            return;
        }
        QCOMPARE(errors, QStringList());
        const QString folder = homeFolder + QStringLiteral("/.config/QUARN/");
        QCOMPARE(QSettings(folder + QStringLiteral("Programmer.conf"), QSettings::IniFormat)
                     .value(QStringLiteral("Language"))
                     .toString(),
                 QStringLiteral("en"));
        QVERIFY(QFileInfo(folder + QStringLiteral("Programmer.masterkey")).isFile());
    }

    // The store lives in its own folder alone: whatever TMPDIR is, the
    // user's settings are read and saved, and nothing goes to TMPDIR.
    void tmpdirIsNeverUsed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a regular file") << "file";
        QTest::newRow("a folder that does not exist") << "missing";
        QTest::newRow("a full file system") << "full";
    }
    void tmpdirIsNeverUsed()
    {
        QFETCH(QString, kind);
        const QString tmp = config + QStringLiteral("/tmp");
        if (kind == QLatin1String("file")) {
            QVERIFY(QFile(tmp).open(QIODevice::WriteOnly));
        } else if (kind != QLatin1String("missing")) {
            QVERIFY(QDir().mkpath(tmp));
        }
        if (kind == QLatin1String("full")) {
            if (::mount("tmpfs", QFile::encodeName(tmp).constData(), "tmpfs", 0, "size=16k") != 0)
                QSKIP("cannot mount a small file system here");
            QFile filler(tmp + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            while (filler.write(QByteArray(4096, 'x')) > 0) {
            }
        }
        writeSettingsFile("[General]\nAESFSFILE=/kept.fs\nLanguage=zh_CN\n");
        envOverride.insert(QStringLiteral("TMPDIR"), tmp);
        // Else Qt makes its run-time folder in TMPDIR.
        const QString runtime = config + QStringLiteral("/runtime");
        QVERIFY(QDir().mkpath(runtime) && QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        envOverride.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        const Run r = start(program(), root.path(), {"LC_ALL=C.UTF-8"}, 200);
        QVERIFY2(r.finished && r.exitCode == 0, r.err.constData());
        QCOMPARE(linesStarting(r.err, QStringLiteral("pkmanager: ")), QStringList());
        QCOMPARE(stored(QStringLiteral("Language")).toString(), QStringLiteral("zh_CN"));
        QCOMPARE(stored(QStringLiteral("AESFSFILE")).toString(), QStringLiteral("/kept.fs"));
        QVERIFY(userprotect::isProtected(stored(QStringLiteral("AES1KEY")).toString()));
        if (kind == QLatin1String("folder"))
            QCOMPARE(QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // While the window is shown, a failure is told in a box once, and again
    // only after a save has succeeded since; a key that cannot be sealed is
    // told once however often it is drawn.
    void failuresAreToldOncePerEpisode()
    {
        QVERIFY(QDir().mkpath(config + QStringLiteral("/QUARN/Programmer.masterkey")));
        const Run r = start(reportingChild(), elsewhere.path(), {"LC_ALL=C.UTF-8"}, -1,
                            {QString::fromLatin1(kChildChanges)});
        QVERIFY2(r.finished && r.exitCode == 0, r.err.constData());
        const QStringList boxes = linesStarting(r.out, QStringLiteral("box: "));
        QCOMPARE(boxes.filter(QStringLiteral("Programmer.masterkey")).size(), 1);
        QCOMPARE(boxes.filter(QStringLiteral("No space left on device")).size(), 2);
        QCOMPARE(boxes.size(), 3);
        QCOMPARE(linesStarting(r.err, QStringLiteral("pkmanager: ")).size(), 3);
        // The last change, held back by the full disk, is saved at the end.
        QCOMPARE(stored(QStringLiteral("Language")).toString(), QStringLiteral("en"));
    }

    // Another program's lock never holds the window: a change it holds back
    // is saved at the end once the lock is free, and told on standard error
    // alone if it never is.
    void lockHeldByAnotherProgram_data()
    {
        QTest::addColumn<bool>("release");
        QTest::newRow("let go of as the window closes") << true;
        QTest::newRow("held to the end") << false;
    }
    void lockHeldByAnotherProgram()
    {
        QFETCH(bool, release);
        writeSettingsFile("[General]\nLanguage=en\n");
        const Run r = start(reportingChild(), elsewhere.path(), {"LC_ALL=C.UTF-8"}, -1,
                            {QString::fromLatin1(kChildLockHeld),
                             release ? QStringLiteral("release") : QStringLiteral("keep")});
        QVERIFY2(r.finished && r.exitCode == 0, r.err.constData());
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("held 1, the change took (\\d+) ms")).match(QString::fromLatin1(r.out));
        QVERIFY2(m.hasMatch(), r.out.constData());
        qInfo("a change with the lock held took %s ms", qPrintable(m.captured(1)));
        QVERIFY(m.captured(1).toInt() < 1000);
        QCOMPARE(linesStarting(r.out, QStringLiteral("box: ")), QStringList());
        if (release) {
            QCOMPARE(linesStarting(r.err, QStringLiteral("pkmanager: ")), QStringList());
            QCOMPARE(stored(QStringLiteral("Language")).toString(), QStringLiteral("zh_CN"));
            return;
        }
        checkSettingsWarnings(r, {QStringLiteral("another program holds its lock")}, false);
        QCOMPARE(stored(QStringLiteral("Language")).toString(), QStringLiteral("en"));
    }

    // A master key that must be made while another program holds the
    // folder's lock never holds the window: the key is sealed and saved once
    // the lock is free, on a timer, and told on standard error alone if it
    // never is; never saved in the clear.
    void keyUnderAHeldLock_data()
    {
        QTest::addColumn<bool>("release");
        QTest::newRow("let go of while the window is shown") << true;
        QTest::newRow("held to the end") << false;
    }
    void keyUnderAHeldLock()
    {
        QFETCH(bool, release);
        writeSettingsFile("[General]\nLanguage=en\n");
        auto holder = std::make_unique<files::Lock>(config + QStringLiteral("/QUARN"));
        QVERIFY(holder->held());
        std::thread late;
        if (release)
            late = std::thread([&holder] {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                holder.reset();
            });
        const Run r = start(reportingChild(), elsewhere.path(), {"LC_ALL=C.UTF-8"}, -1,
                            {QString::fromLatin1(kChildKeyLockHeld)});
        if (late.joinable())
            late.join();
        holder.reset();
        QVERIFY2(r.finished && r.exitCode == 0, r.err.constData());
        const QString out = QString::fromLatin1(r.out);
        const QRegularExpressionMatch shown = QRegularExpression(QStringLiteral("shown after (\\d+) ms")).match(out);
        const QRegularExpressionMatch edit = QRegularExpression(QStringLiteral("the key edit took (\\d+) ms")).match(out);
        QVERIFY2(shown.hasMatch() && edit.hasMatch(), r.out.constData());
        qInfo("shown after %s ms, a key edit took %s ms", qPrintable(shown.captured(1)), qPrintable(edit.captured(1)));
        // Waiting for the lock would take two seconds each.
        QVERIFY(shown.captured(1).toInt() < 1500);
        QVERIFY(edit.captured(1).toInt() < 1000);
        QCOMPARE(linesStarting(r.out, QStringLiteral("box: ")), QStringList());
        const QString stored = this->stored(QStringLiteral("AES1KEY")).toString();
        if (release) {
            QCOMPARE(linesStarting(r.err, QStringLiteral("pkmanager: ")), QStringList());
            QVERIFY(userprotect::isProtected(stored));
            qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
            QCOMPARE(userprotect::unprotect(stored), linesStarting(r.out, QStringLiteral("key ")).value(0));
            return;
        }
        const QStringList errors = linesStarting(r.err, QStringLiteral("pkmanager: "));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(QStringLiteral("Programmer.masterkey"))
                     && errors.first().contains(QStringLiteral("another program holds its lock")),
                 qPrintable(errors.first()));
        QCOMPARE(stored, QString());
        QVERIFY(!QFileInfo::exists(config + QStringLiteral("/QUARN/Programmer.masterkey")));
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
        // Each file below is there: only the check keeps it from loading.
        QTest::newRow("a sub-folder") << "sub/zh_CN" << false;
        QTest::newRow("a backslash") << "sub\\zh_CN" << false;
    }
    void languageIsAPlainName()
    {
        QFETCH(QString, language);
        QFETCH(bool, chinese);
        const QString qm = root.path() + QStringLiteral("/data/lang/zh_CN.qm");
        QFile::remove(root.path() + QStringLiteral("/outside.qm"));
        QVERIFY(QFile::copy(qm, root.path() + QStringLiteral("/outside.qm")));
        const QString lang = root.path() + QStringLiteral("/data/lang/");
        QVERIFY(QDir().mkpath(lang + QStringLiteral("sub")));
        for (const QString &name : {QStringLiteral("sub/zh_CN.qm"), QStringLiteral("sub\\zh_CN.qm")})
            if (!QFileInfo::exists(lang + name))
                QVERIFY(QFile::copy(qm, lang + name));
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
        return childReport(argv, false, false);
    if (argc > 1 && qstrcmp(argv[1], kChildChanges) == 0)
        return childChanges(argv);
    if (argc > 2 && qstrcmp(argv[1], kChildLockHeld) == 0)
        return childLockHeld(argv, qstrcmp(argv[2], "release") == 0);
    if (argc > 1 && qstrcmp(argv[1], kChildKeyLockHeld) == 0)
        return childKeyLockHeld(argv);
    if (argc > 1 && qstrcmp(argv[1], kChildStoreFailsAtExit) == 0)
        return childReport(argv, true, true);
    if (argc > 1 && qstrcmp(argv[1], kChildStoreFullAtExit) == 0)
        return childReport(argv, true, false);
    if (argc > 1 && qstrcmp(argv[1], kChildReportNoSpace) == 0) {
        files::Calls calls;
        calls.write = [](int, const void *, unsigned long) -> long {
            errno = ENOSPC;
            return -1;
        };
        files::setCalls(calls);
        return childReport(argv, false, false);
    }
    if (argc > 1 && qstrcmp(argv[1], kChildReportNoReplace) == 0) {
        files::Calls calls;
        calls.rename = [](const char *, const char *) {
            errno = EPERM;
            return -1;
        };
        files::setCalls(calls);
        return childReport(argv, false, false);
    }
    QCoreApplication app(argc, argv);
    TestStartup tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_startup.moc"
