#include "store/store.h"

#include "catalog/qn.h"
#include "store/savefile.h"

#include <QSettings>

#include <cstdio>

namespace store {

namespace {

std::function<void(const Failure &)> &reporter()
{
    static std::function<void(const Failure &)> installed;
    return installed;
}

} // namespace

void setReporter(const std::function<void(const Failure &)> &installed)
{
    reporter() = installed;
}

void report(const Failure &failure)
{
    if (reporter()) {
        reporter()(failure);
        return;
    }
    const QString text = failure.cause == Cause::Key
                             ? failure.text
                             : QStringLiteral("the settings could not be saved in %1: %2")
                                   .arg(failure.file, failure.reason);
    std::fprintf(stderr, "pkmanager: %s\n", text.toUtf8().constData());
}

Store::Store(const QString &file, QSettings *values, const QString &refusal)
    : m_file(file), m_values(values), m_refused(!refusal.isEmpty())
{
}

void Store::setValue(const QString &key, const QVariant &value)
{
    m_values->setValue(key, value);
    if (!m_keys.contains(key))
        m_keys << key;
    save();
}

void Store::save()
{
    if (m_refused)
        return;
    const savefile::Result result = savefile::save(m_file, *m_values, m_keys);
    m_lockHeld = result.outcome == savefile::Outcome::LockHeld;
    if (result.outcome == savefile::Outcome::Saved) {
        // Later saves leave these keys as the file has them, which another
        // program may change meanwhile.
        m_keys.clear();
    }
    if (result.outcome == savefile::Outcome::Refused)
        m_refused = true;
    const Failure failure{Cause::Store, false, m_file, result.folder, result.reason, QString()};
    if (m_lockHeld)
        m_lockFailure = failure;
    else if (result.outcome != savefile::Outcome::Saved)
        tell(failure);
}

void Store::tell(const Failure &failure)
{
    if (m_told)
        return;
    m_told = true;
    report(failure);
}

void Store::finish()
{
    if (unsaved())
        save();
    if (m_lockHeld)
        tell(m_lockFailure);
}

Store &user()
{
    static Store store(qn::settingsFile, qn::settings, qn::settingsRefusal);
    return store;
}

} // namespace store
