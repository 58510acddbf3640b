#pragma once
// The life of the process: start-up, the window, the event loop and the end.
#include <QString>
#include <functional>

class MainWindow;
class QLocale;
class QObject;

namespace startup {

// The folder of the program file (argv0 as the program was started).
QString programDir(const char *argv0);

// The language stored on the first start: "zh_CN" for any Chinese locale,
// whatever its script or country, else "en".
QString languageForLocale(const QLocale &locale);

// The translation file for a "Language" value: "data/lang/" followed by the
// value. Only a plain name is joined (no folder separator, no ".."); any other
// value has no file, like an unknown language.
QString translationFile(const QString &language);

// Installs the translations for a "Language" value, as translators owned by
// `owner`: the program's own (translationFile) and, beside it, Qt's own for
// its standard buttons, menus and dialogs, from Qt's translations folder. A
// file that is missing leaves its texts in English, unreported.
void installTranslations(const QString &language, QObject *owner);

// How long the end of the process waits for a job that is still running
// after the window closed (it is asked to stop first).
constexpr int kJobWaitAtExitMs = 2500;

// Runs the program and returns its exit code: 0 after the event loop ended,
// 1 after an error before it (described on standard error, no window).
// `afterShow` (tests only) is called once the window is shown.
int run(int &argc, char **argv, const std::function<void(MainWindow &)> &afterShow = {});

} // namespace startup
