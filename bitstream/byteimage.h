#pragma once
// Byte images of a bitstream: a raw image (.bin), a hex-text image (.ini) or
// a bitstream text file (.fs) turned into a list of byte texts, each two
// capital hexadecimal digits. Every failure is a thrown qn::Error subclass
// (FileError, ConversionError); no partial result is returned.
#include <QString>
#include <QStringList>

namespace byteimage {

// "00" to "FF": the text of a byte value, shared by every entry of that
// value.
const QString &byteText(int value);

// Appends count entries "FF".
void appendFill(QStringList &out, int count);

// The image of a .bin, .ini or .fs file (chosen by the exact ending of the
// name, in that order); a .fs image begins with 20 entries "FF". Filled
// with "FF" to a multiple of 256 entries. Any other ending gives an empty
// list; a missing file fails with qn::FileError.
QStringList contents(const QString &fileName);

// The entries of a raw image (32-bit little-endian words, each entered most
// significant byte first) and of a hex-text image, without any leading or
// fill entries.
QStringList binEntries(const QString &binFileName);
QStringList iniEntries(const QString &iniFileName);

} // namespace byteimage
