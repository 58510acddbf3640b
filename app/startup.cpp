#include "app/startup.h"

#include "app/mainwin.h"
#include "app/storewarnings.h"
#include "catalog/qn.h"
#include "store/store.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QResource>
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

void installTranslations(const QString &language, QObject *owner)
{
    auto *own = new QTranslator(owner);
    auto *qt = new QTranslator(owner);
    const QString file = translationFile(language);
    if (!file.isEmpty()) {
        (void)own->load(file);
        (void)qt->load(QStringLiteral("qtbase_") + language,
                       QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    }
    QCoreApplication::installTranslator(own);
    QCoreApplication::installTranslator(qt);
}

namespace {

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
        storewarnings::install();
        store::open();
        // The bundle qnimages: the window icon and the about picture.
        const QString bundle = QStringLiteral("./data/resource/resource.zip");
        if (!QResource::registerResource(bundle))
            throw qn::FileError(QStringLiteral("cannot load the resource bundle %1 in %2")
                                    .arg(bundle, QDir::toNativeSeparators(dir)));

        QApplication app(argc, argv);
        const QLocale locale;
        const QString languageKey = QStringLiteral("Language");
        if (qn::settings->value(languageKey).toString().isEmpty())
            qn::settings->setValue(languageKey, languageForLocale(locale));
        installTranslations(qn::settings->value(languageKey).toString(), &app);

        {
            MainWindow window;
            window.show();
            armQuitHook(window);
            if (afterShow)
                afterShow(window);
            storewarnings::showOver(&window);
            app.exec();
        }
        const bool jobsDone = finishJobs();
        storewarnings::finish();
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
