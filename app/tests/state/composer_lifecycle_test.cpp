/*
 * Checks how the state of a post being written changes when it is cleared, reset, loaded,
 * duplicated or restored, and when accounts or settings change around it. Most tests edit the
 * fixture's world first and then tell the composer with a call such as accountsChanged() or
 * settingsChanged(). Where the wiring itself matters, makeComposerNotifier() ties a notifier to an
 * AccountStore or a SettingsNotifier, and testing::settle() has to run before the result is read.
 * The steps within a test build on one another, so their order is part of what is checked.
 */
#include "platform/video_compositor.h"
#include "state/account_store.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_wiring.h"
#include "state/composer/story_placements.h"
#include "state/settings_notifier.h"
#include "storage/account_repository.h"

#include "composer_test_support.h"
#include "state_fakes.h"
#include "virtual_time.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pelmora {
namespace composer_lifecycle_test {

using testing::composerAccount;
using testing::composerMedia;

// SetUp pairs these account ids with the networks text, story and discord, and later tests add
// them under the same pairing.
const QString T1 = QStringLiteral("t1");
const QString S1 = QStringLiteral("s1");
const QString D1 = QStringLiteral("d1");

// GoogleTest makes a new fixture object for each test, so what one test does to world or composer
// does not reach the next.
class ComposerLifecycle : public ::testing::Test {
protected:
    // The registry and the accounts have to be in place before world.sources() is taken, because
    // the composer already selects its targets while it is being built. Tests that need other
    // defaults or accounts at that moment change world and build a second composer.
    void SetUp() override
    {
        auto registry = testing::composerRegistry();
        // Adds the network id that the account D1 names, so that it can be found in the registry.
        registry->register_(testing::makeNetwork({ .id = QStringLiteral("discord") }));
        world.registry = registry;
        world.accounts = { composerAccount(T1, QStringLiteral("text")), composerAccount(S1, QStringLiteral("story")),
            composerAccount(D1, QStringLiteral("discord")) };
        composer = std::make_unique<ComposerNotifier>(world.sources());
    }
    // Builds an override with a story placement and a time of its own, one hour after the 08:00
    // that the clearing test gives the post itself.
    PostOverrides storyWithTime(const QString& text = {})
    {
        PostOverrides o;
        o.extra = extraWithPlacement(Json::object(), PostPlacement::story);
        o.scheduledAt = DateTime::utc(2026, 5, 1, 9);
        // An empty argument leaves the text unset, which means no words of its own, and not an
        // override that blanks the words.
        if (!text.isEmpty())
            o.text = text;
        return o;
    }
    // Has to stay above composer: members are destroyed in reverse order, so the composer goes
    // first, while the world behind its sources still exists.
    testing::ComposerWorld world;
    std::unique_ptr<ComposerNotifier> composer;
};

// clearPost() hands back the states before and after the clear, and undoClearPost() takes that
// pair to go back.
TEST_F(ComposerLifecycle, ClearingKeepsTargetsTimesAndPlacementsAndUndoesOnlyTheVerySameState)
{
    composer->selectAccounts({ T1, S1 });
    composer->setText(QStringLiteral("words"));
    // The override holds words, a placement and a time, so a single clear shows which of the three
    // goes: the words alone.
    composer->setOverride(S1, storyWithTime(QStringLiteral("story words")));
    composer->setSchedule(DateTime::utc(2026, 5, 1, 8));
    composer->setTitle(QStringLiteral("title"));
    // Taken after the setup calls, so that the checks below count only what the clear and its undo
    // add.
    const auto revision = composer->state().revision;

    // The spies are attached after the setup for the same reason: they see the signals of the
    // clear and none of the earlier edits.
    QSignalSpy textSpy(composer.get(), &ComposerNotifier::textChanged);
    QSignalSpy selectedSpy(composer.get(), &ComposerNotifier::selectedIdsChanged);
    const auto cleared = composer->clearPost();
    EXPECT_EQ(textSpy.count(), 1);
    EXPECT_EQ(selectedSpy.count(), 0) << "a field that did not change says nothing";
    const auto& s = composer->state();
    EXPECT_TRUE(s.text.isEmpty());
    EXPECT_EQ(s.title, std::nullopt);
    EXPECT_EQ(s.selected, (QStringList { T1, S1 }));
    EXPECT_EQ(s.scheduledAt, DateTime::utc(2026, 5, 1, 8));
    EXPECT_EQ(s.revision, revision + 1);
    // The entry of S1 stays in place because the placement and the time in it are still choices;
    // only its words are dropped.
    const auto* kept = s.overrideOf(S1);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->text, std::nullopt);
    EXPECT_EQ(placementOfExtra(kept->extra), PostPlacement::story);
    EXPECT_EQ(kept->scheduledAt, DateTime::utc(2026, 5, 1, 9));

    // An equal state is not the same state.
    const auto copy = std::make_shared<const ComposerState>(*cleared.after);
    // The copy has the same values at another address and is refused, so the undo compares the
    // pointers. The refusal also changes nothing, which is why the true pair still works on the
    // next line.
    EXPECT_FALSE(composer->undoClearPost(cleared.before, copy));
    EXPECT_TRUE(composer->undoClearPost(cleared.before, cleared.after));
    EXPECT_EQ(composer->state().text, QStringLiteral("words"));
    // The number goes on rising, with one step for the clear and one for the undo. The old words
    // come back, the old revision does not.
    EXPECT_EQ(composer->state().revision, revision + 2);

    // Typing puts a newer state in the place of again.after, so the undo is refused and the newer
    // words are not overwritten.
    const auto again = composer->clearPost();
    composer->setText(QStringLiteral("typed after the clear"));
    EXPECT_FALSE(composer->undoClearPost(again.before, again.after));
    EXPECT_EQ(composer->state().text, QStringLiteral("typed after the clear"));
}

// reset() begins a new post but carries the chosen accounts over instead of reading the defaults
// again. The default here is T1 and the choice is S1, so S1 in the result can only come from the
// choice.
TEST_F(ComposerLifecycle, ResetKeepsTheChosenAccountsAndRaisesTheRevision)
{
    world.settings.defaultTargetIds = { T1 };
    // The composer from SetUp was built before the default was set, so a new one is needed to
    // start with T1 selected.
    composer = std::make_unique<ComposerNotifier>(world.sources());
    EXPECT_EQ(composer->state().selected, QStringList { T1 });
    composer->selectAccounts({ S1 });
    composer->setText(QStringLiteral("sent"));
    // The flag is set to true so that new details can be told from old ones: after the reset the
    // artwork is still there, with the flag off.
    composer->setArtwork(ArtworkDetails { .maturity = ArtworkMaturity::general, .aiGenerated = true });
    const auto revision = composer->state().revision;
    composer->reset();
    EXPECT_EQ(composer->state().selected, QStringList { S1 });
    EXPECT_TRUE(composer->state().text.isEmpty());
    ASSERT_TRUE(composer->state().artwork);
    EXPECT_FALSE(composer->state().artwork->aiGenerated) << "fresh artwork details";
    EXPECT_EQ(composer->state().revision, revision + 1);
}

// load() opens a saved post under its own id and time. duplicate() takes the same content as a new
// post, with no id and with neither the time of the post nor that of an account.
TEST_F(ComposerLifecycle, LoadingAndDuplicatingASavedPost)
{
    // The saved target below also says true, and this match is what lets load() drop the value as
    // no choice of its own.
    world.settings.discordMentionEveryone = true;
    Post post = *testing::makePost(QStringLiteral("saved"), PostStatus::scheduled);
    post.scheduledAt = DateTime::utc(2026, 6, 1, 9);
    PostTarget discord;
    discord.accountId = D1;
    // Neither key may leave an override behind, since the check below expects no entry for D1 at
    // all.
    discord.overrides.edit().extra = Json::object({ { "mentionEveryone", true }, { "textCardOnly", true } });
    PostTarget story;
    story.accountId = S1;
    story.overrides = storyWithTime(QStringLiteral("own words"));
    // The saved order has D1 before S1, the reverse of world.accounts, and the selection follows
    // the saved order.
    post.targets = { discord, story };

    composer->load(post);
    const auto& s = composer->state();
    EXPECT_EQ(s.editingPostId, QStringLiteral("saved"));
    EXPECT_EQ(s.selected, (QStringList { D1, S1 }));
    EXPECT_EQ(s.overrideOf(D1), nullptr) << "a mention that equals the setting is no choice of its own";
    EXPECT_TRUE(s.differentiate);
    EXPECT_EQ(s.scheduledAt, post.scheduledAt);
    EXPECT_TRUE(composer->editing());

    // The saved post is still open for editing here, so this also shows that its id does not
    // linger in the duplicate.
    composer->duplicate(post);
    const auto& d = composer->state();
    EXPECT_EQ(d.editingPostId, std::nullopt);
    EXPECT_EQ(d.scheduledAt, std::nullopt);
    ASSERT_NE(d.overrideOf(S1), nullptr);
    EXPECT_EQ(d.overrideOf(S1)->scheduledAt, std::nullopt);
    EXPECT_EQ(d.overrideOf(S1)->text, QStringLiteral("own words"));
}

// postsChanged() looks at the post that is open. While that is merely scheduled the link to it
// stays; once it is published the id is dropped and the words remain.
TEST_F(ComposerLifecycle, APostThatWentOutWhileOpenBecomesANewPost)
{
    Post post = *testing::makePost(QStringLiteral("open"), PostStatus::draft);
    composer->load(post);
    composer->postsChanged({ testing::makePost(QStringLiteral("open"), PostStatus::scheduled) });
    EXPECT_EQ(composer->state().editingPostId, QStringLiteral("open"));
    composer->postsChanged({ testing::makePost(QStringLiteral("open"), PostStatus::published) });
    EXPECT_EQ(composer->state().editingPostId, std::nullopt);
    EXPECT_EQ(composer->state().text, post.text);

    composer->load(post);
    // The state restored below still names the post open, but the list of known posts is now
    // empty, so the id finds no match and is dropped.
    world.posts = QList<PostPtr> {};
    auto kept = composer->state();
    composer->restore(kept);
    EXPECT_EQ(composer->state().editingPostId, std::nullopt) << "a restored post that is gone is a new post";
}

// A blank composer waits for its accounts: with none at hand it selects nothing, and the first
// list to arrive brings the default targets.
TEST_F(ComposerLifecycle, TheFirstAccountsSelectTheDefaultsOfABlankComposer)
{
    world.accounts.clear();
    composer = std::make_unique<ComposerNotifier>(world.sources());
    EXPECT_TRUE(composer->state().selected.isEmpty());
    world.accounts = { composerAccount(T1, QStringLiteral("text")) };
    // No earlier list is passed, which marks this as the first load and not as an account added to
    // a known list.
    composer->accountsChanged(std::nullopt, world.accounts);
    EXPECT_EQ(composer->state().selected, QStringList { T1 });

    // A list that loads under a restored draft leaves the draft's own choice.
    world.accounts.clear();
    composer = std::make_unique<ComposerNotifier>(world.sources());
    auto draft = composer->state();
    draft.text = QStringLiteral("kept words");
    draft.selected = { S1 };
    // S1 is not among the accounts at this moment, as the list is empty, and yet the choice has to
    // last until the list arrives.
    composer->restore(draft);
    // T1 is in the list as well, the account that the first half selected by default. Its absence
    // from the result shows that the defaults were not applied over the draft.
    world.accounts = { composerAccount(T1, QStringLiteral("text")), composerAccount(S1, QStringLiteral("story")) };
    composer->accountsChanged(std::nullopt, world.accounts);
    EXPECT_EQ(composer->state().selected, QStringList { S1 });
}

// An account connected while a post is being written joins it when it is among the default targets of
// that kind of post, and changes nothing else.
TEST_F(ComposerLifecycle, AnAccountConnectedWhileWritingFollowsTheDefaultsOfNewPosts)
{
    const auto A1 = QStringLiteral("a1");
    const auto P1 = QStringLiteral("p1");
    struct Case {
        const char* name;
        // An empty list leaves new posts open to every account that fits, so S1 joins; with { T1 }
        // the same S1 stays out.
        QStringList defaultTargetIds;
        ConnectedAccount added;
        bool artworkPost;
        // When set, the targets follow from what the networks accept, and a default target list
        // plays no part in the case.
        bool automatic;
        QStringList expected;
    };
    const auto story = composerAccount(S1, QStringLiteral("story"));
    // Each case starts from T1 alone, so the expected list is either T1 by itself or T1 followed
    // by the newcomer.
    const std::vector<Case> cases = {
        { "included in new posts", {}, story, false, false, { T1, S1 } },
        { "left out of new posts by the setting", { T1 }, story, false, false, { T1 } },
        { "an art site does not join a plain post", {}, composerAccount(A1, QStringLiteral("art")), false, false,
            { T1 } },
        { "a disabled account does not join", {}, composerAccount(S1, QStringLiteral("story"), false), false, false,
            { T1 } },
        { "automatic targets: a network that takes the post", {}, story, false, true, { T1, S1 } },
        { "automatic targets: a photo network skips words alone", {}, composerAccount(P1, QStringLiteral("photo")),
            false, true, { T1 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one world, so settings, accounts and composer are all set up again;
        // otherwise the newcomer of the last round would already be there.
        world.settings = {};
        world.settings.defaultTargetIds = c.defaultTargetIds;
        world.settings.textCards = false; // words alone do not fit a photo network
        world.accounts = { composerAccount(T1, QStringLiteral("text")) };
        composer = std::make_unique<ComposerNotifier>(world.sources());
        if (c.automatic)
            composer->selectAutomatic();
        composer->setText(QStringLiteral("words being written"));
        ASSERT_EQ(composer->state().selected, QStringList { T1 });
        // Copied before the append, since the newcomer is the difference between the earlier list
        // and the present one.
        const auto before = world.accounts;
        world.accounts.append(c.added);
        composer->accountsChanged(before, world.accounts);
        EXPECT_EQ(composer->state().selected, c.expected);
        EXPECT_EQ(composer->state().text, QStringLiteral("words being written"));
    }
}

// Takes the same rules through the real path: an upsert changes the repository, the AccountStore
// picks it up, and the notifier hears of it from the store. settle() lets that chain finish before
// the state is read.
TEST_F(ComposerLifecycle, AccountsConnectedToALiveComposerThroughTheStore)
{
    auto repository = std::make_shared<InMemoryAccountRepository>();
    testing::waitForTask(repository->upsert(composerAccount(T1, QStringLiteral("text"))));
    testing::VirtualTime time;
    AccountStore store(repository, time.delay());
    // Declared after the store and so destroyed before it. The test never deletes live itself.
    QObject scope;
    auto* live = makeComposerNotifier(nullptr, &store, nullptr, world.registry, &scope);
    testing::settle();
    ASSERT_TRUE(store.loaded());
    EXPECT_EQ(live->state().selected, QStringList { T1 }) << "the first list selects the defaults";

    // Bluesky first, then Nostr: the second joins the post being written.
    live->setText(QStringLiteral("hello"));
    QSignalSpy selectedSpy(live, &ComposerNotifier::selectedIdsChanged);
    testing::waitForTask(repository->upsert(composerAccount(S1, QStringLiteral("story"))));
    testing::settle();
    EXPECT_EQ(live->state().selected, (QStringList { T1, S1 }));
    // The newcomer arrives in one change, with no selection in between that a listener could see.
    EXPECT_EQ(selectedSpy.count(), 1);

    // The person turns one account off; a third account joins, the turned-off one stays off.
    live->toggleAccount(T1);
    testing::waitForTask(repository->upsert(composerAccount(D1, QStringLiteral("discord"))));
    testing::settle();
    EXPECT_EQ(live->state().selected, (QStringList { S1, D1 }));

    // An account that is changed (not added) is no reason to select it again.
    auto renamed = composerAccount(T1, QStringLiteral("text"));
    renamed.displayName = QStringLiteral("Renamed");
    testing::waitForTask(repository->upsert(renamed));
    testing::settle();
    EXPECT_EQ(live->state().selected, (QStringList { S1, D1 }));

    // A saved post being edited keeps the targets it was saved with.
    Post saved = *testing::makePost(QStringLiteral("saved"), PostStatus::draft);
    PostTarget target;
    target.accountId = S1;
    saved.targets = { target };
    // From here the composer edits a saved post. The new account t2 is on the same network as T1,
    // which a new post took by default, so it is the loaded post that keeps it out.
    live->load(saved);
    testing::waitForTask(repository->upsert(composerAccount(QStringLiteral("t2"), QStringLiteral("text"))));
    testing::settle();
    EXPECT_EQ(live->state().selected, QStringList { S1 });
}

// The counterpart of the photo network case above: there textCards is off and words alone are
// skipped, here it is on and they are taken.
TEST_F(ComposerLifecycle, StoredTextCardsCarryTheWordsToAPhotoNetwork)
{
    const QString photo = QStringLiteral("p1");
    auto repository = std::make_shared<InMemoryAccountRepository>();
    testing::waitForTask(repository->upsert(composerAccount(T1, QStringLiteral("text"))));
    testing::waitForTask(repository->upsert(composerAccount(photo, QStringLiteral("photo"))));
    testing::VirtualTime time;
    AccountStore store(repository, time.delay());
    // A settings.json with the switch on.
    AppSettings stored;
    stored.textCards = true;
    // The save callback finishes at once and writes nothing, so the notifier itself is the only
    // place that holds the settings.
    SettingsNotifier settings(stored, [](AppSettings) -> QCoro::Task<void> { co_return; });
    QObject scope;
    auto* live = makeComposerNotifier(&settings, &store, nullptr, world.registry, &scope);
    testing::settle();
    ASSERT_TRUE(store.loaded());
    live->selectAutomatic();
    live->setText(QStringLiteral("words alone"));
    EXPECT_TRUE(live->state().selected.contains(T1));
    EXPECT_TRUE(live->state().selected.contains(photo)) << "a card carries the words to the photo network";
    // Asks the rule directly. An empty result means there is no reason to skip, which has to agree
    // with the selection just checked.
    EXPECT_EQ(live->state().skipReasonFor(composerAccount(photo, QStringLiteral("photo")), *world.registry, stored),
        std::nullopt)
        << "where cards are made, the rule takes the photo network";
    EXPECT_TRUE(settings.settings().textCards) << "the stored choice is kept";
}

// Gives one fixed answer to isSupported() and counts how often the question comes.
class AnsweringCompositor final : public VideoCompositor {
public:
    explicit AnsweringCompositor(bool supported)
        : VideoCompositor(nullptr)
        , supported(supported)
    { }
    bool supported;
    int asked = 0;
    QCoro::Task<bool> isSupported() override
    {
        ++asked;
        co_return supported;
    }
};

// The composer sees the switch as on only if it is stored as on and the device can make the
// copies. It is stored as on in all three cases, so the compositor alone decides the result.
TEST_F(ComposerLifecycle, ShrinkingVideosIsReadAsTheDevicesCompositorAnswers)
{
    AppSettings stored;
    stored.shrinkOversizedVideos = true;
    struct Case {
        const char* name;
        std::optional<bool> supported; ///< none: no compositor at all
        bool expected;
    };
    const Case cases[] = {
        { "a compositor that makes copies", true, true },
        { "a compositor that cannot", false, false },
        { "no compositor", std::nullopt, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsNotifier settings(stored, [](AppSettings) -> QCoro::Task<void> { co_return; });
        // Built only for the cases that have an answer; without one a null pointer is passed
        // below. It stands before scope and so outlives it.
        std::optional<AnsweringCompositor> compositor;
        if (c.supported)
            compositor.emplace(*c.supported);
        QObject scope;
        auto* live = makeComposerNotifier(
            &settings, nullptr, nullptr, world.registry, &scope, compositor ? &*compositor : nullptr);
        // The compositor answers through a coroutine, so the effective settings are read only
        // after pending work has run.
        testing::settle();
        EXPECT_EQ(live->settings().shrinkOversizedVideos, c.expected);
        EXPECT_TRUE(settings.settings().shrinkOversizedVideos) << "the stored choice is kept";
        if (compositor) {
            EXPECT_EQ(compositor->asked, 1);
        }
    }
}

// settingsChanged() takes the old settings and the new ones and carries the difference into the
// card style, unless a background photo or an edited post stands against it.
TEST_F(ComposerLifecycle, SettingsReachTheCardStyleOnlyWhereTheyApply)
{
    auto style = composer->state().textCardStyle;
    style.textColor = 0xFFFFFFFFu;
    composer->setTextCardStyle(style);
    AppSettings light = world.settings;
    light.textCardTheme = TextCardTheme::light;
    composer->settingsChanged(world.settings, light);
    EXPECT_EQ(composer->state().textCardStyle.textColor, std::nullopt) << "white words on a white card";

    style.textColor = 0xFFFFFFFFu;
    composer->setTextCardStyle(style);
    composer->setTextCardBackground(Json::object({ { "photoId", "pic" } }));
    // The theme now goes the other way, from light back to the settings of the world, and the
    // colour chosen by hand has to stay.
    composer->settingsChanged(light, world.settings);
    EXPECT_EQ(composer->state().textCardStyle.textColor, 0xFFFFFFFFu) << "a background photo leaves the style";

    AppSettings square = world.settings;
    square.textCardShape = TextCardShape::square;
    // The background photo is still set, yet a new shape is taken over; the photo holds back the
    // colour, not the shape.
    composer->settingsChanged(world.settings, square);
    EXPECT_EQ(composer->state().textCardStyle.shape, TextCardShape::square);
    // Loading makes this a post being edited, and from here a new shape in the settings no longer
    // reaches it.
    composer->load(*testing::makePost(QStringLiteral("saved")));
    AppSettings wide = world.settings;
    wide.textCardShape = TextCardShape::wide;
    composer->settingsChanged(square, wide);
    EXPECT_NE(composer->state().textCardStyle.shape, TextCardShape::wide) << "an edited post keeps its style";
}

// Goes through the choices for a card in turn: colour against theme, font, design and its edits,
// words on a photo, and last the details of a track. The first blocks share composer, the later
// ones use fresh.
TEST_F(ComposerLifecycle, CardChoices)
{
    auto style = composer->state().textCardStyle;
    style.textColor = 0xFF000000u;
    composer->setTextCardStyle(style);
    // Choosing a theme keeps a text colour that can be read on it and drops one that cannot: black
    // stays on a light card, while white falls back to no choice.
    composer->setTextCardTheme(TextCardTheme::light);
    EXPECT_EQ(composer->state().textCardStyle.textColor, 0xFF000000u) << "black words read on a light card";
    style.textColor = 0xFFFFFFFFu;
    composer->setTextCardStyle(style);
    composer->setTextCardTheme(TextCardTheme::light);
    EXPECT_EQ(composer->state().textCardStyle.textColor, std::nullopt);

    world.settings.textCardCustomFont = Json::object({ { "family", "Lobster" } });
    EXPECT_TRUE(composer->state().cardCustomFont(world.settings));
    // The font in the settings counts only until the post picks one. The settings stay as they
    // are, so it is this choice that switches the custom font off.
    composer->setTextCardFont(TextCardFont::arial);
    EXPECT_FALSE(composer->state().cardCustomFont(world.settings));

    world.settings.textCardDesign = Json::object({ { "kind", "text" } });
    EXPECT_TRUE(composer->state().textDesign(world.settings));
    // Passing none is a choice too. The state tells it apart from not having chosen, where the
    // design in the settings applies.
    composer->setTextCardDesign(std::nullopt);
    EXPECT_FALSE(composer->state().textDesign(world.settings)) << "explicitly no design";

    composer->forgetTextCardDesignEdits();
    composer->setTextCardDesign(Json::object({ { "kind", "plain" } }));
    composer->setTextCardDesignEdited(Json::object({ { "kind", "plain" }, { "size", 1 } }));
    // The first edit remembers the plain design as the point to return to, and this second one
    // must not replace it. The reset therefore gives the design without a size, not the one with
    // size 1.
    composer->setTextCardDesignEdited(Json::object({ { "kind", "plain" }, { "size", 2 } }));
    composer->resetTextCardDesignEdits();
    EXPECT_EQ(*composer->state().textCardDesign, Json::object({ { "kind", "plain" } }));
    EXPECT_EQ(composer->state().textCardDesignBeforeEdits, std::nullopt);

    auto fresh = std::make_unique<ComposerNotifier>(world.sources());
    // There was no design before this edit, so none is what the reset has to bring back.
    fresh->setTextCardDesignEdited(Json::object({ { "kind", "plain" } }));
    fresh->resetTextCardDesignEdits();
    EXPECT_EQ(fresh->state().textCardDesign, std::nullopt) << "edits that began from no design";

    // Comparing the pointers proves that no new state was made, which is more than equal values
    // would show.
    const auto before = fresh->statePtr();
    fresh->setTextCardPhotoWordsColour(TextCardTextColor::white);
    EXPECT_EQ(fresh->statePtr(), before) << "without a background nothing changes";
    fresh->setTextCardBackground(Json::object({ { "photoId", "pic" }, { "blur", 3 } }));
    fresh->setTextCardPhotoWordsColour(TextCardTextColor::black);
    EXPECT_EQ((*fresh->state().textCardBackground)["textColor"], "black");
    // A colour given as a number sets the photo's own textColor from black back to automatic,
    // while blur keeps its 3.
    fresh->setTextCardWordsColour(0xFF123456u);
    EXPECT_EQ((*fresh->state().textCardBackground)["textColor"], "automatic");
    EXPECT_EQ((*fresh->state().textCardBackground)["blur"], 3);

    AudioTags empty;
    fresh->addMedia({ composerMedia(QStringLiteral("song"), QStringLiteral("audio/mpeg")) });
    AudioTags tags;
    tags.title = QStringLiteral("Song");
    fresh->setAudioDetails(QStringLiteral("song"), tags);
    EXPECT_TRUE(fresh->state().audioDetails.contains(QStringLiteral("song")));
    // Tags without content remove the entry, so that no empty details stay behind for the track.
    fresh->setAudioDetails(QStringLiteral("song"), empty);
    EXPECT_FALSE(fresh->state().audioDetails.contains(QStringLiteral("song")));

    fresh->setAudioDetails(QStringLiteral("song"), tags);
    // The tags hold only a title, so a template of the genre alone yields no words and the text is
    // left for the next call to fill.
    EXPECT_FALSE(fresh->useTrackDetailsAsText(QStringLiteral("{genre}"), QStringLiteral("song")));
    EXPECT_TRUE(fresh->useTrackDetailsAsText(QStringLiteral("{title}"), QStringLiteral("song")));
    EXPECT_EQ(fresh->state().text, QStringLiteral("Song"));
    EXPECT_FALSE(fresh->useTrackDetailsAsText(QStringLiteral("{title}!"), QStringLiteral("song")));
}

} // namespace composer_lifecycle_test
} // namespace pelmora
