#include "state/accounts/reconnecting_notifier.h"

namespace pelmora {

bool ReconnectingNotifier::start(const QString& accountId)
{
    if (m_ids.contains(accountId))
        return false;
    m_ids.insert(accountId);
    Q_EMIT changed();
    return true;
}

void ReconnectingNotifier::finish(const QString& accountId)
{
    if (m_ids.remove(accountId))
        Q_EMIT changed();
}

} // namespace pelmora

#include "moc_reconnecting_notifier.cpp"
