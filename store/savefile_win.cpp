// The registry: Qt writes each key on its own, and says when it could not.
#include "store/savefile.h"

#include "catalog/windowtext.h"

#include <QSettings>

namespace savefile {

Result save(const QString &, QSettings &values, const QStringList &)
{
    Result result;
    values.sync();
    if (values.status() != QSettings::NoError) {
        result.outcome = Outcome::Failed;
        result.reason = qn::WindowText::tr("it cannot be written");
    }
    return result;
}

void setSaveCalls(const SaveCalls &) {}

} // namespace savefile
