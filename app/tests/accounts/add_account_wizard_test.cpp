// The add-account wizard: its place from the query, the locations it goes to, Back, the stepper, the
// connected account kept across locations and the done page's actions.
#include "ui/accounts/accounts_screens.h"
#include "ui/accounts/add_account_wizard.h"

#include "adapters/adapter_registry.h"
#include "state/accounts/tier_texts.h"
#include "state/app_router.h"
#include "state/composer/composer_notifier.h"

#include "composer_test_support.h"
#include "model_roles.h"
#include "test_adapter.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace {

std::shared_ptr<testing::TestAdapter> wizardNetwork(
    const QString& id, const QString& name, PlatformTiers tiers, PlatformTier defaultTier, bool art = false)
{
    auto adapter = std::make_shared<testing::TestAdapter>(id, name);
    adapter->desc.tiers = tiers;
    adapter->desc.defaultTier = defaultTier;
    if (art)
        adapter->desc.categories.insert(PlatformCategory::art);
    return adapter;
}

/// "solo" offers one tier, "duo" two, "gallery" is an art site.
std::shared_ptr<AdapterRegistry> wizardRegistry()
{
    auto registry = std::make_shared<AdapterRegistry>();
    registry->register_(wizardNetwork(
        QStringLiteral("solo"), QStringLiteral("Solo"), { PlatformTier::openApi }, PlatformTier::openApi));
    registry->register_(wizardNetwork(QStringLiteral("duo"), QStringLiteral("Duo"),
        { PlatformTier::byokApi, PlatformTier::handoff }, PlatformTier::handoff));
    registry->register_(wizardNetwork(
        QStringLiteral("gallery"), QStringLiteral("Gallery"), { PlatformTier::openApi }, PlatformTier::openApi, true));
    return registry;
}

ConnectedAccount wizardAccount(const QString& id, const QString& network, PlatformTier tier = PlatformTier::openApi)
{
    ConnectedAccount account;
    account.id = id;
    account.platformId = network;
    account.tier = tier;
    account.displayName = QStringLiteral("Name of ") + id;
    account.createdAt = DateTime::utc(2026, 1, 1, 12);
    return account;
}

QVariantMap wizardQuery(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    QVariantMap query;
    for (const auto& [key, value] : pairs)
        query.insert(QString::fromLatin1(key), QString::fromLatin1(value));
    return query;
}

TEST(AddAccountWizard, ThePlaceFollowsFromTheQueryAlone)
{
    const auto registry = wizardRegistry();
    const auto stored = [](const QString& id) { return id == QStringLiteral("kept"); };
    const WizardPlace start;
    const auto tierStep = [](const char* platform) {
        WizardPlace p;
        p.step = WizardStep::tier;
        p.platform = QString::fromLatin1(platform);
        return p;
    };
    const auto connectStep = [](const char* platform, PlatformTier tier) {
        WizardPlace p;
        p.step = WizardStep::connect;
        p.platform = QString::fromLatin1(platform);
        p.tier = tier;
        return p;
    };
    const auto doneStep = [](const char* account) {
        WizardPlace p;
        p.step = WizardStep::done;
        p.accountId = QString::fromLatin1(account);
        return p;
    };
    struct Case {
        const char* what;
        QVariantMap query;
        std::optional<QString> connected;
        WizardPlace place;
    };
    const Case cases[] = {
        { "no query", {}, std::nullopt, start },
        { "a network that is not registered", wizardQuery({ { "platform", "nowhere" } }), std::nullopt, start },
        { "two tiers, platform alone", wizardQuery({ { "platform", "duo" } }), std::nullopt, tierStep("duo") },
        { "two tiers, an offered tier",
            wizardQuery({ { "step", "connect" }, { "platform", "duo" }, { "tier", "handoff" } }), std::nullopt,
            connectStep("duo", PlatformTier::handoff) },
        { "two tiers, a tier it does not offer", wizardQuery({ { "platform", "duo" }, { "tier", "openApi" } }),
            std::nullopt, tierStep("duo") },
        { "two tiers, no tier name", wizardQuery({ { "platform", "duo" }, { "tier", "fast" } }), std::nullopt,
            tierStep("duo") },
        { "one tier, platform alone", wizardQuery({ { "platform", "solo" } }), std::nullopt,
            connectStep("solo", PlatformTier::openApi) },
        { "one tier, another tier named", wizardQuery({ { "platform", "solo" }, { "tier", "handoff" } }), std::nullopt,
            connectStep("solo", PlatformTier::openApi) },
        { "one tier, asked for its tier step", wizardQuery({ { "step", "tier" }, { "platform", "solo" } }),
            std::nullopt, connectStep("solo", PlatformTier::openApi) },
        { "connect without a platform", wizardQuery({ { "step", "connect" }, { "tier", "openApi" } }), std::nullopt,
            start },
        { "done without an account", wizardQuery({ { "step", "done" }, { "platform", "duo" } }), std::nullopt, start },
        { "done with an account that does not exist", wizardQuery({ { "step", "done" }, { "account", "ghost" } }),
            std::nullopt, start },
        { "done with a stored account", wizardQuery({ { "step", "done" }, { "account", "kept" } }), std::nullopt,
            doneStep("kept") },
        { "done with the account just connected", wizardQuery({ { "step", "done" }, { "account", "fresh" } }),
            QStringLiteral("fresh"), doneStep("fresh") },
        { "done with another account than the one connected",
            wizardQuery({ { "step", "done" }, { "account", "ghost" } }), QStringLiteral("fresh"), start },
    };
    for (const Case& c : cases)
        EXPECT_EQ(placeOf(c.query, *registry, stored, c.connected), c.place) << c.what;
}

TEST(AddAccountWizard, LocationsKeepTheirKeysInOrderAndReadBack)
{
    const auto registry = wizardRegistry();
    EXPECT_EQ(wizardLocation({}), QStringLiteral("/accounts/add"));
    EXPECT_EQ(firstStepOf(*registry, QStringLiteral("duo")), QStringLiteral("/accounts/add?step=tier&platform=duo"));
    EXPECT_EQ(firstStepOf(*registry, QStringLiteral("solo")),
        QStringLiteral("/accounts/add?step=connect&platform=solo&tier=openApi"));
    EXPECT_THROW(firstStepOf(*registry, QStringLiteral("nowhere")), std::logic_error);

    // Values that would break the query are encoded, and the router reads them back whole.
    registerAccountsScreens();
    AppRouter router;
    const QString odd = wizardLocation({ { QStringLiteral("step"), QStringLiteral("done") },
        { QStringLiteral("account"), QStringLiteral("a b&c=d/é") } });
    EXPECT_TRUE(odd.startsWith(QStringLiteral("/accounts/add?step=done&account="))) << odd.toStdString();
    EXPECT_EQ(router.patternOf(odd), QStringLiteral("/accounts/add"));
    EXPECT_EQ(router.parametersOf(odd).value(QStringLiteral("account")).toString(), QStringLiteral("a b&c=d/é"));
    const WizardPlace place
        = placeOf(router.parametersOf(firstStepOf(*registry, QStringLiteral("solo"))), *registry, {}, {});
    EXPECT_EQ(place.step, WizardStep::connect);
    EXPECT_EQ(place.tier, PlatformTier::openApi);
}

TEST(AddAccountWizard, BackLeadsOneStepUpTheWizard)
{
    const auto registry = wizardRegistry();
    const auto at
        = [&](QVariantMap query) { return placeOf(query, *registry, [](const QString&) { return true; }, {}); };
    struct Case {
        const char* what;
        QVariantMap query;
        QString back;
    };
    const Case cases[] = {
        { "platform step", {}, QStringLiteral("/accounts") },
        { "tier step", wizardQuery({ { "platform", "duo" } }), QStringLiteral("/accounts/add") },
        { "connect of a one-tier network", wizardQuery({ { "platform", "solo" } }), QStringLiteral("/accounts/add") },
        { "connect of a two-tier network", wizardQuery({ { "platform", "duo" }, { "tier", "byokApi" } }),
            QStringLiteral("/accounts/add?step=tier&platform=duo") },
        { "done step", wizardQuery({ { "step", "done" }, { "account", "a1" } }), QStringLiteral("/accounts/add") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(backLocationOf(at(c.query), *registry), c.back) << c.what;
}

TEST(AddAccountWizard, TheStepperMarksDoneCurrentAndLaterSteps)
{
    struct Case {
        WizardStep step;
        // Per label: highlighted, check, number colour, text colour.
        std::array<std::tuple<bool, bool, const char*, const char*>, 3> labels;
    };
    const Case cases[] = {
        { WizardStep::platform,
            { { { true, false, "accent", "ink" }, { false, false, "inkFaint", "inkFaint" },
                { false, false, "inkFaint", "inkFaint" } } } },
        { WizardStep::tier,
            { { { false, true, "success", "ink" }, { true, false, "accent", "ink" },
                { false, false, "inkFaint", "inkFaint" } } } },
        { WizardStep::connect,
            { { { false, true, "success", "ink" }, { false, true, "success", "ink" },
                { true, false, "accent", "ink" } } } },
        { WizardStep::done,
            { { { false, true, "success", "ink" }, { false, true, "success", "ink" },
                { false, true, "success", "ink" } } } },
    };
    for (const Case& c : cases) {
        const QList<StepperLabel> labels = stepperLabels(c.step);
        ASSERT_EQ(labels.size(), 3);
        EXPECT_EQ(labels[0].text, QStringLiteral("Platform"));
        EXPECT_EQ(labels[1].text, QStringLiteral("How to post"));
        EXPECT_EQ(labels[2].text, QStringLiteral("Connect"));
        for (int i = 0; i < 3; ++i) {
            const auto& [highlighted, check, numberColor, textColor] = c.labels[static_cast<std::size_t>(i)];
            SCOPED_TRACE(::testing::Message() << "step " << static_cast<int>(c.step) << ", label " << i);
            EXPECT_EQ(labels[i].highlighted, highlighted);
            EXPECT_EQ(labels[i].check, check);
            EXPECT_EQ(labels[i].number, i + 1);
            EXPECT_EQ(labels[i].numberColor, QString::fromLatin1(numberColor));
            EXPECT_EQ(labels[i].textColor, QString::fromLatin1(textColor));
        }
    }
}

TEST(AddAccountWizard, ALocationChangeClearsTheConnectedFlagAndPicksTheSlideDirection)
{
    const auto place = [](WizardStep step) {
        WizardPlace p;
        p.step = step;
        return p;
    };
    const QVariantMap a = wizardQuery({ { "platform", "duo" } });
    const QVariantMap b = wizardQuery({ { "platform", "solo" } });
    struct Case {
        const char* what;
        WizardStep before;
        QVariantMap beforeQuery;
        WizardStep after;
        QVariantMap afterQuery;
        bool moved;
        bool forward;
        bool flagAfter;
    };
    const Case cases[] = {
        { "same step, same query", WizardStep::connect, a, WizardStep::connect, a, false, false, true },
        { "same step, other query", WizardStep::tier, a, WizardStep::tier, b, true, true, false },
        { "forward", WizardStep::platform, {}, WizardStep::tier, a, true, true, false },
        { "back", WizardStep::connect, a, WizardStep::tier, a, true, false, false },
        { "to done", WizardStep::connect, a, WizardStep::done, b, true, true, false },
    };
    for (const Case& c : cases) {
        WizardMemory memory;
        memory.connectedFlag = true;
        memory.forward = false;
        EXPECT_EQ(takeLocationChange(memory, place(c.before), c.beforeQuery, place(c.after), c.afterQuery), c.moved)
            << c.what;
        EXPECT_EQ(memory.forward, c.forward) << c.what;
        EXPECT_EQ(memory.connectedFlag, c.flagAfter) << c.what;
    }
}

TEST(AddAccountWizard, TheDonePageDescribesTheAccount)
{
    const auto registry = wizardRegistry();
    ConnectedAccount withHandle = wizardAccount(QStringLiteral("a1"), QStringLiteral("duo"), PlatformTier::handoff);
    withHandle.handle = QStringLiteral("@me");
    struct Case {
        ConnectedAccount account;
        QString title;
        QString subtitle;
        QString another;
        QString anotherLocation;
    };
    const Case cases[] = {
        { withHandle, QStringLiteral("Duo is connected"), QStringLiteral("@me"), QStringLiteral("Another Duo account"),
            QStringLiteral("/accounts/add?step=tier&platform=duo") },
        { wizardAccount(QStringLiteral("a2"), QStringLiteral("solo")), QStringLiteral("Solo is connected"),
            QStringLiteral("Name of a2"), QStringLiteral("Another Solo account"),
            QStringLiteral("/accounts/add?step=connect&platform=solo&tier=openApi") },
        { wizardAccount(QStringLiteral("a3"), QStringLiteral("gone")), QStringLiteral("Account is connected"),
            QStringLiteral("Name of a3"), QStringLiteral("Another gone account"), {} },
    };
    for (const Case& c : cases) {
        const WizardDonePage page = donePageOf(c.account, *registry);
        EXPECT_EQ(page.title, c.title);
        EXPECT_EQ(page.subtitle, c.subtitle);
        EXPECT_EQ(page.anotherLabel, c.another);
        EXPECT_EQ(page.anotherLocation, c.anotherLocation);
        EXPECT_EQ(page.tierDescription, tierDescription(c.account.tier));
    }
}

/// A wizard over accounts and calls the test holds.
struct WizardWorld final : AddAccountWizardSource {
    std::shared_ptr<AdapterRegistry> registryHeld = wizardRegistry();
    QList<ConnectedAccount> accountsHeld;
    QStringList calls;
    testing::ComposerWorld composerWorld;
    std::unique_ptr<ComposerNotifier> composerHeld;

    WizardWorld()
    {
        composerWorld.registry = registryHeld;
        composerHeld = std::make_unique<ComposerNotifier>(composerWorld.sources());
    }

    std::shared_ptr<AdapterRegistry> registry() const override { return registryHeld; }
    QList<ConnectedAccount> accounts() const override { return accountsHeld; }
    void go(const QString& location) override { calls.append(QStringLiteral("go ") + location); }
    void stepBackTo(const QString& location) override { calls.append(QStringLiteral("back ") + location); }
    void replaceNext() override { calls.append(QStringLiteral("replaceNext")); }
    ComposerNotifier* composer() const override { return composerHeld.get(); }
    AppSettings settings() const override { return composerWorld.settings; }
    void store(const ConnectedAccount& account)
    {
        accountsHeld.append(account);
        composerWorld.accounts = accountsHeld;
    }
};

TEST(AddAccountWizard, AConnectionOnScreenReplacesTheConnectStepWithTheDonePage)
{
    WizardWorld world;
    AddAccountWizardState wizard(world);
    QAbstractItemModelTester tester(wizard.stepper(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    int scrolls = 0;
    QObject::connect(&wizard, &AddAccountWizardState::scrollToTop, [&scrolls] { ++scrolls; });

    wizard.setParameters(wizardQuery({ { "step", "connect" }, { "platform", "duo" }, { "tier", "handoff" } }));
    EXPECT_EQ(wizard.step(), QStringLiteral("connect"));
    EXPECT_TRUE(wizard.forward());
    EXPECT_EQ(scrolls, 1);

    wizard.connected(QStringLiteral("new1"));
    EXPECT_EQ(world.calls,
        (QStringList { QStringLiteral("replaceNext"), QStringLiteral("go /accounts/add?step=done&account=new1") }));
    EXPECT_EQ(wizard.step(), QStringLiteral("connect")) << "the page moves only with the location";

    // The store has not caught up yet: the page still knows the network and tier it connected.
    wizard.setParameters(wizardQuery({ { "step", "done" }, { "account", "new1" } }));
    EXPECT_EQ(wizard.step(), QStringLiteral("done"));
    EXPECT_EQ(wizard.doneTitle(), QStringLiteral("Duo is connected"));
    EXPECT_EQ(wizard.doneTier(), QStringLiteral("handoff"));
    EXPECT_EQ(scrolls, 2);
    for (int i = 0; i < 3; ++i) {
        const QModelIndex at = wizard.stepper()->index(i, 0);
        EXPECT_TRUE(at.data(testing::roleOf<StepperModel>("check")).toBool()) << i;
        EXPECT_FALSE(at.data(testing::roleOf<StepperModel>("highlighted")).toBool()) << i;
    }

    // Once stored, the stored account shows, and its edits show at once.
    ConnectedAccount stored = wizardAccount(QStringLiteral("new1"), QStringLiteral("duo"), PlatformTier::handoff);
    stored.handle = QStringLiteral("@fresh");
    world.store(stored);
    wizard.refresh();
    EXPECT_EQ(wizard.doneSubtitle(), QStringLiteral("@fresh"));
    world.accountsHeld[0].handle = QStringLiteral("@renamed");
    wizard.refresh();
    EXPECT_EQ(wizard.doneSubtitle(), QStringLiteral("@renamed"));

    world.calls.clear();
    wizard.back();
    wizard.addAnother();
    wizard.anotherOnNetwork();
    EXPECT_EQ(world.calls,
        (QStringList { QStringLiteral("back /accounts/add"), QStringLiteral("go /accounts/add"),
            QStringLiteral("go /accounts/add?step=tier&platform=duo") }));
}

TEST(AddAccountWizard, AConnectionOffScreenShowsTheDonePageWhereItIs)
{
    WizardWorld world;
    AddAccountWizardState wizard(world);
    wizard.setParameters(wizardQuery({ { "step", "connect" }, { "platform", "solo" }, { "tier", "openApi" } }));
    wizard.setOnStage(false);

    wizard.connected(QStringLiteral("late"));
    EXPECT_TRUE(world.calls.isEmpty()) << world.calls.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(wizard.step(), QStringLiteral("done"));
    EXPECT_EQ(wizard.doneTitle(), QStringLiteral("Solo is connected"));
    EXPECT_TRUE(wizard.memory().connectedFlag);

    // The next location ends it.
    wizard.setOnStage(true);
    wizard.setParameters({});
    EXPECT_EQ(wizard.step(), QStringLiteral("platform"));
    EXPECT_FALSE(wizard.memory().connectedFlag);
    EXPECT_FALSE(wizard.forward());
    // The account it connected is still known, so its done page opens again by location.
    wizard.setParameters(wizardQuery({ { "step", "done" }, { "account", "late" } }));
    EXPECT_EQ(wizard.step(), QStringLiteral("done"));
}

TEST(AddAccountWizard, ARebuiltWizardForgetsAnAccountThatWasNeverStored)
{
    WizardWorld world;
    world.store(wizardAccount(QStringLiteral("kept"), QStringLiteral("solo")));
    AddAccountWizardState rebuilt(world);
    rebuilt.setParameters(wizardQuery({ { "step", "done" }, { "account", "never" } }));
    EXPECT_EQ(rebuilt.step(), QStringLiteral("platform"));
    EXPECT_EQ(rebuilt.heading(), QStringLiteral("Pick a platform"));
    EXPECT_EQ(rebuilt.maxContentWidth(), 1100);
    rebuilt.setParameters(wizardQuery({ { "step", "done" }, { "account", "kept" } }));
    EXPECT_EQ(rebuilt.step(), QStringLiteral("done"));
    EXPECT_EQ(rebuilt.doneTitle(), QStringLiteral("Solo is connected"));
    EXPECT_EQ(rebuilt.maxContentWidth(), 760);
    // Removing the account elsewhere sends the page back to the start.
    world.accountsHeld.clear();
    rebuilt.refresh();
    EXPECT_EQ(rebuilt.step(), QStringLiteral("platform"));
}

TEST(AddAccountWizard, PickingAndChoosingGoToTheNextStep)
{
    WizardWorld world;
    AddAccountWizardState wizard(world);
    wizard.pickPlatform(QStringLiteral("duo"));
    wizard.pickPlatform(QStringLiteral("solo"));
    wizard.pickPlatform(QStringLiteral("nowhere"));
    wizard.setParameters(wizardQuery({ { "step", "tier" }, { "platform", "duo" } }));
    EXPECT_EQ(wizard.heading(), QStringLiteral("How should PELMORA post to Duo?"));
    wizard.chooseTier(QStringLiteral("byokApi"));
    wizard.chooseTier(QStringLiteral("fast"));
    EXPECT_EQ(world.calls,
        (QStringList { QStringLiteral("go /accounts/add?step=tier&platform=duo"),
            QStringLiteral("go /accounts/add?step=connect&platform=solo&tier=openApi"),
            QStringLiteral("go /accounts/add?step=connect&platform=duo&tier=byokApi") }));
}

TEST(AddAccountWizard, WriteAPostTurnsArtworkModeOnForArtSitesAndOtherwiseOnlySelects)
{
    WizardWorld world;
    world.store(wizardAccount(QStringLiteral("other"), QStringLiteral("solo")));
    world.store(wizardAccount(QStringLiteral("plain"), QStringLiteral("duo")));
    world.store(wizardAccount(QStringLiteral("painter"), QStringLiteral("gallery")));
    world.composerHeld->selectAccounts({ QStringLiteral("other") });
    AddAccountWizardState wizard(world);

    wizard.setParameters(wizardQuery({ { "step", "done" }, { "account", "plain" } }));
    wizard.writePost();
    EXPECT_EQ(world.composerHeld->selectedIds(), (QStringList { QStringLiteral("other"), QStringLiteral("plain") }));
    EXPECT_FALSE(world.composerHeld->state().artwork.has_value());
    // Pressing it again leaves the account selected.
    wizard.writePost();
    EXPECT_TRUE(world.composerHeld->selectedIds().contains(QStringLiteral("plain")));
    EXPECT_EQ(world.calls, (QStringList { QStringLiteral("go /compose"), QStringLiteral("go /compose") }));

    wizard.setParameters(wizardQuery({ { "step", "done" }, { "account", "painter" } }));
    wizard.writePost();
    EXPECT_TRUE(world.composerHeld->state().artwork.has_value());
    EXPECT_TRUE(world.composerHeld->selectedIds().contains(QStringLiteral("painter")));
}

} // namespace
} // namespace pelmora
