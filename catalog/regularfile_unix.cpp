// Opening a file to be read where a FIFO, socket or device may stand in its
// place, also after any earlier look at the path.
#include "catalog/regularfile.h"

#include "catalog/windowtext.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qn {

namespace {

// Why the open descriptor is not to be read, or an empty text.
QString refusal(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return qt_error_string(errno);
    if (S_ISDIR(st.st_mode))
        return qn::WindowText::tr("it is a folder, not a file");
    if (!S_ISREG(st.st_mode))
        return qn::WindowText::tr("it is not a regular file (a pipe, socket or device)");
    return QString();
}

} // namespace

QString openRegularFile(QFile &file, QIODevice::OpenMode extra)
{
    // The open does not wait, so a pipe is refused instead of blocking until
    // a writer comes; the type checked is that of what was opened. Reads
    // then wait as usual.
    const QString name = file.fileName();
    int fd;
    do
        fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return qt_error_string(errno);
    QString fault = refusal(fd);
    if (fault.isEmpty()) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            fault = qt_error_string(errno);
    }
    if (fault.isEmpty() && !file.open(fd, QIODevice::ReadOnly | extra, QFileDevice::AutoCloseHandle))
        fault = file.errorString();
    if (fault.isEmpty())
        return QString();
    ::close(fd);
    // A failed open by descriptor leaves the QFile without its name.
    file.setFileName(name);
    return fault;
}

} // namespace qn
