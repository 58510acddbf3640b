#include "bitstream/bitstreamtxt.h"

#include "bitstream/base_transform.h"
#include "catalog/devices.h"
#include "catalog/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <algorithm>

namespace bitstream {

namespace {

const QString FF = QStringLiteral("FF");
constexpr int TOTAL_ADDRESS_COUNT = 2038;
constexpr int TOTAL_BYTES_OF_ONE_ADDRESS = 5536;

QByteArray readWhole(const QString &path)
{
    if (QFileInfo(path).isDir())
        throw qn::FileError(QStringLiteral("Cannot read \"%1\": it is a folder, not a file").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw qn::FileError(QStringLiteral("Cannot open \"%1\": %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw qn::FileError(QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString()));
    return bytes;
}

// The file's lines in the system's text encoding, each stripped of blanks at
// both ends; any line-end convention.
QStringList readStrippedLines(const QString &path)
{
    const QByteArray bytes = readWhole(path);
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForLocale()->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        throw qn::FileError(
            QStringLiteral("Cannot read \"%1\": it is not text in the system's encoding").arg(path));
    QStringList lines;
    int start = 0;
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        lines << text.mid(start, i - start).trimmed();
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines << text.mid(start).trimmed();
    return lines;
}

// A raw image: 32-bit little-endian words, each entered most significant
// byte first; a short last 16-byte piece is filled with zero bytes.
void appendBinImage(const QString &path, QStringList &out)
{
    QByteArray bytes = readWhole(path);
    if (bytes.size() % 16)
        bytes.append(16 - bytes.size() % 16, '\0');
    for (int word = 0; word < bytes.size(); word += 4)
        for (int k = 3; k >= 0; --k)
            out << QStringLiteral("%1").arg(quint8(bytes.at(word + k)), 2, 16, QLatin1Char('0')).toUpper();
}

// A hex-text image: each line holds four 32-bit words, entered last word
// first; the text is cut into pairs from the left.
void appendIniImage(const QString &path, QStringList &out)
{
    for (const QString &line : readStrippedLines(path)) {
        const QString words = line.mid(24, 8) + line.mid(16, 8) + line.mid(8, 8) + line.mid(0, 8);
        for (int i = 0; i < words.size(); i += 2)
            out << words.mid(i, 2).toUpper();
    }
}

void appendFill(QStringList &out, int count)
{
    for (int i = 0; i < count; ++i)
        out << FF;
}

} // namespace

BitStreamTxt::BitStreamTxt(const QString &bitStreamFilePath_, const QString &deviceID)
    : bitStreamFilePath(bitStreamFilePath_), bitType(2), addrLength(0)
{
    const qn::Device *device = qn::getDeviceByIdcode(deviceID);
    addrLength = device ? device->addr_length : 0;
    bitstream_info = QVariantMap{
        {QStringLiteral("USER_CODE"), QStringLiteral("00000000")},
        {QStringLiteral("CHECK_SUM"), QStringLiteral("0000")},
        {QStringLiteral("WITH_CRC"), true},
        {QStringLiteral("ID_CODE"), QStringLiteral("00000000")},
        {QStringLiteral("DEVICE_ID"), QStringLiteral("00000000")},
        {QStringLiteral("THE_TOTAL_BYTES_OF_ONE_ADDRESS"), TOTAL_BYTES_OF_ONE_ADDRESS},
    };
}

void BitStreamTxt::setBitType(int type_int)
{
    bitType = type_int;
}

int BitStreamTxt::readDataTotalAddressDec() const
{
    return TOTAL_ADDRESS_COUNT;
}

QString BitStreamTxt::readDataTotalAddressHex() const
{
    return base_transform::dec2hex(quint64(readDataTotalAddressDec())).rightJustified(4, QLatin1Char('0'));
}

std::optional<bool> BitStreamTxt::readBitstream_info()
{
    if (!QFileInfo::exists(bitStreamFilePath))
        return false;
    const QStringList lines = readStrippedLines(bitStreamFilePath);
    if (!lines.isEmpty() && lines.first() != QLatin1String("11111111"))
        bitstream_info[QStringLiteral("CHECK_SUM")] = base_transform::bin2hex(lines.first());
    return std::nullopt;
}

std::optional<bool> BitStreamTxt::readBitStreamFileToDataBuffer()
{
    if (!QFileInfo::exists(bitStreamFilePath))
        return false;
    if (bitStreamFilePath.endsWith(QLatin1String(".bin"))) {
        appendBinImage(bitStreamFilePath, bitStreamDataBuffer);
        appendFill(bitStreamDataBuffer, 256);
        return true;
    }
    if (bitStreamFilePath.endsWith(QLatin1String(".ini"))) {
        appendIniImage(bitStreamFilePath, bitStreamDataBuffer);
        appendFill(bitStreamDataBuffer, 256);
        return true;
    }
    if (bitStreamFilePath.endsWith(QLatin1String(".fs"))) {
        readFsLines();
        return true;
    }
    return std::nullopt;
}

void BitStreamTxt::readFsLines()
{
    const QStringList lines = readStrippedLines(bitStreamFilePath);
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (i == 0 && line != QLatin1String("11111111")) {
            bitstream_info[QStringLiteral("CHECK_SUM")] = base_transform::bin2hex(line);
            continue;
        }
        if (line.size() < 3)
            continue;
        int take = line.size();
        if (bitType == 1) {
            if (line.size() < 500)
                continue;
            take = addrLength * 8;
            if (line.size() > take)
                line.chop(64);
        }
        QString lineText;
        for (int start = 0; start < take; start += 8) {
            const QString group = line.mid(start, 8);
            if (bitType < 3) {
                QString reversed = group;
                std::reverse(reversed.begin(), reversed.end());
                lineText += base_transform::bin2hex(reversed);
            } else if (bitType <= 4) {
                bitStreamDataBuffer << base_transform::bin2hex(group);
            }
        }
        if (bitType < 3)
            bitStreamDataBuffer << lineText;
    }
    if (bitType >= 3)
        for (int i = 0; i < BITFILE_ENDING_FLAGS.size(); i += 2)
            bitStreamDataBuffer << BITFILE_ENDING_FLAGS.mid(i, 2);
    if (bitType == 3) {
        QStringList front;
        appendFill(front, 20);
        bitStreamDataBuffer = front + bitStreamDataBuffer;
        appendFill(bitStreamDataBuffer, 256);
    }
}

} // namespace bitstream
