// The time of one save of the settings store: a change set and saved, the
// way the window saves each change (merge with the file, a new file written
// and flushed beside it, read back, renamed into place, the folder flushed).
//
// Usage: bench_store [saves]   (default 200)
#include "catalog/qn.h"
#include "store/store.h"
#include "support/testenv.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    pktest::isolateSettings();
    qn::init();
    QCoreApplication app(argc, argv);
    store::open();
    const int saves = argc > 1 ? std::atoi(argv[1]) : 200;
    if (saves <= 0) {
        std::fprintf(stderr, "the number of saves must be positive\n");
        return 2;
    }
    bool failed = false;
    store::setReporter([&failed](const store::Failure &f) {
        std::fprintf(stderr, "not saved: %s\n", f.reason.toUtf8().constData());
        failed = true;
    });
    // A store of the usual size: the language, a sealed key, a path.
    qn::settings->setValue(QStringLiteral("Language"), QStringLiteral("en"));
    qn::settings->setValue(QStringLiteral("AES1KEY"), QStringLiteral("sealed1:") + QString(88, 'A'));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < saves; ++i)
        qn::settings->setValue(QStringLiteral("AESFSFILE"),
                        QStringLiteral("/home/user/designs/top-%1.fs").arg(i));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("one save: %.2f ms (mean of %d, store in %s)\n", seconds * 1000 / saves, saves,
                qPrintable(store::userFile()));
    return failed ? 1 : 0;
}
