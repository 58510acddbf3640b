#pragma once
// Per-user protection of the key kept in the settings store: protect() turns
// a text into a marked form that only the current user can turn back, and
// unprotect() reverses it; a value without the mark is one kept in the clear
// and comes back unchanged. On Windows the system's per-user data protection
// does the work (userprotect_win.cpp); elsewhere a random per-user master key
// in a file only its owner can read seals it with AES-256-GCM.
#include "catalog/errors.h"
#include "store/store.h"

#include <QString>

namespace userprotect {

// Why a text could not be protected; where the master key file or its lock
// is at fault, also that file, its folder and the system's reason alone.
class KeyError : public qn::CipherError {
public:
    explicit KeyError(const QString &text, const QString &file = QString(), const QString &folder = QString(),
                      const QString &reason = QString(), bool busy = false)
        : qn::CipherError(text), m_file(file), m_folder(folder), m_reason(reason), m_busy(busy)
    {
    }
    const QString &file() const { return m_file; }
    const QString &folder() const { return m_folder; }
    const QString &reason() const { return m_reason; }
    // A master key had to be made or replaced while another program held
    // its folder's lock: worth trying again.
    bool busy() const { return m_busy; }

private:
    QString m_file;
    QString m_folder;
    QString m_reason;
    bool m_busy;
};

// Throws KeyError when the text cannot be protected; its text never quotes
// the secret. Where a master key must be made while another program holds
// its folder's lock, waits at most `waitMs` for it.
QString protect(const QString &plain, int waitMs = store::kLockWaitMs);

// A marked value that cannot be decrypted (another user's, a lost master
// key, a damaged text) gives a null QString.
QString unprotect(const QString &stored);

bool isProtected(const QString &stored);

// Beside the settings file; empty where that has no folder (not on Windows).
QString masterKeyPath();

} // namespace userprotect
