// The add-account wizard: its place from the query, the locations it goes to, Back, the stepper, the
// connected account kept across locations and the done page's actions.
#include "ui/accounts/accounts_screens.h"
#include "ui/accounts/add_account_wizard.h"

#include "adapters/adapter_registry.h"
#include "state/accounts/tier_texts.h"
#include "state/app_router.h"
#include "state/composer/composer_notifier.h"

#include "composer_test_support.h"
#include "test_adapter.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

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
    registry->register_(wizardNetwork(u"solo"_s, u"Solo"_s, { PlatformTier::openApi }, PlatformTier::openApi));
    registry->register_(
        wizardNetwork(u"duo"_s, u"Duo"_s, { PlatformTier::byokApi, PlatformTier::handoff }, PlatformTier::handoff));
    registry->register_(
        wizardNetwork(u"gallery"_s, u"Gallery"_s, { PlatformTier::openApi }, PlatformTier::openApi, true));
    return registry;
}

ConnectedAccount wizardAccount(const QString& id, const QString& network, PlatformTier tier = PlatformTier::openApi)
{
    ConnectedAccount account;
    account.id = id;
    account.platformId = network;
    account.tier = tier;
    account.displayName = u"Name of "_s + id;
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
    const auto stored = [](const QString& id) { return id == u"kept"_s; };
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
            u"fresh"_s, doneStep("fresh") },
        { "done with another account than the one connected",
            wizardQuery({ { "step", "done" }, { "account", "ghost" } }), u"fresh"_s, start },
    };
    for (const Case& c : cases)
        EXPECT_EQ(placeOf(c.query, *registry, stored, c.connected), c.place) << c.what;
}

TEST(AddAccountWizard, LocationsKeepTheirKeysInOrderAndReadBack)
{
    const auto registry = wizardRegistry();
    EXPECT_EQ(wizardLocation({}), u"/accounts/add"_s);
    EXPECT_EQ(firstStepOf(*registry, u"duo"_s), u"/accounts/add?step=tier&platform=duo"_s);
    EXPECT_EQ(firstStepOf(*registry, u"solo"_s), u"/accounts/add?step=connect&platform=solo&tier=openApi"_s);
    EXPECT_THROW(firstStepOf(*registry, u"nowhere"_s), std::logic_error);

    // Values that would break the query are encoded, and the router reads them back whole.
    registerAccountsScreens();
    AppRouter router;
    const QString odd = wizardLocation({ { u"step"_s, u"done"_s }, { u"account"_s, u"a b&c=d/é"_s } });
    EXPECT_TRUE(odd.startsWith(u"/accounts/add?step=done&account="_s)) << odd.toStdString();
    EXPECT_EQ(router.patternOf(odd), u"/accounts/add"_s);
    EXPECT_EQ(router.parametersOf(odd).value(u"account"_s).toString(), u"a b&c=d/é"_s);
    const WizardPlace place = placeOf(router.parametersOf(firstStepOf(*registry, u"solo"_s)), *registry, {}, {});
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
        { "platform step", {}, u"/accounts"_s },
        { "tier step", wizardQuery({ { "platform", "duo" } }), u"/accounts/add"_s },
        { "connect of a one-tier network", wizardQuery({ { "platform", "solo" } }), u"/accounts/add"_s },
        { "connect of a two-tier network", wizardQuery({ { "platform", "duo" }, { "tier", "byokApi" } }),
            u"/accounts/add?step=tier&platform=duo"_s },
        { "done step", wizardQuery({ { "step", "done" }, { "account", "a1" } }), u"/accounts/add"_s },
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
        EXPECT_EQ(labels[0].text, u"Platform"_s);
        EXPECT_EQ(labels[1].text, u"How to post"_s);
        EXPECT_EQ(labels[2].text, u"Connect"_s);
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
    ConnectedAccount withHandle = wizardAccount(u"a1"_s, u"duo"_s, PlatformTier::handoff);
    withHandle.handle = u"@me"_s;
    struct Case {
        ConnectedAccount account;
        QString title;
        QString subtitle;
        QString another;
        QString anotherLocation;
    };
    const Case cases[] = {
        { withHandle, u"Duo is connected"_s, u"@me"_s, u"Another Duo account"_s,
            u"/accounts/add?step=tier&platform=duo"_s },
        { wizardAccount(u"a2"_s, u"solo"_s), u"Solo is connected"_s, u"Name of a2"_s, u"Another Solo account"_s,
            u"/accounts/add?step=connect&platform=solo&tier=openApi"_s },
        { wizardAccount(u"a3"_s, u"gone"_s), u"Account is connected"_s, u"Name of a3"_s, u"Another gone account"_s,
            {} },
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
struct WizardWorld {
    std::shared_ptr<AdapterRegistry> registry = wizardRegistry();
    QList<ConnectedAccount> accounts;
    QStringList calls;
    testing::ComposerWorld composerWorld;
    std::unique_ptr<ComposerNotifier> composer;

    WizardWorld()
    {
        composerWorld.registry = registry;
        composer = std::make_unique<ComposerNotifier>(composerWorld.sources());
    }

    AddAccountWizardSeams seams()
    {
        AddAccountWizardSeams s;
        s.registry = [this] { return registry; };
        s.accounts = [this] { return accounts; };
        s.go = [this](const QString& location) { calls.append(u"go "_s + location); };
        s.stepBackTo = [this](const QString& location) { calls.append(u"back "_s + location); };
        s.replaceNext = [this] { calls.append(u"replaceNext"_s); };
        s.composer = [this] { return composer.get(); };
        s.settings = [this] { return composerWorld.settings; };
        return s;
    }
    void store(const ConnectedAccount& account)
    {
        accounts.append(account);
        composerWorld.accounts = accounts;
    }
};

TEST(AddAccountWizard, AConnectionOnScreenReplacesTheConnectStepWithTheDonePage)
{
    WizardWorld world;
    AddAccountWizardState wizard(world.seams());
    QAbstractItemModelTester tester(wizard.stepper(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    int scrolls = 0;
    QObject::connect(&wizard, &AddAccountWizardState::scrollToTop, [&scrolls] { ++scrolls; });

    wizard.setParameters(wizardQuery({ { "step", "connect" }, { "platform", "duo" }, { "tier", "handoff" } }));
    EXPECT_EQ(wizard.step(), u"connect"_s);
    EXPECT_TRUE(wizard.forward());
    EXPECT_EQ(scrolls, 1);

    wizard.connected(u"new1"_s);
    EXPECT_EQ(world.calls, (QStringList { u"replaceNext"_s, u"go /accounts/add?step=done&account=new1"_s }));
    EXPECT_EQ(wizard.step(), u"connect"_s) << "the page moves only with the location";

    // The store has not caught up yet: the page still knows the network and tier it connected.
    wizard.setParameters(wizardQuery({ { "step", "done" }, { "account", "new1" } }));
    EXPECT_EQ(wizard.step(), u"done"_s);
    EXPECT_EQ(wizard.doneTitle(), u"Duo is connected"_s);
    EXPECT_EQ(wizard.doneTier(), u"handoff"_s);
    EXPECT_EQ(scrolls, 2);
    for (int i = 0; i < 3; ++i) {
        const QModelIndex at = wizard.stepper()->index(i, 0);
        EXPECT_TRUE(at.data(StepperModel::CheckRole).toBool()) << i;
        EXPECT_FALSE(at.data(StepperModel::HighlightedRole).toBool()) << i;
    }

    // Once stored, the stored account shows, and its edits show at once.
    ConnectedAccount stored = wizardAccount(u"new1"_s, u"duo"_s, PlatformTier::handoff);
    stored.handle = u"@fresh"_s;
    world.store(stored);
    wizard.refresh();
    EXPECT_EQ(wizard.doneSubtitle(), u"@fresh"_s);
    world.accounts[0].handle = u"@renamed"_s;
    wizard.refresh();
    EXPECT_EQ(wizard.doneSubtitle(), u"@renamed"_s);

    world.calls.clear();
    wizard.back();
    wizard.addAnother();
    wizard.anotherOnNetwork();
    EXPECT_EQ(world.calls,
        (QStringList { u"back /accounts/add"_s, u"go /accounts/add"_s, u"go /accounts/add?step=tier&platform=duo"_s }));
}

TEST(AddAccountWizard, AConnectionOffScreenShowsTheDonePageWhereItIs)
{
    WizardWorld world;
    AddAccountWizardState wizard(world.seams());
    wizard.setParameters(wizardQuery({ { "step", "connect" }, { "platform", "solo" }, { "tier", "openApi" } }));
    wizard.setOnStage(false);

    wizard.connected(u"late"_s);
    EXPECT_TRUE(world.calls.isEmpty()) << world.calls.join(u", "_s).toStdString();
    EXPECT_EQ(wizard.step(), u"done"_s);
    EXPECT_EQ(wizard.doneTitle(), u"Solo is connected"_s);
    EXPECT_TRUE(wizard.memory().connectedFlag);

    // The next location ends it.
    wizard.setOnStage(true);
    wizard.setParameters({});
    EXPECT_EQ(wizard.step(), u"platform"_s);
    EXPECT_FALSE(wizard.memory().connectedFlag);
    EXPECT_FALSE(wizard.forward());
    // The account it connected is still known, so its done page opens again by location.
    wizard.setParameters(wizardQuery({ { "step", "done" }, { "account", "late" } }));
    EXPECT_EQ(wizard.step(), u"done"_s);
}

TEST(AddAccountWizard, ARebuiltWizardForgetsAnAccountThatWasNeverStored)
{
    WizardWorld world;
    world.store(wizardAccount(u"kept"_s, u"solo"_s));
    AddAccountWizardState rebuilt(world.seams());
    rebuilt.setParameters(wizardQuery({ { "step", "done" }, { "account", "never" } }));
    EXPECT_EQ(rebuilt.step(), u"platform"_s);
    EXPECT_EQ(rebuilt.heading(), u"Pick a platform"_s);
    EXPECT_EQ(rebuilt.maxContentWidth(), 1100);
    rebuilt.setParameters(wizardQuery({ { "step", "done" }, { "account", "kept" } }));
    EXPECT_EQ(rebuilt.step(), u"done"_s);
    EXPECT_EQ(rebuilt.doneTitle(), u"Solo is connected"_s);
    EXPECT_EQ(rebuilt.maxContentWidth(), 760);
    // Removing the account elsewhere sends the page back to the start.
    world.accounts.clear();
    rebuilt.refresh();
    EXPECT_EQ(rebuilt.step(), u"platform"_s);
}

TEST(AddAccountWizard, PickingAndChoosingGoToTheNextStep)
{
    WizardWorld world;
    AddAccountWizardState wizard(world.seams());
    wizard.pickPlatform(u"duo"_s);
    wizard.pickPlatform(u"solo"_s);
    wizard.pickPlatform(u"nowhere"_s);
    wizard.setParameters(wizardQuery({ { "step", "tier" }, { "platform", "duo" } }));
    EXPECT_EQ(wizard.heading(), u"How should PELMORA post to Duo?"_s);
    wizard.chooseTier(u"byokApi"_s);
    wizard.chooseTier(u"fast"_s);
    EXPECT_EQ(world.calls,
        (QStringList { u"go /accounts/add?step=tier&platform=duo"_s,
            u"go /accounts/add?step=connect&platform=solo&tier=openApi"_s,
            u"go /accounts/add?step=connect&platform=duo&tier=byokApi"_s }));
}

TEST(AddAccountWizard, WriteAPostTurnsArtworkModeOnForArtSitesAndOtherwiseOnlySelects)
{
    WizardWorld world;
    world.store(wizardAccount(u"other"_s, u"solo"_s));
    world.store(wizardAccount(u"plain"_s, u"duo"_s));
    world.store(wizardAccount(u"painter"_s, u"gallery"_s));
    world.composer->selectAccounts({ u"other"_s });
    AddAccountWizardState wizard(world.seams());

    wizard.setParameters(wizardQuery({ { "step", "done" }, { "account", "plain" } }));
    wizard.writePost();
    EXPECT_EQ(world.composer->selectedIds(), (QStringList { u"other"_s, u"plain"_s }));
    EXPECT_FALSE(world.composer->state().artwork.has_value());
    // Pressing it again leaves the account selected.
    wizard.writePost();
    EXPECT_TRUE(world.composer->selectedIds().contains(u"plain"_s));
    EXPECT_EQ(world.calls, (QStringList { u"go /compose"_s, u"go /compose"_s }));

    wizard.setParameters(wizardQuery({ { "step", "done" }, { "account", "painter" } }));
    wizard.writePost();
    EXPECT_TRUE(world.composer->state().artwork.has_value());
    EXPECT_TRUE(world.composer->selectedIds().contains(u"painter"_s));
}

} // namespace
} // namespace pelmora
