/*
 * Wraps one OpenSSL EVP context, set up once for AES-128-ECB with padding off and freed by the
 * destructor. The pointer overload does the encryption, and the byte-array overload allocates an
 * equal-sized output and delegates to it. Failures throw qn::CipherError.
 */
#include "link/aes128.h"

#include "catalog/errors.h"

#include <QString>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>

namespace {

[[noreturn]] void fail(const char *what)
{
    // The library's own error text names the failing call, never the key.
    const unsigned long code = ERR_get_error();
    char detail[256] = "no detail";
    if (code)
        ERR_error_string_n(code, detail, sizeof detail);
    // Clearing the thread's error queue keeps a later failure from reporting this stale code.
    ERR_clear_error();
    throw qn::CipherError(QStringLiteral("AES-128: %1 (%2)").arg(QLatin1String(what), QLatin1String(detail)));
}

} // namespace

Aes128Ecb::Aes128Ecb(const QByteArray &key)
{
    if (key.size() != BLOCK)
        throw qn::CipherError(QStringLiteral("AES-128: the key must be 16 bytes, not %1").arg(key.size()));
    m_ctx = EVP_CIPHER_CTX_new();
    if (!m_ctx)
        fail("cannot create a cipher context");
    if (EVP_EncryptInit_ex(m_ctx, EVP_aes_128_ecb(), nullptr,
                           reinterpret_cast<const unsigned char *>(key.constData()), nullptr) != 1) {
        // The destructor does not run when the constructor throws, so the context is freed here.
        EVP_CIPHER_CTX_free(m_ctx);
        m_ctx = nullptr;
        fail("cannot set up the cipher");
    }
    EVP_CIPHER_CTX_set_padding(m_ctx, 0);
}

Aes128Ecb::~Aes128Ecb()
{
    EVP_CIPHER_CTX_free(m_ctx); // also wipes the key schedule
}

void Aes128Ecb::encrypt(const unsigned char *in, unsigned char *out, qint64 size)
{
    // Zero bytes pass the check and the loop does nothing.
    if (size < 0 || size % BLOCK)
        throw qn::CipherError(QStringLiteral("AES-128: %1 bytes are not whole 16-byte blocks").arg(size));
    // The library takes int lengths; feed large buffers in whole-block parts.
    constexpr qint64 kPart = (INT_MAX / BLOCK) * BLOCK;
    while (size > 0) {
        // kPart is 2147483632, a multiple of 16, so each part stays whole blocks. For example, 3
        // GiB goes as one part of that size and then the rest.
        const int n = static_cast<int>(std::min(size, kPart));
        int written = 0;
        if (EVP_EncryptUpdate(m_ctx, out, &written, in, n) != 1 || written != n)
            fail("encryption failed");
        in += n;
        out += n;
        size -= n;
    }
}

QByteArray Aes128Ecb::encrypt(const QByteArray &data)
{
    // Every byte is overwritten by the encryption, so the buffer needs no fill.
    QByteArray out(data.size(), Qt::Uninitialized);
    encrypt(reinterpret_cast<const unsigned char *>(data.constData()),
            reinterpret_cast<unsigned char *>(out.data()), data.size());
    return out;
}
