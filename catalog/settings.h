#pragma once
// The per-user settings store as the rest of the program sees it: values
// are read, and each value set is saved at once, so no value is ever set
// that is not saved. The store itself lives in store/.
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
    // Stores the text under the key; later reads return it at once, and it
    // is saved, or what stops the save is told.
    virtual void setValue(const QString &key, const QString &text) = 0;
};

} // namespace qn
