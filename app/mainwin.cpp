// The window shell: construction order, menus, language, about box and the
// interface diagram.
#include "app/mainwin.h"

#include "app/aboutdlg.h"
#include "app/imgdlg.h"
#include "app/keylineedit.h"
#include "app/progressdlg.h"
#include "catalog/qn.h"

#include <QAction>
#include <QActionGroup>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// onLangActionQroup tells the language actions apart by these display texts, so a change here
// changes what is matched there.
const QString kLangZh = QStringLiteral("简体中文");
const QString kLangEn = QStringLiteral("English");
} // namespace

MainWindow::MainWindow() : QMainWindow(nullptr)
{
    // Each supply-voltage label maps to its value in tenths of a volt, for example "3.3v" to 33.
    vccRange = {{QStringLiteral("1.0v"), 10}, {QStringLiteral("1.2v"), 12},
                {QStringLiteral("1.5v"), 15}, {QStringLiteral("1.8v"), 18},
                {QStringLiteral("2.0v"), 20}, {QStringLiteral("2.5v"), 25},
                {QStringLiteral("3.3v"), 33}};
    verificationTypes = QStringList{tr("By Reading Back"), tr("By Status Code")};
    keyLineEdit = new KeyLineEdit;

    setWindowTitle(tr("Quarn FPGA Pellmark Manager ") + qn::version_pk);
    setWindowIcon(QIcon(QStringLiteral(":/quarn.ico")));

    centralWidget = new QWidget;
    layout = new QVBoxLayout;
    layout->setContentsMargins(1, 1, 1, 1);

    // The configuration page connects its diagram button to actionWatchImg,
    // so the actions come before the pages.
    createActions();
    createLayout();
    createMenuBar();

    centralWidget->setLayout(layout);
    setCentralWidget(centralWidget);

    // Made last and parented to the window, so Qt deletes it along with the window.
    progressDlg = new ProgressDlg(this);
}

MainWindow::~MainWindow()
{
    // The widgets go after this part of the window, and the key field's
    // focus loss on the way would call a window half destroyed.
    disconnect(keyLineEdit, nullptr, this, nullptr);
}

QSize MainWindow::sizeHint() const
{
    return QSize(650, 400);
}

void MainWindow::createActions()
{
    actionExit = new QAction(tr("Exit"), this);
    // Going through QWidget::close, the window's close handling runs as it does for the title-bar
    // button.
    connect(actionExit, &QAction::triggered, this, &QWidget::close);

    actionLang_zhCN = new QAction(kLangZh, this);
    actionLang_zhCN->setCheckable(true);
    actionLang_en = new QAction(kLangEn, this);
    actionLang_en->setCheckable(true);

    // A QActionGroup is exclusive by default, so checking one language unchecks the other.
    langActionQroup = new QActionGroup(this);
    langActionQroup->addAction(actionLang_en);
    langActionQroup->addAction(actionLang_zhCN);
    connect(langActionQroup, &QActionGroup::triggered, this, &MainWindow::onLangActionQroup);

    const QString language = qn::settings->value(QStringLiteral("Language")).toString();
    // setChecked does not emit triggered, so restoring the stored choice writes nothing back. A
    // stored value other than zh_CN or en, or none at all, leaves both actions unchecked.
    if (language == QLatin1String("zh_CN"))
        actionLang_zhCN->setChecked(true);
    else if (language == QLatin1String("en"))
        actionLang_en->setChecked(true);

    actionAbout = new QAction(tr("About"), this);
    connect(actionAbout, &QAction::triggered, this, &MainWindow::onActionAbout);

    actionWatchImg = new QAction(tr("Show Interface"), this);
    connect(actionWatchImg, &QAction::triggered, this, &MainWindow::onActionWatchImg);
}

void MainWindow::createLayout()
{
    tabWidget = new QTabWidget(this);
    // The pages are built before the tabs take them, and addTab reparents each page into the tab
    // widget.
    createConfigWidget();
    createFWUpdateWidget();
    tabWidget->addTab(configWidget, tr("  Configuration  "));
    tabWidget->addTab(fwUpdateWidget, tr("  Firmware Update    "));
    layout->addWidget(tabWidget);
    // Every start replaces the stored key with a fresh random one.
    onRandomBtn();
}

void MainWindow::createMenuBar()
{
    fileMenu = new QMenu(tr("File"), this);
    fileMenu->addAction(actionExit);
    langMenu = new QMenu(tr("Language"), this);
    langMenu->addAction(actionLang_zhCN);
    langMenu->addAction(actionLang_en);
    aboutMenu = new QMenu(tr("Help"), this);
    aboutMenu->addAction(actionWatchImg);
    aboutMenu->addAction(actionAbout);

    // The menu bar is made without a parent, and setMenuBar hands its ownership to the window.
    menuBar = new QMenuBar;
    menuBar->addMenu(fileMenu);
    menuBar->addMenu(langMenu);
    menuBar->addMenu(aboutMenu);
    setMenuBar(menuBar);
}

void MainWindow::onActionWatchImg()
{
    // The path is relative, so it resolves against the program's folder that start-up made
    // current. Each trigger opens another modeless viewer, and each viewer stays until the window
    // is deleted.
    auto *viewer = new ImgDlg(QStringLiteral("data/resource/pk_interface_cn.png"), this);
    viewer->show();
}

void MainWindow::onLangActionQroup(QAction *action)
{
    // The group's checked action is read instead of the triggered one. In an exclusive group the
    // two are the same action.
    Q_UNUSED(action)
    // Takes effect at the next start; the running window is not retranslated.
    const QAction *checked = langActionQroup->checkedAction();
    // No action is checked until the user picks one when the stored language matched neither, so
    // nothing is written then.
    if (!checked)
        return;
    if (checked->text() == kLangZh)
        qn::settings->setValue(QStringLiteral("Language"), QStringLiteral("zh_CN"));
    else if (checked->text() == kLangEn)
        qn::settings->setValue(QStringLiteral("Language"), QStringLiteral("en"));
}

void MainWindow::onActionAbout()
{
    // The dialog runs modally on the stack and is destroyed when exec returns, so no about box
    // outlives its call.
    AboutDlg about(this);
    about.exec();
}
