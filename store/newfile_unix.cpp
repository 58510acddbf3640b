/*
 * Makes the new files that take a target's name, and finds those that a killed save left behind.
 * Both build the same name from the target's name and the suffix, so leftovers() matches exactly
 * what create() makes.
 */
#include "store/newfile.h"

#include "store/syscalls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace newfile {

namespace {
const QString kSuffix = QStringLiteral(".pkmanager-new.");
} // namespace

int create(const QByteArray &target, const QByteArray &owner, QByteArray *name, QString *fault)
{
    *name = target + QFile::encodeName(kSuffix) + "XXXXXX";
    // mkstemp replaces the six X's in place, so `name` then holds the real name of the file it
    // created.
    const int fd = ::mkstemp(name->data());
    if (fd < 0)
        *fault = syscalls::errorText(errno);
    else
        syscalls::giveToOwner(fd, owner);
    return fd;
}

QStringList leftovers(const QString &target, qint64 maxSize)
{
    const QFileInfo info(target);
    const QString prefix = info.fileName() + kSuffix;
    const QRegularExpression made(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(prefix) + QStringLiteral("[A-Za-z0-9]{6}")));
    const QDir folder = info.dir();
    QStringList found;
    for (const QString &entry :
         folder.entryList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QString file = folder.filePath(entry);
        struct stat st;
        // lstat does not follow a link, so a link with a matching name is never counted or
        // removed.
        if (made.match(entry).hasMatch() && ::lstat(QFile::encodeName(file).constData(), &st) == 0
            && S_ISREG(st.st_mode) && st.st_size <= maxSize)
            found << file;
    }
    return found;
}

} // namespace newfile
