#include "state/app_router.h"
#include "state/nav_history.h"

#include <QObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(AppRoutes, ReadLocationsWithTheirParameters)
{
    struct Case {
        const char* location;
        const char* pattern;
        AppSection section;
        QVariantMap path;
        QVariantMap query;
    };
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
        ASSERT_TRUE(match) << c.location;
        EXPECT_EQ(match->route->pattern, QString::fromUtf8(c.pattern)) << c.location;
        EXPECT_EQ(match->route->section, c.section) << c.location;
        EXPECT_EQ(match->pathParameters, c.path) << c.location;
        EXPECT_EQ(match->query, c.query) << c.location;
    }
    for (const char* bad : { "", "compose", "/nowhere", "/activity/post", "/activity/post/", "/activity/post/a/b" })
        EXPECT_FALSE(matchLocation(QString::fromUtf8(bad))) << bad;
}

TEST(AppRouter, StartsOnComposeAndKeepsEachBranchsPagesWhileAnotherShows)
{
    AppRouter router;
    EXPECT_EQ(router.currentLocation(), QStringLiteral("/compose"));
    QSignalSpy locations(&router, &NavRouter::locationChanged);

    router.goSection(static_cast<int>(AppSection::queue));
    EXPECT_EQ(router.currentLocation(), QStringLiteral("/queue"));
    // From the queue, a post opens in the activity branch over its list.
    router.go(QStringLiteral("/activity/post/p1"));
    EXPECT_EQ(router.section(), AppSection::activity);
    EXPECT_EQ(router.stackOf(2), (QStringList { QStringLiteral("/activity"), QStringLiteral("/activity/post/p1") }));
    EXPECT_EQ(router.stackOf(1), QStringList { QStringLiteral("/queue") });

    router.goSection(static_cast<int>(AppSection::compose));
    router.goSection(static_cast<int>(AppSection::activity));
    EXPECT_EQ(router.currentLocation(), QStringLiteral("/activity/post/p1")) << "the branch kept its page";
    // The section already showing goes back to its first page.
    router.goSection(static_cast<int>(AppSection::activity));
    EXPECT_EQ(router.stackOf(2), QStringList { QStringLiteral("/activity") });
    EXPECT_EQ(locations.count(), 5);

    // A location that names no page changes nothing.
    router.go(QStringLiteral("/nowhere"));
    EXPECT_EQ(router.currentLocation(), QStringLiteral("/activity"));
    EXPECT_EQ(locations.count(), 5);
}

TEST(AppRouter, TellsTheViewHowAStackChanged)
{
    struct Case {
        QStringList before;
        QStringList after;
        StackChange change;
    };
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

TEST(AppRouter, TellsWhenOnlyTheTopPagesLocationChangedOnItsRoute)
{
    AppRouter router;
    const int accounts = static_cast<int>(AppSection::accounts);
    router.go(QStringLiteral("/accounts/add?step=tier&platform=lemmy"));
    struct Case {
        QStringList before;
        bool topOnly;
    };
    const Case cases[] = {
        { { QStringLiteral("/accounts"), QStringLiteral("/accounts/add") }, true },
        { { QStringLiteral("/accounts"), QStringLiteral("/accounts/add?step=done&account=a") }, true },
        { { QStringLiteral("/accounts"), QStringLiteral("/accounts/add?step=tier&platform=lemmy") }, false },
        { { QStringLiteral("/accounts"), QStringLiteral("/accounts/sign-ins") }, false },
        { { QStringLiteral("/accounts") }, false },
        { {}, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(router.topLocationOnly(c.before, accounts), c.topOnly) << c.before.join(u',').toStdString();
}

TEST(AppRouter, HistoryStepsThroughTheRoutersLocationsAndPopupsHoldIt)
{
    AppRouter router;
    NavHistory history(&router, router.modalWatch());
    EXPECT_FALSE(history.canBack());
    EXPECT_FALSE(history.canForward());

    router.goSection(static_cast<int>(AppSection::queue));
    router.go(QStringLiteral("/accounts/sign-ins"));
    EXPECT_EQ(history.entries(),
        (QStringList { QStringLiteral("/compose"), QStringLiteral("/queue"), QStringLiteral("/accounts/sign-ins") }));
    history.back();
    EXPECT_EQ(router.currentLocation(), QStringLiteral("/queue"));

    // A dialog over the root navigator: Forward waits, Back closes it.
    QObject dialog;
    int closed = 0;
    router.popupOpened(&dialog, QStringLiteral("dialog"), true);
    EXPECT_TRUE(router.popupOpen());
    EXPECT_NE(router.modalWatch()->top(), nullptr);
    history.forward();
    EXPECT_EQ(router.currentLocation(), QStringLiteral("/queue"));
    router.modalWatch()->top()->maybePop = [&closed] { ++closed; };
    history.back();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(router.currentLocation(), QStringLiteral("/queue"));
    router.popupClosed(&dialog);
    EXPECT_FALSE(router.popupOpen());
    EXPECT_EQ(router.modalWatch()->top(), nullptr);

    // One that may not be closed keeps Back where it is.
    auto locked = std::make_unique<QObject>();
    router.popupOpened(locked.get(), QStringLiteral("dialog"), false);
    history.back();
    EXPECT_EQ(router.currentLocation(), QStringLiteral("/queue"));
    locked.reset();
    EXPECT_FALSE(router.popupOpen()) << "a popup that went away leaves the watch";
    history.forward();
    EXPECT_EQ(router.currentLocation(), QStringLiteral("/accounts/sign-ins"));
}

} // namespace
} // namespace pelmora
