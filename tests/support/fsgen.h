#pragma once
// Synthetic bitstream text files (.fs) for tests and benchmarks. The content
// is invented: a few comment lines, a short header of 64-bit data lines that
// carries the id code (data line 3, bits 32 to 63), the frame lines of
// pseudo-random bits, and a short footer whose fifth line from the end
// carries the user code.
#include <QByteArray>
#include <QString>

namespace pktest {

struct FsShape {
    QString idcode = QStringLiteral("00000000");   // 8 hexadecimal digits
    QString usercode = QStringLiteral("00000000"); // 8 hexadecimal digits
    int frameLines = 4;                            // data lines of frame data
    int frameWidth = 64;                           // digits per frame line
    bool encrypted = false;                        // puts the marker in data line 2
    QByteArray lineEnd = "\n";
    quint32 variant = 1;
};

// Writes the file in large pieces; fails the calling test through qFatal
// when the file cannot be written. Returns the number of bytes written.
qint64 writeFsFile(const QString &path, const FsShape &shape);

// The whole file in memory, for small fixtures.
QByteArray fsFileBytes(const FsShape &shape);

// The header's checksum line (data line 0) as the reader reads it.
QString fsChecksum(const FsShape &shape);

// A bitstream the size of the largest catalogue device (QN2F-55: 2038 frame
// lines of 44288 digits, about 90 MB) with its id code, written as
// dir/qn2f55.fs. Returns the path.
QString writeQn2f55File(const QString &dir);

} // namespace pktest
