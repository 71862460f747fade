#pragma once

#include "state/nav_router.h"
#include "util/logger.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace pelmora {

/// The history entry of a router location: "/compose" for the composer whatever its query, so that it is
/// one entry; any other location whole, with its query.
QString historyLocationOf(const QString& location);

/// A navigator that shows routes: the application's own or one nested in a part of the screen.
struct NavNavigator {
    /// Whether its part of the screen is shown and running (a hidden branch of the shell is not).
    bool active = true;
};

enum class NavRouteKind { page, popupMenu, dropdown, dialog, bottomSheet };

/// One route a navigator shows, as the modal watch sees it.
struct NavRoute {
    NavRouteKind kind = NavRouteKind::page;
    /// Whether a tap outside closes it (a popup menu always closes).
    bool dismissibleFromOutside = true;
    /// False once the route has left its navigator.
    bool active = true;
    std::weak_ptr<NavNavigator> navigator;
    /// Asks the route's navigator to pop it if the route lets it.
    std::function<void()> maybePop;

    bool isPopup() const { return kind != NavRouteKind::page; }
    bool dismissible() const { return kind == NavRouteKind::popupMenu || dismissibleFromOutside; }
};

using NavRoutePtr = std::shared_ptr<NavRoute>;

/// Follows a navigator's routes and keeps the open popups (menus, dropdowns, dialogs, bottom sheets) in
/// the order they opened.
class NavModalWatch {
public:
    /// The navigator this watch observes.
    explicit NavModalWatch(std::shared_ptr<NavNavigator> navigator);

    void didPush(const NavRoutePtr& route);
    void didPop(const NavRoutePtr& route);
    void didRemove(const NavRoutePtr& route);
    void didReplace(const NavRoutePtr& oldRoute, const NavRoutePtr& newRoute);

    /// The popup that keeps Back and Forward from moving: the newest of this watch's own navigator, else
    /// the newest of a navigator whose part of the screen is active; none otherwise. Drops routes that are
    /// no longer active first.
    NavRoutePtr top();
    const QList<NavRoutePtr>& open() const { return m_open; }

private:
    std::shared_ptr<NavNavigator> m_navigator;
    QList<NavRoutePtr> m_open;
};

/// Browser-like Back and Forward over the router's locations, at most 50 entries, apart from the
/// navigators' own page stacks. It refuses to move while a popup covers the screen, and Back closes the
/// popup instead when the popup allows that.
class NavHistory : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router")
    Q_PROPERTY(bool canBack READ canBack NOTIFY canBackChanged)
    Q_PROPERTY(bool canForward READ canForward NOTIFY canForwardChanged)

public:
    static constexpr int maxEntries = 50;

    /// Starts following the router and records its current location at once.
    NavHistory(NavRouter* router, NavModalWatch* modalWatch, Logger logger = Logger(QStringLiteral("nav")),
        QObject* parent = nullptr);

    const QStringList& entries() const { return m_entries; }
    int index() const { return m_index; }
    bool canBack() const { return m_index >= 1; }
    bool canForward() const { return m_index < m_entries.size() - 1; }

    /// One step back, or closes the popup that covers the screen when it may be closed.
    Q_INVOKABLE void back();
    /// One step forward unless a popup is open.
    Q_INVOKABLE void forward();
    /// Back when the entry before the current one is that location, else navigates there (a new entry).
    Q_INVOKABLE void stepBackTo(const QString& location);
    /// The next new location replaces the current entry instead of being added.
    Q_INVOKABLE void replaceNext() { m_replaceNext = true; }
    /// Stops following the router.
    void dispose();

Q_SIGNALS:
    /// Every change of the entries or the index.
    void changed();
    void canBackChanged();
    void canForwardChanged();

private:
    void onLocationChanged();
    void tell();
    void replay(int target, const QString& direction);

    QPointer<NavRouter> m_router;
    NavModalWatch* m_modalWatch;
    Logger m_logger;
    QStringList m_entries;
    int m_index = 0;
    QStringList m_replays;
    bool m_replaceNext = false;
    bool m_couldBack = false;
    bool m_couldForward = false;
    QMetaObject::Connection m_connection;
};

} // namespace pelmora
