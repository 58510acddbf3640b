#pragma once
// Carries a worker's emissions from its pool thread to the thread of its
// signal objects, in order, and deletes the objects there once the last one
// is delivered.
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <deque>
#include <mutex>

class WorkSignals;

// The pool thread appends to `m_incoming`; one wake event at a time asks the
// owning thread to move them to `m_ready` and emit them there, in time
// slices, so that a flood of progress reports costs a few dozen bytes each
// instead of one queued event each and never stalls the loop for long. A
// slot that runs a nested event loop (a message box) keeps the deliveries
// flowing, because a wake is posted before each delivery while more are
// waiting. Posts made on the owning thread are delivered at once.
class WorkerRelay : public QObject {
public:
    enum Target { Finished, ProgressChanged, MsgChanged };

    // The relay belongs to the calling thread, which must be the thread of
    // the three objects.
    WorkerRelay(WorkSignals *finished, WorkSignals *progressChanged, WorkSignals *msgChanged);

    // Any thread: emits `result(a, b)` of the target on the owning thread.
    void post(Target target, const QVariant &a, const QVariant &b);

    // Any thread; the last call. The signal objects and the relay are
    // deleted on their own thread once every earlier post is delivered and
    // no delivery is still running, not even one whose receiver waits in a
    // nested event loop.
    void dispose();

protected:
    bool event(QEvent *e) override;

private:
    struct Entry {
        int target; // a Target, or kDispose
        QVariant a, b;
    };

    void enqueue(Entry &&e);
    void ensureWake();
    void drain(bool sliced);
    void drainEntries(bool sliced);
    void deliver(const Entry &e);

    const QPointer<WorkSignals> m_targets[3];

    std::mutex m_mutex; // guards the two below
    std::deque<Entry> m_incoming;
    bool m_wakePending = false;

    // Owning thread only.
    std::deque<Entry> m_ready;
    bool m_knownPending = false;
    int m_draining = 0; // drains on the stack
    bool m_disposed = false;
    bool m_deleting = false;
};
