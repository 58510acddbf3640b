/*
 * Converts numbers written as binary, decimal or hexadecimal text of any length, and 64-bit
 * values, into text in another of these bases. Text is first checked and turned into digit values
 * by digitsOf, which throws qn::ConversionError with a translated message naming the calling
 * function. Power-of-two digits are packed into little-endian 32-bit limbs bit by bit, while
 * decimal digits are folded in nine at a time. The limbs are then written back out as text.
 * hex2bin and bin2hex skip the limbs and map digits directly, so they keep some leading zeros that
 * the other conversions drop.
 */
#include "bitstream/base_transform.h"

#include "bitstream/codepoints.h"
#include "catalog/errors.h"
#include "catalog/windowtext.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace base_transform {

// Sixteen digit strings, where each entry's index equals its digit value.
const QStringList base = {"0", "1", "2", "3", "4", "5", "6", "7",
                          "8", "9", "A", "B", "C", "D", "E", "F"};

namespace {

const char kDigits[] = "0123456789ABCDEF";

// Accepts hex letters in either case, and returns -1 for any character that is not a digit of the
// radix.
int digitOf(char16_t c, int radix)
{
    int v = -1;
    if (c >= u'0' && c <= u'9')
        v = c - u'0';
    else if (c >= u'a' && c <= u'f')
        v = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
        v = c - u'A' + 10;
    // A digit at or above the radix is rejected too: 'A' gives v = 10, which is not below 10, so
    // in radix 10 the result is -1.
    return v < radix ? v : -1;
}

QString radixText(int radix)
{
    // Any radix other than 2 or 10 is named hexadecimal.
    const char *name = radix == 2    ? QT_TRANSLATE_NOOP("MainWindow", "binary")
                       : radix == 10 ? QT_TRANSLATE_NOOP("MainWindow", "decimal")
                                     : QT_TRANSLATE_NOOP("MainWindow", "hexadecimal");
    return qn::WindowText::tr(name);
}

// Digit values of a text, most significant first; throws on a foreign
// character or an empty text.
template <class Char>
std::vector<uint8_t> digitsOf(const Char *p, int n, int radix, const char *func)
{
    if (n == 0)
        throw qn::ConversionError(qn::WindowText::tr("%1: empty text is not a %2 number")
                                      .arg(QLatin1String(func), radixText(radix)));
    // Widens through the unsigned type, so a QByteArray byte 0xE9 becomes U+00E9 instead of a
    // negative sign-extended value.
    const auto unit = [p](int i) { return static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(p[i])); };
    std::vector<uint8_t> d(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int v = digitOf(unit(i), radix);
        if (v < 0) {
            // Every character before this one is a digit, so i counts
            // characters as well as units.
            uint c = unit(i);
            // A surrogate pair is joined so the message names the whole character; the position
            // stays that of the high surrogate.
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(unit(i + 1)))
                c = QChar::surrogateToUcs4(static_cast<char16_t>(c), unit(i + 1));
            throw qn::ConversionError(
                qn::WindowText::tr("%1: character %2 at position %3 is not a %4 digit")
                    .arg(QLatin1String(func), describeCharacter(c))
                    .arg(i)
                    .arg(radixText(radix)));
        }
        d[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
    }
    return d;
}

// Little-endian 32-bit limbs of a number given by binary (bits = 1) or hex
// (bits = 4) digits; linear in the length.
std::vector<uint32_t> limbsFromPow2Digits(const std::vector<uint8_t> &d, int bits)
{
    // One limb beyond the bits needed is allocated, and trailing zero limbs are trimmed
    // afterwards, always leaving at least one.
    std::vector<uint32_t> limbs((d.size() * bits + 31) / 32 + 1, 0);
    size_t bitPos = 0;
    // Walks from the last, least significant digit so bitPos rises from bit 0. For hex "1F", the F
    // goes to bits 0–3 and the 1 to bits 4–7, giving limb 0x1F.
    for (size_t i = d.size(); i-- > 0;) {
        const uint64_t v = d[i];
        limbs[bitPos / 32] |= static_cast<uint32_t>(v << (bitPos % 32));
        if (bitPos % 32 + bits > 32)
            limbs[bitPos / 32 + 1] |= static_cast<uint32_t>(v >> (32 - bitPos % 32));
        bitPos += bits;
    }
    while (limbs.size() > 1 && limbs.back() == 0)
        limbs.pop_back();
    return limbs;
}

std::vector<uint32_t> limbsFromDecimal(const std::vector<uint8_t> &d)
{
    std::vector<uint32_t> limbs{0};
    size_t i = 0;
    while (i < d.size()) {
        // Fold up to nine decimal digits at a time: limbs = limbs * 10^k + chunk.
        uint32_t chunk = 0, mul = 1;
        // Nine digits fit because 10^9 < 2^32, so chunk and mul stay 32-bit and l * mul + carry
        // fits in 64 bits. For "1234567890", the first pass folds 123456789 with mul 10^9, and the
        // second folds chunk 0 with mul 10.
        for (int k = 0; k < 9 && i < d.size(); ++k, ++i) {
            chunk = chunk * 10 + d[i];
            mul *= 10;
        }
        uint64_t carry = chunk;
        for (uint32_t &l : limbs) {
            const uint64_t t = static_cast<uint64_t>(l) * mul + carry;
            l = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        if (carry)
            limbs.push_back(static_cast<uint32_t>(carry));
    }
    return limbs;
}

bool isZero(const std::vector<uint32_t> &limbs)
{
    return std::all_of(limbs.begin(), limbs.end(), [](uint32_t l) { return l == 0; });
}

// Takes the limbs by value because it divides them in place. Each pass divides the whole number by
// 10^9 from the top limb down, and the remainder becomes the next base-10^9 chunk.
std::string limbsToDecimal(std::vector<uint32_t> limbs)
{
    while (limbs.size() > 1 && limbs.back() == 0)
        limbs.pop_back();
    if (isZero(limbs))
        return "0";
    std::vector<uint32_t> chunks; // base 10^9, least significant first
    while (!isZero(limbs)) {
        uint64_t rem = 0;
        for (size_t i = limbs.size(); i-- > 0;) {
            const uint64_t cur = (rem << 32) | limbs[i];
            limbs[i] = static_cast<uint32_t>(cur / 1000000000u);
            rem = cur % 1000000000u;
        }
        while (limbs.size() > 1 && limbs.back() == 0)
            limbs.pop_back();
        chunks.push_back(static_cast<uint32_t>(rem));
    }
    // Only the top chunk goes unpadded; lower ones are zero-filled to nine digits. For example,
    // 10^9 gives chunks {0, 1}, which become "1" followed by "000000000".
    std::string out = std::to_string(chunks.back());
    for (size_t i = chunks.size() - 1; i-- > 0;) {
        const std::string part = std::to_string(chunks[i]);
        out.append(9 - part.size(), '0');
        out += part;
    }
    return out;
}

// Digits of the number in base 2^bits (bits = 1 or 4), without leading zeros.
std::string limbsToPow2(const std::vector<uint32_t> &limbs, int bits)
{
    // Writes every limb as a full 32 / bits digits, top limb first, then strips leading zeros. A
    // zero number gives "0".
    std::string out;
    out.reserve(limbs.size() * 32 / bits);
    const uint32_t mask = (1u << bits) - 1;
    for (size_t i = limbs.size(); i-- > 0;)
        for (int shift = 32 - bits; shift >= 0; shift -= bits)
            out += kDigits[(limbs[i] >> shift) & mask];
    const size_t first = out.find_first_not_of('0');
    return first == std::string::npos ? std::string("0") : out.substr(first);
}

template <class Char>
std::string binToHex(const Char *p, int n)
{
    const std::vector<uint8_t> d = digitsOf(p, n, 2, "bin2hex");
    // Hex digits from the right in groups of four bits.
    std::string hex((d.size() + 3) / 4, '0');
    for (size_t g = 0; g < hex.size(); ++g) {
        unsigned v = 0;
        for (size_t b = 0; b < 4 && g * 4 + b < d.size(); ++b)
            v |= static_cast<unsigned>(d[d.size() - 1 - (g * 4 + b)]) << b;
        hex[hex.size() - 1 - g] = kDigits[v];
    }
    const size_t first = hex.find_first_not_of('0');
    std::string digits = first == std::string::npos ? std::string("0") : hex.substr(first);
    // The result is padded back to n / 4 digits, so only whole leading zero nibbles survive.
    // "00001" (n = 5) yields "1", while "00000000" yields "00".
    const size_t width = static_cast<size_t>(n) / 4;
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), '0');
    return digits;
}

// Latin-1 is enough here, since the strings hold only ASCII digits.
QString toQString(const std::string &s) { return QString::fromLatin1(s.data(), static_cast<int>(s.size())); }
QByteArray toBytes(const std::string &s) { return QByteArray(s.data(), static_cast<int>(s.size())); }

// Collects digits least significant first and reverses them at the end. Zero is special-cased
// because the loop would never run for it.
std::string u64ToBase(quint64 value, unsigned radix)
{
    if (value == 0)
        return "0";
    std::string out;
    while (value) {
        out += kDigits[value % radix];
        value /= radix;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

} // namespace

// Returns -1 for a character that is not a digit of the radix.
int digitValue(QChar c, int radix) { return digitOf(c.unicode(), radix); }

QString bin2dec(const QString &text)
{
    // This overload reads UTF-16 units, while the QByteArray one reads bytes.
    const auto d = digitsOf(text.utf16(), text.size(), 2, "bin2dec");
    return toQString(limbsToDecimal(limbsFromPow2Digits(d, 1)));
}

QByteArray bin2dec(const QByteArray &text)
{
    const auto d = digitsOf(text.constData(), text.size(), 2, "bin2dec");
    return toBytes(limbsToDecimal(limbsFromPow2Digits(d, 1)));
}

QString hex2dec(const QString &text)
{
    const auto d = digitsOf(text.utf16(), text.size(), 16, "hex2dec");
    return toQString(limbsToDecimal(limbsFromPow2Digits(d, 4)));
}

QString dec2bin(const QString &decimal)
{
    const auto d = digitsOf(decimal.utf16(), decimal.size(), 10, "dec2bin");
    return toQString(limbsToPow2(limbsFromDecimal(d), 1));
}

QString dec2bin(quint64 value) { return toQString(u64ToBase(value, 2)); }

QString dec2hex(const QString &decimal)
{
    const auto d = digitsOf(decimal.utf16(), decimal.size(), 10, "dec2hex");
    return toQString(limbsToPow2(limbsFromDecimal(d), 4));
}

QString dec2hex(quint64 value) { return toQString(u64ToBase(value, 16)); }

// Each hex digit becomes exactly four bits and leading zeros are kept, so "1" gives "0001".
QString hex2bin(const QString &text)
{
    const auto d = digitsOf(text.utf16(), text.size(), 16, "hex2bin");
    std::string out;
    out.reserve(d.size() * 4);
    for (uint8_t v : d)
        for (int b = 3; b >= 0; --b)
            out += static_cast<char>('0' + ((v >> b) & 1));
    return toQString(out);
}

QString bin2hex(const QString &text) { return toQString(binToHex(text.utf16(), text.size())); }

QByteArray bin2hex(const QByteArray &text) { return toBytes(binToHex(text.constData(), text.size())); }

} // namespace base_transform
