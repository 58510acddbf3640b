#include "store/initext.h"

#include <QList>

namespace initext {

namespace {

bool isHexDigit(ushort c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A section header that names the general section, where keys without a
// group live; lines before any header belong to it too.
bool isGeneralHeader(const QByteArray &trimmed)
{
    const int end = trimmed.indexOf(']');
    return trimmed.mid(1, end < 0 ? -1 : end - 1).trimmed().toLower() == "general";
}

} // namespace

QByteArray escaped(const QString &text)
{
    // A leading "@" would be read as the mark of a typed value.
    const QString value = text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
    QByteArray out;
    bool quoted = false;
    // After a numeric escape a hexadecimal digit would be read as part of it.
    bool escapeDigit = false;
    for (const QChar qc : value) {
        const ushort c = qc.unicode();
        quoted = quoted || c == ';' || c == ',' || c == '=';
        if (escapeDigit && isHexDigit(c)) {
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        escapeDigit = false;
        switch (c) {
        case 0:
            out += "\\0";
            escapeDigit = true;
            break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(c);
            break;
        default:
            if (c <= 0x1F || c >= 0x7F) {
                out += "\\x" + QByteArray::number(c, 16);
                escapeDigit = true;
            } else {
                out += char(c);
            }
        }
    }
    if (quoted || out.startsWith(' ') || out.endsWith(' '))
        out = '"' + out + '"';
    return out;
}

QByteArray merged(const QByteArray &current, const QMap<QString, QString> &values)
{
    QByteArray set;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        set += it.key().toLatin1() + '=' + escaped(it.value()) + '\n';
    QList<QByteArray> lines = current.split('\n');
    bool general = true;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int equals = line.indexOf('=');
        if (line.startsWith('['))
            general = isGeneralHeader(line);
        else if (general && equals > 0
                 && values.contains(QString::fromLatin1(line.left(equals).trimmed())))
            lines.removeAt(i--);
    }
    // Under the general section's header where the file starts with it, as
    // Qt writes it; else under a header of their own before the rest.
    if (lines.first().trimmed().startsWith('[') && isGeneralHeader(lines.first().trimmed())) {
        const QByteArray header = lines.takeFirst();
        return header + '\n' + set + lines.join('\n');
    }
    return "[General]\n" + set + lines.join('\n');
}

} // namespace initext
