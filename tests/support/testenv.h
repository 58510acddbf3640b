#pragma once
// Test set-up shared by the test programs.
#include <QString>
#include <QTemporaryDir>

namespace pktest {

// Points the per-user config folder (settings store, protection key) at a
// fresh temporary folder. Call before qn::init() or any QSettings use.
// The folder lives until the process ends.
QString isolateSettings();

} // namespace pktest
