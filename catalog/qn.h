#pragma once
// The catalogue module: what the rest of the program shares for the life of
// the process. init() builds it once, before the Qt application exists.
#include "catalog/devices.h"
#include "catalog/errors.h"
#include "catalog/mailbox.h"
#include "catalog/msgdata.h"
#include "catalog/settings.h"

#include <QString>
#include <vector>

namespace qn {

inline const QString program = QStringLiteral("QuarnLoader");
inline const QString version = QStringLiteral("81113");
inline const QString version_cli = QStringLiteral("81114");
inline const QString version_pk = QStringLiteral("1.7");

// The settings store of the process: set by store::open(), which start-up
// calls right after init(); owned by the store until the process ends.
extern Settings *settings;
extern std::vector<MsgData> msgList;
extern Mailbox *QuitQueue;

// Builds the catalogue in its fixed order; runs once (later calls return at
// once). Throws qn::Error when an optional data file exists but is unusable.
void init();
bool initialized();

} // namespace qn
