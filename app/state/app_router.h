#pragma once

#include "state/nav_history.h"
#include "state/nav_router.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <memory>
#include <optional>

namespace pelmora {

/// The five sections of the application, in the order of the shell's branches.
enum class AppSection { compose, queue, activity, accounts, settings };

inline constexpr int appSectionCount = 5;

/// "Compose", "Queue", "Activity", "Accounts", "Settings".
QString appSectionLabel(AppSection section);
/// The first location of the section's branch: "/compose", "/queue", ...
QString appSectionLocation(AppSection section);
/// The settings page opened at one of its sections, by the section's title.
QString settingsSectionLocation(const QString& sectionTitle);
/// The section a settings location opens at: its "section" parameter; empty for none.
QString settingsSectionOf(const QVariantMap& parameters);

/// One entry of the route table.
struct RouteEntry {
    /// The path pattern; a segment starting with ':' is a parameter ("/activity/post/:id").
    QString pattern;
    AppSection section;
    /// Whether the page is pushed over its branch's first page (and shown with a transition).
    bool nested = false;
};

/// The route table of the application, in matching order.
const QList<RouteEntry>& appRoutes();

/// A location read against the route table.
struct RouteMatch {
    const RouteEntry* route = nullptr;
    /// The path without query or fragment.
    QString path;
    QVariantMap pathParameters;
    QVariantMap query;
};

/// Reads a location ("/activity/post/p1", "/compose?post=p1"); none for a location that names no page.
std::optional<RouteMatch> matchLocation(const QString& location);

/// How a branch's page stack went from one list of locations to the next.
enum class StackChange { none, push, pop, replace };
StackChange stackChangeOf(const QStringList& before, const QStringList& after);

/// Whether the stack went from `before` to `after` by a new query (or path parameters) of its top page
/// alone: same depth, same pages below, and a top location on the same route.
bool topLocationOnly(const QStringList& before, const QStringList& after);

/// What the view of a branch does to its pages to show the branch's stack.
enum class StackOperation {
    none,
    /// One page on top of those shown.
    push,
    /// The pages above the new stack's depth go.
    pop,
    /// The top page is kept and told its new location (a page that keeps its own state across locations).
    retarget,
    /// Every page goes and the whole stack is built anew.
    replace,
};

/// What the view does to go from `before` to `after`; `topTakesNewLocations` says whether the screen of
/// the top page shown keeps itself across locations of its route.
StackOperation stackOperationOf(const QStringList& before, const QStringList& after, bool topTakesNewLocations);

/// A page of a branch's view: the screen to build and what it is given.
struct SectionPage {
    Q_GADGET
    Q_PROPERTY(QString location MEMBER location CONSTANT)
    /// The registered screen; empty for the section's placeholder page.
    Q_PROPERTY(QUrl screen MEMBER screen CONSTANT)
    Q_PROPERTY(bool placeholder READ placeholder CONSTANT)
    /// The page's initial properties: "location", "parameters", "title", "nested" and, on a placeholder,
    /// "note".
    Q_PROPERTY(QVariantMap properties MEMBER properties CONSTANT)

public:
    QString location;
    QUrl screen;
    QVariantMap properties;

    bool placeholder() const { return screen.isEmpty(); }
};

/// The application's router: one shell with five branches, each with its own stack of pages kept while
/// another branch shows. It starts on "/compose". It also watches the popups open over the root navigator
/// (dialogs, sheets, menus), which the navigation history consults.
class AppRouter : public NavRouter {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace")
    Q_PROPERTY(int section READ sectionIndex NOTIFY locationChanged)
    Q_PROPERTY(QString location READ currentLocation NOTIFY locationChanged)
    Q_PROPERTY(bool popupOpen READ popupOpen NOTIFY popupsChanged)
    /// The sections shown since the router was made, in the order first shown: the shell builds a
    /// section's pages when it is first shown and keeps them.
    Q_PROPERTY(QList<int> visitedSections READ visitedSections NOTIFY visitedSectionsChanged)

public:
    static constexpr const char* initialLocation = "/compose";

    explicit AppRouter(QObject* parent = nullptr);

    QString currentLocation() const override;
    /// Shows the location in its branch: a branch's first page replaces that branch's stack, a nested page
    /// is pushed over the branch's first page. A location that names no page is refused with a line on the
    /// debug console and changes nothing.
    Q_INVOKABLE void go(const QString& location) override;

    AppSection section() const { return m_section; }
    int sectionIndex() const { return static_cast<int>(m_section); }
    /// Changes branch; the branch already showing goes back to its first page instead.
    Q_INVOKABLE void goSection(int section);
    /// Takes the top page off the showing branch when it has more than one.
    Q_INVOKABLE void pop();

    /// The locations stacked in a branch, first page first.
    Q_INVOKABLE QStringList stackOf(int section) const;
    /// The pages a new view of the branch builds, first page first (a list of SectionPage).
    Q_INVOKABLE QVariantList pagesOf(int section) const;
    /// The page that shows a location.
    SectionPage pageOf(const QString& location) const;

    const QList<int>& visitedSections() const { return m_visited; }

    /// The route pattern of a location ("" when none), its path parameters and its query.
    Q_INVOKABLE QString patternOf(const QString& location) const;
    Q_INVOKABLE QVariantMap parametersOf(const QString& location) const;

    /// What the page of a location without a screen says: plainly that there is nothing there yet.
    Q_INVOKABLE QString placeholderNote(const QString& location) const;

    /// Screens register the component that shows a route pattern; a pattern without one shows the
    /// section's placeholder page. Process-wide, so a new workspace's router finds them too.
    /// A screen that `takesNewLocations` keeps its own state across locations of its route (the add-account
    /// wizard's steps): it is told a new location in place instead of being built anew.
    static void registerScreen(const QString& pattern, const QUrl& component, bool takesNewLocations = false);
    /// Forgets every registered screen: a test of the shell's placeholders then sees them whatever another
    /// test of its process registered before.
    static void forgetScreens();
    Q_INVOKABLE QUrl screenFor(const QString& pattern) const;
    /// Whether the screen registered for the pattern takes new locations in place.
    bool screenTakesNewLocations(const QString& pattern) const;

    /// The popup watch of the root navigator.
    NavModalWatch* modalWatch() { return &m_modalWatch; }
    bool popupOpen() { return m_modalWatch.top() != nullptr; }
    /// A popup (dialog, sheet, menu) opened over the root navigator. `kind` is "dialog", "bottomSheet",
    /// "popupMenu" or "dropdown"; Back closes it (by its `close()`) when `dismissible`.
    Q_INVOKABLE void popupOpened(QObject* popup, const QString& kind, bool dismissible);
    /// Whether Back may close an open popup now: a sheet that comes to hold typing may not.
    Q_INVOKABLE void popupDismissible(QObject* popup, bool dismissible);
    Q_INVOKABLE void popupClosed(QObject* popup);

Q_SIGNALS:
    /// A branch's stack changed; the view of that branch applies exactly one of the four below.
    void stackChanged(int section);
    /// The page goes on top of the branch's view.
    void pagePushed(int section, const pelmora::SectionPage& page);
    /// The branch's view keeps its first `depth` pages.
    void pagesPopped(int section, int depth);
    /// The top page of the branch's view is told its new location and parameters.
    void topRetargeted(int section, const QString& location, const QVariantMap& parameters);
    /// The branch's view builds these pages anew (a list of SectionPage).
    void pagesReplaced(int section, const QVariantList& pages);
    void visitedSectionsChanged();
    void popupsChanged();

private:
    void show(AppSection section, QStringList stack);
    void tellView(AppSection section, const QStringList& before);
    void visit(AppSection section);

    AppSection m_section = AppSection::compose;
    std::array<QStringList, appSectionCount> m_stacks;
    QList<int> m_visited;
    std::shared_ptr<NavNavigator> m_rootNavigator;
    NavModalWatch m_modalWatch;
    QHash<QObject*, NavRoutePtr> m_popups;
};

} // namespace pelmora
