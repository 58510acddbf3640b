/*
 * Builds byte images as lists of two-digit capital hex texts. A .bin file is read whole and split
 * into 32-bit words, and an .ini file is reordered word by word. A .fs file's data lines go
 * through bin2hex and appendPairs. contents picks the reader by the name's ending and pads with
 * "FF" to a multiple of 256. Every entry of a given value is the one shared text from byteText.
 */
#include "bitstream/byteimage.h"

#include "bitstream/base_transform.h"
#include "bitstream/codepoints.h"
#include "bitstream/fslinereader.h"
#include "bitstream/inputfile.h"
#include "catalog/errors.h"
#include "catalog/windowtext.h"

#include <QDir>

#include <vector>

namespace byteimage {

namespace {

// Appends a capital hexadecimal text cut into pieces of two from the left;
// an odd last piece has one digit.
void appendPairs(QStringList &out, const QByteArray &hex)
{
    auto digit = [](char c) { return base_transform::digitValue(QLatin1Char(c)); };
    const int n = hex.size();
    // bin2hex gives capital digits, which digitValue reads. For example, "ABC" gives "AB" and "C".
    int i = 0;
    for (; i + 1 < n; i += 2)
        out.append(byteText(digit(hex[i]) * 16 + digit(hex[i + 1])));
    if (i < n)
        out.append(QString(QLatin1Char(hex[i])));
}

void appendFsEntries(QStringList &out, const QString &fsFileName)
{
    FsLineReader reader(fsFileName);
    const char *p;
    int n;
    while (reader.nextDataLine(p, n)) {
        try {
            // An ASCII line is converted where it lies; any other line is decoded by the reader
            // first.
            if (FsLineReader::isAscii(p, n))
                appendPairs(out, base_transform::bin2hex(QByteArray::fromRawData(p, n)));
            else
                appendPairs(out, base_transform::bin2hex(reader.decodeText(p, n)).toLatin1());
        } catch (const qn::ConversionError &e) {
            // The conversion fault is thrown again with the line number and the file name.
            throw qn::ConversionError(
                qn::WindowText::tr("Line %1 of the bitstream file \"%2\" is "
                                                          "not a binary data line (%3)")
                    .arg(reader.lineNumber())
                    .arg(QDir::toNativeSeparators(fsFileName), e.text()));
        }
    }
}

} // namespace

const QString &byteText(int value)
{
    static const std::vector<QString> table = [] {
        std::vector<QString> t;
        t.reserve(256);
        for (int v = 0; v < 256; ++v)
            t.push_back(QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper());
        return t;
    }();
    // value must be 0 to 255. The table is built once, on first use.
    return table[static_cast<size_t>(value)];
}

void appendFill(QStringList &out, int count)
{
    out.reserve(out.size() + count);
    for (int i = 0; i < count; ++i)
        out.append(byteText(0xFF));
}

QStringList binEntries(const QString &binFileName)
{
    QByteArray bytes = inputfile::readAll(binFileName);
    // Zero bytes pad the data to a multiple of 16, so every 4-byte word read below exists.
    if (bytes.size() % 16)
        bytes.append(QByteArray(16 - bytes.size() % 16, '\0'));
    QStringList out;
    out.reserve(bytes.size());
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    // Each word's bytes go last first: 01 02 03 04 gives "04", "03", "02", "01".
    for (int word = 0; word < bytes.size(); word += 4)
        for (int k = 3; k >= 0; --k)
            out.append(byteText(b[word + k]));
    return out;
}

QStringList iniEntries(const QString &iniFileName)
{
    QStringList out;
    FsLineReader reader(iniFileName);
    const char *p;
    int n;
    while (reader.next(p, n)) {
        FsLineReader::trim(p, n);
        const CodePoints line = reader.characters(p, n);
        // The four groups of eight characters are put last first:
        // "00112233445566778899AABBCCDDEEFF" becomes "CCDDEEFF8899AABB4455667700112233". The
        // missing groups of a short line are empty.
        const CodePoints formed(line.mid(24, 8) + line.mid(16, 8) + line.mid(8, 8) + line.mid(0, 8));
        for (int i = 0; i < formed.size(); i += 2)
            out.append(formed.mid(i, 2).toUpper());
    }
    return out;
}

QStringList contents(const QString &fileName)
{
    QStringList out;
    if (fileName.endsWith(QLatin1String(".bin"))) {
        out = binEntries(fileName);
    } else if (fileName.endsWith(QLatin1String(".ini"))) {
        out = iniEntries(fileName);
    } else if (fileName.endsWith(QLatin1String(".fs"))) {
        appendFill(out, 20);
        appendFsEntries(out, fileName);
    } else {
        return out;
    }
    // For example, 300 entries get 212 "FF" to make 512, and an empty list gets none.
    if (out.size() % 256)
        appendFill(out, 256 - out.size() % 256);
    return out;
}

} // namespace byteimage
