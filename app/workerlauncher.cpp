/*
 * Sends each worker to the launcher that is set, else to the global thread pool.
 */
#include "app/workerlauncher.h"

#include "link/workers.h"

#include <QThreadPool>

namespace {

WorkerLauncher::Launcher &launcherSlot()
{
    static WorkerLauncher::Launcher launcher;
    return launcher;
}

} // namespace

void WorkerLauncher::start(Worker *worker)
{
    // An empty function tests false, so setting an empty one restores the pool.
    if (launcherSlot())
        launcherSlot()(worker);
    else
        QThreadPool::globalInstance()->start(worker);
}

void WorkerLauncher::setLauncher(Launcher launcher)
{
    launcherSlot() = std::move(launcher);
}
