/*
 * FsFile reads the data lines of a .fs file once, in its constructor, and answers every query from
 * them. Each of the other queries calls isEncrypted first, which also makes them fail for one or
 * two data lines. binaryField turns a line's binary digits, from a given character on, into hex
 * and names the field in any error.
 */
#include "bitstream/fsfile.h"

#include "bitstream/base_transform.h"
#include "bitstream/byteimage.h"
#include "bitstream/codepoints.h"
#include "bitstream/fslinereader.h"
#include "catalog/errors.h"
#include "catalog/windowtext.h"

#include <QDir>
#include <QFileInfo>

namespace {

const char kEncryptionMarker[] = "1010010111001011";
// The fields an error may name, in the window's language.
const char *const kIdcode = QT_TRANSLATE_NOOP("MainWindow", "id code");
const char *const kUsercode = QT_TRANSLATE_NOOP("MainWindow", "user code");

} // namespace

FsFile::FsFile(const QString &fsFileName)
    : fsFileName(fsFileName),
      lines(fsFileName.endsWith(QLatin1String(".fs")) ? readlines(fsFileName) : FsLines())
{
}

FsLines FsFile::readlines(const QString &fsFileName)
{
    FsLines out;
    if (!QFileInfo::exists(fsFileName))
        return out;
    FsLineReader reader(fsFileName);
    out.reserveText(reader.fileSize());
    const char *p;
    int n;
    while (reader.nextDataLine(p, n)) {
        // A line that appendBinary takes is finished. Otherwise it is kept as text: ASCII as it
        // lies, any other line decoded first.
        if (out.appendBinary(p, n))
            continue;
        if (FsLineReader::isAscii(p, n))
            out.append(p, n);
        else
            out.append(reader.decodeLine(p, n));
    }
    return out;
}

QStringList FsFile::contents(const QString &fsFileName) { return byteimage::contents(fsFileName); }

void FsFile::requireLines(int count, const char *field, const char *place) const
{
    if (lines.size() < count)
        throw qn::IndexError(
            qn::WindowText::tr("The bitstream file \"%1\" has only %2 data line(s); its %3 belongs in %4")
                .arg(QDir::toNativeSeparators(fsFileName))
                .arg(lines.size())
                .arg(qn::WindowText::tr(field), qn::WindowText::tr(place)));
}

bool FsFile::isEncrypted() const
{
    // No data lines, as for a missing file, count as encrypted, so the queries give their zero
    // texts.
    if (lines.isEmpty())
        return true;
    requireLines(3, QT_TRANSLATE_NOOP("MainWindow", "encryption marker"),
                 QT_TRANSLATE_NOOP("MainWindow", "data line 2"));
    return lines.at(2).contains(kEncryptionMarker);
}

QString FsFile::binaryField(int index, int from, const char *what) const
{
    // from counts code points, so a character beyond U+FFFF counts as one. The index named in an
    // error counts data lines from 0.
    const QString part = CodePoints::fromUtf8(lines.at(index)).mid(from);
    try {
        return base_transform::bin2hex(part);
    } catch (const qn::ConversionError &e) {
        throw qn::ConversionError(qn::WindowText::tr("The %1 in data line %2 of the bitstream file "
                                                     "\"%3\" is not a binary number (%4)")
                                      .arg(qn::WindowText::tr(what))
                                      .arg(index)
                                      .arg(QDir::toNativeSeparators(fsFileName), e.text()));
    }
}

QString FsFile::idcode() const
{
    if (isEncrypted())
        return QStringLiteral("00000000");
    requireLines(4, kIdcode, QT_TRANSLATE_NOOP("MainWindow", "data line 3"));
    return binaryField(3, 32, kIdcode);
}

QString FsFile::chksum() const
{
    if (isEncrypted())
        return QStringLiteral("0000");
    return binaryField(0, 0, QT_TRANSLATE_NOOP("MainWindow", "checksum"));
}

QString FsFile::usercode() const
{
    if (isEncrypted())
        return QStringLiteral("00000000");
    requireLines(5, kUsercode, QT_TRANSLATE_NOOP("MainWindow", "the fifth data line from the end"));
    return binaryField(lines.size() - 5, 32, kUsercode);
}
