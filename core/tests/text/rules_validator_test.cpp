#include "text/rules_validator.h"

#include "node_oracle.h"

#include <gtest/gtest.h>

#include <QSet>

#include <functional>
#include <limits>

namespace pelmora {
namespace {

using namespace Qt::Literals::StringLiterals;
using testing::runNodeOracle;

constexpr qint64 mb = 1048576;

MediaAttachment rulesMedium(const QString& id, const QString& mimeType, qint64 sizeBytes = 1000)
{
    MediaAttachment m;
    m.id = id;
    m.mimeType = mimeType;
    m.sizeBytes = sizeBytes;
    m.altText = u"described"_s;
    return m;
}

MediaAttachment rulesPhoto(const QString& id = u"p"_s)
{
    return rulesMedium(id, u"image/jpeg"_s);
}

MediaAttachment rulesVideo(const QString& id = u"v"_s)
{
    return rulesMedium(id, u"video/mp4"_s);
}

MediaAttachment rulesSound(const QString& id = u"s"_s, const QString& mimeType = u"audio/mpeg"_s)
{
    MediaAttachment m = rulesMedium(id, mimeType);
    m.altText.reset();
    return m;
}

MediaList rulesPhotos(int n)
{
    MediaList out;
    for (int i = 1; i <= n; ++i)
        out.append(rulesPhoto(u"p%1"_s.arg(i)));
    return out;
}

QString rulesRepeated(const QString& unit, int times)
{
    return unit.repeated(times);
}

// A network that takes almost anything, so each case turns on the one rule it is about.
PlatformDescriptor permissive()
{
    PlatformDescriptor d;
    d.id = u"net"_s;
    d.name = u"Net"_s;
    d.media.maxImages = 4;
    d.media.maxVideos = 4;
    d.media.maxAudios = 1;
    d.media.mixesImagesAndVideos = true;
    d.media.audioWithVisuals = true;
    d.media.imageTypes = {u"image/jpeg"_s, u"image/png"_s, u"image/gif"_s};
    d.media.videoTypes = {u"video/mp4"_s};
    d.media.audioTypes = {u"audio/mpeg"_s};
    d.pollRules = PollRules::fallback();
    return d;
}

PostVariant plain(const QString& text = u"Hello"_s)
{
    PostVariant v;
    v.text = text;
    return v;
}

void thread(PostVariant& v, const QStringList& parts)
{
    v.threadParts = parts;
    v.text = parts.value(0);
}

QStringList codesOf(const ValidationIssues& issues)
{
    QStringList out;
    for (const ValidationIssue& i : issues)
        out.append(i.code);
    return out;
}

ValidationIssues validate(const PostVariant& v, const PlatformDescriptor& d, PlatformTier tier = PlatformTier::openApi)
{
    return RulesValidator::validate(v, d, tier);
}

ValidationIssues withCode(const ValidationIssues& issues, const QString& code)
{
    ValidationIssues out;
    for (const ValidationIssue& i : issues) {
        if (i.code == code)
            out.append(i);
    }
    return out;
}

using Setup = std::function<void(PostVariant&, PlatformDescriptor&)>;

struct CatalogueCase {
    const char* label;
    Setup setup;
    ValidationIssue expected;
    PlatformTier tier = PlatformTier::openApi;
};

ValidationIssue err(const QString& code, const QString& field, const QString& message)
{
    return {IssueSeverity::error, code, message, field};
}
ValidationIssue warn(const QString& code, const QString& field, const QString& message)
{
    return {IssueSeverity::warning, code, message, field};
}
ValidationIssue info(const QString& code, const QString& field, const QString& message)
{
    return {IssueSeverity::info, code, message, field};
}

QList<CatalogueCase> catalogueCases()
{
    const QString thumbs = u"\U0001F44D\U0001F3FD"_s; // one cluster, four code units
    return {
        {"one text over the limit",
         [](PostVariant& v, PlatformDescriptor& d) { d.text.limit = 500; v.text = rulesRepeated(u"a"_s, 501); },
         err(u"text.too_long"_s, u"text"_s, u"Text is 501/500 characters for Net"_s)},
        {"thread part over the limit",
         [](PostVariant& v, PlatformDescriptor& d) {
             d.text.limit = 10;
             thread(v, {u"short"_s, u"eleven char"_s, u"ok"_s});
         },
         err(u"text.too_long"_s, u"text"_s, u"Part 2 is 11/10 characters for Net"_s)},
        {"nothing to post",
         [](PostVariant& v, PlatformDescriptor&) {
             v.text = u" \n"_s;
             v.title = u"  "_s;
             v.link = u"\t"_s;
         },
         err(u"post.empty"_s, u"text"_s, u"Nothing to post"_s)},
        {"title required",
         [](PostVariant& v, PlatformDescriptor& d) {
             d.text.requiresTitle = true;
             v.title = u"\t"_s;
         },
         err(u"title.required"_s, u"title"_s, u"Net posts need a title"_s)},
        {"title too long, counted untrimmed",
         [](PostVariant& v, PlatformDescriptor& d) {
             d.text.titleLimit = 5;
             v.title = u" abcde"_s;
         },
         err(u"title.too_long"_s, u"title"_s, u"Title is 6/5 characters"_s)},
        {"too many hashtags",
         [](PostVariant& v, PlatformDescriptor& d) {
             d.text.maxHashtags = 2;
             v.text = u"#one #two #three"_s;
         },
         warn(u"hashtags.too_many"_s, u"text"_s, u"3 hashtags; Net allows 2"_s)},
        {"video required",
         [](PostVariant&, PlatformDescriptor& d) {
             d.media.requiresMedia = true;
             d.media.maxImages = 0;
             d.media.maxVideos = 1;
         },
         err(u"media.required"_s, u"media"_s, u"Net uploads a video, and this post has none"_s)},
        {"image required",
         [](PostVariant&, PlatformDescriptor& d) {
             d.media.requiresMedia = true;
             d.media.maxVideos = 0;
         },
         err(u"media.required"_s, u"media"_s, u"Net needs at least one image"_s)},
        {"image or video required",
         [](PostVariant&, PlatformDescriptor& d) { d.media.requiresMedia = true; },
         err(u"media.required"_s, u"media"_s, u"Net posts need at least one image or video"_s)},
        {"sound only as a video",
         [](PostVariant& v, PlatformDescriptor& d) {
             d.media.maxAudios = 0;
             d.media.audioAsVideo = true;
             d.media.audioAsLink = true;
             v.media = {rulesSound()};
         },
         err(u"media.audio_needs_video"_s, u"media"_s, u"Net takes sound only as a video; this device can't make one"_s)},
        {"sound not taken",
         [](PostVariant& v, PlatformDescriptor& d) {
             d.media.maxAudios = 0;
             v.media = {rulesSound()};
         },
         warn(u"media.audio_unsupported"_s, u"media"_s, u"Net does not take sound files; the track will be left out"_s)},
        {"sound as a link",
         [](PostVariant& v, PlatformDescriptor& d) {
             d.media.maxAudios = 0;
             d.media.audioAsLink = true;
             v.media = {rulesSound()};
         },
         info(u"media.audio_link"_s, u"media"_s, u"Net gets the track as a link to the uploaded file"_s)},
        {"too many sound files",
         [](PostVariant& v, PlatformDescriptor&) { v.media = {rulesSound(u"s1"_s), rulesSound(u"s2"_s)}; },
         err(u"media.too_many_audios"_s, u"media"_s, u"2 sound files; Net allows 1"_s)},
        {"too many sound files in one of two posts",
         [](PostVariant& v, PlatformDescriptor&) {
             thread(v, {u"one"_s, u"two"_s});
             v.media = {rulesSound(u"s1"_s), rulesSound(u"s2"_s), rulesSound(u"s3"_s)};
             v.mediaPartIndexes = {0, 0, 1};
         },
         err(u"media.too_many_audios"_s, u"media"_s, u"2 sound files in one post; Net allows 1"_s)},
        {"sound with a photo",
         [](PostVariant& v, PlatformDescriptor& d) {
             d.media.audioWithVisuals = false;
             v.media = {rulesSound(), rulesPhoto()};
         },
         err(u"media.audio_mixed"_s, u"media"_s, u"Net takes a sound file on its own, without photos or videos"_s)},
        {"sound file too large",
         [](PostVariant& v, PlatformDescriptor& d) {
             d.media.audioMaxBytes = 2 * mb;
             MediaAttachment s = rulesSound();
             s.fileName = u"song.mp3"_s;
             s.sizeBytes = 3 * mb + mb / 2;
             v.media = {s};
         },
         err(u"media.audio_too_large"_s, u"media"_s, u"song.mp3 is 3.5 MB; Net takes sound files up to 2.0 MB"_s)},
        {"sound type by its MIME type",
         [](PostVariant& v, PlatformDescriptor&) { v.media = {rulesSound(u"s"_s, u"audio/flac"_s)}; },
         err(u"media.audio_type"_s, u"media"_s, u"Net does not take FLAC files"_s)},
        {"sound type by its codec",
         [](PostVariant& v, PlatformDescriptor&) {
             MediaAttachment s = rulesSound(u"s"_s, u"audio/mp4"_s);
             s.audioCodec = u"alac"_s;
             v.media = {s};
         },
         err(u"media.audio_type"_s, u"media"_s, u"Net does not take Apple Lossless files"_s)},
        {"no media at all",
         [](PostVariant& v, PlatformDescriptor& d) {
             d.media.maxImages = d.media.maxVideos = d.media.maxAudios = 0;
             v.media = {rulesPhoto()};
         },
         warn(u"media.unsupported"_s, u"media"_s, u"Net does not take media; it will be dropped"_s)},
        {"too many images",
         [](PostVariant& v, PlatformDescriptor&) { v.media = rulesPhotos(5); },
         err(u"media.too_many_images"_s, u"media"_s, u"5 images; Net allows 4"_s)},
        {"too many images in one of two posts",
         [](PostVariant& v, PlatformDescriptor&) {
             thread(v, {u"one"_s, u"two"_s});
             v.media = rulesPhotos(6);
             v.mediaPartIndexes = {0, 1, 1, 1, 1, 1};
         },
         err(u"media.too_many_images"_s, u"media"_s, u"5 images in one post; Net allows 4"_s)},
        {"too many videos",
         [](PostVariant& v, PlatformDescriptor& d) {
             d.media.maxVideos = 1;
             v.media = {rulesVideo(u"v1"_s), rulesVideo(u"v2"_s)};
         },
         err(u"media.too_many_videos"_s, u"media"_s, u"2 videos; Net allows 1"_s)},
        {"too many items",
         [](PostVariant& v, PlatformDescriptor& d) {
             d.media.maxItems = 2;
             v.media = {rulesPhoto(u"p1"_s), rulesPhoto(u"p2"_s), rulesVideo()};
         },
         err(u"media.too_many"_s, u"media"_s, u"3 photos and videos; Net allows 2"_s)},
        {"images and video mixed",
         [](PostVariant& v, PlatformDescriptor& d) {
             d.media.mixesImagesAndVideos = false;
             v.media = {rulesPhoto(), rulesVideo()};
         },
         err(u"media.mixed"_s, u"media"_s, u"Net cannot mix images and video in one post"_s)},
        {"image too large, named by its id",
         [](PostVariant& v, PlatformDescriptor& d) {
             d.media.imageMaxBytes = 5 * mb;
             MediaAttachment p = rulesPhoto(u"p1"_s);
             p.sizeBytes = 6 * mb;
             v.media = {p};
         },
         err(u"media.image_too_large"_s, u"media"_s, u"p1 is 6.0 MB; limit 5.0 MB"_s)},
        {"image type",
         [](PostVariant& v, PlatformDescriptor&) { v.media = {rulesMedium(u"w"_s, u"image/webp"_s)}; },
         err(u"media.image_type"_s, u"media"_s, u"image/webp is not accepted by Net"_s)},
        {"a GIF is judged by the image types",
         [](PostVariant& v, PlatformDescriptor& d) {
             d.media.imageTypes = {u"image/jpeg"_s};
             d.media.acceptsGif = true;
             v.media = {rulesMedium(u"g"_s, u"image/gif"_s)};
         },
         err(u"media.image_type"_s, u"media"_s, u"image/gif is not accepted by Net"_s)},
        {"video too large",
         [](PostVariant& v, PlatformDescriptor& d) {
             d.media.videoMaxBytes = 10 * mb;
             MediaAttachment m = rulesVideo();
             m.fileName = u"clip.mp4"_s;
             m.sizeBytes = 12 * mb;
             v.media = {m};
         },
         err(u"media.video_too_large"_s, u"media"_s, u"clip.mp4 is 12.0 MB, 2.0 MB over the 10.0 MB limit for Net"_s)},
        {"video too large, without a file name",
         [](PostVariant& v, PlatformDescriptor& d) {
             d.media.videoMaxBytes = 10 * mb;
             MediaAttachment m = rulesVideo();
             m.sizeBytes = 10 * mb + mb / 4;
             v.media = {m};
         },
         err(u"media.video_too_large"_s, u"media"_s, u"A video is 10.3 MB, 0.3 MB over the 10.0 MB limit for Net"_s)},
        {"video too long",
         [](PostVariant& v, PlatformDescriptor& d) {
             d.media.videoMaxSeconds = 120;
             MediaAttachment m = rulesVideo();
             m.durationMs = 125300;
             v.media = {m};
         },
         err(u"media.video_too_long"_s, u"media"_s, u"A video is 2:06 long, 6 s over the 2:00 limit for Net"_s)},
        {"video hours too long",
         [](PostVariant& v, PlatformDescriptor& d) {
             d.media.videoMaxSeconds = 45;
             MediaAttachment m = rulesVideo();
             m.fileName = u"talk.mp4"_s;
             m.durationMs = 3725000;
             v.media = {m};
         },
         err(u"media.video_too_long"_s, u"media"_s, u"talk.mp4 is 1:02:05 long, 1:01:20 over the 45 s limit for Net"_s)},
        {"video type",
         [](PostVariant& v, PlatformDescriptor&) { v.media = {rulesMedium(u"q"_s, u"video/quicktime"_s)}; },
         err(u"media.video_type"_s, u"media"_s, u"video/quicktime is not accepted by Net"_s)},
        {"alt text missing",
         [](PostVariant& v, PlatformDescriptor& d) {
             d.media.supportsAltText = true;
             MediaAttachment p = rulesPhoto();
             p.altText = QString();
             v.media = {p};
         },
         info(u"media.no_alt"_s, u"media"_s, u"Add alt text for accessibility"_s)},
        {"poll without a question",
         [](PostVariant& v, PlatformDescriptor&) {
             v.text = u"  "_s;
             v.poll = PostPoll{{u"Yes"_s, u"No"_s}};
         },
         err(u"poll.no_question"_s, u"text"_s, u"Write the poll question as the post text"_s)},
        {"quiz without a question",
         [](PostVariant& v, PlatformDescriptor&) {
             v.text = QString();
             v.poll = PostPoll{{u"Yes"_s, u"No"_s}, PollKind::quiz, 0};
         },
         err(u"poll.no_question"_s, u"text"_s, u"Write the quiz question as the post text"_s)},
        {"poll with five answers",
         [](PostVariant& v, PlatformDescriptor&) {
             v.poll = PostPoll{{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}};
         },
         err(u"poll.option_count"_s, u"poll"_s, u"A Net poll needs 2 to 4 answers (5 given)"_s)},
        {"quiz with one answer",
         [](PostVariant& v, PlatformDescriptor&) { v.poll = PostPoll{{u"a"_s, u" "_s}, PollKind::quiz, 0}; },
         err(u"poll.option_count"_s, u"poll"_s, u"A Net quiz needs 2 to 4 answers (1 given)"_s)},
        {"empty answers",
         [](PostVariant& v, PlatformDescriptor&) { v.poll = PostPoll{{u"Yes"_s, QString(), u"No"_s}}; },
         warn(u"poll.empty_option"_s, u"poll"_s, u"Empty answers are left out"_s)},
        {"poll answer too long, in clusters",
         [thumbs](PostVariant& v, PlatformDescriptor&) {
             v.poll = PostPoll{{u"ok"_s, rulesRepeated(thumbs, 66)}};
         },
         err(u"poll.option_too_long"_s, u"poll"_s, u"Answer 2 is 66/65 characters for Net"_s)},
        {"quiz answer too long, numbered among the clean answers",
         [](PostVariant& v, PlatformDescriptor&) {
             v.poll = PostPoll{{u" "_s, rulesRepeated(u"q"_s, 81), u"ok"_s}, PollKind::quiz, 1};
         },
         err(u"poll.option_too_long"_s, u"poll"_s, u"Answer 1 is 81/80 characters for Net"_s)},
        {"image poll answer too long",
         [](PostVariant& v, PlatformDescriptor&) {
             PostPoll poll{{rulesRepeated(u"i"_s, 37), u"ok"_s}};
             poll.imageOptions = true;
             v.poll = poll;
             v.media = rulesPhotos(2);
         },
         err(u"poll.option_too_long"_s, u"poll"_s, u"Answer 1 is 37/36 characters for Net"_s)},
        {"quiz without a correct answer",
         [](PostVariant& v, PlatformDescriptor&) { v.poll = PostPoll{{u"a"_s, u"b"_s}, PollKind::quiz}; },
         err(u"poll.no_correct"_s, u"poll"_s, u"Mark the correct answer of the quiz"_s)},
        {"quiz explanation too long, trimmed, in clusters",
         [](PostVariant& v, PlatformDescriptor&) {
             v.poll = PostPoll{{u"a"_s, u"b"_s}, PollKind::quiz, 0, QString(u"  "_s + rulesRepeated(u"e\u0301"_s, 501) + u"\n"_s)};
         },
         err(u"poll.explanation_too_long"_s, u"poll"_s, u"The explanation is 501/500 characters for Net"_s)},
        {"image poll with fewer photos than answers",
         [](PostVariant& v, PlatformDescriptor&) {
             PostPoll poll{{u"a"_s, u"b"_s, u"c"_s}};
             poll.imageOptions = true;
             v.poll = poll;
             v.media = {rulesPhoto(u"p1"_s), rulesMedium(u"g"_s, u"image/gif"_s), rulesVideo()};
         },
         err(u"poll.image_count"_s, u"poll"_s, u"An image poll needs one image per answer (2 images, 3 answers)"_s)},
        {"image poll with one photo",
         [](PostVariant& v, PlatformDescriptor&) {
             PostPoll poll{{u"a"_s, u"b"_s}};
             poll.imageOptions = true;
             v.poll = poll;
             v.media = rulesPhotos(1);
         },
         err(u"poll.image_count"_s, u"poll"_s, u"An image poll needs one image per answer (1 image, 2 answers)"_s)},
        {"thread by hand-off",
         [](PostVariant& v, PlatformDescriptor&) { thread(v, {u"one"_s, u"two"_s}); },
         warn(u"thread.handoff"_s, u"text"_s, u"Threads cannot be handed off; only the first part will be prefilled"_s),
         PlatformTier::handoff},
    };
}

// Every code the validator makes, with its severity and field as shown, and the message exactly.
TEST(RulesValidator, EachIssueOfTheCatalogueWithItsExactMessage)
{
    for (const CatalogueCase& c : catalogueCases()) {
        SCOPED_TRACE(c.label);
        PostVariant v = plain();
        PlatformDescriptor d = permissive();
        c.setup(v, d);
        const ValidationIssues found = withCode(validate(v, d, c.tier), c.expected.code);
        ASSERT_EQ(found.size(), 1) << codesOf(validate(v, d, c.tier)).join(u' ').toStdString();
        EXPECT_EQ(found.front().toString().toStdString(), c.expected.toString().toStdString());
        EXPECT_EQ(found.front(), c.expected);
    }
}

TEST(RulesValidator, TheCatalogueTableReachesEveryCode)
{
    const QStringList catalogue = {
        u"text.too_long"_s, u"post.empty"_s, u"title.required"_s, u"title.too_long"_s, u"hashtags.too_many"_s,
        u"media.required"_s, u"media.audio_needs_video"_s, u"media.audio_unsupported"_s, u"media.audio_link"_s,
        u"media.too_many_audios"_s, u"media.audio_mixed"_s, u"media.audio_too_large"_s, u"media.audio_type"_s,
        u"media.unsupported"_s, u"media.too_many_images"_s, u"media.too_many_videos"_s, u"media.too_many"_s,
        u"media.mixed"_s, u"media.image_too_large"_s, u"media.image_type"_s, u"media.video_too_large"_s,
        u"media.video_too_long"_s, u"media.video_type"_s, u"media.no_alt"_s, u"poll.no_question"_s,
        u"poll.option_count"_s, u"poll.empty_option"_s, u"poll.option_too_long"_s, u"poll.no_correct"_s,
        u"poll.explanation_too_long"_s, u"poll.image_count"_s, u"thread.handoff"_s,
    };
    QSet<QString> reached;
    for (const CatalogueCase& c : catalogueCases())
        reached.insert(c.expected.code);
    for (const QString& code : catalogue)
        EXPECT_TRUE(reached.contains(code)) << code.toStdString();
    for (const QString& code : reached)
        EXPECT_TRUE(catalogue.contains(code)) << code.toStdString();
}

TEST(RulesValidator, IssuesComeInTheOrderOfTheChecks)
{
    PlatformDescriptor d = permissive();
    d.text.limit = 10;
    d.text.requiresTitle = true;
    d.text.maxHashtags = 0;
    d.media.maxImages = 1;
    d.media.audioTypes.clear();
    d.media.audioWithVisuals = false;
    d.media.supportsAltText = true;
    PostVariant v = plain();
    thread(v, {u"#a part one long"_s, u"two"_s});
    MediaAttachment bare = rulesPhoto(u"p2"_s);
    bare.altText.reset();
    v.media = {rulesSound(), rulesPhoto(u"p1"_s), bare};
    v.poll = PostPoll{{u"only"_s}};
    EXPECT_EQ(codesOf(validate(v, d, PlatformTier::handoff)),
              (QStringList{u"text.too_long"_s, u"title.required"_s, u"hashtags.too_many"_s, u"media.audio_mixed"_s,
                           u"media.audio_type"_s, u"media.too_many_images"_s, u"media.no_alt"_s,
                           u"poll.option_count"_s, u"thread.handoff"_s}));
    // A clean post on the same network has nothing to say.
    EXPECT_TRUE(validate(plain(u"fine"_s).copyWith({.title = u"T"_s}), d).isEmpty());
}

TEST(RulesValidator, TextLengthAtAndOverTheLimit)
{
    PlatformDescriptor d = permissive();
    d.text.limit = 500;
    EXPECT_TRUE(validate(plain(rulesRepeated(u"a"_s, 500)), d).isEmpty());
    EXPECT_EQ(codesOf(validate(plain(rulesRepeated(u"a"_s, 501)), d)), QStringList{u"text.too_long"_s});

    // Counted by the network's rule: 300 emoji are 300 clusters but 1,200 UTF-8 bytes.
    const QString emoji = rulesRepeated(u"\U0001F600"_s, 300);
    EXPECT_TRUE(validate(plain(emoji), d).isEmpty());
    d.text.countingRule = CountingRule::utf8Bytes;
    EXPECT_EQ(withCode(validate(plain(emoji), d), u"text.too_long"_s).value(0).message,
              u"Text is 1200/500 characters for Net"_s);

    // Only the parts of a thread are counted, each on its own, in part order.
    d.text.countingRule = CountingRule::graphemes;
    d.text.limit = 3;
    PostVariant v = plain();
    thread(v, {u"abcd"_s, u"ab"_s, u"abcde"_s});
    const ValidationIssues issues = validate(v, d);
    ASSERT_EQ(issues.size(), 2);
    EXPECT_EQ(issues[0].message, u"Part 1 is 4/3 characters for Net"_s);
    EXPECT_EQ(issues[1].message, u"Part 3 is 5/3 characters for Net"_s);

    // Without a limit nothing is ever too long.
    d.text.limit.reset();
    EXPECT_TRUE(validate(plain(rulesRepeated(u"long "_s, 100000)), d).isEmpty());
}

TEST(RulesValidator, TextLengthIsLeftToSectionsAndArticles)
{
    PlatformDescriptor d = permissive();
    d.text.limit = 5;
    d.text.supportsThreads = true;
    d.media.paragraphMediaStyle = ParagraphMediaStyle::sections;
    PostVariant v = plain(u"A first paragraph\n\nand a second"_s);
    v.media = {rulesPhoto(u"p1"_s)};
    v.paragraphMedia = {{0, {u"p1"_s}}};
    EXPECT_TRUE(withCode(validate(v, d), u"text.too_long"_s).isEmpty());

    // Markers stay in one text, which must fit; so must a network that cannot thread the sections.
    d.media.paragraphMediaStyle = ParagraphMediaStyle::markers;
    EXPECT_EQ(withCode(validate(v, d), u"text.too_long"_s).size(), 1);
    d.media.paragraphMediaStyle = ParagraphMediaStyle::sections;
    d.text.supportsThreads = false;
    EXPECT_EQ(withCode(validate(v, d), u"text.too_long"_s).size(), 1);

    // An article is checked by the article's own rules when the network switches to it by an option.
    PostVariant article = plain(u"A long teaser text"_s);
    article.article = ArticleDocument{};
    EXPECT_EQ(withCode(validate(article, d), u"text.too_long"_s).size(), 1);
    d.articleOptionKey = u"article"_s;
    EXPECT_TRUE(withCode(validate(article, d), u"text.too_long"_s).isEmpty());
}

TEST(RulesValidator, EmptyPostAndTitles)
{
    const PlatformDescriptor d = permissive();
    EXPECT_EQ(codesOf(validate(plain(QString()), d)), QStringList{u"post.empty"_s});
    struct Case {
        const char* label;
        PostVariantChanges changes;
        bool empty;
    };
    const QList<Case> cases = {
        {"a title of spaces", {.text = u" "_s, .title = u"   "_s}, true},
        {"a link of spaces", {.text = u""_s, .link = u" \n"_s}, true},
        {"a title", {.text = u""_s, .title = u"T"_s}, false},
        {"a link", {.text = u""_s, .link = u"https://example.org"_s}, false},
        {"a photo", {.text = u""_s, .media = MediaList{rulesPhoto()}}, false},
        {"a sound file", {.text = u""_s, .media = MediaList{rulesSound()}}, false},
        {"no-break spaces only", {.text = u"\u00a0\u3000\ufeff"_s}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(withCode(validate(plain().copyWith(c.changes), d), u"post.empty"_s).size(), c.empty ? 1 : 0);
    }

    PlatformDescriptor titled = permissive();
    titled.text.requiresTitle = true;
    titled.text.titleLimit = 4;
    EXPECT_EQ(codesOf(validate(plain(), titled)), QStringList{u"title.required"_s});
    // The title limit is in UTF-16 code units: one emoji takes two.
    EXPECT_TRUE(validate(plain().copyWith({.title = u"\U0001F600\U0001F600"_s}), titled).isEmpty());
    EXPECT_EQ(withCode(validate(plain().copyWith({.title = u"\U0001F600\U0001F600!"_s}), titled), u"title.too_long"_s)
                  .value(0)
                  .message,
              u"Title is 5/4 characters"_s);
}

// The hashtag count is checked against JavaScript's own run of the pattern it is defined by.
TEST(RulesValidator, HashtagsCountedAsTheAsciiPatternCountsThem)
{
    const QStringList texts = {
        u"#a#b"_s,         u"#café"_s,     u"#çava"_s,      u"#日本"_s,        u"a#b"_s,
        u"##a"_s,          u"#_"_s,        u"#1 #2"_s,      u"# a"_s,          u"#"_s,
        u"x #y z#w"_s,     u"#tag\n#two"_s, u"é#a"_s,        u"\U0001F4A1#idea"_s, u"foo_#bar"_s,
        u"#a-b #c.d"_s,    u"(#x)"_s,      u"#x#y #z"_s,    u"##"_s,            u"#a\u0301b"_s,
        u"text #end"_s,    QString(),
    };
    Json input = Json::array();
    for (const QString& t : texts)
        input.push_back(t.toStdString());
    const Json expected = runNodeOracle(u"hashtag_count.js"_s, input);
    ASSERT_EQ(expected.size(), static_cast<size_t>(texts.size()));

    PlatformDescriptor d = permissive();
    d.text.maxHashtags = 0;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].toStdString());
        const qint64 want = expected[static_cast<size_t>(i)].get<qint64>();
        const ValidationIssues issues = withCode(validate(plain(texts[i]), d), u"hashtags.too_many"_s);
        if (want == 0) {
            EXPECT_TRUE(issues.isEmpty());
        } else {
            ASSERT_EQ(issues.size(), 1);
            EXPECT_EQ(issues.front().message, QString::number(want) + u" hashtags; Net allows 0"_s);
        }
    }
}

TEST(RulesValidator, HashtagsOfATagFieldAreTheTags)
{
    PlatformDescriptor d = permissive();
    d.text.maxHashtags = 2;
    d.text.hasTagField = true;
    PostVariant v = plain(u"#one #two #three #four"_s);
    v.tags = {u"a"_s};
    EXPECT_TRUE(validate(v, d).isEmpty());
    v = plain(u"no hashtags"_s);
    v.tags = {u"a"_s, u"b"_s, u"c"_s};
    EXPECT_EQ(withCode(validate(v, d), u"hashtags.too_many"_s).value(0).message, u"3 hashtags; Net allows 2"_s);
    // Exactly at the limit is fine.
    d.text.hasTagField = false;
    EXPECT_TRUE(validate(plain(u"#one #two"_s), d).isEmpty());
}

TEST(RulesValidator, MediaCountedPerPost)
{
    PlatformDescriptor d = permissive();
    PostVariant v = plain();
    thread(v, {u"one"_s, u"two"_s});
    v.media = rulesPhotos(5);
    v.mediaPartIndexes = {0, 0, 0, 1, 1};
    EXPECT_TRUE(validate(v, d).isEmpty());

    // All on one part: one issue, no suffix while there is one group.
    v.mediaPartIndexes = {0, 0, 0, 0, 0};
    EXPECT_EQ(codesOf(validate(v, d)), QStringList{u"media.too_many_images"_s});

    // Two over-full posts give one issue each.
    v.media = rulesPhotos(10);
    v.mediaPartIndexes = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
    const ValidationIssues issues = validate(v, d);
    ASSERT_EQ(issues.size(), 2);
    EXPECT_EQ(issues[0].message, u"5 images in one post; Net allows 4"_s);
    EXPECT_EQ(issues[1], issues[0]);

    // A GIF is a photo.
    v = plain();
    v.media = rulesPhotos(4);
    v.media.append(rulesMedium(u"g"_s, u"image/gif"_s));
    EXPECT_EQ(withCode(validate(v, d), u"media.too_many_images"_s).value(0).message, u"5 images; Net allows 4"_s);
}

TEST(RulesValidator, AnArticleIsNotCountedButEachPhotoIsStillJudged)
{
    PlatformDescriptor d = permissive();
    d.media.imageMaxBytes = mb;
    PostVariant v = plain();
    v.article = ArticleDocument{};
    v.media = rulesPhotos(6);
    v.media.append(rulesMedium(u"w"_s, u"image/webp"_s, 2 * mb));
    EXPECT_EQ(codesOf(validate(v, d)), (QStringList{u"media.image_too_large"_s, u"media.image_type"_s}));
    EXPECT_EQ(validate(v, d).value(0).message, u"w is 2.0 MB; limit 1.0 MB"_s);
}

TEST(RulesValidator, VideoLengthIsJudgedOnlyWhenKnownAndOver)
{
    PlatformDescriptor d = permissive();
    d.media.videoMaxSeconds = 120;
    struct Case {
        std::optional<qint64> durationMs;
        QString message; // empty: no issue
    };
    const QList<Case> cases = {
        {std::nullopt, {}},
        {120000, {}},
        {0, {}},
        {120001, u"A video is 2:01 long, 1 s over the 2:00 limit for Net"_s},
        {179001, u"A video is 3:00 long, 1:00 over the 2:00 limit for Net"_s},
        {7200000, u"A video is 2:00:00 long, 1:58:00 over the 2:00 limit for Net"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.durationMs.value_or(-1));
        MediaAttachment m = rulesVideo();
        m.durationMs = c.durationMs;
        PostVariant v = plain();
        v.media = {m};
        const ValidationIssues issues = withCode(validate(v, d), u"media.video_too_long"_s);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(issues.isEmpty());
        } else {
            ASSERT_EQ(issues.size(), 1);
            EXPECT_EQ(issues.front().message, c.message);
        }
    }

    // Short limits print in seconds.
    d.media.videoMaxSeconds = 30;
    MediaAttachment m = rulesVideo();
    m.durationMs = 45000;
    PostVariant v = plain();
    v.media = {m};
    EXPECT_EQ(validate(v, d).value(0).message, u"A video is 45 s long, 15 s over the 30 s limit for Net"_s);
}

TEST(RulesValidator, EachVideoIsJudgedBySizeLengthAndTypeInThatOrder)
{
    PlatformDescriptor d = permissive();
    d.media.videoMaxBytes = mb;
    d.media.videoMaxSeconds = 10;
    MediaAttachment m = rulesMedium(u"v"_s, u"video/webm"_s, 2 * mb);
    m.durationMs = 11000;
    PostVariant v = plain();
    v.media = {m, rulesVideo(u"ok"_s)};
    EXPECT_EQ(codesOf(validate(v, d)),
              (QStringList{u"media.video_too_large"_s, u"media.video_too_long"_s, u"media.video_type"_s}));
}

TEST(RulesValidator, ASoundFileToANetworkWithoutSoundGivesExactlyOneIssue)
{
    struct Case {
        bool asVideo;
        bool asLink;
        QString code;
    };
    const QList<Case> cases = {
        {true, false, u"media.audio_needs_video"_s},
        {true, true, u"media.audio_needs_video"_s},
        {false, false, u"media.audio_unsupported"_s},
        {false, true, u"media.audio_link"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        PlatformDescriptor d = permissive();
        d.media.maxImages = d.media.maxVideos = d.media.maxAudios = 0;
        d.media.audioAsVideo = c.asVideo;
        d.media.audioAsLink = c.asLink;
        d.media.audioMaxBytes = 1; // not looked at: the sound does not go as a file
        d.media.supportsAltText = true;
        PostVariant v = plain();
        v.media = {rulesSound(u"s1"_s), rulesSound(u"s2"_s, u"audio/flac"_s)};
        EXPECT_EQ(codesOf(validate(v, d)), QStringList{c.code});

        // A visual beside it is dropped on its own account.
        v.media.append(rulesPhoto());
        EXPECT_EQ(codesOf(validate(v, d)), (QStringList{c.code, u"media.unsupported"_s}));
    }
}

TEST(RulesValidator, SoundFilesArePerPostAndEachIsJudged)
{
    PlatformDescriptor d = permissive();
    d.media.audioWithVisuals = false;
    d.media.audioMaxBytes = mb;
    PostVariant v = plain();
    thread(v, {u"one"_s, u"two"_s});
    MediaAttachment big = rulesSound(u"big"_s);
    big.sizeBytes = 2 * mb;
    // A sound file on each post with a photo only on the second: one mix, no count issue.
    v.media = {big, rulesSound(u"s2"_s, u"audio/wav"_s), rulesPhoto()};
    v.mediaPartIndexes = {0, 1, 1};
    EXPECT_EQ(codesOf(validate(v, d)), (QStringList{u"media.audio_mixed"_s, u"media.audio_too_large"_s,
                                                    u"media.audio_type"_s}));
    EXPECT_EQ(validate(v, d).value(1).message, u"big is 2.0 MB; Net takes sound files up to 1.0 MB"_s);
    EXPECT_EQ(validate(v, d).value(2).message, u"Net does not take WAV files"_s);

    // An article's media still form the one post the sound goes on.
    PostVariant article = plain();
    article.article = ArticleDocument{};
    article.media = {rulesSound(u"a"_s), rulesSound(u"b"_s), rulesPhoto()};
    EXPECT_EQ(codesOf(validate(article, d)), (QStringList{u"media.too_many_audios"_s, u"media.audio_mixed"_s}));
}

TEST(RulesValidator, AltTextOnceForAllVisuals)
{
    PlatformDescriptor d = permissive();
    d.media.supportsAltText = true;
    MediaAttachment space = rulesPhoto(u"a"_s);
    space.altText = u" "_s;
    MediaAttachment none = rulesPhoto(u"b"_s);
    none.altText.reset();
    MediaAttachment empty = rulesVideo(u"c"_s);
    empty.altText = QString();
    PostVariant v = plain();
    v.media = {space, rulesSound()};
    EXPECT_TRUE(validate(v, d).isEmpty()) << "a space is alt text, and a sound file needs none";
    v.media = {space, none, empty};
    EXPECT_EQ(codesOf(validate(v, d)), QStringList{u"media.no_alt"_s});
    d.media.supportsAltText = false;
    EXPECT_TRUE(validate(v, d).isEmpty());
}

TEST(RulesValidator, PollAnswersAndTheCorrectOne)
{
    const PlatformDescriptor d = permissive();
    PostVariant v = plain(u"Which?"_s);
    v.poll = PostPoll{{u"Yes"_s, QString(), u"  "_s, u"No"_s}};
    EXPECT_EQ(codesOf(validate(v, d)), QStringList{u"poll.empty_option"_s});

    // Limits are the validator's own, whatever the network's poll rules say.
    PlatformDescriptor strict = permissive();
    strict.pollRules->maxOptions = 2;
    strict.pollRules->optionMaxLength = 3;
    v.poll = PostPoll{{u"a"_s, u"b"_s, u"c"_s, rulesRepeated(u"d"_s, 65)}};
    EXPECT_TRUE(validate(v, strict).isEmpty());

    struct Case {
        QStringList options;
        std::optional<qint64> correctIndex;
        bool correct;
    };
    const QList<Case> cases = {
        {{u"a"_s, u"b"_s}, 1, true},
        {{u"a"_s, u" "_s, u"b"_s}, 2, true},   // a position in the answers as typed
        {{u"a"_s, u"\t"_s, u"b"_s}, 1, false}, // a blank answer
        {{u"a"_s, u"b"_s}, -1, false},
        {{u"a"_s, u"b"_s}, 2, false},
        {{u"a"_s, u"b"_s}, std::numeric_limits<qint64>::max(), false},
        {{u"a"_s, u"b"_s}, std::numeric_limits<qint64>::min(), false},
        {{u"a"_s, u"b"_s}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(u'|').toStdString() + " @ " + std::to_string(c.correctIndex.value_or(-99)));
        v.poll = PostPoll{c.options, PollKind::quiz, c.correctIndex};
        EXPECT_EQ(withCode(validate(v, d), u"poll.no_correct"_s).size(), c.correct ? 0 : 1);
    }

    // A quiz explanation of exactly 500 clusters fits.
    v.poll = PostPoll{{u"a"_s, u"b"_s}, PollKind::quiz, 0, rulesRepeated(u"x"_s, 500)};
    EXPECT_TRUE(validate(v, d).isEmpty());
}

TEST(RulesValidator, PollsOnlyWhereTheNetworkTakesThem)
{
    PlatformDescriptor d = permissive();
    d.pollRules.reset();
    PostVariant v = plain(QString());
    v.poll = PostPoll{{u"only"_s}, PollKind::quiz};
    v.link = u"https://example.org"_s;
    EXPECT_TRUE(validate(v, d).isEmpty());
}

TEST(RulesValidator, HandOffWarnsOnlyForThreads)
{
    const PlatformDescriptor d = permissive();
    EXPECT_TRUE(validate(plain(), d, PlatformTier::handoff).isEmpty());
    PostVariant v = plain();
    thread(v, {u"one"_s, u"two"_s, u"three"_s});
    EXPECT_EQ(codesOf(validate(v, d, PlatformTier::handoff)), QStringList{u"thread.handoff"_s});
    EXPECT_TRUE(validate(v, d, PlatformTier::webSession).isEmpty());
}

// A megabyte of text under every counting rule, and references to media, parts and answers that do not
// exist, give findings rather than exceptions, and the same findings each time.
TEST(RulesValidator, HugeTextsAndUnknownReferencesNeverThrow)
{
    const QString unit = u"#tag https://example.org/x e\u0301\U0001F468\u200D\U0001F469 @a@b.c "_s + QChar(0xD800) + u' ';
    const QString huge = rulesRepeated(unit, 30000).left(1 << 20);
    ASSERT_EQ(huge.size(), 1 << 20);
    for (const auto& [rule, name] : enumNames<CountingRule>) {
        SCOPED_TRACE(name);
        PlatformDescriptor d = permissive();
        d.text.limit = 500;
        d.text.countingRule = rule;
        d.text.maxHashtags = 3;
        ValidationIssues issues;
        ASSERT_NO_THROW(issues = validate(plain(huge), d));
        EXPECT_EQ(codesOf(issues), (QStringList{u"text.too_long"_s, u"hashtags.too_many"_s}));
        EXPECT_EQ(issues[1].message, QString::number(huge.count(u"#t"_s)) + u" hashtags; Net allows 3"_s);
    }

    PlatformDescriptor d = permissive();
    d.text.limit = 10;
    d.text.supportsThreads = true;
    d.media.paragraphMediaStyle = ParagraphMediaStyle::sections;
    d.media.imageMaxBytes = -1;
    d.media.videoMaxSeconds = -5;
    d.media.videoMaxBytes = std::numeric_limits<std::int64_t>::min();
    PostVariant v = plain(huge);
    thread(v, {huge, QString(), huge});
    MediaAttachment longVideo = rulesVideo(QString());
    longVideo.durationMs = std::numeric_limits<std::int64_t>::max();
    longVideo.sizeBytes = std::numeric_limits<std::int64_t>::max();
    MediaAttachment odd = rulesPhoto(QString());
    odd.sizeBytes = std::numeric_limits<std::int64_t>::max();
    v.media = {odd, longVideo, rulesSound(u"nowhere"_s, u"audio/"_s)};
    v.mediaPartIndexes = {-3, 99, 1, 7};
    v.paragraphMedia = {{-1, {u"missing"_s}}, {1000, {QString()}}};
    v.poll = PostPoll{{huge, QString()}, PollKind::quiz, std::numeric_limits<qint64>::max(), huge};
    v.poll->imageOptions = true;
    ValidationIssues first;
    ASSERT_NO_THROW(first = validate(v, d, PlatformTier::handoff));
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(validate(v, d, PlatformTier::handoff), first);
    EXPECT_EQ(v.text, huge) << "the variant is not changed";
    EXPECT_EQ(v.media.size(), 3);
}

} // namespace
} // namespace pelmora
