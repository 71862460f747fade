/*
 * Checks navigation from its smallest part upwards: reading a location, comparing two page stacks,
 * the router that keeps one stack for each section, and the history laid over it. The reading and
 * comparing functions are tried with tables of cases. The router is driven by go, goSection and
 * pop, and judged by its stacks and by signals counted with QSignalSpy. Registered screens are
 * static and so shared by the routers of a process, which is why the test that registers them
 * clears them before and after.
 */
#include "state/app_router.h"
#include "state/nav_history.h"

#include <QObject>
#include <QSignalSpy>
#include <QUrl>
#include <QVariantList>

#include <gtest/gtest.h>

#include <array>

namespace pelmora {
namespace {

// matchLocation turns a location into a route plus two maps, one for the parts of the path named
// in the pattern and one for the query, or into nothing when no route fits.
TEST(AppRoutes, ReadLocationsWithTheirParameters)
{
    struct Case {
        const char* location;
        const char* pattern;
        AppSection section;
        QVariantMap path;
        QVariantMap query;
    };
    // Decoding has to come after splitting. "/activity/post/p%2F1" gives the id "p/1"; decoded
    // first, it would have one segment too many and match nothing, like "/activity/post/a/b"
    // below. A fragment such as "#top" ends up in neither map.
    const Case cases[] = {
        { "/compose", "/compose", AppSection::compose, {}, {} },
        { "/compose?post=p%201", "/compose", AppSection::compose, {},
            { { QStringLiteral("post"), QStringLiteral("p 1") } } },
        { "/queue", "/queue", AppSection::queue, {}, {} },
        { "/activity/post/p%2F1", "/activity/post/:id", AppSection::activity,
            { { QStringLiteral("id"), QStringLiteral("p/1") } }, {} },
        { "/accounts/add?step=connect&platform=mastodon&tier=openApi", "/accounts/add", AppSection::accounts, {},
            { { QStringLiteral("step"), QStringLiteral("connect") },
                { QStringLiteral("platform"), QStringLiteral("mastodon") },
                { QStringLiteral("tier"), QStringLiteral("openApi") } } },
        { "/accounts/sign-ins", "/accounts/sign-ins", AppSection::accounts, {}, {} },
        { "/settings#top", "/settings", AppSection::settings, {}, {} },
    };
    for (const Case& c : cases) {
        const auto match = matchLocation(QString::fromUtf8(c.location));
        // Stops here on a miss, because the checks below dereference the match.
        ASSERT_TRUE(match) << c.location;
        EXPECT_EQ(match->route->pattern, QString::fromUtf8(c.pattern)) << c.location;
        EXPECT_EQ(match->route->section, c.section) << c.location;
        EXPECT_EQ(match->pathParameters, c.path) << c.location;
        EXPECT_EQ(match->query, c.query) << c.location;
    }
    // A pattern has to be met as a whole: a missing or empty id fails, and so does a segment too
    // many or a location without its leading slash.
    for (const char* bad : { "", "compose", "/nowhere", "/activity/post", "/activity/post/", "/activity/post/a/b" })
        EXPECT_FALSE(matchLocation(QString::fromUtf8(bad))) << bad;
}

// Each section keeps a stack of its own. Showing another section leaves it alone, and choosing the
// section already showing cuts it back to its first page.
TEST(AppRouter, StartsOnComposeAndKeepsEachBranchsPagesWhileAnotherShows)
{
    AppRouter router;
    EXPECT_EQ(router.currentLocation(), QStringLiteral("/compose"));
    // Attached after construction, so the starting location is not counted.
    QSignalSpy locations(&router, &NavRouter::locationChanged);

    router.goSection(static_cast<int>(AppSection::queue));
    EXPECT_EQ(router.currentLocation(), QStringLiteral("/queue"));
    // From the queue, a post opens in the activity branch over its list.
    router.go(QStringLiteral("/activity/post/p1"));
    EXPECT_EQ(router.section(), AppSection::activity);
    // Only the post was asked for, yet the activity list is put beneath it, so going back from the
    // post has a page to land on.
    EXPECT_EQ(router.stackOf(2), (QStringList { QStringLiteral("/activity"), QStringLiteral("/activity/post/p1") }));
    EXPECT_EQ(router.stackOf(1), QStringList { QStringLiteral("/queue") });

    router.goSection(static_cast<int>(AppSection::compose));
    router.goSection(static_cast<int>(AppSection::activity));
    EXPECT_EQ(router.currentLocation(), QStringLiteral("/activity/post/p1")) << "the branch kept its page";
    // The section already showing goes back to its first page.
    router.goSection(static_cast<int>(AppSection::activity));
    EXPECT_EQ(router.stackOf(2), QStringList { QStringLiteral("/activity") });
    // One signal for each move: to the queue, to the post, to compose, back to the post, and to
    // the activity list. The move from the queue to the post changes both the section and its
    // stack, but still counts once.
    EXPECT_EQ(locations.count(), 5);

    // A location that names no page changes nothing.
    router.go(QStringLiteral("/nowhere"));
    EXPECT_EQ(router.currentLocation(), QStringLiteral("/activity"));
    // The count stays at 5, so an unknown location is not even announced as a change to the same
    // place.
    EXPECT_EQ(locations.count(), 5);
}

// stackChangeOf only compares two lists of locations and needs no router.
TEST(AppRouter, TellsTheViewHowAStackChanged)
{
    struct Case {
        QStringList before;
        QStringList after;
        StackChange change;
    };
    // A stack that continues the old one is a push, even when the old one was empty, and a stack
    // cut short is a pop. Equal length with another location on top is a replace, as from "/a" to
    // "/b".
    const Case cases[] = {
        { { QStringLiteral("/a") }, { QStringLiteral("/a") }, StackChange::none },
        { { QStringLiteral("/a") }, { QStringLiteral("/a"), QStringLiteral("/a/b") }, StackChange::push },
        { { QStringLiteral("/a"), QStringLiteral("/a/b") }, { QStringLiteral("/a") }, StackChange::pop },
        { { QStringLiteral("/a"), QStringLiteral("/a/b") }, { QStringLiteral("/a"), QStringLiteral("/a/c") },
            StackChange::replace },
        { {}, { QStringLiteral("/a") }, StackChange::push },
        { { QStringLiteral("/a") }, { QStringLiteral("/b") }, StackChange::replace },
    };
    for (const Case& c : cases)
        EXPECT_EQ(stackChangeOf(c.before, c.after), c.change)
            << c.before.join(u',').toStdString() << " -> " << c.after.join(u',').toStdString();
}

// Finds the case where a page could stay and merely be told its new location: the pages below are
// equal and the top keeps its route while its location differs.
TEST(AppRouter, TellsWhenOnlyTheTopPagesLocationChangedOnItsRoute)
{
    // Fixed for all the cases; only the stack before it varies.
    const QStringList after { QStringLiteral("/accounts"), QStringLiteral("/accounts/add?step=tier&platform=lemmy") };
    struct Case {
        QStringList before;
        bool topOnly;
    };
    // From "/accounts/add" or from another step of it, only the query differs, so the answer is
    // true. An identical stack is false because nothing changed, and "/accounts/sign-ins" is false
    // because it is another route at the same depth.
    const Case cases[] = {
        { { QStringLiteral("/accounts"), QStringLiteral("/accounts/add") }, true },
        { { QStringLiteral("/accounts"), QStringLiteral("/accounts/add?step=done&account=a") }, true },
        { { QStringLiteral("/accounts"), QStringLiteral("/accounts/add?step=tier&platform=lemmy") }, false },
        { { QStringLiteral("/accounts"), QStringLiteral("/accounts/sign-ins") }, false },
        { { QStringLiteral("/accounts") }, false },
        { {}, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(topLocationOnly(c.before, after), c.topOnly) << c.before.join(u',').toStdString();
}

// stackOperationOf makes the same comparison but adds whether the top page can take a new
// location, and so decides between telling that page and building it anew.
TEST(AppRouter, DecidesWhatTheViewDoesToItsPages)
{
    const QString accounts = QStringLiteral("/accounts");
    const QString wizard = QStringLiteral("/accounts/add?step=tier");
    const QString nextStep = QStringLiteral("/accounts/add?step=connect&platform=lemmy");
    const QString signIns = QStringLiteral("/accounts/sign-ins");
    // The flag describes the page on top. In the cases below it matters only where the route stays
    // and the location changes.
    struct Case {
        QStringList before;
        QStringList after;
        bool topTakesNewLocations;
        StackOperation operation;
    };
    // The pair from wizard to nextStep appears twice and differs only in the flag: true gives
    // retarget, false gives replace. The last case goes from two pages to one, but it is no pop,
    // because the page left is not the one that lay beneath.
    const Case cases[] = {
        { { accounts }, { accounts }, false, StackOperation::none },
        { { accounts }, { accounts, wizard }, false, StackOperation::push },
        { {}, { accounts }, false, StackOperation::push },
        { { accounts, wizard }, { accounts }, true, StackOperation::pop },
        // A new step of a page that keeps itself: told in place; of one that does not: built anew.
        { { accounts, wizard }, { accounts, nextStep }, true, StackOperation::retarget },
        { { accounts, wizard }, { accounts, nextStep }, false, StackOperation::replace },
        // Another route on top, or another branch root, is a new stack even for such a page.
        { { accounts, wizard }, { accounts, signIns }, true, StackOperation::replace },
        { { accounts }, { QStringLiteral("/accounts?tab=2") }, true, StackOperation::retarget },
        { { QStringLiteral("/queue") }, { accounts }, true, StackOperation::replace },
        { { accounts, wizard }, { QStringLiteral("/compose") }, true, StackOperation::replace },
    };
    for (const Case& c : cases)
        EXPECT_EQ(stackOperationOf(c.before, c.after, c.topTakesNewLocations), c.operation)
            << c.before.join(u',').toStdString() << " -> " << c.after.join(u',').toStdString();
}

// Follows the signals a view listens to: each change of a stack must arrive as exactly one of
// push, pop, retarget or replace, carrying what the view needs to carry it out.
TEST(AppRouter, TellsEachBranchsViewTheOneStepToApply)
{
    // Screens registered by an earlier test in the same process would turn the placeholder
    // expected below into a real page.
    AppRouter::forgetScreens();
    // The last argument marks a page that takes new locations itself, which makes its next step a
    // retarget. The post's registration leaves it out.
    AppRouter::registerScreen(QStringLiteral("/accounts/add"), QUrl(QStringLiteral("qrc:/Wizard.qml")), true);
    AppRouter::registerScreen(QStringLiteral("/activity/post/:id"), QUrl(QStringLiteral("qrc:/Post.qml")));
    AppRouter router;
    QSignalSpy pushed(&router, &AppRouter::pagePushed);
    QSignalSpy popped(&router, &AppRouter::pagesPopped);
    QSignalSpy retargeted(&router, &AppRouter::topRetargeted);
    QSignalSpy replaced(&router, &AppRouter::pagesReplaced);
    // The counts of all four signals, in the order pushed, popped, retargeted, replaced. Comparing
    // them together shows that the expected signal came and also that no other came with it.
    const auto steps = [&] {
        return std::array<qsizetype, 4> { pushed.count(), popped.count(), retargeted.count(), replaced.count() };
    };
    const int activity = static_cast<int>(AppSection::activity);
    const int accounts = static_cast<int>(AppSection::accounts);

    router.go(QStringLiteral("/activity/post/p%201"));
    // The router came from compose, but the step concerns only the activity stack, which grew from
    // its list to list and post.
    ASSERT_EQ(steps(), (std::array<qsizetype, 4> { 1, 0, 0, 0 }));
    EXPECT_EQ(pushed.at(0).at(0).toInt(), activity);
    const auto post = pushed.at(0).at(1).value<SectionPage>();
    EXPECT_EQ(post.screen, QUrl(QStringLiteral("qrc:/Post.qml")));
    EXPECT_FALSE(post.placeholder());
    // The location keeps its encoding, "p%201", so it can be used again as a location, while the
    // parameters carry the decoded "p 1".
    EXPECT_EQ(post.properties.value(QStringLiteral("location")).toString(), QStringLiteral("/activity/post/p%201"));
    EXPECT_EQ(post.properties.value(QStringLiteral("parameters")).toMap(),
        (QVariantMap { { QStringLiteral("id"), QStringLiteral("p 1") } }));
    // The title is the section's, and nested is set because the post lies over the section's first
    // page.
    EXPECT_EQ(post.properties.value(QStringLiteral("title")).toString(), QStringLiteral("Activity"));
    EXPECT_TRUE(post.properties.value(QStringLiteral("nested")).toBool());
    // Only a page without a registered screen carries a note, as the accounts page further down
    // does.
    EXPECT_FALSE(post.properties.contains(QStringLiteral("note")));

    router.pop();
    ASSERT_EQ(steps(), (std::array<qsizetype, 4> { 1, 1, 0, 0 }));
    // The section, then how many pages to take off.
    EXPECT_EQ(popped.at(0), (QVariantList { activity, 1 }));

    // The first call puts the wizard over the accounts page, a push. The second changes only its
    // query, and since the wizard was registered as taking new locations, the same page is kept
    // and told.
    router.go(QStringLiteral("/accounts/add?step=tier"));
    router.go(QStringLiteral("/accounts/add?step=connect&platform=lemmy"));
    ASSERT_EQ(steps(), (std::array<qsizetype, 4> { 2, 1, 1, 0 }));
    // The parameters here come from the query, whereas the post's id came from the path; a page
    // gets both kinds in the same sort of map.
    EXPECT_EQ(retargeted.at(0),
        (QVariantList { accounts, QStringLiteral("/accounts/add?step=connect&platform=lemmy"),
            QVariantMap { { QStringLiteral("step"), QStringLiteral("connect") },
                { QStringLiteral("platform"), QStringLiteral("lemmy") } } }));

    // Another page on top: the branch is built anew, its first page a placeholder with its note.
    router.go(QStringLiteral("/accounts/sign-ins"));
    ASSERT_EQ(steps(), (std::array<qsizetype, 4> { 2, 1, 1, 1 }));
    EXPECT_EQ(replaced.at(0).at(0).toInt(), accounts);
    // A replace hands over the whole stack from its first page up, not just the page that changed.
    const QVariantList pages = replaced.at(0).at(1).toList();
    ASSERT_EQ(pages.size(), 2);
    const auto first = pages.at(0).value<SectionPage>();
    // No screen was registered for "/accounts", so the page is still listed, but as a placeholder
    // with a note to show.
    EXPECT_TRUE(first.placeholder());
    EXPECT_EQ(first.location, QStringLiteral("/accounts"));
    EXPECT_EQ(first.properties.value(QStringLiteral("note")).toString(), QStringLiteral("This page is not there yet."));
    EXPECT_FALSE(first.properties.value(QStringLiteral("nested")).toBool());
    EXPECT_EQ(pages.at(1).value<SectionPage>().location, QStringLiteral("/accounts/sign-ins"));
    EXPECT_EQ(router.pagesOf(accounts).size(), 2) << "a view made now builds the same pages";

    // Changing branch moves no stack; going to the one showing takes it back to its first page.
    router.goSection(static_cast<int>(AppSection::queue));
    // The queue's stack was already there with its one page, so showing it is a change of section
    // and no step.
    EXPECT_EQ(steps(), (std::array<qsizetype, 4> { 2, 1, 1, 1 }));
    router.goSection(static_cast<int>(AppSection::queue));
    // The second call would go back to the first page, but the queue already shows it, so there is
    // nothing to tell.
    EXPECT_EQ(steps(), (std::array<qsizetype, 4> { 2, 1, 1, 1 }));
    // Leaves the shared registry empty for tests that run later in this process.
    AppRouter::forgetScreens();
}

// Sections are noted when first shown, so a view can build a section's pages then and keep them.
// The test also fixes the order of signals at such a first visit.
TEST(AppRouter, RemembersTheSectionsShownSoTheirPagesAreMadeOnce)
{
    AppRouter router;
    QSignalSpy visited(&router, &AppRouter::visitedSectionsChanged);
    // Compose is showing from the start, so it counts as visited without any call.
    EXPECT_EQ(router.visitedSections(), QList<int> { 0 });
    router.goSection(static_cast<int>(AppSection::settings));
    // A view made when its section is first shown builds the stack as it is then, and is told no step of it.
    QSignalSpy pushed(&router, &AppRouter::pagePushed);
    // Starts at -1 so that a handler that never ran is not mistaken for one that saw no pushes.
    qsizetype pushedBeforeVisit = -1;
    QStringList stackAtVisit;
    // Looks at the router at the very moment the visit is announced. If the push were signalled
    // only after it, a view built here would already hold the post and then be told to add it
    // again.
    QObject::connect(&router, &AppRouter::visitedSectionsChanged, &router, [&] {
        pushedBeforeVisit = pushed.count();
        stackAtVisit = router.stackOf(static_cast<int>(AppSection::activity));
    });
    router.go(QStringLiteral("/activity/post/p1"));
    EXPECT_EQ(pushedBeforeVisit, 1);
    EXPECT_EQ(stackAtVisit, (QStringList { QStringLiteral("/activity"), QStringLiteral("/activity/post/p1") }));
    router.goSection(static_cast<int>(AppSection::compose));
    router.goSection(static_cast<int>(AppSection::settings));
    // Kept in the order of first showing, not by number, and returning to compose and settings
    // adds no second entry.
    EXPECT_EQ(router.visitedSections(), (QList<int> { 0, 4, 2 }));
    // Settings and activity were new; the two returns announced nothing.
    EXPECT_EQ(visited.count(), 2);
}

// NavHistory records the router's locations across sections. While a popup is open, the modal
// watch it shares with the router decides whether Back closes that popup, does nothing, or moves.
TEST(AppRouter, HistoryStepsThroughTheRoutersLocationsAndPopupsHoldIt)
{
    AppRouter router;
    // Works on the router and the watch the router gave out, so it is declared after the router
    // and destroyed before it.
    NavHistory history(&router, router.modalWatch());
    EXPECT_FALSE(history.canBack());
    EXPECT_FALSE(history.canForward());

    router.goSection(static_cast<int>(AppSection::queue));
    router.go(QStringLiteral("/accounts/sign-ins"));
    EXPECT_EQ(history.entries(),
        (QStringList { QStringLiteral("/compose"), QStringLiteral("/queue"), QStringLiteral("/accounts/sign-ins") }));
    // Stepping back keeps the later entry: "/accounts/sign-ins" stays ahead and is reached again
    // at the end of this test.
    history.back();
    EXPECT_EQ(router.currentLocation(), QStringLiteral("/queue"));

    // A dialog over the root navigator: Forward waits, Back closes it.
    QObject dialog;
    int closed = 0;
    // A plain QObject is enough, since the router uses it only as the popup's identity. The last
    // argument says whether Back may close it.
    router.popupOpened(&dialog, QStringLiteral("dialog"), true);
    EXPECT_TRUE(router.popupOpen());
    EXPECT_NE(router.modalWatch()->top(), nullptr);
    history.forward();
    EXPECT_EQ(router.currentLocation(), QStringLiteral("/queue"));
    router.modalWatch()->top()->maybePop = [&closed] { ++closed; };
    history.back();
    EXPECT_EQ(closed, 1);
    // The same Back that closes a popup must not move the history as well.
    EXPECT_EQ(router.currentLocation(), QStringLiteral("/queue"));
    router.popupClosed(&dialog);
    EXPECT_FALSE(router.popupOpen());
    EXPECT_EQ(router.modalWatch()->top(), nullptr);

    // A dialog that comes to hold what the person typed keeps Back from closing it, until it no longer does.
    QObject typing;
    int typingClosed = 0;
    router.popupOpened(&typing, QStringLiteral("dialog"), true);
    router.modalWatch()->top()->maybePop = [&typingClosed] { ++typingClosed; };
    // Changed while the popup is open, so the answer is read at each Back and not fixed when the
    // popup opened.
    router.popupDismissible(&typing, false);
    history.back();
    EXPECT_EQ(typingClosed, 0);
    router.popupDismissible(&typing, true);
    history.back();
    EXPECT_EQ(typingClosed, 1);
    router.popupClosed(&typing);
    // Calls for a popup already reported closed must be harmless and must not put it back on the
    // watch.
    router.popupDismissible(&typing, false); // closed: nothing to change
    EXPECT_FALSE(router.popupOpen());

    // One that may not be closed keeps Back where it is.
    auto locked = std::make_unique<QObject>();
    // Held by a unique_ptr so that it can be destroyed below without a call to popupClosed.
    router.popupOpened(locked.get(), QStringLiteral("dialog"), false);
    history.back();
    // Holds for this Back and also for the earlier ones: none of them moved the history while a
    // popup was open.
    EXPECT_EQ(router.currentLocation(), QStringLiteral("/queue"));
    locked.reset();
    EXPECT_FALSE(router.popupOpen()) << "a popup that went away leaves the watch";
    // With the watch empty, Forward works again, and the entry ahead has survived the Forward that
    // was held and the Backs that went to popups.
    history.forward();
    EXPECT_EQ(router.currentLocation(), QStringLiteral("/accounts/sign-ins"));
}

} // namespace
} // namespace pelmora
