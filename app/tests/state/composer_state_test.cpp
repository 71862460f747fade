/*
 * Checks how a ComposerState answers questions about itself and how toPost() turns it into a post.
 * The tests fill the state as a plain value, by copyWith() or by assigning fields, and compare its
 * views: emptiness, joined text, part and paragraph numbering, skip reasons. Table tests stream
 * the case name, so a failure tells which row broke. Skip reasons are tested first as the bare
 * rule over a network descriptor, then through skipReasonFor(), where an account's override takes
 * the place of the post's media and text.
 */
#include "state/composer/automatic_targets.h"
#include "state/composer/composer_state.h"

#include "composer_test_support.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace composer_state_test {

using testing::composerAccount;
using testing::composerMedia;
using testing::makeNetwork;

// isEmpty() and hasContent() are not opposites: whitespace in the content warning or in a part
// leaves the post empty yet counts as content, so neither can be replaced by negating the other.
TEST(ComposerStateViews, BlankPartsAndWarningsMakeAPostWithContentThatIsStillEmpty)
{
    ComposerState s;
    EXPECT_TRUE(s.isEmpty());
    EXPECT_FALSE(s.hasContent());

    auto warned = s.copyWith({ .contentWarning = QStringLiteral("  ") });
    EXPECT_TRUE(warned.isEmpty());
    EXPECT_TRUE(warned.hasContent());

    auto parted = s.copyWith({ .additionalParts = QStringList { QStringLiteral(" \n") } });
    EXPECT_TRUE(parted.isEmpty());
    EXPECT_TRUE(parted.hasContent());

    // A placement alone is not content; a version text is.
    PostOverrides story;
    story.extra = extraWithPlacement(Json::object(), PostPlacement::story);
    OverridesMap overrides;
    overrides.insert(QStringLiteral("a"), story);
    EXPECT_FALSE(s.copyWith({ .overrides = overrides }).hasContent());
    story.text = QStringLiteral("mine");
    overrides.insert(QStringLiteral("a"), story);
    EXPECT_TRUE(s.copyWith({ .overrides = overrides }).hasContent());

    EXPECT_FALSE(s.copyWith({ .title = QStringLiteral(" t ") }).isEmpty());
    EXPECT_TRUE(s.copyWith({ .title = QStringLiteral("  ") }).isEmpty());
    EXPECT_TRUE(s.copyWith({ .article = ArticleDocument {} }).isEmpty());
    EXPECT_FALSE(s.copyWith({ .article = ArticleDocument {} }).hasContent());
}

// The end of the text and of a part is trimmed, blank parts are dropped and the rest is joined
// with an empty line. Leading whitespace survives: "\ttwo " gives "\ttwo".
TEST(ComposerStateViews, JoinedPartsKeepsLeadingSpaceAndSkipsBlankParts)
{
    ComposerState s;
    s.text = QStringLiteral("  one  \n");
    s.additionalParts = { QStringLiteral(" "), QStringLiteral("\ttwo "), QString() };
    EXPECT_EQ(s.joinedParts(), QStringLiteral("  one\n\n\ttwo"));
}

// Parts count from 1. Media without an entry belongs to the main text, part 0.
struct MediaPartsCase {
    const char* name;
    QStringList parts;
    QList<std::pair<QString, std::int64_t>> assigned;
    QList<std::pair<QString, std::int64_t>> expected;
};

// Numbers after a blank part move down, and media assigned to the blank one goes to the part
// before it. In the first row part 2 is blank, so A moves from 2 to 1 and B from 3 to 2. With no
// part before it, as for A in the second row, the entry disappears and the media falls to the main
// text.
TEST(ComposerStateViews, PostMediaPartsRenumbersAroundBlankParts)
{
    // A number past the end is pulled back to the last part, 7 becoming 2 with two parts. Zero,
    // negative numbers and ids that are not attached are dropped.
    const QList<MediaPartsCase> cases = {
        { "second of three blank", { QStringLiteral("p1"), QStringLiteral(" "), QStringLiteral("p3") },
            { { QStringLiteral("A"), 2 }, { QStringLiteral("B"), 3 }, { QStringLiteral("C"), 1 } },
            { { QStringLiteral("A"), 1 }, { QStringLiteral("B"), 2 }, { QStringLiteral("C"), 1 } } },
        { "first of two blank", { QString(), QStringLiteral("p2") },
            { { QStringLiteral("A"), 1 }, { QStringLiteral("B"), 2 } }, { { QStringLiteral("B"), 1 } } },
        { "beyond the last part", { QStringLiteral("p1"), QStringLiteral("p2") }, { { QStringLiteral("A"), 7 } },
            { { QStringLiteral("A"), 2 } } },
        { "zero, negative and unknown ids", { QStringLiteral("p1") },
            { { QStringLiteral("A"), 0 }, { QStringLiteral("B"), -2 }, { QStringLiteral("gone"), 1 } }, {} },
        { "no parts at all", {}, { { QStringLiteral("A"), 1 } }, {} },
    };
    for (const auto& c : cases) {
        ComposerState s;
        s.additionalParts = c.parts;
        for (const auto& id : { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") })
            s.media.append(composerMedia(id));
        for (const auto& [id, part] : c.assigned)
            s.mediaParts.insert(id, part);
        TextKeyedMap<std::int64_t> expected;
        for (const auto& [id, part] : c.expected)
            expected.insert(id, part);
        EXPECT_EQ(s.postMediaParts(), expected) << c.name;
    }
}

// A part number has two readings: partOfMedia() returns the stored 9 as it is, while mediaOfPart()
// clamps it to the last part, here 1. Comparing the raw number with a part index would miss b.
TEST(ComposerStateViews, MediaOfPartClampsAndParagraphLinkingNeedsAPlainPost)
{
    ComposerState s;
    s.text = QStringLiteral("first\n\nsecond");
    s.media = { composerMedia(QStringLiteral("a")), composerMedia(QStringLiteral("b")),
        composerMedia(QStringLiteral("card"), QStringLiteral("image/png"), true) };
    s.additionalParts = { QStringLiteral("x") };
    s.mediaParts.insert(QStringLiteral("b"), 9);
    ASSERT_EQ(s.mediaOfPart(1).size(), 1);
    EXPECT_EQ(s.mediaOfPart(1).first().id, QStringLiteral("b"));
    EXPECT_EQ(s.partOfMedia(QStringLiteral("b")), 9);
    // Part 0 holds a and the generated card. The card counts here, but linkableMedia() leaves it
    // out.
    EXPECT_EQ(s.mediaOfPart(0).size(), 2);
    EXPECT_FALSE(s.canLinkParagraphs());
    s.additionalParts = { QStringLiteral(" ") };
    EXPECT_FALSE(s.canLinkParagraphs()) << "a blank part is still a part";
    s.additionalParts.clear();
    EXPECT_TRUE(s.canLinkParagraphs());
    EXPECT_EQ(s.linkableMedia().size(), 2);

    // The text has paragraphs 0 and 1. The card goes because it is generated, the second a because
    // paragraph 0 already has it, and b because there is no paragraph 5. Paragraph 1 is left with
    // nothing and gets no entry.
    s.paragraphMedia = { { 0, { QStringLiteral("card"), QStringLiteral("a") } }, { 1, { QStringLiteral("a") } },
        { 5, { QStringLiteral("b") } } };
    const ParagraphMediaMap expected = { { 0, { QStringLiteral("a") } } };
    EXPECT_EQ(s.postParagraphMedia(), expected);
}

// An empty expected means that there is no reason to leave the network out.
struct SkipCase {
    const char* name;
    testing::NetworkShape network;
    bool hasText;
    QStringList mimes; // own media; a "*" prefix marks a generated one
    bool textCards;
    std::optional<QString> expected;
};

// Words can stand in for a required photo when text cards are on and the shape's jpeg flag is set;
// the first row passes that way, and the next three each take one of these conditions away. A
// network in the video category asks for a video although its requiresMedia is false here.
TEST(AutomaticSkipReason, FollowsTheNetworksMediaRules)
{
    const auto photo = QStringLiteral("image/jpeg");
    const auto video = QStringLiteral("video/mp4");
    const auto sound = QStringLiteral("audio/mpeg");
    const QList<SkipCase> cases = {
        { "photo network, text, cards on", { .id = QStringLiteral("p"), .maxVideos = 0, .requiresMedia = true }, true,
            {}, true, {} },
        { "photo network, text, cards off", { .id = QStringLiteral("p"), .maxVideos = 0, .requiresMedia = true }, true,
            {}, false, QStringLiteral("Needs a photo") },
        { "photo network without JPEG",
            { .id = QStringLiteral("p"), .maxVideos = 0, .requiresMedia = true, .jpeg = false }, true, {}, true,
            QStringLiteral("Needs a photo") },
        { "photo network, no text", { .id = QStringLiteral("p"), .maxVideos = 0, .requiresMedia = true }, false, {},
            true, QStringLiteral("Needs a photo") },
        { "no images allowed", { .id = QStringLiteral("v"), .maxImages = 0, .requiresMedia = true }, true, {}, true,
            QStringLiteral("Needs a video") },
        { "images and videos", { .id = QStringLiteral("m"), .requiresMedia = true }, true, { sound }, true,
            QStringLiteral("Needs a photo or video") },
        { "a generated card never counts", { .id = QStringLiteral("p"), .maxVideos = 0, .requiresMedia = true }, true,
            { QStringLiteral("*image/png") }, false, QStringLiteral("Needs a photo") },
        { "a photo is taken", { .id = QStringLiteral("p"), .maxVideos = 0, .requiresMedia = true }, false, { photo },
            false, {} },
        { "art network with a card", { .id = QStringLiteral("a"), .requiresMedia = true, .art = true }, true, {}, true,
            QStringLiteral("Needs a photo or video") },
        { "video network with a photo", { .id = QStringLiteral("t"), .video = true }, true, { photo }, true,
            QStringLiteral("Needs a video") },
        { "video network with a video", { .id = QStringLiteral("t"), .video = true }, false, { video }, true, {} },
        { "sound as a video on a video network", { .id = QStringLiteral("t"), .audioAsVideo = true, .video = true },
            false, { sound }, true, {} },
        { "sound where no sound is taken", { .id = QStringLiteral("t"), .video = true }, false, { sound }, true,
            QStringLiteral("Needs a video") },
        { "media not required", { .id = QStringLiteral("x"), .maxImages = 0, .maxVideos = 0 }, false, { video }, false,
            {} },
    };
    for (const auto& c : cases) {
        const auto adapter = makeNetwork(c.network);
        MediaList media;
        int n = 0;
        // The loop variable is a copy, so the "*" marker can be cut off without touching the
        // table.
        for (auto mime : c.mimes) {
            const bool generated = mime.startsWith(u'*');
            if (generated)
                mime = mime.mid(1);
            media.append(composerMedia(QString::number(n++), mime, generated));
        }
        EXPECT_EQ(automaticSkipReason(adapter->desc, c.hasText, media, c.textCards), c.expected) << c.name;
    }
}

// The reason is worked out from what this account would get: the version's own media and text
// where they are set, otherwise the post's.
TEST(ComposerStateViews, AnOverrideDecidesTheSkipReasonByItsOwnMediaAndText)
{
    const auto registry = testing::composerRegistry();
    AppSettings settings;
    settings.textCards = false;
    const auto account = composerAccount(QStringLiteral("p1"), QStringLiteral("photo"));
    ComposerState s;
    s.text = QStringLiteral("words");
    s.media = { composerMedia(QStringLiteral("pic")) };
    EXPECT_EQ(s.skipReasonFor(account, *registry, settings), std::nullopt);

    PostOverrides own;
    // An empty list is itself an answer: this account gets no media although the post has a
    // picture.
    own.mediaIds = QStringList {};
    s.overrides.insert(account.id, own);
    EXPECT_EQ(s.skipReasonFor(account, *registry, settings), QStringLiteral("Needs a photo"));

    // With cards on, the version's own blank text decides that there are no words for a card.
    settings.textCards = true;
    EXPECT_EQ(s.skipReasonFor(account, *registry, settings), std::nullopt);
    own.text = QStringLiteral("  ");
    s.overrides.insert(account.id, own);
    EXPECT_EQ(s.skipReasonFor(account, *registry, settings), QStringLiteral("Needs a photo"));

    // A network that is not in the registry gives no reason either, so nullopt does not prove that
    // the network is known.
    EXPECT_EQ(s.skipReasonFor(composerAccount(QStringLiteral("u"), QStringLiteral("unknown")), *registry, settings),
        std::nullopt);
}

// While no override has a time, the targets carry none and the post's time stands alone. Once b
// has one, a gets the post's time written out beside it, so the targets can be read without the
// post.
TEST(ComposerStateToPost, PerAccountTimesTakeThePostsTimeOnlyWhenSomeAccountHasOne)
{
    const DateTime now = DateTime::utc(2026, 3, 1, 12);
    const DateTime postTime = DateTime::utc(2026, 3, 2, 9);
    const DateTime own = DateTime::utc(2026, 3, 3, 9);
    ComposerState s;
    s.text = QStringLiteral(" words ");
    s.title = QStringLiteral("  Title  ");
    s.link = QStringLiteral("  ");
    s.contentWarning = QStringLiteral(" cw ");
    s.selected = { QStringLiteral("a"), QStringLiteral("b") };
    s.scheduledAt = postTime;
    s.additionalParts = { QStringLiteral("two"), QStringLiteral(" ") };
    s.media
        = { composerMedia(QStringLiteral("song"), QStringLiteral("audio/mpeg")), composerMedia(QStringLiteral("pic")) };
    AudioTags edited;
    edited.title = QStringLiteral("Song");
    // Tags are kept for attached audio: pic is an image and gone is not attached, so one of the
    // three entries remains.
    s.audioDetails.insert(QStringLiteral("song"), edited);
    s.audioDetails.insert(QStringLiteral("pic"), edited);
    s.audioDetails.insert(QStringLiteral("gone"), edited);

    auto plain = s.toPost(QStringLiteral("p"), now, PostStatus::draft);
    EXPECT_EQ(plain.text, QStringLiteral(" words "));
    EXPECT_EQ(plain.title, QStringLiteral("Title"));
    EXPECT_EQ(plain.link, std::nullopt);
    EXPECT_EQ(plain.contentWarning, QStringLiteral(" cw "));
    EXPECT_EQ(plain.additionalParts, QStringList { QStringLiteral("two") });
    EXPECT_EQ(plain.scheduledAt, postTime);
    ASSERT_EQ(plain.targets.size(), 2);
    EXPECT_EQ(plain.targets[0].overrides->scheduledAt, std::nullopt);
    EXPECT_EQ(plain.targets[1].overrides->scheduledAt, std::nullopt);
    EXPECT_EQ(plain.audioDetails.size(), 1);
    EXPECT_TRUE(plain.audioDetails.contains(QStringLiteral("song")));
    EXPECT_EQ(plain.createdAt, now);

    PostOverrides b;
    b.scheduledAt = own;
    s.overrides.insert(QStringLiteral("b"), b);
    // The last argument replaces now as the creation time. Targets follow the order of selected,
    // so index 0 is a and index 1 is b.
    auto each = s.toPost(QStringLiteral("p"), now, PostStatus::scheduled, DateTime::utc(2026, 1, 1));
    ASSERT_EQ(each.targets.size(), 2);
    EXPECT_EQ(each.targets[0].overrides->scheduledAt, postTime);
    EXPECT_EQ(each.targets[1].overrides->scheduledAt, own);
    EXPECT_EQ(each.createdAt, DateTime::utc(2026, 1, 1));
    EXPECT_EQ(each.status, PostStatus::scheduled);
}

} // namespace composer_state_test
} // namespace pelmora
