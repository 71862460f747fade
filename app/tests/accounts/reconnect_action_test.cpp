// The one reconnect action: its words, the form's location, and what it does with each outcome.
#include "ui/accounts/reconnect_action.h"

#include "state/accounts/reconnecting_notifier.h"
#include "state/app_router.h"
#include "ui/accounts/accounts_screens.h"
#include "util/completion.h"
#include "util/exceptions.h"

#include "fake_account_operations.h"
#include "screen_fakes.h"
#include "test_adapter.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <memory>

namespace pelmora {
namespace {

using testing::waitForTask;

ConnectedAccount reconnectAccountFixture(const QString& id = QStringLiteral("m1"))
{
    ConnectedAccount account;
    account.id = id;
    account.platformId = QStringLiteral("mastodon");
    account.tier = PlatformTier::openApi;
    account.displayName = QStringLiteral("Ana");
    account.createdAt = DateTime::utc(2026, 1, 1, 12);
    return account;
}

struct ReconnectWorld;

// The workspace's reconnector as the world answers it, over one network named "Mastodon".
class WorldOperations final : public testing::FakeAccountOperations {
public:
    explicit WorldOperations(ReconnectWorld* world)
        : m_world(world)
    {
        adapters = std::make_shared<AdapterRegistry>();
        adapters->register_(
            std::make_shared<testing::TestAdapter>(QStringLiteral("mastodon"), QStringLiteral("Mastodon")));
    }
    QCoro::Task<ReconnectOutcome> reconnect(QString accountId) override;

private:
    ReconnectWorld* m_world;
};

// The seams of a reconnect, recording what it reached; the reconnector answers with `outcome`, or waits for
// `release` when it is set, or throws when `failure` is set.
struct ReconnectWorld {
    ReconnectWorld()
    {
        seams.reconnecting = &reconnecting;
        seams.operations = operations.get();
        seams.router = &router;
        QObject::connect(&router, &AppRouter::locationChanged, [this] { locations.append(router.currentLocation()); });
        seams.desktop = desktop;
    }

    static QCoro::Task<ReconnectOutcome> answer(ReconnectWorld* world, QString accountId)
    {
        world->calls.append(accountId);
        if (world->release) {
            const std::shared_ptr<Completion> release = world->release;
            co_await release->wait();
        }
        if (world->failure)
            throw PelmoraException(*world->failure);
        co_return world->outcome;
    }

    bool run(const ConnectedAccount& account = reconnectAccountFixture())
    {
        const bool done = waitForTask(reconnectAccount(seams, QPointer<QObject>(screen.get()), account));
        for (const auto& toast : toasts)
            EXPECT_EQ(toast.context, screen.get()) << "shown in the window of the screen that asked";
        return done;
    }

    ReconnectingNotifier reconnecting;
    AppRouter router;
    std::unique_ptr<QObject> screen = std::make_unique<QObject>();
    std::shared_ptr<WorldOperations> operations = std::make_shared<WorldOperations>(this);
    ReconnectSeams seams;
    ReconnectOutcome outcome;
    std::shared_ptr<Completion> release;
    std::optional<QString> failure;
    QStringList calls;
    QStringList locations;
    std::shared_ptr<testing::RecordingDesktop> desktop = std::make_shared<testing::RecordingDesktop>();
    const QList<testing::RecordingDesktop::Toast>& toasts = desktop->toasts;
};

QCoro::Task<ReconnectOutcome> WorldOperations::reconnect(QString accountId)
{
    return ReconnectWorld::answer(m_world, std::move(accountId));
}

const QString formWithTier = QStringLiteral("/accounts/add?platform=mastodon&tier=openApi");

TEST(ReconnectAction, EachResultShowsItsToastAndGoesWhereItSays)
{
    struct Case {
        ReconnectResult result;
        std::optional<QString> message;
        const char* words;
        const char* icon;
        bool returns;
        bool opensForm;
        bool offersForm;
    };
    const std::optional<QString> none;
    const Case cases[] = {
        { ReconnectResult::renewed, none, "Mastodon reconnected with the keys it already had.", "check", true, false,
            false },
        { ReconnectResult::reconnected, none, "Mastodon reconnected.", "check", true, false, false },
        { ReconnectResult::needsForm, none, "Enter the Mastodon keys again to reconnect it.", "edit_note", false, true,
            false },
        { ReconnectResult::needsForm, QStringLiteral("Paste a new app password."), "Paste a new app password.",
            "edit_note", false, true, false },
        { ReconnectResult::cancelled, QStringLiteral("ignored"), "Sign-in cancelled. Nothing changed.", "info", false,
            false, false },
        { ReconnectResult::unreachable, none, "Could not reconnect Mastodon. Nothing changed.", "cloud_off", false,
            false, false },
        { ReconnectResult::unreachable,
            QStringLiteral("Mastodon did not answer. Nothing changed; try again in a moment."),
            "Mastodon did not answer. Nothing changed; try again in a moment.", "cloud_off", false, false, false },
        { ReconnectResult::otherAccount, QStringLiteral("You signed in as @bo, not @ana."),
            "You signed in as @bo, not @ana.", "error", false, false, true },
        { ReconnectResult::failed, none, "Could not reconnect Mastodon. Nothing changed.", "error", false, false,
            true },
    };
    for (const Case& c : cases) {
        const std::string what
            = std::string(enumName(c.result).toUtf8().constData()) + (c.message ? " with message" : "");
        ReconnectWorld w;
        w.outcome = { c.result, c.message, std::nullopt };
        EXPECT_EQ(w.run(), c.returns) << what;
        EXPECT_EQ(w.calls, QStringList { QStringLiteral("m1") }) << what;
        EXPECT_TRUE(w.reconnecting.ids().isEmpty()) << what;
        ASSERT_EQ(w.toasts.size(), 1) << what;
        EXPECT_EQ(w.toasts[0].message, QString::fromUtf8(c.words)) << what;
        EXPECT_EQ(w.toasts[0].icon, QString::fromUtf8(c.icon)) << what;
        EXPECT_EQ(w.locations, c.opensForm ? QStringList { formWithTier } : QStringList {}) << what;
        EXPECT_EQ(w.toasts[0].actionLabel, c.offersForm ? QStringLiteral("Use the form") : QString()) << what;
        EXPECT_EQ(static_cast<bool>(w.toasts[0].action), c.offersForm) << what;
        if (c.offersForm) {
            w.toasts[0].action();
            EXPECT_EQ(w.locations, QStringList { formWithTier }) << what;
        }
    }
}

TEST(ReconnectAction, ThePressOfTheFormActionAfterLeavingTheScreenGoesNowhere)
{
    ReconnectWorld w;
    w.outcome = { ReconnectResult::otherAccount, QStringLiteral("You signed in as @bo, not @ana."), std::nullopt };
    EXPECT_FALSE(w.run());
    ASSERT_EQ(w.toasts.size(), 1);
    w.screen.reset();
    w.toasts[0].action();
    EXPECT_TRUE(w.locations.isEmpty());
}

TEST(ReconnectAction, ASecondPressWhileOneRunsStartsNothing)
{
    ReconnectWorld w;
    w.release = std::make_shared<Completion>();
    w.outcome = { ReconnectResult::renewed, std::nullopt, reconnectAccountFixture() };
    int changes = 0;
    QObject::connect(&w.reconnecting, &ReconnectingNotifier::changed, [&changes] { ++changes; });

    auto first = reconnectAccount(w.seams, QPointer<QObject>(w.screen.get()), reconnectAccountFixture());
    EXPECT_TRUE(w.reconnecting.contains(QStringLiteral("m1")));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(waitForTask(reconnectAccount(w.seams, QPointer<QObject>(w.screen.get()), reconnectAccountFixture())));
    // Another account is not held up by it.
    w.outcome.result = ReconnectResult::reconnected;
    auto other
        = reconnectAccount(w.seams, QPointer<QObject>(w.screen.get()), reconnectAccountFixture(QStringLiteral("m2")));
    EXPECT_EQ(w.calls, (QStringList { QStringLiteral("m1"), QStringLiteral("m2") }));
    EXPECT_EQ(w.reconnecting.ids().size(), 2);

    w.release->complete();
    EXPECT_TRUE(waitForTask(std::move(first)));
    EXPECT_TRUE(waitForTask(std::move(other)));
    EXPECT_TRUE(w.reconnecting.ids().isEmpty());
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(w.toasts.size(), 2);
}

TEST(ReconnectAction, TheDemoGoesStraightToTheFormWithoutATierAndNeverReconnects)
{
    ReconnectWorld w;
    w.operations->isDemo = true;
    w.outcome = { ReconnectResult::renewed, std::nullopt, std::nullopt };
    EXPECT_FALSE(w.run());
    EXPECT_TRUE(w.calls.isEmpty());
    EXPECT_EQ(w.locations, QStringList { QStringLiteral("/accounts/add?platform=mastodon") });
    EXPECT_TRUE(w.toasts.isEmpty());
    EXPECT_TRUE(w.reconnecting.ids().isEmpty());
}

TEST(ReconnectAction, AThrownFailureLeavesTheSetAndReachesTheCaller)
{
    ReconnectWorld w;
    w.failure = QStringLiteral("The keychain is locked.");
    EXPECT_THROW(w.run(), PelmoraException);
    EXPECT_TRUE(w.reconnecting.ids().isEmpty());
    EXPECT_TRUE(w.toasts.isEmpty());
    EXPECT_TRUE(w.locations.isEmpty());
    // And the account can be reconnected again.
    w.failure.reset();
    w.outcome = { ReconnectResult::reconnected, std::nullopt, std::nullopt };
    EXPECT_TRUE(w.run());
}

TEST(ReconnectAction, AReconnectThatEndsAfterTheScreenWentShowsNothingAndOpensNothing)
{
    for (const ReconnectResult result :
        { ReconnectResult::renewed, ReconnectResult::needsForm, ReconnectResult::failed }) {
        ReconnectWorld w;
        w.release = std::make_shared<Completion>();
        w.outcome = { result, std::nullopt, std::nullopt };
        auto running = reconnectAccount(w.seams, QPointer<QObject>(w.screen.get()), reconnectAccountFixture());
        w.screen.reset();
        w.release->complete();
        EXPECT_EQ(waitForTask(std::move(running)), result == ReconnectResult::renewed)
            << enumName(result).toStdString();
        EXPECT_TRUE(w.toasts.isEmpty()) << enumName(result).toStdString();
        EXPECT_TRUE(w.locations.isEmpty()) << enumName(result).toStdString();
        EXPECT_TRUE(w.reconnecting.ids().isEmpty()) << enumName(result).toStdString();
    }
}

TEST(ReconnectFormLocation, NamesTheNetworkThenTheTierAndTheRouterReadsThemBack)
{
    registerAccountsScreens();
    AppRouter router;
    ConnectedAccount odd = reconnectAccountFixture();
    odd.platformId = QStringLiteral("a b&c+d=é");
    odd.tier = PlatformTier::byokApi;
    struct Case {
        ConnectedAccount account;
        bool withTier;
        QString location;
        QString platform;
        QString tier;
    };
    const Case cases[] = {
        { reconnectAccountFixture(), true, formWithTier, QStringLiteral("mastodon"), QStringLiteral("openApi") },
        { reconnectAccountFixture(), false, QStringLiteral("/accounts/add?platform=mastodon"),
            QStringLiteral("mastodon"), QString() },
        { odd, true, QStringLiteral("/accounts/add?platform=a%20b%26c%2Bd%3D%C3%A9&tier=byokApi"), odd.platformId,
            QStringLiteral("byokApi") },
    };
    for (const Case& c : cases) {
        const QString location = reconnectFormLocation(c.account, c.withTier);
        EXPECT_EQ(location, c.location);
        EXPECT_EQ(router.patternOf(location), QStringLiteral("/accounts/add")) << location.toStdString();
        const QVariantMap parameters = router.parametersOf(location);
        EXPECT_EQ(parameters.value(QStringLiteral("platform")).toString(), c.platform) << location.toStdString();
        EXPECT_EQ(parameters.value(QStringLiteral("tier")).toString(), c.tier) << location.toStdString();
        EXPECT_EQ(parameters.contains(QStringLiteral("tier")), c.withTier) << location.toStdString();
    }
}

TEST(ReconnectingNotifier, HoldsEachIdOnceAndSaysWhenTheSetChanges)
{
    ReconnectingNotifier notifier;
    int changes = 0;
    QObject::connect(&notifier, &ReconnectingNotifier::changed, [&changes] { ++changes; });
    EXPECT_TRUE(notifier.start(QStringLiteral("a")));
    EXPECT_FALSE(notifier.start(QStringLiteral("a")));
    EXPECT_TRUE(notifier.start(QStringLiteral("b")));
    EXPECT_EQ(changes, 2);
    notifier.finish(QStringLiteral("a"));
    notifier.finish(QStringLiteral("a"));
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(notifier.idList(), QStringList { QStringLiteral("b") });
    EXPECT_TRUE(notifier.start(QStringLiteral("a")));
}

} // namespace
} // namespace pelmora
