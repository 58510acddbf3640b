#pragma once
#include <QDialog>

class QVBoxLayout;

// The modal about box: the about picture, the product line and "Close".
class AboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit AboutDlg(QWidget *parent = nullptr);

    QVBoxLayout *layout = nullptr;
};
