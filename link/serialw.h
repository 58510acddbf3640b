#pragma once
// The serial link to the Pellmark: port discovery, hex frames, the
// acknowledgement wait, paced block transfer and the cancel check.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>

class QSerialPort;

constexpr quint8 ACK_BYTE = 0x5A;
constexpr int BLOCK_SIZE = 256, PIECE_SIZE = 64;

// The box's USB identity.
constexpr quint16 PELLMARK_VENDOR_ID = 0x0483;
constexpr quint16 PELLMARK_PRODUCT_ID = 0x5740;

// Read time-out, counted from the start of each read.
constexpr int READ_TIMEOUT_MS = 2000;
// A write has no time-out; it waits in slices of this length so that a
// cancel reaches a write that the box stopped taking.
constexpr int WRITE_SLICE_MS = 2000;
// Pause after every full piece of a data block.
constexpr std::chrono::milliseconds PIECE_PAUSE{10};

// Called with a whole percentage after each transferred block; empty = none.
using ProgressCallback = std::function<void(int)>;

// One serial port as the enumeration sees it.
struct PortEntry {
    QString name;
    bool hasUsbIds = false;
    quint16 vendorId = 0;
    quint16 productId = 0;
};
using PortEnumerator = std::function<QList<PortEntry>()>;

// Replaces the port enumeration (tests list a simulated box); an empty
// function restores the platform's own list.
void setPortEnumerator(PortEnumerator e);
QList<PortEntry> enumeratePorts();

// Hex text ("0102", "5a") to bytes. Throws qn::ConversionError for an odd
// number of characters or a character that is not a hex digit.
QByteArray _B(const QString &text);

// The cancel check: false when no token waits or a foreign token was taken;
// throws qn::LinkError("被用户终止") when "to_quit" was taken.
bool stopThread();

// Prints "call_back1:<value>" to standard output.
void call_back1(const QVariant &value);

// Blocks the calling thread for d: never less, and only microseconds more
// (a 10 ms pause stays 10 ms).
void sleepPrecise(std::chrono::microseconds d);

// One connection to the Pellmark for the duration of a scope: the
// constructor finds and opens the port (no box found leaves `port` empty and
// the first write fails), the destructor closes it. Every operation throws
// qn::LinkError with the platform's text on a port failure. When the last
// write or acknowledgement wait ended by an error (Cancel, a failing port),
// the close first drops the output the driver has not sent; otherwise that
// output (an end frame, say) still goes out.
class SerialWR {
public:
    // Opens `com_port` when given, else the last port carrying the box's USB
    // ids. Throws qn::LinkError when a port cannot be opened.
    explicit SerialWR(const QString &com_port = QString());
    ~SerialWR();
    SerialWR(const SerialWR &) = delete;
    SerialWR &operator=(const SerialWR &) = delete;

    // Discovery by USB ids: the last matching port stays open in `port`,
    // each earlier one is opened and closed on the way.
    void createPort();

    void flushRxBuffer();
    // Raw write of all bytes; discards nothing. Like every write, it ends
    // with "被用户终止" when the line took nothing for a whole write slice
    // and "to_quit" waits in the mailbox.
    void xwrite(const QByteArray &bytelist);
    // Frame write: discards what arrived so far, then writes all bytes.
    void write(const QByteArray &bytelist);
    // Up to `size` bytes within the read time-out. Mode 1 gives a QStringList
    // of reply texts ("0x5a"), any other mode the raw QByteArray.
    QVariant read(int size = 5, int mode = 1);
    QByteArray readBytes(int size);
    static QStringList convert_hex(const QByteArray &string);

    // Waits for ACK_BYTE, dropping other bytes, with a cancel check before
    // every one-byte read. No overall limit.
    void waitAck();
    // Sends data in 256-byte blocks of 64-byte pieces, pausing after every
    // full piece and waiting for ACK_BYTE after every full block.
    void transferBlocks(const QByteArray &data, const ProgressCallback &call_back = {});

    QString com_port;
    std::unique_ptr<QSerialPort> port;

private:
    QSerialPort &requirePort();
    void sendAll(const QByteArray &bytes);
    static std::unique_ptr<QSerialPort> openByName(const QString &name);

    bool m_abandoned = false; // the last write or acknowledgement wait failed
};
