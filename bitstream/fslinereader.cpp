/*
 * Reads a file in pieces into one buffer and hands out its lines without copying them. fill keeps
 * the unread part between m_begin and m_end, moving it to the front or doubling the buffer when
 * less than a quarter is free. next cuts a line at the first LF, CR or CR LF. The pointer it gives
 * stays valid only until the next call, which may move the bytes. m_lineNumber counts the lines
 * handed out, so errors name the line last returned.
 */
#include "bitstream/fslinereader.h"

#include "bitstream/inputfile.h"
#include "catalog/errors.h"
#include "catalog/windowtext.h"

#include <QTextCodec>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr int kMaxPiece = 1 << 20;

} // namespace

FsLineReader::FsLineReader(const QString &path) : m_path(path), m_file(path)
{
    inputfile::open(m_file, QIODevice::Unbuffered);
    // The buffer size is the file size plus one, held between 4096 bytes and 1 MiB: a 100-byte
    // file gets 4096.
    m_buf.resize(static_cast<size_t>(std::clamp<qint64>(m_file.size() + 1, 4096, kMaxPiece)));
}

bool FsLineReader::fill()
{
    const int cap = static_cast<int>(m_buf.size());
    // When everything has been read, start again at the front and forget the remembered line ends.
    if (m_begin == m_end) {
        m_begin = m_end = 0;
        m_lf = m_cr = -1;
        m_lfFrom = m_crFrom = 0;
    } else if (cap - m_end < cap / 4 && m_begin > 0) {
        const int shift = m_begin;
        std::memmove(m_buf.data(), m_buf.data() + shift, static_cast<size_t>(m_end - shift));
        m_end -= shift;
        m_begin = 0;
        // Remembered positions move with the bytes; a position that lay before the shift is
        // dropped.
        m_lf = m_lf >= shift ? m_lf - shift : -1;
        m_cr = m_cr >= shift ? m_cr - shift : -1;
        m_lfFrom = std::max(0, m_lfFrom - shift);
        m_crFrom = std::max(0, m_crFrom - shift);
    }
    // Still having less than a quarter free means one line fills most of the buffer, so the buffer
    // doubles.
    if (static_cast<int>(m_buf.size()) - m_end < static_cast<int>(m_buf.size()) / 4) {
        if (m_buf.size() > static_cast<size_t>(std::numeric_limits<int>::max() / 2))
            throw inputfile::readError(m_path, qn::WindowText::tr("a line is too long"));
        m_buf.resize(m_buf.size() * 2);
    }
    const qint64 n = m_file.read(m_buf.data() + m_end, static_cast<qint64>(m_buf.size()) - m_end);
    if (n < 0)
        throw inputfile::readError(m_path, m_file.errorString());
    // A read that returns nothing marks the end of the file.
    if (n == 0) {
        m_eof = true;
        return false;
    }
    m_end += static_cast<int>(n);
    return true;
}

// Line-end positions are remembered between calls, so a file with only one
// kind of line end is searched once, not once per line.
void FsLineReader::findNext(char c, int &at, int &searchedTo)
{
    // A remembered line end that is still ahead of m_begin is used again.
    if (at >= m_begin)
        return;
    const int from = std::max(searchedTo, m_begin);
    const void *p = std::memchr(m_buf.data() + from, c, static_cast<size_t>(m_end - from));
    if (p) {
        at = static_cast<int>(static_cast<const char *>(p) - m_buf.data());
    } else {
        // When nothing is found, the next search starts at new data only.
        at = -1;
        searchedTo = m_end;
    }
}

bool FsLineReader::next(const char *&data, int &size)
{
    for (;;) {
        const char *buf = m_buf.data();
        findNext('\n', m_lf, m_lfFrom);
        findNext('\r', m_cr, m_crFrom);
        int eol = m_lf >= m_begin ? m_lf : -1;
        if (m_cr >= m_begin && (eol < 0 || m_cr < eol))
            eol = m_cr;
        if (eol >= 0) {
            int after = eol + 1;
            // A CR as the last byte read waits for more data, so a CR LF split between two reads
            // counts as one line end: "a\r\nb" gives "a" and "b".
            if (buf[eol] == '\r') {
                if (after == m_end && !m_eof) {
                    fill(); // an LF may follow in the next piece
                    continue;
                }
                if (after < m_end && buf[after] == '\n')
                    ++after;
            }
            data = buf + m_begin;
            size = eol - m_begin;
            m_begin = after;
            ++m_lineNumber;
            return true;
        }
        // Text after the last line end is one more line. A file that ends in a line end adds no
        // empty line.
        if (m_eof) {
            if (m_begin == m_end)
                return false;
            data = buf + m_begin;
            size = m_end - m_begin;
            m_begin = m_end;
            ++m_lineNumber;
            return true;
        }
        fill();
    }
}

bool FsLineReader::nextDataLine(const char *&data, int &size)
{
    while (next(data, size)) {
        trim(data, size);
        if (!isComment(data, size))
            return true;
    }
    return false;
}

void FsLineReader::trim(const char *&data, int &size)
{
    // Only ASCII blanks are stripped, and the pointer moves in place.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (size > 0 && blank(data[0])) {
        ++data;
        --size;
    }
    while (size > 0 && blank(data[size - 1]))
        --size;
}

bool FsLineReader::isAscii(const char *data, int size)
{
    int i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 w;
        std::memcpy(&w, data + i, 8);
        // Eight bytes are tested at once; any high bit means a non-ASCII byte.
        if (w & 0x8080808080808080ull)
            return false;
    }
    for (; i < size; ++i)
        if (static_cast<unsigned char>(data[i]) & 0x80)
            return false;
    return true;
}

QString FsLineReader::decodeText(const char *data, int size) const
{
    QTextCodec *codec = QTextCodec::codecForLocale();
    // A byte-order mark is a character like any other here.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = codec->toUnicode(data, size, &state);
    // An invalid sequence, or one cut off at the end, fails the line, which is named by its number
    // and by the locale's codec.
    if (state.invalidChars > 0 || state.remainingChars > 0)
        throw inputfile::readError(m_path, qn::WindowText::tr("line %1 is not valid %2 text")
                                               .arg(m_lineNumber)
                                               .arg(QString::fromLatin1(codec->name())));
    return text;
}

CodePoints FsLineReader::characters(const char *data, int size) const
{
    if (isAscii(data, size))
        return CodePoints::ascii(data, size);
    return CodePoints(decodeText(data, size));
}
