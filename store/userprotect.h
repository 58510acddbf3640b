#pragma once
// Per-user protection of secrets kept in the settings store.
//
// protect() turns a text into a marked form that only the current user can
// turn back; unprotect() reverses it. On Windows the operating system's
// per-user data protection does the work; elsewhere a random per-user master
// key, kept in a file only its owner can read, seals the text with
// AES-256-GCM. A stored value without the mark is a value kept in the clear
// and is returned unchanged.
//
// The build picks one implementation: userprotect_win.cpp on Windows,
// userprotect_unix.cpp elsewhere.
#include "catalog/errors.h"

#include <QString>

namespace userprotect {

// Why a text could not be protected. Where the master key file is at fault,
// the folder of the file and the system's reason alone.
class KeyError : public qn::CipherError {
public:
    explicit KeyError(const QString &text, const QString &folder = QString(),
                      const QString &reason = QString())
        : qn::CipherError(text), m_folder(folder), m_reason(reason)
    {
    }
    const QString &folder() const { return m_folder; }
    const QString &reason() const { return m_reason; }

private:
    QString m_folder;
    QString m_reason;
};

// The marked, protected form of `plain`. Throws KeyError when the text
// cannot be protected (the error text never quotes the secret).
QString protect(const QString &plain);

// The plain text of a stored value: a marked value is decrypted, any other
// value is returned unchanged. A marked value that cannot be decrypted (a
// different user, a lost master key, a damaged text) gives a null QString.
QString unprotect(const QString &stored);

// True when `stored` carries the mark of a protected value.
bool isProtected(const QString &stored);

// Where the master key lives: beside the settings file; empty where that
// has no folder (not used on Windows).
QString masterKeyPath();

} // namespace userprotect
