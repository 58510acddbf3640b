/*
 * Wraps the Unix calls through which files are read, written, flushed, renamed and linked: each
 * wrapper calls the function put in place by set() when that member is set, and the system's own
 * call otherwise. writeAll and readFile loop over transfers that end short and ask again after
 * EINTR, while sync and close treat EINVAL and EINTR as success. makeFolder creates missing
 * folders from the top down and, when run as root, hands each new one to the owner of the folder
 * above it through giveToOwner. Every fault comes back as the system's text for errno, and success
 * as an empty text.
 */
#include "store/syscalls.h"

#include "catalog/regularfile.h"
#include "catalog/windowtext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace syscalls {

namespace {

// One table shared by every wrapper; set() replaces it whole, so a member left empty falls back to
// the system call.
Calls &calls()
{
    static Calls installed;
    return installed;
}

ssize_t writeSome(int fd, const char *data, size_t size)
{
    return calls().write ? ssize_t(calls().write(fd, data, size)) : ::write(fd, data, size);
}

ssize_t readSome(int fd, char *buffer, size_t size)
{
    return calls().read ? ssize_t(calls().read(fd, buffer, size)) : ::read(fd, buffer, size);
}

} // namespace

void set(const Calls &installed)
{
    calls() = installed;
}

int fsync(int fd)
{
    return calls().fsync ? calls().fsync(fd) : ::fsync(fd);
}

int rename(const char *from, const char *to)
{
    return calls().rename ? calls().rename(from, to) : ::rename(from, to);
}

int link(const char *from, const char *to)
{
    return calls().link ? calls().link(from, to) : ::link(from, to);
}

int fchmod(int fd, mode_t mode)
{
    return calls().fchmod ? calls().fchmod(fd, mode) : ::fchmod(fd, mode);
}

QString errorText(int error)
{
    return qt_error_string(error);
}

QString writeAll(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = writeSome(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // Interrupted before anything was written: the same remainder is offered again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errorText(errno);
        // A file system that takes nothing and says nothing would be asked
        // again for ever.
        if (n == 0)
            return qn::WindowText::tr("it cannot be written");
        done += n;
    }
    return QString();
}

QString sync(int fd)
{
    return fsync(fd) != 0 && errno != EINVAL ? errorText(errno) : QString();
}

QString close(int fd)
{
    const int result = calls().close ? calls().close(fd) : ::close(fd);
    return result != 0 && errno != EINTR ? errorText(errno) : QString();
}

QString readFile(const QString &path, qint64 maxSize, QByteArray *bytes, struct stat *st)
{
    bytes->clear();
    QFile file(path);
    QString fault = qn::openRegularFile(file);
    struct stat own{};
    if (!st)
        st = &own;
    if (fault.isEmpty() && ::fstat(file.handle(), st) != 0)
        fault = errorText(errno);
    // One byte past the caller's maximum, capped at what a QByteArray can hold: with maxSize 32
    // the limit is 33, so a 40-byte file comes back 33 bytes long.
    const qint64 limit = qMin<qint64>(maxSize + 1, qn::kMaxByteArraySize);
    // Sized for the whole file plus one byte, so one more read can see its end; a size of 0, as
    // after a failed open, starts at 1 byte.
    QByteArray read(int(qBound<qint64>(1, st->st_size + 1, limit)), Qt::Uninitialized);
    qint64 got = 0;
    while (fault.isEmpty()) {
        // A full buffer below the limit doubles, as in 1, 2, 4, and so on, but never past the
        // limit.
        if (got == read.size() && got < limit)
            read.resize(int(qMin(limit, got * 2)));
        if (got == read.size())
            break;
        const ssize_t n = readSome(file.handle(), read.data() + got, size_t(read.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fault = errorText(errno);
        // A count of 0 is the end of the file.
        if (n <= 0)
            break;
        got += n;
    }
    if (fault.isEmpty())
        *bytes = read.left(int(got));
    // What was read may be a key.
    OPENSSL_cleanse(read.data(), size_t(read.size()));
    return fault;
}

QString makeFolder(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    struct stat st;
    if (::stat(name.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? QString() : errorText(ENOTDIR);
    const QString above = QFileInfo(folder).absolutePath();
    // The absolute path above "/" is "/" itself, which ends the recursion.
    if (above != folder) {
        const QString fault = makeFolder(above);
        if (!fault.isEmpty())
            return fault;
    }
    // EEXIST means the folder appeared between the stat and the mkdir, which is no fault.
    if (::mkdir(name.constData(), 0777) != 0 && errno != EEXIST)
        return errorText(errno);
    // Opened only to hand the folder over; if it cannot be opened, it keeps its owner.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        giveToOwner(fd, QFile::encodeName(above));
        ::close(fd);
    }
    return QString();
}

void giveToOwner(int fd, const QByteArray &like)
{
    struct stat owner, own;
    // Changes nothing unless the effective user is root and the owner or group differs; a failed
    // chown is ignored.
    if (::geteuid() == 0 && ::stat(like.constData(), &owner) == 0 && ::fstat(fd, &own) == 0
        && (own.st_uid != owner.st_uid || own.st_gid != owner.st_gid))
        (void)::fchown(fd, owner.st_uid, owner.st_gid);
}

void syncFolder(const QString &folder)
{
    // Any failure here is ignored.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)fsync(fd);
    ::close(fd);
}

} // namespace syscalls
