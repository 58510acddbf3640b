// Key protection elsewhere than on Windows: a random per-user master key in a
// file only its owner can read seals each value with AES-256-GCM.
#include "store/userprotect.h"

#include "catalog/windowtext.h"
#include "store/files.h"
#include "store/store.h"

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

void wipe(void *p, size_t n)
{
    OPENSSL_cleanse(p, n);
}

// AES-256-GCM over `size` bytes of `in` into `out`, bound to this layer: the
// tag is made when sealing and checked when opening.
bool gcm(bool seal, const unsigned char *key, const unsigned char *nonce, const unsigned char *in,
         int size, unsigned char *out, unsigned char *tag)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    const bool ok = ctx && EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, seal) == 1
                    && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) == 1
                    && EVP_CipherInit_ex(ctx, nullptr, nullptr, key, nonce, seal) == 1
                    && EVP_CipherUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char *>(kAad.constData()),
                                        kAad.size()) == 1
                    && EVP_CipherUpdate(ctx, out, &len, in, size) == 1
                    && (seal || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagLength, tag) == 1)
                    && EVP_CipherFinal_ex(ctx, out + len, &len) == 1
                    && (!seal || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagLength, tag) == 1);
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

enum class KeyFile { Ok, Exposed, Missing, Damaged, Unreadable };

// Reads the master key. A file that does not hold exactly one key, or a link
// that leads to no file, is Damaged; a good key that others than its owner
// may read or change is Exposed. A key that cannot be read for another
// reason than its absence is Unreadable: it may hold a good key, so it is
// never replaced.
KeyFile readMasterKey(const QString &path, unsigned char *key, QString *why)
{
    struct stat st;
    QByteArray bytes;
    *why = files::readFile(path, kKeyLength, &bytes, &st);
    KeyFile state = why->isEmpty() ? KeyFile::Ok : KeyFile::Unreadable;
    if (state == KeyFile::Ok && st.st_mode == 0) {
        const bool link = ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
        *why = link ? qn::WindowText::tr("it is a link that leads to no file") : QString();
        state = link ? KeyFile::Damaged : KeyFile::Missing;
    } else if (state == KeyFile::Ok && bytes.size() != kKeyLength) {
        *why = qn::WindowText::tr("the file does not hold a key");
        state = KeyFile::Damaged;
    } else if (state == KeyFile::Ok) {
        std::memcpy(key, bytes.constData(), kKeyLength);
        state = st.st_mode & 077 ? KeyFile::Exposed : KeyFile::Ok;
    }
    wipe(bytes.data(), size_t(bytes.size()));
    return state;
}

// What kept the master key from being loaded: why, the file at fault (the
// key's, or its lock), and whether another program's lock held it back.
struct Fault {
    QString why;
    QString file;
    bool busy = false;
};

// Loads the master key; with `create`, puts a fresh one in place of a
// missing, damaged or exposed one first, under the folder's lock, so that
// no value is sealed with a key that another process then replaces. The
// new key reaches the disk whole before it takes the key's name.
bool loadMasterKey(unsigned char *key, bool create, int waitMs, Fault *fault)
{
    const QString path = fault->file = masterKeyPath();
    if (path.isEmpty()) {
        fault->why = qn::WindowText::tr("no absolute folder for it is set (HOME or XDG_CONFIG_HOME)");
        return false;
    }
    KeyFile state = readMasterKey(path, key, &fault->why);
    // An exposed key still opens what it sealed; only a new seal replaces it.
    if (!create || state == KeyFile::Unreadable)
        return state == KeyFile::Ok || state == KeyFile::Exposed;
    // Left by a start killed while it made a key: no longer than a key.
    const QStringList leftovers = files::leftovers(path, kKeyLength);
    if (state == KeyFile::Ok && leftovers.isEmpty())
        return true;
    const QString folder = QFileInfo(path).absolutePath();
    fault->why = files::makeFolder(folder);
    const files::Lock lock(folder, waitMs);
    if (fault->why.isEmpty() && !lock.held()) {
        fault->why = lock.fault();
        fault->file = lock.busy() ? path : lock.path();
        fault->busy = lock.busy();
    }
    if (!fault->why.isEmpty())
        return state == KeyFile::Ok;
    for (const QString &file : leftovers)
        QFile::remove(file);
    state = readMasterKey(path, key, &fault->why); // another process may have been first
    if (state != KeyFile::Missing && state != KeyFile::Damaged && state != KeyFile::Exposed)
        return state == KeyFile::Ok;
    unsigned char fresh[kKeyLength];
    fault->why = RAND_bytes(fresh, kKeyLength) == 1
                     ? files::replace(path, QByteArray::fromRawData(reinterpret_cast<char *>(fresh), kKeyLength), true)
                     : qn::WindowText::tr("The key could not be protected for this user.");
    if (fault->why.isEmpty())
        std::memcpy(key, fresh, kKeyLength);
    wipe(fresh, sizeof fresh);
    return fault->why.isEmpty();
}

} // namespace

bool isProtected(const QString &stored)
{
    return stored.startsWith(kMark);
}

QString masterKeyPath()
{
    // Beside the settings store.
    const QString file = store::userFile();
    return file.isEmpty() ? QString()
                          : QFileInfo(file).absolutePath() + QStringLiteral("/Programmer.masterkey");
}

QString protect(const QString &plain, int waitMs)
{
    unsigned char key[kKeyLength];
    Fault fault;
    if (!loadMasterKey(key, true, waitMs, &fault)) {
        wipe(key, sizeof key);
        throw KeyError(qn::WindowText::tr("The per-user master key %1 cannot be read or created: %2.")
                           .arg(QDir::toNativeSeparators(fault.file), qn::WindowText::tr(fault.why.toUtf8().constData())),
                       fault.file, QFileInfo(masterKeyPath()).absolutePath(), fault.why, fault.busy);
    }
    QByteArray in = plain.toUtf8();
    QByteArray out(kNonceLength + in.size() + kTagLength, '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    const bool ok = RAND_bytes(nonce, kNonceLength) == 1
                    && gcm(true, key, nonce, reinterpret_cast<const unsigned char *>(in.constData()),
                           in.size(), nonce + kNonceLength, nonce + kNonceLength + in.size());
    wipe(key, sizeof key);
    wipe(in.data(), size_t(in.size()));
    if (!ok)
        throw KeyError(qn::WindowText::tr("The key could not be protected for this user."));
    return kMark + QString::fromLatin1(out.toBase64());
}

QString unprotect(const QString &stored)
{
    if (!isProtected(stored))
        return stored;
    QByteArray raw = QByteArray::fromBase64(stored.mid(kMark.size()).toLatin1(),
                                            QByteArray::AbortOnBase64DecodingErrors);
    unsigned char key[kKeyLength];
    Fault fault;
    if (raw.size() < kNonceLength + kTagLength || !loadMasterKey(key, false, 0, &fault)) {
        wipe(key, sizeof key);
        return QString();
    }
    QByteArray plain(raw.size() - kNonceLength - kTagLength, '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(raw.data());
    const bool ok = gcm(false, key, nonce, nonce + kNonceLength, plain.size(),
                        reinterpret_cast<unsigned char *>(plain.data()), nonce + kNonceLength + plain.size());
    const QString result = ok ? QString::fromUtf8(plain) : QString();
    wipe(key, sizeof key);
    wipe(plain.data(), size_t(plain.size()));
    return result;
}

} // namespace userprotect
