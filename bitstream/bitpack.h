#pragma once
// Packing of binary digit texts ("0"/"1", most significant bit first) into
// bytes, eight digits a byte, the first digit in the top bit.

namespace bitpack {

// Packs n digits into (n + 7) / 8 bytes at out; the unused low bits of a
// last partial byte are zero. Returns the index of the first character that
// is not a binary digit, or -1. Bytes from a bad character on are unusable.
int pack(const char *digits, int n, unsigned char *out);

// The inverse: n digits from the packed bytes.
void unpack(const unsigned char *bytes, int n, char *digits);

} // namespace bitpack
