#pragma once
// Opening a file that is to be read. Only a regular file is read: a FIFO
// blocks the open until a writer comes, and a device may never end.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace qn {

// The most one whole-file read holds: what one byte array can.
constexpr qint64 kMaxWholeRead = 0x7fffffff - 64;

// Opens file (named already) read-only, with extra open flags. Returns why
// it cannot be read, or an empty text when it is open.
QString openRegularFile(QFile &file, QIODevice::OpenMode extra = {});

// Reads the rest of an open file into bytes, refusing a file too large for
// one byte array by its size. Returns the fault, or an empty text.
QString readOpenFile(QFile &file, QByteArray &bytes);

// Reads a whole regular file into bytes. A file too large for one byte
// array is refused by its size instead of read as nothing. Returns the
// fault, or an empty text.
QString readRegularFile(const QString &path, QByteArray &bytes);

} // namespace qn
