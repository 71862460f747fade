// The preview cards' decisions, without a display: the family of each network, the words the cards
// write, the shapes of the media grid and the picture frame, and what each family's body holds for a
// resolved variant.
#include "ui/compose/preview_captions.h"
#include "ui/compose/preview_card.h"

#include "model/post_placement.h"
#include "state/composer/composer_state.h"
#include "widgets/post_card.h"

#include "composer_test_support.h"

#include <gtest/gtest.h>

#include <random>

#include <cmath>

namespace pelmora {
namespace preview_card_test {

using testing::composerAccount;
using testing::composerMedia;

// The size matters because the cards work out shapes from width and height; media made by
// composerMedia alone is used where a case needs none.
MediaAttachment photo(const QString& id, int w, int h, const QString& mime = QStringLiteral("image/jpeg"))
{
    MediaAttachment m = composerMedia(id, mime);
    m.width = w;
    m.height = h;
    return m;
}

// A preview whose media is sent just as the variant holds it. The network's name is its id in
// capitals, which is why MASTODON turns up in an expected heading. The variant is copied, so later
// changes to the caller's variant need a new preview.
TargetPreview previewOn(const QString& network, const PostVariant& variant)
{
    TargetPreview p;
    p.account = composerAccount(QStringLiteral("acc"), network);
    p.account.displayName = QStringLiteral("Ana");
    p.account.handle = QStringLiteral("@ana");
    p.target.accountId = p.account.id;
    p.descriptor.id = network;
    p.descriptor.name = network.toUpper();
    p.variant = variant;
    p.sentMedia = variant.media;
    return p;
}

// Fixed colours and no composer. Tests about captions or fitted photos add a composer, because
// those cards need the post as it was written.
PreviewCardContext plainContext()
{
    PreviewCardContext c;
    c.colors = { QColor(0x2B, 0x7F, 0xFF), QColor(0xE0, 0x4F, 0x8C) };
    return c;
}

// The second field says whether the post is art, and it outranks the network: matrix is a chat
// without it and visual with it.
TEST(PreviewFamilies, EachNetworkGetsItsLayoutAndArtAlwaysIsVisual)
{
    struct Case {
        const char* network;
        bool art;
        PreviewFamily family;
    };
    const Case cases[] = {
        { "instagram", false, PreviewFamily::visual },
        { "bitchute", false, PreviewFamily::visual },
        { "lemmy", false, PreviewFamily::forum },
        { "reddit", false, PreviewFamily::forum },
        { "matrix", false, PreviewFamily::chat },
        { "matrix", true, PreviewFamily::visual },
        { "substack", false, PreviewFamily::blog },
        { "youtube_posts", false, PreviewFamily::microblog },
        { "bluesky", false, PreviewFamily::microblog },
        { "nostr", false, PreviewFamily::microblog },
    };
    for (const auto& c : cases)
        EXPECT_EQ(previewFamilyFor(QString::fromLatin1(c.network), c.art), c.family) << c.network << c.art;
}

TEST(PreviewWords, MediaCountsReadingTimeTitlesAndCommunities)
{
    // The GIF counts neither as a photo nor as a video, so four files give "2 photos and 1 video".
    // A GIF alone gives no label at all.
    EXPECT_EQ(mediaCountLabel({ photo(QStringLiteral("a"), 1, 1), photo(QStringLiteral("b"), 1, 1),
                  composerMedia(QStringLiteral("g"), QStringLiteral("image/gif")),
                  composerMedia(QStringLiteral("v"), QStringLiteral("video/mp4")) }),
        QStringLiteral("2 photos and 1 video"));
    EXPECT_EQ(mediaCountLabel({ composerMedia(QStringLiteral("g"), QStringLiteral("image/gif")) }), QString());
    EXPECT_EQ(mediaCountLabel({ photo(QStringLiteral("a"), 1, 1) }), QStringLiteral("1 photo"));

    // A text of exactly n words, to hit the edges of the reading time.
    auto words = [](int n) {
        QStringList w;
        for (int i = 0; i < n; ++i)
            w.append(QStringLiteral("w"));
        return w.join(u' ');
    };
    // 220 words make a minute and a part of one counts in full: 221 words take 2. An empty text
    // still takes 1, and 300,000 words, which would be 1,364 minutes, stop at 999.
    EXPECT_EQ(readingTime(words(220)), 1);
    EXPECT_EQ(readingTime(words(221)), 2);
    EXPECT_EQ(readingTime(QString()), 1);
    EXPECT_EQ(readingTime(words(300'000)), 999);

    PostVariant v;
    // Blank lines are skipped and the first line with words becomes the title. With white space
    // only it is "Untitled", and a title of the variant's own beats the text.
    v.text = QStringLiteral("\n\nThird line\nmore");
    EXPECT_EQ(blogTitleOf(v), QStringLiteral("Third line"));
    v.text = QStringLiteral("  \n ");
    EXPECT_EQ(blogTitleOf(v), QStringLiteral("Untitled"));
    v.title = QStringLiteral("Own title");
    EXPECT_EQ(blogTitleOf(v), QStringLiteral("Own title"));

    // The wording follows the network passed as the third argument, not the account's own: the
    // same lemmy account is asked about both.
    ConnectedAccount account = composerAccount(QStringLiteral("a"), QStringLiteral("lemmy"));
    PostVariant forum;
    EXPECT_EQ(communityLabel(forum, account, QStringLiteral("reddit")), QStringLiteral("r/ (pick a subreddit)"));
    EXPECT_EQ(communityLabel(forum, account, QStringLiteral("lemmy")), QStringLiteral("Pick a community"));
    account.config["community"] = "tech";
    EXPECT_EQ(communityLabel(forum, account, QStringLiteral("lemmy")), QStringLiteral("!tech"));
    // The value already starts with "r/", and the label must not double it.
    forum.extra["subreddit"] = "r/selfhosted";
    EXPECT_EQ(communityLabel(forum, account, QStringLiteral("reddit")), QStringLiteral("r/selfhosted"));

    EXPECT_EQ(networksCountText(1), QStringLiteral("1 network"));
    EXPECT_EQ(networksCountText(2), QStringLiteral("2 networks"));
    EXPECT_EQ(previewEmptyState(false).first, QStringLiteral("Previews show up here"));
    EXPECT_EQ(previewEmptyState(true).first, QStringLiteral("Pick where to post"));
}

TEST(PreviewWords, LinkCardsPollsAndIssues)
{
    EXPECT_EQ(linkCardOf(QStringLiteral("https://www.harbour.test/notes/1")),
        (LinkCardView { QStringLiteral("harbour.test"), QStringLiteral("/notes/1") }));
    EXPECT_EQ(linkCardOf(QStringLiteral("https://harbour.test")),
        (LinkCardView { QStringLiteral("harbour.test"), QStringLiteral("https://harbour.test") }));

    PostPoll quiz;
    quiz.kind = PollKind::quiz;
    // The blank option is not shown, so the mark has to move with the list: Three is option 2 in
    // the poll but answer 1 on the card. The footer counts the two that are shown.
    quiz.options = { QStringLiteral("One"), QStringLiteral("  "), QStringLiteral("Three") };
    quiz.correctIndex = 2;
    quiz.explanation = QStringLiteral(" because ");
    PollPreviewView seen = pollPreviewOf(quiz);
    EXPECT_EQ(seen.answers, (QStringList { QStringLiteral("One"), QStringLiteral("Three") }));
    EXPECT_EQ(seen.correct, 1);
    EXPECT_EQ(seen.footer, QStringLiteral("Quiz · 2 answers"));
    EXPECT_EQ(seen.explanation, QStringLiteral("Explanation: because"));
    // Index 1 is the blank option. The card must not mark Three instead, which has moved into that
    // place.
    quiz.correctIndex = 1;
    EXPECT_EQ(pollPreviewOf(quiz).correct, std::nullopt) << "the blank option marks nothing";
    PostPoll pictures;
    pictures.options = { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") };
    pictures.imageOptions = true;
    EXPECT_EQ(pollPreviewOf(pictures).footer, QStringLiteral("Image poll · 3 answers"));

    ValidationIssues issues;
    auto add = [&](IssueSeverity severity, const QString& message) {
        ValidationIssue i;
        i.severity = severity;
        i.message = message;
        issues.append(i);
    };
    // The warnings are added before the errors on purpose. The card shows five rows with the
    // errors first, each kind in its old order; seven issues therefore leave two for the last
    // line.
    for (int i = 0; i < 5; ++i)
        add(IssueSeverity::warning, QStringLiteral("w%1").arg(i));
    add(IssueSeverity::error, QStringLiteral("e0"));
    add(IssueSeverity::error, QStringLiteral("e1"));
    const IssueRows rows = issueRows(issues);
    QStringList messages;
    for (const auto& i : rows.shown)
        messages.append(i.message);
    EXPECT_EQ(messages,
        (QStringList { QStringLiteral("e0"), QStringLiteral("e1"), QStringLiteral("w0"), QStringLiteral("w1"),
            QStringLiteral("w2") }));
    EXPECT_EQ(rows.more, QStringLiteral("+2 more"));
}

TEST(PreviewShapes, GridCellsFollowTheCountAndTheFirstAspect)
{
    // One tall photo in a feed 400 wide: clamped to 0.75, so 533 high, cut to the 280 maximum.
    EXPECT_EQ(mediaGridCells(1, 1000.0 / 4000.0, 400, 280), (QList<GridCell> { { 0, 0, 400, 280 } }));
    // Without a known shape a single photo is treated as 16:9: 400 wide gives 225 high.
    EXPECT_EQ(mediaGridCells(1, std::nullopt, 400, 280), (QList<GridCell> { { 0, 0, 400, 225 } }));
    // Two cells share the width less a gap of 3: (400 - 3) / 2 = 198.5, and the second starts at
    // 198.5 + 3 = 201.5.
    EXPECT_EQ(mediaGridCells(2, std::nullopt, 400, 280),
        (QList<GridCell> { { 0, 0, 198.5, 200 }, { 201.5, 0, 198.5, 200 } }));
    // The first cell is 224 high and the other two are stacked beside it: (224 - 3) / 2 = 110.5
    // each, so the third starts at 110.5 + 3 = 113.5.
    const auto three = mediaGridCells(3, std::nullopt, 400, 280);
    ASSERT_EQ(three.size(), 3);
    EXPECT_DOUBLE_EQ(three[0].height, 224);
    EXPECT_DOUBLE_EQ(three[1].height, 110.5);
    EXPECT_DOUBLE_EQ(three[2].y, 113.5);
    // Six photos still give four cells, so callers must not expect one cell for each photo.
    EXPECT_EQ(mediaGridCells(6, std::nullopt, 400, 280).size(), 4);
}

TEST(PreviewShapes, VisualFramesByNetworkAndMedia)
{
    struct Case {
        const char* network;
        MediaList media;
        bool art;
        double aspect;
    };
    const MediaList landscape { photo(QStringLiteral("l"), 4000, 3000) };
    // With a ratio of 1:3 this photo is taller than the frames allow, which shows the limits: 0.8
    // on instagram, 0.5625 on youtube and 0.5 for art on deviantart. The 4:3 photo keeps its own
    // shape on instagram but not on tiktok.
    const MediaList tall { photo(QStringLiteral("t"), 1000, 3000) };
    // The video has no size of its own here, so the instagram case relies on the 9:16 that is
    // assumed for it.
    const MediaList video { composerMedia(QStringLiteral("v"), QStringLiteral("video/mp4")) };
    const Case cases[] = {
        { "instagram", landscape, false, 4.0 / 3.0 },
        { "instagram", tall, false, 0.8 },
        { "instagram", video, false, 0.5625 },
        { "instagram", {}, false, 0.8 },
        { "tiktok", landscape, false, 0.5625 },
        { "pinterest", {}, false, 2.0 / 3.0 },
        { "youtube", {}, false, 16.0 / 9.0 },
        { "youtube", tall, false, 0.5625 },
        { "deviantart", tall, true, 0.5 },
        { "flickr", {}, false, 1.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(visualAspect(QString::fromLatin1(c.network), c.media, c.art), c.aspect) << c.network;
    // A portrait frame is narrowed to 62 % of the width, at most 300.
    EXPECT_EQ(visualPictureSize(2.0 / 3.0, 400), QSizeF(248, 372));
    EXPECT_EQ(visualPictureSize(16.0 / 9.0, 400), QSizeF(400, 225));

    // One descriptor gains a rule at a time. While it requires media but allows no images, the
    // words ask for a video; with images allowed they ask for a photo, and with both for either.
    PlatformDescriptor d;
    d.name = QStringLiteral("YouTube");
    EXPECT_EQ(visualPlaceholderWords(d), QStringLiteral("Add a photo or video"));
    d.media.requiresMedia = true;
    EXPECT_EQ(visualPlaceholderWords(d), QStringLiteral("YouTube uploads a video: add one"));
    d.media.maxImages = 4;
    EXPECT_EQ(visualPlaceholderWords(d), QStringLiteral("YouTube needs a photo"));
    d.media.maxVideos = 1;
    EXPECT_EQ(visualPlaceholderWords(d), QStringLiteral("YouTube needs a photo or video"));
}

TEST(PreviewCards, AThreadShowsCountersAndTheLinkCardOnlyWithoutMedia)
{
    PostVariant v;
    // The text repeats the first part, as in the other thread of these tests; the card takes its
    // parts from threadParts.
    v.threadParts = { QStringLiteral("One #tag"), QStringLiteral("Two"), QStringLiteral("Three") };
    v.text = v.threadParts[0];
    v.link = QStringLiteral("https://www.harbour.test/notes");
    v.contentWarning = QStringLiteral("Spoilers");
    TargetPreview onBluesky = previewOn(QStringLiteral("bluesky"), v);
    EXPECT_TRUE(previewCardRow(onBluesky, plainContext())
                    .body[QStringLiteral("parts")]
                    .toList()[0]
                    .toMap()[QStringLiteral("contentWarning")]
                    .toString()
                    .isEmpty())
        << "a network without content warnings gets none";
    // The variant carried the warning all along; the network's descriptor decides whether the card
    // shows it.
    onBluesky.descriptor.text.supportsContentWarning = true;
    const PreviewCardRow row = previewCardRow(onBluesky, plainContext());
    EXPECT_EQ(row.family, QStringLiteral("microblog"));
    EXPECT_EQ(row.parts, 3);
    const QVariantList parts = row.body[QStringLiteral("parts")].toList();
    ASSERT_EQ(parts.size(), 3);
    QStringList counters;
    // Each part counts itself against the whole thread, from 1.
    for (const auto& p : parts)
        counters.append(p.toMap()[QStringLiteral("counter")].toString());
    EXPECT_EQ(counters, (QStringList { QStringLiteral("1/3"), QStringLiteral("2/3"), QStringLiteral("3/3") }));
    const QVariantMap first = parts[0].toMap();
    EXPECT_EQ(first[QStringLiteral("contentWarning")].toString(), QStringLiteral("Spoilers"));
    // The warning stands on the first part only.
    EXPECT_TRUE(parts[1].toMap()[QStringLiteral("contentWarning")].toString().isEmpty());
    EXPECT_EQ(first[QStringLiteral("link")].toMap()[QStringLiteral("site")].toString(), QStringLiteral("harbour.test"));
    // The hashtag is coloured through a font tag around it, so the closing tag directly follows
    // the word.
    EXPECT_TRUE(first[QStringLiteral("html")].toString().contains(QStringLiteral("#tag</font>")));

    // `v` is changed after onBluesky took its copy, so the card is built again from a new preview.
    v.media = { photo(QStringLiteral("p1"), 800, 600), photo(QStringLiteral("p2"), 800, 600) };
    const QVariantMap withPhotos = previewCardRow(previewOn(QStringLiteral("bluesky"), v), plainContext())
                                       .body[QStringLiteral("parts")]
                                       .toList()[0]
                                       .toMap();
    // With photos the link card must be absent altogether, not just empty.
    EXPECT_FALSE(withPhotos.contains(QStringLiteral("link")));
    EXPECT_EQ(withPhotos[QStringLiteral("media")].toMap()[QStringLiteral("kind")].toString(), QStringLiteral("grid"));

    // The photos are still in the variant, so this shows which of the two wins when a post has
    // both.
    v.poll = PostPoll { { QStringLiteral("Yes"), QStringLiteral("No") } };
    const QVariantMap withPoll = previewCardRow(previewOn(QStringLiteral("bluesky"), v), plainContext())
                                     .body[QStringLiteral("parts")]
                                     .toList()[0]
                                     .toMap();
    EXPECT_EQ(withPoll[QStringLiteral("media")].toMap()[QStringLiteral("kind")].toString(), QStringLiteral("poll"))
        << "the poll takes the place of the first part's media";
}

TEST(PreviewCards, TheOtherFamiliesAndTheHeader)
{
    PostVariant v;
    v.threadParts = { QStringLiteral("One"), QStringLiteral("Two") };
    v.text = v.threadParts[0];
    v.tags = { QStringLiteral("a"), QStringLiteral("b") };
    const QVariantMap chat = previewCardRow(previewOn(QStringLiteral("telegram"), v), plainContext()).body;
    // A chat shows the thread as one message, its parts set apart by an empty line.
    EXPECT_EQ(chat[QStringLiteral("html")].toString(), QStringLiteral("One<br><br>Two"));

    const PreviewCardRow blog = previewCardRow(previewOn(QStringLiteral("ghost"), v), plainContext());
    EXPECT_EQ(blog.family, QStringLiteral("blog"));
    // The name comes from the account set up in previewOn, and a text this short counts as one
    // minute.
    EXPECT_EQ(blog.body[QStringLiteral("byline")].toString(), QStringLiteral("By Ana · 1 min read"));

    PostVariant single;
    single.text = QStringLiteral("A caption");
    single.media = { photo(QStringLiteral("a"), 1000, 1000), photo(QStringLiteral("b"), 1000, 1000),
        photo(QStringLiteral("c"), 1000, 1000) };
    const QVariantMap visual = previewCardRow(previewOn(QStringLiteral("instagram"), single), plainContext()).body;
    // Three photos, with the first in view. The name beside the caption is the handle without its
    // "@".
    EXPECT_EQ(visual[QStringLiteral("badge")].toString(), QStringLiteral("1/3"));
    EXPECT_EQ(visual[QStringLiteral("captionName")].toString(), QStringLiteral("ana"));
    const QVariantList pills = visual[QStringLiteral("pills")].toList();
    // A square photo is not 4:5, so besides the caption pill the one for filling the frame is
    // offered.
    ASSERT_EQ(pills.size(), 2);
    EXPECT_EQ(pills[0].toMap()[QStringLiteral("label")].toString(), QStringLiteral("Caption on photo"));
    EXPECT_EQ(pills[1].toMap()[QStringLiteral("label")].toString(), QStringLiteral("Fill the 4:5 frame"));

    // Only a placement and a time are no version of its own.
    TargetPreview own = previewOn(QStringLiteral("mastodon"), single);
    own.target.overrides.edit().extra["placement"] = "story";
    own.target.overrides.edit().scheduledAt = DateTime::utc(2026, 5, 1);
    EXPECT_FALSE(previewCardRow(own, plainContext()).customised);
    // The placement and the time are still set, so it is the text alone that turns the flag.
    own.target.overrides.edit().text = QStringLiteral("Mine");
    EXPECT_TRUE(previewCardRow(own, plainContext()).customised);

    // The main post is number 1, so the first entry of the series is "Post 2 of 2". It has no
    // text, and the line names its media instead.
    PostVariant series;
    series.text = QStringLiteral("First");
    PostVariant next;
    next.media = { photo(QStringLiteral("s"), 10, 10) };
    series.seriesParts.push_back(next);
    const PreviewCardRow withSeries = previewCardRow(previewOn(QStringLiteral("mastodon"), series), plainContext());
    EXPECT_EQ(withSeries.seriesHeading, QStringLiteral("Then 1 more post on MASTODON, one after the other"));
    EXPECT_EQ(withSeries.series[0].toMap()[QStringLiteral("line")].toString(), QStringLiteral("Post 2 of 2 · 1 photo"));

    // Switching off removes each copy of the network, even if the list holds it twice; switching
    // on puts it at the end.
    EXPECT_EQ(toggledFillFrame({ QStringLiteral("instagram"), QStringLiteral("tiktok"), QStringLiteral("instagram") },
                  QStringLiteral("instagram")),
        QStringList { QStringLiteral("tiktok") });
    EXPECT_EQ(toggledFillFrame({ QStringLiteral("tiktok") }, QStringLiteral("instagram")),
        (QStringList { QStringLiteral("tiktok"), QStringLiteral("instagram") }));
}

// Whether a caption is drawn depends on the network, the choice for it, the caption style, the
// kind of media and whether this device can write on videos. The table changes these against one
// post and checks the drawn mode, the frame's shape and the pills together.
TEST(PreviewCaptions, TheCaptionShowsOnThePhotoOrInItsBlockWhereItWillBeWritten)
{
    ComposerState composer;
    // The tags stand in a paragraph of their own, and the words expected on the photo leave that
    // paragraph out.
    composer.text = QStringLiteral("Harbour at dawn\n\n#sea");
    composer.media = { photo(QStringLiteral("p"), 1000, 1000) };
    MediaAttachment video = photo(QStringLiteral("v"), 1920, 1080, QStringLiteral("video/mp4"));
    // A style that puts the caption in a block above the picture. Cases without a style use the
    // default, which lies over a photo and gives no caption in the preview of a video.
    const Json above = Json { { "placement", "blockAbove" } };
    struct Case {
        const char* name;
        const char* network;
        MediaAttachment first;
        bool on;
        std::optional<Json> style;
        bool videoCaptions;
        QString mode;
        double aspect;
        QStringList pills;
    };
    const Case cases[] = {
        { "off on instagram", "instagram", composer.media[0], false, std::nullopt, false, QString(), 1.0,
            { QStringLiteral("caption-photo"), QStringLiteral("fill-frame") } },
        { "over the photo", "instagram", composer.media[0], true, std::nullopt, false, QStringLiteral("overlay"), 1.0,
            { QStringLiteral("caption-photo"), QStringLiteral("fill-frame") } },
        { "in a block in the 4:5 frame", "instagram", composer.media[0], true, above, false, QStringLiteral("block"),
            0.8, { QStringLiteral("caption-photo"), QStringLiteral("fill-frame") } },
        { "never on other networks", "pinterest", composer.media[0], true, above, false, QString(), 2.0 / 3.0, {} },
        { "a video where the device cannot write on videos", "instagram", video, true, above, false, QString(), 0.5625,
            {} },
        { "a video under a bottom caption", "instagram", video, true, std::nullopt, true, QString(), 0.5625,
            { QStringLiteral("caption-video") } },
        { "a video in its block", "instagram", video, true, above, true, QStringLiteral("block"), 0.5625,
            { QStringLiteral("caption-video") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set afresh for each case, so that a network switched on by an earlier one does not
        // linger in the shared composer.
        composer.captionOnPhoto = {};
        composer.captionOnPhoto.insert(QString::fromLatin1(c.network), c.on);
        composer.captionStyle = c.style;
        PostVariant v;
        v.text = composer.text;
        v.media = { c.first };
        TargetPreview p = previewOn(QString::fromLatin1(c.network), v);
        p.videoCaptions = c.videoCaptions;
        PreviewCardContext context = plainContext();
        context.composer = &composer;
        // No network fills its frame by setting, so the change from 1.0 to 0.8 in the block case
        // comes from the caption block alone.
        context.settings.fillFramePlatforms = {};
        const QVariantMap body = previewCardRow(p, context).body;
        // A missing entry turns into an empty map, so a card without a caption yields an empty
        // mode and needs no check of its own.
        const QVariantMap caption = body[QStringLiteral("picture")].toMap()[QStringLiteral("caption")].toMap();
        EXPECT_EQ(caption.value(QStringLiteral("mode")).toString(), c.mode);
        EXPECT_NEAR(body[QStringLiteral("aspect")].toDouble(), c.aspect, 1e-9);
        QStringList pills;
        for (const QVariant& pill : body[QStringLiteral("pills")].toList())
            pills << pill.toMap()[QStringLiteral("id")].toString();
        EXPECT_EQ(pills, c.pills);
        // The words are only compared where a caption is drawn.
        if (!c.mode.isEmpty()) {
            EXPECT_EQ(caption.value(QStringLiteral("words")).toString(), QStringLiteral("Harbour at dawn"));
        }
    }
    // Adding a network that is already in the list leaves the list as it was.
    EXPECT_EQ(withCaptionNetwork({ QStringLiteral("tiktok") }, QStringLiteral("tiktok")),
        QStringList { QStringLiteral("tiktok") });
}

TEST(PreviewCaptions, TheOverlayCaptionIsLaidOnThePhotoWhereItIsDrawnAsOnTheSentPhoto)
{
    struct Case {
        const char* name;
        QSizeF frame;
        double photoAspect;
        bool whole;
        QRectF expected;
    };
    // Worked through for the first case: 90 divided by 4/3 is 67.5 high, and the remaining 92.5 is
    // split evenly, so it starts at 46.25. In the second, 100 times 0.5 is 50 wide and starts at
    // 25. A shape of 0 means unknown and takes the full frame, which also avoids a division by
    // zero.
    const Case cases[] = {
        { "a 4:3 photo whole in a 9:16 frame", { 90, 160 }, 4.0 / 3.0, true, { 0, 46.25, 90, 67.5 } },
        { "a tall photo whole in a square frame", { 100, 100 }, 0.5, true, { 25, 0, 50, 100 } },
        { "a photo covering the frame", { 90, 160 }, 4.0 / 3.0, false, { 0, 0, 90, 160 } },
        { "a photo of no known shape", { 90, 160 }, 0, true, { 0, 0, 90, 160 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF got = captionOverlayRect(c.frame, c.photoAspect, c.whole);
        EXPECT_NEAR(got.x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(got.y(), c.expected.y(), 1e-9);
        EXPECT_NEAR(got.width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(got.height(), c.expected.height(), 1e-9);
    }

    // TikTok shows a photo that needs no fit whole in its 9:16 frame; the caption is written on the photo
    // itself (a 4:3 photo has no safe area), so the preview lays it on the photo, not at the frame's foot.
    ComposerState composer;
    composer.text = QStringLiteral("Harbour at dawn");
    // 1200 by 900 is 4:3, the shape of the first case above, here taken through a full card.
    composer.media = { photo(QStringLiteral("p"), 1200, 900) };
    composer.captionOnPhoto.insert(QStringLiteral("tiktok"), true);
    PostVariant v;
    v.text = composer.text;
    v.media = composer.media;
    PreviewCardContext context = plainContext();
    context.composer = &composer;
    const QVariantMap picture
        = previewCardRow(previewOn(QStringLiteral("tiktok"), v), context).body[QStringLiteral("picture")].toMap();
    const QVariantMap caption = picture[QStringLiteral("caption")].toMap();
    EXPECT_EQ(caption[QStringLiteral("mode")].toString(), QStringLiteral("overlay"));
    EXPECT_TRUE(caption[QStringLiteral("whole")].toBool());
    // The caption and the picture have to agree on this flag, or the words would be laid out for a
    // photo drawn in another place.
    EXPECT_EQ(caption[QStringLiteral("whole")], picture[QStringLiteral("fitWhole")]);
    EXPECT_NEAR(caption[QStringLiteral("photoAspect")].toDouble(), 1200.0 / 900.0, 1e-9);
}

TEST(PreviewCards, AFittedPhotoShowsItsSourceFileInTheFittedShape)
{
    ComposerState composer;
    composer.media = { photo(QStringLiteral("orig"), 6000, 4000) };
    // The fitted photo has no file yet. It names the photo it is made from, and the card looks
    // that id up in the composer's media to have something to show.
    MediaAttachment fitted = photo(QStringLiteral("fit"), 2000, 1333);
    fitted.path = QString();
    fitted.extras.edit().generated = true;
    fitted.extras.edit().derivedFrom = QStringLiteral("orig");
    PostVariant v;
    v.text = QStringLiteral("Harbour");
    v.media = { fitted };
    PreviewCardContext c = plainContext();
    c.composer = &composer;
    const QVariantMap grid = previewCardRow(previewOn(QStringLiteral("bluesky"), v), c)
                                 .body[QStringLiteral("parts")]
                                 .toList()[0]
                                 .toMap()[QStringLiteral("media")]
                                 .toMap();
    const QVariantMap thumb = grid[QStringLiteral("thumbs")].toList()[0].toMap();
    // The path belongs to the source, whose id is `orig`.
    EXPECT_EQ(thumb[QStringLiteral("view")].value<MediaThumbView>().path, QStringLiteral("/media/orig"));
    // The shape belongs to the fitted photo. 2000 / 1333 is about 1.5004 against 1.5 for the
    // source, and the tolerance is tight enough to tell them apart.
    EXPECT_NEAR(grid[QStringLiteral("aspect")].toDouble(), 2000.0 / 1333.0, 1e-9);
}

// The styled words of a long text, kept line by line from one update to the next, are the words styled
// at once, through edits: a link, a tag and a mention made and broken at a line's end, a line joined to
// the next, an emoji, and a lone surrogate, in whose text a pattern finds nothing.
TEST(PreviewHtmlMemo, KeptStylingIsTheStylingOfTheWholeText)
{
    QString text;
    // The 30 lines differ by their number, so a kept line handed back for the wrong place shows
    // up. Each also holds characters that HTML has to escape.
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("Line %1 with https://example.com/%1, #tag%1 and @ana@social.example.org <b>&amp;\n")
                    .arg(i);
    // The end of a line near the middle, so that there are unchanged lines both before and after
    // each edit.
    const qsizetype middle = text.indexOf(u'\n', text.size() / 2);
    QStringList edits { text };
    // The edits build on each other, and each goes in at the same spot, in front of what was typed
    // before it.
    for (const QString& typed :
        { QStringLiteral(" example.org"), QStringLiteral(" #tides"), QStringLiteral("\U0001F30A") })
        edits.append(QString(edits.last()).insert(middle, typed));
    // Removes the line break after the typed words, so two lines that were kept apart become one.
    edits.append(QString(edits.last()).remove(edits.last().indexOf(u'\n', middle), 1));
    // The first half of a surrogate pair, put in front of the whole emoji, so it stays without a
    // partner.
    edits.append(QString(edits.last()).insert(middle, QChar(0xD83C)));
    // Back to the second text of the list: the memo has to split the joined line again and drop
    // the later edits.
    edits.append(edits[1]);
    const HighlightColors colors { QColor(0x2B, 0x7F, 0xFF), QColor(0xE0, 0x4F, 0x8C) };
    PreviewHtmlMemo memo;
    for (const QString& edit : edits) {
        // Called once before each styling, as at the start of a new update.
        memo.nextRound();
        EXPECT_EQ(memo.htmlOf(edit, colors), previewTextHtml(edit, colors));
    }
    // Without this check a memo that keeps nothing would pass the comparisons above.
    EXPECT_GT(memo.size(), 0);
    // The text was kept under the first colours; handing those lines back would give the wrong
    // ones.
    const HighlightColors others { QColor(0x10, 0x20, 0x30), QColor(0x40, 0x50, 0x60) };
    EXPECT_EQ(memo.htmlOf(text, others), previewTextHtml(text, others)) << "other colours style anew";
}

// Two cards in sight with long texts of their own, each edited at random places (typing, deleting across
// lines, a line break made or removed, at the start and the end too): each styling is the fresh one.
TEST(PreviewHtmlMemo, TwoLongTextsEditedInTurnStyleAsAtOnce)
{
    // A fixed seed, so that a failing run can be repeated with the same edits.
    std::mt19937 random(72);
    QString line
        = QStringLiteral("See https://example.com/a and #tag with @ana@social.example.org, \U0001F30A &amp;\n");
    // The second text has "@" wherever the first has "#", so the two share no lines at the start
    // although one memo serves both.
    QStringList texts { line.repeated(40), QString(line).replace(u'#', u'@').repeated(30) };
    // The empty entry stands for a deletion. With six entries and two texts taken in turn, even
    // rounds give the first text the entries 0, 2 and 4, and odd rounds give the second 1, 3 and
    // 5; another length of the list would change that pairing.
    const QStringList typed { QStringLiteral("x"), QStringLiteral("\n"), QStringLiteral(" #t"), QStringLiteral(".com"),
        QStringLiteral("\U0001F468\u200D\U0001F469"), QString() };
    const HighlightColors colors { QColor(0x2B, 0x7F, 0xFF), QColor(0xE0, 0x4F, 0x8C) };
    PreviewHtmlMemo memo;
    for (int round = 0; round < 60; ++round) {
        memo.nextRound();
        QString& text = texts[round % 2];
        // The range includes the size itself, so text can also be added at the very end.
        const qsizetype at = std::uniform_int_distribution<qsizetype>(0, text.size())(random);
        // Never inside a surrogate pair: the lone surrogate has a test of its own above.
        if (at > 0 && at < text.size() && text[at].isLowSurrogate())
            continue;
        const QString& piece = typed[round % typed.size()];
        // Up to five units are removed, fewer near the end. At the very end nothing is left to
        // remove and the text stays as it is.
        if (piece.isEmpty())
            text.remove(at, std::min<qsizetype>(5, text.size() - at));
        else
            text.insert(at, piece);
        // Both texts are styled in each round though only one changed, so the memo must keep one
        // while the other is edited. The loop stops at the first difference, since later edits
        // build on the same text, and prints the round.
        for (const QString& shown : texts)
            ASSERT_EQ(memo.htmlOf(shown, colors), previewTextHtml(shown, colors)) << round;
    }
}

} // namespace preview_card_test
} // namespace pelmora
