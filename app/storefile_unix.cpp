#include "app/storefile.h"

#include "catalog/windowtext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace storefile {

namespace {

TrialCalls &trialCalls()
{
    static TrialCalls calls;
    return calls;
}

int syncTrial(int fd)
{
    return trialCalls().fsync ? trialCalls().fsync(fd) : ::fsync(fd);
}

int closeTrial(int fd)
{
    return trialCalls().close ? trialCalls().close(fd) : ::close(fd);
}

// Where the save writes: QSaveFile follows a chain of links to its end,
// even a dangling one, and gives up on a chain of 128.
QString savedPath(const QString &file)
{
    QFileInfo info(file);
    int depth = 128;
    while (--depth && info.isSymLink())
        info.setFile(info.symLinkTarget());
    return depth > 0 ? info.filePath() : file;
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Trial files whose process has ended (ours too: this start has made none
// yet).
void removeLeftovers(const QString &folder)
{
    const QStringList names =
        QDir(folder).entryList({kTrialPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        bool ok = false;
        const qint64 pid = name.mid(kTrialPrefix.size()).toLongLong(&ok);
        if (!ok || pid <= 0 || pid > INT_MAX)
            continue;
        if (pid == ::getpid() || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH))
            QFile::remove(folder + QLatin1Char('/') + name);
    }
}

// An unnamed file in `folder` where the file system has them; else a named
// one that loses its name as soon as it is open, so that only a start
// killed in between leaves it.
int openTrial(const QString &folder)
{
#ifdef O_TMPFILE
    const int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
                          0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
#endif
    const QByteArray path =
        QFile::encodeName(folder + QLatin1Char('/') + kTrialPrefix + QString::number(::getpid()));
    const int named = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (named >= 0)
        ::unlink(path.constData());
    return named;
}

} // namespace

QString trialError(const QString &file, qint64 bytes)
{
    // Qt makes the store's own folder before it saves; the target's folder
    // it leaves as it is.
    QDir().mkpath(QFileInfo(file).absolutePath());
    const QString folder = QFileInfo(savedPath(file)).absolutePath();
    removeLeftovers(folder);
    const int fd = openTrial(folder);
    if (fd < 0)
        return errorText(errno);
    bytes = qMin<qint64>(bytes, 1 << 26);
    const QByteArray block(int(qMin<qint64>(bytes, 1 << 20)), '\n');
    QString error;
    for (qint64 done = 0; done < bytes && error.isEmpty();) {
        const ssize_t n =
            ::write(fd, block.constData(), size_t(qMin<qint64>(block.size(), bytes - done)));
        if (n > 0)
            done += n;
        else if (n == 0)
            error = qn::WindowText::tr("it cannot be written");
        else if (errno != EINTR)
            error = errorText(errno);
    }
    // Some file systems grant the space only when the data reaches the disk
    // (delayed allocation, quotas, network mounts); a file system that
    // cannot sync says EINVAL.
    if (error.isEmpty() && syncTrial(fd) != 0 && errno != EINVAL)
        error = errorText(errno);
    if (closeTrial(fd) != 0 && error.isEmpty() && errno != EINTR)
        error = errorText(errno);
    return error;
}

void setTrialCalls(const TrialCalls &calls)
{
    trialCalls() = calls;
}

QByteArray stamp(const QString &file)
{
    struct stat st;
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return QByteArrayLiteral("absent");
    QByteArray out;
    for (const qlonglong n : {qlonglong(st.st_dev), qlonglong(st.st_ino), qlonglong(st.st_size),
                              qlonglong(st.st_mtim.tv_sec), qlonglong(st.st_mtim.tv_nsec),
                              qlonglong(st.st_ctim.tv_sec), qlonglong(st.st_ctim.tv_nsec)})
        out += QByteArray::number(n) + ' ';
    return out;
}

} // namespace storefile
