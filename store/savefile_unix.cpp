#include "store/savefile.h"

#include "catalog/windowtext.h"
#include "store/folderlock.h"
#include "store/initext.h"
#include "store/newfile.h"
#include "store/syscalls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace savefile {

namespace {

// Where the file is: a chain of links followed to its end, even a dangling
// one; a chain of 128 is left as it is.
QString resolved(const QString &file)
{
    QFileInfo info(file);
    int depth = 128;
    while (--depth && info.isSymLink())
        info.setFile(info.symLinkTarget());
    return depth > 0 ? info.absoluteFilePath() : file;
}

// Reads the file; a missing one (or one in a folder that is none) holds
// nothing. `refused` is set for what a
// store cannot be: no regular file, or one over the limit.
QString readStore(const QString &path, QByteArray *bytes, bool *refused)
{
    bytes->clear();
    struct stat st;
    const int looked = ::stat(QFile::encodeName(path).constData(), &st);
    if (looked != 0 && (errno == ENOENT || errno == ENOTDIR))
        return QString(); // a new store
    *refused = looked == 0 && !S_ISREG(st.st_mode);
    QString fault = syscalls::readFile(path, kMaxSize, bytes);
    if (fault.isEmpty() && bytes->size() > kMaxSize) {
        static_assert(kMaxSize == 4 << 20, "the text names the size");
        *refused = true;
        bytes->clear();
        fault = QT_TRANSLATE_NOOP("MainWindow", "it is larger than 4 MB");
    }
    return fault;
}

// Writes `bytes` to a new file beside `target`, flushed to the disk, checks
// it, and renames it over the target; on any fault the new file goes and the
// target is left as it was.
QString replace(const QString &target, const QByteArray &bytes,
                const QMap<QString, QString> &values)
{
    const QByteArray targetName = QFile::encodeName(target);
    // The store holds the sealed key: a new one is for its owner only; an
    // earlier one keeps its mode and, made by root, its owner.
    struct stat st;
    const bool earlier = ::stat(targetName.constData(), &st) == 0;
    const QByteArray owner =
        earlier ? targetName : QFile::encodeName(QFileInfo(target).absolutePath());
    QByteArray temporary;
    QString fault;
    const int fd = newfile::create(targetName, owner, &temporary, &fault);
    if (fd < 0)
        return fault;
    if (earlier && syscalls::fchmod(fd, st.st_mode & 07777) != 0)
        fault = syscalls::errorText(errno);
    if (fault.isEmpty())
        fault = syscalls::writeAll(fd, bytes);
    if (fault.isEmpty())
        fault = syscalls::sync(fd);
    const QString closed = syscalls::close(fd);
    if (fault.isEmpty())
        fault = closed;
    // Judged by what landed: the bytes meant, in which Qt reads this run's
    // values as they are.
    QByteArray landed;
    if (fault.isEmpty())
        fault = syscalls::readFile(QFile::decodeName(temporary), kMaxSize, &landed);
    if (fault.isEmpty() && landed != bytes)
        fault = qn::WindowText::tr("it cannot be written");
    if (fault.isEmpty()) {
        const QSettings check(QFile::decodeName(temporary), QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend() && fault.isEmpty(); ++it)
            if (check.value(it.key()) != QVariant(it.value()))
                fault = qn::WindowText::tr("it cannot be written");
    }
    if (fault.isEmpty() && syscalls::rename(temporary.constData(), targetName.constData()) != 0)
        fault = syscalls::errorText(errno);
    if (!fault.isEmpty()) {
        ::unlink(temporary.constData());
        return fault;
    }
    // Saved: the new name reaches the disk as far as the folder lets it.
    syscalls::syncFolder(QFileInfo(target).absolutePath());
    return QString();
}

} // namespace

QString userFile()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative folder would put the store into the program's own folder.
    if (!QDir::isAbsolutePath(base))
        base = QDir::isAbsolutePath(qEnvironmentVariable("HOME"))
                   ? qEnvironmentVariable("HOME") + QStringLiteral("/.config")
                   : QString();
    return base.isEmpty() ? QString()
                          : QDir::cleanPath(base) + QStringLiteral("/QUARN/Programmer.conf");
}

Opened read(const QString &file, QVariantMap *values, QString *reason)
{
    values->clear();
    if (file.isEmpty()) {
        *reason = QT_TRANSLATE_NOOP("MainWindow",
                                    "no absolute folder for it is set (HOME or XDG_CONFIG_HOME)");
        return Opened::Refused;
    }
    const QString target = resolved(file);
    QByteArray bytes;
    bool refused = false;
    *reason = readStore(target, &bytes, &refused);
    if (refused)
        return Opened::Refused;
    if (!reason->isEmpty())
        return Opened::Unread;
    if (!bytes.isEmpty()) {
        // Checked to be a regular file of a size a store can have.
        const QSettings settings(target, QSettings::IniFormat);
        for (const QString &key : settings.allKeys())
            values->insert(key, settings.value(key));
    }
    return Opened::Read;
}

Result save(const QString &file, const QMap<QString, QString> &values, int waitMs)
{
    Result result;
    const QString target = resolved(file);
    result.folder = QFileInfo(target).absolutePath();
    const auto failed = [&result](const QString &reason) {
        result.outcome = Outcome::Failed;
        result.reason = reason;
        return result;
    };
    // The store's own folder is made; a link's target folder is left as it is.
    QString fault = syscalls::makeFolder(QFileInfo(file).absolutePath());
    if (!fault.isEmpty())
        return failed(fault);
    const folderlock::Lock lock(result.folder, waitMs);
    if (!lock.held()) {
        failed(lock.fault());
        if (lock.busy())
            result.outcome = Outcome::LockHeld;
        return result;
    }
    // New files of saves that were killed before they took the target's
    // place; no other save is under way while the lock is held.
    for (const QString &leftover : newfile::leftovers(target))
        QFile::remove(leftover);

    QByteArray current;
    bool refused = false;
    fault = readStore(target, &current, &refused);
    // A file that its user may not change is not replaced (root may).
    if (fault.isEmpty()
        && ::faccessat(AT_FDCWD, QFile::encodeName(target).constData(), W_OK, AT_EACCESS) != 0
        && errno != ENOENT)
        fault = syscalls::errorText(errno);
    const QByteArray bytes = initext::merged(current, values);
    if (fault.isEmpty() && bytes.size() > kMaxSize)
        fault = QT_TRANSLATE_NOOP("MainWindow", "it would be larger than 4 MB");
    if (fault.isEmpty())
        fault = replace(target, bytes, values);
    return fault.isEmpty() ? result : failed(fault);
}

} // namespace savefile
