#include "app/startup.h"

#include "app/boxrunner.h"
#include "app/mainwin.h"
#include "catalog/qn.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QResource>
#include <QSettings>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace startup {

QString programDir(const char *argv0)
{
    // The running image first: argv[0] may be a bare name found on PATH.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.exists())
        return QFileInfo(self.canonicalFilePath()).absolutePath();
    return QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
}

QString languageForLocale(const QLocale &locale)
{
    return locale.language() == QLocale::Chinese ? QStringLiteral("zh_CN")
                                                 : QStringLiteral("en");
}

QString translationFile(const QString &language)
{
    if (language.isEmpty() || language.contains(QLatin1Char('/'))
        || language.contains(QLatin1Char('\\')) || language.contains(QStringLiteral("..")))
        return QString();
    return QStringLiteral("data/lang/") + language;
}

namespace {

enum class Phase { BeforeLoop, InLoop, AfterLoop };
Phase phase = Phase::BeforeLoop;
bool settingsWarningGiven = false;
QString pendingWarning;       // given before the loop runs; shown when it starts
QPointer<QWidget> mainWindow; // the box's parent when the caller names none

#ifdef Q_OS_WIN
constexpr bool kStoreIsAFile = false; // the registry
#else
constexpr bool kStoreIsAFile = true;
#endif

// The most bytes the store's file can take: Qt's INI form escapes a
// character in at most 8 bytes, and each line adds a few.
qint64 settingsSizeBound()
{
    qint64 bound = 64;
    const QStringList keys = qn::settings->allKeys();
    for (const QString &key : keys) {
        const QVariant value = qn::settings->value(key);
        qint64 length = value.toString().size();
        if (value.userType() != QMetaType::QString) {
            QByteArray raw;
            QDataStream out(&raw, QIODevice::WriteOnly);
            out << value;
            length = raw.size();
        }
        bound += 8 * (key.size() + length) + 16;
    }
    return bound;
}

// Whether `bytes` fit into a new file beside the store: the error that a
// trial write meets, or an empty text. Qt 5 takes a short write while it
// saves the store for a whole one, so the store is only saved after this.
QString writeTrialError(qint64 bytes)
{
    const QString folder = QFileInfo(qn::settings->fileName()).absolutePath();
    QDir().mkpath(folder);
    QFile trial(folder + QStringLiteral("/.pkmanager-trial-%1").arg(QCoreApplication::applicationPid()));
    trial.remove(); // a remnant of a process that was killed
    if (!trial.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return trial.errorString();
    const QByteArray block(int(qMin<qint64>(bytes, 1 << 26)), '\n');
    QString error;
    for (qint64 done = 0; done < block.size();) {
        const qint64 n = trial.write(block.constData() + done, block.size() - done);
        if (n <= 0) {
            error = trial.errorString();
            if (error.isEmpty())
                error = QCoreApplication::translate("MainWindow", "it cannot be written");
            break;
        }
        done += n;
    }
    trial.close();
    trial.remove();
    return error;
}

void showWarning(const QString &text, QWidget *parent)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Warning"), text,
                                QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_QuitOnClose, false);
    if (phase == Phase::AfterLoop) {
        BoxRunner::exec(*box);
        delete box;
        return;
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace

void warnSettingsNotSaved(const QString &reason, QWidget *parent)
{
    if (settingsWarningGiven)
        return;
    settingsWarningGiven = true;
    const QString text =
        QCoreApplication::translate("MainWindow", "The settings could not be saved in %1: %2")
            .arg(QDir::toNativeSeparators(qn::settings->fileName()), reason);
    std::fprintf(stderr, "pkmanager: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
    if (phase == Phase::BeforeLoop)
        pendingWarning = text;
    else
        showWarning(text, parent ? parent : mainWindow.data());
}

namespace {

// Writes the store out now; warns when that failed.
void saveSettings()
{
    const QString trialError = kStoreIsAFile ? writeTrialError(settingsSizeBound()) : QString();
    if (!trialError.isEmpty()) {
        warnSettingsNotSaved(trialError);
        return;
    }
    qn::settings->sync();
    switch (qn::settings->status()) {
    case QSettings::NoError:
        return;
    case QSettings::FormatError:
        warnSettingsNotSaved(QCoreApplication::translate("MainWindow", "its contents cannot be read"));
        return;
    case QSettings::AccessError:
        break;
    }
    warnSettingsNotSaved(QCoreApplication::translate("MainWindow", "it cannot be written"));
}

// Qt writes the store back soon after each change (the key's among them).
// That write-back goes through saveSettings(), as the one at the end does, so
// that each is checked and none replaces the file with a part of it.
class SettingsWriteBack : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != qn::settings || event->type() != QEvent::UpdateRequest)
            return false;
        saveSettings();
        return true;
    }
};

// A job may still run when the loop ends (it may be waiting on a box that
// never answers). Ask it to stop and give it a bounded time. Returns false
// when a pool thread is still busy: the caller must then end the process
// without the normal teardown, which would wait for that thread without
// limit.
bool finishJobs()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    if (pool->activeThreadCount() > 0)
        qn::QuitQueue->put(QStringLiteral("to_quit"));
    return pool->waitForDone(kJobWaitAtExitMs);
}

// PKMANAGER_QUIT_AFTER_MS=N closes the window N ms after start. The start-up
// tests run this binary as it ships and need it to end by itself, through
// the normal close, to see its exit code and the settings it wrote.
void armQuitHook(MainWindow &window)
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("PKMANAGER_QUIT_AFTER_MS", &ok);
    if (ok && ms >= 0)
        QTimer::singleShot(ms, &window, &QWidget::close);
}

} // namespace

int run(int &argc, char **argv, const std::function<void(MainWindow &)> &afterShow)
{
    try {
#ifdef SIGXFSZ
        // Past a file size limit a write then fails, and says so, instead of
        // ending the process without a word.
        std::signal(SIGXFSZ, SIG_IGN);
#endif
        const QString dir = programDir(argv[0]);
        if (!QDir::setCurrent(dir))
            throw qn::FileError(QStringLiteral("cannot enter the program's folder %1").arg(dir));
        qn::init();
        // The bundle qnimages: the window icon and the about picture.
        const QString bundle = QStringLiteral("./data/resource/resource.zip");
        if (!QResource::registerResource(bundle))
            throw qn::FileError(QStringLiteral("cannot load the resource bundle %1 in %2")
                                    .arg(bundle, QDir::toNativeSeparators(dir)));

        QApplication app(argc, argv);
        SettingsWriteBack writeBack;
        qn::settings->installEventFilter(&writeBack);
        const QLocale locale;
        QTranslator translator;
        const QString languageKey = QStringLiteral("Language");
        if (qn::settings->value(languageKey).toString().isEmpty())
            qn::settings->setValue(languageKey, languageForLocale(locale));
        // A missing translation leaves the window in English, unreported.
        const QString translation =
            translationFile(qn::settings->value(languageKey).toString());
        if (!translation.isEmpty())
            (void)translator.load(translation);
        app.installTranslator(&translator);

        {
            MainWindow window;
            mainWindow = &window;
            window.show();
            armQuitHook(window);
            if (afterShow)
                afterShow(window);
            phase = Phase::InLoop;
            if (!pendingWarning.isEmpty())
                showWarning(pendingWarning, &window);
            app.exec();
            phase = Phase::AfterLoop;
        }
        const bool jobsDone = finishJobs();
        saveSettings();
        if (!jobsDone) {
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(0);
        }
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "pkmanager: start-up failed: %s\n", e.what());
        return 1;
    }
}

} // namespace startup
