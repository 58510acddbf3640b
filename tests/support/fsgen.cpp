/*
 * Builds the synthetic bitstream text in memory pieces and hands them to a sink. generate writes
 * three comment lines, five header lines, the frame lines and six footer lines (one of them a
 * comment), and passes a piece on whenever it reaches 1 MB. writeFsFile streams those pieces to a
 * file, and fsFileBytes joins them in memory, so both give the same bytes for the same shape. The
 * frame digits come from a shift-and-xor generator seeded from the variant, so equal shapes give
 * equal files.
 */
#include "support/fsgen.h"

#include "catalog/devices.h"

#include <QFile>
#include <QtGlobal>

#include <cstring>
#include <functional>

namespace pktest {

namespace {

// Turns each hexadecimal digit into four '0' or '1' characters, most significant first, so
// "5EED0055" gives 32 digits. Any other character stops the test through qFatal.
QByteArray hexBits(const QString &hex)
{
    QByteArray out;
    for (QChar c : hex) {
        bool ok = false;
        const int v = QString(c).toInt(&ok, 16);
        if (!ok)
            qFatal("fsgen: '%s' is not hexadecimal", qPrintable(hex));
        for (int b = 3; b >= 0; --b)
            out += char('0' + ((v >> b) & 1));
    }
    return out;
}

// Eight digit characters per byte value, most significant bit first.
const char *byteBits(quint8 v)
{
    // Built once on first use. Entry i holds the eight digits of i, so the frame loop appends a
    // byte's digits with one copy instead of eight shifts.
    static const QByteArray table = [] {
        QByteArray t(256 * 8, '0');
        for (int i = 0; i < 256; ++i)
            for (int b = 0; b < 8; ++b)
                t[i * 8 + b] = char('0' + ((i >> (7 - b)) & 1));
        return t;
    }();
    return table.constData() + v * 8;
}

// A zero state would stay zero forever. The seed below cannot be zero, because the constant's
// upper 32 bits are not zero and the variant only touches the lower 32.
struct Rng {
    quint64 s;
    quint64 next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

// Appends whole copies of pattern until width is reached, then cuts to exactly width. For example,
// "0110" at 64 gives 16 copies.
QByteArray repeatTo(const QByteArray &pattern, int width)
{
    QByteArray out;
    out.reserve(width);
    while (out.size() < width)
        out += pattern;
    out.truncate(width);
    return out;
}

// Hands the file to sink in pieces of about 1 MB.
void generate(const FsShape &shape, const std::function<void(const QByteArray &)> &sink)
{
    const QByteArray &eol = shape.lineEnd;
    QByteArray piece;
    // Leaves room for a full piece plus one more frame line and its end, because a frame line is
    // appended whole before the size check.
    piece.reserve((1 << 20) + shape.frameWidth + 64);
    auto flush = [&](bool force) {
        if (force || piece.size() >= (1 << 20)) {
            sink(piece);
            piece.clear();
        }
    };
    auto line = [&](const QByteArray &l) {
        piece += l;
        piece += eol;
        flush(false);
    };

    line("//Synthetic bitstream for the manager's tests");
    line("//Device id code: " + shape.idcode.toLatin1());
    line("//Frames: " + QByteArray::number(shape.frameLines) + " x " + QByteArray::number(shape.frameWidth));
    // Header: data lines 0 to 4.
    line(QByteArray(16, '1') + QByteArray(16, '0') + hexBits(QStringLiteral("%1").arg(shape.variant, 8, 16, QLatin1Char('0'))));
    line(repeatTo("0110", 64));
    line(shape.encrypted ? QByteArray(24, '0') + "1010010111001011" + QByteArray(24, '0') : repeatTo("1100", 64));
    line(hexBits(QStringLiteral("06000000")) + hexBits(shape.idcode));
    line(repeatTo("0001", 64));
    // Frames.
    Rng rng{0x9E3779B97F4A7C15ull ^ shape.variant};
    for (int f = 0; f < shape.frameLines; ++f) {
        int left = shape.frameWidth;
        while (left >= 64) {
            quint64 w = rng.next();
            // Takes the low byte first, with each byte's bits written most significant first.
            for (int k = 0; k < 8; ++k, w >>= 8)
                piece.append(byteBits(quint8(w)), 8);
            left -= 64;
        }
        // Every frame line draws one more value after its full 64-digit blocks, even when left is
        // 0, as it is for the 44288 digits of writeQn2f55File (692 blocks). Dropping that draw
        // would change every later line. The remaining digits take this value's low bits first, so
        // a width of 100 takes 64 digits and then 36.
        const quint64 w = rng.next();
        for (int b = 0; b < left; ++b)
            piece += char('0' + ((w >> b) & 1));
        piece += eol;
        flush(false);
    }
    // Footer: the first of five lines carries the user code.
    line(hexBits(QStringLiteral("0A000000")) + hexBits(shape.usercode));
    line(repeatTo("0011", 64));
    line("//end of frames");
    line(repeatTo("1001", 64));
    line(QByteArray(64, '1'));
    line(QByteArray(64, '0'));
    // Hands over the last partial piece. It can be empty if the last line just reached 1 MB.
    flush(true);
}

} // namespace

qint64 writeFsFile(const QString &path, const FsShape &shape)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("fsgen: cannot write %s: %s", qPrintable(path), qPrintable(f.errorString()));
    // The sum of the bytes the sink received equals the file size, since any short write stops the
    // test.
    qint64 total = 0;
    generate(shape, [&](const QByteArray &piece) {
        if (f.write(piece) != piece.size())
            qFatal("fsgen: cannot write %s: %s", qPrintable(path), qPrintable(f.errorString()));
        total += piece.size();
    });
    f.close();
    return total;
}

QByteArray fsFileBytes(const FsShape &shape)
{
    QByteArray all;
    generate(shape, [&](const QByteArray &piece) { all += piece; });
    return all;
}

QString fsChecksum(const FsShape &shape)
{
    return QStringLiteral("FFFF0000%1").arg(shape.variant, 8, 16, QLatin1Char('0')).toUpper();
}

QString writeQn2f55File(const QString &dir)
{
    FsShape shape;
    shape.idcode = qn::QN2F_55_ID;
    shape.usercode = QStringLiteral("5EED0055");
    shape.frameLines = 2038;
    // 2038 lines of 44288 digits is about 90 million digits, plus the line ends.
    shape.frameWidth = 44288;
    const QString path = dir + QStringLiteral("/qn2f55.fs");
    writeFsFile(path, shape);
    return path;
}

} // namespace pktest
