#include "app/unilabel.h"

#include <QEvent>
#include <algorithm>

UniLabel::UniLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    fitText();
}

void UniLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // Placing the label on a page can change its font, and so its text's width.
    if (event->type() == QEvent::FontChange)
        fitText();
}

void UniLabel::fitText()
{
    const QMargins m = contentsMargins();
    const int needed = fontMetrics().horizontalAdvance(text()) + m.left() + m.right()
                       + 2 * margin() + std::max(indent(), 0);
    setFixedWidth(std::max(kWidth, needed));
}
