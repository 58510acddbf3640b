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

Opened load(const QString &, QVariantMap *values, Failure *)
{
    const QSettings settings(QStringLiteral("QUARN"), QStringLiteral("Programmer"));
    for (const QString &key : settings.allKeys())
        values->insert(key, settings.value(key));
    return Opened::Read;
}

Saved save(const QString &file, const QMap<QString, QString> &values, int, Failure *failure)
{
    QSettings settings(QStringLiteral("QUARN"), QStringLiteral("Programmer"));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return Saved::Yes;
    failure->file = file;
    failure->reason = QT_TRANSLATE_NOOP("MainWindow", "it cannot be written");
    return Saved::No;
}

} // namespace store
