#pragma once
// The lock of the folder that holds the settings file or the master key,
// taken before either is changed: the kernel's lock on a file of ours in
// that folder, which the kernel lets go of when its process ends, however
// it ends, so no lock outlives its holder. Not used on Windows.
#include <QString>

namespace folderlock {

constexpr int kWaitMs = 2000;

class Lock {
public:
    // Tries at once and, while another process holds the lock, again until
    // `waitMs` have passed.
    explicit Lock(const QString &folder, int waitMs = 0);
    ~Lock();
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

    bool held() const { return m_fd >= 0; }
    // Not held because another process holds it.
    bool busy() const { return m_busy; }
    // Why it is not held: the system's words, or a text marked for the
    // window's translation.
    const QString &fault() const { return m_fault; }

private:
    int m_fd = -1;
    bool m_busy = false;
    QString m_fault;
};

} // namespace folderlock
