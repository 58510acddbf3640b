#pragma once
#include <QString>
#include <functional>

class QWidget;

// Asks the user for a file to open. Tests choose in place of the user.
class FileChooser {
public:
    // Qt's open-file dialog; an empty text when the user cancels.
    static QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                const QString &filter);

    // Where a chooser starts when no earlier choice says otherwise: the
    // drive root `driveRoot` on a platform with drive letters, else the
    // user's home folder, since a drive path there is only a strange name.
    static QString startFolder(const QString &driveRoot);
    static QString startFolder(const QString &driveRoot, bool platformHasDriveLetters);

    // Tests: while set, no dialog is shown; `answerer` gets each request and
    // returns the chosen path (empty for a cancelled dialog). An empty
    // function shows real dialogs again.
    using Answerer = std::function<QString(QWidget *parent, const QString &caption,
                                           const QString &dir, const QString &filter)>;
    static void setAnswerer(Answerer answerer);
};
