// Key protection elsewhere than on Windows: a random per-user master key in a
// file only its owner can read seals each value with AES-256-GCM.
#include "app/userprotect.h"

#include "catalog/errors.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace userprotect {

namespace {

const QString kMark = QStringLiteral("sealed1:");
constexpr int kKeyLength = 32;   // AES-256
constexpr int kNonceLength = 12; // GCM's natural nonce
constexpr int kTagLength = 16;
// Binds each sealed text to this layer and its version.
const QByteArray kAad = QByteArrayLiteral("pkmanager-userprotect-1");

struct CipherCtx {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// Reads exactly kKeyLength bytes from an open descriptor.
bool readKey(int fd, unsigned char *key)
{
    int got = 0;
    while (got < kKeyLength) {
        const ssize_t n = ::read(fd, key + got, size_t(kKeyLength - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += int(n);
    }
    unsigned char extra;
    return ::read(fd, &extra, 1) == 0; // a longer file is not ours
}

// Loads the master key; with `create`, makes a fresh one (owner-only file)
// when none exists yet. Returns false when no usable key is there.
bool loadMasterKey(unsigned char *key, bool create)
{
    const QString path = masterKeyPath();
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // O_EXCL: when two processes race, one creates and the other reads.
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            bool ok = RAND_bytes(key, kKeyLength) == 1;
            int put = 0;
            while (ok && put < kKeyLength) {
                const ssize_t n = ::write(fd, key + put, size_t(kKeyLength - put));
                if (n < 0 && errno == EINTR)
                    continue;
                ok = n > 0;
                put += ok ? int(n) : 0;
            }
            ok = ok && ::fsync(fd) == 0;
            ::close(fd);
            if (!ok) {
                ::unlink(native.constData());
                return false;
            }
            return true;
        }
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0)
        return false;
    const bool ok = readKey(fd, key);
    ::close(fd);
    return ok;
}

void wipe(unsigned char *p, size_t n)
{
    OPENSSL_cleanse(p, n);
}

} // namespace

bool isProtected(const QString &stored)
{
    return stored.startsWith(kMark);
}

QString masterKeyPath()
{
    // Beside the settings store of the organization.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/QUARN/Programmer.masterkey");
}

QString protect(const QString &plain)
{
    unsigned char key[kKeyLength];
    if (!loadMasterKey(key, true)) {
        wipe(key, sizeof key);
        throw qn::CipherError(QStringLiteral("The per-user master key %1 cannot be read or created.")
                                  .arg(QDir::toNativeSeparators(masterKeyPath())));
    }
    QByteArray in = plain.toUtf8();
    QByteArray out(kNonceLength + in.size() + kTagLength, '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    auto *body = nonce + kNonceLength;
    bool ok = RAND_bytes(nonce, kNonceLength) == 1;
    CipherCtx c;
    int len = 0;
    ok = ok && c.ctx
         && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
         && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) == 1
         && EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key, nonce) == 1
         && EVP_EncryptUpdate(c.ctx, nullptr, &len,
                              reinterpret_cast<const unsigned char *>(kAad.constData()),
                              kAad.size()) == 1
         && EVP_EncryptUpdate(c.ctx, body, &len,
                              reinterpret_cast<const unsigned char *>(in.constData()),
                              in.size()) == 1
         && EVP_EncryptFinal_ex(c.ctx, body + len, &len) == 1
         && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagLength,
                                body + in.size()) == 1;
    wipe(key, sizeof key);
    wipe(reinterpret_cast<unsigned char *>(in.data()), size_t(in.size()));
    if (!ok)
        throw qn::CipherError(QStringLiteral("The key could not be protected for this user."));
    return kMark + QString::fromLatin1(out.toBase64());
}

QString unprotect(const QString &stored)
{
    if (!isProtected(stored))
        return stored;
    const QByteArray raw = QByteArray::fromBase64(stored.mid(kMark.size()).toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (raw.size() < kNonceLength + kTagLength)
        return QString();
    unsigned char key[kKeyLength];
    if (!loadMasterKey(key, false)) {
        wipe(key, sizeof key);
        return QString();
    }
    const int bodyLength = raw.size() - kNonceLength - kTagLength;
    const auto *nonce = reinterpret_cast<const unsigned char *>(raw.constData());
    const auto *body = nonce + kNonceLength;
    QByteArray tag = raw.right(kTagLength);
    QByteArray plain(bodyLength + 16, '\0');
    auto *dst = reinterpret_cast<unsigned char *>(plain.data());
    CipherCtx c;
    int len = 0, tail = 0;
    const bool ok = c.ctx
                    && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
                    && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) == 1
                    && EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key, nonce) == 1
                    && EVP_DecryptUpdate(c.ctx, nullptr, &len,
                                         reinterpret_cast<const unsigned char *>(kAad.constData()),
                                         kAad.size()) == 1
                    && EVP_DecryptUpdate(c.ctx, dst, &len, body, bodyLength) == 1
                    && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagLength, tag.data()) == 1
                    && EVP_DecryptFinal_ex(c.ctx, dst + len, &tail) == 1;
    wipe(key, sizeof key);
    if (!ok) {
        wipe(dst, size_t(plain.size()));
        return QString();
    }
    const QString result = QString::fromUtf8(plain.constData(), len + tail);
    wipe(dst, size_t(plain.size()));
    return result;
}

} // namespace userprotect
