#pragma once
// The per-user settings store as the program changes it: each change is
// saved at once, and what could not be saved is reported to whoever
// installed a reporter (the window turns it into a box).
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QSettings;

namespace store {

// What could not be saved: the store, or the key, which is never stored in
// the clear.
enum class Cause { Store, Key };

struct Failure {
    Cause cause = Cause::Store;
    // The store was refused when it was opened: neither read nor saved.
    bool unread = false;
    // The store's file, or the key's.
    QString file;
    // Where the write failed; the same folder and reason for the key and the
    // store make one failure.
    QString folder;
    // The system's words, or a text marked for the window's translation.
    QString reason;
    // The key's warning as its own code words it (the store's is worded by
    // the reporter).
    QString text;
};

// Receives every failure; the default writes it to standard error.
void setReporter(const std::function<void(const Failure &)> &reporter);
void report(const Failure &failure);

// One store file and the settings that hold its values in this process.
class Store {
public:
    // `refusal`: why the file was not read; it is then never written.
    Store(const QString &file, QSettings *values, const QString &refusal = QString());

    // Sets the value and saves it with the others set since the last save;
    // the file keeps the other keys as it has them. A save that failed, or
    // that another program's lock kept back, is made again at the next
    // change and at the end.
    void setValue(const QString &key, const QVariant &value);

    // At the end of the process: saves what is still unsaved, and reports a
    // save that the lock kept back to the end.
    void finish();

    bool unsaved() const { return !m_keys.isEmpty(); }

private:
    void save();
    void tell(const Failure &failure); // once per store


    QString m_file;
    QSettings *m_values;
    bool m_refused;
    bool m_lockHeld = false;
    bool m_told = false;
    Failure m_lockFailure; // said at the end if the lock is still held then
    QStringList m_keys; // set since the last save
};

// The user's store: qn::settings and its file. Valid after qn::init().
Store &user();

inline void setValue(const QString &key, const QVariant &value)
{
    user().setValue(key, value);
}

} // namespace store
