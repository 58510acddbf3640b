// The store in the registry: Qt reads and writes each key on its own, and
// says when it could not.
#include "store/store.h"

#include "catalog/windowtext.h"

#include <QSettings>

namespace store {

QString userFile()
{
    return QSettings(QStringLiteral("QUARN"), QStringLiteral("Programmer")).fileName();
}

Opened load(const QString &, QVariantMap *values, QString *)
{
    const QSettings settings(QStringLiteral("QUARN"), QStringLiteral("Programmer"));
    for (const QString &key : settings.allKeys())
        values->insert(key, settings.value(key));
    return Opened::Read;
}

Saved save(const QString &, const QMap<QString, QString> &values, int, QString *, QString *reason)
{
    QSettings settings(QStringLiteral("QUARN"), QStringLiteral("Programmer"));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return Saved::Yes;
    *reason = qn::WindowText::tr("it cannot be written");
    return Saved::No;
}

} // namespace store
