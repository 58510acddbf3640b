#include "link/serialw.h"

#include "bitstream/base_transform.h"
#include "catalog/errors.h"
#include "catalog/qn.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QSerialPort>
#include <QSerialPortInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
#include <timeapi.h>
#endif

namespace {

QMutex enumeratorMutex;
PortEnumerator customEnumerator;

QList<PortEntry> platformPorts()
{
    QList<PortEntry> ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        PortEntry e;
        e.name = info.portName();
        e.hasUsbIds = info.hasVendorIdentifier() && info.hasProductIdentifier();
        e.vendorId = info.vendorIdentifier();
        e.productId = info.productIdentifier();
        ports.append(e);
    }
    return ports;
}

// QSerialPort reports a zero-byte read (the line hung up: the box was
// unplugged) as an error carrying whatever errno was left over, often from
// an unrelated ioctl. Presetting errno makes that report the I/O error it is;
// real failures overwrite it.
void presetHangUpErrno()
{
    errno = EIO;
}

[[noreturn]] void throwPortError(const QSerialPort &port)
{
    throw qn::LinkError(port.errorString());
}

// Runs one write or acknowledgement wait; `abandoned` stays set when it
// ends by an error.
template <typename Step>
void exchangeStep(bool &abandoned, Step &&step)
{
    abandoned = true;
    step();
    abandoned = false;
}

} // namespace

void setPortEnumerator(PortEnumerator e)
{
    QMutexLocker lock(&enumeratorMutex);
    customEnumerator = std::move(e);
}

QList<PortEntry> enumeratePorts()
{
    PortEnumerator e;
    {
        QMutexLocker lock(&enumeratorMutex);
        e = customEnumerator;
    }
    return e ? e() : platformPorts();
}

QByteArray _B(const QString &text)
{
    if (text.size() % 2 != 0)
        throw qn::ConversionError(QStringLiteral("Invalid hex frame: odd number of digits"));
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    for (int i = 0; i < text.size(); i += 2) {
        const int hi = base_transform::digitValue(text.at(i));
        const int lo = base_transform::digitValue(text.at(i + 1));
        if (hi < 0 || lo < 0)
            throw qn::ConversionError(QStringLiteral("Invalid hex frame: not a hexadecimal digit"));
        bytes.append(char(hi << 4 | lo));
    }
    return bytes;
}

bool stopThread()
{
    if (qn::QuitQueue->empty())
        return false;
    if (qn::QuitQueue->get() == QLatin1String("to_quit"))
        throw qn::LinkError(QStringLiteral("被用户终止"));
    return false;
}

void call_back1(const QVariant &value)
{
    std::fputs(QStringLiteral("call_back1:%1\n").arg(value.toString()).toLocal8Bit().constData(),
               stdout);
    std::fflush(stdout);
}

void sleepPrecise(std::chrono::microseconds d)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + d;
    // A sleeping thread wakes some hundreds of microseconds late on a busy
    // machine, more so in a virtual one, and a transfer pauses a thousand
    // times per 64 KiB. Sleep until just before the deadline and watch the
    // clock for the rest: never short, rarely long, about 3 % of a core.
    constexpr auto finalWatch = std::chrono::microseconds(300);
    if (d > finalWatch)
        std::this_thread::sleep_until(deadline - finalWatch);
    while (clock::now() < deadline) {
    }
}

SerialWR::SerialWR(const QString &com_port)
    : com_port(com_port)
{
    if (!com_port.isEmpty())
        port = openByName(com_port);
    else
        createPort();
}

SerialWR::~SerialWR()
{
    if (!port)
        return;
    // Bytes of a write or wait given up may sit in the driver for a box that
    // no longer reads them, and a USB serial driver's close waits for them
    // (up to 30 s on Linux). A finished exchange keeps its last bytes.
    if (m_abandoned && port->isOpen())
        port->clear(QSerialPort::Output);
    port->close();
}

std::unique_ptr<QSerialPort> SerialWR::openByName(const QString &name)
{
    auto p = std::make_unique<QSerialPort>(name);
    p->setBaudRate(QSerialPort::Baud9600);
    p->setDataBits(QSerialPort::Data8);
    p->setParity(QSerialPort::EvenParity);
    p->setStopBits(QSerialPort::OneStop);
    p->setFlowControl(QSerialPort::NoFlowControl);
    if (!p->open(QIODevice::ReadWrite))
        throwPortError(*p);
    // A port without modem-control lines (a pseudo-terminal) still serves.
    for (bool ok : {p->setDataTerminalReady(true), p->setRequestToSend(true)}) {
        if (!ok && p->error() != QSerialPort::UnsupportedOperationError)
            throwPortError(*p);
    }
    p->clearError();
    return p;
}

void SerialWR::createPort()
{
    const QList<PortEntry> ports = enumeratePorts();
    for (const PortEntry &e : ports) {
        if (!e.hasUsbIds || e.productId != PELLMARK_PRODUCT_ID || e.vendorId != PELLMARK_VENDOR_ID)
            continue;
        // Open the new match first, then let the earlier one go.
        std::unique_ptr<QSerialPort> next = openByName(e.name);
        if (port)
            port->close();
        port = std::move(next);
    }
}

QSerialPort &SerialWR::requirePort()
{
    if (!port)
        throw qn::LinkError(QStringLiteral("Serail Port Not Opened"));
    return *port;
}

void SerialWR::flushRxBuffer()
{
    QSerialPort &p = requirePort();
    if (!p.clear(QSerialPort::Input))
        throwPortError(p);
}

namespace {

void handToDriver(QSerialPort &p, const QByteArray &bytes)
{
    p.clearError();
    if (p.write(bytes) != bytes.size())
        throwPortError(p);
    // Hand every byte to the driver before the caller pauses or reads: the
    // pacing is measured on the line, not in our buffer. A box that stops
    // reading fills the driver's buffer and the wait would last until the
    // line hangs up, so it goes in slices: a slice in which no byte left
    // looks at the cancel mailbox; bytes leaving start a new slice.
    qint64 left = p.bytesToWrite();
    QDeadlineTimer slice(WRITE_SLICE_MS);
    while (left > 0) {
        presetHangUpErrno();
        if (!p.waitForBytesWritten(int(std::max<qint64>(0, slice.remainingTime())))) {
            if (p.error() != QSerialPort::TimeoutError)
                throwPortError(p);
            p.clearError();
        }
        const qint64 now = p.bytesToWrite();
        if (now < left) {
            left = now;
            slice.setRemainingTime(WRITE_SLICE_MS);
        } else if (slice.hasExpired()) {
            stopThread();
            slice.setRemainingTime(WRITE_SLICE_MS);
        }
    }
}

} // namespace

void SerialWR::sendAll(const QByteArray &bytes)
{
    QSerialPort &p = requirePort();
    if (bytes.isEmpty())
        return;
    exchangeStep(m_abandoned, [&] { handToDriver(p, bytes); });
}

void SerialWR::xwrite(const QByteArray &bytelist)
{
    sendAll(bytelist);
}

void SerialWR::write(const QByteArray &bytelist)
{
    requirePort();
    flushRxBuffer();
    sendAll(bytelist);
}

QByteArray SerialWR::readBytes(int size)
{
    QSerialPort &p = requirePort();
    QByteArray out;
    QDeadlineTimer deadline(READ_TIMEOUT_MS);
    while (out.size() < size) {
        if (p.bytesAvailable() == 0) {
            const qint64 left = deadline.remainingTime();
            if (left <= 0)
                break;
            p.clearError();
            presetHangUpErrno();
            if (!p.waitForReadyRead(int(left))) {
                if (p.error() == QSerialPort::TimeoutError || p.error() == QSerialPort::NoError)
                    break;
                throwPortError(p);
            }
        }
        out += p.read(size - out.size());
    }
    return out;
}

QVariant SerialWR::read(int size, int mode)
{
    const QByteArray bytes = readBytes(size);
    if (mode == 1)
        return convert_hex(bytes);
    return bytes;
}

QStringList SerialWR::convert_hex(const QByteArray &string)
{
    QStringList texts;
    texts.reserve(string.size());
    for (char c : string)
        texts.append(QStringLiteral("0x") + QString::number(quint8(c), 16));
    return texts;
}

void SerialWR::waitAck()
{
    static const QString ackText = convert_hex(QByteArray(1, char(ACK_BYTE))).first();
    exchangeStep(m_abandoned, [this] {
        for (;;) {
            stopThread();
            const QStringList reply = read(1).toStringList();
            if (!reply.isEmpty() && reply.first() == ackText)
                return;
        }
    });
}

namespace {
#ifdef Q_OS_WIN
// Windows sleeps in ticks of about 15.6 ms unless asked for finer ones; the
// piece pauses need 1 ms ticks for the length of a transfer.
struct FineTimerTicks {
    FineTimerTicks() { timeBeginPeriod(1); }
    ~FineTimerTicks() { timeEndPeriod(1); }
};
#else
struct FineTimerTicks {};
#endif
} // namespace

void SerialWR::transferBlocks(const QByteArray &data, const ProgressCallback &call_back)
{
    [[maybe_unused]] const FineTimerTicks ticks;
    const qint64 total = data.size();
    for (qint64 index = 0; index < total; index += BLOCK_SIZE) {
        flushRxBuffer();
        const QByteArray block = data.mid(int(index), BLOCK_SIZE);
        for (int offset = 0; offset < BLOCK_SIZE; offset += PIECE_SIZE) {
            const QByteArray piece = block.mid(offset, PIECE_SIZE);
            if (piece.isEmpty())
                break;
            xwrite(piece);
            if (piece.size() < PIECE_SIZE)
                break;
            sleepPrecise(PIECE_PAUSE);
        }
        if (block.size() == BLOCK_SIZE)
            waitAck();
        if (call_back)
            call_back(int(index * 100 / total));
        if (block.size() < BLOCK_SIZE)
            break;
    }
}
