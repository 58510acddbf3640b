#pragma once
// The main window: the Configuration and Firmware Update pages, the menus,
// the job requests and the feedback of a running job.
#include "app/keylineedit.h"
#include "link/workers.h"

#include <QByteArray>
#include <QMainWindow>
#include <QMap>
#include <QStringList>
#include <QVariant>

class ProgressDlg;
class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QMenuBar;
class QTabWidget;
class QVBoxLayout;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;
    QSize sizeHint() const override;

    // The key text of 16 bytes: the key's prefix and two digits for each
    // byte.
    static QString composeRandomKey(const QByteArray &bytes);

    // Set up by the constructor.
    QMap<QString, int> vccRange;
    QStringList verificationTypes;
    KeyLineEdit *keyLineEdit = nullptr;
    QWidget *centralWidget = nullptr;
    QVBoxLayout *layout = nullptr;
    QTabWidget *tabWidget = nullptr;
    QAction *actionExit = nullptr;
    QAction *actionLang_zhCN = nullptr;
    QAction *actionLang_en = nullptr;
    QAction *actionAbout = nullptr;
    QAction *actionWatchImg = nullptr;
    QActionGroup *langActionQroup = nullptr;
    QMenu *fileMenu = nullptr;
    QMenu *langMenu = nullptr;
    QMenu *aboutMenu = nullptr;
    QMenuBar *menuBar = nullptr;
    ProgressDlg *progressDlg = nullptr;

    // The pages.
    QWidget *configWidget = nullptr;
    QWidget *fwUpdateWidget = nullptr;
    QCheckBox *hasFsfileChkbox = nullptr;
    QLineEdit *fsLineEdit = nullptr;
    QCheckBox *vcc1Checkbox = nullptr;
    QComboBox *vcc1Combox = nullptr;
    QCheckBox *vcc2Checkbox = nullptr;
    QComboBox *vcc2Combox = nullptr;
    QCheckBox *verifyCombox_checkbox = nullptr;
    QComboBox *verifyCombox = nullptr;
    QLineEdit *lineEdit_number = nullptr;
    QCheckBox *checkBox_resetNumber = nullptr;
    QCheckBox *retry_checkbox = nullptr;
    QComboBox *retry_combox = nullptr;
    QCheckBox *delay_checkbox = nullptr;
    QComboBox *delay_combox = nullptr;
    QLineEdit *lineEdit_binfile = nullptr;

public Q_SLOTS:
    void onActionWatchImg();
    void onLangActionQroup(QAction *action);
    void onActionAbout();

    void onRandomBtn();
    void onKeyLineEdited();
    void fsBtnClicked();
    void onFwBtnClicked();

    void onConfigBtnClicked();
    void onResetBtnClicked();
    void onWriteFwBtnClicked();

    void onMsgChanged(const QVariant &res1, const QVariant &res2);
    void progressDlgUpdate(const QVariant &text, const QVariant &value);
    void progressDlgClose(const QVariant &res1 = QVariant(), const QVariant &res2 = QVariant());

private:
    void createActions();
    void createLayout();
    void createMenuBar();
    void createConfigWidget();
    void createFWUpdateWidget();

    // A "Warning" box with Ok, for a request that cannot go on; `detail`,
    // when given, stands below the text.
    void warn(const QString &text, const QString &detail = QString());
    // True when a job can read the file at `path` whole, at most `maxBytes`
    // of it. Else warns with the file's name and the reason: below
    // `notFound` when the path names no regular file, else in `cannotSend`
    // (%1 the file, %2 the reason).
    bool fileUsable(const QString &path, qint64 maxBytes, const QString &notFound,
                    const QString &cannotSend);
    // A "Warning" question with Yes and Cancel; true unless Cancel.
    bool askToContinue(const QString &text);
    void startJob(const QString &kind, const JobData &data);

    // Set while a configure request waits for its bitstream's id code. The
    // user's input is swallowed then; a request called all the same (by the
    // program) is ignored.
    bool readingIdcode = false;
};
