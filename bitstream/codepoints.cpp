/*
 * Holds a line's characters at one code point each, in the cheapest form: an ASCII line as bytes,
 * viewed in place or owned, and any other line as UCS-4. at, == and mid read either form, so
 * callers never see UTF-16 surrogates. textOf turns code points back into a QString.
 */
#include "bitstream/codepoints.h"

#include <QTextCodec>

#include <algorithm>

namespace {

// QString::fromUcs4 would drop a leading byte-order mark.
QString textOf(const uint *ucs4, int n)
{
    QString s;
    s.reserve(n);
    for (int i = 0; i < n; ++i) {
        const uint u = ucs4[i];
        if (QChar::requiresSurrogates(u)) {
            s += QChar(QChar::highSurrogate(u));
            s += QChar(QChar::lowSurrogate(u));
        } else {
            s += QChar(static_cast<char16_t>(u));
        }
    }
    return s;
}

} // namespace

CodePoints::CodePoints(const QString &text)
{
    // One character at or above 0x80, a surrogate half included, moves the whole text to UCS-4,
    // where a surrogate pair becomes one entry. Otherwise the Latin-1 bytes are the characters.
    for (QChar c : text)
        if (c.unicode() >= 0x80) {
            m_wide = text.toUcs4();
            m_isWide = true;
            m_size = m_wide.size();
            return;
        }
    m_own = text.toLatin1();
    m_size = m_own.size();
}

CodePoints CodePoints::ascii(const char *data, int size)
{
    CodePoints c;
    c.m_view = data;
    c.m_size = size;
    return c;
}

CodePoints CodePoints::fromUtf8(const QByteArray &utf8)
{
    // QString::fromUtf8 would drop a leading byte-order mark, and its
    // QByteArray form would stop at the first NUL.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    // MIB 106 is UTF-8. IgnoreHeader keeps a leading byte-order mark as a character.
    return CodePoints(QTextCodec::codecForMib(106)->toUnicode(utf8.constData(), utf8.size(), &state));
}

uint CodePoints::at(int i) const
{
    // Bytes are read unsigned, so a value is 0 to 255.
    return m_isWide ? m_wide.at(i) : static_cast<uchar>(bytes()[i]);
}

bool CodePoints::operator==(QLatin1String text) const
{
    if (text.size() != m_size)
        return false;
    for (int i = 0; i < m_size; ++i)
        if (at(i) != static_cast<uchar>(text.at(i).toLatin1()))
            return false;
    return true;
}

QString CodePoints::mid(int from, int n, bool reversed) const
{
    // A start out of range or a count of zero gives nothing. A negative n, or one past the end,
    // takes the rest: size 10 with mid(8, 5) gives 2 characters.
    if (from < 0 || from >= m_size || n == 0)
        return QString();
    const int avail = m_size - from;
    const int len = n < 0 || n > avail ? avail : n;
    if (!m_isWide) {
        QString s = QString::fromLatin1(bytes() + from, len);
        if (reversed)
            std::reverse(s.begin(), s.end());
        return s;
    }
    QVector<uint> part = m_wide.mid(from, len);
    // Reversing code points rather than UTF-16 units keeps a surrogate pair whole.
    if (reversed)
        std::reverse(part.begin(), part.end());
    return textOf(part.constData(), part.size());
}

QString describeCharacter(uint codePoint)
{
    // A blank other than the plain space would pass for it between quotes,
    // and a line or paragraph separator would break the line there.
    const QChar::Category category = QChar::category(codePoint);
    const bool separator = category == QChar::Separator_Space || category == QChar::Separator_Line ||
                           category == QChar::Separator_Paragraph;
    if (codePoint == ' ' || (QChar::isPrint(codePoint) && !separator))
        return QLatin1Char('\'') + textOf(&codePoint, 1) + QLatin1Char('\'');
    // Other characters show as U+ and at least four capital digits: 0xA0 gives "U+00A0".
    return QStringLiteral("U+") + QString::number(codePoint, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}
