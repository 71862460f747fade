/*
 * Turns location strings into pages and keeps one stack of locations per section. A location is
 * matched against the route table, go and pop work out the new stack, and show stores it, compares
 * it with the old one and emits the page signal that fits. Screens registered by pattern sit in a
 * table shared by the whole process. A stack must not become empty, since the current location is
 * read from its end. Open popups are tracked apart from the stacks, as routes handed to the modal
 * watch.
 */
#include "state/app_router.h"

#include "platform/debug_console.h"

#include <QMetaObject>

namespace pelmora {

namespace {

struct SectionFacts {
    const char* label;
    const char* location;
};

// Indexed by the numeric value of AppSection, so the rows must stay in the order of the
// enumerators; swapping two would give a section the label and location of another.
constexpr std::array<SectionFacts, appSectionCount> sectionFacts = { {
    { "Compose", "/compose" },
    { "Queue", "/queue" },
    { "Activity", "/activity" },
    { "Accounts", "/accounts" },
    { "Settings", "/settings" },
} };

std::optional<AppSection> sectionAt(int index)
{
    if (index < 0 || index >= appSectionCount)
        return std::nullopt;
    return static_cast<AppSection>(index);
}

struct RegisteredScreen {
    QUrl component;
    bool takesNewLocations = false;
};

QHash<QString, RegisteredScreen>& screens()
{
    static QHash<QString, RegisteredScreen> registered;
    return registered;
}

// Splits on '&' and '=' before decoding, so an encoded separator stays inside its value:
// "q=a%26b&flag&=x" gives q as "a&b" and flag as an empty string, and drops the last pair because
// it has no name. A name that comes twice keeps its later value.
QVariantMap readQuery(QStringView query)
{
    QVariantMap parameters;
    for (const QStringView pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        const QStringView key = equals < 0 ? pair : pair.left(equals);
        const QStringView value = equals < 0 ? QStringView() : pair.mid(equals + 1);
        const QString name = QUrl::fromPercentEncoding(key.toUtf8());
        if (!name.isEmpty())
            parameters.insert(name, QUrl::fromPercentEncoding(value.toUtf8()));
    }
    return parameters;
}

NavRouteKind popupKindOf(const QString& kind)
{
    if (kind == QLatin1String("bottomSheet"))
        return NavRouteKind::bottomSheet;
    if (kind == QLatin1String("popupMenu"))
        return NavRouteKind::popupMenu;
    if (kind == QLatin1String("dropdown"))
        return NavRouteKind::dropdown;
    return NavRouteKind::dialog;
}

} // namespace

QString appSectionLabel(AppSection section)
{
    return QString::fromLatin1(sectionFacts.at(static_cast<std::size_t>(section)).label);
}

QString appSectionLocation(AppSection section)
{
    return QString::fromLatin1(sectionFacts.at(static_cast<std::size_t>(section)).location);
}

QString settingsSectionLocation(const QString& sectionTitle)
{
    return QStringLiteral("/settings?section=") + QString::fromLatin1(QUrl::toPercentEncoding(sectionTitle));
}

QString settingsSectionOf(const QVariantMap& parameters)
{
    return parameters.value(QStringLiteral("section")).toString();
}

// Built once and not changed afterwards, because RouteMatch points into this list and
// topLocationOnly compares routes by address.
const QList<RouteEntry>& appRoutes()
{
    static const QList<RouteEntry> routes = {
        { QStringLiteral("/compose"), AppSection::compose, false },
        { QStringLiteral("/queue"), AppSection::queue, false },
        { QStringLiteral("/activity"), AppSection::activity, false },
        { QStringLiteral("/activity/post/:id"), AppSection::activity, true },
        { QStringLiteral("/accounts"), AppSection::accounts, false },
        { QStringLiteral("/accounts/add"), AppSection::accounts, true },
        { QStringLiteral("/accounts/edit"), AppSection::accounts, true },
        { QStringLiteral("/accounts/sign-ins"), AppSection::accounts, true },
        { QStringLiteral("/settings"), AppSection::settings, false },
    };
    return routes;
}

// Cuts off the fragment first, so a '?' after the '#' does not start a query. In
// "/compose?post=p1#top" the '#' is at 16 and the '?' at 8, which leaves the path "/compose" and
// the seven characters "post=p1" as the query.
std::optional<RouteMatch> matchLocation(const QString& location)
{
    qsizetype end = location.size();
    const qsizetype fragment = location.indexOf(QLatin1Char('#'));
    if (fragment >= 0)
        end = fragment;
    const qsizetype question = location.left(end).indexOf(QLatin1Char('?'));
    const QString path = location.left(question >= 0 ? question : end);
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // Empty segments count: "/queue/" splits into "queue" and "", which fits no route.
    const QStringList segments = path.mid(1).split(QLatin1Char('/'));
    for (const RouteEntry& route : appRoutes()) {
        const QStringList expected = route.pattern.mid(1).split(QLatin1Char('/'));
        if (expected.size() != segments.size())
            continue;
        QVariantMap parameters;
        bool matches = true;
        for (qsizetype i = 0; i < expected.size() && matches; ++i) {
            if (expected[i].startsWith(QLatin1Char(':'))) {
                // Parameter segments are decoded, fixed ones are compared as written. Decoding
                // after the split lets an id hold an encoded slash. An empty value fails the
                // route, so "/activity/post/" names no page.
                const QString value = QUrl::fromPercentEncoding(segments[i].toUtf8());
                matches = !value.isEmpty();
                parameters.insert(expected[i].mid(1), value);
            } else {
                matches = expected[i] == segments[i];
            }
        }
        if (!matches)
            continue;
        RouteMatch match;
        match.route = &route;
        match.path = path;
        match.pathParameters = parameters;
        if (question >= 0)
            match.query = readQuery(QStringView(location).mid(question + 1, end - question - 1));
        return match;
    }
    return std::nullopt;
}

// A push adds exactly one page and a pop may drop several, both with the pages below unchanged.
// With A, B and C as locations, [A] to [A, B] is a push, [A, B, C] to [A] a pop, and [A, B] to [A,
// C] or [A] to [A, B, C] a replace.
StackChange stackChangeOf(const QStringList& before, const QStringList& after)
{
    if (before == after)
        return StackChange::none;
    if (after.size() == before.size() + 1 && after.mid(0, before.size()) == before)
        return StackChange::push;
    if (after.size() < before.size() && !after.isEmpty() && before.mid(0, after.size()) == after)
        return StackChange::pop;
    return StackChange::replace;
}

bool topLocationOnly(const QStringList& before, const QStringList& after)
{
    if (before.isEmpty() || before.size() != after.size() || before == after)
        return false;
    if (before.mid(0, before.size() - 1) != after.mid(0, after.size() - 1))
        return false;
    // Tops that differ as text can still share a route: "/activity/post/p1" and
    // "/activity/post/p2" both match "/activity/post/:id". If either matches no route, the answer
    // is false.
    const auto top = matchLocation(after.constLast());
    const auto previous = matchLocation(before.constLast());
    return top && previous && top->route == previous->route;
}

StackOperation stackOperationOf(const QStringList& before, const QStringList& after, bool topTakesNewLocations)
{
    switch (stackChangeOf(before, after)) {
    case StackChange::none:
        return StackOperation::none;
    case StackChange::push:
        return StackOperation::push;
    case StackChange::pop:
        return StackOperation::pop;
    case StackChange::replace:
        break;
    }
    return topTakesNewLocations && topLocationOnly(before, after) ? StackOperation::retarget : StackOperation::replace;
}

AppRouter::AppRouter(QObject* parent)
    : NavRouter(parent)
    , m_rootNavigator(std::make_shared<NavNavigator>())
    , m_modalWatch(m_rootNavigator)
{
    for (int i = 0; i < appSectionCount; ++i)
        m_stacks.at(static_cast<std::size_t>(i)) = { appSectionLocation(static_cast<AppSection>(i)) };
    m_visited.append(static_cast<int>(m_section));
}

QString AppRouter::currentLocation() const
{
    return m_stacks.at(static_cast<std::size_t>(m_section)).constLast();
}

// The one place that changes a stack after construction. The new stack must not be empty, and the
// old one is copied before the move because tellView compares the two.
void AppRouter::show(AppSection section, QStringList stack)
{
    const QString before = currentLocation();
    auto& current = m_stacks.at(static_cast<std::size_t>(section));
    const QStringList shown = current;
    const bool stackMoved = current != stack;
    current = std::move(stack);
    m_section = section;
    if (stackMoved) {
        tellView(section, shown);
        Q_EMIT stackChanged(static_cast<int>(section));
    }
    // After the step: a view made for a section shown for the first time builds the stack as it is now.
    visit(section);
    if (stackMoved || before != currentLocation())
        Q_EMIT locationChanged();
}

void AppRouter::tellView(AppSection section, const QStringList& before)
{
    const int index = static_cast<int>(section);
    const QStringList& after = m_stacks.at(static_cast<std::size_t>(section));
    // Asks about the page that was on top before the change, as that is the one the view still
    // holds.
    const bool keepsTop = !before.isEmpty() && screenTakesNewLocations(patternOf(before.constLast()));
    switch (stackOperationOf(before, after, keepsTop)) {
    case StackOperation::none:
        return;
    case StackOperation::push:
        Q_EMIT pagePushed(index, pageOf(after.constLast()));
        return;
    case StackOperation::pop:
        Q_EMIT pagesPopped(index, static_cast<int>(after.size()));
        return;
    case StackOperation::retarget:
        Q_EMIT topRetargeted(index, after.constLast(), parametersOf(after.constLast()));
        return;
    case StackOperation::replace:
        Q_EMIT pagesReplaced(index, pagesOf(index));
        return;
    }
}

void AppRouter::visit(AppSection section)
{
    const int index = static_cast<int>(section);
    if (m_visited.contains(index))
        return;
    m_visited.append(index);
    Q_EMIT visitedSectionsChanged();
}

void AppRouter::go(const QString& location)
{
    const auto match = matchLocation(location);
    if (!match) {
        debugPrint(QStringLiteral("No page at ") + location);
        return;
    }
    const AppSection section = match->route->section;
    // The stack is built afresh, not added to: "/activity/post/p1" gives ["/activity",
    // "/activity/post/p1"], and going on to p2 swaps the top entry, so go leaves at most two pages
    // in a section.
    if (match->route->nested)
        show(section, { appSectionLocation(section), location });
    else
        show(section, { location });
}

void AppRouter::goSection(int index)
{
    const auto section = sectionAt(index);
    if (!section)
        return;
    // Choosing the showing section again goes through show, so ["/accounts", "/accounts/add"]
    // becomes ["/accounts"] and the view gets a pop.
    if (*section == m_section) {
        show(*section, { appSectionLocation(*section) });
        return;
    }
    // The other section keeps its own stack, so no page signal is needed here.
    const QString before = currentLocation();
    m_section = *section;
    visit(*section);
    if (before != currentLocation())
        Q_EMIT locationChanged();
}

void AppRouter::pop()
{
    auto stack = m_stacks.at(static_cast<std::size_t>(m_section));
    // The first page stays, which keeps the stack from becoming empty.
    if (stack.size() < 2)
        return;
    stack.removeLast();
    show(m_section, stack);
}

QStringList AppRouter::stackOf(int index) const
{
    const auto section = sectionAt(index);
    return section ? m_stacks.at(static_cast<std::size_t>(*section)) : QStringList();
}

QVariantList AppRouter::pagesOf(int index) const
{
    QVariantList pages;
    for (const QString& location : stackOf(index))
        pages.append(QVariant::fromValue(pageOf(location)));
    return pages;
}

SectionPage AppRouter::pageOf(const QString& location) const
{
    const auto match = matchLocation(location);
    SectionPage page;
    page.location = location;
    page.screen = match ? screenFor(match->route->pattern) : QUrl();
    page.properties = {
        { QStringLiteral("location"), location },
        { QStringLiteral("parameters"), parametersOf(location) },
        { QStringLiteral("title"), match ? appSectionLabel(match->route->section) : QString() },
        { QStringLiteral("nested"), match && match->route->nested },
    };
    // Only the placeholder page has a note to show.
    if (page.placeholder())
        page.properties.insert(QStringLiteral("note"), placeholderNote(location));
    return page;
}

QString AppRouter::patternOf(const QString& location) const
{
    const auto match = matchLocation(location);
    return match ? match->route->pattern : QString();
}

QVariantMap AppRouter::parametersOf(const QString& location) const
{
    const auto match = matchLocation(location);
    if (!match)
        return {};
    QVariantMap parameters = match->query;
    // Path parameters are written last and win over a query entry of the same name:
    // "/activity/post/p1?id=x" gives id as "p1".
    for (auto it = match->pathParameters.cbegin(); it != match->pathParameters.cend(); ++it)
        parameters.insert(it.key(), it.value());
    return parameters;
}

QString AppRouter::placeholderNote(const QString& location) const
{
    if (patternOf(location) == QStringLiteral("/settings"))
        return QStringLiteral("Nothing can be changed here yet: PELMORA uses its default settings for now.");
    return QStringLiteral("This page is not there yet.");
}

void AppRouter::registerScreen(const QString& pattern, const QUrl& component, bool takesNewLocations)
{
    screens().insert(pattern, { component, takesNewLocations });
}

void AppRouter::forgetScreens()
{
    screens().clear();
}

QUrl AppRouter::screenFor(const QString& pattern) const
{
    return screens().value(pattern).component;
}

bool AppRouter::screenTakesNewLocations(const QString& pattern) const
{
    const auto found = screens().constFind(pattern);
    // An entry with an empty component counts as no screen: its page is the placeholder, which is
    // replaced for a new location.
    return found != screens().cend() && !found->component.isEmpty() && found->takesNewLocations;
}

void AppRouter::popupOpened(QObject* popup, const QString& kind, bool dismissible)
{
    // Taking an open popup twice would push a second route and leave the first in the watch with
    // no entry here to pop it by.
    if (!popup || m_popups.contains(popup))
        return;
    auto route = std::make_shared<NavRoute>();
    route->kind = popupKindOf(kind);
    route->dismissibleFromOutside = dismissible;
    route->navigator = m_rootNavigator;
    // The route may outlive the popup, so it holds a QPointer that turns null when the popup is
    // destroyed. The close call goes by name because the popup is known here only as a QObject.
    QPointer<QObject> guard(popup);
    route->maybePop = [guard] {
        if (guard)
            QMetaObject::invokeMethod(guard.data(), "close");
    };
    m_popups.insert(popup, route);
    m_modalWatch.didPush(route);
    // Covers a popup destroyed without being reported closed.
    connect(popup, &QObject::destroyed, this, [this, popup] { popupClosed(popup); });
    Q_EMIT popupsChanged();
}

void AppRouter::popupDismissible(QObject* popup, bool dismissible)
{
    if (const NavRoutePtr route = m_popups.value(popup))
        route->dismissibleFromOutside = dismissible;
}

void AppRouter::popupClosed(QObject* popup)
{
    // Taking the entry out first makes a second call for the same popup do nothing.
    const NavRoutePtr route = m_popups.take(popup);
    if (!route)
        return;
    route->active = false;
    m_modalWatch.didPop(route);
    // Without this, a popup opened and closed several times would gather one destroyed connection
    // per opening.
    if (popup)
        disconnect(popup, &QObject::destroyed, this, nullptr);
    Q_EMIT popupsChanged();
}

} // namespace pelmora

#include "moc_app_router.cpp"
#include "moc_nav_router.cpp"
