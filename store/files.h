#pragma once
// The steps that read and replace the settings file and the master key: a
// failing read, write, sync, close or rename fails the step; giving a new
// file to its owner and syncing the folder are done as far as they go.
// Not used on Windows.
#include <QByteArray>
#include <QStringList>

#include <functional>
#include <limits>
#include <sys/stat.h>

namespace files {

// Tests: stand-ins for the system calls, to reach a full disk, a write cut
// short, an interrupted call or a failing read. Empty: the system's call.
struct Calls {
    std::function<long(int fd, const void *data, unsigned long size)> write;
    std::function<long(int fd, void *buffer, unsigned long size)> read;
    std::function<int(int fd)> fsync; // files and folders
    std::function<int(int fd)> close;
    std::function<int(const char *from, const char *to)> rename;
    std::function<int(int fd, unsigned mode)> fchmod;
    std::function<int(const char *path, int flags, unsigned mode)> open; // the lock file's
    std::function<int(int fd, int operation)> flock;
};
void setCalls(const Calls &calls);

QString errorText(int error);

// Reads at most `maxSize` + 1 bytes of the regular file at `path`, so that a
// larger file shows by its length; what is no regular file is refused
// without waiting. Returns the fault; the bytes then count for nothing. A
// missing file (a link to none, one below a file) is no fault: no bytes,
// and a `st_mode` of 0.
QString readFile(const QString &path, qint64 maxSize, QByteArray *bytes, struct stat *st = nullptr);

// Makes the folder and those above it; made by root, each goes to the
// owner of the one above. Returns the fault.
QString makeFolder(const QString &folder);

// The lock of a folder: the kernel's lock on a file of ours in it, let go
// of when its process ends, however it ends.
class Lock {
public:
    // Tries at once and, while another process holds it, for `waitMs`.
    explicit Lock(const QString &folder, int waitMs = 0);
    ~Lock();
    bool held() const { return m_fd >= 0; }
    bool busy() const { return m_busy; } // another process holds it
    const QString &fault() const { return m_fault; }
    const QString &path() const { return m_path; } // the lock file

private:
    QString m_path;
    int m_fd = -1;
    bool m_busy = false;
    QString m_fault;
};

// What a process killed in replace() left beside `target`: regular files of
// at most `maxSize` bytes under the names replace() gives.
QStringList leftovers(const QString &target, qint64 maxSize = std::numeric_limits<qint64>::max());

// Replaces `target` with `bytes`, the folder's lock held: they go to a new
// file beside it (its name, ".pkmanager-new." and six letters or digits),
// flushed, read back, passed by `check` (its path in, a fault out) and only
// then renamed over it. The new file has the earlier one's mode, or is for
// its owner only, as it must be with `ownerOnly`; made by root, it goes to
// the earlier file's owner or the folder's. On a fault the target stays as
// it was. Returns the fault.
QString replace(const QString &target, const QByteArray &bytes, bool ownerOnly,
                const std::function<QString(const QString &)> &check = {});

} // namespace files
