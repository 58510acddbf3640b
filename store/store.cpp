/*
 * Keeps the user's store in memory and saves each change through the per-platform store::save.
 * Failures are told through the reporter once per cause, until that cause works again. Protected
 * values wait in plain form in m_unsealed until userprotect seals them, then join m_unsaved like
 * any other value. A save held back by another program's lock is retried on a single-shot timer
 * without waiting. open() must run before user().
 */
#include "store/store.h"

#include "catalog/qn.h"
#include "store/userprotect.h"

#include <memory>

namespace store {

namespace {

std::function<void(const Failure &)> reporter;
// Indexed by int(Cause): Store is 0 and Key is 1.
bool told[2] = {false, false}; // by Cause
std::unique_ptr<Store> userStore;

} // namespace

void setReporter(const std::function<void(const Failure &)> &installed)
{
    reporter = installed;
}

void fail(const Failure &failure)
{
    bool &given = told[int(failure.cause)];
    // While the store is refused, no save can happen, so a key that cannot be sealed is not told
    // as well.
    if (given || (failure.cause == Cause::Key && userStore && userStore->refused()))
        return;
    given = true;
    if (reporter)
        reporter(failure);
}

void worked(Cause cause)
{
    told[int(cause)] = false;
}

Store::Store(const QString &file) : m_file(file)
{
    Failure failure;
    const Opened opened = load(file, &m_values, &failure);
    m_refused = opened == Opened::Refused;
    failure.what = m_refused ? Failure::Refused : Failure::NotRead;
    if (opened != Opened::Read)
        fail(failure);
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryMs);
    // The timer is a member, so `this` cannot outlive it; the retry does not wait for the lock.
    QObject::connect(&m_retry, &QTimer::timeout, [this] { save(0); });
}

QVariant Store::value(const QString &key, const QVariant &fallback) const
{
    return m_values.value(key, fallback);
}

QStringList Store::allKeys() const
{
    return m_values.keys();
}

void Store::setValue(const QString &key, const QString &text)
{
    m_values.insert(key, text);
    m_unsaved.insert(key, text);
    // Drops any plain text still waiting to be sealed for this key, so it cannot overwrite this
    // value at a later seal.
    m_unsealed.remove(key);
    save(0);
}

void Store::setProtectedValue(const QString &key, const QString &plain)
{
    m_unsealed.insert(key, plain);
    save(0);
}

void Store::save(int waitMs)
{
    m_retry.stop();
    if (m_refused)
        return;
    bool held = false;
    for (auto it = m_unsealed.begin(); it != m_unsealed.end();) {
        try {
            const QString sealed = userprotect::protect(it.value(), waitMs);
            m_values.insert(it.key(), sealed);
            m_unsaved.insert(it.key(), sealed);
            it = m_unsealed.erase(it);
            worked(Cause::Key);
        } catch (const userprotect::KeyError &e) {
            // Never saved in the clear: kept until it can be sealed.
            held = held || e.busy();
            // A busy key lock in a save that does not wait is not told, because the timer tries
            // again; finish() waits and tells it.
            if (!e.busy() || waitMs > 0)
                fail({Cause::Key, Failure::NotSaved, e.file(), e.folder(), e.reason(), {}, e.text()});
            ++it;
        }
    }
    Failure failure;
    // A lock that the key has waited for is not waited for again.
    const Saved saved = m_unsaved.isEmpty() ? Saved::Yes : store::save(m_file, m_unsaved, held ? 0 : waitMs, &failure);
    if (saved == Saved::Yes && !m_unsaved.isEmpty()) {
        // Later saves leave these keys as the file has them, which another
        // program may change meanwhile.
        m_unsaved.clear();
        worked(Cause::Store);
    } else if (saved != Saved::Yes && (saved == Saved::No || waitMs > 0)) {
        fail(failure);
    }
    // Example: setValue saves with a wait of 0, the result is LockHeld, and save(0) runs again
    // after kRetryMs (250 ms).
    if ((held || saved == Saved::LockHeld) && waitMs == 0)
        m_retry.start();
}

void Store::finish()
{
    save(kLockWaitMs);
}

void open()
{
    // The old store is destroyed without a save, so its unsaved values are dropped before the new
    // one reads the file.
    userStore.reset(); // its file stays as its last save left it
    userStore.reset(new Store(userFile()));
    qn::settings = userStore.get();
}

Store &user()
{
    // Requires open() to have run; before that the pointer is empty.
    return *userStore;
}

} // namespace store
