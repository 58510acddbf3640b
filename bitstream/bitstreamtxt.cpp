#include "bitstream/bitstreamtxt.h"

#include "bitstream/base_transform.h"
#include "catalog/devices.h"
#include "catalog/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <memory>

namespace bitstream {

namespace {

const QString FF = QStringLiteral("FF");
constexpr int TOTAL_ADDRESS_COUNT = 2038;
constexpr int TOTAL_BYTES_OF_ONE_ADDRESS = 5536;

QString cannotRead(const QString &path, const QString &fault)
{
    return QStringLiteral("Cannot read \"%1\": %2").arg(path, fault);
}

void openForReading(QFile &file)
{
    if (QFileInfo(file.fileName()).isDir())
        throw qn::FileError(cannotRead(file.fileName(), QStringLiteral("it is a folder, not a file")));
    if (!file.open(QIODevice::ReadOnly))
        throw qn::FileError(
            QStringLiteral("Cannot open \"%1\": %2").arg(file.fileName(), file.errorString()));
}

// Calls onLine with each line of the file, stripped of blanks at both ends,
// in the system's text encoding and with any line-end convention. Streams the
// file, so that a large bitstream is never held whole.
template <class OnLine>
void forEachStrippedLine(const QString &path, OnLine onLine)
{
    QFile file(path);
    openForReading(file);
    const std::unique_ptr<QTextDecoder> decoder(QTextCodec::codecForLocale()->makeDecoder());
    QString pending;
    bool afterCR = false;
    for (;;) {
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                throw qn::FileError(cannotRead(path, file.errorString()));
            break;
        }
        const QString text = decoder->toUnicode(chunk);
        if (decoder->hasFailure())
            throw qn::FileError(cannotRead(path, QStringLiteral("it is not text in the system's encoding")));
        int from = 0;
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (afterCR) {
                afterCR = false;
                if (c == QLatin1Char('\n')) {
                    from = i + 1;
                    continue;
                }
            }
            if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
                continue;
            pending.append(text.constData() + from, i - from);
            onLine(pending.trimmed());
            pending.clear();
            from = i + 1;
            afterCR = c == QLatin1Char('\r');
        }
        pending.append(text.constData() + from, text.size() - from);
    }
    if (decoder->needsMoreData())
        throw qn::FileError(cannotRead(path, QStringLiteral("it is not text in the system's encoding")));
    if (!pending.isEmpty())
        onLine(pending.trimmed());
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

// bin2hex of the n (at most 8) digits, taken last first when reversed.
// Eight binary digits, by far the usual group, skip the general conversion,
// which handles (and refuses) everything else.
QString groupHex(const QChar *digits, int n, bool reversed)
{
    QChar group[8];
    for (int k = 0; k < n; ++k)
        group[k] = digits[reversed ? n - 1 - k : k];
    if (n == 8) {
        int value = 0;
        int k = 0;
        for (; k < 8 && (group[k] == QLatin1Char('0') || group[k] == QLatin1Char('1')); ++k)
            value = value << 1 | (group[k] == QLatin1Char('1'));
        if (k == 8)
            return byteEntries().at(value);
    }
    return base_transform::bin2hex(QString(group, n));
}

// A raw image: 32-bit little-endian words, each entered most significant
// byte first; a short last 16-byte piece is filled with zero bytes.
void appendBinImage(const QString &path, QStringList &out)
{
    QFile file(path);
    openForReading(file);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw qn::FileError(cannotRead(path, file.errorString()));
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
    forEachStrippedLine(path, [&out](const QString &line) {
        const QString words = line.mid(24, 8) + line.mid(16, 8) + line.mid(8, 8) + line.mid(0, 8);
        for (int i = 0; i < words.size(); i += 2)
            out << words.mid(i, 2).toUpper();
    });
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
    // Every line is read, as a text file is, but only the first one counts.
    bool first = true;
    forEachStrippedLine(bitStreamFilePath, [this, &first](const QString &line) {
        if (first && line != QLatin1String("11111111"))
            bitstream_info[QStringLiteral("CHECK_SUM")] = base_transform::bin2hex(line);
        first = false;
    });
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
    int number = 0;
    forEachStrippedLine(bitStreamFilePath, [this, &number](const QString &stripped) {
        const int i = number++;
        if (i == 0 && stripped != QLatin1String("11111111")) {
            bitstream_info[QStringLiteral("CHECK_SUM")] = base_transform::bin2hex(stripped);
            return;
        }
        if (stripped.size() < 3)
            return;
        QStringRef line(&stripped);
        int take = line.size();
        if (bitType == 1) {
            if (line.size() < 500)
                return;
            take = addrLength * 8;
            if (line.size() > take)
                line.chop(64);
        }
        QString lineText;
        if (bitType < 3)
            lineText.reserve(take / 4 + 1);
        for (int start = 0; start < take; start += 8) {
            const int n = qBound(0, line.size() - start, 8);
            if (bitType < 3)
                lineText += groupHex(line.constData() + start, n, true);
            else if (bitType <= 4)
                bitStreamDataBuffer << groupHex(line.constData() + start, n, false);
        }
        if (bitType < 3)
            bitStreamDataBuffer << lineText;
    });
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
