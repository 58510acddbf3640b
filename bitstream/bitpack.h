#pragma once
// Packing of binary digit texts ("0"/"1", most significant bit first) into
// bytes, eight digits a byte, the first digit in the top bit.
#include "catalog/regularfile.h"

#include <QByteArray>

namespace bitpack {

// Packs n digits into (n + 7) / 8 bytes at out; the unused low bits of a
// last partial byte are zero. Returns the index of the first character that
// is not a binary digit, or -1. Bytes from a bad character on are unusable.
int pack(const char *digits, int n, unsigned char *out);

// The inverse: n digits from the packed bytes.
void unpack(const unsigned char *bytes, int n, char *digits);

// Packs one digit text that arrives in runs (the lines of a file) into one
// byte array, so a large text costs an eighth of its size. The array holds
// at most maxBytes; a text that needs more is refused as too large.
class Packer {
public:
    // expectedDigits: about how many digits will come, to reserve room.
    explicit Packer(qint64 expectedDigits, qint64 maxBytes = qn::kMaxByteArraySize);

    // Appends digits; returns the index of the first character that is not
    // a binary digit (nothing from it on is taken), or -1. Throws
    // qn::FileError when the digits would not fit.
    int append(const char *p, int n);

    // Fills with one-bits up to a multiple of bits digits (a multiple of
    // 8). Throws qn::FileError when the fill would not fit.
    void fillOnes(int bits);

    QByteArray &bytes() { return m_out; }

private:
    bool take(char c, unsigned char *out, qint64 &pos);
    // Makes room for the first bytes; throws when they would not fit.
    void resizeTo(qint64 bytes);

    QByteArray m_out;
    qint64 m_max;
    qint64 m_bits = 0;
    unsigned m_acc = 0;
};

} // namespace bitpack
