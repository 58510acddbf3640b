#include "app/idcodeprobe.h"

#include "bitstream/fsfile.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QRunnable>
#include <QScopeGuard>
#include <QThreadPool>
#include <QWidget>

#include <exception>
#include <memory>
#include <mutex>

namespace {

IdcodeProbe::Hook &hookSlot()
{
    static IdcodeProbe::Hook hook;
    return hook;
}

// What the reading thread hands back. `loop` is set only while the window
// waits, and the reader wakes it under the mutex, so a wait that was
// abandoned is never posted to.
struct Handover {
    std::mutex mutex;
    QEventLoop *loop = nullptr;
    bool done = false;
    QString idcode;
    std::exception_ptr error;
};

// Holds nothing of the window: an abandoned read runs to its end on the pool
// and touches only the handover, which it co-owns.
class Reader : public QRunnable {
public:
    Reader(const QString &path, IdcodeProbe::Hook hook, std::shared_ptr<Handover> handover)
        : m_path(path), m_hook(std::move(hook)), m_handover(std::move(handover))
    {
    }

    void run() override
    {
        QString idcode;
        std::exception_ptr error;
        try {
            if (m_hook)
                m_hook();
            idcode = FsFile(m_path).idcode();
        } catch (...) {
            // An exception must not leave a pool thread; the window rethrows it.
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(m_handover->mutex);
        m_handover->idcode = idcode;
        m_handover->error = error;
        m_handover->done = true;
        if (m_handover->loop)
            QMetaObject::invokeMethod(m_handover->loop, &QEventLoop::quit, Qt::QueuedConnection);
    }

private:
    const QString m_path;
    const IdcodeProbe::Hook m_hook;
    const std::shared_ptr<Handover> m_handover;
};

// Ends the wait when the program closes or hides the window, or deletes it.
// A hide by the window system (the window minimised) is spontaneous and
// leaves the wait running.
class WindowWatch : public QObject {
public:
    WindowWatch(QWidget *window, QEventLoop *loop) : m_window(window), m_loop(loop)
    {
        window->installEventFilter(this);
        connect(window, &QObject::destroyed, loop, &QEventLoop::quit);
    }
    ~WindowWatch() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }

    bool windowGone() const { return m_hidden || !m_window; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Hide && !event->spontaneous()) {
            m_hidden = true;
            m_loop->quit();
        }
        return false;
    }

private:
    const QPointer<QWidget> m_window;
    QEventLoop *const m_loop;
    bool m_hidden = false;
};

} // namespace

IdcodeProbe::Outcome IdcodeProbe::read(const QString &path, QWidget *window, QString &idcode)
{
    auto handover = std::make_shared<Handover>();
    QEventLoop loop;
    WindowWatch watch(window, &loop);
    {
        std::lock_guard<std::mutex> lock(handover->mutex);
        handover->loop = &loop;
    }
    const auto unhook = qScopeGuard([&handover] {
        std::lock_guard<std::mutex> lock(handover->mutex);
        handover->loop = nullptr;
    });
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    QThreadPool::globalInstance()->start(new Reader(path, hookSlot(), handover));
    // Left when the reader is done, or early when the window goes or the
    // application quits (which leaves every running loop).
    loop.exec();

    std::lock_guard<std::mutex> lock(handover->mutex);
    if (!handover->done || watch.windowGone())
        return Abandoned;
    if (handover->error)
        std::rethrow_exception(handover->error);
    idcode = handover->idcode;
    return Read;
}

void IdcodeProbe::setReadHook(Hook hook)
{
    hookSlot() = std::move(hook);
}
