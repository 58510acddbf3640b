// Key protection on Windows: the system's per-user data protection (DPAPI).
#include "store/userprotect.h"

#include "catalog/windowtext.h"

#include <QByteArray>

#include <windows.h>
#include <dpapi.h>

namespace userprotect {

namespace {
// Prefix of every value sealed here; isProtected checks for this prefix alone.
const QString kMark = QStringLiteral("dpapi1:");
} // namespace

bool isProtected(const QString &stored)
{
    return stored.startsWith(kMark);
}

QString masterKeyPath()
{
    // No master key file exists here, so the path is empty.
    return QString();
}

QString protect(const QString &plain, int)
{
    QByteArray in = plain.toUtf8();
    DATA_BLOB input{DWORD(in.size()), reinterpret_cast<BYTE *>(in.data())};
    DATA_BLOB output{0, nullptr};
    // Seals for the current user and never shows a prompt; the description text is stored
    // alongside the sealed data.
    const BOOL ok = CryptProtectData(&input, L"AES1KEY", nullptr, nullptr, nullptr,
                                     CRYPTPROTECT_UI_FORBIDDEN, &output);
    // The plain copy is wiped before either the throw or the return.
    in.fill('\0');
    if (!ok)
        throw KeyError(qn::WindowText::tr("The key could not be protected for this user."));
    const QByteArray sealed(reinterpret_cast<const char *>(output.pbData), int(output.cbData));
    // DPAPI allocates the output buffer; it is copied first, then freed.
    LocalFree(output.pbData);
    return kMark + QString::fromLatin1(sealed.toBase64());
}

QString unprotect(const QString &stored)
{
    if (!isProtected(stored))
        return stored;
    // Any decoded bytes go to CryptUnprotectData, whose failure gives a null QString.
    QByteArray sealed = QByteArray::fromBase64(stored.mid(kMark.size()).toLatin1());
    DATA_BLOB input{DWORD(sealed.size()), reinterpret_cast<BYTE *>(sealed.data())};
    DATA_BLOB output{0, nullptr};
    if (!CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr,
                            CRYPTPROTECT_UI_FORBIDDEN, &output))
        return QString();
    QByteArray plain(reinterpret_cast<const char *>(output.pbData), int(output.cbData));
    // The system's copy of the plaintext is wiped before being freed.
    SecureZeroMemory(output.pbData, output.cbData);
    LocalFree(output.pbData);
    return QString::fromUtf8(plain);
}

} // namespace userprotect
