#include "bitstream/bitpack.h"

#include <QtGlobal>

#include <cstring>
#include <vector>

namespace bitpack {

int pack(const char *digits, int n, unsigned char *out)
{
    int i = 0;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    for (; i + 8 <= n; i += 8) {
        quint64 w;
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
    if (k)
        *out = static_cast<unsigned char>(acc << (8 - k));
    return -1;
}

void unpack(const unsigned char *bytes, int n, char *digits)
{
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

} // namespace bitpack
