#include "app/keylineedit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QToolTip>

#include <algorithm>

const QString KeyLineEdit::kPrefix = QStringLiteral("0x");

namespace {

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
           || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
           || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

// The prefix's second half, in either case.
bool isX(QChar c) { return c.toLower() == KeyLineEdit::kPrefix.at(1); }

// True when `text` is one or more ASCII hexadecimal digits and nothing else.
bool isHexDigits(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isHexDigit);
}

// The full-width forms of ASCII characters as their ASCII ones: what a
// full-width input mode gives for a digit is that digit. Its space, the
// ideographic one, is a blank to the key's shape and to trimmed() as it is.
QString foldWidth(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E)
            c = QChar(c.unicode() - 0xFEE0);
    }
    return out;
}

// The digits, upper-cased, when `text` holds exactly one key: the digits,
// the prefix before them in either case or not, and around them only
// blanks, quotes, brackets, a label ending in ":" in front and a ";" or ","
// at the end. Else an empty text. Full-width forms count as their ASCII
// ones.
QString wholeKey(const QString &text)
{
    // Label, openers, the key, closers, one separator. A digit more is no
    // closer, so a longer run of digits is no key; a second key can only
    // hide in the label.
    static const QRegularExpression shape(
        QStringLiteral("^\\s*(?:([^\\W\\d_][\\w\\s-]*):)?[\\s\"'`(\\[{<\\x{201C}\\x{2018}]*"
                       "(?i:%1)?([0-9A-Fa-f]{%2})"
                       "[\\s\"'`)\\]}>\\x{201D}\\x{2019}]*[;,]?\\s*$")
            .arg(QRegularExpression::escape(KeyLineEdit::kPrefix),
                 QString::number(KeyLineEdit::kDigits)),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression keyRun(
        QStringLiteral("[0-9A-Fa-f]{%1}").arg(KeyLineEdit::kDigits));
    const QRegularExpressionMatch match = shape.match(foldWidth(text));
    if (!match.hasMatch() || match.captured(1).contains(keyRun))
        return QString();
    return match.captured(2).toUpper();
}

// The digits, upper-cased, when `text` is digits alone with blanks around
// them; else an empty text.
QString digitsAlone(const QString &text)
{
    const QString digits = foldWidth(text).trimmed();
    return isHexDigits(digits) ? digits.toUpper() : QString();
}

// Whether `count` digits alone fit between `start` and `end` (equal when
// nothing is selected): as many digit places from the cursor, or exactly
// the selected ones, so that no place is left blank that looks like a "0",
// and no digit is dropped at the end.
bool fits(int count, int start, int end)
{
    const int from = std::max(start, int(KeyLineEdit::kPrefix.size()));
    const int selected = std::max(end - from, 0);
    return count > 0 && (selected == 0 || selected == count)
           && from + count <= KeyLineEdit::kPrefix.size() + KeyLineEdit::kDigits;
}

// Whether a text that comes in at once, with the cursor at `at` and
// nothing selected, would be taken.
bool takes(const QString &text, int at)
{
    return !wholeKey(text).isEmpty() || fits(digitsAlone(text).size(), at, at);
}

} // namespace

KeyLineEdit::KeyLineEdit(QWidget *parent) : QLineEdit(parent)
{
    // The prefix as fixed characters, then the digit places, upper-cased,
    // with "0" for a blank.
    QString mask;
    for (const QChar c : kPrefix) {
        mask += QLatin1Char('\\');
        mask += c;
    }
    setInputMask(mask + QLatin1Char('>') + QString(kDigits, QLatin1Char('H'))
                 + QStringLiteral(";0"));
    // The key changes at every start and is read off the page: the field
    // must show all of it, whatever its digits. Room for the prefix and the
    // widest digit in every place, with the inner margins and the cursor.
    int widest = 0;
    for (const QChar c : QStringLiteral("0123456789ABCDEF"))
        widest = std::max(widest, fontMetrics().horizontalAdvance(c));
    setMinimumWidth(fontMetrics().horizontalAdvance(kPrefix) + kDigits * widest + 8);
}

QString KeyLineEdit::keyText(const QString &digits)
{
    return kPrefix + digits;
}

QString KeyLineEdit::digits() const
{
    const QString digits = displayText().mid(kPrefix.size());
    return digits.size() == kDigits && isHexDigits(digits) ? digits : QString();
}

bool KeyLineEdit::enter(const QString &text)
{
    endRun();
    const QString key = wholeKey(text);
    if (!key.isEmpty()) {
        putKey(key);
        return true;
    }
    const QString digits = digitsAlone(text);
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int end = hasSelectedText() ? selectionEnd() : start;
    if (fits(digits.size(), start, end)) {
        setSelection(std::max(start, int(kPrefix.size())), digits.size());
        insert(digits);
        return true;
    }
    QApplication::beep();
    showRefusal();
    return false;
}

void KeyLineEdit::showRefusal()
{
    QToolTip::showText(mapToGlobal(QPoint(0, height())),
                       QCoreApplication::translate(
                           "MainWindow", "This is not a key: a key is 32 hexadecimal digits (0-9, "
                                         "A-F), with or without \"0x\". Fewer digits replace as "
                                         "many at the cursor."),
                       this);
}

void KeyLineEdit::putKey(const QString &digits)
{
    selectAll();
    insert(keyText(digits));
}

void KeyLineEdit::type(const QString &text)
{
    for (const QChar c : foldWidth(text)) {
        if (isHexDigit(c) || isX(c))
            typeOne(c);
    }
}

void KeyLineEdit::typeOne(QChar c)
{
    if (displayText() != m_afterRun)
        endRun();
    if (m_run.isEmpty())
        m_beforeRun = displayText();
    m_run += c;
    const QString beforeZero = m_beforeZero;
    m_beforeZero = QString();
    const QString key = wholeKey(m_run);
    if (!key.isEmpty()) {
        // The field as it was before the run, so that one undo brings it
        // back.
        setText(m_beforeRun);
        putKey(key);
    } else if (!beforeZero.isNull() && isX(c)) {
        // The "0" was the first half of "0x" after all.
        setText(beforeZero);
        setCursorPosition(kPrefix.size());
    } else {
        const int at = hasSelectedText() ? selectionStart() : cursorPosition();
        if (c == kPrefix.at(0) && at == 0) {
            if (hasSelectedText())
                del();
            m_beforeZero = displayText();
        }
        if (at < kPrefix.size()) {
            // In front of the digits a character belongs to the digit
            // places; the mask's fixed "x" is skipped there as well.
            if (hasSelectedText())
                del();
            setCursorPosition(kPrefix.size());
        }
        insert(QString(c));
    }
    m_afterRun = displayText();
}

void KeyLineEdit::pasteFrom(QClipboard::Mode mode)
{
    if (!isReadOnly())
        enter(QGuiApplication::clipboard()->text(mode));
}

void KeyLineEdit::endRun()
{
    m_run.clear();
    m_beforeRun.clear();
    m_afterRun.clear();
    m_beforeZero = QString();
}

void KeyLineEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste)) {
        pasteFrom(QClipboard::Clipboard);
        event->accept();
        return;
    }
    const QString chars = event->text();
    const bool typed = !isReadOnly() && !chars.isEmpty() && chars.at(0).isPrint()
                       && !(event->modifiers()
                            & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!typed) {
        // Only a key that moves the cursor or changes the field breaks a
        // run: a Shift pressed for a capital letter leaves it going.
        const int cursor = cursorPosition();
        const int selection = selectionStart();
        const int selected = selectedText().size();
        const QString text = displayText();
        QLineEdit::keyPressEvent(event);
        if (cursorPosition() != cursor || selectionStart() != selection
            || selectedText().size() != selected || displayText() != text)
            endRun();
        return;
    }
    type(chars);
    event->accept();
}

void KeyLineEdit::inputMethodEvent(QInputMethodEvent *event)
{
    const QString commit = event->commitString();
    if (isReadOnly() || commit.isEmpty()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    // QLineEdit ends or updates the composing text; the commit itself takes
    // the field's rules: one character as typed, more as pasted.
    QInputMethodEvent composing(event->preeditString(), event->attributes());
    QLineEdit::inputMethodEvent(&composing);
    if (commit.size() == 1)
        type(commit);
    else
        enter(commit);
    event->accept();
}

void KeyLineEdit::mousePressEvent(QMouseEvent *event)
{
    endRun();
    QLineEdit::mousePressEvent(event);
}

void KeyLineEdit::mouseReleaseEvent(QMouseEvent *event)
{
    // Where the window system has a selection, a middle click pastes it.
    if (event->button() == Qt::MiddleButton && !isReadOnly()
        && QGuiApplication::clipboard()->supportsSelection()) {
        deselect();
        pasteFrom(QClipboard::Selection);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void KeyLineEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Qt ties its Paste to QLineEdit's own paste, which puts the clipboard
    // in through the mask: Qt 5 by the slot's name, Qt 6 by its address.
    for (QAction *action : menu->actions()) {
        if (disconnect(action, SIGNAL(triggered()), this, SLOT(paste()))
            || disconnect(action, &QAction::triggered, this, &QLineEdit::paste))
            connect(action, &QAction::triggered, this, [this] { pasteFrom(QClipboard::Clipboard); });
    }
    menu->popup(event->globalPos());
}

void KeyLineEdit::dragEnterEvent(QDragEnterEvent *event)
{
    dragMoveEvent(event);
}

void KeyLineEdit::dragMoveEvent(QDragMoveEvent *event)
{
    // Refused here, the drag shows its source that nothing would land, and
    // a move leaves the source's text whole; the tip says why.
    const QMimeData *mime = event->mimeData();
    if (!isReadOnly() && mime->hasText() && !takes(mime->text(), cursorPositionAt(event->pos()))) {
        event->ignore();
        showRefusal();
        return;
    }
    QLineEdit::dragMoveEvent(event);
}

void KeyLineEdit::dropEvent(QDropEvent *event)
{
    if (isReadOnly() || !event->mimeData()->hasText()) {
        QLineEdit::dropEvent(event);
        return;
    }
    deselect();
    setCursorPosition(cursorPositionAt(event->pos()));
    // A refused drop is not accepted, so a move leaves its source whole.
    if (!enter(event->mimeData()->text())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setFocus(Qt::MouseFocusReason);
}

void KeyLineEdit::focusOutEvent(QFocusEvent *event)
{
    endRun();
    QLineEdit::focusOutEvent(event);
}
