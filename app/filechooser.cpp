#include "app/filechooser.h"

#include <QFileDialog>

namespace {

FileChooser::Answerer &answererSlot()
{
    static FileChooser::Answerer answerer;
    return answerer;
}

} // namespace

QString FileChooser::openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                  const QString &filter)
{
    if (answererSlot())
        return answererSlot()(parent, caption, dir, filter);
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

void FileChooser::setAnswerer(Answerer answerer)
{
    answererSlot() = std::move(answerer);
}
