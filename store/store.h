#pragma once
// The per-user settings store: its values are held in memory, each change is
// saved at once, and what could not be read or saved is told to whoever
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
    QString file; // the store's, or the key's
    // Where the write failed: the key and the store failing in one folder
    // for one reason make one warning.
    QString folder;
    QString reason; // the system's words, or a text marked for translation
    QString text;   // the key's warning, as its code words it
};

// Receives the failures that are told.
void setReporter(const std::function<void(const Failure &)> &reporter);

// Tells a failure once each time its cause goes from working to failing. A
// key that cannot be sealed is not told while the store is refused.
void fail(const Failure &failure);
void worked(Cause cause);

// The largest store file that is read; no save writes a larger one.
constexpr qint64 kMaxSize = 4 * 1024 * 1024;
// Another program's lock is tried again after this long, and at the end
// waited for this long.
constexpr int kRetryMs = 250;
constexpr int kEndWaitMs = 2000;

// One store file and its values in this process.
class Store : public qn::Settings {
public:
    // Reads `file` (links followed), or tells why it cannot.
    explicit Store(const QString &file);
    QVariant value(const QString &key, const QVariant &fallback = QVariant()) const override;
    QStringList allKeys() const override;
    // Saves the value with the others set since the last save; every other
    // key keeps what the file holds. A failed save is made again at the
    // next change and at the end; one that a lock holds back, also on a timer.
    void setValue(const QString &key, const QString &text) override;
    // At the end of the process: saves what is unsaved, or tells why not.
    void finish();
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

// Opens the user's store anew and points qn::settings at it. Start-up calls
// it once, right after qn::init().
void open();
Store &user();

// Per platform: the user's store file (the registry key on Windows; empty
// where there is no folder for it), its reading and its saves.
QString userFile();
enum class Opened { Read, Unread, Refused };
Opened load(const QString &file, QVariantMap *values, QString *reason);
enum class Saved { Yes, No, LockHeld };
Saved save(const QString &file, const QMap<QString, QString> &values, int waitMs, QString *folder,
           QString *reason);

} // namespace store
