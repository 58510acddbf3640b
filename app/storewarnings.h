#pragma once
// The store's failures, said on standard error and in a "Warning" box over
// the window while it is shown: one said before the window is shown appears
// with it, one said after it has gone stays on standard error, with no box
// to hold the process.
class QWidget;

namespace storewarnings {

void install();                // takes the store's failures; call before store::open()
void showOver(QWidget *window); // the window to say them over, from now on
void finish();                 // at the end: the store's last save, then what no window showed

} // namespace storewarnings
