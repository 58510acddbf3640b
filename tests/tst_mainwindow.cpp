// The window as the user first meets it: shell, menus, pages, the key field,
// the file choosers, the about box and the interface diagram.
#include "support/windowharness.h"

#include "app/aboutdlg.h"
#include "app/filechooser.h"
#include "app/imgdlg.h"
#include "app/keylineedit.h"
#include "app/startup.h"
#include "app/uiline.h"
#include "app/unilabel.h"
#include "store/userprotect.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTimer>
#include <QToolTip>
#include <QTranslator>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Returns each action's text in the order the menu holds them, so a comparison against a list
// checks order and count as well as wording.
QStringList actionTexts(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out << a->text();
    return out;
}

// Reads the items by index, so the result follows the combo box's order and includes every item,
// not only the current one.
QStringList comboItems(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// findChildren searches recursively, so labels inside group boxes and nested layouts are included.
// The order follows the object tree, so callers test with contains() rather than comparing whole
// lists.
QStringList labelTexts(QWidget *root)
{
    QStringList out;
    for (const QLabel *l : root->findChildren<QLabel *>())
        out << l->text();
    return out;
}

// Reads the raw AES1KEY setting and passes it through userprotect::unprotect. Tests compare the
// result with the field's display text, so they expect the key to come back in display form, "0x"
// plus 32 upper-case digits.
QString storedKey()
{
    return userprotect::unprotect(qn::settings->value(QStringLiteral("AES1KEY")).toString());
}

// Anchored at both ends: a lower-case "0x" followed by exactly 32 upper-case hexadecimal digits,
// 34 characters in all. This is the same shape the key field displays.
const QRegularExpression kKeyShape(QStringLiteral("^0x[0-9A-F]{32}$"));

// The ways a text reaches the key field.
// ShiftTyped types capitals as a keyboard does, with a Shift pressed before
// and released after each.
enum Entry { Typed, ShiftTyped, CtrlV, ShiftInsert, MenuPaste, Dropped, InputMethod };

// Passes a drag that would move its text over `target` as Qt passes one on,
// through `points`, and returns what its source sees at each. Qt sends an
// enter and a move at the first point and a move at each further one, each
// move accepted beforehand with the action last taken; a move left
// unaccepted tells the source IgnoreAction.
QList<Qt::DropAction> dragOver(QWidget *target, const QMimeData *mime, const QList<QPoint> &points)
{
    // Each entry is the action the source would see after that point: the accepted drop action, or
    // IgnoreAction.
    QList<Qt::DropAction> seen;
    Qt::DropAction last = Qt::IgnoreAction;
    for (const QPoint &p : points) {
        // The enter event goes only with the first point; later points get a move alone.
        if (seen.isEmpty()) {
            QDragEnterEvent enter(p, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton,
                                  Qt::ShiftModifier);
            QApplication::sendEvent(target, &enter);
            // A refused enter leaves `last` at IgnoreAction, so the first move is sent unaccepted
            // unless the field accepts it itself.
            last = enter.isAccepted() ? enter.dropAction() : Qt::IgnoreAction;
        }
        QDragMoveEvent move(p, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton,
                            Qt::ShiftModifier);
        // This pre-accepts with the previous action, as Qt does. The field must actively ignore a
        // move to refuse the drag at that point.
        if (last != Qt::IgnoreAction) {
            move.setDropAction(last);
            move.accept();
        }
        QApplication::sendEvent(target, &move);
        // Whatever the field did with the move decides both the reported action and the
        // pre-acceptance for the next point.
        last = move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
        seen << last;
    }
    return seen;
}

// Where the cursor stands in front of `place`.
QPoint pointOf(QLineEdit *field, int place)
{
    // This moves the real cursor as a side effect. The centre of the cursor rectangle maps back to
    // `place` through cursorPositionAt, so a drag event sent there is aimed at that place.
    field->setCursorPosition(place);
    return field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
}

// A drop lands at the cursor; whether the field took it goes to `dropTaken`.
void enterKeyText(QLineEdit *field, Entry entry, const QString &text, bool *dropTaken = nullptr)
{
    // Only the three paste ways read the clipboard. Typed, dropped and input-method text carry
    // their own text, so the clipboard is left untouched for them.
    if (entry != Typed && entry != ShiftTyped && entry != Dropped && entry != InputMethod)
        QGuiApplication::clipboard()->setText(text);
    switch (entry) {
    case Typed:
        // A full-width input mode gives its characters as key presses too.
        for (const QChar c : text) {
            // ASCII goes through keyClick with its Latin-1 key. Anything else, such as a
            // full-width digit, arrives as an unknown key carrying the character as its text, the
            // way an input mode delivers it.
            if (c.unicode() < 0x80)
                QTest::keyClick(field, c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        break;
    case ShiftTyped:
        for (const QChar c : text) {
            // Digits and lower-case letters are clicked without Shift. Only upper-case letters get
            // the surrounding press and release.
            if (!c.isUpper()) {
                QTest::keyClick(field, c.toLatin1());
                continue;
            }
            // The bare Shift press and release are sent as separate events, so a field that reacts
            // to the modifier key by itself is exercised as with a real keyboard.
            QTest::keyPress(field, Qt::Key_Shift);
            QTest::keyClick(field, c.toLatin1(), Qt::ShiftModifier);
            QTest::keyRelease(field, Qt::Key_Shift, Qt::ShiftModifier);
        }
        break;
    case CtrlV: QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier); break;
    case ShiftInsert: QTest::keyClick(field, Qt::Key_Insert, Qt::ShiftModifier); break;
    case MenuPaste: {
        const QPoint at = field->rect().center();
        QContextMenuEvent ask(QContextMenuEvent::Mouse, at, field->mapToGlobal(at));
        QApplication::sendEvent(field, &ask);
        // A failing QVERIFY here records the failure and returns from this helper only. The
        // calling test then goes on to its own comparisons, which fail as well.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QAction *paste = nullptr;
        for (QAction *a : menu->actions())
            if (a->text().startsWith(QLineEdit::tr("&Paste")))
                paste = a;
        QVERIFY(paste && paste->isEnabled());
        // As the menu does: it closes, then triggers the action.
        menu->close();
        paste->trigger();
        break;
    }
    case Dropped: {
        QMimeData mime;
        mime.setText(text);
        // The drop point is the centre of the cursor rectangle, so the text lands where the cursor
        // already stands. The QCOMPARE below checks that the point really maps back to that place.
        const QPoint at = field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QCOMPARE(field->cursorPositionAt(at), field->cursorPosition());
        // Qt drops only where the drag was last taken.
        bool taken = dragOver(field, &mime, {at}).constFirst() != Qt::IgnoreAction;
        // A drag refused at its last point gets no drop event at all. Only a taken drag is
        // followed by the drop, whose own acceptance is the final answer.
        if (taken) {
            QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                            Qt::ShiftModifier);
            QApplication::sendEvent(field, &drop);
            taken = drop.isAccepted();
        }
        // A caller that asks for the outcome accepts a refused drop as a result. Without the
        // out-parameter, a refusal is a test failure.
        if (dropTaken)
            *dropTaken = taken;
        else
            QVERIFY(taken);
        break;
    }
    case InputMethod: {
        // A commit-only event with no preedit text, as an input method sends when it commits a
        // finished string.
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(field, &commit);
        break;
    }
    }
}

// Used only to label failure messages. The empty string is returned only for a value outside the
// enumeration.
const char *entryName(Entry entry)
{
    switch (entry) {
    case Typed: return "typed";
    case ShiftTyped: return "typed with Shift";
    case CtrlV: return "Ctrl+V";
    case ShiftInsert: return "Shift+Insert";
    case MenuPaste: return "menu paste";
    case Dropped: return "dropped";
    case InputMethod: return "input method";
    }
    return "";
}

// The same text in full-width forms, as a full-width input mode gives it.
QString fullWidth(const QString &ascii)
{
    // Each printable ASCII character is moved into the Unicode full-width block by adding 0xFEE0,
    // and a space becomes the ideographic space U+3000. For example, "1a" becomes U+FF11 U+FF41.
    // Callers pass only digits, letters, spaces, ":" and "x".
    QString out;
    for (const QChar c : ascii)
        out += c == QLatin1Char(' ') ? QChar(0x3000) : QChar(c.unicode() + 0xFEE0);
    return out;
}

// The context menu that a right click on `field` brings up, as drawn.
QImage contextMenuGrab(QLineEdit *field)
{
    // The press is sent to the window at the field's centre in window coordinates. The pop-up is
    // grabbed while open, then closed, and the release finishes the click. Without a pop-up the
    // image is null, which callers check.
    QWindow *window = field->window()->windowHandle();
    const QPoint at = field->mapTo(field->window(), field->rect().center());
    QTest::mousePress(window, Qt::RightButton, {}, at);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu)
        return QImage();
    const QImage drawn = menu->grab().toImage();
    menu->close();
    QTest::mouseRelease(window, Qt::RightButton, {}, at);
    return drawn;
}

// The tool tip shown now, as drawn.
QImage toolTipGrab()
{
    // QTipLabel is the class of Qt's tool tip window. The first visible one is grabbed, and a null
    // image means no tip is showing.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            return w->grab().toImage();
    return QImage();
}

// Hides the tool tip at once; QToolTip::hideText() takes its time.
void hideToolTip()
{
    // Every tip label is hidden, visible or not, so the next QToolTip::isVisible() reflects only
    // what happens afterwards.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel"))
            w->hide();
}

// In Qt's input-mask syntax, "\\0\\x" are the literal characters "0x" and ">" upper-cases what
// follows. Each "H" is a required hexadecimal digit, 32 of them, and ";0" makes "0" the blank
// character. So an empty text displays as "0x" followed by 32 zeros.
const QString kMask = QStringLiteral("\\0\\x>HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH;0");
// The style sheet the key field is expected to carry. It is also applied to bare fields, so they
// are drawn the same way for comparison.
const QString kKeyLook = QStringLiteral("background:transparent;border-width:0;border-style:outset");
// A full key of "E" digits. Because blanks show as "0", any place that was cleared, or filled by
// "0", stands out against the Es in the expected display strings.
const QString kAllE = QStringLiteral("0x") + QString(32, 'E');

} // namespace

// Registers Entry with the meta-type system so it can be a QTest data column and be fetched with
// QFETCH.
Q_DECLARE_METATYPE(Entry)

class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { windowharness::initWindowTests(); }
    // Runs before every test function and every data row. Each window is therefore built from
    // freshly prepared settings, with the language set to "en" unless the test overrides it.
    void init()
    {
        windowharness::freshSettings();
        qn::settings->setValue(QStringLiteral("Language"), QStringLiteral("en"));
    }

    void shell()
    {
        MainWindow w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Quarn FPGA Pellmark Manager 1.7"));
        QVERIFY(!w.windowIcon().isNull());
        // The size hint is fixed; it does not depend on the content.
        QCOMPARE(w.sizeHint(), QSize(650, 400));
        QCOMPARE(w.QMainWindow::centralWidget(), w.centralWidget);
        QCOMPARE(w.centralWidget->layout(), w.layout);
        QCOMPARE(w.layout->contentsMargins(), QMargins(1, 1, 1, 1));
        QCOMPARE(w.tabWidget->parent(), w.centralWidget); // re-parented by the layout
        QCOMPARE(w.tabWidget->count(), 2);
        // The tab texts are compared with their padding spaces, so the surrounding blanks are part
        // of the expected caption.
        QCOMPARE(w.tabWidget->tabText(0), QStringLiteral("  Configuration  "));
        QCOMPARE(w.tabWidget->tabText(1), QStringLiteral("  Firmware Update    "));
        QCOMPARE(w.tabWidget->widget(0), w.configWidget);
        QCOMPARE(w.tabWidget->widget(1), w.fwUpdateWidget);
        QCOMPARE(w.tabWidget->currentIndex(), 0);
        // Seven supply labels map to ten times their voltage: "3.3v" gives 33 and "1.0v" gives 10.
        QCOMPARE(w.vccRange.size(), 7);
        QCOMPARE(w.vccRange.value(QStringLiteral("3.3v")), 33);
        QCOMPARE(w.vccRange.value(QStringLiteral("1.0v")), 10);
        QCOMPARE(w.verificationTypes,
                 QStringList({QStringLiteral("By Reading Back"), QStringLiteral("By Status Code")}));
    }

    void menus()
    {
        MainWindow w;
        QCOMPARE(w.QMainWindow::menuBar(), w.menuBar);
        const QList<QAction *> top = w.menuBar->actions();
        // The menu bar holds exactly three top-level menus, in the order File, Language, Help.
        QCOMPARE(top.size(), 3);
        QCOMPARE(top.at(0)->menu(), w.fileMenu);
        QCOMPARE(top.at(1)->menu(), w.langMenu);
        QCOMPARE(top.at(2)->menu(), w.aboutMenu);
        QCOMPARE(w.fileMenu->title(), QStringLiteral("File"));
        QCOMPARE(w.langMenu->title(), QStringLiteral("Language"));
        QCOMPARE(w.aboutMenu->title(), QStringLiteral("Help"));
        QCOMPARE(actionTexts(w.fileMenu), QStringList{QStringLiteral("Exit")});
        // The language names are written in their own scripts. chineseTranslation checks that they
        // stay the same under the Chinese translator.
        QCOMPARE(actionTexts(w.langMenu),
                 QStringList({QStringLiteral("简体中文"), QStringLiteral("English")}));
        QCOMPARE(actionTexts(w.aboutMenu),
                 QStringList({QStringLiteral("Show Interface"), QStringLiteral("About")}));
        // The Exit, About and Show Interface actions are owned by the window, cannot be checked
        // and have no shortcut.
        for (QAction *a : {w.actionExit, w.actionAbout, w.actionWatchImg}) {
            QVERIFY(!a->isCheckable());
            QVERIFY(a->shortcut().isEmpty());
            QCOMPARE(a->parent(), &w);
        }
        QVERIFY(w.actionLang_zhCN->isCheckable());
        QVERIFY(w.actionLang_en->isCheckable());
        QVERIFY(w.langActionQroup->isExclusive());
        // The exclusive group lists English before Chinese, while the menu lists Chinese first.
        // The comparison fixes both orders separately.
        QCOMPARE(w.langActionQroup->actions(),
                 QList<QAction *>({w.actionLang_en, w.actionLang_zhCN}));
    }

    void languageActionFollowsTheSetting_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("zhChecked");
        QTest::addColumn<bool>("enChecked");
        // Only an exact "zh_CN" or "en" checks an action. Another language, or a value differing
        // only in case, leaves both actions unchecked.
        QTest::newRow("zh_CN") << "zh_CN" << true << false;
        QTest::newRow("en") << "en" << false << true;
        QTest::newRow("other value") << "fr" << false << false;
        QTest::newRow("differs in case") << "ZH_cn" << false << false;
    }
    void languageActionFollowsTheSetting()
    {
        QFETCH(QString, stored);
        QFETCH(bool, zhChecked);
        QFETCH(bool, enChecked);
        qn::settings->setValue(QStringLiteral("Language"), stored);
        MainWindow w;
        QCOMPARE(w.actionLang_zhCN->isChecked(), zhChecked);
        QCOMPARE(w.actionLang_en->isChecked(), enChecked);
    }

    void choosingALanguageStoresItOnly()
    {
        // Starting from a value that matches neither action, so neither is checked before the
        // first trigger.
        qn::settings->setValue(QStringLiteral("Language"), QStringLiteral("fr"));
        MainWindow w;
        const QString title = w.windowTitle();
        w.actionLang_zhCN->trigger();
        QCOMPARE(qn::settings->value(QStringLiteral("Language")).toString(), QStringLiteral("zh_CN"));
        QCOMPARE(w.windowTitle(), title); // not retranslated
        w.actionLang_en->trigger();
        QCOMPARE(qn::settings->value(QStringLiteral("Language")).toString(), QStringLiteral("en"));
        // The exclusive group unchecks the Chinese action when the English one is triggered.
        QVERIFY(!w.actionLang_zhCN->isChecked());
        // The language already chosen is stored again.
        qn::settings->setValue(QStringLiteral("Language"), QStringLiteral("x"));
        // Triggering an already checked action in an exclusive group keeps it checked and still
        // writes "en" over the planted "x".
        w.actionLang_en->trigger();
        QCOMPARE(qn::settings->value(QStringLiteral("Language")).toString(), QStringLiteral("en"));
    }

    void firstStartLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("language");
        // Any Chinese locale, Simplified or Traditional and in any region, maps to "zh_CN". Every
        // other locale, including "C", maps to "en".
        QTest::newRow("zh_CN") << "zh_CN" << "zh_CN";
        QTest::newRow("zh_TW") << "zh_TW" << "zh_CN";
        QTest::newRow("zh_Hant_HK") << "zh_Hant_HK" << "zh_CN";
        QTest::newRow("zh_SG") << "zh_SG" << "zh_CN";
        QTest::newRow("en_US") << "en_US" << "en";
        QTest::newRow("ja_JP") << "ja_JP" << "en";
        QTest::newRow("C") << "C" << "en";
    }
    void firstStartLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, language);
        QCOMPARE(startup::languageForLocale(QLocale(locale)), language);
    }

    void configurationPage()
    {
        // A stored bitstream path is set before construction, so the window is expected to load it
        // into the path field.
        qn::settings->setValue(QStringLiteral("AESFSFILE"), QStringLiteral("/some/where/a.fs"));
        MainWindow w;
        auto *page = qobject_cast<QVBoxLayout *>(w.configWidget->layout());
        QVERIFY(page);
        QCOMPARE(page->spacing(), 20);
        QCOMPARE(page->contentsMargins(), QMargins(0, 20, 0, 0));

        QStringList groups;
        for (const QGroupBox *g : w.configWidget->findChildren<QGroupBox *>())
            groups << g->title();
        // In a group-box title, "&&" is the escaped form of a single "&". The comparison also
        // fixes the order in which findChildren returns the three groups.
        QCOMPARE(groups, QStringList({QStringLiteral("Key && File:"),
                                      QStringLiteral("Vcc Output Setting: "),
                                      QStringLiteral("Others: ")}));

        QCOMPARE(w.fsLineEdit->text(), QStringLiteral("/some/where/a.fs"));
        QVERIFY(w.keyLineEdit->parent() != nullptr);
        QVERIFY(w.configWidget->isAncestorOf(w.keyLineEdit));

        const QStringList labels = labelTexts(w.configWidget);
        QVERIFY(labels.contains(QStringLiteral("Keys:")));
        QVERIFY(labels.contains(QStringLiteral("(0 for no limits, blank for no changes)")));
        // Exactly one fixed-width caption is on the page. Equal minimum and maximum widths make
        // its width fixed, and at least UniLabel::kWidth.
        const QList<UniLabel *> captions = w.configWidget->findChildren<UniLabel *>();
        QCOMPARE(captions.size(), 1);
        QCOMPARE(captions.at(0)->text(), QStringLiteral("Max. programming: "));
        QVERIFY(captions.at(0)->minimumWidth() >= UniLabel::kWidth);
        QCOMPARE(captions.at(0)->maximumWidth(), captions.at(0)->minimumWidth());

        QCOMPARE(comboItems(w.vcc1Combox),
                 QStringList({"1.0v", "1.2v", "1.5v", "1.8v", "2.0v", "2.5v", "3.3v"}));
        // Both supply boxes offer the same seven voltages and both start at the lowest, "1.0v".
        QCOMPARE(comboItems(w.vcc2Combox), comboItems(w.vcc1Combox));
        QCOMPARE(w.vcc1Combox->currentIndex(), 0);
        QCOMPARE(w.vcc2Combox->currentIndex(), 0);
        QCOMPARE(w.vcc1Combox->maximumWidth(), 80);
        QCOMPARE(w.vcc2Combox->maximumWidth(), 80);
        QCOMPARE(comboItems(w.verifyCombox), w.verificationTypes);
        // The verification box starts on its second item, not the first.
        QCOMPARE(w.verifyCombox->currentText(), QStringLiteral("By Status Code"));
        QCOMPARE(w.verifyCombox->maximumWidth(), 150);
        QCOMPARE(comboItems(w.retry_combox), QStringList({"0", "1", "2", "3"}));
        QCOMPARE(comboItems(w.delay_combox),
                 QStringList({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
        QCOMPARE(w.delay_combox->currentText(), QStringLiteral("0"));

        QCOMPARE(w.lineEdit_number->text(), QString());
        QCOMPARE(w.lineEdit_number->maximumWidth(), 150);
        // The limit field accepts whole numbers from 0 to 99999999, up to eight digits. An empty
        // text is allowed, which the caption describes as "no changes".
        auto *validator = qobject_cast<const QIntValidator *>(w.lineEdit_number->validator());
        QVERIFY(validator);
        QCOMPARE(validator->bottom(), 0);
        QCOMPARE(validator->top(), 99999999);

        struct Button { QString text; int width; };
        // The buttons are found by their exact text through the harness. Only their maximum widths
        // are checked.
        for (const Button &b : {Button{"...", 30}, Button{"Config P.K.", 150},
                                Button{"Factory reset", 150}}) {
            QPushButton *btn = windowharness::button(w.configWidget, b.text);
            QVERIFY2(btn, qPrintable(b.text));
            QCOMPARE(btn->maximumWidth(), b.width);
        }
        // The two leading spaces are part of the button's text, so the lookup must include them.
        QPushButton *diagram = windowharness::button(w.configWidget, QStringLiteral("  Show Interface Diagram."));
        QVERIFY(diagram);
        QVERIFY(diagram->isFlat());
    }

    void checkBoxes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("enabled");
        // Of the seven boxes, only the file box starts ticked, and only the retry box starts
        // disabled.
        QTest::newRow("file") << "Programming File:" << true << true;
        QTest::newRow("vcc1") << "Vcc1 Value: " << false << true;
        QTest::newRow("vcc2") << "Vcc2 Value: " << false << true;
        QTest::newRow("verify") << "Verification: " << false << true;
        QTest::newRow("reset") << "Clear programming times" << false << true;
        QTest::newRow("retry") << "Retry Times if failed: " << false << false;
        QTest::newRow("delay") << "Delay (?) second(s) after programmed: " << false << true;
    }
    void checkBoxes()
    {
        QFETCH(QString, text);
        QFETCH(bool, checked);
        QFETCH(bool, enabled);
        MainWindow w;
        const QList<QCheckBox *> boxes = w.configWidget->findChildren<QCheckBox *>();
        // The page has exactly seven check boxes, so a new box would break every row.
        QCOMPARE(boxes.size(), 7);
        QCheckBox *box = nullptr;
        for (QCheckBox *b : boxes)
            if (b->text() == text)
                box = b;
        QVERIFY(box);
        QCOMPARE(box->isChecked(), checked);
        QCOMPARE(box->isEnabled(), enabled);
        // Ticking a box enables, disables or fills nothing.
        QList<bool> before;
        for (QWidget *wd : w.configWidget->findChildren<QWidget *>())
            before << wd->isEnabled();
        box->toggle();
        QList<bool> after;
        for (QWidget *wd : w.configWidget->findChildren<QWidget *>())
            after << wd->isEnabled();
        QCOMPARE(after, before);
    }

    void retryRowCannotChange()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.retry_checkbox->isVisible());
        QVERIFY(!w.retry_combox->isEnabled());
        // A real click on a disabled box is not delivered as a press, so the box stays unticked.
        // The window must be shown for the click to reach it.
        QTest::mouseClick(w.retry_checkbox, Qt::LeftButton);
        QVERIFY(!w.retry_checkbox->isChecked());
    }

    void firmwarePage()
    {
        MainWindow w;
        auto *page = qobject_cast<QVBoxLayout *>(w.fwUpdateWidget->layout());
        QVERIFY(page);
        QCOMPARE(page->spacing(), 20);
        // The firmware page's margins differ from the configuration page's, which has 0, 20, 0, 0.
        QCOMPARE(page->contentsMargins(), QMargins(5, 15, 5, 5));
        const QList<UniLabel *> captions = w.fwUpdateWidget->findChildren<UniLabel *>();
        QCOMPARE(captions.size(), 1);
        QCOMPARE(captions.at(0)->text(), QStringLiteral("Firmware File"));
        QVERIFY(captions.at(0)->minimumWidth() >= UniLabel::kWidth);
        QCOMPARE(captions.at(0)->maximumWidth(), captions.at(0)->minimumWidth());
        QVERIFY(labelTexts(w.fwUpdateWidget).contains(QStringLiteral(" * Update after restart")));
        QCOMPARE(w.lineEdit_binfile->text(), QString());
        QVERIFY(windowharness::button(w.fwUpdateWidget, QStringLiteral("Select...")));
        QPushButton *update = windowharness::button(w.fwUpdateWidget, QStringLiteral("Firmware Update"));
        QVERIFY(update);
        QCOMPARE(update->maximumWidth(), 150);
    }

    void uniLabelWidth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pointSize");
        // The short and empty rows stay below the minimum, so they get kWidth. The long and
        // large-font rows need more, so they get exactly their text's advance. For example, an
        // advance of 200 gives 200, and one of 80 gives kWidth.
        QTest::newRow("short caption") << "Max:" << 9;
        QTest::newRow("long caption") << "A caption far longer than any row caption: " << 9;
        QTest::newRow("large font") << "Max. programming: " << 30;
        QTest::newRow("empty") << QString() << 9;
    }
    void uniLabelWidth()
    {
        QFETCH(QString, text);
        QFETCH(int, pointSize);
        UniLabel label(text);
        QFont font = label.font();
        font.setPointSize(pointSize);
        label.setFont(font);
        const int advance = label.fontMetrics().horizontalAdvance(text);
        // 120 pixels unless the text needs more, and then just what it needs.
        QCOMPARE(label.minimumWidth(), std::max(UniLabel::kWidth, advance));
        QCOMPARE(label.maximumWidth(), label.minimumWidth());
        // Once shown as its own window, the fixed width must hold in practice, not only as a
        // constraint.
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        QCOMPARE(label.width(), label.minimumWidth());
    }

    void uniLabelFollowsItsPagesFont()
    {
        // A page whose font is larger than the application's: the caption
        // takes the page's font when it is placed there.
        QWidget page;
        QFont big = page.font();
        big.setPointSize(40);
        page.setFont(big);
        auto *label = new UniLabel(QStringLiteral("Max. programming: "));
        auto *row = new QHBoxLayout(&page);
        row->addWidget(label);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The label is expected to take the page's 40-point font after the layout reparents it.
        // Its width must then grow past kWidth to fit its text.
        QCOMPARE(label->font().pointSize(), 40);
        QVERIFY(label->width() > UniLabel::kWidth);
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
    }

    void captionsFitInBothLanguages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("zh_CN") << "zh_CN";
    }
    void captionsFitInBothLanguages()
    {
        QFETCH(QString, language);
        // English needs no translator. For Chinese, the catalogue is loaded from the relative path
        // data/lang, so the working directory matters.
        QTranslator translator;
        if (language != QLatin1String("en")) {
            QVERIFY(translator.load(QStringLiteral("data/lang/") + language));
            QVERIFY(qApp->installTranslator(&translator));
        }
        {
            MainWindow w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            for (QWidget *page : {w.configWidget, w.fwUpdateWidget}) {
                // Only the current tab is laid out.
                w.tabWidget->setCurrentWidget(page);
                // Events are processed so the newly current tab is laid out before the widths are
                // measured.
                QCoreApplication::processEvents();
                const QList<QLabel *> labels = page->findChildren<QLabel *>();
                QVERIFY(!labels.isEmpty());
                for (QLabel *l : labels) {
                    QVERIFY(l->isVisible());
                    const int needed = l->fontMetrics().horizontalAdvance(l->text());
                    // The label's margin is taken from both sides of the contents rectangle to get
                    // the width actually available for text.
                    const int room = l->contentsRect().width() - 2 * l->margin();
                    QVERIFY2(needed <= room, qPrintable(QStringLiteral("\"%1\" needs %2 px, has %3")
                                                            .arg(l->text())
                                                            .arg(needed)
                                                            .arg(room)));
                }
            }
        }
        // Called for English too, where no translator was installed; in that case it only returns
        // false.
        qApp->removeTranslator(&translator);
    }

    void keyFieldFormat()
    {
        MainWindow w;
        QLineEdit *key = w.keyLineEdit;
        QCOMPARE(key->inputMask(), QStringLiteral("\\0\\x>HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH;0"));
        QVERIFY(key->styleSheet().contains(kKeyLook));
        // Its own text is never dragged out, so every drag that reaches it
        // comes from elsewhere.
        QVERIFY(!key->dragEnabled());

        key->setText(QString());
        // An empty text still displays 34 characters: the literal "0x" plus 32 blank "0" places.
        QCOMPARE(key->displayText(), QStringLiteral("0x") + QString(32, QLatin1Char('0')));

        // Lower-case digits show in upper case; other characters are refused.
        key->setCursorPosition(2);
        QTest::keyClicks(key, QStringLiteral("ab"));
        // None of these characters is a hexadecimal digit, so each click is rejected and the
        // cursor stays put. The following "9f" lands directly after "AB".
        QTest::keyClicks(key, QStringLiteral("g!z -"));
        QTest::keyClicks(key, QStringLiteral("9f"));
        QCOMPARE(key->displayText().left(6), QStringLiteral("0xAB9F"));
        QCOMPARE(key->displayText().size(), 34);

        // Deleted places show the blank character "0".
        key->setText(QStringLiteral("0x") + QString(32, QLatin1Char('E')));
        // Position 34 is past the last digit. Three backspaces blank places 30 to 32, which then
        // show the blank character "0".
        key->setCursorPosition(34);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(key, Qt::Key_Backspace);
        QCOMPARE(key->displayText(),
                 QStringLiteral("0x") + QString(29, QLatin1Char('E')) + QStringLiteral("000"));
    }

    // The field reads like plain text on the page, while the menu and the
    // tip that it owns draw as a plain line edit's do, not see-through.
    void keyFieldLooksPlainAndItsPopUpsAsTheSystemDrawsThem()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        KeyLineEdit *field = w.keyLineEdit;
        field->setText(kAllE);
        // Focus is cleared so the field draws without a focus frame or cursor. Its look can then
        // be matched against a bare KeyLineEdit of the same size, style and text.
        field->clearFocus();
        KeyLineEdit bare;
        bare.setStyleSheet(kKeyLook);
        bare.setText(kAllE);
        bare.resize(field->size());
        QCOMPARE(field->grab().toImage(), bare.grab().toImage());

        // A plain QLineEdit with the same mask and text gives the reference drawing of the
        // system's own menu and tip.
        QLineEdit plain;
        plain.setInputMask(kMask);
        plain.setText(kAllE);
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        const QImage menu = contextMenuGrab(field);
        const QImage plainMenu = contextMenuGrab(&plain);
        QVERIFY(!menu.isNull() && !plainMenu.isNull());
        // Inside the frame: a see-through pop-up shows no colour there.
        const QPoint inside(3, 3);
        QCOMPARE(menu.pixelColor(inside), plainMenu.pixelColor(inside));
        QCOMPARE(menu, plainMenu);

        hideToolTip();
        // A single word is refused by the field with a tool tip, so this paste is what brings the
        // tip up.
        QGuiApplication::clipboard()->setText(QStringLiteral("hello"));
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(QToolTip::isVisible());
        const QString text = QToolTip::text();
        const QImage tip = toolTipGrab();
        hideToolTip();
        // The same tip text is shown for the plain field, so only the way the tip is drawn can
        // differ between the two grabs.
        QToolTip::showText(plain.mapToGlobal(QPoint(0, plain.height())), text, &plain);
        const QImage plainTip = toolTipGrab();
        QVERIFY(!tip.isNull() && !plainTip.isNull());
        QCOMPARE(tip.pixelColor(inside), plainTip.pixelColor(inside));
        QCOMPARE(tip, plainTip);
        hideToolTip();
    }

    void keyFieldShowsTheWholeKey_data()
    {
        QTest::addColumn<QChar>("digit");
        // One row per hexadecimal digit. Digits can differ in width, so each is tried as a full
        // 32-place key.
        for (const QChar c : QStringLiteral("0123456789ABCDEF"))
            QTest::newRow(QString(c).toLatin1().constData()) << c;
    }
    void keyFieldShowsTheWholeKey()
    {
        QFETCH(QChar, digit);
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.keyLineEdit->setText(QStringLiteral("0x") + QString(32, digit));
        const int textWidth = w.keyLineEdit->fontMetrics().horizontalAdvance(w.keyLineEdit->displayText());
        // QLineEdit keeps 2 pixels on each side of its text.
        QVERIFY2(w.keyLineEdit->contentsRect().width() - 4 >= textWidth,
                 qPrintable(QStringLiteral("%1 < %2").arg(w.keyLineEdit->contentsRect().width() - 4)
                                .arg(textWidth)));
    }

    void editedKeyIsStoredProtected()
    {
        MainWindow w;
        // The lower-case text is upper-cased by the mask, and Return commits the edit.
        w.keyLineEdit->setText(QStringLiteral("0x00112233445566778899aabbccddeeff"));
        QTest::keyClick(w.keyLineEdit, Qt::Key_Return);
        const QString raw = qn::settings->value(QStringLiteral("AES1KEY")).toString();
        QVERIFY(userprotect::isProtected(raw));
        // The raw setting must not contain the digits in readable form, in either case.
        QVERIFY(!raw.contains(QStringLiteral("00112233"), Qt::CaseInsensitive));
        // Unprotecting gives back the display form, upper case with the "0x" prefix.
        QCOMPARE(storedKey(), QStringLiteral("0x00112233445566778899AABBCCDDEEFF"));
    }

    // A key typed or pasted is the key in the field and in the job, leading
    // zeros included, whatever was selected and wherever the cursor stood.
    void keyEntry_data()
    {
        QTest::addColumn<int>("from");   // selection start, or the cursor
        QTest::addColumn<int>("length"); // selected places; 0 for none
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("display");

        // The key starts with "0", so leading zeros must survive every way of entry.
        const QString key = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
        const QString shown = QStringLiteral("0x") + key;
        const struct {
            const char *name;
            Entry entry;
        } ways[] = {{"typed", Typed},          {"Ctrl+V", CtrlV},
                    {"Shift+Insert", ShiftInsert}, {"menu paste", MenuPaste},
                    {"dropped", Dropped},      {"input method", InputMethod}};
        // Each way is tried twice: with the whole field selected (positions 0 to 34), and with the
        // cursor at 17, in the middle of the digits.
        for (const auto &way : ways) {
            QTest::addRow("%s over the whole field", way.name) << 0 << 34 << way.entry << key << shown;
            QTest::addRow("%s at the cursor in the middle", way.name)
                << 17 << 0 << way.entry << key << shown;
        }
        QTest::newRow("pasted over part of the field") << 5 << 9 << CtrlV << key << shown;
        QTest::newRow("pasted at the start, nothing selected") << 0 << 0 << CtrlV << key << shown;
        // A pasted prefix in either case and surrounding blanks, including a line end, are
        // stripped. The letters are upper-cased.
        QTest::newRow("pasted with 0x, lower case")
            << 0 << 34 << CtrlV << QStringLiteral("0x00ff00ff00ff00ff00ff00ff00ff00ff")
            << QStringLiteral("0x00FF00FF00FF00FF00FF00FF00FF00FF");
        QTest::newRow("pasted with 0X and blanks around")
            << 10 << 0 << CtrlV << QStringLiteral("  0X0a0b0c0d0e0f00112233445566778899\n")
            << QStringLiteral("0x0A0B0C0D0E0F00112233445566778899");
        QTest::newRow("typed with 0x at the cursor in the middle")
            << 20 << 0 << Typed << QStringLiteral("0x000000000000000000000000000000C1")
            << QStringLiteral("0x000000000000000000000000000000C1");
        QTest::newRow("typed with Shift for capitals at the cursor in the middle")
            << 17 << 0 << ShiftTyped << QStringLiteral("0A0B0C0D0E0F00000000000000000001")
            << QStringLiteral("0x0A0B0C0D0E0F00000000000000000001");
        QTest::newRow("typed 0X with Shift over the whole field")
            << 0 << 34 << ShiftTyped << QStringLiteral("0X0123456789ABCDEF0123456789ABCDEF")
            << QStringLiteral("0x0123456789ABCDEF0123456789ABCDEF");
        // "0X" typed at the very start is taken as the prefix. Only "5" fills a place, the first
        // one, and the rest stay E.
        QTest::newRow("typed 0X and a digit with Shift: the prefix")
            << 0 << 0 << ShiftTyped << QStringLiteral("0X5") << QStringLiteral("0x5") + QString(31, 'E');
        QTest::newRow("typed in lower case over the whole field")
            << 0 << 34 << Typed << QStringLiteral("0abcdef0123456789abcdef012345678")
            << QStringLiteral("0x0ABCDEF0123456789ABCDEF012345678");
        // Short texts go through the mask, a leading "0" taken as a digit.
        QTest::newRow("typed 0 and a digit in front of the digits")
            << 0 << 0 << Typed << QStringLiteral("07") << QStringLiteral("0x07") + QString(30, 'E');
        // Typing over the whole selection first clears every place to blank "0". Then "0" and "5"
        // fill the first two places: "0x05" followed by 30 zeros.
        QTest::newRow("typed 0 and a digit over the whole field")
            << 0 << 34 << Typed << QStringLiteral("05") << QStringLiteral("0x05") + QString(30, '0');
        QTest::newRow("typed 0x and a digit: the prefix")
            << 0 << 0 << Typed << QStringLiteral("0x5") << QStringLiteral("0x5") + QString(31, 'E');
        // The "x" after two digits is not a prefix there and is refused, so only "07" fills
        // places.
        QTest::newRow("typed 0, a digit and x in front of the digits")
            << 0 << 0 << Typed << QStringLiteral("07x") << QStringLiteral("0x07") + QString(30, 'E');
        // The cursor at 10 stands before the ninth place. "0" fills that place, and "x" is refused
        // because no prefix can stand there. The result is eight Es, a "0", and 23 Es.
        QTest::newRow("typed 0x in the middle: no prefix there")
            << 10 << 0 << Typed << QStringLiteral("0x")
            << QStringLiteral("0x") + QString(8, 'E') + QLatin1Char('0') + QString(23, 'E');
        QTest::newRow("typed full-width digits")
            << 2 << 0 << Typed << fullWidth(QStringLiteral("1a")) << QStringLiteral("0x1A") + QString(30, 'E');
        QTest::newRow("typed full-width 0x and a digit: the prefix")
            << 0 << 0 << Typed << fullWidth(QStringLiteral("0x5")) << QStringLiteral("0x5") + QString(31, 'E');
        QTest::newRow("typed a full-width key in the middle")
            << 17 << 0 << Typed << fullWidth(key.toLower()) << shown;
        // Digits from other scripts are not hexadecimal digits, so the field stays all E.
        QTest::newRow("typed Arabic-Indic digits: refused")
            << 2 << 0 << Typed << QStringLiteral("\u0660\u0661\u0662") << kAllE;
        QTest::newRow("pasted digits in front of the digits")
            << 0 << 0 << CtrlV << QStringLiteral("0A") << QStringLiteral("0x0A") + QString(30, 'E');
    }
    void keyEntry()
    {
        QFETCH(int, from);
        QFETCH(int, length);
        QFETCH(Entry, entry);
        QFETCH(QString, text);
        QFETCH(QString, display);

        // The scope guard closes the window before the test's other locals go, so the focus-loss
        // store runs while everything it uses is still there.
        MainWindow w;
        // Closed before it goes, as by the program: a drop leaves the focus
        // in the key field, whose focus loss stores the key.
        const auto closeFirst = qScopeGuard([&w] { w.close(); });
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QLineEdit *field = w.keyLineEdit;
        field->setText(QStringLiteral("0x") + QString(32, 'E'));
        // A zero length means no selection, just the cursor placed at `from`.
        if (length)
            field->setSelection(from, length);
        else
            field->setCursorPosition(from);
        enterKeyText(field, entry, text);
        QCOMPARE(field->displayText(), display);

        // The file box is unticked before the configuration run.
        w.hasFsfileChkbox->setChecked(false);
        windowharness::BoxScript script;
        windowharness::JobCatcher catcher;
        // The config run is expected to queue exactly one job. Its "key" is the display without
        // the prefix: mid(2) of the 34 characters gives the 32 digits.
        w.onConfigBtnClicked();
        QCOMPARE(catcher.jobs.size(), 1);
        QCOMPARE(catcher.jobs.at(0).data.value(QStringLiteral("key")).toString(), display.mid(2));
    }

    // Text that comes in at once changes the field only to a key that can be
    // seen in it: the whole key, or digits in as many places as they fill.
    // Anything else leaves the field as it was, with a tool tip.
    void textComingInAtOnce_data()
    {
        QTest::addColumn<int>("from");   // selection start, or the cursor
        QTest::addColumn<int>("length"); // selected places; 0 for none
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("display"); // empty: refused

        // The same 32 digits in lower case, so a row that is taken also shows that the text was
        // upper-cased.
        const QString k = QStringLiteral("0123456789abcdef0123456789abcdef");
        const QString key = QStringLiteral("0x0123456789ABCDEF0123456789ABCDEF");
        const QString e = QStringLiteral("E");
        // One key, whatever stands around it.
        QTest::newRow("quoted, all selected") << 0 << 34 << "\"0x" + k + "\"" << key;
        QTest::newRow("after a label, at the cursor after 0x") << 2 << 0 << "key: 0x" + k << key;
        QTest::newRow("in brackets, all selected") << 0 << 34 << "(0x" + k + ")" << key;
        QTest::newRow("with a semicolon, after 0x") << 2 << 0 << "0x" + k + ";" << key;
        QTest::newRow("quoted with a comma and a line end, at the end")
            << 34 << 0 << "  '" + k + "',\n" << key;
        QTest::newRow("blanks around, in the middle") << 17 << 0 << " \t" + k + "  " << key;
        QTest::newRow("full-width after a Chinese label")
            << 10 << 0 << QStringLiteral("\u5bc6\u94a5") + fullWidth(QStringLiteral(": 0x") + k) << key;
        QTest::newRow("with a full-width comma") << 0 << 34 << "0x" + k + QStringLiteral("\uff0c") << key;
        // Almost a key.
        QTest::newRow("two keys") << 0 << 34 << "0x" + k + " 0x" + k << QString();
        QTest::newRow("a key for a label") << 0 << 34 << k + ": " + k << QString();
        QTest::newRow("32 digits with a blank between") << 0 << 34 << k.left(16) + " " + k.mid(16) << QString();
        // One digit too many cannot fit the 32 places, with or without a prefix.
        QTest::newRow("33 digits") << 0 << 34 << k + "0" << QString();
        QTest::newRow("0x and 33 digits, after 0x") << 2 << 0 << "0x" + k + "0" << QString();
        // With everything selected, the text must be a whole key, so 31 digits are refused even
        // though they would fit at a cursor.
        QTest::newRow("31 digits, all selected") << 0 << 34 << k.left(31) << QString();
        QTest::newRow("31 digits quoted, all selected") << 0 << 34 << "\"" + k.left(31) + "\"" << QString();
        // Only the full-width forms of ASCII characters fold, and the
        // ideographic space is a blank; other Chinese punctuation stays what
        // it is.
        QTest::newRow("with an ideographic comma") << 0 << 34 << "0x" + k + QStringLiteral("\u3001") << QString();
        QTest::newRow("with an ideographic full stop") << 2 << 0 << k + QStringLiteral("\u3002") << QString();
        // "G" is not a hexadecimal digit, so a bare run of digits that includes it is not a key.
        QTest::newRow("digits and a letter past F") << 5 << 0 << "12G" << QString();
        QTest::newRow("a word, all selected") << 0 << 34 << "hello" << QString();
        QTest::newRow("a word at the cursor") << 10 << 0 << "hello" << QString();
        QTest::newRow("Arabic-Indic digits") << 2 << 0 << QStringLiteral("\u0660\u0661\u0662") << QString();
        // A prefix with a single digit is neither a whole key nor digits alone, so it is refused.
        QTest::newRow("0x and a digit") << 0 << 0 << "0x5" << QString();
        // Digits alone mend part of the key.
        QTest::newRow("digits at the cursor") << 5 << 0 << "0a1" << "0xEEE0A1" + e.repeated(26);
        QTest::newRow("digits in front of the digits") << 0 << 0 << "0a" << "0x0A" + e.repeated(30);
        QTest::newRow("31 digits after 0x, the last place kept")
            << 2 << 0 << k.left(31) << key.left(33) + e;
        QTest::newRow("full-width digits between ideographic spaces")
            << 2 << 0 << fullWidth(" 123 ") << "0x123" + e.repeated(29);
        // The selection covers positions 5 to 7, exactly three places, so three digits replace
        // them one for one.
        QTest::newRow("as many digits as selected") << 5 << 3 << "abc" << "0xEEEABC" + e.repeated(26);
        // From position 32 there are exactly two places left, so "12" fills the last two.
        QTest::newRow("digits up to the end") << 32 << 0 << "12" << "0x" + e.repeated(30) + "12";
        // The count of digits must equal the selection's length exactly, so one too few or one too
        // many is refused.
        QTest::newRow("fewer digits than selected") << 5 << 3 << "ab" << QString();
        QTest::newRow("more digits than selected") << 5 << 3 << "abcd" << QString();
        // From position 34 no place is left, and from 32 there is room for two digits, not three.
        QTest::newRow("digits at the end") << 34 << 0 << "12" << QString();
        QTest::newRow("digits past the end") << 32 << 0 << "123" << QString();
    }
    void textComingInAtOnce()
    {
        QFETCH(int, from);
        QFETCH(int, length);
        QFETCH(QString, text);
        QFETCH(QString, display);
        const bool taken = !display.isEmpty();
        // A refused text must leave the field exactly as it was set, all E.
        const QString expected = taken ? display : kAllE;

        MainWindow w;
        const auto closeFirst = qScopeGuard([&w] { w.close(); });
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.hasFsfileChkbox->setChecked(false);
        QLineEdit *field = w.keyLineEdit;
        windowharness::BoxScript script;
        windowharness::JobCatcher catcher;
        QList<Entry> ways{CtrlV, MenuPaste, InputMethod};
        if (!length) // a drop lands at a point, not on a selection
            ways << Dropped;
        // Each way starts over from an all-E field with no tip showing. One window therefore
        // serves every way, and its job count keeps growing.
        for (const Entry way : ways) {
            const QString name = QString::fromLatin1(entryName(way));
            hideToolTip();
            field->setText(kAllE);
            if (length)
                field->setSelection(from, length);
            else
                field->setCursorPosition(from);
            // Starts as true so the check on dropTaken passes trivially for ways that are not
            // drops.
            bool dropTaken = true;
            enterKeyText(field, way, text, &dropTaken);
            QVERIFY2(field->displayText() == expected, qPrintable(name + ": " + field->displayText()));
            // A tool tip is shown exactly when the text is refused, and its wording names the
            // reason.
            QVERIFY2(QToolTip::isVisible() == !taken, qPrintable(name));
            if (!taken)
                QVERIFY2(QToolTip::text().contains(QStringLiteral("not a key")), qPrintable(QToolTip::text()));
            // A refused drop is not taken, so a move leaves its source whole.
            QVERIFY2(dropTaken == taken || way != Dropped, qPrintable(name));
            w.onConfigBtnClicked();
            // The config run must show nothing through the harness's BoxScript, and it adds one
            // job per way. The n-th way therefore leaves n jobs, the last of which carries the
            // field's key.
            QCOMPARE(script.seen.size(), 0);
            QVERIFY2(catcher.jobs.size() == ways.indexOf(way) + 1, qPrintable(name));
            QCOMPARE(catcher.jobs.last().data.value(QStringLiteral("key")).toString(), expected.mid(2));
        }
        hideToolTip();
    }

    // A drag is taken where its text would be, and refused elsewhere, so a
    // source that moves its text keeps it; the field stays as it was.
    void dragsTakenWhereTheirTextWouldBe_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from"); // the places where the drag enters
        QTest::addColumn<int>("to");   // and where it moves on to
        QTest::addColumn<bool>("takenFrom");
        QTest::addColumn<bool>("takenTo");
        const QString k = QStringLiteral("0123456789abcdef0123456789abcdef");
        // Positions are cursor places between characters. 10 and 34 both lie within the digits or
        // at the end.
        QTest::newRow("a whole key") << "0x" + k << 10 << 34 << true << true;
        QTest::newRow("a quoted key after a label") << "key: \"" + k + "\"" << 0 << 20 << true << true;
        QTest::newRow("a word") << QStringLiteral("hello") << 10 << 20 << false << false;
        QTest::newRow("two keys") << k + " " + k << 10 << 20 << false << false;
        QTest::newRow("33 digits") << k + "0" << 2 << 2 << false << false;
        // At 30, "12" fills the last two places and fits. At 33 only one place is left, so the
        // same text is refused there.
        QTest::newRow("digits that fit, then past the end") << QStringLiteral("12") << 30 << 33 << true << false;
        QTest::newRow("digits past the end, then where they fit") << QStringLiteral("12") << 34 << 32 << false << true;
        // At positions 0 and 1, both before the first digit, the digits are taken as filling
        // places from the first digit on.
        QTest::newRow("digits in front of the digits") << QStringLiteral("0a") << 0 << 1 << true << true;
    }
    void dragsTakenWhereTheirTextWouldBe()
    {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, takenFrom);
        QFETCH(bool, takenTo);
        // A bare KeyLineEdit, not the window's field, so no window logic can take part in the
        // drag.
        KeyLineEdit field;
        field.setText(kAllE);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        hideToolTip();
        QMimeData mime;
        mime.setText(text);
        const QPoint a = pointOf(&field, from);
        const QPoint b = pointOf(&field, to);
        // A taken drag is expected to report MoveAction, which tells a moving source to remove its
        // text. A refused drag reports IgnoreAction, so the source keeps it.
        const auto seen = [](bool taken) { return taken ? Qt::MoveAction : Qt::IgnoreAction; };
        QCOMPARE(dragOver(&field, &mime, {a, b}),
                 QList<Qt::DropAction>({seen(takenFrom), seen(takenTo)}));
        // Dragging over the field never changes its text; only a drop would.
        QCOMPARE(field.displayText(), kAllE);
        // Where it is refused, the tip says why.
        QCOMPARE(QToolTip::isVisible(), !takenFrom || !takenTo);
        hideToolTip();
    }

    // One undo after a whole key brings back the key before it.
    void oneUndoAfterAWholeKey_data()
    {
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("text");
        const QString k = QStringLiteral("00112233445566778899AABBCCDDEEFF");
        // The new key differs from `earlier` in every row, so a single undo that restores
        // `earlier` shows the whole entry was one undo step.
        QTest::newRow("typed in the middle") << Typed << 17 << k;
        QTest::newRow("typed with 0x in the middle") << Typed << 20 << "0x" + k;
        QTest::newRow("typed with 0x at the start") << Typed << 0 << "0x" + k;
        QTest::newRow("pasted in the middle") << CtrlV << 17 << k;
        QTest::newRow("committed by an input method") << InputMethod << 17 << k;
    }
    void oneUndoAfterAWholeKey()
    {
        QFETCH(Entry, entry);
        QFETCH(int, from);
        QFETCH(QString, text);
        const QString earlier = QStringLiteral("0x0123456789ABCDEF0123456789ABCDEF");
        MainWindow w;
        QLineEdit *field = w.keyLineEdit;
        field->setText(earlier);
        field->setCursorPosition(from);
        enterKeyText(field, entry, text);
        QCOMPARE(field->displayText(), QStringLiteral("0x00112233445566778899AABBCCDDEEFF"));
        // A single Ctrl+Z must restore the earlier key in full, not just part of the entry.
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(field->displayText(), earlier);
    }

    // An input method's composing text shows while it is composed and goes
    // when it is committed or cancelled, as in a plain QLineEdit.
    void composingText_data()
    {
        QTest::addColumn<QString>("commit"); // empty: cancelled
        QTest::addColumn<QString>("display");
        QTest::newRow("committed") << QStringLiteral("2") << QStringLiteral("0x2") + QString(31, 'E');
        QTest::newRow("cancelled") << QString() << kAllE;
    }
    void composingText()
    {
        QFETCH(QString, commit);
        QFETCH(QString, display);
        KeyLineEdit key;
        QLineEdit plain;
        const QList<QLineEdit *> both{&key, &plain};
        for (QLineEdit *f : both) {
            f->setInputMask(kMask);
            f->setText(kAllE);
            f->setCursorPosition(2);
            // Both fields get the same mask, text, cursor and size. The key field's minimum width
            // is used so neither is narrower than the key field allows.
            f->resize(key.minimumWidth(), 30);
        }
        const QImage atRest = key.grab().toImage();
        // A preedit of "ab" with no attributes, sent to both fields alike.
        QInputMethodEvent compose(QStringLiteral("ab"), {});
        for (QLineEdit *f : both)
            QApplication::sendEvent(f, &compose);
        QVERIFY(key.grab().toImage() != atRest); // the composing text is drawn
        QCOMPARE(key.grab().toImage(), plain.grab().toImage());
        for (QLineEdit *f : both) {
            // An empty commit string ends composing without inserting anything, which is the
            // cancelled case.
            QInputMethodEvent end;
            end.setCommitString(commit);
            QApplication::sendEvent(f, &end);
        }
        // The committed "2" fills the first place at the cursor. After a cancel, the field keeps
        // all E.
        QCOMPARE(key.displayText(), display);
        QCOMPARE(plain.displayText(), display);
        QCOMPARE(key.grab().toImage(), plain.grab().toImage());
    }

    // A window destroyed while the key field has the focus: the field's
    // focus loss as the widgets go reaches no window half gone.
    void keyFieldFocusedAsTheWindowGoes()
    {
        // Created on the heap so it can be deleted while shown and holding the focus.
        auto *w = new MainWindow;
        w->show();
        // The window must be active before the field can take the focus.
        QVERIFY(QTest::qWaitForWindowActive(w));
        // The key stored while the window was built. Deleting the window must leave this value
        // untouched.
        const QString drawn = storedKey();
        w->keyLineEdit->setFocus();
        QTRY_VERIFY(w->keyLineEdit->hasFocus());
        // The text is set without committing it. If the focus loss during destruction stored it,
        // the comparison below would fail.
        w->keyLineEdit->setText(QStringLiteral("0x") + QString(32, '7'));
        delete w;
        QCOMPARE(storedKey(), drawn);
    }

    // A "0" typed in front of the digits waits for a following "x" only
    // as long as nothing else happens in between.
    void zeroBeforeTheDigitsStaysADigit()
    {
        MainWindow w;
        QLineEdit *field = w.keyLineEdit;
        field->setText(QStringLiteral("0x") + QString(32, 'E'));
        field->setCursorPosition(0);
        // With the cursor at 0, the "0" fills the first digit place.
        QTest::keyClicks(field, QStringLiteral("0"));
        // Moving the cursor away and back counts as something happening in between, so the
        // following "x" can no longer join the "0" as a prefix.
        QTest::keyClick(field, Qt::Key_Left);
        QTest::keyClick(field, Qt::Key_Right);
        QTest::keyClicks(field, QStringLiteral("x"));
        // The "x" is refused, so the result is "0x0" followed by 31 Es.
        QCOMPARE(field->displayText(), QStringLiteral("0x0") + QString(31, 'E'));
    }

    void randomKeyComposition_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("display");
        // Each byte becomes two upper-case digits, zero-padded. For example, byte 0x0a gives "0A",
        // and 16 bytes give the 32 places after "0x".
        QTest::newRow("small bytes keep their leading zero")
            << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f")
            << "0x000102030405060708090A0B0C0D0E0F";
        QTest::newRow("large bytes")
            << QByteArray::fromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff")
            << "0xF0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF";
        QTest::newRow("mixed") << QByteArray::fromHex("05c305c300ff10011e7f80a0b1c2d3e4")
                               << "0x05C305C300FF10011E7F80A0B1C2D3E4";
    }
    void randomKeyComposition()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, display);
        // composeRandomKey is static, so it is checked on its own before the same text is put
        // through the field's mask.
        const QString text = MainWindow::composeRandomKey(bytes);
        QCOMPARE(text, display);
        MainWindow w;
        w.keyLineEdit->setText(text);
        QCOMPARE(w.keyLineEdit->displayText(), display);
    }

    void everyStartDrawsAFreshKey()
    {
        // A stored key of all Cs is planted first. The new window must draw a different key rather
        // than reuse the stored one.
        qn::settings->setValue(QStringLiteral("AES1KEY"), QStringLiteral("0x") + QString(32, 'C'));
        MainWindow first;
        const QString key1 = first.keyLineEdit->displayText();
        QVERIFY2(kKeyShape.match(key1).hasMatch(), qPrintable(key1));
        QVERIFY(key1 != QStringLiteral("0x") + QString(32, 'C'));
        // The freshly drawn key is expected to be stored as soon as the window is built.
        QCOMPARE(storedKey(), key1);
        // The drawn key satisfies the mask, so every place holds a digit.
        QVERIFY(first.keyLineEdit->hasAcceptableInput());

        MainWindow second;
        const QString key2 = second.keyLineEdit->displayText();
        QVERIFY(kKeyShape.match(key2).hasMatch());
        // A second window draws another key, and the stored value follows the newer one.
        QVERIFY(key2 != key1);
        QCOMPARE(storedKey(), key2);
    }

    void randomKeysUseEveryDigit()
    {
        // Across a few keys every hexadecimal digit turns up, and every place
        // takes more than one digit; a stuck, biased or short source would
        // not manage this.
        MainWindow w;
        QSet<QChar> digits;
        QSet<QString> keys;
        QVector<QSet<QChar>> places(32);
        // Forty presses of the random button: all keys must differ, all 16 digits must appear, and
        // each of the 32 places must take at least two values.
        for (int i = 0; i < 40; ++i) {
            w.onRandomBtn();
            const QString k = w.keyLineEdit->displayText();
            keys.insert(k);
            for (int p = 0; p < 32; ++p) {
                // Index 2 onward skips the literal "0x", so place p is character 2 + p.
                digits.insert(k.at(2 + p));
                places[p].insert(k.at(2 + p));
            }
        }
        QCOMPARE(keys.size(), 40);
        QCOMPARE(digits.size(), 16);
        for (int p = 0; p < 32; ++p)
            QVERIFY2(places.at(p).size() > 1, qPrintable(QStringLiteral("place %1 never changes").arg(p + 1)));
    }

    void bitstreamChooser_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("startDir");
        QTest::addColumn<QString>("chosen");
        // No drive letters here: the first dialog opens in the home folder.
        QTest::newRow("first choice") << QString() << QDir::homePath() << "/data/x.fs";
        QTest::newRow("from the last choice") << "/data/old.fs" << "/data/old.fs" << "/data/y.fs";
        QTest::newRow("cancelled") << "/data/old.fs" << "/data/old.fs" << QString();
    }
    void bitstreamChooser()
    {
        QFETCH(QString, stored);
        QFETCH(QString, startDir);
        QFETCH(QString, chosen);
        // A null `stored` means no setting is written at all, which is different from writing an
        // empty one.
        if (!stored.isNull())
            qn::settings->setValue(QStringLiteral("AESFSFILE"), stored);
        MainWindow w;
        // Hand-typed text shows what a cancel leaves, since the chooser then must not touch the
        // field.
        w.fsLineEdit->setText(QStringLiteral("typed by hand"));
        QStringList asked;
        QWidget *askedParent = nullptr;
        // The answerer stands in for the file dialog. It records the parent, caption, start folder
        // and filter it is asked with, and returns the row's choice.
        FileChooser::setAnswerer([&](QWidget *parent, const QString &caption,
                                       const QString &dir, const QString &filter) {
            asked << caption << dir << filter;
            askedParent = parent;
            return chosen;
        });
        w.fsBtnClicked();
        // The answerer is cleared right after the call, so later calls in the run get the default
        // behaviour.
        FileChooser::setAnswerer({});
        // The start folder is either the last stored choice or the home folder. The filter offers
        // .fs files first, then all files.
        QCOMPARE(asked, QStringList({"Select .FS file", startDir, "FS Files (*.fs);;All files (*)"}));
        QCOMPARE(askedParent, &w);
        if (chosen.isEmpty()) {
            QCOMPARE(w.fsLineEdit->text(), QStringLiteral("typed by hand"));
            // On a cancel, the stored path stays what it was before the dialog.
            QCOMPARE(qn::settings->value(QStringLiteral("AESFSFILE")).toString(), stored);
        } else {
            QCOMPARE(w.fsLineEdit->text(), chosen);
            QCOMPARE(qn::settings->value(QStringLiteral("AESFSFILE")).toString(), chosen);
        }
    }

    void startFolderByPlatform_data()
    {
        QTest::addColumn<QString>("driveRoot");
        QTest::addColumn<bool>("driveLetters");
        QTest::addColumn<QString>("start");
        // With drive letters, the drive root given is the start folder. Without them, the home
        // folder is used whatever root was passed.
        QTest::newRow("bitstream, drive letters") << "c:\\" << true << "c:\\";
        QTest::newRow("firmware, drive letters") << "d:\\" << true << "d:\\";
        QTest::newRow("bitstream, no drive letters") << "c:\\" << false << QDir::homePath();
        QTest::newRow("firmware, no drive letters") << "d:\\" << false << QDir::homePath();
    }
    void startFolderByPlatform()
    {
        QFETCH(QString, driveRoot);
        QFETCH(bool, driveLetters);
        QFETCH(QString, start);
        QCOMPARE(FileChooser::startFolder(driveRoot, driveLetters), start);
    }

    void typedPathIsNotStored()
    {
        qn::settings->setValue(QStringLiteral("AESFSFILE"), QStringLiteral("/data/chosen.fs"));
        {
            // The window lives in an inner scope, so it is destroyed with the typed path still in
            // its field.
            MainWindow w;
            w.fsLineEdit->setText(QStringLiteral("/data/typed.fs"));
        }
        MainWindow next;
        // The next window shows the stored choice, not the typed path.
        QCOMPARE(next.fsLineEdit->text(), QStringLiteral("/data/chosen.fs"));
    }

    void firmwareChooser_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::newRow("chosen") << "/fw/new.bin";
        QTest::newRow("cancelled") << QString();
    }
    void firmwareChooser()
    {
        QFETCH(QString, chosen);
        MainWindow w;
        w.lineEdit_binfile->setText(QStringLiteral("before"));
        // The list of settings keys before the call. Choosing firmware must neither add nor remove
        // a setting.
        const QStringList keysBefore = qn::settings->allKeys();
        QStringList asked;
        FileChooser::setAnswerer([&](QWidget *, const QString &caption, const QString &dir,
                                       const QString &filter) {
            asked << caption << dir << filter;
            return chosen;
        });
        w.onFwBtnClicked();
        FileChooser::setAnswerer({});
        // The firmware chooser always starts in the home folder; no earlier choice is remembered.
        QCOMPARE(asked, QStringList({"Select firmware file", QDir::homePath(),
                             "Bin Files (*.bin);;All files (*)"}));
        QCOMPARE(w.lineEdit_binfile->text(), chosen.isEmpty() ? QStringLiteral("before") : chosen);
        QCOMPARE(qn::settings->allKeys(), keysBefore);
    }

    void aboutBox()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QString title, product;
        QSize size;
        bool modal = false, hasPicture = false, parentOk = false;
        // A zero timer fires inside the modal loop that the About trigger enters. By then the box
        // is the active modal widget, and its properties can be read there.
        QTimer::singleShot(0, [&] {
            auto *about = qobject_cast<AboutDlg *>(QApplication::activeModalWidget());
            // Without a modal box, every captured value keeps its default, so the checks after the
            // trigger fail.
            if (!about)
                return;
            title = about->windowTitle();
            size = about->size();
            modal = about->isModal();
            // The label with scaled contents is taken as the picture. Every other label's text
            // goes into `product`, so the last such label found is the one checked.
            for (QLabel *l : about->findChildren<QLabel *>()) {
                if (l->hasScaledContents())
                    hasPicture = !l->pixmap(Qt::ReturnByValue).isNull();
                else
                    product = l->text();
            }
            parentOk = about->parentWidget() == &w;
            // Clicking Close ends the modal loop, which lets the trigger return.
            windowharness::button(about, QStringLiteral("Close"))->click();
        });
        w.actionAbout->trigger(); // returns when the box is closed
        QCOMPARE(title, QStringLiteral("About"));
        QCOMPARE(size, QSize(500, 268));
        QVERIFY(modal);
        QVERIFY(parentOk);
        QVERIFY(hasPicture);
        QVERIFY(product.contains(QStringLiteral("Pellmark Manager")));
        QVERIFY(product.contains(QStringLiteral("1.7")));
    }

    void interfaceDiagramViewers()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // One viewer comes from the Help action and one from the page's button. Both are expected
        // to be children of the window and non-modal, so both stay open together.
        w.actionWatchImg->trigger();
        windowharness::button(w.configWidget, QStringLiteral("  Show Interface Diagram."))->click();
        const QList<ImgDlg *> viewers = w.findChildren<ImgDlg *>();
        QCOMPARE(viewers.size(), 2);
        for (ImgDlg *v : viewers) {
            QVERIFY(v->isVisible());
            QVERIFY(!v->isModal());
            QCOMPARE(v->windowTitle(), QStringLiteral("Interface Schematic Show"));
            QCOMPARE(v->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
            QLabel *picture = v->findChild<QLabel *>();
            QVERIFY(picture && picture->hasScaledContents());
            QVERIFY(!picture->pixmap(Qt::ReturnByValue).isNull());
        }
        // A missing diagram opens an empty viewer, without a message.
        ImgDlg missing(QStringLiteral("no/such/picture.png"), &w);
        // The viewer's label exists even when the picture cannot be loaded; only its pixmap is
        // null.
        QVERIFY(missing.findChild<QLabel *>()->pixmap(Qt::ReturnByValue).isNull());
    }

    void uiLine()
    {
        UiLine line;
        // A horizontal sunken frame, the shape Qt uses for a separator line.
        QCOMPARE(line.frameShape(), QFrame::HLine);
        QCOMPARE(line.frameShadow(), QFrame::Sunken);
    }

    void progressDialogAtRest()
    {
        MainWindow w;
        // The dialog exists from construction on, hidden, modal and parented to the window. The
        // expected size is fixed at 333 by 110.
        ProgressDlg *p = w.progressDlg;
        QCOMPARE(p->parentWidget(), &w);
        QVERIFY(!p->isVisible());
        QVERIFY(p->isModal());
        QCOMPARE(p->windowTitle(), QStringLiteral("Progress Infomation"));
        QCOMPARE(p->minimumSize(), QSize(333, 110));
        QCOMPARE(p->maximumSize(), QSize(333, 110));
        QCOMPARE(p->text(), QStringLiteral("QUARN"));
        QCOMPARE(p->progressbar->minimum(), 0);
        QCOMPARE(p->progressbar->maximum(), 100);
        QCOMPARE(p->value(), -1); // Qt's reset state: an empty bar
        QCOMPARE(p->cancelBtn->text(), QStringLiteral("Cancel"));
    }

    void chineseTranslation()
    {
        // The captions a user reads, in a fixed order.
        auto captions = [](MainWindow &w) {
            // The list order depends only on the widget tree, so the same positions in both lists
            // name the same caption.
            QStringList out{w.windowTitle()};
            for (int i = 0; i < w.tabWidget->count(); ++i)
                out << w.tabWidget->tabText(i);
            for (QMenu *m : {w.fileMenu, w.langMenu, w.aboutMenu})
                out << m->title();
            for (QAction *a : {w.actionExit, w.actionAbout, w.actionWatchImg})
                out << a->text();
            for (QGroupBox *g : w.configWidget->findChildren<QGroupBox *>())
                out << g->title();
            for (QCheckBox *b : w.configWidget->findChildren<QCheckBox *>())
                out << b->text();
            // The "..." button is left out because it reads the same in both languages.
            for (QPushButton *b : w.centralWidget->findChildren<QPushButton *>())
                if (b->text() != QStringLiteral("..."))
                    out << b->text();
            for (QLabel *l : w.centralWidget->findChildren<QLabel *>())
                out << l->text();
            out << w.verificationTypes;
            return out;
        };
        QStringList english;
        {
            MainWindow w;
            english = captions(w);
        }
        QTranslator zh;
        QVERIFY(zh.load(QStringLiteral("data/lang/zh_CN")));
        QVERIFY(qApp->installTranslator(&zh));
        {
            MainWindow w;
            const QStringList chinese = captions(w);
            // Same count, and every caption must differ from its English counterpart. A caption
            // missing from the catalogue would still read in English and fail, with its English
            // text in the message.
            QCOMPARE(chinese.size(), english.size());
            for (int i = 0; i < english.size(); ++i)
                QVERIFY2(chinese.at(i) != english.at(i), qPrintable(english.at(i)));
            QCOMPARE(w.windowTitle(),
                     zh.translate("MainWindow", "Quarn FPGA Pellmark Manager ") + "1.7");
            // Not translated: the language names and the progress dialog.
            QCOMPARE(actionTexts(w.langMenu),
                     QStringList({QStringLiteral("简体中文"), QStringLiteral("English")}));
            QCOMPARE(w.progressDlg->windowTitle(), QStringLiteral("Progress Infomation"));
            QCOMPARE(w.progressDlg->text(), QStringLiteral("QUARN"));
            QCOMPARE(w.progressDlg->cancelBtn->text(), QStringLiteral("Cancel"));

            AboutDlg about(&w);
            QCOMPARE(about.windowTitle(), QStringLiteral("About"));
            // QTranslator::translate returns an empty string for a text it lacks, so a non-empty
            // result shows the catalogue has this entry.
            const QString product = zh.translate("AboutDlg", "Pellmark Manager");
            QVERIFY(!product.isEmpty());
            QVERIFY(labelTexts(&about).join(QString()).contains(product));
            QVERIFY(windowharness::button(&about, QStringLiteral("Close")));
        }
        qApp->removeTranslator(&zh);
    }

    // Qt's own texts follow the language where Qt's translation is there,
    // and stay in English, unreported, where no translation is.
    void qtTextsFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("Chinese") << QStringLiteral("zh_CN") << true;
        QTest::newRow("a language without translations") << QStringLiteral("xx") << false;
    }
    void qtTextsFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(bool, chinese);
        // Uses the path where Qt keeps its own catalogues. The Chinese row is skipped when Qt's
        // base catalogue for zh_CN is missing there.
        const QString qtFolder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
        if (chinese && !QFile::exists(qtFolder + QStringLiteral("/qtbase_zh_CN.qm")))
            QSKIP("Qt's Chinese translation is not installed (Debian: qttranslations5-l10n)");
        // True when any character belongs to the Han script, which stands for a Chinese
        // translation.
        const auto han = [](const QString &text) {
            return std::any_of(text.begin(), text.end(),
                               [](QChar c) { return c.script() == QChar::Script_Han; });
        };
        QObject translations;
        startup::installTranslations(language, &translations);

        // The Ok button text comes from Qt's own translations, not the application's.
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Ok);
        QVERIFY2(han(box.button(QMessageBox::Ok)->text()) == chinese,
                 qPrintable(box.button(QMessageBox::Ok)->text()));

        MainWindow w;
        const auto closeFirst = qScopeGuard([&w] { w.close(); });
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(han(w.windowTitle()), chinese);
        QLineEdit *field = w.keyLineEdit;
        const QPoint at = field->rect().center();
        QContextMenuEvent ask(QContextMenuEvent::Mouse, at, field->mapToGlobal(at));
        QApplication::sendEvent(field, &ask);
        // The context menu is Qt's own QLineEdit menu, so its entries show whether Qt's catalogue
        // took effect.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QStringList texts;
        for (const QAction *a : menu->actions())
            if (!a->isSeparator())
                texts << a->text();
        menu->close();
        // QStringList::filter matches substrings, and QLineEdit::tr uses the installed language.
        // Exactly one entry must carry the Paste text in that language.
        QVERIFY2(texts.filter(QLineEdit::tr("&Paste")).size() == 1, qPrintable(texts.join(' ')));
        for (const QString &t : texts)
            QVERIFY2(han(t) == chinese, qPrintable(t));
        // In either language the menu's Paste takes the field's rules.
        field->setText(kAllE);
        hideToolTip();
        // A single word through the menu is refused with a tip. Lower-case digits are taken and
        // upper-cased, with the cursor wherever setText left it.
        enterKeyText(field, MenuPaste, QStringLiteral("hello"));
        QCOMPARE(field->displayText(), kAllE);
        QVERIFY(QToolTip::isVisible());
        hideToolTip();
        enterKeyText(field, MenuPaste, QStringLiteral("00112233445566778899aabbccddeeff"));
        QCOMPARE(field->displayText(), QStringLiteral("0x00112233445566778899AABBCCDDEEFF"));
    }

    // Last: it runs the application's own loop to its end.
    void exitWithViewersOpenEndsTheLoop()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.actionWatchImg->trigger();
        // The zero timer triggers Exit only once the application's loop is running.
        QTimer::singleShot(0, w.actionExit, &QAction::trigger);
        // After five seconds the loop is ended with 99, so a hang shows up as a failed comparison
        // instead of blocking the run.
        QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(99); });
        // Exit with a viewer still open must end the loop with code 0.
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!w.isVisible());
    }
};

// QTEST_MAIN creates the application and runs the private slots in declaration order. This is why
// the loop-ending test is placed last.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
