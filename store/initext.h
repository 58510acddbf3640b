#pragma once
// The store file's text changed as little as a save needs: the lines of the
// keys it sets are replaced, and every other line stays as it stands, so a
// line that Qt reads but would write otherwise never stops a save.
#include <QByteArray>
#include <QMap>
#include <QString>

namespace initext {

// A text as Qt's INI form writes it, so that Qt reads back that text.
QByteArray escaped(const QString &text);

// `current` with each key of `values` set: its earlier lines in the general
// section gone, its new line at the top of that section.
QByteArray merged(const QByteArray &current, const QMap<QString, QString> &values);

} // namespace initext
