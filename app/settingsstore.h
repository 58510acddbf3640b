#pragma once
// Saving the settings store. Qt writes the store back soon after each
// change; here each write-back is first tried where its bytes will go and
// judged by its own outcome after, so that a store that cannot be written
// is kept whole, and what could not be saved is said once per start and
// cause.
#include <QString>

class QSettings;
class QWidget;

namespace settingsstore {

// What could not be saved: the store, or the key, which is never stored in
// the clear.
enum class Cause { Store, Key };

// Takes over Qt's write-back of qn::settings, and says so when the catalogue
// refused the store's file. Call once, after the translation is installed.
void install();

// `cause` could not be saved, for `reason`. Said once per start and cause:
// on standard error at once, and in a "Warning" box over `parent` (else the
// window) while the window is shown. One said before the window is shown
// appears with it; one said after the window has gone stays on standard
// error, with no box to hold the process.
void warnNotSaved(Cause cause, const QString &reason, QWidget *parent = nullptr);

// The window that warnings appear over from now on; shows those said before.
void showWarningsOver(QWidget *window);

// At the end of the process: saves what is still unsaved, and nothing else.
void finish();

// The most bytes that Qt's INI form takes for the keys and values of
// `settings`.
qint64 sizeBound(const QSettings &settings);

} // namespace settingsstore
