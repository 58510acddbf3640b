/*
 * Stores the data lines in one growing byte array, each as a header followed by its bytes, packing
 * lines of binary digits through bitpack and copying the others as they are. append() first tries
 * appendBinary(). grow() writes the header and sizes the store, and added() counts the line and
 * notes every 32nd header offset in m_marks. find() starts at the nearest mark and walks forward
 * by decoding headers with lineAt(), and at() then unpacks or copies the bytes it finds.
 */
#include "bitstream/fslines.h"

#include "bitstream/bitpack.h"
#include "bitstream/inputfile.h"
#include "catalog/regularfile.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

// Spacing of the offsets noted in m_marks, so find() reads at most kMarkEvery - 1 headers past a
// mark.
constexpr int kMarkEvery = 32;

// A header is the line's length times two, plus one for a packed line, in
// seven-bit groups, low group first, the top bit set on all but the last.
int headerSize(quint64 value)
{
    // Counts seven-bit groups: a packed line of 100 digits has header 201, which is at least 0x80,
    // so it needs two bytes.
    int n = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++n;
    }
    return n;
}

} // namespace

void FsLines::reserveText(qint64 bytes)
{
    // Reserves an eighth of the text plus some slack, which is what packed binary lines take; no
    // reservation is made near the int limit.
    const qint64 want = bytes / 8 + 4096;
    if (want < std::numeric_limits<int>::max() / 2)
        m_store.reserve(static_cast<int>(want));
}

char *FsLines::grow(int length, bool packed, int bytes)
{
    quint64 header = quint64(length) << 1 | (packed ? 1 : 0);
    const int offset = m_store.size();
    const qint64 need = qint64(offset) + headerSize(header) + bytes;
    // Checked in 64 bits before the int cast, so a store past the byte-array limit throws instead
    // of wrapping.
    if (need > qn::kMaxByteArraySize)
        throw inputfile::tooLarge();
    // The byte array's capacity runs ahead of its size, so most lines cost
    // no reallocation, and a large store grows by realloc, which maps rather
    // than copies.
    m_store.resize(static_cast<int>(need));
    char *out = m_store.data() + offset;
    // Writes the low group first with its top bit set: header 201 becomes 0xC9, then 0x01.
    for (; header >= 0x80; header >>= 7)
        *out++ = static_cast<char>(header | 0x80);
    *out++ = static_cast<char>(header);
    return out;
}

void FsLines::added(int offset)
{
    if (m_count % kMarkEvery == 0)
        m_marks.push_back(offset);
    ++m_count;
}

bool FsLines::appendBinary(const char *data, int size)
{
    const int offset = m_store.size();
    char *out = grow(size, true, (size + 7) / 8);
    // A non-negative result from pack makes this return false, and the store is cut back to its
    // old size so no header is left behind.
    if (bitpack::pack(data, size, reinterpret_cast<unsigned char *>(out)) >= 0) {
        m_store.resize(offset);
        return false;
    }
    added(offset);
    return true;
}

void FsLines::append(const char *data, int size)
{
    // Binary lines are tried first, so a line of binary digits is stored packed even when it comes
    // in through append().
    if (appendBinary(data, size))
        return;
    const int offset = m_store.size();
    char *out = grow(size, false, size);
    if (size > 0)
        std::copy(data, data + size, out);
    added(offset);
}

FsLines::Line FsLines::lineAt(int offset) const
{
    const auto *p = reinterpret_cast<const unsigned char *>(m_store.constData()) + offset;
    quint64 header = 0;
    int shift = 0;
    const unsigned char *q = p;
    for (; *q & 0x80; ++q, shift += 7)
        header |= quint64(*q & 0x7F) << shift;
    header |= quint64(*q) << shift;
    ++q;
    // Bit 0 of the header is the packed flag and the rest is the length; data points just past the
    // header.
    return {offset + static_cast<int>(q - p), static_cast<int>(header >> 1), (header & 1) != 0};
}

FsLines::Line FsLines::find(int i) const
{
    if (i < 0 || i >= m_count)
        throw std::out_of_range("FsLines: no such line");
    Line line = lineAt(m_marks[static_cast<size_t>(i / kMarkEvery)]);
    for (int k = i % kMarkEvery; k > 0; --k)
        line = lineAt(line.data + (line.packed ? (line.length + 7) / 8 : line.length));
    return line;
}

QByteArray FsLines::at(int i) const
{
    const Line line = find(i);
    if (!line.packed)
        return m_store.mid(line.data, line.length);
    QByteArray text(line.length, Qt::Uninitialized);
    bitpack::unpack(reinterpret_cast<const unsigned char *>(m_store.constData() + line.data), line.length,
                    text.data());
    return text;
}

QList<QByteArray> FsLines::toList() const
{
    QList<QByteArray> out;
    out.reserve(size());
    for (int i = 0; i < size(); ++i)
        out.append(at(i));
    return out;
}
