#pragma once
// A deadline for work that talks to the simulated box.
//
// The link waits for an acknowledgement without limit, so a frame the box
// does not know, or a cancel check gone missing, would hang a test until
// ctest kills it, naming neither the frame nor the job. Under a deadline the
// test fails within seconds and says why:
//
//   1. When the deadline passes first, a watchdog posts "to_quit": the
//      link's wait ends within one read time-out and the job or command
//      ends as cancelled.
//   2. Should the link not take the token, the box hangs up, so the wait
//      ends with an I/O error.
//   3. The test fails with the box's own view of the exchange (report()):
//      the frames it received and the bytes it could not parse.
//
// A command on the test's own thread:
//
//   PK_IN_TIME(*box, 1000, DevOp().writeKey(key));
//
// A job on the pool:
//
//   pktest::BoxDeadline deadline(*box, 3000, QStringLiteral("the configure job"));
//   QThreadPool::globalInstance()->start(worker);
//   QVERIFY2(deadline.waitUntil([&] { return finished; }), qPrintable(deadline.report()));
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace pktest {

class FakePellmark;

class BoxDeadline {
public:
    // Beyond the work's own pacing, before "to_quit" is posted.
    static constexpr int marginMs = 4000;
    // After "to_quit", before the box hangs up: one read time-out and some.
    static constexpr int cancelGraceMs = 3000;

    // Starts the watchdog. `pacingMs` is how long the work takes by its own
    // pauses; `what` names the work in the report.
    BoxDeadline(FakePellmark &box, int pacingMs, QString what);
    ~BoxDeadline();
    BoxDeadline(const BoxDeadline &) = delete;
    BoxDeadline &operator=(const BoxDeadline &) = delete;

    // Runs `work` on this thread. True when it ended before the deadline,
    // and then its exception, if any, passes through unchanged. False when
    // the deadline passed; the exception that the cancel caused is dropped.
    bool run(const std::function<void()> &work);
    // Runs the event loop until `ended` holds. False when the deadline
    // passed first (the wait still lasts until `ended` holds, for as long
    // as the cancel and the hang-up can take).
    bool waitUntil(const std::function<bool()> &ended);

    bool passed() const;
    // What went wrong, with the box's view: for a failure message.
    QString report() const;

private:
    void watch();
    // Stops the watchdog: the work has ended.
    void finish();

    FakePellmark &m_box;
    const int m_limitMs;
    const QString m_what;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    bool m_passed = false;
    bool m_hungUp = false;
    std::thread m_watchdog;
};

} // namespace pktest

// Runs the statement under a deadline of `pacingMs` plus the margin and
// fails the current test with the box's view when it passes.
#define PK_IN_TIME(box, pacingMs, ...)                                                         \
    do {                                                                                       \
        pktest::BoxDeadline pkDeadline_((box), (pacingMs), QStringLiteral(#__VA_ARGS__));      \
        if (!pkDeadline_.run([&] { __VA_ARGS__; }))                                            \
            QFAIL(qPrintable(pkDeadline_.report()));                                           \
    } while (false)
