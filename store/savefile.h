#pragma once
// Reading and saving the settings file. On Unix every step is a system call
// whose result is checked, under the lock of the file's folder: the new
// text is written whole to a new file beside the file, checked, and only
// then put in its place, so the earlier file stays whole whatever fails.
// Windows keeps the store in the registry, where Qt reads and writes it.
#include <QMap>
#include <QString>
#include <QVariantMap>

namespace savefile {

// The largest settings file that is read; a save never writes a larger one.
constexpr qint64 kMaxSize = 4 * 1024 * 1024;

// The store of the process: the settings file in the configuration folder
// (on Windows the registry key). Empty where there is no such folder.
QString userFile();

enum class Opened {
    Read,    // `values` holds what the file holds (nothing for a new store)
    Unread,  // it cannot be read now; it may be saved later
    Refused, // no regular file, or too large: never read or saved
};

// Reads the store `file` (links followed) into `values`; `reason` gets the
// system's words, or a text marked for translation, where it is not Read.
Opened read(const QString &file, QVariantMap *values, QString *reason);

enum class Outcome {
    Saved,
    Failed,   // nothing changed; a later save may succeed
    LockHeld, // another program holds the folder's lock: nothing changed
};

struct Result {
    Outcome outcome = Outcome::Saved;
    QString folder; // where the file is written (links followed)
    QString reason; // the system's words, or a text marked for translation
};

// Sets `values` in the store `file` (links followed): every other key
// keeps what the file holds now, which another program may have saved.
// Never waits for the lock longer than `waitMs`.
Result save(const QString &file, const QMap<QString, QString> &values, int waitMs = 0);

} // namespace savefile
