/*
 * Builds the progress dialog: a centred caption above the bar, with Cancel at the right below. It
 * is fixed at 333 by 110 pixels and modal. Its caption and bar are read and set through the four
 * accessors, and Cancel only posts a quit token to qn::QuitQueue.
 */
#include "app/progressdlg.h"

#include "catalog/qn.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

ProgressDlg::ProgressDlg(QWidget *parent) : QDialog(parent)
{
    layout = new QVBoxLayout;
    infoLabel = new QLabel(QStringLiteral("-"));
    progressbar = new QProgressBar;
    cancelBtn = new QPushButton(QStringLiteral("Cancel"));
    connect(cancelBtn, &QPushButton::clicked, this, &ProgressDlg::onCancelBtnClicked);

    auto *captionRow = new QHBoxLayout;
    captionRow->addStretch();
    captionRow->addWidget(infoLabel);
    captionRow->addStretch();
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(cancelBtn);
    layout->addLayout(captionRow);
    layout->addWidget(progressbar);
    layout->addLayout(buttonRow);
    setLayout(layout);

    setFixedSize(333, 110);
    setWindowTitle(QStringLiteral("Progress Infomation"));
    setModal(true);
    // Matches the caption that MainWindow::progressDlgClose restores after each job, so every job
    // opens the dialog in the same state.
    setText(QStringLiteral("QUARN"));
}

void ProgressDlg::setText(const QString &text)
{
    if (infoLabel->text() != text)
        infoLabel->setText(text);
}

QString ProgressDlg::text() const
{
    return infoLabel->text();
}

void ProgressDlg::setValue(int value)
{
    if (progressbar->value() != value)
        progressbar->setValue(value);
}

int ProgressDlg::value() const
{
    return progressbar->value();
}

// Cancel does not close the dialog or touch the bar; the dialog is closed by
// MainWindow::progressDlgClose.
void ProgressDlg::onCancelBtnClicked()
{
    // Never waits: with a token already waiting the mailbox drops this one.
    qn::QuitQueue->put(QStringLiteral("to_quit"));
}
