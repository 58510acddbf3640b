// Benchmark of the bitstream paths on a generated bitstream of the largest
// catalogue device (QN2F-55, about 90 MB):
//   (a) FsFile(path).idcode()
// Prints each figure with its target; exits 1 when a target is missed.
#include "bitstream/fsfile.h"
#include "catalog/devices.h"
#include "support/fsgen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

bool g_allMet = true;

void report(const char *what, double value, double target, const char *unit)
{
    const bool met = value <= target;
    g_allMet = g_allMet && met;
    std::printf("%-58s %9.3f %s  (target <= %.3f %s)  %s\n", what, value, unit, target, unit, met ? "ok" : "MISSED");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    QElapsedTimer t;
    t.start();
    const QString path = pktest::writeQn2f55File(dir.path());
    std::printf("generated %s: %.1f MB in %.2f s\n", qPrintable(path), QFileInfo(path).size() / 1e6, t.elapsed() / 1e3);

    // (a) The id code: best of a few runs on a warm file.
    double best = 1e9;
    QString id;
    for (int i = 0; i < 5; ++i) {
        t.restart();
        id = FsFile(path).idcode();
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    if (id != qn::QN2F_55_ID) {
        std::printf("wrong id code %s\n", qPrintable(id));
        return 2;
    }
    report("(a) FsFile(path).idcode()", best, 0.3, "s");

    return g_allMet ? 0 : 1;
}
