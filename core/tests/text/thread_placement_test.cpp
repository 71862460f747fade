#include "text/thread_placement.h"

#include "text/text_counter.h"

#include "test_media.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::mediaIds;
using testing::mediaLayout;
using testing::medium;
using testing::photo;
using testing::sound;

MediaList photos(const QString& prefix, int n)
{
    MediaList out;
    for (int i = 1; i <= n; ++i)
        out.append(photo(QStringLiteral("%1%2").arg(prefix).arg(i)));
    return out;
}

// "[severity] code: message" per issue, with the field.
QStringList described(const ValidationIssues& issues)
{
    QStringList out;
    for (const ValidationIssue& issue : issues)
        out.append(issue.toString() + QStringLiteral(" {%1}").arg(issue.field.value_or(QString())));
    return out;
}

// A network named "Net" counting UTF-16 units, four photos or one video per post, not mixed.
PlatformDescriptor placementNetwork(std::optional<int> limit = 500)
{
    PlatformDescriptor d;
    d.id = QStringLiteral("net");
    d.name = QStringLiteral("Net");
    d.text.limit = limit;
    d.text.countingRule = CountingRule::utf16;
    d.text.supportsThreads = true;
    d.media.maxImages = 4;
    d.media.maxVideos = 1;
    d.media.imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png") };
    d.media.videoTypes = { QStringLiteral("video/mp4") };
    d.media.mediaInLaterParts = true;
    return d;
}

ResolverOptions options(OverflowStrategy overflow, bool numbering)
{
    ResolverOptions o;
    o.overflow = overflow;
    o.threadNumbering = numbering;
    return o;
}

TEST(ThreadPlacement, PerPostAllowanceInWords)
{
    struct Case {
        int images, videos;
        bool mixes;
        const char* words;
    };
    const Case cases[] = {
        { 4, 0, false, "4 photos" },
        { 1, 0, true, "1 photo" },
        { 0, 0, false, "0 photos" },
        { 0, 1, false, "1 video" },
        { 0, 3, false, "3 videos" },
        { 4, 1, false, "4 photos or 1 video" },
        { 4, 4, true, "4 photos and videos" },
        { 4, 2, true, "4 photos and 2 videos" },
        { 1, 4, false, "1 photo or 4 videos" },
        { 10, 10, false, "10 photos or 10 videos" },
    };
    for (const Case& c : cases) {
        MediaRules rules;
        rules.maxImages = c.images;
        rules.maxVideos = c.videos;
        rules.mixesImagesAndVideos = c.mixes;
        EXPECT_EQ(ThreadPlacer::perPost(rules), QString::fromUtf8(c.words)) << c.images << " " << c.videos;
    }
}

TEST(ThreadPlacement, FivePhotosTurnOnePostIntoATwoPartThread)
{
    for (const bool numbering : { true, false }) {
        SCOPED_TRACE(numbering);
        const PlatformDescriptor d = placementNetwork();
        ValidationIssues issues;
        ThreadPlacer placer(options(OverflowStrategy::threadOrError, numbering), d, issues);
        const QStringList source { QStringLiteral("Holiday pictures") };
        const SplitParts thread = placer.writtenThread(source);
        ASSERT_EQ(thread.parts, source);
        const MediaGroups groups = placer.mediaGroups(photos(QStringLiteral("p"), 5), 1);
        ASSERT_EQ(mediaLayout(groups), QStringLiteral("p1 p2 p3 p4|p5"));

        const ThreadPlacement placed = placer.placeInThread(thread.parts, thread.starts, { groups }, source);
        const QStringList expected = numbering
            ? QStringList { QStringLiteral("Holiday pictures (1/2)"), QStringLiteral("(2/2)") }
            : QStringList { QStringLiteral("Holiday pictures"), QString() };
        EXPECT_EQ(placed.parts, expected);
        EXPECT_EQ(placed.written, (QList<bool> { true, false }));
        EXPECT_EQ(mediaIds(placed.media), QStringLiteral("p1 p2 p3 p4 p5"));
        EXPECT_EQ(placed.mediaPartIndexes, (QList<qsizetype> { 0, 0, 0, 0, 1 }));
        EXPECT_EQ(described(issues),
            (QStringList {
                QStringLiteral("[info] text.threaded: Published as a 2-part thread on Net {text}"),
                QStringLiteral("[info] media.threaded: Net takes 4 photos or 1 video per post: the rest go in 1 "
                               "more post(s) of the thread {media}"),
            }));
    }
}

TEST(ThreadPlacement, MediaThatFitTheirPartsChangeNothing)
{
    const PlatformDescriptor d = placementNetwork();
    ValidationIssues issues;
    ThreadPlacer placer(options(OverflowStrategy::threadOrError, true), d, issues);
    const QStringList parts { QStringLiteral("one (1/2)"), QStringLiteral("two (2/2)") };
    const ThreadPlacement placed
        = placer.placeInThread(parts, { 0, 1 }, { { photos(QStringLiteral("a"), 2) }, {} }, parts);
    EXPECT_EQ(placed.parts, parts);
    EXPECT_EQ(placed.mediaPartIndexes, (QList<qsizetype> { 0, 0 }));
    EXPECT_TRUE(issues.isEmpty());
}

TEST(ThreadPlacement, ExtraMediaGetAPartRightAfterTheirWrittenPart)
{
    const PlatformDescriptor d = placementNetwork();
    ValidationIssues issues;
    ThreadPlacer placer(options(OverflowStrategy::threadOrError, true), d, issues);
    const QStringList source { QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third") };
    const SplitParts thread = placer.writtenThread(source);
    ASSERT_EQ(thread.parts,
        (QStringList { QStringLiteral("First (1/3)"), QStringLiteral("Second (2/3)"), QStringLiteral("Third (3/3)") }));
    const QList<MediaGroups> groups { {}, placer.mediaGroups(photos(QStringLiteral("p"), 6), 2), {} };

    const ThreadPlacement placed = placer.placeInThread(thread.parts, thread.starts, groups, source);
    EXPECT_EQ(placed.parts,
        (QStringList { QStringLiteral("First (1/4)"), QStringLiteral("Second (2/4)"), QStringLiteral("(3/4)"),
            QStringLiteral("Third (4/4)") }));
    EXPECT_EQ(placed.written, (QList<bool> { true, true, false, true }));
    EXPECT_EQ(placed.mediaPartIndexes, (QList<qsizetype> { 1, 1, 1, 1, 2, 2 }));
    // The thread count raised while splitting is replaced by the final one.
    EXPECT_EQ(described(issues),
        (QStringList {
            QStringLiteral("[info] text.threaded: Published as a 4-part thread on Net {text}"),
            QStringLiteral("[info] media.threaded: Net takes 4 photos or 1 video per post: the rest go in 1 "
                           "more post(s) of the thread {media}"),
        }));
}

TEST(ThreadPlacement, ALongerLabelSplitsTheWrittenPartsAgain)
{
    // Nine parts of 24 units fit a 30-unit limit with " (i/9)"; with a tenth part the label is 7 or 8 units.
    const PlatformDescriptor d = placementNetwork(30);
    ValidationIssues issues;
    ThreadPlacer placer(options(OverflowStrategy::threadOrError, true), d, issues);
    QStringList source;
    for (int i = 1; i <= 8; ++i)
        source.append(QStringLiteral("aaaa bbbb cccc dddd eee%1").arg(i));
    source.append(QStringLiteral("end"));
    const SplitParts thread = placer.writtenThread(source);
    ASSERT_EQ(thread.parts.size(), 9);
    ASSERT_EQ(thread.parts[0], QStringLiteral("aaaa bbbb cccc dddd eee1 (1/9)"));
    QList<MediaGroups> groups(9);
    groups[8] = placer.mediaGroups(photos(QStringLiteral("p"), 5), 9);

    const ThreadPlacement placed = placer.placeInThread(thread.parts, thread.starts, groups, source);
    // Each long part now needs two parts; "end" keeps its one and its media-only part follows it.
    ASSERT_EQ(placed.parts.size(), 18);
    EXPECT_EQ(placed.parts[0], QStringLiteral("aaaa bbbb cccc dddd (1/18)"));
    EXPECT_EQ(placed.parts[1], QStringLiteral("eee1 (2/18)"));
    EXPECT_EQ(placed.parts[16], QStringLiteral("end (17/18)"));
    EXPECT_EQ(placed.parts[17], QStringLiteral("(18/18)"));
    for (const QString& part : placed.parts)
        EXPECT_LE(TextCounter::count(part, d.text), 30) << part.toStdString();
    EXPECT_EQ(placed.mediaPartIndexes, (QList<qsizetype> { 16, 16, 16, 16, 17 }));
    EXPECT_EQ(issues.size(), 2);
    EXPECT_EQ(issues[0].message, QStringLiteral("Published as a 18-part thread on Net"));
}

TEST(ThreadPlacement, WrittenThreadByStrategy)
{
    const PlatformDescriptor d = placementNetwork(20);
    const QStringList source { QStringLiteral("short"), QStringLiteral("this part is far too long for it") };
    {
        ValidationIssues issues;
        ThreadPlacer placer(options(OverflowStrategy::error, true), d, issues);
        const SplitParts thread = placer.writtenThread(source);
        EXPECT_EQ(thread.parts, TextSplitter::number(source));
        EXPECT_EQ(thread.starts, (QList<qsizetype> { 0, 1 }));
        EXPECT_EQ(described(issues),
            (QStringList { QStringLiteral("[error] text.too_long: Part 2 is 38/20 characters for Net {text}"),
                QStringLiteral("[info] text.threaded: Published as a 2-part thread on Net {text}") }));
    }
    {
        ValidationIssues issues;
        ThreadPlacer placer(options(OverflowStrategy::truncate, true), d, issues);
        const SplitParts thread = placer.writtenThread(source);
        ASSERT_EQ(thread.parts.size(), 2);
        EXPECT_EQ(thread.parts[0], QStringLiteral("short (1/2)"));
        EXPECT_TRUE(thread.parts[1].endsWith(QStringLiteral("\u2026 (2/2)"))) << thread.parts[1].toStdString();
        EXPECT_LE(TextCounter::count(thread.parts[1], d.text), 20);
        EXPECT_EQ(described(issues),
            (QStringList { QStringLiteral("[warning] text.truncated: Part 2 truncated from 32 to 14 characters "
                                          "for Net {text}"),
                QStringLiteral("[info] text.threaded: Published as a 2-part thread on Net {text}") }));
    }
    {
        // Without numbering the whole limit is there for the text.
        ValidationIssues issues;
        ThreadPlacer placer(options(OverflowStrategy::truncate, false), d, issues);
        placer.writtenThread(source);
        EXPECT_EQ(issues[0].message, QStringLiteral("Part 2 truncated from 32 to 20 characters for Net"));
    }
    {
        // One part carries no label, so it keeps the whole limit too.
        ValidationIssues issues;
        ThreadPlacer placer(options(OverflowStrategy::truncate, true), d, issues);
        const SplitParts thread = placer.writtenThread({ source[1] });
        EXPECT_GT(TextCounter::count(thread.parts[0], d.text), 14);
        EXPECT_EQ(issues[0].message, QStringLiteral("Part 1 truncated from 32 to 20 characters for Net"));
    }
    {
        ValidationIssues issues;
        ThreadPlacer placer(options(OverflowStrategy::threadOrTruncate, false), d, issues);
        const SplitParts thread = placer.writtenThread(source);
        EXPECT_GT(thread.parts.size(), 2);
        EXPECT_EQ(thread.starts[0], 0);
        EXPECT_EQ(thread.starts[1], 1);
        for (const QString& part : thread.parts)
            EXPECT_LE(TextCounter::count(part, d.text), 20);
    }
}

TEST(ThreadPlacement, SoundFilesGoFirstByTheNetworksAudioRules)
{
    const MediaList mixed { photo(QStringLiteral("p1")), sound(QStringLiteral("a1")), photo(QStringLiteral("p2")),
        sound(QStringLiteral("a2")) };
    struct Case {
        const char* what;
        int maxAudios;
        bool withVisuals, asVideo, asLink;
        const char* layout;
        QStringList issues;
    };
    const QList<Case> cases = {
        { "one per post, with photos", 1, true, false, false, "p1 a1 p2",
            { QStringLiteral(
                "[warning] media.audio_dropped: 1 sound file(s) left out: Net takes 1 per post {media}") } },
        { "one per post, alone", 1, false, false, false, "a1",
            { QStringLiteral("[warning] media.audio_dropped: 1 sound file(s) left out: Net takes 1 per post {media}"),
                QStringLiteral(
                    "[warning] media.audio_alone: Net takes a sound file on its own; 2 photo(s)/video(s) left "
                    "out {media}") } },
        { "two per post", 2, true, false, false, "p1 a1 p2 a2", {} },
        { "no sound files", 0, false, false, false, "p1 p2",
            { QStringLiteral("[warning] media.audio_dropped: Net takes no sound files; 2 left out {media}") } },
        { "sound as a link", 0, false, false, true, "p1 a1 p2 a2", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlatformDescriptor d = placementNetwork();
        d.media.maxAudios = c.maxAudios;
        d.media.audioWithVisuals = c.withVisuals;
        d.media.audioAsVideo = c.asVideo;
        d.media.audioAsLink = c.asLink;
        ValidationIssues issues;
        ThreadPlacer placer(options(OverflowStrategy::threadOrError, true), d, issues);
        EXPECT_EQ(mediaLayout(placer.mediaGroups(mixed)), QString::fromUtf8(c.layout));
        EXPECT_EQ(described(issues), c.issues);
    }
}

TEST(ThreadPlacement, ASoundFileGoingOutAsAVideoTakesTheFirstPhotoAsItsCover)
{
    PlatformDescriptor d = placementNetwork();
    d.media.audioAsVideo = true;
    MediaAttachment card = photo(QStringLiteral("card"));
    card.extras.edit().generated = true;
    MediaAttachment fitted = photo(QStringLiteral("fit"));
    fitted.extras.edit().generated = true;
    fitted.extras.edit().derivedFrom = QStringLiteral("p0");
    struct Case {
        MediaList media;
        const char* layout;
    };
    const QList<Case> cases = {
        { { sound(QStringLiteral("a")), photo(QStringLiteral("p1")), photo(QStringLiteral("p2")) }, "a p1|p2" },
        { { photo(QStringLiteral("p1")), sound(QStringLiteral("a")), photo(QStringLiteral("p2")) }, "p1 a|p2" },
        // A text card is not a cover; a photo derived from the person's file is.
        { { card, sound(QStringLiteral("a")), photo(QStringLiteral("p1")) }, "card|a p1" },
        { { card, fitted, sound(QStringLiteral("a")) }, "card|fit a" },
        { { sound(QStringLiteral("a")) }, "a" },
    };
    for (const Case& c : cases) {
        ValidationIssues issues;
        ThreadPlacer placer(options(OverflowStrategy::threadOrError, true), d, issues);
        EXPECT_EQ(mediaLayout(placer.mediaGroups(c.media)), QString::fromUtf8(c.layout)) << c.layout;
        EXPECT_TRUE(issues.isEmpty()) << c.layout;
    }
}

TEST(ThreadPlacement, VisualMediaDroppedForWantOfASlotOrForTheirType)
{
    const MediaAttachment heic = medium(QStringLiteral("heic"), QStringLiteral("image/heic"));
    const MediaAttachment webm = medium(QStringLiteral("webm"), QStringLiteral("video/webm"));
    const MediaAttachment mp4 = medium(QStringLiteral("mp4"), QStringLiteral("video/mp4"));
    const MediaAttachment gif = medium(QStringLiteral("gif"), QStringLiteral("image/gif"));
    const MediaAttachment jpeg = photo(QStringLiteral("jpeg"));
    struct Case {
        const char* what;
        int images, videos;
        bool acceptsGif;
        MediaList media;
        std::optional<qsizetype> part;
        const char* layout;
        QString message; // of the one issue, or none
    };
    const QList<Case> cases = {
        { "other photo types pass", 4, 1, false, { heic, jpeg }, {}, "heic jpeg", {} },
        { "a video type not listed", 4, 1, false, { webm, jpeg }, 2, "jpeg",
            QStringLiteral("1 file(s) dropped from part 2: Net does not take that type of video") },
        { "a GIF the network refuses", 4, 1, false, { gif }, {}, "",
            QStringLiteral("1 file(s) dropped: Net does not take that type of video") },
        { "a GIF the network takes", 4, 1, true, { gif }, {}, "gif", {} },
        { "no photo slots", 0, 1, false, { jpeg, mp4 }, {}, "mp4",
            QStringLiteral("1 file(s) dropped: Net takes no photos") },
        { "no video slots", 4, 0, false, { mp4, jpeg }, {}, "jpeg",
            QStringLiteral("1 file(s) dropped: Net takes no videos") },
        { "both reasons", 0, 1, false, { jpeg, webm, mp4 }, 1, "mp4",
            QStringLiteral(
                "2 file(s) dropped from part 1: Net takes no photos; Net does not take that type of video") },
        { "no media at all", 0, 0, false, { jpeg, mp4 }, 1, "",
            QStringLiteral("Net takes no media; 2 file(s) dropped") },
        { "nothing given", 0, 0, false, {}, {}, "", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlatformDescriptor d = placementNetwork();
        d.media.maxImages = c.images;
        d.media.maxVideos = c.videos;
        d.media.acceptsGif = c.acceptsGif;
        ValidationIssues issues;
        ThreadPlacer placer(options(OverflowStrategy::threadOrError, true), d, issues);
        EXPECT_EQ(mediaLayout(placer.visualGroups(c.media, c.part)), QString::fromUtf8(c.layout));
        if (c.message.isEmpty()) {
            EXPECT_TRUE(issues.isEmpty());
        } else {
            ASSERT_EQ(issues.size(), 1);
            EXPECT_EQ(issues[0].code, QStringLiteral("media.dropped"));
            EXPECT_EQ(issues[0].severity, IssueSeverity::warning);
            EXPECT_EQ(issues[0].field, QStringLiteral("media"));
            EXPECT_EQ(issues[0].message, c.message);
        }
    }
}

TEST(ThreadPlacement, SoundFilesNamedAsVideosTakeVideoSlots)
{
    const PlatformDescriptor d = placementNetwork(); // four photos or one video per post, not mixed
    ValidationIssues issues;
    ThreadPlacer placer(options(OverflowStrategy::threadOrError, true), d, issues);
    const MediaList media { sound(QStringLiteral("a")), sound(QStringLiteral("b")), photo(QStringLiteral("p")) };
    EXPECT_EQ(mediaLayout(placer.visualGroups(media, {}, { 0, 1 })), QStringLiteral("a|b|p"));
    EXPECT_TRUE(issues.isEmpty());
}

} // namespace
} // namespace pelmora

namespace pelmora {
namespace {

TEST(ThreadPlacement, CutPartsAreRelabelledForTheMediaOnlyParts)
{
    const PlatformDescriptor d = placementNetwork(20);
    ValidationIssues issues;
    ThreadPlacer placer(options(OverflowStrategy::truncate, true), d, issues);
    const QStringList source { QStringLiteral("thispartisfartoolongforit"), QStringLiteral("second") };
    const SplitParts thread = placer.writtenThread(source);
    ASSERT_EQ(thread.parts.size(), 2);
    ASSERT_EQ(thread.parts[0], QStringLiteral("thispartisfar\u2026 (1/2)"));
    const QList<MediaGroups> groups { placer.mediaGroups(photos(QStringLiteral("p"), 5), 1), {} };

    const ThreadPlacement placed = placer.placeInThread(thread.parts, thread.starts, groups, source);
    EXPECT_EQ(placed.parts,
        (QStringList {
            QStringLiteral("thispartisfar\u2026 (1/3)"), QStringLiteral("(2/3)"), QStringLiteral("second (3/3)") }));
    EXPECT_EQ(placed.mediaPartIndexes, (QList<qsizetype> { 0, 0, 0, 0, 1 }));
    ASSERT_EQ(issues.size(), 3);
    EXPECT_EQ(issues[0].code, QStringLiteral("text.truncated"));
    EXPECT_EQ(issues[1].message, QStringLiteral("Published as a 3-part thread on Net"));
    EXPECT_EQ(issues[2].code, QStringLiteral("media.threaded"));
}

} // namespace
} // namespace pelmora
