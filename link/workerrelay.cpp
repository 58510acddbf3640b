#include "link/workerrelay.h"

#include "link/workers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>

namespace {

constexpr int kDispose = -1;
// Longest stretch of deliveries before other events get their turn.
constexpr qint64 kSliceMs = 8;

QEvent::Type wakeType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace

WorkerRelay::WorkerRelay(WorkSignals *finished, WorkSignals *progressChanged, WorkSignals *msgChanged)
    : m_targets{finished, progressChanged, msgChanged}
{
}

void WorkerRelay::post(Target target, const QVariant &a, const QVariant &b)
{
    enqueue(Entry{target, a, b});
}

void WorkerRelay::dispose() { enqueue(Entry{kDispose, QVariant(), QVariant()}); }

bool WorkerRelay::event(QEvent *e)
{
    if (e->type() != wakeType())
        return QObject::event(e);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wakePending = false;
    }
    m_knownPending = false;
    drain(true);
    return true;
}

void WorkerRelay::enqueue(Entry &&e)
{
    // Asked before the post: once a disposal from another thread is posted,
    // the owning thread may delete the relay before this call returns.
    const bool ownThread = QThread::currentThread() == thread();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_incoming.push_back(std::move(e));
        // Posted under the lock: the relay cannot be disposed of while a
        // post to it is under way.
        if (!m_wakePending) {
            m_wakePending = true;
            QCoreApplication::postEvent(this, new QEvent(wakeType()));
        }
    }
    if (ownThread)
        drain(false);
}

// Owning thread only.
void WorkerRelay::ensureWake()
{
    if (m_knownPending)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_wakePending) {
        m_wakePending = true;
        QCoreApplication::postEvent(this, new QEvent(wakeType()));
    }
    m_knownPending = true;
}

// Owning thread only; safe to re-enter from a slot.
void WorkerRelay::drain(bool sliced)
{
    ++m_draining;
    drainEntries(sliced);
    // A slot may run a nested event loop (a message box) in which the
    // disposal arrives and deferred deletions run; everything goes only once
    // the outermost delivery has returned.
    if (--m_draining == 0 && m_disposed && !m_deleting) {
        m_deleting = true;
        for (const QPointer<WorkSignals> &t : m_targets)
            if (t)
                t->deleteLater();
        deleteLater();
    }
}

void WorkerRelay::drainEntries(bool sliced)
{
    QElapsedTimer timer;
    timer.start();
    for (int count = 1;; ++count) {
        if (m_ready.empty()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_incoming.empty())
                return;
            m_ready.swap(m_incoming);
        }
        if (sliced && (count & 63) == 0 && timer.elapsed() >= kSliceMs) {
            ensureWake();
            return;
        }
        Entry e = std::move(m_ready.front());
        m_ready.pop_front();
        if (!m_ready.empty())
            ensureWake();
        deliver(e);
    }
}

void WorkerRelay::deliver(const Entry &e)
{
    if (m_disposed)
        return;
    if (e.target == kDispose) {
        m_disposed = true;
        return;
    }
    if (WorkSignals *t = m_targets[e.target])
        Q_EMIT t->result(e.a, e.b);
}
