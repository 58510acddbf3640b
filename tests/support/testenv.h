#pragma once
// Test set-up shared by the test programs.
#include <QString>
#include <QTemporaryDir>
#include <functional>

namespace pktest {

// Points the per-user config folder (settings store, protection key) at a
// fresh temporary folder. Call before qn::init() or any QSettings use.
// The folder lives until the process ends.
QString isolateSettings();

// Makes a named pipe at path; false when it cannot.
bool makePipe(const QString &path);

// Runs call on another thread and waits up to seconds for it to end. A call
// still blocked then in opening the pipe at path is let go by writers that
// come and go until it ends, so that a test fails instead of hanging; the
// result is false in that case.
bool endsWithin(int seconds, const QString &pipe, const std::function<void()> &call);

} // namespace pktest
