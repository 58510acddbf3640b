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

OpenCall &openCall()
{
    static OpenCall call;
    return call;
}

int openFile(const char *path, int flags)
{
    return openCall() ? openCall()(path, flags) : ::open(path, flags);
}

// Why a file of this kind is not to be read, or an empty text.
QString refusal(const struct stat &st)
{
    if (S_ISDIR(st.st_mode))
        return qn::WindowText::tr("it is a folder, not a file");
    if (!S_ISREG(st.st_mode))
        return qn::WindowText::tr("it is not a regular file (a pipe, socket or device)");
    return QString();
}

} // namespace

QString openRegularFile(QFile &file, QIODevice::OpenMode extra)
{
    const QString name = file.fileName();
    const QByteArray native = QFile::encodeName(name);
    // Looked at before it is opened: opening a serial device chosen by
    // mistake raises its modem lines, which resets many boards. A path that
    // cannot be looked at is left to the open, which says why.
    struct stat st;
    if (::stat(native.constData(), &st) == 0) {
        const QString fault = refusal(st);
        if (!fault.isEmpty())
            return fault;
    }
    // The open does not wait and takes no controlling terminal, and what is
    // checked again is what was opened, so a pipe or device swapped in after
    // the look is refused instead of blocking. Reads then wait as usual.
    int fd;
    do
        fd = openFile(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return qt_error_string(errno);
    QString fault = ::fstat(fd, &st) == 0 ? refusal(st) : qt_error_string(errno);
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

void setOpenCall(OpenCall call)
{
    openCall() = std::move(call);
}

} // namespace qn
