/*
 * Takes an exclusive flock on "Programmer.lock" in the given folder in the constructor, creating
 * the file if it is missing, and the destructor lets go of it by closing the descriptor. The name
 * is checked to be a regular file both before and after it is opened, so no link, folder or device
 * is locked. While the lock is busy, it is tried again every 10 ms until `waitMs` have passed. Any
 * fault closes the descriptor, so held() is false exactly when fault() is set.
 */
#include "store/folderlock.h"

#include "catalog/windowtext.h"
#include "store/syscalls.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace folderlock {

Lock::Lock(const QString &folder, int waitMs)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/Programmer.lock"));
    const QString notAFile = QT_TRANSLATE_NOOP(
        "MainWindow", "its lock file is not a regular file (a folder, link, pipe or device)");
    // Looked at first: opening a device may act on it.
    struct stat st;
    // lstat does not follow a link, and a missing file passes here because open creates it.
    if (::lstat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        m_fault = notAFile;
        return;
    }
    // Read-only: a lock that another user made (root, say) is taken all the same.
    m_fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  0644);
    if (m_fd < 0) {
        // A link that appeared after the lstat fails with ELOOP under O_NOFOLLOW, and a folder
        // fails with EISDIR under O_CREAT; both are worded as not a regular file.
        m_fault = errno == ELOOP || errno == EISDIR ? notAFile : syscalls::errorText(errno);
        return;
    }
    // Checked again on the opened file, since the name may have changed between the lstat and the
    // open.
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_fault = notAFile;
    } else {
        syscalls::giveToOwner(m_fd, QFile::encodeName(folder));
        QElapsedTimer waited;
        waited.start();
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            m_busy = errno == EWOULDBLOCK;
            if (errno == EINTR)
                continue;
            // With `waitMs` 0, elapsed() is already at least 0, so the first busy try ends the
            // loop at once.
            if (!m_busy || waited.elapsed() >= waitMs) {
                m_fault = m_busy ? QT_TRANSLATE_NOOP("MainWindow", "another program holds its lock")
                                 : syscalls::errorText(errno);
                break;
            }
            QThread::msleep(10);
        }
        // Clears the busy flag that earlier tries set before one of them won.
        if (m_fault.isEmpty())
            m_busy = false;
    }
    if (!m_fault.isEmpty()) {
        ::close(m_fd);
        m_fd = -1;
    }
}

Lock::~Lock()
{
    if (m_fd >= 0)
        ::close(m_fd); // lets go of the lock
}

} // namespace folderlock
