// The account card: what it shows of an account and what its toggles, menu, disconnect and plan menu do.
#include "ui/accounts/account_card.h"

#include "composer_test_support.h"
#include "fake_account_operations.h"
#include "manual_clock.h"
#include "route_log.h"
#include "screen_fakes.h"
#include "state_fakes.h"
#include "test_adapter.h"
#include "wait_for.h"

#include "model/publish_result.h"
#include "platform/app_storage.h"
#include "state/account_store.h"
#include "state/accounts/account_operations.h"
#include "state/app_services.h"
#include "state/composer/composer_notifier.h"
#include "state/settings_notifier.h"
#include "storage/secret_store.h"
#include "ui/shell/shell_prompt.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace pelmora::testing;

QStringList cardStrings(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* text : texts)
        out.append(QString::fromUtf8(text));
    return out;
}

// A network with plans for its API tier, whose plan read and sign-out do what the test says.
class PlannedAdapter final : public TestAdapter {
public:
    using TestAdapter::TestAdapter;

    bool readable = true;
    std::function<QCoro::Task<std::optional<SubscriptionTier>>()> onRead;
    QStringList signedOut;
    bool signOutFails = false;
    /// The sign-out fails with this sentence, worded for the person.
    std::optional<QString> signOutRefusal;

    std::optional<SubscriptionPlans> subscriptionPlansFor(PlatformTier tier) const override
    {
        if (tier != PlatformTier::byokApi)
            return std::nullopt;
        SubscriptionPlans plans;
        plans.tiers = { { QStringLiteral("free"), QStringLiteral("Free"), {} },
            { QStringLiteral("pro"), QStringLiteral("Pro"), {} } };
        plans.defaultTierId = QStringLiteral("free");
        plans.detectedBy = QStringLiteral("Planner HQ");
        return plans;
    }
    bool canReadSubscriptionTier(const ConnectedAccount&) const override { return readable; }
    QCoro::Task<std::optional<SubscriptionTier>> readSubscriptionTier(
        ConnectedAccount, SecretMap, AdapterContext&) override
    {
        co_return co_await onRead();
    }
    QCoro::Task<void> disconnect(ConnectedAccount account, SecretMap, AdapterContext&) override
    {
        signedOut.append(account.id);
        if (signOutFails)
            throw PelmoraException(QStringLiteral("The network is down"));
        if (signOutRefusal)
            throw AdapterException(PublishError::of(PublishErrorKind::network, *signOutRefusal));
        co_return;
    }
};

class AccountCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        registry = std::make_shared<AdapterRegistry>();
        planned = std::make_shared<PlannedAdapter>(QStringLiteral("planner"), QStringLiteral("Planner"));
        registry->register_(planned);
        auto art = std::make_shared<TestAdapter>(QStringLiteral("easel"), QStringLiteral("Easel"));
        art->desc.categories = PlatformCategories { PlatformCategory::art };
        registry->register_(art);
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(folder.path()));
        options.keychain = std::make_shared<InMemorySecretStore>();
        options.registry = registry;
        options.clock = clock.clock();
        services = waitForTask(AppServices::create(false, options));
        operations->inner = accountOperationsOver(services);

        ComposerSources sources;
        sources.settings = [this] { return services->settings(); };
        sources.accounts = [this] { return accounts; };
        sources.registry = registry;
        sources.posts = [] { return std::optional<QList<PostPtr>>(); };
        composer = std::make_unique<ComposerNotifier>(sources);
        store = std::make_unique<AccountStore>(services->accounts());
        settings = std::make_unique<SettingsNotifier>(
            services->settings(), [this](AppSettings next) { return services->saveSettings(std::move(next)); });
        reload();
    }
    void TearDown() override
    {
        store.reset();
        settings.reset();
        composer.reset();
        services->dispose();
    }

    AccountsSeams seams()
    {
        AccountsSeams s;
        s.desktop = desktop;
        s.clock = clock.clock();
        return s;
    }

    void add(const ConnectedAccount& account, bool withKeys = true)
    {
        waitForTask(services->accounts()->upsert(account));
        if (withKeys)
            waitForTask(
                services->secrets()->write(account.id, SecretMap { { QStringLiteral("token"), QStringLiteral("t") } }));
        reload();
    }
    /// Reads the stored accounts again, and waits until the account store shows them too.
    void reload()
    {
        accounts = waitForTask(services->accounts()->all());
        ASSERT_TRUE(waitUntil([this] { return store->loaded() && store->accounts() == accounts; }));
    }
    std::unique_ptr<AccountCardController> card(const QString& id)
    {
        // The settings as the workspace holds them now, also when the test stored them itself.
        settings->adopt(services->settings());
        auto c = std::make_unique<AccountCardController>(seams());
        c->setOperations(operations.get());
        c->setAccounts(store.get());
        c->setSettings(settings.get());
        c->setComposer(composer.get());
        c->setRouter(&routes.router);
        QObject::connect(
            c.get(), &AccountCardController::toasted, c.get(), [this](const QString& message, const QString& icon) {
                toasts.append(icon + QStringLiteral(": ") + message);
            });
        QObject::connect(c.get(), &AccountCardController::promptRequested, c.get(), [this](ShellPrompt* prompt) {
            prompts.append(prompt->payload().toMap().value(QStringLiteral("title")).toString());
            if (answer)
                prompt->respond(*answer);
            else
                prompt->dismiss();
        });
        c->setAccountId(id);
        waitForTask(c->load());
        return c;
    }
    void settle(QCoro::Task<void>&& task)
    {
        waitForTask(std::move(task));
        drainEvents();
        reload();
    }
    static QuotaStatus quotaOf(const QString& id, int used)
    {
        QuotaStatus status;
        status.rule.id = id;
        status.rule.limit = 10;
        status.rule.window = std::chrono::hours(24);
        status.used = used;
        status.limit = 10;
        return status;
    }

    QTemporaryDir folder;
    ManualClock clock { DateTime::utc(2026, 6, 1, 10) };
    std::shared_ptr<AdapterRegistry> registry;
    std::shared_ptr<PlannedAdapter> planned;
    std::shared_ptr<AppServices> services;
    std::unique_ptr<ComposerNotifier> composer;
    std::unique_ptr<AccountStore> store;
    std::unique_ptr<SettingsNotifier> settings;
    std::shared_ptr<testing::RecordingDesktop> desktop = std::make_shared<testing::RecordingDesktop>();
    QList<ConnectedAccount> accounts;
    /// Their quotas, demo or not, as the test sets them; the rest through the workspace's own.
    std::shared_ptr<FakeAccountOperations> operations = FakeAccountOperations::make();
    std::optional<bool> answer = true;
    testing::RouteLog routes;
    QStringList toasts;
    QStringList prompts;
};

struct LookCase {
    const char* network;
    PlatformTier tier;
    bool enabled;
    const char* networkName;
    const char* includeLabel;
    bool includeActionable;
    int meters;
};

TEST_F(AccountCardTest, WhatTheCardShowsOfAnAccount)
{
    operations->quota = { quotaOf(QStringLiteral("a.posts"), 2), quotaOf(QStringLiteral("a.media"), 5),
        quotaOf(QStringLiteral("a.dms"), 9) };
    const LookCase cases[] = {
        // Three quota statuses show as two meters.
        { "planner", PlatformTier::byokApi, true, "Planner", "Include in new posts", true, 2 },
        // A disabled account: off, and the inclusion toggle off and inert.
        { "planner", PlatformTier::openApi, false, "Planner", "Include in new posts", false, 2 },
        { "easel", PlatformTier::openApi, true, "Easel", "Include in new artwork posts", true, 2 },
        // A hand-off account has no quota to show.
        { "easel", PlatformTier::handoff, true, "Easel", "Include in new artwork posts", true, 0 },
        // A network the registry does not know goes by its id.
        { "vanished", PlatformTier::openApi, true, "vanished", "Include in new posts", true, 2 },
    };
    int n = 0;
    for (const auto& c : cases) {
        ConnectedAccount account
            = composerAccount(QStringLiteral("acct-%1").arg(++n), QString::fromLatin1(c.network), c.enabled, c.tier);
        add(account);
        auto shown = card(account.id);
        EXPECT_EQ(shown->networkName(), QString::fromLatin1(c.networkName)) << n;
        EXPECT_EQ(shown->includeLabel(), QString::fromLatin1(c.includeLabel)) << n;
        EXPECT_EQ(shown->includeActionable(), c.includeActionable) << n;
        EXPECT_EQ(shown->accountEnabled(), c.enabled) << n;
        EXPECT_EQ(shown->quotaMeters().size(), c.meters) << n;
        if (!c.enabled) {
            EXPECT_FALSE(shown->includeValue());
            const AppSettings before = services->settings();
            waitForTask(shown->setIncludedTask(true));
            EXPECT_EQ(services->settings().defaultTargetIds, before.defaultTargetIds);
        }
    }
}

// Bluesky names an account "Name (@handle)", or "@handle" without a name: the handle is not shown again.
TEST_F(AccountCardTest, TheHandleShowsOnce)
{
    struct Case {
        const char* displayName;
        std::optional<QString> handle;
        const char* shownHandle;
    };
    const Case cases[] = {
        { "Alice (@alice.bsky.social)", QStringLiteral("@alice.bsky.social"), "" },
        { "@alice.bsky.social", QStringLiteral("@alice.bsky.social"), "" },
        { "Alice (@Alice.bsky.social)", QStringLiteral("@alice.bsky.social"), "" },
        { "Alice", QStringLiteral("@alice.bsky.social"), "@alice.bsky.social" },
        { "Alice", std::nullopt, "" },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.displayName);
        ConnectedAccount account = composerAccount(QStringLiteral("who-%1").arg(++n), QStringLiteral("planner"));
        account.displayName = QString::fromUtf8(c.displayName);
        account.handle = c.handle;
        add(account);
        auto shown = card(account.id);
        EXPECT_EQ(shown->displayName(), QString::fromUtf8(c.displayName));
        EXPECT_EQ(shown->handle(), QString::fromUtf8(c.shownHandle));
    }
}

TEST_F(AccountCardTest, TheMenuOffersTheProfileLinkOnlyWhenThereIsOne)
{
    ConnectedAccount plain = composerAccount(QStringLiteral("plain"), QStringLiteral("planner"));
    ConnectedAccount linked = composerAccount(QStringLiteral("linked"), QStringLiteral("planner"));
    linked.profileUrl = QStringLiteral("https://planner.example/@linked");
    add(plain);
    add(linked);
    auto labels = [](const QVariantList& items) {
        QStringList out;
        for (const QVariant& item : items)
            out.append(item.toMap().value(QStringLiteral("label")).toString());
        return out;
    };
    auto plainCard = card(plain.id);
    EXPECT_EQ(labels(plainCard->menuItems()), cardStrings({ "Add another account", "Setup guide", "Disconnect" }));
    plainCard->menuChosen(QStringLiteral("copyLink"));
    EXPECT_TRUE(desktop->copied.isEmpty());

    auto linkedCard = card(linked.id);
    EXPECT_EQ(labels(linkedCard->menuItems()),
        cardStrings({ "Add another account", "Setup guide", "Copy profile link", "Disconnect" }));
    linkedCard->menuChosen(QStringLiteral("copyLink"));
    linkedCard->menuChosen(QStringLiteral("add"));
    EXPECT_EQ(desktop->copied, cardStrings({ "https://planner.example/@linked" }));
    EXPECT_EQ(toasts, cardStrings({ "check: Profile link copied" }));
    EXPECT_EQ(routes.went, cardStrings({ "/accounts/add?platform=planner" }));
}

TEST_F(AccountCardTest, TheMenuOffersToEditTheConnectionWhereItsNetworkAllowsIt)
{
    // A network whose relays a person may change, in a form without a browser sign-in.
    auto relays = std::make_shared<TestAdapter>(QStringLiteral("nostr"), QStringLiteral("Nostr"));
    ConnectSpec spec;
    spec.tier = PlatformTier::openApi;
    ConnectField field;
    field.key = QStringLiteral("relays");
    field.label = QStringLiteral("Relays");
    field.kind = FieldKind::multiline;
    spec.fields = { field };
    relays->specs = { spec };
    registry->register_(relays);
    ConnectedAccount account = composerAccount(QStringLiteral("nostr/1 2"), QStringLiteral("nostr"));
    add(account);
    auto labels = [](const QVariantList& items) {
        QStringList out;
        for (const QVariant& item : items)
            out.append(item.toMap().value(QStringLiteral("label")).toString());
        return out;
    };
    auto shown = card(account.id);
    EXPECT_EQ(labels(shown->menuItems()),
        cardStrings({ "Add another account", "Setup guide", "Edit connection", "Disconnect" }));
    shown->menuChosen(QStringLiteral("edit"));
    EXPECT_EQ(routes.went, cardStrings({ "/accounts/edit?account=nostr%2F1%202" }));
}

TEST_F(AccountCardTest, SwitchingAnAccountOffSavesItAndTakesItOutOfThePost)
{
    ConnectedAccount account = composerAccount(QStringLiteral("acct"), QStringLiteral("planner"));
    add(account);
    composer->selectAccounts({ account.id });
    auto shown = card(account.id);
    settle(shown->setAccountEnabledTask(false));
    EXPECT_FALSE(accounts.first().enabled);
    EXPECT_FALSE(composer->selectedIds().contains(account.id));
    EXPECT_TRUE(shown->known());
    EXPECT_FALSE(shown->includeValue());
}

TEST_F(AccountCardTest, DisconnectingWithACopyTheNetworkKeepsWarnsInTheSingular)
{
    ConnectedAccount account = composerAccount(QStringLiteral("acct"), QStringLiteral("planner"));
    account.handle = QStringLiteral("@maker");
    add(account);
    // The test network cannot delete a scheduled copy.
    const PostTarget held = testing::makeTarget(account.id, TargetStatus::heldByPlatform,
        PublishResult::scheduled(QStringLiteral("remote-1"), DateTime::utc(2026, 6, 9, 10)));
    waitForTask(services->posts()->upsert(testing::makePost(QStringLiteral("p1"), PostStatus::scheduled, { held })));
    composer->selectAccounts({ account.id });

    auto shown = card(account.id);
    settle(shown->disconnectAccountTask());
    EXPECT_EQ(prompts, cardStrings({ "Disconnect Planner?" }));
    EXPECT_EQ(toasts,
        cardStrings({ "warning: Planner disconnected. 1 scheduled post is still held there; delete it on Planner." }));
    EXPECT_TRUE(accounts.isEmpty());
    EXPECT_EQ(waitForTask(services->secrets()->read(account.id)), std::nullopt);
    EXPECT_EQ(planned->signedOut, QStringList { account.id });
    EXPECT_FALSE(composer->selectedIds().contains(account.id));
}

TEST_F(AccountCardTest, DisconnectOfAnUnknownNetworkStillRemovesEverything)
{
    ConnectedAccount account = composerAccount(QStringLiteral("lost"), QStringLiteral("vanished"));
    add(account);
    AppSettings settings = services->settings();
    settings.defaultTargetIds = { QStringLiteral("other"), account.id };
    settings.defaultPlacements.insert(account.id, PostPlacement::story);
    settings.defaultPlacements.insert(QStringLiteral("other"), PostPlacement::feedAndStory);
    waitForTask(services->saveSettings(settings));

    auto shown = card(account.id);
    settle(shown->disconnectAccountTask());
    EXPECT_TRUE(accounts.isEmpty());
    EXPECT_EQ(waitForTask(services->secrets()->read(account.id)), std::nullopt);
    EXPECT_EQ(services->settings().defaultTargetIds, cardStrings({ "other" }));
    EXPECT_EQ(services->settings().defaultPlacements.keys(), cardStrings({ "other" }));
    EXPECT_EQ(toasts, cardStrings({ "check: vanished disconnected" }));
}

TEST_F(AccountCardTest, AFailingSignOutDoesNotKeepTheAccountAndACancelKeepsEverything)
{
    planned->signOutFails = true;
    ConnectedAccount account = composerAccount(QStringLiteral("acct"), QStringLiteral("planner"));
    add(account);
    answer = std::nullopt;
    auto shown = card(account.id);
    settle(shown->disconnectAccountTask());
    EXPECT_EQ(accounts.size(), 1);
    EXPECT_TRUE(planned->signedOut.isEmpty());
    EXPECT_TRUE(toasts.isEmpty());

    answer = true;
    settle(shown->disconnectAccountTask());
    EXPECT_TRUE(accounts.isEmpty());
    EXPECT_EQ(planned->signedOut, QStringList { account.id });
    EXPECT_EQ(toasts, cardStrings({ "check: Planner disconnected" }));
}

TEST_F(AccountCardTest, ASignOutTheNetworkRefusedIsToldAndTheAccountStillGoes)
{
    planned->signOutRefusal = QStringLiteral("Could not revoke the access token on blog.example (HTTP 500)");
    ConnectedAccount account = composerAccount(QStringLiteral("acct"), QStringLiteral("planner"));
    add(account);
    answer = true;
    auto shown = card(account.id);
    settle(shown->disconnectAccountTask());
    EXPECT_TRUE(accounts.isEmpty());
    EXPECT_EQ(planned->signedOut, QStringList { account.id });
    EXPECT_EQ(toasts,
        cardStrings({ "warning: Planner disconnected. Could not revoke the access token on blog.example (HTTP 500)" }));
}

TEST_F(AccountCardTest, TheDisconnectedWordsCountTheCopiesStillHeld)
{
    EXPECT_EQ(disconnectedMessage(QStringLiteral("Bluesky"), 0), QStringLiteral("Bluesky disconnected"));
    EXPECT_EQ(disconnectedMessage(QStringLiteral("Bluesky"), 3),
        QStringLiteral("Bluesky disconnected. 3 scheduled posts are still held there; delete them on Bluesky."));
    ConnectedAccount account = composerAccount(QStringLiteral("a"), QStringLiteral("x"));
    account.displayName = QStringLiteral("Maker");
    EXPECT_EQ(disconnectQuestion(QStringLiteral("X"), account).body,
        QStringLiteral("PELMORA forgets Maker and its keys on this device. Posts already published stay online. You "
                       "can connect it again any time."));
}

QStringList planLabels(const AccountCardController& card)
{
    QStringList out;
    for (const QVariant& item : card.planItems()) {
        const QVariantMap map = item.toMap();
        out.append((map.value(QStringLiteral("checked")).toBool() ? QStringLiteral("* ") : QString())
            + map.value(QStringLiteral("label")).toString());
    }
    return out;
}

TEST_F(AccountCardTest, ThePlanMenuAsksTheNetworkOnlyOutsideTheDemo)
{
    ConnectedAccount account
        = composerAccount(QStringLiteral("acct"), QStringLiteral("planner"), true, PlatformTier::byokApi);
    add(account);
    auto shown = card(account.id);
    ASSERT_TRUE(shown->planShown());
    EXPECT_EQ(planLabels(*shown), cardStrings({ "* Free", "Pro", "Ask Planner HQ again (one profile read)" }));
    EXPECT_EQ(shown->planItems().last().toMap().value(QStringLiteral("value")).toString(),
        QChar(u'\0') + QStringLiteral("ask"));

    operations->isDemo = true;
    EXPECT_EQ(planLabels(*shown), cardStrings({ "* Free", "Pro" }));
    operations->isDemo = false;
    planned->readable = false;
    EXPECT_EQ(planLabels(*shown), cardStrings({ "* Free", "Pro" }));

    // An open account of the same network has no plans.
    ConnectedAccount open = composerAccount(QStringLiteral("open"), QStringLiteral("planner"));
    add(open);
    EXPECT_FALSE(card(open.id)->planShown());
}

TEST_F(AccountCardTest, ChoosingAndAskingForThePlan)
{
    ConnectedAccount account
        = composerAccount(QStringLiteral("acct"), QStringLiteral("planner"), true, PlatformTier::byokApi);
    add(account);
    auto shown = card(account.id);

    settle(shown->choosePlanTask(QStringLiteral("pro")));
    EXPECT_EQ(shown->planId(), QStringLiteral("pro"));
    EXPECT_EQ(AccountSubscription::sourceOf(accounts.first()), SubscriptionSource::chosen);
    EXPECT_TRUE(toasts.isEmpty());

    planned->onRead = []() -> QCoro::Task<std::optional<SubscriptionTier>> {
        co_return SubscriptionTier { QStringLiteral("free"), QStringLiteral("Free"), {} };
    };
    settle(shown->choosePlanTask(askPlanValue()));
    EXPECT_EQ(shown->planId(), QStringLiteral("free"));
    EXPECT_EQ(AccountSubscription::sourceOf(accounts.first()), SubscriptionSource::detected);
    EXPECT_EQ(AccountSubscription::checkedAt(accounts.first()), clock.now());

    planned->onRead = []() -> QCoro::Task<std::optional<SubscriptionTier>> { co_return std::nullopt; };
    settle(shown->choosePlanTask(askPlanValue()));
    planned->onRead = []() -> QCoro::Task<std::optional<SubscriptionTier>> {
        throw AdapterException(PublishError::of(PublishErrorKind::auth, QStringLiteral("The token was refused")));
        co_return std::nullopt;
    };
    settle(shown->choosePlanTask(askPlanValue()));
    EXPECT_EQ(shown->planId(), QStringLiteral("free"));
    EXPECT_FALSE(shown->planBusy());
    EXPECT_EQ(toasts,
        cardStrings({ "check: Planner HQ says this account has Free.",
            "info: Planner HQ did not say which plan this account has. Nothing changed.",
            "error: Could not ask Planner HQ: The token was refused" }));
}

TEST_F(AccountCardTest, TheSignInLineComesFromTheStoredStatus)
{
    ConnectedAccount account = composerAccount(QStringLiteral("acct"), QStringLiteral("planner"));
    add(account);
    EXPECT_EQ(card(account.id)->signInText(), QString());
    auto store = [&](const SignInStatus& status) {
        waitForTask(services->signInStatusStore()->change(
            account.id, [status](const SignInStatusPtr&) { return std::make_shared<const SignInStatus>(status); }));
    };
    SignInStatus status;
    status.accountId = account.id;
    status.limit = SignInLimit::none;
    store(status);
    auto calm = card(account.id);
    EXPECT_EQ(calm->signInText(), QStringLiteral("No end date"));
    EXPECT_EQ(calm->signInUrgency(), QStringLiteral("calm"));

    status.limit = SignInLimit::date;
    status.expiresAt = clock.now() + std::chrono::hours(-24);
    status.state = SignInState::ended;
    store(status);
    auto ended = card(account.id);
    EXPECT_FALSE(ended->signInText().isEmpty());
    EXPECT_EQ(ended->signInUrgency(), QStringLiteral("ended"));
}

} // namespace
} // namespace pelmora
