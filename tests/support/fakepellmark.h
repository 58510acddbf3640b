#pragma once
// A simulated Pellmark for tests and benchmarks: a peer on the far side of a
// pseudo-terminal, so the code under test talks to it through a real
// QSerialPort.
//
// The box owns the master side of a pty and runs on its own thread. It reads
// the byte stream by the box's command table:
//
//   08 + 3 bytes         supply voltage          acknowledged
//   09 + 1               verification method     acknowledged
//   02 02 02 + 1         delay                   acknowledged
//   02 02 + 4            programming limit       acknowledged
//   02 03                clear the counter       acknowledged
//   03 03 + 16           key                     acknowledged
//   01 02                erase the flash         acknowledged
//   01 01 + 4 + 4        bitstream header (length, id code), not acknowledged;
//                        then exactly <length> data bytes, then 05 05
//   04 04                firmware update         acknowledged;
//                        then data until a quiet gap of about 0.5 s, then 06 06
//
// and answers ACK_BYTE (0x5A) after each acknowledged frame and after every
// full 256-byte data block. Bytes it cannot parse as any of these (a byte
// that starts no frame, a frame left half-sent for longer than any pause of
// the host's) are kept apart as unrecognised, so a test that goes wrong can
// show what the box made of the line. The parser keeps its state across the
// host's closes and opens; a frame or transfer that the host abandoned is
// dropped after a quiet gap instead.
//
// Typical use:
//
//   pktest::FakePellmark box;
//   box.start();
//   box.installAsOnlyPort();          // the link's enumeration lists the box
//   DevOp().setVerification(2);
//   QCOMPARE(box.frameTexts(), QStringList{"0902"});
//   pktest::FakePellmark::uninstallPorts();
//
// Two boxes: FakePellmark::installPorts({a.portEntry(), b.portEntry()}).
// Times are steady_clock nanoseconds (FakePellmark::now()), the same clock
// the test can read on its own side.
#include "link/serialw.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace pktest {

class FakePellmark {
public:
    enum class Fault {
        None,
        // Records everything, acknowledges nothing.
        Silent,
        // Sends `param` bytes of noise (never 0x5A; 2 when param is 0) before
        // every acknowledgement.
        NoiseBeforeAck,
        // Closes the master side once `param` data bytes have arrived: the
        // host sees the line hang up, as when the box is unplugged.
        HangUpInTransfer,
        // Sends a second ACK_BYTE right after the acknowledgement of every
        // full data block: a stale acknowledgement left on the line.
        ExtraAckAfterBlock,
        // Stops reading the line once `param` bytes have arrived in all,
        // having answered what it read: the host's writes then fill the
        // line's buffer and block.
        StopsReading,
        // Reads at most `param` bytes every 100 ms: a slow line that still
        // moves.
        ReadsSlowly,
    };

    struct Frame {
        QByteArray bytes;
        qint64 at = 0; // arrival of its last byte
    };

    // The slave's line settings as the host left them (valid while the host
    // holds the port).
    struct LineSettings {
        int baudRate = 0;
        int dataBits = 0;
        char parity = 'N'; // 'N', 'E' or 'O'
        int stopBits = 0;
        bool hardwareFlowControl = false;
        bool softwareFlowControl = false;
    };

    FakePellmark();
    ~FakePellmark(); // stops the box; does not touch the installed port list
    FakePellmark(const FakePellmark &) = delete;
    FakePellmark &operator=(const FakePellmark &) = delete;

    // Creates the pty and starts the box's thread. Throws std::runtime_error
    // when the system gives no pty.
    void start();
    void stop();

    // The slave device path (/dev/pts/N) that the host opens.
    QString portName() const;
    // The enumeration entry of this box: its port with 0x0483/0x5740.
    PortEntry portEntry() const;
    // Makes the link's enumeration list this box and nothing else.
    void installAsOnlyPort();
    // Makes the link's enumeration list exactly these entries, in order.
    static void installPorts(const QList<PortEntry> &ports);
    // Restores the platform's enumeration.
    static void uninstallPorts();

    // Faults apply from the next byte the box reads.
    void setFault(Fault fault, int param = 0);
    // Delays every acknowledgement by this many milliseconds.
    void setAckDelay(int ms);
    // The box's thread stops once for this many milliseconds, as a loaded
    // machine may stop it: right before a slow reader waits for its next
    // read.
    void stallOnce(int ms);
    // Writes bytes to the host now, e.g. a stray ACK before a frame.
    void sendRaw(const QByteArray &bytes);
    // Closes the master side now, from any thread: a wait of the host's on
    // this line ends with an I/O error.
    void hangUpNow();

    // Recorded traffic, oldest first.
    QList<Frame> frames() const;
    // Frames as upper-case hex texts ("08013300").
    QStringList frameTexts() const;
    // Runs of adjacent bytes that were not part of any frame or transfer,
    // as upper-case hex texts ("0A02").
    QStringList unrecognisedTexts() const;
    // Data bytes of transfers, and the arrival time of each.
    QByteArray dataBytes() const;
    std::vector<qint64> dataTimes() const;
    // Every byte received, frames and data, in order.
    QByteArray received() const;
    // When each acknowledgement was written.
    std::vector<qint64> ackTimes() const;
    // How often the host opened and closed the port.
    int hostOpens() const;
    int hostCloses() const;
    LineSettings lineSettings() const;
    // Forgets everything recorded so far (not the open/close counts).
    void clearRecords();

    // Wait helpers; each returns false when the time-out passes first.
    bool waitForFrames(int count, int timeoutMs) const;
    bool waitForDataBytes(qint64 count, int timeoutMs) const;
    bool waitForHostClosed(int timeoutMs) const;

    static qint64 now();

private:
    enum class State { Command, Data, FirmwareData, Dead };
    enum class Parse { Incomplete, Frame, Unknown };

    void run();
    void onHostOpen();
    qint64 readAllowance(qint64 t, bool hostGone) const;
    void drainMaster(qint64 limit);
    void feed(const QByteArray &bytes, qint64 at);
    void process(qint64 at, bool quiet);
    Parse parseFrame(bool quiet, int *length, bool *ack) const;
    void takeData(int count, qint64 at);
    void unrecognised(const QByteArray &bytes, qint64 at);
    void acknowledge(bool block);
    void hangUp();
    void writeToHost(const QByteArray &bytes);
    template <typename Pred>
    bool waitFor(int timeoutMs, Pred pred) const;

    int m_master = -1;
    int m_notify = -1;
    int m_wake[2] = {-1, -1};
    QString m_slaveName;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_hangUpAsked{false};
    std::atomic<int> m_stallMs{0};

    mutable std::mutex m_mutex; // guards everything below
    mutable std::condition_variable m_changed;
    mutable std::mutex m_writeMutex; // guards writes to and the closing of m_master
    Fault m_fault = Fault::None;
    int m_faultParam = 0;
    int m_ackDelayMs = 0;
    QList<Frame> m_frames;
    QList<Frame> m_unrecognised;
    QByteArray m_data;
    std::vector<qint64> m_dataTimes;
    QByteArray m_received;
    std::vector<qint64> m_ackTimes;
    int m_opens = 0;
    int m_closes = 0;
    bool m_countingEvents = false; // a batch of open/close events is being read

    // Parser state, used only on the box's thread.
    State m_state = State::Command;
    QByteArray m_pending;
    qint64 m_lastArrival = 0;
    qint64 m_dataLeft = 0;
    int m_blockFill = 0;
    bool m_inUnrecognised = false; // the last bytes taken were unrecognised
    qint64 m_nextSlowRead = 0;
};

} // namespace pktest
