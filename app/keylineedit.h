#pragma once
// The key field: the fixed "0x" and 32 hexadecimal digit places of its
// input mask. Left to itself, the mask takes a "0" that lands on its fixed
// "0x" for that "0", and any Unicode digit for a hexadecimal one, and it
// fits whatever text comes in to its places, so a text that is almost a key
// would show as another key that looks whole. Every way text comes in
// (typing, the paste keys, the context menu, a middle click, a drop, an
// input method) goes through this class instead.
#include <QClipboard>
#include <QLineEdit>

class KeyLineEdit : public QLineEdit {
    Q_OBJECT
public:
    // The key's shape: the prefix, then kDigits hexadecimal digits.
    static const QString kPrefix;
    static constexpr int kDigits = 32;

    explicit KeyLineEdit(QWidget *parent = nullptr);

    // The text of the key with these digits: the prefix, then the digits.
    static QString keyText(const QString &digits);

    // The field's kDigits digits, or an empty text when a place holds
    // anything but an ASCII hexadecimal digit (the mask takes any Unicode
    // digit from a text that the program sets). A blank place shows "0".
    QString digits() const;

    // Puts in a text that comes in at once (a paste, a drop, an input
    // method's commit). A whole key replaces the field. Digits alone, fewer
    // than a key, take as many digit places from the cursor, or exactly the
    // selected ones, as typing them would: that is how part of a key is
    // mended. Anything else leaves the field as it was, with a beep and a
    // tool tip. Returns whether the text was taken.
    bool enter(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    // A drag is taken only where its text would be. The field's own text
    // is never dragged out (QLineEdit's default), so every drag comes from
    // elsewhere.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // Typed characters, one at a time: only ASCII hexadecimal digits and
    // the "x" of the prefix get in, and other characters are passed over
    // as the mask passes them over.
    void type(const QString &text);
    void typeOne(QChar c);
    void putKey(const QString &digits);
    void pasteFrom(QClipboard::Mode mode);
    void showRefusal();
    void endRun();

    // Characters typed one after another, the field before the first of
    // them and as the last of them left it: a run that spells a whole key
    // ends with that key in the field, one undo step after the field before
    // the run.
    QString m_run;
    QString m_beforeRun;
    QString m_afterRun;
    // The field before a "0" typed in front of the digits was put in as a
    // digit; null unless that was the last character typed.
    QString m_beforeZero;
};
