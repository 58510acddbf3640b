/*
 * Wraps qn::openRegularFile and qn::readOpenFile so that each failure becomes a qn::FileError with
 * a translated message that shows the path in native separators.
 */
#include "bitstream/inputfile.h"

#include "catalog/regularfile.h"
#include "catalog/windowtext.h"

#include <QDir>

namespace inputfile {

void open(QFile &file, QIODevice::OpenMode extra)
{
    const QString fault = qn::openRegularFile(file, extra);
    // An empty fault text means the file opened.
    if (!fault.isEmpty())
        throw qn::FileError(qn::WindowText::tr("Cannot open \"%1\": %2")
                                .arg(QDir::toNativeSeparators(file.fileName()), fault));
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    open(f);
    QByteArray all;
    // Read failures come back as text, not as exceptions, and are thrown here as readError.
    const QString fault = qn::readOpenFile(f, all);
    if (!fault.isEmpty())
        throw readError(path, fault);
    return all;
}

qn::FileError readError(const QString &path, const QString &why)
{
    return qn::FileError(qn::WindowText::tr("Cannot read \"%1\": %2").arg(QDir::toNativeSeparators(path), why));
}

qn::FileError tooLarge()
{
    return qn::FileError(qn::WindowText::tr("The bitstream file is too large"));
}

} // namespace inputfile
