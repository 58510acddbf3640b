#pragma once
// The warnings of the per-user store: each failure that the store tells is
// said on standard error and in a "Warning" box over the window while it is
// shown. One said before the window is shown appears with it; one said
// after the window has gone stays on standard error, with no box to hold
// the process.
class QWidget;

namespace storewarnings {

// Takes the store's failures from now on. Call before store::open().
void install();

// The window that warnings appear over from now on; shows those said before.
void showOver(QWidget *window);

// At the end of the process: the store's last save, and any warning that
// no window has shown, on standard error.
void finish();

} // namespace storewarnings
