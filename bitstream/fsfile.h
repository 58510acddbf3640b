#pragma once
// The fs file module: reads the FPGA bitstream text file (.fs) and turns a
// .fs file, a raw image (.bin) or a hex-text image (.ini) into byte texts.
//
// Files are read as bytes in large pieces; a line is decoded with the
// platform's text encoding only when it holds a non-ASCII byte, so the data
// lines of a large bitstream never pass through UTF-16. Every failure is a
// thrown qn::Error subclass (FileError, IndexError, ConversionError); no
// operation returns a partial result.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

// Packing of binary digit texts ("0"/"1", most significant bit first) into
// bytes, eight digits a byte, the first digit in the top bit.
namespace bitpack {
// Packs n digits into (n + 7) / 8 bytes at out; the unused low bits of a
// last partial byte are zero. Returns the index of the first character that
// is not a binary digit, or -1. Bytes from a bad character on are unusable.
int pack(const char *digits, int n, unsigned char *out);
// The inverse: n digits from the packed bytes.
void unpack(const unsigned char *bytes, int n, char *digits);
} // namespace bitpack

// The data lines of a .fs file, in file order: stripped, comments dropped,
// blank lines kept as empty texts. A line of binary digits, the form of
// every well-formed data line, is kept packed eight digits a byte, so a
// large bitstream costs an eighth of its size in memory; any other line is
// kept as UTF-8 text. at() gives each line's text.
class FsLines {
public:
    int size() const { return static_cast<int>(m_entries.size()); }
    int count() const { return size(); }
    bool isEmpty() const { return m_entries.empty(); }
    // The text of line i (0 <= i < size()).
    QByteArray at(int i) const;
    QByteArray operator[](int i) const { return at(i); }
    // Characters in line i, without unpacking it.
    int length(int i) const { return m_entries.at(static_cast<size_t>(i)).length; }

    // Appends one line of UTF-8 text.
    void append(const char *data, int size);
    // Appends the line when it is all binary digits; false (nothing
    // appended) otherwise.
    bool appendBinary(const char *data, int size);
    void append(const QByteArray &line) { append(line.constData(), line.size()); }
    // Room for about this many bytes of text, to avoid regrowth.
    void reserveText(qint64 bytes);

    QList<QByteArray> toList() const;
    bool operator==(const FsLines &other) const { return toList() == other.toList(); }
    bool operator!=(const FsLines &other) const { return !(*this == other); }

private:
    struct Entry {
        qint64 offset;
        int length;
        bool packed;
    };
    QByteArray m_store;
    std::vector<Entry> m_entries;
};

// The physical lines of one text file, read in large pieces. A line ends at
// LF, CR LF or a lone CR; the last line needs no line end.
class FsLineReader {
public:
    // Opens the file; throws qn::FileError when it cannot be opened.
    explicit FsLineReader(const QString &path);

    // The next line without its line end; false at the end of the file.
    // The bytes stay valid until the next call. Throws qn::FileError on a
    // read failure.
    bool next(const char *&data, int &size);

    // Number (from 1) of the line that next() returned last.
    qint64 lineNumber() const { return m_lineNumber; }
    qint64 fileSize() const { return m_file.size(); }
    const QString &path() const { return m_path; }

    // Strips blanks (space, tab, line ends, vertical tab, form feed) at both
    // ends of [data, data + size).
    static void trim(const char *&data, int &size);
    static bool isAscii(const char *data, int size);
    // The bytes of one line decoded with the platform's text encoding and
    // re-encoded as UTF-8; throws qn::FileError when they do not decode.
    QByteArray decodeLine(const char *data, int size) const;

private:
    bool fill();

    QString m_path;
    QFile m_file;
    std::vector<char> m_buf;
    int m_begin = 0;   // first unread byte
    int m_end = 0;     // end of the bytes read so far
    int m_lf = -1;     // next LF at or after m_begin, when >= m_begin
    int m_lfFrom = 0;  // no LF in [m_begin, m_lfFrom)
    int m_cr = -1;
    int m_crFrom = 0;
    bool m_eof = false;
    qint64 m_lineNumber = 0;
};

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

    // The byte image of a .bin, .ini or .fs file (chosen by the exact ending
    // of the name, in that order): two-digit capital hexadecimal texts,
    // filled with "FF" to a multiple of 256 entries. Any other ending gives
    // an empty list; a missing file fails with qn::FileError.
    static QStringList contents(const QString &fsFileName);

    // The entries of a raw image (32-bit little-endian words, each entered
    // most significant byte first) and of a hex-text image, without any
    // leading or fill entries.
    static QStringList binEntries(const QString &binFileName);
    static QStringList iniEntries(const QString &iniFileName);

private:
    QString binaryField(int index, int from, const char *what) const;
};
