#pragma once
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The modal dialog that follows a running job: a caption, a bar of whole
// percentages and Cancel. One per main window, reused by every job.
class ProgressDlg : public QDialog {
    Q_OBJECT
public:
    explicit ProgressDlg(QWidget *parent = nullptr);

    // Both setters return at once when nothing changes: a job may send
    // hundreds of thousands of updates with the same caption and percentage.
    void setText(const QString &text);
    QString text() const;
    void setValue(int value);
    int value() const;

    QVBoxLayout *layout = nullptr;
    QLabel *infoLabel = nullptr;
    QProgressBar *progressbar = nullptr;
    QPushButton *cancelBtn = nullptr;

public Q_SLOTS:
    void onCancelBtnClicked();
};
