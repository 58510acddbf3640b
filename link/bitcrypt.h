#pragma once
// Encryption of a bitstream text file for the box. The bit text is the file
// with every line that holds a "/" dropped, each other line stripped of
// white space, all joined without separator. It is cut into blocks of 128
// digits, the last one filled with "1"; each group of 8 digits is one byte
// (first digit the top bit), and each 16-byte block is encrypted with
// AES-128-ECB.
//
// The file is streamed: the digits are packed into bytes as they are read,
// so a 90 MB bitstream costs about 11 MB, never its text.
#include <QByteArray>
#include <QString>

#include <functional>

namespace bitcrypt {

// The 16 cipher-key bytes: byte k is the characters 2k and 2k+1 of the key
// text read as a hexadecimal number; characters from 32 on are ignored.
// Throws qn::ConversionError, whose text never holds the key, when the first
// 32 characters are not all hexadecimal digits.
QByteArray cipherKey(const QString &key);

// Called once per 16-byte block, in order, after the block was encrypted,
// with the block's start offset in the bit text as a percentage of its
// length (i / total * 100, computed in floating point): 0.0 first, never 100.
using BlockProgress = std::function<void(double)>;

// The encrypted image: ceil(total / 128) * 16 bytes; empty for an empty bit
// text. Throws, in this order of checks: qn::ConversionError for a bad key;
// qn::FileError when the file cannot be opened, read or decoded, or its bit
// text is too large to hold (before any progress); qn::ConversionError for a
// character other than "0" and "1", after the progress of the blocks before
// the one that holds it.
QByteArray encryptFsFile(const QString &fsfile, const QString &key, const BlockProgress &progress);

} // namespace bitcrypt
