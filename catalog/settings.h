#pragma once
// The per-user settings store as the rest of the program sees it: values
// are read, and each value set is saved at once, or kept and saved at the
// next chance, with what stops its save told. The store itself lives in
// store/.
#include <QString>
#include <QStringList>
#include <QVariant>

namespace qn {

class Settings {
public:
    virtual ~Settings() = default;
    // The stored text, or `fallback` for a key never written.
    virtual QVariant value(const QString &key, const QVariant &fallback = QVariant()) const = 0;
    virtual QStringList allKeys() const = 0;
    // Stores the text under the key; later reads return it at once.
    virtual void setValue(const QString &key, const QString &text) = 0;
    // Stores the text in the form that only the current user can turn back
    // (the per-user data protection); it never reaches the store in the
    // clear.
    virtual void setProtectedValue(const QString &key, const QString &plain) = 0;
};

} // namespace qn
