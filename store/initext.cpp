#include "store/initext.h"

#include <QList>

namespace initext {

namespace {

// Lines before any section header belong to the general section too.
bool isGeneralHeader(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    const int end = trimmed.indexOf(']');
    return trimmed.startsWith('[') && trimmed.mid(1, end < 0 ? -1 : end - 1).trimmed().toLower() == "general";
}

} // namespace

QByteArray escaped(const QString &text)
{
    QByteArray out = text.startsWith(QLatin1Char('@')) ? "@" : ""; // else read as a typed value
    bool quoted = false;
    bool afterCode = false; // a hexadecimal digit there would join the code
    for (const QChar qc : text) {
        const ushort c = qc.unicode();
        // The controls that Qt writes by a letter, NUL among them.
        static const QByteArray named("\a\b\f\n\r\t\v", 8), letters("abfnrtv0");
        quoted = quoted || c == ';' || c == ',' || c == '=';
        const bool code = (c < 0x20 && !named.contains(char(c))) || c >= 0x7f
                          || (afterCode && QByteArray("0123456789abcdefABCDEF").contains(char(c)));
        if (code)
            out += "\\x" + QByteArray::number(c, 16);
        else if (c < 0x20)
            out.append('\\').append(letters.at(named.indexOf(char(c))));
        else
            out += (c == '"' || c == '\\' ? "\\" : "") + QByteArray(1, char(c));
        afterCode = code || c == 0;
    }
    return quoted || out.startsWith(' ') || out.endsWith(' ') ? '"' + out + '"' : out;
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
        else if (general && equals > 0 && values.contains(QString::fromLatin1(line.left(equals).trimmed())))
            lines.removeAt(i--);
    }
    // Under the general header where the file starts with it, as Qt writes it.
    const QByteArray header = isGeneralHeader(lines.first()) ? lines.takeFirst() : "[General]";
    return header + '\n' + set + lines.join('\n');
}

} // namespace initext
