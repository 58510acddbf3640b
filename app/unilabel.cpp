#include "app/unilabel.h"

UniLabel::UniLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setFixedWidth(120);
}
