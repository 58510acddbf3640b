#pragma once
// The system calls through which the settings file and the master key are
// read, written, flushed and put in place, and the loops and texts that
// both use. Tests set stand-ins to reach what the file systems at hand
// seldom do: a full disk, a write cut short, an interrupted call, a read
// that fails part way, no hard links. Not used on Windows.
#include <QByteArray>
#include <QString>

#include <functional>
#include <sys/stat.h>

namespace syscalls {

// An empty member is the system's own call; set({}) restores all.
struct Calls {
    std::function<long(int fd, const void *data, unsigned long size)> write;
    std::function<long(int fd, void *buffer, unsigned long size)> read;
    std::function<int(int fd)> fsync; // files and folders
    std::function<int(int fd)> close;
    std::function<int(const char *from, const char *to)> rename;
    std::function<int(const char *from, const char *to)> link;
    std::function<int(int fd, unsigned mode)> fchmod;
};
void set(const Calls &calls);

int fsync(int fd);
int rename(const char *from, const char *to);
int link(const char *from, const char *to);
int fchmod(int fd, mode_t mode);

// The system's words for an error number.
QString errorText(int error);

// Writes all of `bytes`. Returns the fault, or an empty text.
QString writeAll(int fd, const QByteArray &bytes);

// Flushes the file to the disk; a file system that cannot says EINVAL,
// which is no fault. Returns the fault, or an empty text.
QString sync(int fd);

// Closes the file; an interrupted close has closed it all the same.
// Returns the fault, or an empty text.
QString close(int fd);

// Reads the regular file at `path` (links followed) from its start, at most
// `maxSize` + 1 bytes, so that a larger file shows by its length. What is no
// regular file is refused without waiting. A read that fails part way
// leaves `bytes` empty. `st`, when given, gets the file's status. Returns
// the fault, or an empty text.
QString readFile(const QString &path, qint64 maxSize, QByteArray *bytes,
                 struct stat *st = nullptr);

// Makes the folder and those above it that are missing. Made by root in
// another user's folder, each is given to the owner of the folder above.
// Returns the fault, or an empty text.
QString makeFolder(const QString &folder);

// Gives the open file `fd` to the owner of `like` (a path) when root made
// it, so that a run as root leaves no file its user cannot open.
void giveToOwner(int fd, const QByteArray &like);

// Flushes the folder's entries to the disk, as far as it can; what a rename
// did has then happened whatever this says.
void syncFolder(const QString &folder);

} // namespace syscalls
