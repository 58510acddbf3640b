/*
 * Implements files.h with POSIX calls. Reads are bounded by size, a folder tree is created upward
 * with ownership handed down, an exclusive flock lock is taken on a file in a folder, and
 * replace() writes a temporary sibling file. That file is chmodded, written, fsynced, closed, read
 * back, checked, renamed over the target, and then the folder is fsynced. Every system call named
 * in Calls goes through the shared `calls` hooks when a hook is set, so tests can inject failures
 * at any step.
 */
#include "store/files.h"

#include "catalog/regularfile.h"
#include "catalog/windowtext.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <openssl/crypto.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace files {

namespace {

// These are the hooks installed by setCalls(). An empty std::function means the real system call
// is used.
Calls calls;
const QString kNewSuffix = QStringLiteral(".pkmanager-new.");

int syncFile(int fd)
{
    return calls.fsync ? calls.fsync(fd) : ::fsync(fd);
}

// Made by root, a file goes to the owner of `like`, so that a run as root
// leaves nothing its user cannot open.
void giveToOwner(int fd, const QString &like)
{
    // This acts only when the effective user is root and only when owner or group differ. A
    // failing fchown is ignored.
    struct stat owner, own;
    if (::geteuid() == 0 && ::stat(QFile::encodeName(like).constData(), &owner) == 0
        && ::fstat(fd, &own) == 0 && (own.st_uid != owner.st_uid || own.st_gid != owner.st_gid))
        (void)::fchown(fd, owner.st_uid, owner.st_gid);
}

// The mode is applied before any byte is written. With ownerOnly, the result is read back, so a
// file system that reports group or other bits (for example 0777 on a mount that ignores modes) is
// refused.
QString writeFile(int fd, const QByteArray &bytes, mode_t mode, bool ownerOnly)
{
    const QString noOwnerOnly =
        qn::WindowText::tr("its file system cannot keep it readable by its owner only");
    struct stat st;
    if ((calls.fchmod ? calls.fchmod(fd, mode) : ::fchmod(fd, mode)) != 0)
        return ownerOnly ? noOwnerOnly + QStringLiteral(" (%1)").arg(errorText(errno)) : errorText(errno);
    if (ownerOnly && (::fstat(fd, &st) != 0 || (st.st_mode & 077)))
        return noOwnerOnly;
    // Partial writes advance `done`: 10 bytes written as 4 then 6 take two passes. EINTR returns
    // -1, which adds 0 and tries again.
    for (qint64 done = 0; done < bytes.size();) {
        const char *data = bytes.constData() + done;
        const size_t size = size_t(bytes.size() - done);
        const ssize_t n = calls.write ? calls.write(fd, data, size) : ::write(fd, data, size);
        if (n < 0 && errno != EINTR)
            return errorText(errno);
        // A file system that takes nothing would be asked again for ever.
        if (n == 0)
            return qn::WindowText::tr("it cannot be written");
        done += qMax<ssize_t>(n, 0);
    }
    // A file system that cannot sync says EINVAL.
    return syncFile(fd) != 0 && errno != EINVAL ? errorText(errno) : QString();
}

} // namespace

void setCalls(const Calls &installed)
{
    calls = installed;
}

QString errorText(int error)
{
    return qt_error_string(error);
}

// The stat result goes into the caller's buffer when one is given, otherwise into `own`. A missing
// path clears it, so st_mode reads 0.
QString readFile(const QString &path, qint64 maxSize, QByteArray *bytes, struct stat *st)
{
    bytes->clear();
    struct stat own {};
    st = st ? st : &own;
    // Any other stat error falls through to the open, which reports the fault.
    if (::stat(QFile::encodeName(path).constData(), st) != 0 && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)) {
        *st = {};
        return QString();
    }
    QFile file(path);
    QString fault = qn::openRegularFile(file);
    if (fault.isEmpty() && ::fstat(file.handle(), st) != 0)
        fault = errorText(errno);
    char chunk[65536];
    // n starts at 1 to enter the loop. Each request is capped so the total never exceeds maxSize +
    // 1. For example, with maxSize 10 and a 20-byte file, the first read asks for 11 bytes, and 11
    // > 10 ends the loop. An EINTR read appends nothing and retries.
    for (ssize_t n = 1; fault.isEmpty() && n != 0 && bytes->size() <= maxSize;) {
        const size_t size = size_t(qMin<qint64>(sizeof chunk, maxSize + 1 - bytes->size()));
        n = calls.read ? calls.read(file.handle(), chunk, size) : ::read(file.handle(), chunk, size);
        if (n < 0 && errno != EINTR)
            fault = errorText(errno);
        bytes->append(chunk, int(qMax<ssize_t>(n, 0)));
    }
    OPENSSL_cleanse(chunk, sizeof chunk); // it may be a key
    return fault;
}

// This recurses toward the root first, so each folder is created only after its parent exists. An
// existing folder ends the recursion.
QString makeFolder(const QString &folder)
{
    const QString above = QFileInfo(folder).absolutePath();
    if (QFileInfo(folder).isDir())
        return QString();
    // At the root, absolutePath() equals the path itself, which stops the recursion.
    const QString fault = above == folder ? QString() : makeFolder(above);
    if (!fault.isEmpty())
        return fault;
    // EEXIST is accepted, so a folder made meanwhile by another process still counts as made.
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0 && errno != EEXIST)
        return errorText(errno);
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // If mkdir found the name taken but opening it as a folder finds nothing, as with a link that
    // points nowhere, the fault reported is "not a directory".
    if (fd < 0)
        return errorText(errno == ENOENT ? ENOTDIR : errno);
    giveToOwner(fd, above);
    ::close(fd);
    return QString();
}

// O_NONBLOCK keeps the open of a pipe from waiting. O_NOFOLLOW makes a link fail with ELOOP, and a
// folder opened for writing fails with EISDIR. Both are reported as "not a regular file".
Lock::Lock(const QString &folder, int waitMs) : m_path(folder + QStringLiteral("/Programmer.lock"))
{
    const QByteArray path = QFile::encodeName(m_path);
    const QString notAFile = QT_TRANSLATE_NOOP(
        "MainWindow", "its lock file is not a regular file (a folder, link, pipe or device)");
    const auto open = [&path](int access) {
        const int flags = access | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        return calls.open ? calls.open(path.constData(), flags, 0644) : ::open(path.constData(), flags, 0644);
    };
    // Looked at first: opening a device may act on it. Open for writing,
    // which an exclusive lock on NFS needs; where the user may only read a
    // lock file that another user made, it serves all the same on a local
    // disk.
    struct stat st;
    if (::lstat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        m_fault = notAFile;
    else if ((m_fd = open(O_RDWR)) < 0 && ((errno != EACCES && errno != EROFS) || (m_fd = open(O_RDONLY)) < 0))
        m_fault = errno == ELOOP || errno == EISDIR ? notAFile : errorText(errno);
    else if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
        m_fault = notAFile;
    QElapsedTimer waited;
    waited.start();
    // A busy lock is retried every 10 ms until waitMs has passed. With waitMs 0 the first busy
    // answer is final. EINTR simply retries.
    while (m_fault.isEmpty() && (calls.flock ? calls.flock : ::flock)(m_fd, LOCK_EX | LOCK_NB) != 0) {
        m_busy = errno == EWOULDBLOCK;
        if (!m_busy && errno != EINTR)
            m_fault = errorText(errno);
        else if (m_busy && waited.elapsed() >= waitMs)
            m_fault = QT_TRANSLATE_NOOP("MainWindow", "another program holds its lock");
        else if (m_busy)
            QThread::msleep(10);
    }
    // busy() is true only when the constructor ended with a fault because another holder kept the
    // lock. A lock that was busy at first and then taken reports false.
    m_busy = m_busy && !m_fault.isEmpty();
    if (m_fault.isEmpty())
        giveToOwner(m_fd, folder);
    else if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

Lock::~Lock()
{
    if (m_fd >= 0)
        ::close(m_fd); // lets go of the lock
}

// The regular expression matches the target's name, kNewSuffix and six letters or digits, which is
// what mkstemp's XXXXXX produces. lstat ensures links are not counted.
QStringList leftovers(const QString &target, qint64 maxSize)
{
    const QFileInfo info(target);
    const QRegularExpression made(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(info.fileName() + kNewSuffix) + QStringLiteral("[A-Za-z0-9]{6}")));
    QStringList found;
    for (const QString &entry : info.dir().entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        struct stat st;
        const QString file = info.dir().filePath(entry);
        if (made.match(entry).hasMatch() && ::lstat(QFile::encodeName(file).constData(), &st) == 0
            && S_ISREG(st.st_mode) && st.st_size <= maxSize)
            found << file;
    }
    return found;
}

QString replace(const QString &target, const QByteArray &bytes, bool ownerOnly,
                const std::function<QString(const QString &)> &check)
{
    const QByteArray targetName = QFile::encodeName(target);
    QByteArray name = targetName + QFile::encodeName(kNewSuffix) + "XXXXXX";
    // The temporary file sits in the target's folder, so the rename stays within one file system.
    // mkstemp creates it with mode 0600.
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return errorText(errno);
    struct stat st;
    const bool earlier = ::stat(targetName.constData(), &st) == 0;
    giveToOwner(fd, earlier ? target : QFileInfo(target).absolutePath());
    // Without ownerOnly an existing target passes on its permission bits. Otherwise, or when there
    // is no earlier file, the mode is 0600.
    QString fault = writeFile(fd, bytes, earlier && !ownerOnly ? st.st_mode & 07777 : 0600, ownerOnly);
    // An interrupted close has closed the file all the same.
    if ((calls.close ? calls.close(fd) : ::close(fd)) != 0 && errno != EINTR && fault.isEmpty())
        fault = errorText(errno);
    QByteArray landed; // judged by what landed
    if (fault.isEmpty())
        fault = readFile(QFile::decodeName(name), bytes.size(), &landed);
    if (fault.isEmpty() && landed != bytes)
        fault = qn::WindowText::tr("it cannot be written");
    if (fault.isEmpty() && check)
        fault = check(QFile::decodeName(name));
    if (fault.isEmpty() && (calls.rename ? calls.rename : ::rename)(name.constData(), targetName.constData()) != 0)
        fault = errorText(errno);
    // Every fault removes the temporary file before the rename has happened, so the target keeps
    // its earlier contents.
    if (!fault.isEmpty()) {
        ::unlink(name.constData());
        return fault;
    }
    // In place: the new name reaches the disk as far as the folder lets it.
    const int folder = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    (void)syncFile(folder);
    ::close(folder);
    return QString();
}

} // namespace files
