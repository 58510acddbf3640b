/*
 * Implements the capacity-one cancel mailbox: each call takes the mutex for itself alone, and
 * m_full, not the token's text, tells whether a token waits.
 */
#include "catalog/mailbox.h"

namespace qn {

void Mailbox::put(const QString &token)
{
    QMutexLocker lock(&m_mutex);
    if (m_full)
        return;
    m_token = token;
    m_full = true;
}

bool Mailbox::empty() const
{
    QMutexLocker lock(&m_mutex);
    return !m_full;
}

QString Mailbox::get()
{
    QMutexLocker lock(&m_mutex);
    if (!m_full)
        return QString();
    m_full = false;
    return std::exchange(m_token, QString());
}

} // namespace qn
