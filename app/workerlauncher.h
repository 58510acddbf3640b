#pragma once
#include <functional>

class Worker;

// Starts the window's jobs on Qt's global thread pool. Tests take the
// workers in place of the pool.
class WorkerLauncher {
public:
    // The pool takes ownership and deletes the worker after its run.
    static void start(Worker *worker);

    // Tests: while set, workers go to `launcher` instead, which then owns
    // them. An empty function restores the pool.
    using Launcher = std::function<void(Worker *worker)>;
    static void setLauncher(Launcher launcher);
};
