#pragma once
// The file that holds the settings store, as its save writes it: Qt follows
// links to the end and writes a whole new copy beside the target, which then
// takes the target's place. Windows keeps the store in the registry, where
// neither call has anything to do.
#include <QByteArray>
#include <QString>

#include <functional>

namespace storefile {

// Whether `bytes` fit into a new file where the save of `file` writes its
// copy: the error that a trial met (its writes, an fsync and its close all
// count), or an empty text. The trial leaves no file behind, and trial
// files of starts killed during theirs are removed.
QString trialError(const QString &file, qint64 bytes);

// What tells the file at `file` (links followed) from the one a save puts
// in its place; null where the store is no file.
QByteArray stamp(const QString &file);

// Tests: stand-ins for the trial's fsync and close, which may fail where its
// writes did not (delayed allocation, quotas, network mounts). An empty
// member is the real call.
struct TrialCalls {
    std::function<int(int)> fsync;
    std::function<int(int)> close;
};
void setTrialCalls(const TrialCalls &calls);

// The name of a trial file, in the folder of the saved file, when the file
// system has no unnamed files: the prefix and the pid of the process.
inline const QString kTrialPrefix = QStringLiteral(".pkmanager-trial-");

} // namespace storefile
