/*
 * Checks which accounts a new post goes to, and how the composer keeps that choice, the placements
 * and the times per account while the post changes. The first tests call free functions over
 * stored defaults; the fixture tests drive a ComposerNotifier and read its state. The composer
 * reads settings and accounts from the fixture's world through callbacks and writes remembered
 * placements back, so a second composer over the same world sees what the first one stored.
 */
#include "state/account_store.h"
#include "state/composer/artwork_targets.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/story_placements.h"

#include "composer_test_support.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace composer_targets_test {

using testing::composerAccount;
using testing::composerMedia;

const QString T1 = QStringLiteral("t1");
const QString T2 = QStringLiteral("t2");
const QString P1 = QStringLiteral("p1");
const QString A1 = QStringLiteral("a1");
const QString A2 = QStringLiteral("a2");
const QString S1 = QStringLiteral("s1");

// The expected lists follow this order. The hand-off account h1 belongs to the plain defaults but
// is no candidate for the automatic rule.
QList<ConnectedAccount> someAccounts()
{
    return { composerAccount(T1, QStringLiteral("text")), composerAccount(T2, QStringLiteral("text"), false),
        composerAccount(P1, QStringLiteral("photo")), composerAccount(A1, QStringLiteral("art")),
        composerAccount(A2, QStringLiteral("art"), false), composerAccount(S1, QStringLiteral("story")),
        composerAccount(QStringLiteral("h1"), QStringLiteral("text"), true, PlatformTier::handoff) };
}

struct DefaultsCase {
    const char* name;
    QStringList stored;
    bool artwork;
    QStringList expected;
};

// Stored ids of the other kind or of unknown accounts are filtered out, and if none is left the
// enabled accounts of the wanted kind are used. For artwork { A2 } gives { A1 }, as the disabled
// A2 drops out first. For plain posts { T2, T1, T2 } keeps its order and the disabled T2, but
// loses the duplicate.
TEST(DefaultTargets, ByKindAndEnabledState)
{
    const auto registry = testing::composerRegistry();
    const auto accounts = someAccounts();
    const QList<DefaultsCase> cases = {
        { "empty list: every enabled plain account", {}, false, { T1, P1, S1, QStringLiteral("h1") } },
        { "empty list: every enabled art account", {}, true, { A1 } },
        { "a disabled listed account is a plain default", { T2, T1, T2 }, false, { T2, T1 } },
        { "but not an artwork default", { A2, A1 }, true, { A1 } },
        { "only disabled art listed falls back to every enabled one", { A2 }, true, { A1 } },
        { "listed ids of the other kind fall back", { A1 }, false, { T1, P1, S1, QStringLiteral("h1") } },
        { "unknown ids are ignored", { QStringLiteral("gone"), P1 }, false, { P1 } },
    };
    for (const auto& c : cases) {
        AppSettings settings;
        settings.defaultTargetIds = c.stored;
        EXPECT_EQ(defaultPostTargets(accounts, *registry, settings, c.artwork), c.expected) << c.name;
    }
}

struct IdsWithCase {
    const char* name;
    QStringList stored;
    QString account;
    bool included;
    QStringList expected;
};

// An empty stored list means all enabled accounts, so taking P1 out has to write out the rest, {
// T1, A1 }, without the disabled T2. Putting P1 back makes the list complete and it returns to
// empty.
TEST(DefaultTargets, SwitchingAnAccountIntoOrOutOfNewPosts)
{
    const auto registry = testing::composerRegistry();
    QList<ConnectedAccount> accounts
        = { composerAccount(T1, QStringLiteral("text")), composerAccount(P1, QStringLiteral("photo")),
              composerAccount(A1, QStringLiteral("art")), composerAccount(T2, QStringLiteral("text"), false) };
    const QList<IdsWithCase> cases = {
        { "out of every account", {}, P1, false, { T1, A1 } },
        { "the last excluded one comes in", { T1, A1 }, P1, true, {} },
        { "into a list, keeping the kind's defaults", { T1 }, A1, true, { T1, A1 } },
        { "out of a list", { T1, P1 }, P1, false, { T1 } },
        { "already in", {}, T1, true, {} },
    };
    for (const auto& c : cases) {
        AppSettings settings;
        settings.defaultTargetIds = c.stored;
        // The lookup is dereferenced unchecked, so a row must name an account from the list above.
        const auto account = *accountById(accounts, c.account);
        EXPECT_EQ(defaultTargetIdsWith(accounts, *registry, settings, account, c.included), c.expected) << c.name;
    }
    AppSettings settings;
    settings.defaultTargetIds = { T1 };
    EXPECT_TRUE(includedInNewPosts(accounts, *registry, settings, accounts[0]));
    EXPECT_FALSE(includedInNewPosts(accounts, *registry, settings, accounts[1]));
    EXPECT_TRUE(includedInNewPosts(accounts, *registry, settings, accounts[2])) << "no art account listed: all";
}

// GoogleTest builds a new fixture for each test, so changed settings do not carry over. sources()
// captures the world's address, so a composer must not outlive the fixture.
class ComposerTargets : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.accounts = someAccounts();
        world.settings.defaultTargetIds = { T1 };
    }
    std::unique_ptr<ComposerNotifier> composer() { return std::make_unique<ComposerNotifier>(world.sources()); }
    testing::ComposerWorld world;
};

// The rule selects accounts whose network can take the post and marks them automatic; S1 comes in
// although the stored defaults list T1 alone. An account that stops fitting loses its entry in
// targetChoices. A toggle records ticked or unticked instead, and the rule then leaves that
// account alone.
TEST_F(ComposerTargets, TheAutomaticRuleFollowsThePostButNeverThePersonsChoices)
{
    // With text cards on, the words could stand in for the photo and P1 would be selected from the
    // start.
    world.settings.textCards = false;
    auto c = composer();
    c->setText(QStringLiteral("words"));
    c->selectAutomatic();
    // The photo network needs a photo; the hand-off and disabled accounts are never candidates.
    EXPECT_EQ(c->state().selected, (QStringList { T1, S1 }));
    EXPECT_EQ(*c->state().targetChoices.find(T1), TargetChoice::automatic);

    c->addMedia({ composerMedia(QStringLiteral("pic")) });
    EXPECT_EQ(c->state().selected, (QStringList { T1, S1, P1 }));
    EXPECT_EQ(*c->state().targetChoices.find(P1), TargetChoice::automatic);
    c->removeMedia(QStringLiteral("pic"));
    EXPECT_EQ(c->state().selected, (QStringList { T1, S1 }));
    EXPECT_FALSE(c->state().targetChoices.contains(P1));

    // Unticked stays out when the post becomes suitable; ticked stays in when it no longer is.
    c->toggleAccount(S1);
    c->toggleAccount(P1);
    EXPECT_EQ(*c->state().targetChoices.find(S1), TargetChoice::unticked);
    EXPECT_EQ(*c->state().targetChoices.find(P1), TargetChoice::ticked);
    c->addMedia({ composerMedia(QStringLiteral("pic2")) });
    c->removeMedia(QStringLiteral("pic2"));
    c->setText(QStringLiteral("other words"));
    EXPECT_EQ(c->state().selected, (QStringList { T1, P1 }));

    // Artwork switches the rule to art accounts without dropping the others it stops managing.
    c->addMedia({ composerMedia(QStringLiteral("art")) });
    c->setArtwork(ArtworkDetails {});
    EXPECT_TRUE(c->state().selected.contains(A1));
    EXPECT_TRUE(c->state().selected.contains(T1));

    // Naming the accounts outright turns the rule off and forgets the choices, so the toggle below
    // changes nothing but the selection.
    c->selectAccounts({ P1 });
    EXPECT_FALSE(c->state().automaticTargets);
    EXPECT_TRUE(c->state().targetChoices.isEmpty());
    c->toggleAccount(P1);
    EXPECT_TRUE(c->state().selected.isEmpty());
    EXPECT_TRUE(c->state().targetChoices.isEmpty()) << "no choices are recorded with the rule off";
}

// New text gives a new state, but a run of the rule that finds the same accounts must leave
// selected and its order as they were.
TEST_F(ComposerTargets, AnUnchangedPostPassesTheRuleAsTheSameValue)
{
    world.settings.textCards = false;
    auto c = composer();
    c->selectAutomatic();
    const auto before = c->statePtr();
    c->setText(QStringLiteral("words"));
    const auto after = c->statePtr();
    EXPECT_NE(before, after);
    EXPECT_EQ(after->selected, before->selected);
}

// Accounts outside the given set are pinned as they stand: P1, already selected, becomes ticked,
// and A1 becomes unticked.
TEST_F(ComposerTargets, SelectingAutomaticallyAmongSomeLeavesTheOthersAsTheyAre)
{
    auto c = composer();
    c->selectAccounts({ P1 });
    c->setText(QStringLiteral("words"));
    c->selectAutomatic(QSet<QString> { T1, S1 });
    EXPECT_EQ(c->state().selected, (QStringList { P1, T1, S1 }));
    EXPECT_EQ(*c->state().targetChoices.find(P1), TargetChoice::ticked);
    EXPECT_EQ(*c->state().targetChoices.find(A1), TargetChoice::unticked);
    EXPECT_EQ(*c->state().targetChoices.find(T1), TargetChoice::automatic);
    // Ticked and unticked accounts are not touched by the rule afterwards.
    c->clearPost();
    EXPECT_TRUE(c->state().selected.contains(P1));
}

// setPlacement() changes this post's override and also the settings, where the next composer finds
// the placement when the account is selected.
TEST_F(ComposerTargets, PlacementsAreRememberedAndOnlyAppliedWhereStoriesExist)
{
    auto c = composer();
    c->selectAccounts({ S1 });
    c->setPlacement(S1, PostPlacement::story);
    EXPECT_EQ(world.settings.defaultPlacements.value(S1), PostPlacement::story);
    EXPECT_EQ(world.settingsUpdates, 1);
    c->setPlacement(S1, PostPlacement::story);
    EXPECT_EQ(world.settingsUpdates, 1) << "an unchanged memory is not stored again";

    // A new post selecting the account gets its placement; a network without stories does not.
    world.settings.defaultPlacements.insert(T1, PostPlacement::story);
    auto next = composer();
    // Start with no accounts, as toggling one that is already selected would take it out.
    next->selectAccounts({});
    next->toggleAccount(S1);
    next->toggleAccount(T1);
    EXPECT_EQ(placementOfExtra(next->state().overrideOf(S1)->extra), PostPlacement::story);
    EXPECT_EQ(next->state().overrideOf(T1), nullptr);

    // An override with a placement of its own keeps it.
    PostOverrides own;
    own.extra = extraWithPlacement(Json::object(), PostPlacement::feedAndStory);
    OverridesMap overrides;
    overrides.insert(S1, own);
    // The settings still remember story for S1, so this shows that the override wins.
    const auto kept = withRememberedPlacements(overrides, { S1 }, world.accounts, *world.registry, world.settings);
    EXPECT_EQ(placementOfExtra(kept.find(S1)->extra), PostPlacement::feedAndStory);

    // Feed is the default, so it is kept by removing the remembered entry and the override, not by
    // storing a value.
    c->setPlacement(S1, PostPlacement::feed);
    EXPECT_FALSE(world.settings.defaultPlacements.contains(S1));
    EXPECT_EQ(c->state().overrideOf(S1), nullptr) << "a feed placement alone leaves no override";
}

// The post takes the earliest of the given times, here T1's, although P1 was inserted first. An
// account missing from the map loses its own time but keeps the rest of its version, as S1 does
// with its text.
TEST_F(ComposerTargets, SchedulesPerAccountAndForThePost)
{
    auto c = composer();
    c->selectAccounts({ T1, P1, S1 });
    const DateTime early = DateTime::utc(2026, 4, 1, 8);
    const DateTime late = DateTime::utc(2026, 4, 2, 8);
    PostOverrides version;
    version.text = QStringLiteral("mine");
    version.scheduledAt = DateTime::utc(2026, 5, 1);
    c->setOverride(S1, version);

    TextKeyedMap<DateTime> times;
    times.insert(P1, late);
    times.insert(T1, early);
    c->setTargetSchedules(times);
    EXPECT_EQ(c->state().scheduledAt, early);
    EXPECT_EQ(c->state().overrideOf(P1)->scheduledAt, late);
    EXPECT_EQ(c->state().overrideOf(S1)->scheduledAt, std::nullopt) << "other accounts lose their own time";
    EXPECT_EQ(c->state().overrideOf(S1)->text, QStringLiteral("mine"));

    // A new time for the post leaves the accounts' own times alone, so T1 now goes out before the
    // post's time.
    c->setSchedule(late);
    EXPECT_EQ(c->state().scheduledAt, late);
    EXPECT_EQ(c->state().overrideOf(T1)->scheduledAt, early);
    // Clearing the post's time clears the accounts' times too. An override that held nothing else
    // disappears, as for T1.
    c->setSchedule(std::nullopt);
    EXPECT_EQ(c->state().scheduledAt, std::nullopt);
    EXPECT_EQ(c->state().overrideOf(T1), nullptr);
    EXPECT_NE(c->state().overrideOf(S1), nullptr);
    c->setTargetSchedules(std::nullopt);
    EXPECT_EQ(c->state().scheduledAt, std::nullopt);
}

} // namespace composer_targets_test
} // namespace pelmora
