#pragma once
// The catalogue module: what the rest of the program shares for the life of
// the process. init() builds it once, before the Qt application exists.
#include "catalog/devices.h"
#include "catalog/errors.h"
#include "catalog/mailbox.h"
#include "catalog/msgdata.h"

#include <QSettings>
#include <QString>
#include <vector>

namespace qn {

inline const QString program = QStringLiteral("QuarnLoader");
inline const QString version = QStringLiteral("81113");
inline const QString version_cli = QStringLiteral("81114");
inline const QString version_pk = QStringLiteral("1.7");

// Valid after init(); owned by the catalogue until the process ends.
extern QSettings *settings;

// Why a file cannot hold the settings store. The store is read whole and
// replaced whole, so its file, once links are followed, must be a regular
// file of a size that a store of a few keys can have: a FIFO blocks the
// read, a device would be replaced by a copy of the settings, and a huge
// file is read as empty and then overwritten.
enum class StoreRefusal { None, NotARegularFile, TooLarge };
constexpr qint64 kMaxSettingsFileSize = 4 * 1024 * 1024;
StoreRefusal refusalOf(const QString &settingsFile);

// Valid after init(). The store's file as Qt names it (links not followed;
// on Windows the registry key), and why init() refused it. A refused file is
// neither read nor written: `settings` then holds this run's values in
// memory only.
extern QString settingsFile;
extern StoreRefusal settingsRefusal;
extern std::vector<MsgData> msgList;
extern Mailbox *QuitQueue;

// Builds the catalogue in its fixed order; runs once (later calls return at
// once). Throws qn::Error when an optional data file exists but is unusable.
void init();
bool initialized();

} // namespace qn
