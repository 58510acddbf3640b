/*
 * Provides the platform-independent reading on top of openRegularFile: a size check, a whole-file
 * read, and a content probe that reads only the first byte. Each function reports a fault as a
 * text and success as an empty text.
 */
#include "catalog/regularfile.h"

#include "catalog/windowtext.h"

namespace qn {

namespace {

QString sizeFault(const QFile &file, qint64 maxBytes)
{
    // The size comes from the open file, so a file exactly maxBytes long still passes.
    if (file.size() <= maxBytes)
        return QString();
    return qn::WindowText::tr("the file is too large (%1 bytes; at most %2 can be read)")
        .arg(file.size())
        .arg(maxBytes);
}

} // namespace

QString readOpenFile(QFile &file, QByteArray &bytes, qint64 maxBytes)
{
    const QString tooLarge = sizeFault(file, maxBytes);
    if (!tooLarge.isEmpty())
        return tooLarge;
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        bytes.clear();
        return file.errorString();
    }
    return QString();
}

QString readRegularFile(const QString &path, QByteArray &bytes, qint64 maxBytes)
{
    QFile file(path);
    const QString fault = openRegularFile(file);
    return fault.isEmpty() ? readOpenFile(file, bytes, maxBytes) : fault;
}

QString checkContent(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    QString fault = openRegularFile(file);
    if (fault.isEmpty())
        fault = sizeFault(file, maxBytes);
    // Reading one byte tells an empty file apart from a read error without reading the rest.
    char first;
    if (fault.isEmpty() && !file.getChar(&first))
        fault = file.error() == QFileDevice::NoError ? qn::WindowText::tr("the file is empty")
                                                     : file.errorString();
    return fault;
}

} // namespace qn
