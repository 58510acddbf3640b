#include "bitstream/fslines.h"

#include "bitstream/bitpack.h"
#include "catalog/errors.h"

#include <limits>

void FsLines::reserveText(qint64 bytes)
{
    const qint64 want = bytes / 8 + 4096;
    if (want < std::numeric_limits<int>::max() / 2)
        m_store.reserve(static_cast<int>(want));
}

bool FsLines::appendBinary(const char *data, int size)
{
    const qint64 offset = m_store.size();
    const int packedSize = (size + 7) / 8;
    if (offset + packedSize >= std::numeric_limits<int>::max())
        throw qn::FileError(QStringLiteral("The bitstream file is too large"));
    m_store.resize(static_cast<int>(offset) + packedSize);
    auto *out = reinterpret_cast<unsigned char *>(m_store.data() + offset);
    if (bitpack::pack(data, size, out) >= 0) {
        m_store.resize(static_cast<int>(offset));
        return false;
    }
    m_entries.push_back({offset, size, true});
    return true;
}

void FsLines::append(const char *data, int size)
{
    if (appendBinary(data, size))
        return;
    const qint64 offset = m_store.size();
    if (offset + size >= std::numeric_limits<int>::max())
        throw qn::FileError(QStringLiteral("The bitstream file is too large"));
    m_store.append(data, size);
    m_entries.push_back({offset, size, false});
}

QByteArray FsLines::at(int i) const
{
    const Entry &e = m_entries.at(static_cast<size_t>(i));
    if (!e.packed)
        return m_store.mid(static_cast<int>(e.offset), e.length);
    QByteArray text(e.length, Qt::Uninitialized);
    bitpack::unpack(reinterpret_cast<const unsigned char *>(m_store.constData() + e.offset), e.length, text.data());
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
