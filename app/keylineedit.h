#pragma once
// The key field: the fixed "0x" and 32 hexadecimal digit places of its
// input mask. Left to itself, the mask takes a "0" that lands on its fixed
// "0x" for that "0", so a key typed or pasted with a leading zero would
// shift by one place. Every way text comes in (typing, the paste keys, the
// context menu, a middle click, a drop, an input method) goes through
// enter() instead.
#include <QClipboard>
#include <QLineEdit>

class KeyLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit KeyLineEdit(QWidget *parent = nullptr);

    // The 32 digits, upper-cased, when `text` is a whole key: 32 hexadecimal
    // digits, "0x" or "0X" before them or not, blanks around them. Else an
    // empty text.
    static QString wholeKey(const QString &text);

    // Puts `text` in as given by the user. A whole key replaces the field,
    // wherever the cursor is; other text goes through the mask at the
    // cursor or over the selection, and what lands in front of the digits
    // goes to the digits unless it is the rest of "0x". (A "0" typed there
    // is a digit until an "x" typed next makes the two the prefix.)
    void enter(const QString &text);

public Q_SLOTS:
    // Takes the place of QLineEdit's slot of that name, which the standard
    // context menu's Paste is connected to by name.
    void paste();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void type(const QString &chars);
    void pasteFrom(QClipboard::Mode mode);
    void endRun();

    // Characters typed one after another, and the field as the last of them
    // left it: a run that spells a whole key ends with that key in the field.
    QString m_run;
    QString m_afterRun;
    // The field before a "0" typed in front of the digits was put in as a
    // digit; null unless that was the last character typed.
    QString m_beforeZero;
};
