#include "state/nav_history.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace pelmora {
namespace {

/// A router that is at once where it is sent, and can be moved by hand as the person would move it.
class FakeRouter : public NavRouter {
public:
    explicit FakeRouter(QString start)
        : m_location(std::move(start))
    { }
    QString currentLocation() const override { return m_location; }
    void go(const QString& location) override
    {
        gone.append(location);
        arrive(location);
    }
    /// A navigation that did not come from the history (a link, a tab).
    void arrive(const QString& location)
    {
        m_location = location;
        Q_EMIT locationChanged();
    }
    QStringList gone;

private:
    QString m_location;
};

class NavHistoryTest : public ::testing::Test {
protected:
    std::shared_ptr<NavNavigator> rootNavigator = std::make_shared<NavNavigator>();
    NavModalWatch watch { rootNavigator };
    FakeRouter router { QStringLiteral("/compose") };
    QStringList logged;
    NavHistory history { &router, &watch, Logger(QStringLiteral("nav"), [this](const LogRecord& r) {
                            EXPECT_EQ(r.level, LogLevel::debug);
                            logged.append(r.message);
                        }) };

    NavRoutePtr openPopup(NavRouteKind kind, bool dismissible, std::shared_ptr<NavNavigator> navigator = {})
    {
        auto route = std::make_shared<NavRoute>();
        route->kind = kind;
        route->dismissibleFromOutside = dismissible;
        route->navigator = navigator ? navigator : rootNavigator;
        std::weak_ptr<NavRoute> weak = route;
        route->maybePop = [this, weak] {
            if (auto r = weak.lock()) {
                r->active = false;
                watch.didPop(r);
                ++pops;
            }
        };
        watch.didPush(route);
        return route;
    }
    int pops = 0;
};

TEST_F(NavHistoryTest, KeepsTheLastFiftyLocations)
{
    EXPECT_EQ(history.entries(), QStringList { QStringLiteral("/compose") });
    for (int i = 1; i <= 51; ++i)
        router.arrive(QStringLiteral("/activity/%1").arg(i));
    ASSERT_EQ(history.entries().size(), NavHistory::maxEntries);
    EXPECT_EQ(history.entries().first(), QStringLiteral("/activity/2"));
    EXPECT_EQ(history.entries().last(), QStringLiteral("/activity/51"));
    EXPECT_EQ(history.index(), 49);
    EXPECT_TRUE(history.canBack());
    EXPECT_FALSE(history.canForward());
}

TEST_F(NavHistoryTest, BackAndForwardReplayWithoutNewEntries)
{
    router.arrive(QStringLiteral("/activity"));
    router.arrive(QStringLiteral("/queue"));
    QSignalSpy changed(&history, &NavHistory::changed);
    QSignalSpy canForward(&history, &NavHistory::canForwardChanged);
    QSignalSpy canBack(&history, &NavHistory::canBackChanged);

    history.back();
    EXPECT_EQ(router.gone, QStringList { QStringLiteral("/activity") });
    EXPECT_EQ(history.index(), 1);
    EXPECT_EQ(history.entries().size(), 3); // the arrival neither added nor cut
    EXPECT_TRUE(history.canForward());
    history.back();
    EXPECT_EQ(history.index(), 0);
    history.back(); // at the start: nothing
    EXPECT_EQ(router.gone.size(), 2);
    history.forward();
    EXPECT_EQ(router.currentLocation(), QStringLiteral("/activity"));
    EXPECT_EQ(history.entries().size(), 3);
    EXPECT_EQ(logged,
        (QStringList { QStringLiteral("nav back /queue -> /activity"), QStringLiteral("nav back /activity -> /compose"),
            QStringLiteral("nav forward /compose -> /activity") }));
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(canForward.count(), 1); // on at the first step back, still on since
    EXPECT_EQ(canBack.count(), 2); // off at the start, on again

    // A new navigation after going back drops the forward entries.
    router.arrive(QStringLiteral("/settings"));
    EXPECT_EQ(history.entries(),
        (QStringList { QStringLiteral("/compose"), QStringLiteral("/activity"), QStringLiteral("/settings") }));
    EXPECT_FALSE(history.canForward());
}

TEST_F(NavHistoryTest, AReplayThatArrivesLateIsNotANewEntry)
{
    // A router that arrives later: two steps back are asked before either arrives.
    class LateRouter : public FakeRouter {
    public:
        using FakeRouter::FakeRouter;
        void go(const QString& location) override { gone.append(location); }
    };
    LateRouter late(QStringLiteral("/a"));
    NavModalWatch lateWatch(rootNavigator);
    NavHistory lateHistory(&late, &lateWatch);
    late.arrive(QStringLiteral("/b"));
    late.arrive(QStringLiteral("/c"));
    lateHistory.back();
    lateHistory.back();
    EXPECT_EQ(lateHistory.index(), 0);
    late.arrive(QStringLiteral("/b")); // the first replay lands: known, nothing added
    EXPECT_EQ(lateHistory.entries().size(), 3);
    EXPECT_EQ(lateHistory.index(), 0);
    late.arrive(QStringLiteral("/a"));
    EXPECT_EQ(
        lateHistory.entries(), (QStringList { QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c") }));
    EXPECT_EQ(lateHistory.index(), 0);
}

TEST_F(NavHistoryTest, TheComposerIsOneEntryWhateverItsQuery)
{
    router.arrive(QStringLiteral("/compose?draft=7"));
    EXPECT_EQ(history.entries().size(), 1);
    router.arrive(QStringLiteral("/post/1"));
    router.arrive(QStringLiteral("/post/2"));
    router.arrive(QStringLiteral("/post/2?tab=results"));
    EXPECT_EQ(history.entries(),
        (QStringList { QStringLiteral("/compose"), QStringLiteral("/post/1"), QStringLiteral("/post/2"),
            QStringLiteral("/post/2?tab=results") }));
    router.arrive(QString()); // nothing to record
    EXPECT_EQ(history.entries().size(), 4);

    const struct {
        const char* location;
        const char* entry;
    } cases[] = {
        { "/compose", "/compose" },
        { "/compose?text=hi&to=a", "/compose" },
        { "/compose#top", "/compose" },
        { "/composer", "/composer" },
        { "/compose/x", "/compose/x" },
        { "/queue?tab=held", "/queue?tab=held" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(historyLocationOf(QString::fromLatin1(c.location)), QString::fromLatin1(c.entry)) << c.location;
}

TEST_F(NavHistoryTest, PopupsStopTheHistory)
{
    router.arrive(QStringLiteral("/activity"));
    router.arrive(QStringLiteral("/queue"));
    history.back(); // at /activity, with /queue ahead
    router.gone.clear();
    logged.clear();

    const struct {
        NavRouteKind kind;
        bool dismissible;
        bool closes;
    } cases[] = {
        { NavRouteKind::dialog, true, true },
        { NavRouteKind::dialog, false, false },
        { NavRouteKind::bottomSheet, true, true },
        { NavRouteKind::bottomSheet, false, false },
        { NavRouteKind::dropdown, false, false },
        { NavRouteKind::popupMenu, false, true },
    };
    for (const auto& c : cases) {
        pops = 0;
        auto popup = openPopup(c.kind, c.dismissible);
        history.forward();
        history.back();
        EXPECT_EQ(pops, c.closes ? 1 : 0) << static_cast<int>(c.kind);
        EXPECT_TRUE(router.gone.isEmpty());
        EXPECT_EQ(history.index(), 1);
        EXPECT_EQ(logged.last(),
            c.closes ? QStringLiteral("nav back closes a popup")
                     : QStringLiteral("nav back stays: a locked popup is open"));
        popup->active = false; // closed by its own button
    }
    // Closed popups count no more.
    history.back();
    EXPECT_EQ(router.gone, QStringList { QStringLiteral("/compose") });
}

TEST_F(NavHistoryTest, OnlyPopupsOfAShownPartOfTheScreenCount)
{
    router.arrive(QStringLiteral("/activity"));
    auto hiddenBranch = std::make_shared<NavNavigator>();
    hiddenBranch->active = false;
    auto shownBranch = std::make_shared<NavNavigator>();
    auto hidden = openPopup(NavRouteKind::dialog, false, hiddenBranch);
    EXPECT_EQ(watch.top(), nullptr);

    auto shown = openPopup(NavRouteKind::dialog, false, shownBranch);
    auto gone = openPopup(NavRouteKind::dialog, false, std::make_shared<NavNavigator>()); // its navigator is gone
    EXPECT_EQ(watch.top(), shown);
    // The observer's own navigator wins over a newer popup elsewhere.
    auto own = openPopup(NavRouteKind::bottomSheet, true);
    auto newer = openPopup(NavRouteKind::dialog, false, shownBranch);
    EXPECT_EQ(watch.top(), own);
    watch.didRemove(own);
    EXPECT_EQ(watch.top(), newer);
    // A replaced route leaves; a page that replaces it is no popup.
    auto page = std::make_shared<NavRoute>();
    watch.didReplace(newer, page);
    watch.didReplace(shown, nullptr);
    EXPECT_EQ(watch.top(), nullptr);
    history.back();
    EXPECT_EQ(router.gone, QStringList { QStringLiteral("/compose") });
}

TEST_F(NavHistoryTest, ReplaceNextAndStepBackTo)
{
    router.arrive(QStringLiteral("/accounts/add/1"));
    history.replaceNext();
    router.arrive(QStringLiteral("/accounts/add/2"));
    EXPECT_EQ(history.entries(), (QStringList { QStringLiteral("/compose"), QStringLiteral("/accounts/add/2") }));
    // The flag is spent: the next one is added.
    router.arrive(QStringLiteral("/accounts"));
    EXPECT_EQ(history.entries().size(), 3);

    history.stepBackTo(QStringLiteral("/accounts/add/2"));
    EXPECT_EQ(history.index(), 1);
    EXPECT_EQ(history.entries().size(), 3);
    history.stepBackTo(QStringLiteral("/settings"));
    EXPECT_EQ(history.entries(),
        (QStringList { QStringLiteral("/compose"), QStringLiteral("/accounts/add/2"), QStringLiteral("/settings") }));
    EXPECT_EQ(history.index(), 2);

    // Arriving again where it is clears a pending replace.
    history.replaceNext();
    router.arrive(QStringLiteral("/settings"));
    router.arrive(QStringLiteral("/about"));
    EXPECT_EQ(history.entries().size(), 4);

    history.dispose();
    router.arrive(QStringLiteral("/queue"));
    EXPECT_EQ(history.entries().size(), 4);
}

} // namespace
} // namespace pelmora
