#pragma once
// The data lines of a .fs file, in file order: stripped, comments dropped,
// blank lines kept as empty texts. A line of binary digits, the form of
// every well-formed data line, is kept packed eight digits a byte, so a
// large bitstream costs an eighth of its size in memory; any other line is
// kept as UTF-8 text. at() gives each line's text.
//
// The lines lie one after another in one byte store, each behind a header
// of one to five bytes, so a file of short lines costs a few bytes a line,
// not a record each; every 32nd line's place is noted, so a line is found
// by reading at most 31 headers.
#include <QByteArray>
#include <QList>

#include <vector>

class FsLines {
public:
    int size() const { return m_count; }
    int count() const { return size(); }
    bool isEmpty() const { return m_count == 0; }
    // The text of line i (0 <= i < size()).
    QByteArray at(int i) const;
    QByteArray operator[](int i) const { return at(i); }
    // The size of at(i), without unpacking the line: its digits for a line
    // of binary digits, its UTF-8 bytes (not characters) for any other.
    int length(int i) const { return find(i).length; }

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
    struct Line {
        int data;   // offset of the line's bytes in the store
        int length; // bytes of its text
        bool packed;
    };
    // Reads the header at offset.
    Line lineAt(int offset) const;
    Line find(int i) const;
    // Room for a header and n bytes; returns where the bytes go.
    char *grow(int length, bool packed, int bytes);
    // Counts the line whose header is at offset.
    void added(int offset);

    QByteArray m_store;       // the lines, each behind its header
    std::vector<int> m_marks; // offset of every 32nd line's header
    int m_count = 0;
};
