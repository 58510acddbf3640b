// Transfer pacing against the simulated box: how close a bitstream transfer
// comes to the pauses the box needs (10 ms after every full 64-byte piece,
// 0.5 s after the header and before the end frame).
//
// Usage: bench_transfer [bytes]   (default 65536)
// Exit code 1 when the measured time exceeds the pauses by more than 3 %.
#include "catalog/qn.h"
#include "link/devop.h"
#include "support/fakepellmark.h"
#include "support/testenv.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double TargetRatio = 1.03;
// The largest bitstream in the catalogue: 2038 data lines of 44288 bits.
constexpr qint64 LargestBitstreamBytes = qint64(2038) * 44288 / 8;

// Seconds of pauses that a bitstream transfer of `bytes` must take.
double mandatedSeconds(qint64 bytes)
{
    const qint64 fullBlocks = bytes / BLOCK_SIZE;
    const qint64 tailPieces = (bytes % BLOCK_SIZE) / PIECE_SIZE;
    const qint64 pauses = fullBlocks * (BLOCK_SIZE / PIECE_SIZE) + tailPieces;
    return 0.5 + 0.5 + pauses * std::chrono::duration<double>(PIECE_PAUSE).count();
}

} // namespace

int main(int argc, char **argv)
{
    pktest::isolateSettings();
    qn::init();
    QCoreApplication app(argc, argv);
    const int size = argc > 1 ? std::atoi(argv[1]) : 64 * 1024;
    if (size < 0) {
        std::fprintf(stderr, "size must not be negative\n");
        return 2;
    }

    pktest::FakePellmark box;
    box.start();
    box.installAsOnlyPort();

    QByteArray data(size, 0);
    for (int i = 0; i < size; ++i)
        data[i] = char(i * 31 + 7);

    int lastReport = -1;
    const auto start = std::chrono::steady_clock::now();
    DevOp().programBitStreamFile(data, qn::getDeviceByIdcode(QStringLiteral("00000000")),
                                 [&lastReport](int v) { lastReport = v; });
    const double measured =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    box.waitForHostClosed(5000);
    if (box.dataBytes() != data) {
        std::fprintf(stderr, "the box did not receive the data unchanged\n");
        return 2;
    }

    const double mandated = mandatedSeconds(size);
    const double ratio = measured / mandated;
    std::printf("transfer of %d bytes: %.3f s measured, %.3f s of mandated pauses, ratio %.4f "
                "(target <= %.2f: %s)\n",
                size, measured, mandated, ratio, TargetRatio, ratio <= TargetRatio ? "met" : "MISSED");
    std::printf("largest bitstream (%lld bytes): %.1f s of mandated pauses, about %.1f min at this ratio\n",
                static_cast<long long>(LargestBitstreamBytes), mandatedSeconds(LargestBitstreamBytes),
                mandatedSeconds(LargestBitstreamBytes) * ratio / 60.0);
    std::printf("last progress report: %d\n", lastReport);
    return ratio <= TargetRatio ? 0 : 1;
}
