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

// The store's file, once links are followed, must be a regular file of a
// size that a store of a few keys can have: a FIFO blocks the read, a
// device would be replaced by a copy of the settings, and a huge file is
// read as empty and then overwritten. Exactly this size is still read.
constexpr qint64 kMaxSettingsFileSize = 4 * 1024 * 1024;

// Reads the store's file `file` (links followed) into bytes, which stay
// empty for a file that does not exist. Returns why the file cannot hold
// the store (no regular file, too large, unreadable): the system's words or
// a text marked for the window's translation; an empty text otherwise.
QString readStoreFile(const QString &file, QByteArray *bytes);

// A QSettings in INI form on a private copy of `bytes`: a new file in a
// folder that only this user can enter, removed at the end of the process.
// Where the copy cannot be made, sets `fault` and the settings start empty.
QSettings *settingsOnACopy(const QByteArray &bytes, QString *fault);

// Valid after init(). The user's store file (on Windows the registry key),
// and why init() refused it. `settings` works on a private copy of the
// file, made at init() in a folder of this process only, so that Qt never
// locks or writes the user's file; saving it is up to the store (store/).
// A refused file is neither read nor written: `settings` then holds this
// run's values in memory only.
extern QString settingsFile;
extern QString settingsRefusal;
extern std::vector<MsgData> msgList;
extern Mailbox *QuitQueue;

// Builds the catalogue in its fixed order; runs once (later calls return at
// once). Throws qn::Error when an optional data file exists but is unusable.
void init();
bool initialized();

} // namespace qn
