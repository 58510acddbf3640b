#pragma once
// The settings file's text, changed as little as a save needs: the lines of
// the keys it sets are replaced, and every other line stays as it stands,
// whatever wrote it, so that a line Qt reads but would write otherwise
// never stops a save.
#include <QByteArray>
#include <QMap>
#include <QString>

namespace initext {

// A text as Qt's INI form writes it (without a text codec), so that Qt
// reads back exactly that text.
QByteArray escaped(const QString &text);

// `current` with each key of `values` set to its text: the key's earlier
// lines in the general section are gone and its new line stands at the top
// of that section.
QByteArray merged(const QByteArray &current, const QMap<QString, QString> &values);

} // namespace initext
