#include "app/startup.h"

#include "app/mainwin.h"
#include "catalog/qn.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QResource>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>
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

namespace {

// A job may still run when the loop ends (it may be waiting on a box that
// never answers). Ask it to stop, give it a bounded time, write the settings
// and leave. Returns false when a pool thread is still busy: the caller must
// then end the process without the normal teardown, which would wait for
// that thread without limit.
bool finishJobs()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    if (pool->activeThreadCount() > 0)
        qn::QuitQueue->put(QStringLiteral("to_quit"));
    const bool done = pool->waitForDone(kJobWaitAtExitMs);
    qn::settings->sync();
    return done;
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
        const QLocale locale;
        QTranslator translator;
        const QString languageKey = QStringLiteral("Language");
        if (qn::settings->value(languageKey).toString().isEmpty())
            qn::settings->setValue(languageKey, languageForLocale(locale));
        // A missing translation leaves the window in English, unreported.
        (void)translator.load(QStringLiteral("data/lang/")
                              + qn::settings->value(languageKey).toString());
        app.installTranslator(&translator);

        {
            MainWindow window;
            window.show();
            armQuitHook(window);
            if (afterShow)
                afterShow(window);
            app.exec();
        }
        if (!finishJobs()) {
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
