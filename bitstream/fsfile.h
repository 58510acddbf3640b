#pragma once
// The fs file module: reads the FPGA bitstream text file (.fs) and answers
// four questions about it (encrypted, id code, checksum, user code). Every
// failure is a thrown qn::Error subclass (FileError, IndexError,
// ConversionError); no operation returns a partial result.
#include "bitstream/fslines.h"

#include <QString>
#include <QStringList>

class FsFile {
public:
    // Reads the data lines when the name ends exactly in ".fs"; a missing
    // file gives none. Throws qn::FileError when the path names something
    // that cannot be read as text.
    explicit FsFile(const QString &fsFileName);

    const QString fsFileName;
    const FsLines lines;

    // True without data lines, else when data line 2 holds the marker
    // "1010010111001011". Throws qn::IndexError for one or two data lines.
    bool isEncrypted() const;
    // Hexadecimal id code from data line 3, character 32 on; "00000000" for
    // an encrypted file.
    QString idcode() const;
    // Hexadecimal text of data line 0; "0000" for an encrypted file.
    QString chksum() const;
    // Hexadecimal user code from the fifth data line from the end, character
    // 32 on; "00000000" for an encrypted file.
    QString usercode() const;

    // The data lines of a file; empty when no file of that name exists.
    static FsLines readlines(const QString &fsFileName);

    // The byte image of a .bin, .ini or .fs file (byteimage::contents).
    static QStringList contents(const QString &fsFileName);

private:
    // Throws qn::IndexError unless the file has at least count data lines;
    // the field named belongs at the place named.
    void requireLines(int count, const char *field, const char *place) const;
    QString binaryField(int index, int from, const char *what) const;
};
