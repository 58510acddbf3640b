#pragma once
// The per-user settings store: its values are held in memory, each change
// is saved at once, and what could not be read or saved is told to whoever
// installed a reporter (the window turns it into a box).
#include "catalog/settings.h"

#include <QMap>
#include <QTimer>
#include <QVariantMap>

#include <functional>

namespace store {

// What failed: the store, or the key, which is never stored in the clear.
enum class Cause { Store, Key };

struct Failure {
    enum What { NotSaved, NotRead, Refused }; // Refused: neither read nor saved

    Cause cause = Cause::Store;
    What what = NotSaved;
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

// Receives the failures that are told; the default writes them to standard
// error.
void setReporter(const std::function<void(const Failure &)> &reporter);

// Tells a failure once for each time its cause goes from working to
// failing: not again until that cause has worked since. A key that cannot
// be sealed is not told while the store is refused, which saves nothing.
void fail(const Failure &failure);
void worked(Cause cause);

// A store file and its values in this process.
class Store : public qn::Settings {
public:
    // Reads the store `file` (links followed), or tells why it cannot.
    explicit Store(const QString &file);

    QVariant value(const QString &key, const QVariant &fallback = QVariant()) const override;
    QStringList allKeys() const override;
    // Sets the value and saves it with the others set since the last save;
    // the file keeps every other key as it has it. A save that failed is
    // made again at the next change and at the end; one that another
    // program's lock holds back, also on a short timer.
    void setValue(const QString &key, const QString &text) override;

    // At the end of the process: saves what is still unsaved, waiting a
    // little for a lock that another program holds, and tells what cannot
    // be saved.
    void finish();

    bool unsaved() const { return !m_unsaved.isEmpty(); }
    bool refused() const { return m_refused; }

private:
    void save(int waitMs);

    QString m_file;
    bool m_refused = false;
    QVariantMap m_values;
    QMap<QString, QString> m_unsaved; // set since the last save
    QTimer m_retry;
};

constexpr int kRetryMs = 250;

// Opens the user's store, anew on every call, and points qn::settings at
// it. Start-up calls it once, right after qn::init().
void open();
Store &user();

} // namespace store
