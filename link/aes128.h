#pragma once
// AES-128 (FIPS-197) in ECB mode without padding, over OpenSSL's EVP
// interface: every 16-byte block is encrypted on its own with the same key,
// without an initialisation vector, chaining or fill.
#include <QByteArray>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

class Aes128Ecb {
public:
    static constexpr int BLOCK = 16;

    // key: exactly 16 bytes. Throws qn::CipherError otherwise or when the
    // cipher cannot be set up; the text never holds the key.
    explicit Aes128Ecb(const QByteArray &key);
    ~Aes128Ecb();
    Aes128Ecb(const Aes128Ecb &) = delete;
    Aes128Ecb &operator=(const Aes128Ecb &) = delete;

    // Encrypts size bytes (a multiple of 16) from in to out; in and out may
    // be the same buffer. Calls in any split give the same bytes as one call.
    void encrypt(const unsigned char *in, unsigned char *out, qint64 size);
    // The same on a byte array whose length is a multiple of 16.
    QByteArray encrypt(const QByteArray &data);

private:
    EVP_CIPHER_CTX *m_ctx = nullptr;
};
