/*
 * Open-file requests go to the process-wide answerer while one is set, else to Qt's dialog. The
 * start folder depends on whether the build targets Windows, and a two-argument form lets tests
 * choose either case.
 */
#include "app/filechooser.h"

#include <QDir>
#include <QFileDialog>

namespace {

FileChooser::Answerer &answererSlot()
{
    static FileChooser::Answerer answerer;
    return answerer;
}

#ifdef Q_OS_WIN
constexpr bool kDriveLetters = true;
#else
constexpr bool kDriveLetters = false;
#endif

} // namespace

QString FileChooser::openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                  const QString &filter)
{
    if (answererSlot())
        return answererSlot()(parent, caption, dir, filter);
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString FileChooser::startFolder(const QString &driveRoot)
{
    return startFolder(driveRoot, kDriveLetters);
}

QString FileChooser::startFolder(const QString &driveRoot, bool platformHasDriveLetters)
{
    // For example, startFolder of a drive root with false gives the home folder and ignores the
    // drive root.
    return platformHasDriveLetters ? driveRoot : QDir::homePath();
}

void FileChooser::setAnswerer(Answerer answerer)
{
    answererSlot() = std::move(answerer);
}
