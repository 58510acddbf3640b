#pragma once
// The per-user settings store: values held in memory, each change saved at
// once, and what could not be read or saved told to the reporter (which the
// window turns into a box).
#include "catalog/settings.h"

#include <QMap>
#include <QTimer>
#include <QVariantMap>

#include <functional>

namespace store {

enum class Cause { Store, Key }; // the key is never stored in the clear

struct Failure {
    enum What { NotSaved, NotRead, Refused }; // Refused: neither read nor saved
    Cause cause = Cause::Store;
    What what = NotSaved;
    QString file;   // the store's, or the key's
    QString folder; // where a write failed: key and store failing there alike are one warning
    QString reason; // the system's words, or a text marked for translation
    QString text;   // the key's warning, as its code words it
};

void setReporter(const std::function<void(const Failure &)> &reporter);
// Tells a failure once each time its cause goes from working to failing. A
// key that cannot be sealed is not told while the store is refused.
void fail(const Failure &failure);
void worked(Cause cause);

constexpr qint64 kMaxSize = 4 * 1024 * 1024; // read, and never written, beyond
constexpr int kRetryMs = 250;                // after another program's lock
constexpr int kLockWaitMs = 2000;            // at most, for another program's lock: at the end, for a new key

class Store : public qn::Settings {
public:
    explicit Store(const QString &file); // reads it (links followed), or tells why not
    QVariant value(const QString &key, const QVariant &fallback = QVariant()) const override;
    QStringList allKeys() const override;
    // Saves the value with the others set since the last save; every other
    // key keeps what the file holds. A failed save is made again at the next
    // change and at the end; one that a lock holds back, also on a timer.
    void setValue(const QString &key, const QString &text) override;
    void finish(); // at the end: saves what is unsaved, or tells why not
    bool unsaved() const { return !m_unsaved.isEmpty(); }
    bool refused() const { return m_refused; }

private:
    void save(int waitMs);

    QString m_file;
    bool m_refused = false;
    QVariantMap m_values;
    QMap<QString, QString> m_unsaved;
    QTimer m_retry;
};

// Opens the user's store anew and points qn::settings at it; start-up calls
// it once, right after qn::init().
void open();
Store &user();

// Per platform: the user's store (the registry key on Windows; empty where
// no folder is set for it), its reading and its saves.
QString userFile();
enum class Opened { Read, Unread, Refused };
Opened load(const QString &file, QVariantMap *values, QString *reason);
enum class Saved { Yes, No, LockHeld };
Saved save(const QString &file, const QMap<QString, QString> &values, int waitMs, QString *folder,
           QString *reason);

} // namespace store
