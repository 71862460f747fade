/*
 * Checks the plain functions behind the account and post widgets, which turn names, sizes,
 * durations, addresses and whole posts into the texts, colours and measures to be shown. Many run
 * over a table with the failing row named by a trace. The post card tests build a Post and read
 * the finished view, where excerpt, thumbnails, overflow and status come together. The last test
 * replaces the shared URL opener with a recorder and has to put it back.
 */
#include "widgets/account_components.h"
#include "widgets/post_card.h"

#include "platform/url_opener.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

// Initials are the first characters of the first two words, in upper case. Spaces, underscores and
// "@" part words, and a part in brackets is left out. A single word gives its first two
// characters, so "Studio (work)" becomes "ST", and a name with nothing left gives "?".
TEST(AccountAvatar, InitialsOfDisplayNames)
{
    struct Case {
        QString name;
        QString initials;
    };
    const Case cases[] = {
        { QStringLiteral("Blue Fox"), QStringLiteral("BF") },
        { QStringLiteral("blue_fox"), QStringLiteral("BF") },
        { QStringLiteral("Studio (work)"), QStringLiteral("ST") },
        { QStringLiteral("(work)"), QStringLiteral("?") },
        { QString(), QStringLiteral("?") },
        { QStringLiteral("  @.-_ "), QStringLiteral("?") },
        { QStringLiteral("ada@example.org"), QStringLiteral("AE") },
        { QStringLiteral("x"), QStringLiteral("X") },
        { QStringLiteral("émile zola"), QStringLiteral("ÉZ") },
        // A family emoji is one user-perceived character of several code points.
        { QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 family"),
            QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467F") },
        { QStringLiteral("\U0001F98A\U0001F98A\U0001F98A"), QStringLiteral("\U0001F98A\U0001F98A") },
        { QStringLiteral("e\u0301va"), QStringLiteral("E\u0301V") },
    };
    // The last rows count characters as a person sees them, not code units: a family emoji joined
    // from several code points is one initial, and "e" with a combining accent stays whole, giving
    // two initials from "éva". Cutting by QChar would split them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(initialsOf(c.name), c.initials);
    }
}

// The expected badges fit 0.44 of the avatar, held between 14 and 22: 40 gives 17.6, while 28
// would give 12.32 and gets 14, and 84 would give 36.96 and gets 22. With a badge the box grows by
// 0.18 of the badge, so 28 + 14 * 0.18 = 30.52; without one it is the avatar's own size.
TEST(AccountAvatar, BadgeAndBoxSizes)
{
    EXPECT_DOUBLE_EQ(avatarBadgeSize(28), 14);
    EXPECT_DOUBLE_EQ(avatarBoxSize(28, true), 30.52);
    EXPECT_DOUBLE_EQ(avatarBadgeSize(84), 22);
    EXPECT_DOUBLE_EQ(avatarBoxSize(84, true), 87.96);
    EXPECT_DOUBLE_EQ(avatarBadgeSize(40), 17.6);
    EXPECT_DOUBLE_EQ(avatarBoxSize(40, false), 40);
}

TEST(PlatformStack, TilesOverflowChipAndBox)
{
    // Five networks with room for three leave two for the chip. Tiles overlap by 0.28 of their
    // size, so a tile of 20 moves on by 14.4, and the chip starts at 3 * 14.4 + 2 = 45.2. The
    // height is the tile plus 4.
    const auto five = platformStackLayout(5, 20, 3);
    EXPECT_EQ(five.shown, 3);
    EXPECT_EQ(five.leftOver, 2);
    EXPECT_DOUBLE_EQ(five.step, 14.4);
    EXPECT_DOUBLE_EQ(five.chipX, 3 * 14.4 + 2);
    EXPECT_DOUBLE_EQ(five.width, 76.8);
    EXPECT_DOUBLE_EQ(five.height, 24);

    // Fewer networks than room, so there is no chip. The width is two steps of 15.84, the overlap
    // of 6.16 the last tile does not lose, and the same 4 as in the height: 41.84.
    const auto two = platformStackLayout(2, 22, 6);
    EXPECT_EQ(two.shown, 2);
    EXPECT_EQ(two.leftOver, 0);
    EXPECT_DOUBLE_EQ(two.width, 2 * (22 - 6.16) + 6.16 + 4);

    // Both ends at zero: no networks show nothing, and no room puts all four in the overflow.
    EXPECT_EQ(platformStackLayout(0, 20, 3).shown, 0);
    EXPECT_EQ(platformStackLayout(4, 20, 0).leftOver, 4);

    // Only states that need the person's attention get a colour of their own; a published target
    // and one without a status share the neutral ring.
    EXPECT_EQ(platformStackRing(TargetStatus::failed), QStringLiteral("danger"));
    EXPECT_EQ(platformStackRing(TargetStatus::awaitingHandoff), QStringLiteral("warning"));
    EXPECT_EQ(platformStackRing(TargetStatus::published), QStringLiteral("surface"));
    EXPECT_EQ(platformStackRing(std::nullopt), QStringLiteral("surface"));
}

// The largest unit that fits names the window, and the rest is cut off, not rounded: 90 minutes
// reads "Last 1 h". From 28 days on it is a month. One full day but less than two reads "Last 24
// hours", which is why 36 hours does too.
TEST(QuotaMeter, WindowLabelsAndColours)
{
    struct Case {
        std::chrono::seconds window;
        QString label;
    };
    const Case cases[] = {
        { std::chrono::hours(24 * 30), QStringLiteral("This month") },
        { std::chrono::hours(24 * 28), QStringLiteral("This month") },
        { std::chrono::hours(24 * 27), QStringLiteral("Last 27 days") },
        { std::chrono::hours(48), QStringLiteral("Last 2 days") },
        { std::chrono::hours(36), QStringLiteral("Last 24 hours") },
        { std::chrono::hours(24), QStringLiteral("Last 24 hours") },
        { std::chrono::hours(6), QStringLiteral("Last 6 h") },
        { std::chrono::minutes(90), QStringLiteral("Last 1 h") },
        { 90s, QStringLiteral("Last 1 min") },
        { 60s, QStringLiteral("Last 1 min") },
        { 45s, QStringLiteral("Last 45 s") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window.count());
        EXPECT_EQ(quotaWindowLabel(c.window), c.label);
    }

    // The values 0.8 and 1.0 already belong to the stronger colour, so a quota used up exactly is
    // shown as danger.
    EXPECT_EQ(quotaMeterColor(0.8), QStringLiteral("warning"));
    EXPECT_EQ(quotaMeterColor(0.7), QStringLiteral("accent"));
    EXPECT_EQ(quotaMeterColor(1.0), QStringLiteral("danger"));
}

TEST(PlatformSiteLink, LabelsOfHomePages)
{
    struct Case {
        QString address;
        std::optional<QString> label;
    };
    const Case cases[] = {
        { QStringLiteral("https://www.tumblr.com/"), QStringLiteral("tumblr.com") },
        { QStringLiteral("https://joinmastodon.org/servers/"), QStringLiteral("joinmastodon.org/servers") },
        { QStringLiteral("https://example.org/a/b/"), QStringLiteral("example.org/a/b") },
        { QStringLiteral("https://example.org/a//"), QStringLiteral("example.org/a/") },
        { QStringLiteral("https://bsky.app"), QStringLiteral("bsky.app") },
        { QStringLiteral("mailto:someone@example.org"), std::nullopt },
        { QStringLiteral("not an address"), std::nullopt },
        { QString(), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        EXPECT_EQ(siteLinkLabel(QUrl(c.address)), c.label);
    }
}

TEST(PostCard, TileRoomExcerptsAndOverflow)
{
    // Room goes by width and by the two flags. With the first flag on, a width of 250 holds 2
    // tiles; with it off, 238 already holds 5. A very narrow card still gets 2 and a very wide one
    // no more than 6.
    EXPECT_EQ(postCardMaxTiles(400, true, true), 6);
    EXPECT_EQ(postCardMaxTiles(300, true, true), 3);
    EXPECT_EQ(postCardMaxTiles(250, true, true), 2);
    EXPECT_EQ(postCardMaxTiles(100, false, false), 2);
    EXPECT_EQ(postCardMaxTiles(2000, false, false), 6);
    EXPECT_EQ(postCardMaxTiles(238, false, true), 5);

    struct Case {
        QString text;
        qsizetype media;
        PostExcerpt excerpt;
    };
    // The flag at the end marks words that stand in for missing text. Text of blanks alone counts
    // as missing and gives way to the number of attachments, or "(empty)" without any. Real text
    // wins over attachments, is trimmed and loses its blank lines.
    const Case cases[] = {
        { QStringLiteral("  \n "), 3, { QStringLiteral("3 attachments"), true } },
        { QString(), 1, { QStringLiteral("1 attachment"), true } },
        { QString(), 0, { QStringLiteral("(empty)"), true } },
        { QStringLiteral("One\n\nTwo\n\n\nThree\nFour"), 0, { QStringLiteral("One\nTwo\nThree\nFour"), false } },
        { QStringLiteral("  Hi  "), 2, { QStringLiteral("Hi"), false } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(postExcerpt(c.text, c.media), c.excerpt);
    }
    // Two thumbnails are shown, so the text counts what is beyond them: 5 - 2 = 3. Two or fewer
    // give an empty text, not "+0" or a negative number.
    EXPECT_EQ(thumbOverflowText(5), QStringLiteral("+3"));
    EXPECT_EQ(thumbOverflowText(2), QString());
    EXPECT_EQ(thumbOverflowText(0), QString());
}

// Builds an attachment with the least the views need. Every one gets the id "m", so a test that
// must tell attachments apart has to set its own. A missing alt text and an empty one are
// different arguments here.
MediaAttachment attachment(const QString& mime, std::optional<QString> alt = std::nullopt)
{
    MediaAttachment media;
    media.id = QStringLiteral("m");
    media.path = QStringLiteral("media/m");
    media.mimeType = mime;
    media.sizeBytes = 2048;
    media.altText = std::move(alt);
    return media;
}

// The ALT tag needs both the last argument and a text that isn't empty. For sound the tile's size
// decides how much is told: at 72 it is small, without title or lossless tag, and at 80 it has
// both.
TEST(MediaThumb, TagsAndSoundTiles)
{
    const auto alt = std::optional<QString>(QStringLiteral("a cat"));
    EXPECT_TRUE(mediaThumbView(attachment(QStringLiteral("image/png"), alt), 100, true).altTag);
    EXPECT_FALSE(mediaThumbView(attachment(QStringLiteral("image/png"), alt), 100, false).altTag);
    EXPECT_FALSE(mediaThumbView(attachment(QStringLiteral("image/png"), QString()), 100, true).altTag);
    const auto gif = mediaThumbView(attachment(QStringLiteral("image/gif"), alt), 100, true);
    EXPECT_TRUE(gif.gifTag);
    EXPECT_TRUE(gif.altTag);

    MediaAttachment flac = attachment(QStringLiteral("audio/flac"));
    flac.fileName = QStringLiteral("take.flac");
    ASSERT_TRUE(isLosslessAudio(flac));
    const auto small = mediaThumbView(flac, 72, false);
    EXPECT_TRUE(small.smallTile);
    EXPECT_FALSE(small.losslessTag);
    EXPECT_TRUE(small.title.isEmpty());
    EXPECT_EQ(small.meta, small.sizeText) << "without a duration only the size";
    // 83.5 seconds read as 1:23: the half second is dropped. The duration goes in front of the
    // size, which stood alone before.
    flac.durationMs = 83'500;
    const auto large = mediaThumbView(flac, 80, false);
    EXPECT_FALSE(large.smallTile);
    EXPECT_TRUE(large.losslessTag);
    EXPECT_EQ(large.title, QStringLiteral("take.flac"));
    EXPECT_EQ(large.meta, QStringLiteral("1:23 · ") + large.sizeText);
    EXPECT_TRUE(large.losslessTooltip.startsWith(QStringLiteral("Lossless: ")));

    // 3,723 seconds are 1 hour, 2 minutes and 3 seconds. Once there are hours, the minutes are
    // padded to two digits.
    EXPECT_EQ(formatDurationMs(3'723'000), QStringLiteral("1:02:03"));
    EXPECT_EQ(formatDurationMs(0), QStringLiteral("0:00"));
}

TEST(PostCard, ViewLeavesOutRemovedAccountsAndShowsTwoThumbs)
{
    Post post;
    post.id = QStringLiteral("p1");
    post.status = PostStatus::scheduled;
    // "gone" is left out of the accounts passed to postCardView, so its target must vanish from
    // networks and statuses alike; the two lists are read side by side and would shift against
    // each other otherwise.
    for (const char* id : { "a", "gone", "b" }) {
        PostTarget target;
        target.accountId = QString::fromLatin1(id);
        post.targets.append(target);
    }
    // Index 2 is "b". One target published and one pending make the label "Partly published",
    // although the post's own status still says scheduled.
    post.targets[2].status = TargetStatus::published;
    for (int i = 0; i < 5; ++i)
        post.media.append(attachment(QStringLiteral("image/jpeg")));
    const PostCardView view = postCardView(post,
        { { QStringLiteral("a"), QStringLiteral("mastodon") }, { QStringLiteral("b"), QStringLiteral("bluesky") } });
    EXPECT_EQ(view.networks, (QStringList { QStringLiteral("mastodon"), QStringLiteral("bluesky") }));
    EXPECT_EQ(view.targetStatuses, (QStringList { QStringLiteral("pending"), QStringLiteral("published") }));
    EXPECT_EQ(view.status.label, QStringLiteral("Partly published"));
    EXPECT_EQ(view.thumbs.size(), 2);
    EXPECT_EQ(view.overflow, QStringLiteral("+3"));
    EXPECT_EQ(view.excerpt, QStringLiteral("5 attachments"));
    EXPECT_TRUE(view.excerptFaint);
}

// The copies made for a post (its text cards, a GIF's video, a shrunk video) are no attachments of the person's:
// the card shows and counts only what they added, and a made sound, whose details they edit.
TEST(PostCard, MadeCopiesAreNeitherShownNorCounted)
{
    Post post;
    post.id = QStringLiteral("p1");
    post.media.append(attachment(QStringLiteral("image/gif")));
    MediaAttachment card = attachment(QStringLiteral("image/png"));
    card.extras.edit().generated = true;
    MediaAttachment video = attachment(QStringLiteral("video/mp4"));
    video.extras.edit().generated = true;
    video.extras.edit().derivedFrom = post.media.first().id;
    post.media.append(card);
    post.media.append(video);
    // Three attachments are stored but only the GIF is the person's, so no overflow appears.
    // Counting the stored list would give "+1" and "3 attachments".
    PostCardView view = postCardView(post, {});
    EXPECT_EQ(view.thumbs.size(), 1);
    EXPECT_TRUE(view.overflow.isEmpty());
    EXPECT_EQ(view.excerpt, QStringLiteral("1 attachment"));

    // Marked as generated like the card and the video, yet shown and counted: the mark alone
    // doesn't hide an attachment, and a sound is the exception.
    MediaAttachment sound = attachment(QStringLiteral("audio/mpeg"));
    sound.extras.edit().generated = true;
    post.media.append(sound);
    view = postCardView(post, {});
    EXPECT_EQ(view.thumbs.size(), 2);
    EXPECT_EQ(view.excerpt, QStringLiteral("2 attachments"));
}

// The card's time keeps the person's clock, as the rest of the screens do: a 12-hour clock never meets a
// card written in 24 hours.
TEST(PostCard, TheTimeFollowsTheClockFormat)
{
    Post post;
    post.id = QStringLiteral("p1");
    post.status = PostStatus::scheduled;
    // The two times differ in day and hour, so the text shows which one was used: the scheduled
    // time for a scheduled post, the last update for a draft.
    post.scheduledAt = DateTime::local(2026, 3, 9, 14, 5);
    post.updatedAt = DateTime::local(2026, 3, 1, 9, 30);
    TimeFormatting twelve;
    twelve.use24Hour = false;
    TimeFormatting twentyFour;
    twentyFour.use24Hour = true;
    EXPECT_EQ(postCardView(post, {}, twelve).timeText, QStringLiteral("9 Mar, 2:05 PM"));
    EXPECT_EQ(postCardView(post, {}, twentyFour).timeText, QStringLiteral("9 Mar, 14:05"));
    // scheduledAt is still set, so the status, not the presence of a time, makes the card turn to
    // updatedAt.
    post.status = PostStatus::draft;
    EXPECT_EQ(postCardView(post, {}, twelve).timeText, QStringLiteral("1 Mar, 9:30 AM"));
}

// A preview's video plays in the desktop's player: only a file that is there is handed over.
TEST(PostCard, PlayHandsAnExistingVideoToTheDesktop)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile video(folder.filePath(QStringLiteral("clip.mp4")));
    ASSERT_TRUE(video.open(QIODevice::WriteOnly));
    video.write("mp4");
    video.close();
    QList<QUrl> opened;
    bool answers = true;
    // The recorder refers to this test's locals, so it has to be taken out before they go. Only
    // EXPECTs stand in between: an ASSERT that failed there would return early and leave it in
    // place.
    setUrlOpener([&](const QUrl& address) {
        opened << address;
        return answers;
    });
    const PmPostCards cards;
    // The slash at the end marks the address as a folder. Resolving a relative name against an
    // address without it replaces the last part, and the clip would be looked for one folder too
    // high.
    const QUrl mediaFolder = QUrl::fromLocalFile(folder.path() + u'/');
    EXPECT_TRUE(cards.play(QStringLiteral("clip.mp4"), mediaFolder));
    EXPECT_FALSE(cards.play(QStringLiteral("gone.mp4"), mediaFolder));
    EXPECT_FALSE(cards.play(QString(), mediaFolder));
    answers = false;
    // A full path needs no media folder. The opener is reached but declines, and play() passes
    // that answer on.
    EXPECT_FALSE(cards.play(folder.filePath(QStringLiteral("clip.mp4")), {}));
    setUrlOpener({});
    const QUrl clip = QUrl::fromLocalFile(folder.filePath(QStringLiteral("clip.mp4")));
    // Two entries for four calls: the missing file and the empty path were turned away before the
    // opener, while the declined call was recorded.
    EXPECT_EQ(opened, (QList<QUrl> { clip, clip }));
}

} // namespace
} // namespace pelmora
