#include "catalog/regularfile.h"

#include <QFileInfo>

namespace qn {

QString openRegularFile(QFile &file, QIODevice::OpenMode extra)
{
    const QFileInfo info(file.fileName());
    if (info.isDir())
        return QStringLiteral("it is a folder, not a file");
    if (info.exists() && !info.isFile())
        return QStringLiteral("it is not a regular file (a pipe, socket or device)");
    if (!file.open(QIODevice::ReadOnly | extra))
        return file.errorString();
    return QString();
}

QString readOpenFile(QFile &file, QByteArray &bytes)
{
    if (file.size() > kMaxByteArraySize)
        return QStringLiteral("the file is too large (%1 bytes; at most %2 can be read)")
            .arg(file.size())
            .arg(kMaxByteArraySize);
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    return QString();
}

QString readRegularFile(const QString &path, QByteArray &bytes)
{
    QFile file(path);
    const QString fault = openRegularFile(file);
    return fault.isEmpty() ? readOpenFile(file, bytes) : fault;
}

} // namespace qn
