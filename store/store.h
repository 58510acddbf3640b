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
    QString file;   // the one at fault: the store's, its lock, or the key's; empty where there is none
    QString folder; // where a write failed: key and store failing there alike are one warning
    // The system's words, or a text that the window translates when it
    // shows it (marked with QT_TRANSLATE_NOOP), its %1, %2 then filled from
    // `args` in turn.
    QString reason;
    QStringList args;
    QString text; // the key's warning, as its code words it
};

void setReporter(const std::function<void(const Failure &)> &reporter);
// Tells a failure once each time its cause goes from working to failing. A
// key that cannot be sealed is not told while the store is refused.
void fail(const Failure &failure);
void worked(Cause cause);

constexpr qint64 kMaxSize = 4 * 1024 * 1024; // read, and never written, beyond
constexpr int kRetryMs = 250;                // after another program's lock
constexpr int kLockWaitMs = 2000;            // at most, for another program's lock, at the end

class Store : public qn::Settings {
public:
    explicit Store(const QString &file); // reads it (links followed), or tells why not
    QVariant value(const QString &key, const QVariant &fallback = QVariant()) const override;
    QStringList allKeys() const override;
    // Saves the value with the others set since the last save. The save
    // fails, and leaves the file as it was, unless every other key then
    // reads as it read before. A failed save is made again at the next
    // change and at the end; one that a lock holds back, also on a timer.
    void setValue(const QString &key, const QString &text) override;
    // The same for the text in its sealed form, sealed when it is saved:
    // a master key that another program's lock keeps from being made holds
    // back that save alone.
    void setProtectedValue(const QString &key, const QString &plain) override;
    void finish(); // at the end: saves what is unsaved, or tells why not
    bool unsaved() const { return !m_unsaved.isEmpty() || !m_unsealed.isEmpty(); }
    bool refused() const { return m_refused; }

private:
    void save(int waitMs);

    QString m_file;
    bool m_refused = false;
    QVariantMap m_values;
    QMap<QString, QString> m_unsaved;
    QMap<QString, QString> m_unsealed; // plain texts not yet sealed
    QTimer m_retry;
};

// Opens the user's store anew and points qn::settings at it; start-up calls
// it once, right after qn::init().
void open();
Store &user();

// Per platform: the user's store (the registry key on Windows; empty where
// no absolute folder is set for it), its reading and its saves. Each fills
// `failure` with what went wrong, and with the file it names (links
// followed).
QString userFile();
enum class Opened { Read, Unread, Refused };
Opened load(const QString &file, QVariantMap *values, Failure *failure);
enum class Saved { Yes, No, LockHeld };
Saved save(const QString &file, const QMap<QString, QString> &values, int waitMs, Failure *failure);

} // namespace store
