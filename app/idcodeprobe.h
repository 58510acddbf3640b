#pragma once
// Reads the id code of a bitstream file for a request of the window. A large
// .fs takes seconds to read, so the file is read on Qt's global thread pool
// while the window waits in a nested event loop with a busy cursor and keeps
// painting; the user's input to the window is swallowed until the read ends.
#include <QString>
#include <functional>

class QWidget;

class IdcodeProbe {
public:
    enum Outcome {
        Read,      // the id code is in `idcode`
        Abandoned, // the window was closed, hidden or destroyed, or the
                   // application quit, before the read's end reached the
                   // wait
    };

    // Returns once the read has ended or the wait was abandoned. On
    // Abandoned, `window` may be gone: the caller must not touch it, and the
    // read ends on its own on the pool. Rethrows on the calling thread what
    // the reader threw, when the wait was not abandoned.
    static Outcome read(const QString &path, QWidget *window, QString &idcode);

    // Tests: while set, `hook` runs on the reading thread before each read.
    // An empty function removes it.
    using Hook = std::function<void()>;
    static void setReadHook(Hook hook);
};
