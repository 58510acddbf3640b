// Key protection elsewhere than on Windows: a random per-user master key in a
// file only its owner can read seals each value with AES-256-GCM.
#include "store/userprotect.h"

#include "catalog/windowtext.h"
#include "store/folderlock.h"
#include "store/newfile.h"
#include "store/savefile.h"
#include "store/syscalls.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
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

enum class KeyFile { Ok, Exposed, Missing, Damaged, Unreadable };

// Reads the master key. A file that does not hold exactly one key (empty, cut
// short, longer), or a link that leads to no file, is Damaged; a good key
// that others than its owner may read or change is Exposed. A key that
// cannot be read for another reason than its absence, a folder, pipe, socket
// or device is Unreadable: it may hold a good key, so it is never replaced.
KeyFile readMasterKey(const QString &path, unsigned char *key, QString *why)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) != 0
        && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)) {
        if (::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            *why = qn::WindowText::tr("it is a link that leads to no file");
            return KeyFile::Damaged;
        }
        if (errno == ENOENT)
            return KeyFile::Missing;
    }
    QByteArray bytes;
    *why = syscalls::readFile(path, kKeyLength, &bytes, &st);
    KeyFile state = KeyFile::Ok;
    if (!why->isEmpty()) {
        state = KeyFile::Unreadable;
    } else if (bytes.size() != kKeyLength) {
        *why = qn::WindowText::tr("the file does not hold a key");
        state = KeyFile::Damaged;
    } else {
        std::memcpy(key, bytes.constData(), kKeyLength);
        if (st.st_mode & 077)
            state = KeyFile::Exposed;
    }
    wipe(reinterpret_cast<unsigned char *>(bytes.data()), size_t(bytes.size()));
    return state;
}

// A fresh key in a new owner-only file beside `path`, written and flushed to
// disk before it takes any other name, so that a crash never leaves a named
// key that the disk does not hold. Returns the temporary file's name, or an
// empty one. A file system that keeps no owner-only mode (FAT, some network
// mounts) fails here, before anything is replaced: a key there could be read
// by others.
QByteArray writeFreshKey(const QString &path, unsigned char *fresh, QString *why)
{
    const QByteArray native = QFile::encodeName(path);
    QByteArray name;
    QString fault;
    const int fd = newfile::create(native, QFile::encodeName(QFileInfo(path).absolutePath()),
                                   &name, &fault);
    if (fd < 0) {
        *why = fault;
        return QByteArray();
    }
    const QString noOwnerOnly =
        qn::WindowText::tr("its file system cannot keep it readable by its owner only");
    struct stat st;
    if (syscalls::fchmod(fd, 0600) != 0)
        fault = noOwnerOnly + QStringLiteral(" (%1)").arg(syscalls::errorText(errno));
    else if (::fstat(fd, &st) != 0)
        fault = syscalls::errorText(errno);
    else if (st.st_mode & 077)
        fault = noOwnerOnly;
    else if (RAND_bytes(fresh, kKeyLength) != 1)
        fault = qn::WindowText::tr("The key could not be protected for this user.");
    if (fault.isEmpty())
        fault = syscalls::writeAll(
            fd, QByteArray::fromRawData(reinterpret_cast<const char *>(fresh), kKeyLength));
    if (fault.isEmpty())
        fault = syscalls::sync(fd);
    const QString closed = syscalls::close(fd);
    if (fault.isEmpty())
        fault = closed;
    if (!fault.isEmpty()) {
        *why = fault;
        ::unlink(name.constData());
        return QByteArray();
    }
    return name;
}

// Files that a start killed while it made a key may have left beside the
// key at `path`: no longer than a key (empty, cut short, a key never put in
// place, or a second link to the key).
QStringList leftovers(const QString &path)
{
    return newfile::leftovers(path, kKeyLength);
}

// Loads the master key; with `create`, puts a fresh one in place of a
// missing, damaged or exposed one first. A reader never sees a partial key:
// the new key is written whole to a temporary file that is then linked (where
// none exists yet) or renamed (over a damaged or exposed one, or where the
// file system makes no hard links) into place.
bool loadMasterKey(unsigned char *key, bool create, QString *why)
{
    const QString path = masterKeyPath();
    if (path.isEmpty()) {
        *why = qn::WindowText::tr("no absolute folder for it is set (HOME or XDG_CONFIG_HOME)");
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    KeyFile state = readMasterKey(path, key, why);
    // An exposed key still opens what it sealed; only a new seal replaces it.
    if (!create || state == KeyFile::Unreadable)
        return state == KeyFile::Ok || state == KeyFile::Exposed;
    if (state == KeyFile::Ok && leftovers(path).isEmpty())
        return true;

    const QString folder = QFileInfo(path).absolutePath();
    *why = syscalls::makeFolder(folder);
    if (!why->isEmpty())
        return false;
    // Only one process replaces a key at a time, so no value is sealed with
    // a key that another process then replaces. A missing key needs no lock:
    // the link below keeps the first key of a fresh folder.
    const folderlock::Lock lock(folder, folderlock::kWaitMs);
    // Each start makes its temporary file under the lock, so what is found
    // under it was left by a start that died.
    if (lock.held()) {
        for (const QString &file : leftovers(path))
            ::unlink(QFile::encodeName(file).constData());
    }
    unsigned char fresh[kKeyLength];
    QByteArray temporary;
    for (int attempt = 0; attempt < 3; ++attempt) {
        state = readMasterKey(path, key, why); // another process may have been first
        if (state == KeyFile::Ok || state == KeyFile::Unreadable)
            break;
        if (state != KeyFile::Missing && !lock.held()) {
            *why = lock.fault();
            break;
        }
        if (temporary.isEmpty())
            temporary = writeFreshKey(path, fresh, why);
        if (temporary.isEmpty())
            break;
        int error = 0;
        if (state == KeyFile::Missing && syscalls::link(temporary.constData(), native.constData()) != 0)
            error = errno;
        // Without hard links (FAT, some network and FUSE mounts) the lock
        // alone keeps a racing start from replacing the key just read missing.
        const bool byRename =
            state != KeyFile::Missing || (error != 0 && error != EEXIST && lock.held());
        if (byRename) {
            error = syscalls::rename(temporary.constData(), native.constData()) == 0 ? 0 : errno;
            if (error == 0)
                temporary.clear(); // its name is gone
        }
        if (error == 0) {
            std::memcpy(key, fresh, kKeyLength);
            state = KeyFile::Ok;
            syscalls::syncFolder(folder);
            break;
        }
        *why = syscalls::errorText(error);
        if (state != KeyFile::Missing || error != EEXIST)
            break;
    }
    if (!temporary.isEmpty())
        ::unlink(temporary.constData());
    wipe(fresh, sizeof fresh);
    return state == KeyFile::Ok;
}

} // namespace

bool isProtected(const QString &stored)
{
    return stored.startsWith(kMark);
}

QString masterKeyPath()
{
    // Beside the settings store.
    const QString store = savefile::userFile();
    return store.isEmpty() ? QString()
                           : QFileInfo(store).absolutePath() + QStringLiteral("/Programmer.masterkey");
}

QString protect(const QString &plain)
{
    unsigned char key[kKeyLength];
    QString why;
    if (!loadMasterKey(key, true, &why)) {
        wipe(key, sizeof key);
        throw KeyError(
            qn::WindowText::tr("The per-user master key %1 cannot be read or created: %2.")
                .arg(QDir::toNativeSeparators(masterKeyPath()), why),
            QFileInfo(masterKeyPath()).absolutePath(), why);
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
        throw KeyError(qn::WindowText::tr("The key could not be protected for this user."));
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
