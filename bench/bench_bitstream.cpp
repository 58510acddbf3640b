// Benchmark of the bitstream paths on a generated bitstream of the largest
// catalogue device (QN2F-55: 2038 frame lines of 44288 digits, about 90 MB):
//   (a) FsFile(path).idcode()
//   (b) the encryption alone: time against `wc -l` on the same file, and
//       peak memory above the baseline
//   (c) the encryption as a job runs it, with its ~700,000 progress
//       emissions delivered to a receiver on another thread's event loop:
//       time to the last delivery and peak memory above the baseline
// and, on a file that is not a bitstream (200 MB of one-digit lines):
//   (d) FsFile(path).idcode(): peak memory above the baseline, against
//       three times the file size plus 64 MB
// Prints each figure with its target; exits 1 when a target is missed.
#include "bitstream/fsfile.h"
#include "catalog/devices.h"
#include "catalog/errors.h"
#include "link/bitcrypt.h"
#include "link/workers.h"
#include "support/fsgen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <malloc.h>
#include <cstdio>

namespace {

bool g_allMet = true;

void report(const char *what, double value, double target, const char *unit)
{
    const bool met = value <= target;
    g_allMet = g_allMet && met;
    std::printf("%-62s %9.3f %s  (target <= %.3f %s)  %s\n", what, value, unit, target, unit, met ? "ok" : "MISSED");
    std::fflush(stdout);
}

// Resident memory in MB from /proc/self/status ("VmRSS" or the peak "VmHWM").
double residentMb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Starts a fresh peak from the present resident size; returns that size.
double resetPeak()
{
    // Hand freed heap back first, so the baseline holds only what is in use.
    malloc_trim(0);
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
    return residentMb("VmRSS:");
}

double wcSeconds(const QString &path)
{
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        QProcess wc;
        wc.start(QStringLiteral("wc"), {QStringLiteral("-l"), path});
        wc.waitForFinished(-1);
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

const QString kKey = QStringLiteral("8E73B0F7DA0E6452C810F32B809079E5");

// 100 million lines of one pseudo-random digit each: 200 MB.
QString writeShortLines(const QString &dir)
{
    const QString path = dir + QStringLiteral("/short-lines.fs");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray piece(1 << 20, '\n');
    quint32 s = 2024;
    for (int chunk = 0; chunk < 200000000 / piece.size(); ++chunk) {
        for (int i = 0; i < piece.size(); i += 2) {
            s = s * 1664525u + 1013904223u;
            piece[i] = char('0' + (s >> 21 & 1));
        }
        f.write(piece);
    }
    const int rest = 200000000 % piece.size();
    f.write(piece.constData(), rest);
    return path;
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

    // (a) The id code; the slowest of a few runs counts.
    double worst = 0;
    QString id;
    for (int i = 0; i < 5; ++i) {
        malloc_trim(0);
        t.restart();
        id = FsFile(path).idcode();
        worst = std::max(worst, t.nsecsElapsed() / 1e9);
    }
    if (id != qn::QN2F_55_ID) {
        std::printf("wrong id code %s\n", qPrintable(id));
        return 2;
    }
    report("(a) FsFile(path).idcode(), slowest of 5", worst, 0.3, "s");

    // (b) The encryption alone.
    const double wc = wcSeconds(path);
    std::printf("    wc -l on the same file: %.4f s\n", wc);
    qint64 blocks = 0;
    double peakB = 0;
    worst = 0;
    for (int i = 0; i < 3; ++i) {
        const double base = resetPeak();
        qint64 calls = 0;
        t.restart();
        const QByteArray image = bitcrypt::encryptFsFile(path, kKey, [&](double) { ++calls; });
        worst = std::max(worst, t.nsecsElapsed() / 1e9);
        peakB = std::max(peakB, residentMb("VmHWM:") - base);
        blocks = image.size() / 16;
        if (calls != blocks) {
            std::printf("%lld progress calls for %lld blocks\n", calls, blocks);
            return 2;
        }
    }
    std::printf("    %lld blocks, %lld bytes encrypted\n", blocks, blocks * 16);
    std::printf("    encryption, slowest of 3: %.4f s\n", worst);
    report("(b) encryption time / wc -l time", worst / wc, 5.0, "x");
    report("(b) encryption peak memory above baseline", peakB, 64.0, "MB");

    // (c) The job's encryption step on a pool thread, every emission
    // delivered here, in order.
    {
        const double base = resetPeak();
        auto *worker = new Worker(Worker::type_encpry, JobData{});
        worker->setAutoDelete(false);
        qint64 received = 0;
        bool ordered = true;
        double last = -1;
        QObject receiver;
        QObject::connect(worker->progressChanged, &WorkSignals::result, &receiver,
                         [&](const QVariant &, const QVariant &value) {
                             const double v = value.toDouble();
                             ordered = ordered && v > last;
                             last = v;
                             if (++received == blocks)
                                 app.quit();
                         });
        // How long this thread's loop is kept from other events.
        qint64 lastTick = 0, maxGap = 0;
        QElapsedTimer loopClock;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = loopClock.nsecsElapsed();
            if (lastTick)
                maxGap = std::max(maxGap, now - lastTick);
            lastTick = now;
        });
        ticker.start(1);
        loopClock.start();
        t.restart();
        QThreadPool::globalInstance()->start([worker, &path] { worker->encryptBitstream(path, kKey); });
        app.exec();
        const double seconds = t.nsecsElapsed() / 1e9;
        const double peak = residentMb("VmHWM:") - base;
        ticker.stop();
        QThreadPool::globalInstance()->waitForDone();
        delete worker;
        QCoreApplication::processEvents();
        if (received != blocks || !ordered) {
            std::printf("%lld of %lld deliveries, %s\n", received, blocks, ordered ? "in order" : "OUT OF ORDER");
            return 2;
        }
        std::printf("    %lld emissions delivered in order; longest pause of the receiving loop %.1f ms\n", received,
                    maxGap / 1e6);
        report("(c) encryption with deliveries, time to the last one", seconds, 1.5, "s");
        report("(c) encryption with deliveries, peak memory above baseline", peak, 200.0, "MB");
    }

    // (d) The id code of a large file of short lines: data line 3 holds no
    // id code, so the read ends in a conversion error; what counts is the
    // memory on the way there.
    {
        QFile::remove(path);
        t.restart();
        const QString shortPath = writeShortLines(dir.path());
        const double fileMb = QFileInfo(shortPath).size() / (1024.0 * 1024.0);
        std::printf("generated %s: %.1f MB in %.2f s\n", qPrintable(shortPath), QFileInfo(shortPath).size() / 1e6,
                    t.elapsed() / 1e3);
        const double base = resetPeak();
        t.restart();
        QString outcome;
        try {
            outcome = FsFile(shortPath).idcode();
        } catch (const qn::Error &e) {
            outcome = QLatin1String(e.typeName());
        }
        const double seconds = t.nsecsElapsed() / 1e9;
        const double peak = residentMb("VmHWM:") - base;
        std::printf("    %s in %.2f s\n", qPrintable(outcome), seconds);
        report("(d) one-digit lines: idcode() peak memory above baseline", peak, 3 * fileMb + 64, "MB");
    }

    return g_allMet ? 0 : 1;
}
