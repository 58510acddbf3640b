#pragma once
// Texts written below the window that the window shows (an error's reason,
// a warning): they take the window's translation context, so the Chinese
// window shows them in Chinese. Texts passed as variables are marked with
// QT_TRANSLATE_NOOP("MainWindow", ...) where they are written.
#include <QCoreApplication>

namespace qn {

class WindowText {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)
};

} // namespace qn
