#pragma once
// The physical lines of one text file, read in large pieces. A line ends at
// LF, CR LF or a lone CR; the last line needs no line end.
//
// Lines are handed out as bytes; a line is decoded with the platform's text
// encoding only when it holds a non-ASCII byte, so the data lines of a large
// bitstream never pass through UTF-16.
#include "bitstream/codepoints.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <vector>

class FsLineReader {
public:
    // Opens the file; throws qn::FileError when it cannot be opened.
    explicit FsLineReader(const QString &path);

    // The next line without its line end; false at the end of the file.
    // The bytes stay valid until the next call. Throws qn::FileError on a
    // read failure.
    bool next(const char *&data, int &size);
    // The next data line of a .fs file: stripped, comment lines passed over.
    bool nextDataLine(const char *&data, int &size);

    // Number (from 1) of the line that next() returned last.
    qint64 lineNumber() const { return m_lineNumber; }
    qint64 fileSize() const { return m_file.size(); }
    const QString &path() const { return m_path; }

    // Strips blanks (space, tab, line ends, vertical tab, form feed) at both
    // ends of [data, data + size).
    static void trim(const char *&data, int &size);
    static bool isAscii(const char *data, int size);
    // A stripped line that begins with "//".
    static bool isComment(const char *data, int size) { return size >= 2 && data[0] == '/' && data[1] == '/'; }
    // The bytes of one line decoded with the platform's text encoding, every
    // character kept as read (a leading byte-order mark, a NUL); throws
    // qn::FileError when they do not decode.
    QString decodeText(const char *data, int size) const;
    // The same re-encoded as UTF-8.
    QByteArray decodeLine(const char *data, int size) const { return decodeText(data, size).toUtf8(); }
    // The characters of one line: in place when it is ASCII (the bytes must
    // outlive the result), else decoded as decodeText() does.
    CodePoints characters(const char *data, int size) const;

private:
    bool fill();
    // Moves at to the next c at or after m_begin (-1: none read yet).
    void findNext(char c, int &at, int &searchedTo);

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
