#include "link/devop.h"

#include "bitstream/base_transform.h"
#include "catalog/devices.h"
#include "catalog/errors.h"
#include "catalog/regularfile.h"

using namespace std::chrono_literals;

namespace {

// A one-byte field: the argument's text, zero-filled to two characters and
// read as a hex pair (5 -> 05, 33 -> 33). A longer text would shift every
// later byte of the frame, so it is refused.
QString twoDigit(const QString &text)
{
    if (text.size() > 2)
        throw qn::ConversionError(QStringLiteral("Value does not fit a one-byte field"));
    return text.rightJustified(2, QLatin1Char('0'));
}

QString twoDigit(int value)
{
    return twoDigit(QString::number(value));
}

// Four bytes, most significant first.
QString count32(quint64 value)
{
    if (value > 0xFFFFFFFFull)
        throw qn::ConversionError(QStringLiteral("Count does not fit 32 bits"));
    return base_transform::dec2hex(value).rightJustified(8, QLatin1Char('0'));
}

// A hex field of fixed width. Odd lengths and stray characters already fail
// in _B; a whole but wrong number of bytes would misalign the box's reading
// of the frame.
void checkWidth(const QString &text, int digits, const QString &what)
{
    if (text.size() != digits)
        throw qn::ConversionError(
            QStringLiteral("%1 must be %2 hexadecimal digits").arg(what).arg(digits));
}

} // namespace

void DevOp::setVCC(int line, int value, bool enhance)
{
    SerialWR w;
    const QByteArray frame = _B(QStringLiteral("08%1%2%3")
                                    .arg(twoDigit(line), twoDigit(value),
                                         enhance ? QStringLiteral("05") : QStringLiteral("00")));
    w.write(frame);
    w.waitAck();
}

void DevOp::setVerification(int value)
{
    SerialWR w;
    w.write(_B(QStringLiteral("09") + twoDigit(value)));
    w.waitAck();
}

void DevOp::setDelay(const QString &value)
{
    SerialWR w;
    w.write(_B(QStringLiteral("020202") + twoDigit(value)));
    w.waitAck();
}

void DevOp::writeProgedCounter(quint64 value)
{
    const QByteArray frame = _B(QStringLiteral("0202") + count32(value));
    SerialWR w;
    w.write(frame);
    w.waitAck();
}

void DevOp::clearProgedCounter()
{
    SerialWR w;
    w.write(_B(QStringLiteral("0203")));
    w.waitAck();
}

void DevOp::writeKey(const QString &key)
{
    const QByteArray frame = _B(QStringLiteral("0303") + key);
    checkWidth(key, 32, QStringLiteral("The key"));
    SerialWR w;
    w.write(frame);
    sleepPrecise(1s);
    w.waitAck();
}

void DevOp::clearSpi()
{
    SerialWR w;
    w.write(_B(QStringLiteral("0102")));
    sleepPrecise(100ms);
    w.waitAck();
}

void DevOp::programBitStreamFile(const QByteArray &contents, const qn::Device *device,
                                 const ProgressCallback &call_back)
{
    SerialWR w;
    const quint64 total = quint64(contents.size());
    const QByteArray header = _B(QStringLiteral("0101") + count32(total) + device->idcode);
    checkWidth(device->idcode, 8, QStringLiteral("The id code"));
    w.write(header);
    // The box does not acknowledge the header; whatever it answers is
    // dropped by the discard before the first block.
    sleepPrecise(500ms);
    w.transferBlocks(contents, call_back);
    sleepPrecise(500ms);
    w.write(_B(QStringLiteral("0505")));
}

void DevOp::updateFW(const QString &binfile, const ProgressCallback &call_back)
{
    SerialWR w;
    w.write(_B(QStringLiteral("0404")));
    sleepPrecise(100ms);
    w.waitAck();
    QByteArray image;
    const QString fault = qn::readRegularFile(binfile, image, kMaxFirmwareSize);
    if (!fault.isEmpty())
        throw qn::FileError(QStringLiteral("%1: %2").arg(binfile, fault));
    w.transferBlocks(image, call_back);
    sleepPrecise(500ms);
    w.write(_B(QStringLiteral("0606")));
}

void DevOp::resetVCC()
{
    SerialWR w;
    w.write(_B(QStringLiteral("08000000")));
}
