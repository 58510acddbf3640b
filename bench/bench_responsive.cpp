// The window's responsiveness while "Config P.K." reads the id code of a
// bitstream of 200 MB of one-digit lines (the request's job is dropped), and
// while a configure job encrypts the bitstream of the largest catalogue
// device (about 90 MB of .fs) and transfers it to the simulated box, and the
// process's peak memory during that job.
//
//   bench_responsive [transfer seconds]   (default 10)
//
// The transfer of the whole image (about 11 MB) takes most of an hour at the
// box's pacing, so the transfer is measured for a bounded time and then
// cancelled from the progress dialog, as a user would.
//
// Two probes watch the GUI thread: a 5 ms timer on it (the longest gap
// between its ticks) and a thread that posts an event every 10 ms (the
// longest wait of such an event before the GUI thread handles it).
#include "app/boxrunner.h"
#include "app/mainwin.h"
#include "app/progressdlg.h"
#include "app/workerlauncher.h"
#include "catalog/qn.h"
#include "support/fakepellmark.h"
#include "support/fsgen.h"
#include "support/testenv.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QResource>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

long peakRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Forgets the peak so far (Linux 4.0 and later), so the peak measured is
// the window's and the job's, not the file generator's.
void resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

struct Stalls {
    double timerGap = 0;   // longest gap between two 5 ms ticks, less 5 ms
    double eventWait = 0;  // longest wait of a posted probe event
    double seconds = 0;
};

void report(const char *what, double value, double target, const char *unit)
{
    std::printf("%-52s %9.1f %s  (target < %.0f %s)  %s\n", what, value, unit, target, unit,
                value < target ? "ok" : "MISSED");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int transferSeconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    pktest::isolateSettings();
    QDir::setCurrent(QStringLiteral(PK_RUNTIME_DIR));
    qn::init();
    QResource::registerResource(QStringLiteral("./data/resource/resource.zip"));
    QApplication app(argc, argv);

    QTemporaryDir tmp;
    auto t = Clock::now();
    const QString fs = pktest::writeQn2f55File(tmp.path());
    std::printf("generated %s: %.1f MB in %.1f s\n", qPrintable(QFileInfo(fs).fileName()),
                QFileInfo(fs).size() / 1e6, msSince(t) / 1e3);
    t = Clock::now();
    pktest::FsShape digitLines;
    digitLines.idcode = qn::QN1K_9ES_ID;
    digitLines.frameWidth = 1;
    digitLines.frameLines = 100 * 1000 * 1000;
    const QString digitsFs = tmp.path() + QStringLiteral("/digitlines.fs");
    pktest::writeFsFile(digitsFs, digitLines);
    std::printf("generated %s: %.1f MB in %.1f s\n", qPrintable(QFileInfo(digitsFs).fileName()),
                QFileInfo(digitsFs).size() / 1e6, msSince(t) / 1e3);

    pktest::FakePellmark box;
    box.start();
    box.installAsOnlyPort();

    // The id code read of the one-digit lines comes first; the job's phases
    // follow its captions.
    const QString readPhase = QStringLiteral("id code of 200 MB of one-digit lines");
    QString phase = QStringLiteral("start-up");
    std::map<QString, Stalls> stalls;
    std::map<QString, Clock::time_point> phaseStart;
    QStringList order;
    int reports = 0;
    bool ended = false;
    QString endText;

    BoxRunner::setAnswerer([&](QMessageBox &b) {
        if (b.windowTitle() == QStringLiteral("Done. ")) {
            ended = true;
            endText = b.text();
        } else if (b.icon() == QMessageBox::Warning && b.windowTitle() == QStringLiteral("Error")) {
            std::printf("job message: %s\n", qPrintable(b.text()));
        }
        return int(b.standardButtons() & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok);
    });

    MainWindow window;
    QPushButton *cancel = window.progressDlg->findChild<QPushButton *>();
    WorkerLauncher::setLauncher([&](Worker *worker) {
        if (phase == readPhase) {
            // Only the read is measured here; the job is not run.
            delete worker;
            window.progressDlg->close();
            return;
        }
        QObject::connect(worker->progressChanged, &WorkSignals::result, &window,
                         [&](const QVariant &caption, const QVariant &) {
                             ++reports;
                             const QString c = caption.toString();
                             if (c == phase)
                                 return;
                             if (phaseStart.count(phase))
                                 stalls[phase].seconds = msSince(phaseStart[phase]) / 1e3;
                             phase = c;
                             order << c;
                             phaseStart[c] = Clock::now();
                             if (c == QStringLiteral("4/4 Transfering to Pellmark..."))
                                 QTimer::singleShot(transferSeconds * 1000, cancel,
                                                    [cancel] { cancel->click(); });
                         });
        QThreadPool::globalInstance()->start(worker);
    });
    window.keyLineEdit->setText(QStringLiteral("0x00112233445566778899AABBCCDDEEFF"));
    window.fsLineEdit->setText(digitsFs);
    window.show();
    QPushButton *config = nullptr;
    for (QPushButton *b : window.configWidget->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("Config P.K."))
            config = b;

    // Probe 1: a timer on the GUI thread.
    auto lastTick = Clock::now();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double gap = msSince(lastTick) - 5.0;
        lastTick = Clock::now();
        Stalls &s = stalls[phase];
        s.timerGap = std::max(s.timerGap, gap);
    });
    // Probe 2: events posted from another thread.
    QObject receiver;
    std::atomic<bool> probing{true};
    std::thread poster([&] {
        while (probing) {
            const auto sent = Clock::now();
            QMetaObject::invokeMethod(&receiver, [&, sent] {
                Stalls &s = stalls[phase];
                s.eventWait = std::max(s.eventWait, msSince(sent));
            }, Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    double readClickMs = 0;
    double clickMs = 0;
    // The job's request, once the probe events that waited on the read have
    // been handled.
    auto startJob = [&] {
        phase = QStringLiteral("request");
        resetPeakRss();
        window.fsLineEdit->setText(fs);
        const auto c = Clock::now();
        config->click();
        clickMs = msSince(c);
        lastTick = Clock::now(); // the click itself is reported on its own
    };
    QTimer::singleShot(300, [&] {
        phase = readPhase;
        order << readPhase;
        phaseStart[readPhase] = Clock::now();
        tick.start(5);
        lastTick = Clock::now();
        config->click(); // returns once the request is done
        readClickMs = msSince(phaseStart[readPhase]);
        Stalls &read = stalls[readPhase];
        read.seconds = readClickMs / 1e3;
        // A click that held the loop throughout left no tick to measure it.
        read.timerGap = std::max(read.timerGap, msSince(lastTick) - 5.0);
        phase = QStringLiteral("after the read");
        QTimer::singleShot(300, startJob);
    });
    QTimer endCheck;
    QObject::connect(&endCheck, &QTimer::timeout, [&] {
        if (ended)
            app.quit();
    });
    endCheck.start(50);
    t = Clock::now();
    app.exec();
    if (phaseStart.count(phase))
        stalls[phase].seconds = msSince(phaseStart[phase]) / 1e3;
    probing = false;
    poster.join();
    QThreadPool::globalInstance()->waitForDone();

    const long peakKb = peakRssKb();
    std::printf("\nend box: \"%s\" after %.1f s; %d progress reports; %lld data bytes reached the box\n",
                qPrintable(endText), msSince(t) / 1e3, reports,
                static_cast<long long>(box.dataBytes().size()));
    std::printf("click on \"Config P.K.\" for the one-digit lines (until the request is done): "
                "%.0f ms\n",
                readClickMs);
    std::printf("click on \"Config P.K.\" for the job (id code of 90 MB): %.0f ms\n\n", clickMs);
    std::printf("%-40s %8s %14s %14s\n", "phase", "seconds", "timer gap ms", "event wait ms");
    double worst = 0;
    for (const QString &p : order) {
        const Stalls &s = stalls[p];
        std::printf("%-40s %8.1f %14.1f %14.1f\n", qPrintable(p), s.seconds, s.timerGap, s.eventWait);
        if (p != readPhase)
            worst = std::max({worst, s.timerGap, s.eventWait});
    }
    std::printf("\n");
    const Stalls &read = stalls[readPhase];
    report("longest event-loop stall while the id code is read",
           std::max(read.timerGap, read.eventWait), 100, "ms");
    report("longest event-loop stall during the job", worst, 100, "ms");
    report("peak memory (VmHWM) of window and job", peakKb / 1024.0, 300, "MB");
    pktest::FakePellmark::uninstallPorts();
    return 0;
}
