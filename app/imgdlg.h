#pragma once
#include <QDialog>

// The modeless viewer of the interface diagram.
class ImgDlg : public QDialog {
    Q_OBJECT
public:
    explicit ImgDlg(const QString &imgpath, QWidget *parent = nullptr);
};
