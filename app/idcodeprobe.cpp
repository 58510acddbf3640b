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

// The code with which the reader ends the wait; every other end of it
// (the window closed, the application quit) leaves the loop with 0.
constexpr int kReadEnded = 1;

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
        if (QEventLoop *loop = m_handover->loop) {
            // Only a wait that nothing else has ended is told the read is
            // done: a quit that reached the loop first keeps its own code.
            QMetaObject::invokeMethod(
                loop,
                [loop] {
                    if (loop->isRunning())
                        loop->exit(kReadEnded);
                },
                Qt::QueuedConnection);
        }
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

// Swallows the user's input to the window and to everything it owns (its
// widgets, menus, actions and dialogs) while the id code is read, so the
// form stays as it was at the click and no chooser or box opens over the
// wait. Nothing is disabled: an ordinary read ends before a greyed form
// could be seen. Closing the window is no input and still ends the wait.
// A modal box that opens meanwhile was opened by the program (the end of an
// earlier job) and takes input: the wait cannot end before it closes.
class InputGate : public QObject {
public:
    explicit InputGate(QWidget *window) : m_window(window), m_focus(window->focusWidget())
    {
        qApp->installEventFilter(this);
    }
    ~InputGate() override
    {
        qApp->removeEventFilter(this);
        // Qt moves the focus on a press before any filter sees the press:
        // the focus that swallowed clicks moved goes back.
        if (!m_window || m_window->focusWidget() == m_focus)
            return;
        if (m_focus)
            m_focus->setFocus(Qt::OtherFocusReason);
        else
            m_window->focusWidget()->clearFocus();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!isInput(event->type()))
            return false;
        const QWidget *modal = QApplication::activeModalWidget();
        for (QObject *o = watched; o; o = o->parent()) {
            if (o == modal)
                return false;
            if (o == m_window)
                return true;
        }
        return false;
    }

private:
    static bool isInput(QEvent::Type type)
    {
        switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
        }
    }

    const QPointer<QWidget> m_window;
    const QPointer<QWidget> m_focus;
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
    const InputGate gate(window);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    QThreadPool::globalInstance()->start(new Reader(path, hookSlot(), handover));
    // Left when the reader is done, or early when the window goes or the
    // application quits (which leaves every running loop).
    const int ended = loop.exec();

    std::lock_guard<std::mutex> lock(handover->mutex);
    if (ended != kReadEnded || watch.windowGone())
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
