#include "state/nav_history.h"

#include <utility>

namespace pelmora {

QString historyLocationOf(const QString& location)
{
    static const QString compose = QStringLiteral("/compose");
    qsizetype end = location.size();
    for (const QChar stop : { QLatin1Char('?'), QLatin1Char('#') }) {
        const qsizetype at = location.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    if (QStringView(location).left(end) == compose)
        return compose;
    return location;
}

NavModalWatch::NavModalWatch(std::shared_ptr<NavNavigator> navigator)
    : m_navigator(std::move(navigator))
{ }

void NavModalWatch::didPush(const NavRoutePtr& route)
{
    if (route && route->isPopup())
        m_open.append(route);
}

void NavModalWatch::didPop(const NavRoutePtr& route)
{
    m_open.removeAll(route);
}

void NavModalWatch::didRemove(const NavRoutePtr& route)
{
    m_open.removeAll(route);
}

void NavModalWatch::didReplace(const NavRoutePtr& oldRoute, const NavRoutePtr& newRoute)
{
    m_open.removeAll(oldRoute);
    didPush(newRoute);
}

NavRoutePtr NavModalWatch::top()
{
    m_open.removeIf([](const NavRoutePtr& route) { return !route->active; });
    NavRoutePtr shown;
    for (auto it = m_open.crbegin(); it != m_open.crend(); ++it) {
        const auto navigator = (*it)->navigator.lock();
        if (navigator && navigator == m_navigator)
            return *it;
        if (!shown && navigator && navigator->active)
            shown = *it;
    }
    return shown;
}

NavHistory::NavHistory(NavRouter* router, NavModalWatch* modalWatch, Logger logger, QObject* parent)
    : QObject(parent)
    , m_router(router)
    , m_modalWatch(modalWatch)
    , m_logger(std::move(logger))
{
    m_connection = connect(router, &NavRouter::locationChanged, this, &NavHistory::onLocationChanged);
    onLocationChanged();
}

void NavHistory::dispose()
{
    disconnect(m_connection);
}

void NavHistory::onLocationChanged()
{
    if (!m_router)
        return;
    const QString location = historyLocationOf(m_router->currentLocation());
    if (location.isEmpty())
        return;
    if (m_entries.isEmpty()) {
        m_entries.append(location);
        m_index = 0;
        return;
    }
    if (location == m_entries[m_index]) {
        m_replays.clear();
        m_replaceNext = false;
        return;
    }
    // A navigation of our own arriving: the index already moved.
    if (m_replays.removeOne(location))
        return;
    m_replays.clear();
    m_entries.resize(m_index + 1);
    if (m_replaceNext) {
        m_replaceNext = false;
        m_entries[m_index] = location;
    } else {
        m_entries.append(location);
        if (m_entries.size() > maxEntries)
            m_entries.removeFirst();
    }
    m_index = static_cast<int>(m_entries.size()) - 1;
    tell();
}

void NavHistory::tell()
{
    Q_EMIT changed();
    if (std::exchange(m_couldBack, canBack()) != canBack())
        Q_EMIT canBackChanged();
    if (std::exchange(m_couldForward, canForward()) != canForward())
        Q_EMIT canForwardChanged();
}

void NavHistory::replay(int target, const QString& direction)
{
    m_logger.debug(QStringLiteral("nav %1 %2 -> %3").arg(direction, m_entries[m_index], m_entries[target]));
    m_index = target;
    const QString location = m_entries[target];
    m_replays.append(location);
    tell();
    if (m_router)
        m_router->go(location);
}

void NavHistory::back()
{
    const NavRoutePtr popup = m_modalWatch ? m_modalWatch->top() : nullptr;
    if (!popup) {
        if (m_index > 0)
            replay(m_index - 1, QStringLiteral("back"));
        return;
    }
    if (popup->dismissible()) {
        m_logger.debug(QStringLiteral("nav back closes a popup"));
        if (popup->maybePop)
            popup->maybePop();
        return;
    }
    m_logger.debug(QStringLiteral("nav back stays: a locked popup is open"));
}

void NavHistory::forward()
{
    if (m_modalWatch && m_modalWatch->top())
        return;
    if (m_index < m_entries.size() - 1)
        replay(m_index + 1, QStringLiteral("forward"));
}

void NavHistory::stepBackTo(const QString& location)
{
    if (m_index >= 1 && m_entries[m_index - 1] == location) {
        back();
        return;
    }
    if (m_router)
        m_router->go(location);
}

} // namespace pelmora

#include "moc_nav_history.cpp"
