#pragma once
#include <QMutex>
#include <QString>

namespace qn {

// The cancel mailbox: a thread-safe queue of capacity 1. put() never waits:
// while a token is waiting, a new one is dropped. Each operation holds the
// lock only for itself.
class Mailbox {
public:
    void put(const QString &token);
    bool empty() const;
    // Removes and returns the waiting token; an empty text when none waits.
    QString get();

private:
    mutable QMutex m_mutex;
    QString m_token;
    bool m_full = false;
};

} // namespace qn
