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
#include <sys/file.h>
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

void wipe(unsigned char *p, size_t n)
{
    OPENSSL_cleanse(p, n);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

enum class KeyFile { Ok, Missing, Damaged, Unreadable };

// Reads the master key. A file that opens but does not hold exactly one key
// (empty, cut short, longer, a folder) is Damaged; a file that cannot be
// opened for another reason than its absence, or a pipe, socket or device,
// is Unreadable. The open does not wait: a pipe would block it.
KeyFile readMasterKey(const QByteArray &path, unsigned char *key, QString *why)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return KeyFile::Missing;
        *why = systemError(errno);
        return KeyFile::Unreadable;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        ::close(fd);
        *why = QStringLiteral("it is not a regular file (a pipe, socket or device)");
        return KeyFile::Unreadable;
    }
    int got = 0;
    bool ok = true;
    while (ok && got < kKeyLength) {
        const ssize_t n = ::read(fd, key + got, size_t(kKeyLength - got));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        got += ok ? int(n) : 0;
    }
    unsigned char extra;
    ok = ok && ::read(fd, &extra, 1) == 0;
    ::close(fd);
    if (!ok)
        *why = QStringLiteral("the file does not hold a key");
    return ok ? KeyFile::Ok : KeyFile::Damaged;
}

bool writeAll(int fd, const unsigned char *data, int size)
{
    int put = 0;
    while (put < size) {
        const ssize_t n = ::write(fd, data + put, size_t(size - put));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        put += int(n);
    }
    return true;
}

// A fresh key in a new owner-only file beside `path`, written and flushed to
// disk. Returns the temporary file's name, or an empty one.
QByteArray writeFreshKey(const QByteArray &path, unsigned char *fresh, QString *why)
{
    QByteArray name = path + ".XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        *why = systemError(errno);
        return QByteArray();
    }
    const bool ok = ::fchmod(fd, 0600) == 0 && RAND_bytes(fresh, kKeyLength) == 1
                    && writeAll(fd, fresh, kKeyLength) && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!ok) {
        *why = systemError(error);
        ::unlink(name.constData());
        return QByteArray();
    }
    return name;
}

// Loads the master key; with `create`, puts a fresh one in place of a missing
// or damaged one first. A reader never sees a partial key: the new key is
// written whole to a temporary file that is then linked (where none exists
// yet) or renamed (over a damaged one) into place.
bool loadMasterKey(unsigned char *key, bool create, QString *why)
{
    const QString path = masterKeyPath();
    const QByteArray native = QFile::encodeName(path);
    KeyFile state = readMasterKey(native, key, why);
    if (state == KeyFile::Ok || state == KeyFile::Unreadable || !create)
        return state == KeyFile::Ok;

    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    const int dirFd = ::open(QFile::encodeName(folder).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        *why = systemError(errno);
        return false;
    }
    // Only one of this user's processes replaces a damaged key at a time, so
    // no value is sealed with a key that another process then replaces.
    // Without locks on this file system the link below still keeps the first
    // key of a fresh folder.
    while (::flock(dirFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    unsigned char fresh[kKeyLength];
    QByteArray temporary;
    for (int attempt = 0; attempt < 3; ++attempt) {
        state = readMasterKey(native, key, why); // another process may have been first
        if (state == KeyFile::Ok || state == KeyFile::Unreadable)
            break;
        if (temporary.isEmpty())
            temporary = writeFreshKey(native, fresh, why);
        if (temporary.isEmpty())
            break;
        const bool placed = state == KeyFile::Missing
                                ? ::link(temporary.constData(), native.constData()) == 0
                                : ::rename(temporary.constData(), native.constData()) == 0;
        if (placed) {
            if (state == KeyFile::Damaged)
                temporary.clear(); // renamed: its name is gone
            std::memcpy(key, fresh, kKeyLength);
            state = KeyFile::Ok;
            ::fsync(dirFd);
            break;
        }
        const int error = errno;
        *why = systemError(error);
        if (state == KeyFile::Damaged || error != EEXIST)
            break;
    }
    if (!temporary.isEmpty())
        ::unlink(temporary.constData());
    wipe(fresh, sizeof fresh);
    ::close(dirFd);
    return state == KeyFile::Ok;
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
    QString why;
    if (!loadMasterKey(key, true, &why)) {
        wipe(key, sizeof key);
        throw qn::CipherError(
            QStringLiteral("The per-user master key %1 cannot be read or created: %2.")
                .arg(QDir::toNativeSeparators(masterKeyPath()), why));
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
    QString why;
    if (!loadMasterKey(key, false, &why)) {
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
