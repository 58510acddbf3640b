#include "catalog/regularfile.h"

#include "catalog/windowtext.h"

namespace qn {

QString readOpenFile(QFile &file, QByteArray &bytes, qint64 maxBytes)
{
    if (file.size() > maxBytes)
        return qn::WindowText::tr("the file is too large (%1 bytes; at most %2 can be read)")
            .arg(file.size())
            .arg(maxBytes);
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        bytes.clear();
        return file.errorString();
    }
    return QString();
}

QString readRegularFile(const QString &path, QByteArray &bytes)
{
    QFile file(path);
    const QString fault = openRegularFile(file);
    return fault.isEmpty() ? readOpenFile(file, bytes) : fault;
}

} // namespace qn
