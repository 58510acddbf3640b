#pragma once
// One save of the settings store. On Unix every step is a system call whose
// result is checked: the file is merged with what it holds now, written whole
// to a new file beside it, read back, and only then put in its place, so the
// earlier file stays whole whatever fails. Windows keeps the store in the
// registry, where a save is Qt's own.
#include <QString>
#include <QStringList>

#include <functional>

class QSettings;

namespace savefile {

enum class Outcome {
    Saved,
    Failed,   // nothing changed; a later save may succeed
    Refused,  // the file, or its lock, is no place for the store
    LockHeld, // another program holds the lock: nothing changed
};

struct Result {
    Outcome outcome = Outcome::Saved;
    QString folder; // where the file is written (links followed)
    QString reason; // the system's words, or a text marked for translation
};

// Saves into `file` (links followed) the values of `keys` in `values`,
// beside the keys that the file holds now, which another program may have
// saved since: a key not in `keys` keeps the file's value. Waits at most
// kLockWaitMs for the lock that Qt's own saves of the file take too.
Result save(const QString &file, QSettings &values, const QStringList &keys);

constexpr int kLockWaitMs = 2000;

// Tests: stand-ins for the writes, fsync, close and rename of the new file,
// to reach what the file systems at hand seldom do (a full disk, a file that
// cannot be replaced) without privileges. An empty member is the system's
// call; setSaveCalls({}) restores all. Not used on Windows.
struct SaveCalls {
    std::function<long(int fd, const void *data, unsigned long size)> write;
    std::function<int(int fd)> fsync;
    std::function<int(int fd)> close;
    std::function<int(const char *from, const char *to)> rename;
};
void setSaveCalls(const SaveCalls &calls);

} // namespace savefile
