/*
 * Converts binary digit texts to packed bytes and back. Packer gathers one text that arrives in
 * runs: m_bits counts the digits taken and m_acc holds the digits of a byte not yet complete, so
 * one byte may span two runs. Its array grows only through resizeTo, which refuses any size beyond
 * m_max.
 */
#include "bitstream/bitpack.h"

#include "bitstream/inputfile.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace bitpack {

int pack(const char *digits, int n, unsigned char *out)
{
    int i = 0;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        // Eight characters are checked and packed as one word. digits[i] is the lowest byte, so
        // the multiply carries its bit to bit 7: "10000000" gives 0x80. A word that fails the
        // check falls through to the loop below, which finds the exact index.
        std::memcpy(&w, digits + i, 8);
        // Every byte 0x30 or 0x31; then gather the eight low bits, the first
        // character into the top bit.
        if ((w & 0xFEFEFEFEFEFEFEFEull) != 0x3030303030303030ull)
            break;
        *out++ = static_cast<unsigned char>(((w & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
    }
#endif
    unsigned acc = 0;
    int k = 0;
    for (; i < n; ++i) {
        const char c = digits[i];
        if (c != '0' && c != '1')
            return i;
        acc = (acc << 1) | unsigned(c - '0');
        if (++k == 8) {
            *out++ = static_cast<unsigned char>(acc);
            acc = 0;
            k = 0;
        }
    }
    // Three leftover digits "101" become 0xA0, with the unused low bits zero.
    if (k)
        *out = static_cast<unsigned char>(acc << (8 - k));
    return -1;
}

void unpack(const unsigned char *bytes, int n, char *digits)
{
    // Built once: the entries from v * 8 on hold byte v's eight digits, top bit first.
    static const auto table = [] {
        std::vector<char> t(256 * 8);
        for (int v = 0; v < 256; ++v)
            for (int b = 0; b < 8; ++b)
                t[static_cast<size_t>(v * 8 + b)] = char('0' + ((v >> (7 - b)) & 1));
        return t;
    }();
    int i = 0;
    for (; i + 8 <= n; i += 8)
        std::memcpy(digits + i, table.data() + *bytes++ * 8, 8);
    if (i < n)
        std::memcpy(digits + i, table.data() + *bytes * 8, static_cast<size_t>(n - i));
}

Packer::Packer(qint64 expectedDigits, qint64 maxBytes) : m_max(maxBytes)
{
    const qint64 want = expectedDigits / 8 + 64;
    // A reservation past the limit or past half the int range is skipped, not refused.
    if (want <= std::min<qint64>(m_max, std::numeric_limits<int>::max() / 2))
        m_out.reserve(static_cast<int>(want));
}

void Packer::resizeTo(qint64 bytes)
{
    if (bytes > m_max)
        throw inputfile::tooLarge();
    if (bytes > m_out.size())
        m_out.resize(static_cast<int>(bytes));
}

int Packer::append(const char *p, int n)
{
    // Room is made for every digit of the run, whether or not all of them turn out binary.
    resizeTo((m_bits + n + 7) / 8);
    auto *out = reinterpret_cast<unsigned char *>(m_out.data());
    qint64 pos = m_bits / 8;
    int i = 0;
    // Finish a byte begun by the run before.
    for (; (m_bits & 7) && i < n; ++i) {
        if (!take(p[i], out, pos))
            return i;
    }
    // At this point m_bits is a multiple of 8 or the run is used up, so pack writes only whole
    // bytes at pos.
    const int bulk = (n - i) & ~7;
    const int bad = pack(p + i, bulk, out + pos);
    if (bad >= 0)
        return i + bad;
    m_bits += bulk;
    pos += bulk / 8;
    i += bulk;
    for (; i < n; ++i) {
        if (!take(p[i], out, pos))
            return i;
    }
    return -1;
}

void Packer::fillOnes(int bits)
{
    // m_bits rounded up to a multiple of bits, in bytes: 13 digits with bits 32 give 4 bytes, and
    // no digits give 0.
    const qint64 bytes = (m_bits + bits - 1) / bits * bits / 8;
    resizeTo(bytes);
    auto *out = reinterpret_cast<unsigned char *>(m_out.data());
    qint64 pos = m_bits / 8;
    while (m_bits & 7)
        take('1', out, pos);
    std::memset(out + pos, 0xFF, static_cast<size_t>(bytes - pos));
    m_bits = bytes * 8;
    m_out.resize(static_cast<int>(bytes));
}

bool Packer::take(char c, unsigned char *out, qint64 &pos)
{
    if (c != '0' && c != '1')
        return false;
    m_acc = (m_acc << 1) | unsigned(c - '0');
    if ((++m_bits & 7) == 0) {
        out[pos++] = static_cast<unsigned char>(m_acc);
        m_acc = 0;
    }
    return true;
}

} // namespace bitpack
