#pragma once
// Test set-up shared by the test programs.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <thread>

namespace pktest {

// Points the per-user config folder (settings store, protection key) at a
// fresh temporary folder. Call before qn::init() or any QSettings use.
// The folder lives until the process ends.
QString isolateSettings();

// Makes a named pipe at path; false when it cannot.
bool makePipe(const QString &path);

// Runs call on another thread and waits up to seconds for it to end. A call
// still blocked then in opening the pipe at path is let go by writers that
// come and go until it ends, so that a test fails instead of hanging; the
// result is false in that case.
bool endsWithin(int seconds, const QString &pipe, const std::function<void()> &call);
// The same for a call that must run on the calling thread (a request of the
// window): the pipe's writers come and go from another thread.
bool endsWithinHere(int seconds, const QString &pipe, const std::function<void()> &call);

// Swaps a regular file holding content and a named pipe at path, over and
// over on a thread of its own, until it is destroyed: at every moment the
// path names one or the other, so a reader meets either at any step, also
// between a look at the path and its open.
class PipeSwapper {
public:
    PipeSwapper(const QString &path, const QByteArray &content);
    ~PipeSwapper();
    PipeSwapper(const PipeSwapper &) = delete;
    PipeSwapper &operator=(const PipeSwapper &) = delete;

    // Why it could not start, or an empty text when it runs.
    const QString &fault() const { return m_fault; }

private:
    QByteArray m_path;
    QByteArray m_other;
    QString m_fault;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace pktest
