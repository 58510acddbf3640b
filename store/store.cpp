#include "store/store.h"

#include "catalog/qn.h"

#include <memory>

namespace store {

namespace {

std::function<void(const Failure &)> reporter;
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
    QString reason;
    const Opened opened = load(file, &m_values, &reason);
    m_refused = opened == Opened::Refused;
    if (opened != Opened::Read)
        fail({Cause::Store, m_refused ? Failure::Refused : Failure::NotRead, file, QString(), reason, QString()});
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryMs);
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
    save(0);
}

void Store::save(int waitMs)
{
    m_retry.stop();
    if (m_refused || m_unsaved.isEmpty())
        return;
    Failure failure{Cause::Store, Failure::NotSaved, m_file, QString(), QString(), QString()};
    const Saved saved = store::save(m_file, m_unsaved, waitMs, &failure.folder, &failure.reason);
    if (saved == Saved::Yes) {
        // Later saves leave these keys as the file has them, which another
        // program may change meanwhile.
        m_unsaved.clear();
        worked(Cause::Store);
    } else if (saved == Saved::LockHeld && waitMs == 0) {
        m_retry.start();
    } else {
        fail(failure);
    }
}

void Store::finish()
{
    save(kLockWaitMs);
}

void open()
{
    userStore.reset(); // its file stays as its last save left it
    userStore.reset(new Store(userFile()));
    qn::settings = userStore.get();
}

Store &user()
{
    return *userStore;
}

} // namespace store
