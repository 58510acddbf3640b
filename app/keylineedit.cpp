#include "app/keylineedit.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QRegularExpression>

namespace {

const QString kPrefix = QStringLiteral("0x");

} // namespace

KeyLineEdit::KeyLineEdit(QWidget *parent) : QLineEdit(parent) {}

QString KeyLineEdit::wholeKey(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral("^(?:0[xX])?([0-9A-Fa-f]{32})$"));
    const QRegularExpressionMatch match = shape.match(text.trimmed());
    return match.hasMatch() ? match.captured(1).toUpper() : QString();
}

void KeyLineEdit::enter(const QString &text)
{
    const QString key = wholeKey(text);
    if (!key.isEmpty()) {
        selectAll();
        insert(kPrefix + key);
        return;
    }
    const int at = hasSelectedText() ? selectionStart() : cursorPosition();
    if (at < kPrefix.size() && !text.startsWith(kPrefix.mid(at), Qt::CaseInsensitive)) {
        // Not the rest of "0x": the text belongs to the digit places.
        if (hasSelectedText())
            del();
        setCursorPosition(kPrefix.size());
    }
    insert(text);
}

void KeyLineEdit::type(const QString &chars)
{
    if (displayText() != m_afterRun)
        endRun();
    m_run += chars;
    const QString beforeZero = m_beforeZero;
    m_beforeZero = QString();
    if (!wholeKey(m_run).isEmpty()) {
        enter(m_run);
    } else if (!beforeZero.isNull() && chars.compare(QLatin1String("x"), Qt::CaseInsensitive) == 0) {
        // The "0" was the first half of "0x" after all.
        setText(beforeZero);
        setCursorPosition(kPrefix.size());
    } else {
        if (chars == QLatin1String("0")
            && (hasSelectedText() ? selectionStart() : cursorPosition()) == 0) {
            if (hasSelectedText())
                del();
            m_beforeZero = displayText();
        }
        enter(chars);
    }
    m_afterRun = displayText();
}

void KeyLineEdit::paste()
{
    pasteFrom(QClipboard::Clipboard);
}

void KeyLineEdit::pasteFrom(QClipboard::Mode mode)
{
    endRun();
    if (!isReadOnly())
        enter(QGuiApplication::clipboard()->text(mode));
}

void KeyLineEdit::endRun()
{
    m_run.clear();
    m_afterRun.clear();
    m_beforeZero = QString();
}

void KeyLineEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste)) {
        paste();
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
    if (isReadOnly() || event->commitString().isEmpty()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    type(event->commitString());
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

void KeyLineEdit::dropEvent(QDropEvent *event)
{
    // A drag inside the field moves the field's own text: Qt's business.
    if (isReadOnly() || !event->mimeData()->hasText() || event->source() == this) {
        QLineEdit::dropEvent(event);
        return;
    }
    endRun();
    deselect();
    setCursorPosition(cursorPositionAt(event->pos()));
    enter(event->mimeData()->text());
    event->acceptProposedAction();
    setFocus(Qt::MouseFocusReason);
}

void KeyLineEdit::focusOutEvent(QFocusEvent *event)
{
    endRun();
    QLineEdit::focusOutEvent(event);
}
