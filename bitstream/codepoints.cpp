#include "bitstream/codepoints.h"

#include <algorithm>

CodePoints::CodePoints(const QString &text)
{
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

uint CodePoints::at(int i) const
{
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
    if (reversed)
        std::reverse(part.begin(), part.end());
    return QString::fromUcs4(part.constData(), part.size());
}
