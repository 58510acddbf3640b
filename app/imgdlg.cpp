/*
 * A dialog that shows the picture at imgpath, filling the window edge to edge with no margins.
 */
#include "app/imgdlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>

ImgDlg::ImgDlg(const QString &imgpath, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Interface Schematic Show"));
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    // A missing picture leaves the viewer empty, without a message.
    auto *picture = new QLabel;
    picture->setScaledContents(true);
    // The unparented label has its default size here, so the pixmap is scaled to that and then
    // stretched over the label's size in the layout.
    picture->setPixmap(QPixmap(imgpath).scaled(picture->size(), Qt::KeepAspectRatio));
    layout->addWidget(picture);
    setLayout(layout);
}
