#pragma once
// The data lines of a .fs file, in file order: stripped, comments dropped,
// blank lines kept as empty texts. A line of binary digits, the form of
// every well-formed data line, is kept packed eight digits a byte, so a
// large bitstream costs an eighth of its size in memory; any other line is
// kept as UTF-8 text. at() gives each line's text.
#include <QByteArray>
#include <QList>

#include <vector>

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
