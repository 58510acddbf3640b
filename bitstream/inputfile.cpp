#include "bitstream/inputfile.h"

#include <QDir>

namespace inputfile {

void open(QFile &file, QIODevice::OpenMode extra)
{
    if (!file.open(QIODevice::ReadOnly | extra))
        throw qn::FileError(QStringLiteral("Cannot open \"%1\": %2")
                                .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    open(f);
    QByteArray all;
    char piece[65536];
    for (;;) {
        const qint64 n = f.read(piece, sizeof piece);
        if (n < 0)
            throw readError(path, f.errorString());
        if (n == 0)
            break;
        all.append(piece, static_cast<int>(n));
    }
    return all;
}

qn::FileError readError(const QString &path, const QString &why)
{
    return qn::FileError(QStringLiteral("Cannot read \"%1\": %2").arg(QDir::toNativeSeparators(path), why));
}

} // namespace inputfile
