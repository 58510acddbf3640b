#include "support/boxdeadline.h"

#include "catalog/qn.h"
#include "support/fakepellmark.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTest>

#include <chrono>

namespace pktest {

namespace {

// Long enough for the frames of any test; a transfer misread as frames
// would otherwise flood the message.
QString listed(const QStringList &texts)
{
    constexpr int maxChars = 300;
    if (texts.isEmpty())
        return QStringLiteral("none");
    QString out = texts.join(QLatin1Char(' '));
    if (out.size() > maxChars)
        out = out.left(maxChars) + QStringLiteral(" ...");
    return out;
}

QString seconds(int ms)
{
    return QString::number(ms / 1000.0, 'f', 1) + QStringLiteral(" s");
}

} // namespace

BoxDeadline::BoxDeadline(FakePellmark &box, int pacingMs, QString what)
    : m_box(box)
    , m_limitMs(pacingMs + marginMs)
    , m_what(std::move(what))
    , m_watchdog([this] { watch(); })
{
}

BoxDeadline::~BoxDeadline()
{
    finish();
    m_watchdog.join();
}

void BoxDeadline::finish()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_wake.notify_all();
}

void BoxDeadline::watch()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto done = [this] { return m_done; };
    if (m_wake.wait_for(lock, std::chrono::milliseconds(m_limitMs), done))
        return;
    m_passed = true;
    lock.unlock();
    qn::QuitQueue->put(QStringLiteral("to_quit"));
    lock.lock();
    if (m_wake.wait_for(lock, std::chrono::milliseconds(cancelGraceMs), done))
        return;
    m_hungUp = true;
    lock.unlock();
    m_box.hangUpNow();
}

bool BoxDeadline::run(const std::function<void()> &work)
{
    // The watchdog stops as the work ends, also when it throws, so that it
    // never cancels or hangs up whatever the test does next.
    try {
        work();
    } catch (...) {
        finish();
        if (!passed())
            throw;
        return false;
    }
    finish();
    return !passed();
}

bool BoxDeadline::waitUntil(const std::function<bool()> &ended)
{
    // After the hang-up the work ends at once; this bound only keeps a test
    // that is broken some other way from waiting for ever.
    constexpr int afterHangUpMs = 5000;
    QElapsedTimer t;
    t.start();
    while (!ended() && t.elapsed() < m_limitMs + cancelGraceMs + afterHangUpMs)
        QTest::qWait(10);
    finish();
    return ended() && !passed();
}

bool BoxDeadline::passed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_passed;
}

QString BoxDeadline::report() const
{
    bool hungUp;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hungUp = m_hungUp;
    }
    QString text = QStringLiteral("%1 did not end within %2, so \"to_quit\" was posted")
                       .arg(m_what, seconds(m_limitMs));
    if (hungUp)
        text += QStringLiteral("; the link took no notice of it in %1, so the box hung up")
                    .arg(seconds(cancelGraceMs));
    return text
        + QStringLiteral(". The box received frames: %1; bytes it could not parse as any frame: "
                         "%2; data bytes: %3; acknowledgements sent: %4.")
              .arg(listed(m_box.frameTexts()), listed(m_box.unrecognisedTexts()))
              .arg(m_box.dataBytes().size())
              .arg(m_box.ackTimes().size());
}

} // namespace pktest
