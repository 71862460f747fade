/*
 * Checks how composer previews are computed, first through direct calls and then through the
 * notifier that keeps them current while the user edits. A composer state, the accounts, the
 * adapter registry and the settings go into `composerPreviews`, which gives one preview for each
 * selected account with a registered network; `composerReadiness` then turns that list into
 * counts. The fixture's tests steer this by changing shared scripted adapters, findings, accounts
 * and settings between calls. The notifier tests use a fresh `composerPreviews` call on the same
 * inputs as their yardstick, and must finish or deliver the pending work before they compare every
 * preview.
 */
#include "state/composer/composer_previews.h"
#include "state/composer/composer_previews_notifier.h"

#include "adapters/bluesky/bluesky_adapter.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include "composer_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>

namespace pelmora {
namespace composer_previews_test {

using testing::composerAccount;
using testing::composerMedia;

// The defaults give an error with no field and the message "m", so two calls with the same code
// make identical issues. The test of merged duplicates relies on that.
ValidationIssue issue(const QString& code, IssueSeverity severity = IssueSeverity::error,
    std::optional<QString> field = std::nullopt, const QString& message = QStringLiteral("m"))
{
    ValidationIssue i;
    i.code = code;
    i.severity = severity;
    i.field = std::move(field);
    i.message = message;
    return i;
}

// Keeps order and duplicates, so a comparison against a list of codes also checks the order of the
// issues and that none appears twice.
QStringList codesOf(const ValidationIssues& issues)
{
    QStringList codes;
    for (const auto& i : issues)
        codes.append(i.code);
    return codes;
}

// Holds one network for each way a check can go: `checked` reports what the test puts in
// `findings`, `hosted` finds nothing but needs a media host, and `broken` throws. GoogleTest
// builds a new fixture for each test, so changes to accounts, settings or descriptors do not leak
// into the next one.
class ComposerPreviews : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry = std::make_shared<AdapterRegistry>();
        checked = testing::makeNetwork({ .id = QStringLiteral("checked") });
        // Reads `findings` when the check runs, not when it is set up, so a test can assign new
        // findings and simply ask for the previews again.
        checked->onValidate = [this](const PostVariant&) { return findings; };
        hosted = testing::makeNetwork({ .id = QStringLiteral("hosted") });
        hosted->desc.media.needsMediaHost = true;
        hosted->onValidate = [](const PostVariant&) { return ValidationIssues {}; };
        broken = testing::makeNetwork({ .id = QStringLiteral("broken") });
        // The return type is spelled out because a lambda that only throws would be deduced to
        // return void, which does not fit the callback.
        broken->onValidate = [](const PostVariant&) -> ValidationIssues { throw std::runtime_error("boom"); };
        for (const auto& a : { checked, hosted, broken })
            registry->register_(a);
        // The order matters: previews come back in this order and tests index into it. The last
        // account names a network that is not registered, so it must yield no preview even when
        // selected.
        accounts = { composerAccount(QStringLiteral("c"), QStringLiteral("checked")),
            composerAccount(QStringLiteral("h"), QStringLiteral("hosted")),
            composerAccount(QStringLiteral("b"), QStringLiteral("broken")),
            composerAccount(QStringLiteral("x"), QStringLiteral("unregistered")) };
    }
    QList<TargetPreview> previews(const ComposerState& state, bool demo = false)
    {
        // The fixed date keeps results independent of the day the tests run. With the last flag
        // false, the hosted network reports a missing media host for a post with media.
        return composerPreviews({ state, accounts, *registry, settings, DateTime::utc(2026, 3, 1), demo, false });
    }
    std::shared_ptr<AdapterRegistry> registry;
    // The same objects the registry holds, kept under their own type so that a test can still
    // change `desc` or `onValidate` after registration.
    std::shared_ptr<testing::StoryAdapter> checked, hosted, broken;
    QList<ConnectedAccount> accounts;
    AppSettings settings;
    ValidationIssues findings;
};

TEST_F(ComposerPreviews, AnEmptyComposerKeepsOnlyWhatIsNotAboutMissingWords)
{
    // Six findings, two of them identical. For the empty composer the first three are dropped, the
    // twin `media.too_many` becomes one, and the note is added at the end, which leaves three
    // codes.
    findings = { issue(QStringLiteral("post.empty")), issue(QStringLiteral("text.empty")),
        issue(QStringLiteral("title.required"), IssueSeverity::error, QStringLiteral("title")),
        issue(QStringLiteral("account.required"), IssueSeverity::error, QStringLiteral("account")),
        issue(QStringLiteral("media.too_many")), issue(QStringLiteral("media.too_many")) };
    ComposerState s;
    s.selected = { QStringLiteral("c") };
    auto p = previews(s);
    ASSERT_EQ(p.size(), 1);
    // What is missing stands as one note instead (see the next test).
    EXPECT_EQ(codesOf(p[0].issues),
        (QStringList { QStringLiteral("account.required"), QStringLiteral("media.too_many"),
            QStringLiteral("post.nothing_yet") }));

    // With words in the post nothing is held back any more: the same six findings give five
    // issues, since only the identical pair is merged, and the note is gone.
    s.text = QStringLiteral("words");
    p = previews(s);
    EXPECT_EQ(codesOf(p[0].issues),
        (QStringList { QStringLiteral("post.empty"), QStringLiteral("text.empty"), QStringLiteral("title.required"),
            QStringLiteral("account.required"), QStringLiteral("media.too_many") }));
    // The code now occurs three times but with two messages, so seven findings give six issues.
    // Merging by code alone would give five and hide the second message.
    findings.append(
        issue(QStringLiteral("media.too_many"), IssueSeverity::error, std::nullopt, QStringLiteral("other")));
    EXPECT_EQ(previews(s)[0].issues.size(), 6) << "a different message is a different issue";
}

// An empty composer's previews say what is missing, as the disabled publish button does, with what the
// network needs besides; as a note, so no card turns red and no account counts as blocked.
TEST_F(ComposerPreviews, AnEmptyComposerSaysWhatIsMissingInANote)
{
    // One row of the table: what the network reports for an empty composer, and the full text of
    // the single note that must stand in its place.
    struct Case {
        const char* name;
        ValidationIssues findings;
        QString note;
    };
    const QString base = QStringLiteral("Write something or add media first");
    // The second row shows that the note does not depend on the network complaining. In the third,
    // the messages about the title and the photo are joined to the base text with "; ", the
    // repeated photo message is used once, and "Nothing to post" is left out because the base
    // already says it.
    const QList<Case> cases = {
        { "nothing to post",
            { issue(QStringLiteral("post.empty"), IssueSeverity::error, QStringLiteral("text"),
                QStringLiteral("Nothing to post")) },
            base },
        { "no complaint at all", {}, base },
        { "a title and a photo besides",
            { issue(QStringLiteral("post.empty"), IssueSeverity::error, QStringLiteral("text"),
                  QStringLiteral("Nothing to post")),
                issue(QStringLiteral("title.required"), IssueSeverity::error, QStringLiteral("title"),
                    QStringLiteral("CHECKED posts need a title")),
                issue(QStringLiteral("media.required"), IssueSeverity::error, QStringLiteral("media"),
                    QStringLiteral("CHECKED needs a photo or video")),
                issue(QStringLiteral("media.required"), IssueSeverity::error, QStringLiteral("media"),
                    QStringLiteral("CHECKED needs a photo or video")) },
            base + QStringLiteral("; CHECKED posts need a title; CHECKED needs a photo or video") },
    };
    ComposerState s;
    s.selected = { QStringLiteral("c") };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        findings = c.findings;
        const auto p = previews(s);
        ASSERT_EQ(p.size(), 1);
        // One issue exactly: whatever the network reported has to be folded into the note, not
        // listed beside it. The assertion also guards the indexing that follows.
        ASSERT_EQ(codesOf(p[0].issues), QStringList { QStringLiteral("post.nothing_yet") });
        EXPECT_EQ(p[0].issues[0].message, c.note);
        EXPECT_EQ(p[0].issues[0].severity, IssueSeverity::info);
        // The fields are ready by API, blocked and ready by handoff. The account counts as ready
        // although nothing is written yet, because a note of severity info does not block.
        EXPECT_EQ(composerReadiness(p), (ComposerReadiness { 1, 0, 0 }));
    }
    s.text = QStringLiteral("words");
    findings = {};
    EXPECT_TRUE(previews(s)[0].issues.isEmpty()) << "words written: nothing is missing";
}

TEST_F(ComposerPreviews, ACrashingCheckAndAMissingMediaHostStillShowAPreview)
{
    ComposerState s;
    s.text = QStringLiteral("words");
    s.media = { composerMedia(QStringLiteral("pic")) };
    // Selected in the reverse of the account order, with the unregistered one first, so that both
    // the ordering and the leaving out show in the result: hosted, then broken.
    s.selected = { QStringLiteral("x"), QStringLiteral("b"), QStringLiteral("h") };
    const auto p = previews(s);
    ASSERT_EQ(p.size(), 2) << "in account order, unregistered networks left out";
    EXPECT_EQ(p[0].account.id, QStringLiteral("h"));
    EXPECT_EQ(codesOf(p[0].issues), QStringList { QStringLiteral("media.host_missing") });
    EXPECT_EQ(
        p[0].issues[0].message, QStringLiteral("HOSTED needs a public media host (Settings \u2192 Media hosting)"));
    ASSERT_EQ(p[1].account.id, QStringLiteral("b"));
    // Needed before the calls to `last()`, which must not be made on an empty list.
    ASSERT_FALSE(p[1].issues.isEmpty());
    EXPECT_EQ(p[1].issues.last().code, QStringLiteral("validate.crash"));
    EXPECT_EQ(p[1].issues.last().message, QStringLiteral("Could not validate: boom"));
    // A check that throws is reported as a warning with the exception's text, so an account whose
    // check crashed is not counted as blocked. The readiness test depends on this.
    EXPECT_EQ(p[1].issues.last().severity, IssueSeverity::warning);

    // The same post and selection as before, with demo mode as the only difference. Index 0 is
    // still the hosted account.
    EXPECT_TRUE(previews(s, true)[0].issues.isEmpty()) << "no media host is asked for in demo mode";
}

TEST_F(ComposerPreviews, ASoundForANetworkThatTakesItAsALinkPointsToTheMediaHostSettings)
{
    // Takes effect although the adapter is already registered, because the registry and the
    // fixture share the object.
    hosted->desc.media.audioAsLink = true;
    ComposerState s;
    s.text = QStringLiteral("words");
    s.media = { composerMedia(QStringLiteral("song"), QStringLiteral("audio/mpeg")) };
    s.selected = { QStringLiteral("h") };
    const auto p = previews(s);
    ASSERT_EQ(p.size(), 1);
    // Searched by code rather than by position, because this test makes no claim about which other
    // issues stand beside it. On failure the codes found are printed.
    const auto sound = std::find_if(p[0].issues.begin(), p[0].issues.end(),
        [](const ValidationIssue& i) { return i.code == QStringLiteral("media.audio_host_missing"); });
    ASSERT_NE(sound, p[0].issues.end()) << codesOf(p[0].issues).join(u',').toStdString();
    EXPECT_EQ(sound->message,
        QStringLiteral("HOSTED takes sound only as a link: set up a media host (Settings \u2192 Media hosting)"));
    EXPECT_EQ(sound->severity, IssueSeverity::error);
}

// The preview shows each network the sound as saving will make it: a copy in the sound's place with a
// note, and nothing while the device's formats are still being asked for.
TEST_F(ComposerPreviews, ASoundShowsAsTheCopyItsNetworkWillGet)
{
    // The network takes WAV as well as MP3, so the MP3 copy expected below does not come from the
    // network refusing the attached type.
    checked->desc.media.maxAudios = 1;
    checked->desc.media.audioTypes = { QStringLiteral("audio/mpeg"), QStringLiteral("audio/wav") };
    ComposerState s;
    s.text = QStringLiteral("words");
    MediaAttachment wav = composerMedia(QStringLiteral("song"), QStringLiteral("audio/wav"));
    wav.fileName = QStringLiteral("Take 1.wav");
    wav.durationMs = 10'000;
    s.media = { wav };
    s.selected = { QStringLiteral("c") };
    QStringList seen;
    // Records the ids of the media the network is asked to check. The list is cleared on each
    // call, so it shows the latest check and not a sum over both computations.
    checked->onValidate = [&seen](const PostVariant& v) {
        seen.clear();
        for (const MediaAttachment& m : v.media)
            seen.append(m.id);
        return ValidationIssues {};
    };

    // The audio abilities are left unset here, which stands for a device that has not answered
    // yet. The network must then be checked with the original sound and no note may appear.
    const ComposerPreviewInput unknown { s, accounts, *registry, settings, DateTime::utc(2026, 3, 1), false, false };
    const auto before = composerPreviews(unknown);
    ASSERT_EQ(before.size(), 1);
    EXPECT_EQ(seen, QStringList { QStringLiteral("song") });
    EXPECT_FALSE(codesOf(before[0].issues).contains(QStringLiteral("media.audio_standard")));

    ComposerPreviewInput known = unknown;
    // The device offers M4A and MP3 and the network takes MP3 and WAV, so MP3 is the one format
    // they share.
    known.audio = ComposerAudioAbilities { true, QStringList { QStringLiteral("m4a"), QStringLiteral("mp3") } };
    const auto after = composerPreviews(known);
    ASSERT_EQ(after.size(), 1);
    // The copy has its own id, the original's with a prefix: "song" becomes "audio-standard-song".
    // That is how the test tells which of the two the network was given.
    EXPECT_EQ(seen, QStringList { QStringLiteral("audio-standard-song") }) << "the network checks the copy";
    ASSERT_EQ(after[0].sentMedia.size(), 1);
    EXPECT_EQ(after[0].sentMedia[0].mimeType, QStringLiteral("audio/mpeg"));
    // The base name is kept and the extension follows the new format, so "Take 1.wav" is sent as
    // "Take 1.mp3".
    EXPECT_EQ(after[0].sentMedia[0].fileName, QStringLiteral("Take 1.mp3"));
    const auto note = std::find_if(after[0].issues.begin(), after[0].issues.end(),
        [](const ValidationIssue& i) { return i.code == QStringLiteral("media.audio_standard"); });
    ASSERT_NE(note, after[0].issues.end()) << codesOf(after[0].issues).join(u',').toStdString();
    EXPECT_EQ(note->message, QStringLiteral("CHECKED gets the MP3 PELMORA makes when you save"));
}

// A phone photo over Bluesky's byte limit does not block the post: it is checked as its fitted copy.
TEST_F(ComposerPreviews, APhotoOverTheLimitIsCheckedAsItsFittedCopy)
{
    // The real adapter instead of a scripted one, so the photo is measured against the limits the
    // app itself uses for Bluesky.
    registry->register_(std::make_shared<BlueskyAdapter>());
    accounts.append(composerAccount(QStringLiteral("sky"), QStringLiteral("bluesky")));
    ComposerState s;
    s.text = QStringLiteral("words");
    MediaAttachment photo = composerMedia(QStringLiteral("pic"));
    photo.fileName = QStringLiteral("beach.jpg");
    photo.sizeBytes = 6'000'000;
    photo.width = 6000;
    photo.height = 4000;
    s.media = { photo };
    s.selected = { QStringLiteral("sky") };
    // The same photo is checked under both settings. With fitting on, no issue may be an error;
    // with fitting off, the original is checked and must block. The second case proves that the
    // photo really is over a limit, without which the first would show nothing.
    for (const PhotoFitMode mode : { PhotoFitMode::pad, PhotoFitMode::off }) {
        settings.photoFit = mode;
        const auto p = previews(s);
        ASSERT_EQ(p.size(), 1);
        const bool blocked = std::any_of(p[0].issues.begin(), p[0].issues.end(),
            [](const ValidationIssue& i) { return i.severity == IssueSeverity::error; });
        EXPECT_EQ(blocked, mode == PhotoFitMode::off) << codesOf(p[0].issues).join(u',').toStdString();
        if (mode == PhotoFitMode::off)
            continue;
        // Without this assertion the loop below would pass unnoticed when the note is absent,
        // since it compares the message only of issues it finds.
        ASSERT_TRUE(codesOf(p[0].issues).contains(QStringLiteral("media.photo_fit")));
        for (const auto& i : p[0].issues) {
            if (i.code == QStringLiteral("media.photo_fit")) {
                EXPECT_EQ(i.message, QStringLiteral("beach.jpg will be made smaller for Bluesky"));
            }
        }
    }
}

// Also pins down `canPublish`: a single blocked account is enough to refuse, and having no ready
// account refuses as well.
TEST_F(ComposerPreviews, ReadinessCountsEnabledAccountsOnly)
{
    findings = { issue(QStringLiteral("text.too_long")) };
    ComposerState s;
    s.text = QStringLiteral("words");
    s.selected = { QStringLiteral("c"), QStringLiteral("h"), QStringLiteral("b") };
    // The checked account is blocked by its error. The hosted one is ready because the post has no
    // media, and the broken one is ready because its crash is only a warning: two ready, one
    // blocked.
    EXPECT_EQ(composerReadiness(previews(s)), (ComposerReadiness { .readyByApi = 2, .blocked = 1 }));
    EXPECT_FALSE(composerReadiness(previews(s)).canPublish());

    // Disabling the checked account takes its error out of the count, so blocked falls from 1 to
    // 0. Moving the hosted one to handoff shifts it to the other ready count, which leaves the
    // broken account as the one ready by API.
    accounts[0].enabled = false;
    accounts[1].tier = PlatformTier::handoff;
    const auto r = composerReadiness(previews(s));
    EXPECT_EQ(r, (ComposerReadiness { .readyByApi = 1, .blocked = 0, .readyByHandoff = 1 }));
    EXPECT_TRUE(r.canPublish());
    // Nothing blocked is not enough: with all counts at zero there is no account to publish to.
    EXPECT_FALSE(ComposerReadiness {}.canPublish());
}

TEST_F(ComposerPreviews, SkipReasonsNameTheCandidatesLeftOut)
{
    auto world = testing::ComposerWorld {};
    // With text cards on, a card could be made from the words and satisfy the photo network, and
    // its reason for being left out would go away.
    world.settings.textCards = false;
    world.accounts = { composerAccount(QStringLiteral("t"), QStringLiteral("text")),
        composerAccount(QStringLiteral("p"), QStringLiteral("photo")),
        composerAccount(QStringLiteral("v"), QStringLiteral("tube")),
        composerAccount(QStringLiteral("a"), QStringLiteral("art")) };
    ComposerState s;
    s.text = QStringLiteral("words");
    // Reasons are given only when the targets are chosen automatically. Here the accounts are
    // equally unselected, but by hand, so nothing is explained.
    EXPECT_TRUE(automaticSkipReasons(s, world.accounts, *world.registry, world.settings).isEmpty());
    s.automaticTargets = true;
    s.selected = { QStringLiteral("t") };
    const auto reasons = automaticSkipReasons(s, world.accounts, *world.registry, world.settings);
    // Three accounts are unselected but two get a reason: the art account is left out without one.
    EXPECT_EQ(reasons.size(), 2);
    EXPECT_EQ(*reasons.find(QStringLiteral("p")), QStringLiteral("Needs a photo"));
    EXPECT_EQ(*reasons.find(QStringLiteral("v")), QStringLiteral("Needs a video"));
}

TEST_F(ComposerPreviews, TheNotifierFollowsTheComposerAndSaysWhatChanged)
{
    testing::ComposerWorld world;
    // The composer and the previews must look at the same networks and accounts, so the world's
    // own are replaced by the fixture's before the composer is built.
    world.registry = registry;
    world.accounts = accounts;
    ComposerNotifier composer(world.sources());
    // Starts from no selection, whatever the composer chose by itself, so that the counts below
    // begin at zero.
    composer.selectAccounts({});
    ComposerPreviewSources sources;
    sources.accounts = [this] { return accounts; };
    sources.registry = registry;
    sources.settings = [this] { return settings; };
    sources.mediaHost = [] { return false; };
    ComposerPreviewsNotifier previews(&composer, sources);
    EXPECT_FALSE(previews.canPublish());
    // The spies are attached after construction, so they count only changes caused by the edits
    // below.
    QSignalSpy api(&previews, &ComposerPreviewsNotifier::readyByApiChanged);
    QSignalSpy blocked(&previews, &ComposerPreviewsNotifier::blockedChanged);
    QSignalSpy publish(&previews, &ComposerPreviewsNotifier::canPublishChanged);
    composer.selectAccounts({ QStringLiteral("h"), QStringLiteral("c") });
    composer.setText(QStringLiteral("words"));
    EXPECT_EQ(previews.readyByApi(), 2);
    EXPECT_TRUE(previews.canPublish());
    // Two edits but one signal for each value: an edit that leaves a count as it was must not
    // announce it again.
    EXPECT_EQ(api.count(), 1);
    EXPECT_EQ(publish.count(), 1);
    // The photo blocks the hosted account while the checked one stays ready. Publishing is refused
    // all the same, and both previews remain in the list.
    composer.addMedia({ composerMedia(QStringLiteral("pic")) });
    EXPECT_EQ(previews.blocked(), 1) << "the hosted network has no media host";
    EXPECT_FALSE(previews.canPublish());
    EXPECT_EQ(blocked.count(), 1);
    EXPECT_EQ(previews.previews().size(), 2);
}

// Typing in a long post (in the middle, a paste across paragraphs, a paragraph break deleted, an undo, an
// emoji and a combining mark at the edit point) brings every preview to what a fresh computation makes.
TEST(ComposerPreviewsTyping, EveryPreviewAfterAKeystrokeIsTheOneMadeAfresh)
{
    auto registry = std::make_shared<AdapterRegistry>();
    QList<ConnectedAccount> accounts;
    // Each rule measures the same text differently. A man and a woman joined by U+200D, as typed
    // below, are 1 grapheme, 3 code points and 11 UTF-8 bytes, so a reused count that is right for
    // one network can be wrong for another.
    const QList<std::pair<CountingRule, int>> counts
        = { { CountingRule::weightedX, 280 }, { CountingRule::codePointsWithUrlWeight, 500 },
              { CountingRule::graphemes, 300 }, { CountingRule::utf8Bytes, 2000 } };
    for (int i = 0; i < 8; ++i) {
        auto network = testing::makeNetwork({ .id = QStringLiteral("net%1").arg(i) });
        network->desc.text.countingRule = counts[i % counts.size()].first;
        network->desc.text.limit = counts[i % counts.size()].second;
        // Eight networks over four rules use each rule twice. Networks 3 and 7, the ones counting
        // bytes, cannot make threads, so the long post also goes through the path without parts.
        network->desc.text.supportsThreads = i % 4 != 3;
        network->desc.text.linkInText = true;
        network->onValidate = [](const PostVariant&) { return ValidationIssues {}; };
        registry->register_(network);
        accounts.append(composerAccount(QStringLiteral("a%1").arg(i), network->desc.id));
    }
    testing::ComposerWorld world;
    world.registry = registry;
    world.accounts = accounts;
    ComposerNotifier composer(world.sources());
    QStringList ids;
    for (const auto& a : accounts)
        ids.append(a.id);
    composer.selectAccounts(ids);
    composer.setLink(QStringLiteral("https://example.com/notes"));
    AppSettings settings;
    ComposerPreviewSources sources;
    sources.accounts = [&] { return accounts; };
    sources.registry = registry;
    sources.settings = [&] { return settings; };
    sources.mediaHost = [] { return false; };
    // Must be the date passed to the fresh computation below, or the two sides would be computed
    // for different moments.
    sources.clock = [] { return DateTime::utc(2026, 3, 1); };
    ComposerPreviewsNotifier previews(&composer, sources);
    // Puts one preview in sight and leaves seven out of it, so both groups are compared after each
    // edit.
    previews.setInSight({ QStringLiteral("a0") });

    QString text;
    // `arg` replaces both occurrences of %1, so each paragraph has its own link. The abbreviation,
    // the mention and the closing emoji put full stops and wide characters where a thread might be
    // split.
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("Paragraph %1 tells of https://example.com/%1 and @ana@social.example.org. It "
                               "ends here! Then one more sentence, e.g. this one. \U0001F30A\n\n")
                    .arg(i);
    const qsizetype middle = text.size() / 2;
    // The first paragraph break at or after the middle, found in the unedited text. It is later
    // used as the place to start searching in the longer, edited one.
    const qsizetype breakAt = text.indexOf(QStringLiteral("\n\n"), middle);
    QStringList edits { text };
    // Each insertion goes into the previous result at the same position, so it lands in front of
    // what was typed before. The last one is a letter followed by a separate combining accent: two
    // code points, one grapheme.
    for (const QString& typed :
        { QStringLiteral("a"), QStringLiteral(" \U0001F468\u200D\U0001F469"), QStringLiteral("e\u0301") })
        edits.append(QString(edits.last()).insert(middle, typed));
    // The paste: 700 characters copied from the middle are put at a quarter of the text, so
    // everything behind them moves.
    edits.append(QString(edits.last()).insert(middle / 2, text.mid(middle, 700)));
    edits.append(QString(edits.last()).remove(edits.last().indexOf(QStringLiteral("\n\n"), breakAt), 2));
    // The undo. At this point the list holds six texts, so `size() - 2` is index 4, the text with
    // the paste but before the paragraph break was removed.
    edits.append(edits[edits.size() - 2]);
    for (const QString& edit : edits) {
        composer.setText(edit);
        // Brings the previews out of sight up to date. Comparing before this call could find them
        // still showing the previous edit.
        previews.finishPending();
        const auto fresh = composerPreviews(
            { composer.state(), accounts, *registry, settings, DateTime::utc(2026, 3, 1), false, false });
        ASSERT_EQ(previews.previews().size(), fresh.size());
        for (qsizetype i = 0; i < fresh.size(); ++i) {
            const TargetPreview& kept = previews.previews()[i];
            EXPECT_EQ(kept.variant.text, fresh[i].variant.text) << i;
            EXPECT_EQ(kept.variant.threadParts, fresh[i].variant.threadParts) << i;
            EXPECT_EQ(kept.issues, fresh[i].issues) << i;
            EXPECT_EQ(kept.sentTexts, fresh[i].sentTexts) << i;
        }
    }
}

// YouTube posts take a text card only when another selected network makes one of the post: the preview asks
// that of the other networks' variants, and follows when one of them changes.
TEST(ComposerPreviewsCards, YouTubePostsFollowACardAnotherNetworkMakes)
{
    auto registry = std::make_shared<AdapterRegistry>();
    registry->register_(testing::makeNetwork({ .id = QStringLiteral("youtube_posts") }));
    // This network needs media and takes no video, so words alone do not satisfy it and a card is
    // made for it. The text network below has no such need.
    registry->register_(testing::makeNetwork({ .id = QStringLiteral("photo"), .maxVideos = 0, .requiresMedia = true }));
    registry->register_(testing::makeNetwork({ .id = QStringLiteral("text") }));
    const QList<ConnectedAccount> accounts = { composerAccount(QStringLiteral("y"), QStringLiteral("youtube_posts")),
        composerAccount(QStringLiteral("p"), QStringLiteral("photo")),
        composerAccount(QStringLiteral("t"), QStringLiteral("text")) };
    AppSettings settings;
    settings.textCards = true;
    // Tells whether the YouTube preview carries exactly one attachment and that attachment is
    // marked as generated. The state has no media of its own, so a card can come only from the
    // computation.
    const auto cardOfYouTube = [&](const QStringList& selected) {
        ComposerState state;
        state.text = QStringLiteral("Words for a card");
        state.selected = selected;
        const auto previews
            = composerPreviews({ state, accounts, *registry, settings, DateTime::utc(2026, 3, 1), false, true });
        for (const TargetPreview& p : previews)
            if (p.account.id == QLatin1String("y"))
                return p.variant.media.size() == 1 && p.variant.media.first().extras->generated;
        // A missing preview is reported as a failure of its own. Returning false alone would let
        // the two checks that expect no card pass for the wrong reason.
        ADD_FAILURE() << "no preview for YouTube posts";
        return false;
    };
    EXPECT_TRUE(cardOfYouTube({ QStringLiteral("y"), QStringLiteral("p") })) << "the photo network makes a card";
    EXPECT_FALSE(cardOfYouTube({ QStringLiteral("y"), QStringLiteral("t") })) << "no other network makes one";
    // Selected alone, the network does not start a card for itself even though text cards are on.
    EXPECT_FALSE(cardOfYouTube({ QStringLiteral("y") }));
}

// With a worker, the previews out of sight are made there from the composer as it was at the keystroke, and
// only the latest keystroke's are taken: a worker's older result never stands over a newer one, whatever
// order the work ends in, and none stands over what `finishPending` made. The worker here is a list of work
// the test runs when it chooses, on its own thread.
TEST(ComposerPreviewsTyping, TheWorkersPreviewsOfTheNewestKeystrokeWin)
{
    auto registry = std::make_shared<AdapterRegistry>();
    QList<ConnectedAccount> accounts;
    QStringList ids;
    for (int i = 0; i < 4; ++i) {
        auto network = testing::makeNetwork({ .id = QStringLiteral("net%1").arg(i) });
        network->desc.text.countingRule = i % 2 ? CountingRule::weightedX : CountingRule::graphemes;
        // The limit is far below the texts used: the first has 67 characters and needs at least
        // two parts, the second has 83 and needs at least three. The two therefore differ in their
        // parts, which is what the checks compare.
        network->desc.text.limit = 40;
        network->desc.text.supportsThreads = true;
        network->onValidate = [](const PostVariant&) { return ValidationIssues {}; };
        registry->register_(network);
        accounts.append(composerAccount(QStringLiteral("a%1").arg(i), network->desc.id));
        ids.append(accounts.last().id);
    }
    testing::ComposerWorld world;
    world.registry = registry;
    world.accounts = accounts;
    ComposerNotifier composer(world.sources());
    composer.selectAccounts(ids);
    AppSettings settings;
    QList<std::function<void()>> work;
    ComposerPreviewSources sources;
    sources.accounts = [&] { return accounts; };
    sources.registry = registry;
    sources.settings = [&] { return settings; };
    sources.mediaHost = [] { return false; };
    sources.clock = [] { return DateTime::utc(2026, 3, 1); };
    // Stores the job without running it. Each keystroke adds one at the end, so the index in the
    // list is the order of the keystrokes.
    sources.worker = [&](std::function<void()> job) { work.append(std::move(job)); };
    ComposerPreviewsNotifier previews(&composer, sources);
    previews.setInSight({ QStringLiteral("a0") });
    QSignalSpy everyCurrent(&previews, &ComposerPreviewsNotifier::previewsChanged);
    // What the worker hands back arrives through the event loop.
    const auto deliver = [](std::function<void()>& job) {
        job();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    const auto freshNow = [&] {
        return composerPreviews(
            { composer.state(), accounts, *registry, settings, DateTime::utc(2026, 3, 1), false, false });
    };
    // An ASSERT inside a lambda leaves only the lambda, so a size mismatch skips the element
    // checks here while the test itself goes on.
    const auto expectFresh = [&](const char* when) {
        const auto fresh = freshNow();
        ASSERT_EQ(previews.previews().size(), fresh.size()) << when;
        for (qsizetype i = 0; i < fresh.size(); ++i) {
            EXPECT_EQ(previews.previews()[i].variant.text, fresh[i].variant.text) << when << " " << i;
            EXPECT_EQ(previews.previews()[i].variant.threadParts, fresh[i].variant.threadParts) << when << " " << i;
            EXPECT_EQ(previews.previews()[i].issues, fresh[i].issues) << when << " " << i;
        }
    };
    const QString first = QStringLiteral("The first words, long enough to make a thread of two parts or more.");
    const QString second = first + QStringLiteral(" And a few more.");

    composer.setText(first);
    composer.setText(second);
    // Two keystrokes, two jobs: building the notifier and setting what is in sight have queued
    // nothing. The indexes used below count on this.
    ASSERT_EQ(work.size(), 2);
    EXPECT_TRUE(previews.pending());
    const auto made = freshNow();
    EXPECT_EQ(previews.previews()[0].variant.threadParts, made[0].variant.threadParts)
        << "the preview in sight is made in the keystroke";
    // Starts at 1 because index 0 is the preview in sight. The inequality proves that the rest
    // were really left to the worker and not made at once.
    for (qsizetype i = 1; i < made.size(); ++i)
        EXPECT_NE(previews.previews()[i].variant.threadParts, made[i].variant.threadParts)
            << "the others wait for the worker";
    // Drops the signals of the two keystrokes, so that the count below belongs to the delivery
    // alone.
    everyCurrent.clear();
    // The newer job ends first. It alone brings the three waiting previews up to date, so nothing
    // is pending although the older job is still out, and the change is announced once.
    deliver(work[1]);
    EXPECT_FALSE(previews.pending());
    EXPECT_EQ(everyCurrent.count(), 1);
    expectFresh("the newest keystroke's work");
    const QList<quint64> revisions = previews.revisions();
    // This job was made from the shorter first text. Taking its result would put the waiting
    // previews back to the older words, so neither the revisions nor the signal count may move.
    deliver(work[0]);
    EXPECT_EQ(previews.revisions(), revisions) << "the older keystroke's work is not taken";
    expectFresh("after the older keystroke's work");
    EXPECT_EQ(everyCurrent.count(), 1);

    // The older work ending first is not taken either, and the newer one still is.
    const QString third = second + QStringLiteral(" Three.");
    const QString fourth = third + QStringLiteral(" Four.");
    composer.setText(third);
    composer.setText(fourth);
    ASSERT_EQ(work.size(), 4);
    const QList<quint64> beforeOlder = previews.revisions();
    // Now the older job ends first. Its text has already been replaced, so the pass stays pending
    // and no revision changes until the job for the fourth text arrives.
    deliver(work[2]);
    EXPECT_TRUE(previews.pending());
    EXPECT_EQ(previews.revisions(), beforeOlder);
    deliver(work[3]);
    EXPECT_FALSE(previews.pending());
    expectFresh("the newer work after the older one");

    // Work still out when every preview is made at once is not taken when it ends.
    const QString fifth = fourth + QStringLiteral(" Five.");
    composer.setText(fifth);
    ASSERT_EQ(work.size(), 5);
    // Makes the waiting previews without the worker. The job still in the list was made for this
    // very text, yet its result must be ignored as well, which the unchanged revisions show.
    previews.finishPending();
    EXPECT_FALSE(previews.pending());
    expectFresh("made at once");
    const QList<quint64> atOnce = previews.revisions();
    deliver(work[4]);
    EXPECT_EQ(previews.revisions(), atOnce);
}

// Typing at random in a long post (letters, words with links and tags, emoji, deletions across paragraphs)
// while the worker's work ends in any order, some of it never: whenever no preview is pending, every one is
// what a fresh computation of the composer makes, and a pending pass ends with the newest keystroke's work.
TEST(ComposerPreviewsTyping, WorkEndingInAnyOrderLeavesTheFreshPreviews)
{
    auto registry = std::make_shared<AdapterRegistry>();
    QList<ConnectedAccount> accounts;
    QStringList ids;
    const QList<std::pair<CountingRule, int>> counts
        = { { CountingRule::weightedX, 280 }, { CountingRule::codePointsWithUrlWeight, 500 },
              { CountingRule::graphemes, 300 }, { CountingRule::utf8Bytes, 2000 } };
    // Six networks over four rules, so the first two rules are used twice. Networks 2 and 5 do
    // without threads.
    for (int i = 0; i < 6; ++i) {
        auto network = testing::makeNetwork({ .id = QStringLiteral("net%1").arg(i) });
        network->desc.text.countingRule = counts[i % counts.size()].first;
        network->desc.text.limit = counts[i % counts.size()].second;
        network->desc.text.supportsThreads = i % 3 != 2;
        network->desc.text.linkInText = true;
        network->onValidate = [](const PostVariant&) { return ValidationIssues {}; };
        registry->register_(network);
        accounts.append(composerAccount(QStringLiteral("a%1").arg(i), network->desc.id));
        ids.append(accounts.last().id);
    }
    testing::ComposerWorld world;
    world.registry = registry;
    world.accounts = accounts;
    ComposerNotifier composer(world.sources());
    composer.selectAccounts(ids);
    AppSettings settings;
    QList<std::function<void()>> work;
    ComposerPreviewSources sources;
    sources.accounts = [&] { return accounts; };
    sources.registry = registry;
    sources.settings = [&] { return settings; };
    sources.mediaHost = [] { return false; };
    sources.clock = [] { return DateTime::utc(2026, 3, 1); };
    sources.worker = [&](std::function<void()> job) { work.append(std::move(job)); };
    ComposerPreviewsNotifier previews(&composer, sources);
    previews.setInSight({ QStringLiteral("a1") });

    QString text;
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("Paragraph %1 on https://example.com/%1 with #tags and @ana@social.example.org. "
                               "One more sentence here! \U0001F30A\n\n")
                    .arg(i);
    const QStringList typed
        = { QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("#tide"), QStringLiteral(" https://example.org/x"),
              QStringLiteral("\U0001F468\u200D\U0001F469"), QStringLiteral("\n\n"), QStringLiteral("e\u0301") };
    // The fixed seed makes a run repeatable with the same standard library, so a failing step can
    // be reached again.
    std::mt19937 random(1701);
    // Gives a number from 0 to n - 1 and needs n to be at least 1. The calls that draw from a
    // changing size are guarded by a check of that size.
    const auto below = [&random](qsizetype n) { return std::uniform_int_distribution<qsizetype>(0, n - 1)(random); };
    // The step is printed with each failure and tells which edit broke the match; -1 stands for
    // the check after the loop.
    const auto expectFresh = [&](int step) {
        const auto fresh = composerPreviews(
            { composer.state(), accounts, *registry, settings, DateTime::utc(2026, 3, 1), false, false });
        ASSERT_EQ(previews.previews().size(), fresh.size()) << step;
        for (qsizetype i = 0; i < fresh.size(); ++i) {
            EXPECT_EQ(previews.previews()[i].variant.threadParts, fresh[i].variant.threadParts) << step << " " << i;
            EXPECT_EQ(previews.previews()[i].issues, fresh[i].issues) << step << " " << i;
            EXPECT_EQ(previews.previews()[i].sentTexts, fresh[i].sentTexts) << step << " " << i;
        }
    };
    qsizetype at = text.size() / 2;
    for (int step = 0; step < 60; ++step) {
        // About one step in four deletes. With more than 200 characters left, the start lies at
        // least 101 before the end and at most 80 are removed: for 201 characters that is a start
        // up to 100 and an end up to 180, inside the text.
        if (below(4) == 0 && text.size() > 200) {
            const qsizetype from = below(text.size() - 100);
            text.remove(from, 1 + below(80));
            // Typing goes on where the deletion happened, which moves the edit point around the
            // post. It may fall inside a link or between the halves of an emoji.
            at = std::min(from, text.size());
        } else {
            const QString key = typed[below(typed.size())];
            text.insert(at, key);
            // Moves past what was typed, so that successive insertions form running text.
            at += key.size();
        }
        composer.setText(text);
        // Some of the work out ends now, newest or not, in any order; the rest is left.
        for (qsizetype n = below(3); n > 0 && !work.isEmpty(); --n) {
            // Picks a job of any age and removes it, so no job runs twice. At most two end per
            // step, while the ones not drawn stay behind and grow older.
            std::function<void()> job = work.takeAt(below(work.size()));
            job();
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
        }
        // About one step in six makes everything at once. The jobs still out are then outdated,
        // and any that end later must change nothing.
        if (below(6) == 0)
            previews.finishPending();
        // While a pass is pending, previews out of sight may still show an earlier text, so a
        // comparison means something only when none is.
        if (!previews.pending())
            expectFresh(step);
    }
    // The newest keystroke's work is the one that counts.
    ASSERT_TRUE(previews.pending() ? !work.isEmpty() : true);
    // The loop can end with or without a pending pass, depending on the last random draws. If
    // nothing is pending, the last step has already been compared.
    if (previews.pending()) {
        // Jobs are added at the end and removals keep the order, so while a pass is pending the
        // last one belongs to the newest keystroke. It must end the pass by itself, whatever older
        // jobs are left unrun.
        std::function<void()> newest = work.takeLast();
        newest();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_FALSE(previews.pending());
        expectFresh(-1);
    }
}

} // namespace composer_previews_test
} // namespace pelmora
