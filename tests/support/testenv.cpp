#include "support/testenv.h"

#include <QtGlobal>

namespace pktest {

QString isolateSettings()
{
    static QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    return dir.path();
}

} // namespace pktest
