#pragma once
// The files that replace the settings file or the master key: each is made
// whole under a name of its own beside its target before it takes the
// target's name, and the name is one that only this program makes, so that
// what a killed process left can be told from the user's own files there.
// Not used on Windows.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <limits>

namespace newfile {

// A new file beside `target`, open for writing, readable by its owner only,
// and owned as `owner` (a path) is when root makes it: the target's name,
// ".pkmanager-new." and six letters or digits. Returns its descriptor and
// sets `name`; -1 and sets `fault` when it cannot be made.
int create(const QByteArray &target, const QByteArray &owner, QByteArray *name, QString *fault);

// The regular files beside `target` that create() named, of at most
// `maxSize` bytes: left by a process that was killed before it put them in
// place or removed them.
QStringList leftovers(const QString &target,
                      qint64 maxSize = std::numeric_limits<qint64>::max());

} // namespace newfile
