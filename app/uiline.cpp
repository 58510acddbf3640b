/*
 * Gives the separator its look through its frame's shape and shadow.
 */
#include "app/uiline.h"

UiLine::UiLine(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Sunken);
}
