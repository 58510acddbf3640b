#pragma once
// Opening a file that is to be read. Only a regular file is read: a FIFO
// blocks the open until a writer comes, and a device may never end. The
// open is per platform (regularfile_unix.cpp, regularfile_win.cpp).
#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>

namespace qn {

// The most bytes one byte array is asked to hold (a whole-file read, the
// bitstream line store): Qt's limit, less room for the array's header.
constexpr qint64 kMaxByteArraySize = 0x7fffffff - 64;

// Opens file (named already) read-only, with extra open flags. Returns why
// it cannot be read, or an empty text when it is open. What is not a regular
// file is refused before it is opened, and what was opened is checked again,
// so a pipe swapped in for the file never blocks the open. While it is open,
// the QFile may not know its name.
QString openRegularFile(QFile &file, QIODevice::OpenMode extra = {});

// Reads the rest of an open file into bytes, refusing a file larger than
// `maxBytes` (one byte array's limit) by its size. A read that fails part way
// is a fault, never the part read so far. Returns the fault, or an empty
// text.
QString readOpenFile(QFile &file, QByteArray &bytes, qint64 maxBytes = kMaxByteArraySize);

// Reads a whole regular file into bytes. A file larger than `maxBytes` is
// refused by its size instead of read as nothing. Returns the fault, or an
// empty text.
QString readRegularFile(const QString &path, QByteArray &bytes,
                        qint64 maxBytes = kMaxByteArraySize);

// Why the file at path holds nothing that can be read whole, as far as its
// open, its size (at most `maxBytes`) and its first byte tell: the same
// refusals as readRegularFile, and an empty file. An empty text when it
// can be read. Asked before a job that reads the file only after it has
// changed the box.
QString checkContent(const QString &path, qint64 maxBytes);

// Tests: a stand-in for the open(2) of openRegularFile, given the path and
// the flags that the system's would get. An empty function restores the
// system's. Not used on Windows.
using OpenCall = std::function<int(const char *path, int flags)>;
void setOpenCall(OpenCall call);

} // namespace qn
