// Time and peak memory of the bitstream buffer reader on a bitstream the size
// of the largest catalogue device (2038 address lines of 5536 bytes, about
// 90 MB of digits), for each bit type.
#include "bitstream/bitstreamtxt.h"
#include "catalog/qn.h"
#include "support/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

namespace {

long peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

QString writeBitstream(const QString &dir, int lines, int digitsPerLine)
{
    const QString path = dir + "/big.fs";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write("0001001000110100\n");
    QByteArray line(digitsPerLine, '0');
    QRandomGenerator rng(7);
    for (int i = 0; i < lines; ++i) {
        for (char &c : line)
            c = char('0' + (rng.generate() & 1));
        f.write(line);
        f.write("\r\n");
    }
    return path;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    pktest::isolateSettings();
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    qn::init();
    QDir::setCurrent(before);

    QElapsedTimer t;
    t.start();
    const QString path = writeBitstream(dir.path(), 2038, 5536 * 8 + 64);
    std::printf("generated %lld MB in %lld ms\n", QFileInfo(path).size() >> 20, t.elapsed());

    // Type 3 last: its peak shows only where it exceeds the others.
    for (int type : {1, 2, 4, 3}) {
        BitStreamTxt b(path, qn::QN2F_55_ID);
        b.setBitType(type);
        t.restart();
        b.readBitStreamFileToDataBuffer();
        std::printf("bit type %d: %d entries in %lld ms, peak RSS so far %ld MB\n", type,
                    b.bitStreamDataBuffer.size(), t.elapsed(), peakRssMb());
    }
    BitStreamTxt info(path, qn::QN2F_55_ID);
    t.restart();
    info.readBitstream_info();
    std::printf("checksum %s in %lld ms\n", qPrintable(info.bitstream_info.value("CHECK_SUM").toString()),
                t.elapsed());
    return 0;
}
