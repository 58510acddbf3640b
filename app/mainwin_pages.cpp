// The Configuration and Firmware Update pages, the key field and the two
// file choosers.
#include "app/mainwin.h"

#include "app/filechooser.h"
#include "app/unilabel.h"
#include "catalog/qn.h"
#include "store/store.h"
#include "store/userprotect.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

namespace {

// Adds the widgets left to right. With endStretch, a trailing stretch keeps them packed at the
// left. The caller owns the returned layout once it adds it.
QHBoxLayout *row(std::initializer_list<QWidget *> widgets, bool endStretch = true)
{
    auto *box = new QHBoxLayout;
    for (QWidget *w : widgets)
        box->addWidget(w);
    if (endStretch)
        box->addStretch();
    return box;
}

} // namespace

// Needs keyLineEdit, vccRange, verificationTypes and actionWatchImg to exist beforehand, since it
// connects to or reads each of them.
void MainWindow::createConfigWidget()
{
    configWidget = new QWidget;
    auto *page = new QVBoxLayout;
    page->setSpacing(20);
    page->setContentsMargins(0, 20, 0, 0);

    // Key && File
    hasFsfileChkbox = new QCheckBox(tr("Programming File:"));
    hasFsfileChkbox->setChecked(true);
    fsLineEdit = new QLineEdit;
    auto *fsBtn = new QPushButton(tr("..."));
    fsBtn->setFixedWidth(30);
    connect(fsBtn, &QPushButton::clicked, this, &MainWindow::fsBtnClicked);

    // Every finished edit saves the key at once through onKeyLineEdited.
    connect(keyLineEdit, &QLineEdit::editingFinished, this, &MainWindow::onKeyLineEdited);
    // Scoped to the field itself: the menu and the tip that it owns keep the
    // system's look.
    keyLineEdit->setStyleSheet(QStringLiteral(
        "KeyLineEdit{background:transparent;border-width:0;border-style:outset}"));
    // The saved key is unprotected before display. The file path is restored as stored.
    keyLineEdit->setText(
        userprotect::unprotect(qn::settings->value(QStringLiteral("AES1KEY")).toString()));
    fsLineEdit->setText(qn::settings->value(QStringLiteral("AESFSFILE")).toString());

    auto *keyFileGroup = new QGroupBox(tr("Key && File:"));
    auto *keyFileBox = new QVBoxLayout;
    keyFileBox->addLayout(row({hasFsfileChkbox, fsLineEdit, fsBtn}, false));
    keyFileBox->addLayout(row({new QLabel(tr("Keys:")), keyLineEdit}));
    keyFileGroup->setLayout(keyFileBox);

    // Vcc Output Setting
    vcc1Checkbox = new QCheckBox(tr("Vcc1 Value: "));
    vcc1Combox = new QComboBox;
    vcc1Combox->setFixedWidth(80);
    vcc1Combox->addItems(vccRange.keys()); // QMap keys come sorted as text
    vcc1Combox->setCurrentIndex(0);
    vcc2Checkbox = new QCheckBox(tr("Vcc2 Value: "));
    vcc2Combox = new QComboBox;
    vcc2Combox->setFixedWidth(80);
    vcc2Combox->addItems(vccRange.keys());
    vcc2Combox->setCurrentIndex(0);
    auto *diagramBtn = new QPushButton(tr("  Show Interface Diagram."));
    diagramBtn->setFlat(true);
    // A signal-to-signal connection: a click fires actionWatchImg's triggered, so the diagram
    // opens the same way as from the menu.
    connect(diagramBtn, &QPushButton::clicked, actionWatchImg, &QAction::triggered);

    auto *vccGroup = new QGroupBox(tr("Vcc Output Setting: "));
    auto *vccBox = new QVBoxLayout;
    vccBox->addLayout(row({vcc1Checkbox, vcc1Combox}));
    vccBox->addLayout(row({vcc2Checkbox, vcc2Combox, diagramBtn}));
    vccGroup->setLayout(vccBox);

    // Others
    verifyCombox_checkbox = new QCheckBox(tr("Verification: "));
    verifyCombox = new QComboBox;
    verifyCombox->setFixedWidth(150);
    verifyCombox->addItems(verificationTypes);
    // Index 1 is preselected, and onConfigBtnClicked sends it as 2.
    verifyCombox->setCurrentIndex(1);

    lineEdit_number = new QLineEdit;
    lineEdit_number->setFixedWidth(150);
    // The validator's range matches the check in onConfigBtnClicked, which still rechecks the text
    // because the validator accepts locale-formatted numbers.
    lineEdit_number->setValidator(new QIntValidator(0, 99999999, lineEdit_number));

    checkBox_resetNumber = new QCheckBox(tr("Clear programming times"));

    retry_checkbox = new QCheckBox(tr("Retry Times if failed: "));
    retry_combox = new QComboBox;
    retry_combox->addItems({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                            QStringLiteral("3")});
    // Both retry widgets are disabled, and onConfigBtnClicked never reads them.
    retry_checkbox->setEnabled(false);
    retry_combox->setEnabled(false);

    delay_checkbox = new QCheckBox(tr("Delay (?) second(s) after programmed: "));
    delay_combox = new QComboBox;
    // Eleven entries, "0" to "10"; the chosen text is what the job receives.
    for (int i = 0; i <= 10; ++i)
        delay_combox->addItem(QString::number(i));
    delay_combox->setCurrentIndex(0);

    auto *othersGroup = new QGroupBox(tr("Others: "));
    auto *othersBox = new QVBoxLayout;
    othersBox->addLayout(row({verifyCombox_checkbox, verifyCombox}));
    othersBox->addLayout(row({new UniLabel(tr("Max. programming: ")), lineEdit_number,
                              new QLabel(tr("(0 for no limits, blank for no changes)"))}));
    othersBox->addLayout(row({checkBox_resetNumber}));
    othersBox->addLayout(row({retry_checkbox, retry_combox}));
    othersBox->addLayout(row({delay_checkbox, delay_combox}));
    othersGroup->setLayout(othersBox);

    // Buttons
    auto *configBtn = new QPushButton(tr("Config P.K."));
    configBtn->setFixedWidth(150);
    connect(configBtn, &QPushButton::clicked, this, &MainWindow::onConfigBtnClicked);
    auto *resetBtn = new QPushButton(tr("Factory reset"));
    resetBtn->setFixedWidth(150);
    connect(resetBtn, &QPushButton::clicked, this, &MainWindow::onResetBtnClicked);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(configBtn);
    buttonRow->addWidget(resetBtn);

    page->addWidget(keyFileGroup);
    page->addWidget(vccGroup);
    page->addWidget(othersGroup);
    page->addStretch();
    page->addLayout(buttonRow);
    configWidget->setLayout(page);
}

void MainWindow::createFWUpdateWidget()
{
    fwUpdateWidget = new QWidget;
    auto *page = new QVBoxLayout;
    page->setContentsMargins(5, 15, 5, 5);
    page->setSpacing(20);

    lineEdit_binfile = new QLineEdit;
    auto *selectBtn = new QPushButton(tr("Select..."));
    connect(selectBtn, &QPushButton::clicked, this, &MainWindow::onFwBtnClicked);
    page->addLayout(row({new UniLabel(tr("Firmware File")), lineEdit_binfile, selectBtn}, false));
    page->addWidget(new QLabel(tr(" * Update after restart")));
    page->addStretch();

    auto *updateBtn = new QPushButton(tr("Firmware Update"));
    updateBtn->setFixedWidth(150);
    connect(updateBtn, &QPushButton::clicked, this, &MainWindow::onWriteFwBtnClicked);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(updateBtn);
    page->addLayout(buttonRow);
    fwUpdateWidget->setLayout(page);
}

// For example, bytes 0x0a 0xff become "0AFF", which KeyLineEdit::keyText turns into the key text.
QString MainWindow::composeRandomKey(const QByteArray &bytes)
{
    return KeyLineEdit::keyText(QString::fromLatin1(bytes.toHex().toUpper()));
}

void MainWindow::onRandomBtn()
{
    // Four 32-bit words give 16 bytes, hence 32 hex digits. The static_assert fails the build if
    // kDigits changes.
    quint32 words[4];
    static_assert(sizeof words * 2 == KeyLineEdit::kDigits, "two digits a byte");
    QRandomGenerator::system()->fillRange(words);
    keyLineEdit->setText(
        composeRandomKey(QByteArray(reinterpret_cast<const char *>(words), sizeof words)));
    // Called by hand because setText does not emit editingFinished, so a random key would
    // otherwise not be saved.
    onKeyLineEdited();
}

// Saves the displayed text, so a key is stored as the user sees it.
void MainWindow::onKeyLineEdited()
{
    // Sealed and saved at once, or as soon as the master key can be made;
    // never in the clear. What stops it is told by the store.
    qn::settings->setProtectedValue(QStringLiteral("AES1KEY"), keyLineEdit->displayText());
}

void MainWindow::fsBtnClicked()
{
    // Starts from the last chosen bitstream path, or from FileChooser's start folder for "c:\\"
    // when none is saved.
    const QString start = qn::settings
                              ->value(QStringLiteral("AESFSFILE"),
                                      FileChooser::startFolder(QStringLiteral("c:\\")))
                              .toString();
    const QString path = FileChooser::openFileName(this, tr("Select .FS file"), start,
                                                   QStringLiteral("FS Files (*.fs);;All files (*)"));
    // A cancelled dialog returns an empty path, leaving both the field and the saved path
    // unchanged.
    if (path.isEmpty())
        return;
    fsLineEdit->setText(path);
    qn::settings->setValue(QStringLiteral("AESFSFILE"), path);
}

// The firmware path is never saved, so each choice starts again from the start folder for "d:\\".
void MainWindow::onFwBtnClicked()
{
    const QString path =
        FileChooser::openFileName(this, tr("Select firmware file"),
                                  FileChooser::startFolder(QStringLiteral("d:\\")),
                                  QStringLiteral("Bin Files (*.bin);;All files (*)"));
    if (!path.isEmpty())
        lineEdit_binfile->setText(path);
}
