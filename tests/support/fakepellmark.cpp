#include "support/fakepellmark.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace pktest {

namespace {

using namespace std::chrono_literals;

constexpr qint64 ms = 1000 * 1000; // nanoseconds
// The host pauses 0.5 s after the last firmware byte before its end frame;
// data pieces come at least every few milliseconds.
constexpr qint64 FirmwareEndGap = 450 * ms;
// "02 02 02 xx" is a delay frame unless two more bytes follow at once (a
// limit whose first byte is 02); the host writes each frame in one go.
constexpr qint64 FrameQuietGap = 20 * ms;
// A gap after which a half-received frame or transfer is abandoned. Longer
// than any pause inside a command (the longest is 1 s after the key frame,
// which comes after the whole frame).
constexpr qint64 StaleGap = 1500 * ms;
// How often a slowly reading box reads.
constexpr qint64 SlowReadInterval = 100 * ms;
// No limit on what the box reads.
constexpr qint64 Unlimited = std::numeric_limits<qint64>::max();

std::runtime_error systemError(const char *what)
{
    return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

} // namespace

FakePellmark::FakePellmark() = default;

FakePellmark::~FakePellmark()
{
    stop();
}

qint64 FakePellmark::now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void FakePellmark::start()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0)
        throw systemError("posix_openpt");
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        throw systemError("grantpt/unlockpt");
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    char name[128];
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        throw systemError("ptsname_r");
    m_slaveName = QString::fromLocal8Bit(name);

    // Raw until the host sets its own line settings: no echo, no line editing.
    termios tio;
    if (::tcgetattr(m_master, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(m_master, TCSANOW, &tio);
    }

    // The host's opens and closes of the slave, without racing it.
    m_notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_notify < 0 || ::inotify_add_watch(m_notify, name, IN_OPEN | IN_CLOSE) < 0)
        throw systemError("inotify");
    if (::pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0)
        throw systemError("pipe2");

    m_stop = false;
    m_thread = std::thread([this] { run(); });
}

void FakePellmark::stop()
{
    if (m_thread.joinable()) {
        m_stop = true;
        const char c = 0;
        (void)!::write(m_wake[1], &c, 1);
        m_thread.join();
    }
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }
    for (int *fd : {&m_notify, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

QString FakePellmark::portName() const
{
    return m_slaveName;
}

PortEntry FakePellmark::portEntry() const
{
    return PortEntry{m_slaveName, true, PELLMARK_VENDOR_ID, PELLMARK_PRODUCT_ID};
}

void FakePellmark::installAsOnlyPort()
{
    installPorts({portEntry()});
}

void FakePellmark::installPorts(const QList<PortEntry> &ports)
{
    setPortEnumerator([ports] { return ports; });
}

void FakePellmark::uninstallPorts()
{
    setPortEnumerator({});
}

void FakePellmark::setFault(Fault fault, int param)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fault = fault;
    m_faultParam = param;
}

void FakePellmark::setAckDelay(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ackDelayMs = ms;
}

void FakePellmark::stallOnce(int ms)
{
    m_stallMs = ms;
}

void FakePellmark::sendRaw(const QByteArray &bytes)
{
    writeToHost(bytes);
}

void FakePellmark::hangUpNow()
{
    // The box's own thread closes the master: it may be polling it.
    m_hangUpAsked = true;
    const char c = 0;
    (void)!::write(m_wake[1], &c, 1);
}

QList<FakePellmark::Frame> FakePellmark::frames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

QStringList FakePellmark::frameTexts() const
{
    QStringList texts;
    for (const Frame &f : frames())
        texts.append(QString::fromLatin1(f.bytes.toHex().toUpper()));
    return texts;
}

QStringList FakePellmark::unrecognisedTexts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList texts;
    for (const Frame &f : m_unrecognised)
        texts.append(QString::fromLatin1(f.bytes.toHex().toUpper()));
    return texts;
}

QByteArray FakePellmark::dataBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_data;
}

std::vector<qint64> FakePellmark::dataTimes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dataTimes;
}

QByteArray FakePellmark::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

std::vector<qint64> FakePellmark::ackTimes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ackTimes;
}

int FakePellmark::hostOpens() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opens;
}

int FakePellmark::hostCloses() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closes;
}

FakePellmark::LineSettings FakePellmark::lineSettings() const
{
    LineSettings s;
    termios tio;
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        if (m_master < 0 || ::tcgetattr(m_master, &tio) != 0)
            return s;
    }
    switch (::cfgetospeed(&tio)) {
    case B1200: s.baudRate = 1200; break;
    case B2400: s.baudRate = 2400; break;
    case B4800: s.baudRate = 4800; break;
    case B9600: s.baudRate = 9600; break;
    case B19200: s.baudRate = 19200; break;
    case B38400: s.baudRate = 38400; break;
    case B57600: s.baudRate = 57600; break;
    case B115200: s.baudRate = 115200; break;
    default: s.baudRate = -1; break;
    }
    switch (tio.c_cflag & CSIZE) {
    case CS5: s.dataBits = 5; break;
    case CS6: s.dataBits = 6; break;
    case CS7: s.dataBits = 7; break;
    default: s.dataBits = 8; break;
    }
    s.parity = !(tio.c_cflag & PARENB) ? 'N' : (tio.c_cflag & PARODD) ? 'O' : 'E';
    s.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    s.hardwareFlowControl = tio.c_cflag & CRTSCTS;
    s.softwareFlowControl = tio.c_iflag & (IXON | IXOFF);
    return s;
}

void FakePellmark::clearRecords()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.clear();
    m_unrecognised.clear();
    m_data.clear();
    m_dataTimes.clear();
    m_received.clear();
    m_ackTimes.clear();
}

template <typename Pred>
bool FakePellmark::waitFor(int timeoutMs, Pred pred) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
}

bool FakePellmark::waitForFrames(int count, int timeoutMs) const
{
    return waitFor(timeoutMs, [&] { return m_frames.size() >= count; });
}

bool FakePellmark::waitForDataBytes(qint64 count, int timeoutMs) const
{
    return waitFor(timeoutMs, [&] { return m_data.size() >= count; });
}

bool FakePellmark::waitForHostClosed(int timeoutMs) const
{
    // Open and close events still queued, or read but not yet counted, would
    // make an earlier session's close look like the last one.
    return waitFor(timeoutMs, [&] {
        int queued = 0;
        if (m_notify >= 0 && ::ioctl(m_notify, FIONREAD, &queued) < 0)
            queued = 0;
        return m_opens > 0 && m_opens == m_closes && !m_countingEvents && queued == 0;
    });
}

void FakePellmark::run()
{
    for (;;) {
        bool hostOpen;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            hostOpen = m_opens > m_closes;
        }
        pollfd fds[3] = {{m_wake[0], POLLIN, 0}, {m_notify, POLLIN, 0}, {m_master, POLLIN, 0}};
        const qint64 t = now();
        const qint64 allowance = readAllowance(t, false);
        if (allowance == 0 && m_nextSlowRead != 0) {
            if (const int stall = m_stallMs.exchange(0))
                std::this_thread::sleep_for(std::chrono::milliseconds(stall));
        }
        // A closed slave makes the master report a hang-up without end, so
        // the master is watched only while the host holds the port.
        const bool watchMaster = hostOpen && m_master >= 0 && allowance > 0;
        const bool partialFrame = m_state == State::Command && !m_pending.isEmpty();
        int timeoutMs = partialFrame ? 5 : -1;
        // From the instant the allowance was judged: a second clock reading,
        // after a stall, could lie past the next read and make the wait
        // negative, which poll takes as for ever.
        if (hostOpen && allowance == 0 && m_nextSlowRead > t) {
            const int untilRead = int((m_nextSlowRead - t) / ms) + 1;
            timeoutMs = timeoutMs < 0 ? untilRead : std::min(timeoutMs, untilRead);
        }
        const int r = ::poll(fds, watchMaster ? 3 : 2, timeoutMs);
        if (m_stop)
            return;
        if (r < 0)
            continue;
        if (fds[0].revents) {
            char buf[16];
            while (::read(m_wake[0], buf, sizeof buf) > 0) {
            }
        }
        if (m_hangUpAsked.exchange(false))
            hangUp();
        if (fds[1].revents & POLLIN) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_countingEvents = true;
            }
            alignas(inotify_event) char buf[4096];
            const ssize_t n = ::read(m_notify, buf, sizeof buf);
            for (ssize_t i = 0; i < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buf + i);
                if (e->mask & IN_OPEN) {
                    onHostOpen();
                } else if (e->mask & IN_CLOSE) {
                    // What the host wrote before it closed; nobody waits on
                    // a slow box any more.
                    drainMaster(readAllowance(now(), true));
                    std::lock_guard<std::mutex> lock(m_mutex);
                    ++m_closes;
                    m_changed.notify_all();
                }
                i += ssize_t(sizeof(inotify_event)) + e->len;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_countingEvents = false;
            m_changed.notify_all();
        }
        if (watchMaster && fds[2].revents)
            drainMaster(allowance);
        if (m_state == State::Command && !m_pending.isEmpty()) {
            const qint64 t = now();
            process(t, t - m_lastArrival >= FrameQuietGap);
            // A frame the host never finished: no pause of the host's is
            // this long, so it will not be.
            if (!m_pending.isEmpty() && t - m_lastArrival >= StaleGap) {
                unrecognised(m_pending, m_lastArrival);
                m_pending.clear();
                m_inUnrecognised = false; // what comes after the gap is new
            }
        }
    }
}

// The parser is not reset here: when the host closes and reopens quickly,
// the close event can be handled after bytes of the next connection have
// arrived, and a reset would then cut a frame or transfer in two. A transfer
// that the host abandoned is dropped by the stale gap in feed() instead, as
// a real box would time it out.
void FakePellmark::onHostOpen()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_opens;
    m_changed.notify_all();
}

// How many bytes the box reads now, by its fault.
qint64 FakePellmark::readAllowance(qint64 t, bool hostGone) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (m_fault) {
    case Fault::StopsReading:
        return std::max<qint64>(0, m_faultParam - m_received.size());
    case Fault::ReadsSlowly:
        return hostGone ? Unlimited : t >= m_nextSlowRead ? m_faultParam : 0;
    default:
        return Unlimited;
    }
}

void FakePellmark::drainMaster(qint64 limit)
{
    char buf[4096];
    qint64 left = limit;
    while (m_master >= 0 && left > 0) {
        const ssize_t n = ::read(m_master, buf, size_t(std::min<qint64>(left, sizeof buf)));
        if (n <= 0)
            break; // EAGAIN: nothing more; EIO: the slave is closed
        left -= n;
        feed(QByteArray(buf, int(n)), now());
    }
    if (limit != Unlimited && left < limit) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fault == Fault::ReadsSlowly)
            m_nextSlowRead = now() + SlowReadInterval;
    }
}

void FakePellmark::feed(const QByteArray &bytes, qint64 at)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received += bytes;
    }
    if (m_state == State::Dead)
        return;
    if (m_state == State::FirmwareData && m_lastArrival != 0 && at - m_lastArrival >= FirmwareEndGap)
        m_state = State::Command;
    if (m_lastArrival != 0 && at - m_lastArrival >= StaleGap && m_state != State::FirmwareData) {
        // Whatever the host left half-sent long ago (a cancelled transfer, a
        // cut frame) is abandoned; the new bytes start afresh.
        if (m_state == State::Command && !m_pending.isEmpty())
            unrecognised(m_pending, m_lastArrival);
        m_inUnrecognised = false;
        m_pending.clear();
        if (m_state == State::Data)
            m_state = State::Command;
        m_dataLeft = 0;
        m_blockFill = 0;
    }
    m_lastArrival = at;
    m_pending += bytes;
    process(at, false);
}

void FakePellmark::process(qint64 at, bool quiet)
{
    while (!m_pending.isEmpty()) {
        switch (m_state) {
        case State::Dead:
            m_pending.clear();
            return;
        case State::Data: {
            const int count = int(std::min<qint64>(m_dataLeft, m_pending.size()));
            m_dataLeft -= count;
            if (m_dataLeft == 0)
                m_state = State::Command;
            takeData(count, at);
            continue;
        }
        case State::FirmwareData:
            takeData(m_pending.size(), at);
            continue;
        case State::Command:
            break;
        }
        int length = 0;
        bool ack = false;
        const Parse parse = parseFrame(quiet, &length, &ack);
        if (parse == Parse::Incomplete)
            return;
        const QByteArray frame = m_pending.left(length);
        m_pending.remove(0, length);
        if (parse == Parse::Unknown) {
            unrecognised(frame, at);
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_frames.append(Frame{frame, at});
            m_inUnrecognised = false;
            m_changed.notify_all();
        }
        if (frame.startsWith("\x01\x01") && length == 10) {
            m_dataLeft = qint64(quint8(frame[2])) << 24 | quint8(frame[3]) << 16
                | quint8(frame[4]) << 8 | quint8(frame[5]);
            m_state = m_dataLeft > 0 ? State::Data : State::Command;
            m_blockFill = 0;
        } else if (frame == QByteArray("\x04\x04")) {
            m_state = State::FirmwareData;
            m_blockFill = 0;
        }
        if (ack)
            acknowledge(false);
    }
}

FakePellmark::Parse FakePellmark::parseFrame(bool quiet, int *length, bool *ack) const
{
    const QByteArray &p = m_pending;
    const int n = p.size();
    auto at = [&](int i) { return quint8(p[i]); };
    auto need = [&](int count, bool acknowledged) {
        *length = count;
        *ack = acknowledged;
        return n >= count ? Parse::Frame : Parse::Incomplete;
    };
    *length = 1; // a byte that starts no frame
    *ack = false;
    switch (at(0)) {
    case 0x08:
        return need(4, true);
    case 0x09:
        return need(2, true);
    case 0x02:
        if (n < 2)
            return Parse::Incomplete;
        if (at(1) == 0x03)
            return need(2, true);
        if (at(1) != 0x02)
            return Parse::Unknown;
        if (n < 3)
            return Parse::Incomplete;
        if (at(2) != 0x02 || n >= 6)
            return need(6, true);
        return (n >= 4 && quiet) ? need(4, true) : Parse::Incomplete;
    case 0x03:
        if (n < 2)
            return Parse::Incomplete;
        return at(1) == 0x03 ? need(18, true) : Parse::Unknown;
    case 0x01:
        if (n < 2)
            return Parse::Incomplete;
        if (at(1) == 0x02)
            return need(2, true);
        return at(1) == 0x01 ? need(10, false) : Parse::Unknown;
    case 0x04:
    case 0x05:
    case 0x06:
        if (n < 2)
            return Parse::Incomplete;
        return at(1) == at(0) ? need(2, at(0) == 0x04) : Parse::Unknown;
    default:
        return Parse::Unknown;
    }
}

void FakePellmark::takeData(int count, qint64 at)
{
    const QByteArray chunk = m_pending.left(count);
    m_pending.remove(0, count);
    bool hangUpNow = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inUnrecognised = false;
        m_data += chunk;
        m_dataTimes.insert(m_dataTimes.end(), size_t(count), at);
        hangUpNow = m_fault == Fault::HangUpInTransfer && m_data.size() >= m_faultParam;
        m_changed.notify_all();
    }
    if (hangUpNow) {
        hangUp();
        return;
    }
    m_blockFill += count;
    while (m_blockFill >= BLOCK_SIZE) {
        m_blockFill -= BLOCK_SIZE;
        acknowledge(true);
    }
}

// Adjacent unrecognised bytes make one run, so a frame the box does not know
// reads as a whole ("0A02").
void FakePellmark::unrecognised(const QByteArray &bytes, qint64 at)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_inUnrecognised && !m_unrecognised.isEmpty()) {
        m_unrecognised.last().bytes += bytes;
        m_unrecognised.last().at = at;
    } else {
        m_unrecognised.append(Frame{bytes, at});
    }
    m_inUnrecognised = true;
    m_changed.notify_all();
}

void FakePellmark::acknowledge(bool block)
{
    Fault fault;
    int param, delayMs;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        fault = m_fault;
        param = m_faultParam;
        delayMs = m_ackDelayMs;
    }
    if (fault == Fault::Silent)
        return;
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    QByteArray out;
    if (fault == Fault::NoiseBeforeAck) {
        static const char noise[] = {0x00, char(0xA5), 0x05};
        for (int i = 0; i < (param > 0 ? param : 2); ++i)
            out += noise[i % 3];
    }
    out += char(ACK_BYTE);
    if (block && fault == Fault::ExtraAckAfterBlock)
        out += char(ACK_BYTE);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ackTimes.push_back(now());
        m_changed.notify_all();
    }
    writeToHost(out);
}

void FakePellmark::hangUp()
{
    {
        std::lock_guard<std::mutex> lock(m_writeMutex);
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }
    m_state = State::Dead;
    m_pending.clear();
}

void FakePellmark::writeToHost(const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(m_writeMutex);
    int done = 0;
    while (m_master >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += int(n);
        } else if (errno == EAGAIN) {
            pollfd fd{m_master, POLLOUT, 0};
            ::poll(&fd, 1, 100);
        } else if (errno != EINTR) {
            return;
        }
    }
}

} // namespace pktest
