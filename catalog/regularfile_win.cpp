// Opening a file to be read on Windows, where a path in the file system
// names no FIFO that would block the open.
#include "catalog/regularfile.h"

#include "catalog/windowtext.h"

#include <QFileInfo>

namespace qn {

QString openRegularFile(QFile &file, QIODevice::OpenMode extra)
{
    const QFileInfo info(file.fileName());
    if (info.isDir())
        return qn::WindowText::tr("it is a folder, not a file");
    if (info.exists() && !info.isFile())
        return qn::WindowText::tr("it is not a regular file (a pipe, socket or device)");
    if (!file.open(QIODevice::ReadOnly | extra))
        return file.errorString();
    return QString();
}

} // namespace qn
