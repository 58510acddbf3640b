/*
 * Fills BitStreamTxt's buffer with hexadecimal texts from a bitstream file, choosing the reader by
 * the name's ending. .bin and .ini images come from byteimage. .fs lines are read through
 * FsLineReader and cut into groups of eight binary digits, each group converted to hexadecimal in
 * the layout that bitType picks. Entries are always appended, so a later read adds to what earlier
 * ones left. The first .fs line also sets "CHECK_SUM" in bitstream_info.
 */
#include "bitstream/bitstreamtxt.h"

#include "bitstream/base_transform.h"
#include "bitstream/byteimage.h"
#include "bitstream/codepoints.h"
#include "bitstream/fslinereader.h"
#include "catalog/devices.h"
#include "catalog/errors.h"

#include <QFileInfo>

#include <algorithm>

namespace {

constexpr int TOTAL_ADDRESS_COUNT = 2038;
constexpr int TOTAL_BYTES_OF_ONE_ADDRESS = 5536;

// bin2hex of the n (at most 8) characters of a line from position from,
// taken last first when reversed. Eight binary digits, by far the usual
// group, skip the general conversion, which handles (and refuses)
// everything else.
QString groupHex(const CodePoints &line, int from, int n, bool reversed)
{
    // A line viewed in place has ASCII bytes. With reversed set, the group is read from its eighth
    // character back, so "00000001" gives "80".
    const char *ascii = line.asciiData();
    if (ascii && n == 8) {
        int value = 0;
        int k = 0;
        for (; k < 8; ++k) {
            const char c = ascii[from + (reversed ? 7 - k : k)];
            if (c != '0' && c != '1')
                break;
            value = value << 1 | (c - '0');
        }
        if (k == 8)
            return byteimage::byteText(value);
    }
    return base_transform::bin2hex(line.mid(from, n, reversed));
}

// One stripped physical line.
CodePoints lineAt(const FsLineReader &reader, const char *p, int n)
{
    // An ASCII result looks at the reader's buffer, so it stays valid only until the reader's next
    // call.
    FsLineReader::trim(p, n);
    return reader.characters(p, n);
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
    // 2038 is "7F6" in hexadecimal, padded to "07F6".
    return base_transform::dec2hex(quint64(readDataTotalAddressDec())).rightJustified(4, QLatin1Char('0'));
}

std::optional<bool> BitStreamTxt::readBitstream_info()
{
    if (!QFileInfo::exists(bitStreamFilePath))
        return false;
    FsLineReader reader(bitStreamFilePath);
    const char *p;
    int n;
    // Every line is read, as a text file is, but only the first one counts;
    // a line that does not decode fails the read before the checksum is set.
    std::optional<QString> first;
    for (bool isFirst = true; reader.next(p, n); isFirst = false) {
        const CodePoints line = lineAt(reader, p, n);
        // The first line is copied with mid(0) because the viewed buffer changes on the next read.
        // A first line of "11111111" leaves the default checksum.
        if (isFirst && !(line == QLatin1String("11111111")))
            first = line.mid(0);
    }
    if (first)
        bitstream_info[QStringLiteral("CHECK_SUM")] = base_transform::bin2hex(*first);
    // Even after a successful read the result is nullopt, never true.
    return std::nullopt;
}

std::optional<bool> BitStreamTxt::readBitStreamFileToDataBuffer()
{
    if (!QFileInfo::exists(bitStreamFilePath))
        return false;
    if (bitStreamFilePath.endsWith(QLatin1String(".bin"))) {
        bitStreamDataBuffer += byteimage::binEntries(bitStreamFilePath);
        // Here 256 "FF" entries are added whatever the count, not just enough to reach a multiple
        // of 256.
        byteimage::appendFill(bitStreamDataBuffer, 256);
        return true;
    }
    if (bitStreamFilePath.endsWith(QLatin1String(".ini"))) {
        bitStreamDataBuffer += byteimage::iniEntries(bitStreamFilePath);
        byteimage::appendFill(bitStreamDataBuffer, 256);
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
    FsLineReader reader(bitStreamFilePath);
    const char *p;
    int n;
    for (int i = 0; reader.next(p, n); ++i) {
        CodePoints line = lineAt(reader, p, n);
        // A first line other than "11111111" only gives the checksum. A first line of "11111111"
        // is handled as data.
        if (i == 0 && !(line == QLatin1String("11111111"))) {
            bitstream_info[QStringLiteral("CHECK_SUM")] = base_transform::bin2hex(line.mid(0));
            continue;
        }
        // Lines under three characters, blank ones among them, add nothing.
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
        if (bitType < 3)
            lineText.reserve(take / 4 + 1);
        // Types 1 and 2 join a line's groups into one entry, each group's bits reversed. Types 3
        // and 4 make one entry per group, in order. Higher types add no line entries.
        for (int start = 0; start < take; start += 8) {
            // The last group may be shorter than eight: 20 characters give groups of 8, 8 and 4.
            const int len = qBound(0, line.size() - start, 8);
            if (bitType < 3)
                lineText += groupHex(line, start, len, true);
            else if (bitType <= 4)
                bitStreamDataBuffer << groupHex(line, start, len, false);
        }
        if (bitType < 3)
            bitStreamDataBuffer << lineText;
    }
    // For types 3 and up, "77777777" adds four "77" entries.
    if (bitType >= 3)
        for (int i = 0; i < BITFILE_ENDING_FLAGS.size(); i += 2)
            bitStreamDataBuffer << BITFILE_ENDING_FLAGS.mid(i, 2);
    if (bitType == 3) {
        // The 20 front entries go before everything, also entries of earlier
        // calls: appended and rotated into place, so the buffer is never
        // copied whole.
        bitStreamDataBuffer.reserve(bitStreamDataBuffer.size() + 20 + 256);
        byteimage::appendFill(bitStreamDataBuffer, 20);
        // For example, [A, B] plus twenty "FF" rotates to twenty "FF" followed by A, B.
        std::rotate(bitStreamDataBuffer.begin(), bitStreamDataBuffer.end() - 20, bitStreamDataBuffer.end());
        byteimage::appendFill(bitStreamDataBuffer, 256);
    }
}
