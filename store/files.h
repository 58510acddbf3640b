#pragma once
// The steps through which the settings file and the master key are read and
// replaced, each a system call whose result is checked. Not used on Windows.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <sys/stat.h>

namespace files {

// Tests: stand-ins for the system calls, to reach what the file systems at
// hand seldom do (a full disk, a write cut short, an interrupted call, a
// read that fails part way). An empty member is the system's own call.
struct Calls {
    std::function<long(int fd, const void *data, unsigned long size)> write;
    std::function<long(int fd, void *buffer, unsigned long size)> read;
    std::function<int(int fd)> fsync; // files and folders
    std::function<int(int fd)> close;
    std::function<int(const char *from, const char *to)> rename;
    std::function<int(int fd, unsigned mode)> fchmod;
};
void setCalls(const Calls &calls);

// The system's words for an error number.
QString errorText(int error);

// Reads the regular file at `path` (links followed), at most `maxSize` + 1
// bytes, so that a larger file shows by its length. What is no regular file
// is refused without waiting, and a read that fails part way leaves `bytes`
// empty. `st` gets the file's status. Returns the fault, or an empty text.
QString readFile(const QString &path, qint64 maxSize, QByteArray *bytes, struct stat *st = nullptr);

// Makes the folder (and those above it). Made by root, it goes to the
// owner of the folder above. Returns the fault, or an empty text.
QString makeFolder(const QString &folder);

// The lock of a folder, taken before a file in it is replaced: the kernel's
// lock on a file of ours there, which the kernel lets go of when its
// process ends, however it ends, so no lock outlives its holder.
class Lock {
public:
    // Tries at once and, while another process holds it, until `waitMs` passed.
    explicit Lock(const QString &folder, int waitMs = 0);
    ~Lock();
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;
    bool held() const { return m_fd >= 0; }
    bool busy() const { return m_busy; } // another process holds it
    const QString &fault() const { return m_fault; }

private:
    int m_fd = -1;
    bool m_busy = false;
    QString m_fault;
};
constexpr int kLockWaitMs = 2000;

// Files that a process killed while it replaced `target` left beside it,
// of at most `maxSize` bytes: regular files named as replace() names them.
// No replace is under way while the folder's lock is held.
QStringList leftovers(const QString &target, qint64 maxSize = std::numeric_limits<qint64>::max());

// Replaces `target` (no link) with `bytes`, under the folder's lock, which
// the caller holds: they go whole to a new file beside it, named the
// target's name, ".pkmanager-new." and six letters or digits, flushed to the
// disk, read back, given to `check` (its path; it returns a fault or an empty
// text) and only then renamed over the target. The new file keeps the
// earlier file's mode, or is readable by its owner only, as it must be with
// `ownerOnly`; made by root, it goes to the owner of the earlier file or of
// the folder. On any fault the new file goes and the target stays as it
// was. Returns the fault, or an empty text.
QString replace(const QString &target, const QByteArray &bytes, bool ownerOnly,
                const std::function<QString(const QString &)> &check = {});

} // namespace files
