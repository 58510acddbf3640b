#include "store/savefile.h"

#include "catalog/qn.h"
#include "catalog/regularfile.h"
#include "catalog/windowtext.h"
#include "store/newfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>

#include <cerrno>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace savefile {

namespace {

SaveCalls &saveCalls()
{
    static SaveCalls calls;
    return calls;
}

ssize_t writeSome(int fd, const char *data, size_t size)
{
    return saveCalls().write ? ssize_t(saveCalls().write(fd, data, size)) : ::write(fd, data, size);
}

int syncFile(int fd)
{
    return saveCalls().fsync ? saveCalls().fsync(fd) : ::fsync(fd);
}

int closeFile(int fd)
{
    return saveCalls().close ? saveCalls().close(fd) : ::close(fd);
}

int renameFile(const char *from, const char *to)
{
    return saveCalls().rename ? saveCalls().rename(from, to) : ::rename(from, to);
}

QString systemError(int error)
{
    return qt_error_string(error);
}

// Where the save writes: a chain of links followed to its end, even a
// dangling one, as Qt's own save does; a chain of 128 is left as it is.
QString savedPath(const QString &file)
{
    QFileInfo info(file);
    int depth = 128;
    while (--depth && info.isSymLink())
        info.setFile(info.symLinkTarget());
    return depth > 0 ? info.absoluteFilePath() : file;
}

// Every key and value, as Qt reads them.
QVariantMap contents(const QSettings &settings)
{
    QVariantMap map;
    for (const QString &key : settings.allKeys())
        map.insert(key, settings.value(key));
    return map;
}

// The file's current bytes, with this process's values set over them, as
// Qt writes them: on a private copy of a new name, so that no cache of Qt's
// is ever consulted. `expected` gets what the bytes must read as.
QString merge(const QByteArray &current, QSettings &values, const QStringList &keys,
              QByteArray *merged, QVariantMap *expected)
{
    QString fault;
    const std::unique_ptr<QSettings> copy(qn::settingsOnACopy(current, &fault));
    if (fault.isEmpty()) {
        for (const QString &key : keys)
            copy->setValue(key, values.value(key));
        copy->sync();
        // A file that was malformed when read is rewritten well-formed.
        if (copy->status() == QSettings::AccessError)
            fault = qn::WindowText::tr("it cannot be written");
        *expected = contents(*copy);
    }
    if (fault.isEmpty())
        fault = qn::readRegularFile(copy->fileName(), *merged);
    QFile::remove(copy->fileName());
    return fault;
}

QString writeAll(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = writeSome(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return systemError(errno);
        if (n == 0)
            return qn::WindowText::tr("it cannot be written");
        done += n;
    }
    return QString();
}

// Writes `bytes` to a new file beside `target`, flushed to the disk, reads it
// back, and renames it over the target; on any fault the new file goes and
// the target is left as it was.
QString replace(const QString &target, const QByteArray &bytes, const QVariantMap &expected)
{
    const QByteArray targetName = QFile::encodeName(target);
    // The store holds the sealed key: a new one is for its owner only; an
    // earlier one keeps its mode.
    mode_t mode = 0600;
    struct stat st;
    if (::stat(targetName.constData(), &st) == 0)
        mode = st.st_mode & 07777;
    QByteArray temporary;
    const int fd = newfile::create(targetName, &temporary);
    if (fd < 0)
        return systemError(errno);
    QString fault;
    if (::fchmod(fd, mode) != 0)
        fault = systemError(errno);
    if (fault.isEmpty())
        fault = writeAll(fd, bytes);
    // A file system that cannot sync says EINVAL.
    if (fault.isEmpty() && syncFile(fd) != 0 && errno != EINVAL)
        fault = systemError(errno);
    if (closeFile(fd) != 0 && fault.isEmpty() && errno != EINTR)
        fault = systemError(errno);
    if (fault.isEmpty()) {
        const QSettings landed(QFile::decodeName(temporary), QSettings::IniFormat);
        if (contents(landed) != expected)
            fault = qn::WindowText::tr("it cannot be written");
    }
    if (fault.isEmpty() && renameFile(temporary.constData(), targetName.constData()) != 0)
        fault = systemError(errno);
    if (!fault.isEmpty()) {
        ::unlink(temporary.constData());
        return fault;
    }
    // The new name reaches the disk too; where it does not, the values are
    // saved again at the next change.
    const int folder = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return systemError(errno);
    if (::fsync(folder) != 0 && errno != EINVAL)
        fault = systemError(errno);
    ::close(folder);
    return fault;
}

} // namespace

Result save(const QString &file, QSettings &values, const QStringList &keys)
{
    Result result;
    const QString target = savedPath(file);
    result.folder = QFileInfo(target).absolutePath();
    const auto outcome = [&result](Outcome outcome, const QString &reason) {
        result.outcome = outcome;
        result.reason = reason;
        return result;
    };
    // The store's own folder is made as Qt made it; a link's target folder
    // is left as it is.
    QDir().mkpath(QFileInfo(file).absolutePath());

    // The lock of Qt's own saves, so that an older manager and this one
    // never write at once. Something other than a file in its place would
    // hold a wait for the lock for ever.
    const QString lockPath = file + QStringLiteral(".lock");
    struct stat st;
    if (::lstat(QFile::encodeName(lockPath).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return outcome(Outcome::Refused,
                       QT_TRANSLATE_NOOP("MainWindow",
                                         "its lock file is not a regular file (a folder, link, "
                                         "pipe or device)"));
    QLockFile lock(lockPath);
    if (lock.tryLock(kLockWaitMs)) {
        // New files of saves that were killed before they took the target's
        // place; no other save is under way while the lock is held.
        for (const QString &leftover : newfile::leftovers(target))
            QFile::remove(leftover);
    } else if (lock.error() == QLockFile::LockFailedError)
        return outcome(Outcome::LockHeld,
                       QT_TRANSLATE_NOOP("MainWindow", "another program keeps its lock file"));
    // Other lock faults (a full or read-only file system) do not stop the
    // save: its own write then says what the system says.

    QByteArray current;
    const QString refusal = qn::readStoreFile(file, &current);
    if (!refusal.isEmpty())
        return outcome(Outcome::Refused, refusal);
    QByteArray merged;
    QVariantMap expected;
    QString fault = merge(current, values, keys, &merged, &expected);
    if (fault.isEmpty())
        fault = replace(target, merged, expected);
    return outcome(fault.isEmpty() ? Outcome::Saved : Outcome::Failed, fault);
}

void setSaveCalls(const SaveCalls &calls)
{
    saveCalls() = calls;
}

} // namespace savefile
