#pragma once
// Per-user protection of the key kept in the settings store: protect() turns
// a text into a marked form that only the current user can turn back, and
// unprotect() reverses it; a value without the mark is one kept in the clear
// and comes back unchanged. On Windows the system's per-user data protection
// does the work (userprotect_win.cpp); elsewhere a random per-user master key
// in a file only its owner can read seals it with AES-256-GCM.
#include "catalog/errors.h"

#include <QString>

namespace userprotect {

// Why a text could not be protected; where the master key file is at fault,
// also its folder and the system's reason alone.
class KeyError : public qn::CipherError {
public:
    explicit KeyError(const QString &text, const QString &folder = QString(), const QString &reason = QString())
        : qn::CipherError(text), m_folder(folder), m_reason(reason)
    {
    }
    const QString &folder() const { return m_folder; }
    const QString &reason() const { return m_reason; }

private:
    QString m_folder;
    QString m_reason;
};

// Throws KeyError when the text cannot be protected; its text never quotes
// the secret.
QString protect(const QString &plain);

// A marked value that cannot be decrypted (another user's, a lost master
// key, a damaged text) gives a null QString.
QString unprotect(const QString &stored);

bool isProtected(const QString &stored);

// Beside the settings file; empty where that has no folder (not on Windows).
QString masterKeyPath();

} // namespace userprotect
