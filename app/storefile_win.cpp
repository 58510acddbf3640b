/*
 * Each trial reports no error, each stamp is null, test calls are ignored.
 */
#include "app/storefile.h"

namespace storefile {

QString trialError(const QString &, qint64)
{
    return QString();
}

QByteArray stamp(const QString &)
{
    return QByteArray();
}

void setTrialCalls(const TrialCalls &) {}

} // namespace storefile
