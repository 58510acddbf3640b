#pragma once
// Opening and reading of the bitstream readers' input files. Every reader
// opens its file here, so a file is refused and reported alike wherever it
// is read.
#include <QByteArray>
#include <QFile>
#include <QString>

#include "catalog/errors.h"

namespace inputfile {

// Opens the file named by the QFile read-only, with the extra mode flags;
// throws qn::FileError naming the file when it cannot be opened or is not a
// regular file (qn::openRegularFile).
void open(QFile &file, QIODevice::OpenMode extra = QIODevice::NotOpen);

// The whole file as bytes; throws qn::FileError, also for a file too large
// for one byte array.
QByteArray readAll(const QString &path);

// The error for a file that was opened but cannot be read, for the reason
// given.
qn::FileError readError(const QString &path, const QString &why);

// The error for a bitstream file whose content is too large to be held.
qn::FileError tooLarge();

} // namespace inputfile
