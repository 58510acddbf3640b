// The registry: Qt reads and writes each key on its own, and says when it
// could not.
#include "store/savefile.h"

#include "catalog/windowtext.h"

#include <QSettings>

namespace savefile {

namespace {
const QString kOrganization = QStringLiteral("QUARN");
const QString kApplication = QStringLiteral("Programmer");
} // namespace

QString userFile()
{
    // On Windows this is the registry path Qt uses, so `read` and `save` ignore the file they are
    // given.
    return QSettings(kOrganization, kApplication).fileName();
}

Opened read(const QString &, QVariantMap *values, QString *)
{
    const QSettings settings(kOrganization, kApplication);
    values->clear();
    // Always returns Read: no failure of the registry read is checked here.
    for (const QString &key : settings.allKeys())
        values->insert(key, settings.value(key));
    return Opened::Read;
}

Result save(const QString &, const QMap<QString, QString> &values, int)
{
    QSettings settings(kOrganization, kApplication);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    // sync() writes the pending values so that status() can tell whether writing failed; any error
    // gives Failed with a translated reason.
    settings.sync();
    Result result;
    if (settings.status() != QSettings::NoError) {
        result.outcome = Outcome::Failed;
        result.reason = qn::WindowText::tr("it cannot be written");
    }
    return result;
}

} // namespace savefile
