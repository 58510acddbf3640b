#include "app/aboutdlg.h"

#include "catalog/qn.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

AboutDlg::AboutDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(500, 268);
    setModal(true);

    // Made without parent, the label still has Qt's default size for a new
    // top-level widget; the picture is scaled to that, then stretched over
    // whatever the layout gives the label.
    auto *picture = new QLabel;
    picture->setScaledContents(true);
    picture->setPixmap(QPixmap(QStringLiteral(":/splash.png"))
                           .scaled(picture->size(), Qt::KeepAspectRatio));

    const QString productName = tr("Pellmark Manager");
    auto *productLine = new QLabel(QStringLiteral("%1  V%2").arg(productName, qn::version_pk));
    productLine->setAlignment(Qt::AlignCenter);

    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto *closeBtn = new QPushButton(QStringLiteral("Close"));
    connect(closeBtn, &QPushButton::clicked, this, &QDialog::close);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(closeBtn);

    layout = new QVBoxLayout;
    layout->addWidget(picture);
    layout->addSpacing(15);
    layout->addWidget(productLine);
    layout->addWidget(line);
    layout->addLayout(buttonRow);
    setLayout(layout);
}
