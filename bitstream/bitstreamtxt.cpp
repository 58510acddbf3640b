#include "bitstream/bitstreamtxt.h"

#include "bitstream/base_transform.h"
#include "bitstream/fsfile.h"
#include "catalog/devices.h"
#include "catalog/errors.h"

#include <QFileInfo>
#include <QVector>

#include <algorithm>

namespace {

constexpr int TOTAL_ADDRESS_COUNT = 2038;
constexpr int TOTAL_BYTES_OF_ONE_ADDRESS = 5536;
const QString FF = QStringLiteral("FF");

void appendFill(QStringList &out, int count)
{
    for (int i = 0; i < count; ++i)
        out << FF;
}

// The entries of the 256 byte values, shared by every entry of that value.
const QStringList &byteEntries()
{
    static const QStringList entries = [] {
        QStringList l;
        for (int v = 0; v < 256; ++v)
            l << QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
        return l;
    }();
    return entries;
}

// One stripped physical line, as bytes when it is ASCII and as decoded
// code points otherwise, so that lengths, cuts and groups count characters
// (a character beyond the basic plane is one, not a surrogate pair).
class Line {
public:
    Line(FsLineReader &reader, const char *p, int n)
    {
        FsLineReader::trim(p, n);
        if (FsLineReader::isAscii(p, n)) {
            m_ascii = p;
            m_size = n;
        } else {
            m_text = QString::fromUtf8(reader.decodeLine(p, n)).toUcs4();
            m_size = m_text.size();
        }
    }
    int size() const { return m_size; }
    void chop(int n) { m_size = qMax(0, m_size - n); }
    bool operator==(const char *ascii) const
    {
        return m_ascii && QLatin1String(m_ascii, m_size) == QLatin1String(ascii);
    }
    QString mid(int from, int n, bool reversed = false) const
    {
        if (n <= 0)
            return QString();
        if (m_ascii) {
            QString s = QString::fromLatin1(m_ascii + from, n);
            if (reversed)
                std::reverse(s.begin(), s.end());
            return s;
        }
        QVector<uint> part = m_text.mid(from, n);
        if (reversed)
            std::reverse(part.begin(), part.end());
        return QString::fromUcs4(part.constData(), part.size());
    }
    QString all() const { return mid(0, m_size); }

    // bin2hex of the n (at most 8) characters from position from, taken last
    // first when reversed. Eight binary digits, by far the usual group, skip
    // the general conversion, which handles (and refuses) everything else.
    QString groupHex(int from, int n, bool reversed) const
    {
        if (m_ascii && n == 8) {
            int value = 0;
            int k = 0;
            for (; k < 8; ++k) {
                const char c = m_ascii[from + (reversed ? 7 - k : k)];
                if (c != '0' && c != '1')
                    break;
                value = value << 1 | (c - '0');
            }
            if (k == 8)
                return byteEntries().at(value);
        }
        return base_transform::bin2hex(mid(from, n, reversed));
    }

private:
    const char *m_ascii = nullptr;
    QVector<uint> m_text;
    int m_size = 0;
};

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
    FsLineReader reader(bitStreamFilePath);
    const char *p;
    int n;
    // Every line is read, as a text file is, but only the first one counts;
    // a line that does not decode fails the read before the checksum is set.
    std::optional<QString> first;
    for (bool isFirst = true; reader.next(p, n); isFirst = false) {
        const Line line(reader, p, n);
        if (isFirst && !(line == "11111111"))
            first = line.all();
    }
    if (first)
        bitstream_info[QStringLiteral("CHECK_SUM")] = base_transform::bin2hex(*first);
    return std::nullopt;
}

std::optional<bool> BitStreamTxt::readBitStreamFileToDataBuffer()
{
    if (!QFileInfo::exists(bitStreamFilePath))
        return false;
    if (bitStreamFilePath.endsWith(QLatin1String(".bin"))) {
        bitStreamDataBuffer += FsFile::binEntries(bitStreamFilePath);
        appendFill(bitStreamDataBuffer, 256);
        return true;
    }
    if (bitStreamFilePath.endsWith(QLatin1String(".ini"))) {
        bitStreamDataBuffer += FsFile::iniEntries(bitStreamFilePath);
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
    FsLineReader reader(bitStreamFilePath);
    const char *p;
    int n;
    for (int i = 0; reader.next(p, n); ++i) {
        Line line(reader, p, n);
        if (i == 0 && !(line == "11111111")) {
            bitstream_info[QStringLiteral("CHECK_SUM")] = base_transform::bin2hex(line.all());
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
        if (bitType < 3)
            lineText.reserve(take / 4 + 1);
        for (int start = 0; start < take; start += 8) {
            const int len = qBound(0, line.size() - start, 8);
            if (bitType < 3)
                lineText += line.groupHex(start, len, true);
            else if (bitType <= 4)
                bitStreamDataBuffer << line.groupHex(start, len, false);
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
