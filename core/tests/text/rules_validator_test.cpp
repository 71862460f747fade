/*
 * Checks the findings that RulesValidator::validate returns for a post variant, a network's
 * descriptor and a tier. The helpers build a harmless post and a tolerant network, and a test then
 * changes the few values its rule depends on. A table of cases pins code, severity, field and
 * message text, and the tests after it cover limits, grouping by post, order of findings and
 * extreme input. Hashtag counts are compared with the result of a Node script instead of numbers
 * written here. Posts and descriptors are built anew in each test, so no state passes between
 * tests.
 */
#include "text/rules_validator.h"

#include "node_oracle.h"

#include <gtest/gtest.h>

#include <QSet>

#include <functional>
#include <limits>

namespace pelmora {
namespace {

using testing::runNodeOracle;

// 1024 * 1024 bytes, the unit behind the "MB" in the messages: 3 * mb + mb / 2 prints as 3.5 MB.
constexpr qint64 mb = 1048576;

// The defaults are chosen to raise no finding on the tolerant network: 1000 bytes is far below the
// megabyte limits used here, and the alt text is filled in. A test must therefore spoil a value
// itself to see a finding.
MediaAttachment rulesMedium(const QString& id, const QString& mimeType, qint64 sizeBytes = 1000)
{
    MediaAttachment m;
    m.id = id;
    m.mimeType = mimeType;
    m.sizeBytes = sizeBytes;
    m.altText = QStringLiteral("described");
    return m;
}

// The default id suits posts with a single photo; tests with several pass their own ids, because
// ids appear in messages and in paragraph references.
MediaAttachment rulesPhoto(const QString& id = QStringLiteral("p"))
{
    return rulesMedium(id, QStringLiteral("image/jpeg"));
}

MediaAttachment rulesVideo(const QString& id = QStringLiteral("v"))
{
    return rulesMedium(id, QStringLiteral("video/mp4"));
}

// The alt text is removed again, so a network that supports alt text shows whether sound files are
// wrongly asked for one.
MediaAttachment rulesSound(
    const QString& id = QStringLiteral("s"), const QString& mimeType = QStringLiteral("audio/mpeg"))
{
    MediaAttachment m = rulesMedium(id, mimeType);
    m.altText.reset();
    return m;
}

// Ids count from p1 to pn. With n = 0 the loop does not run and the list is empty.
MediaList rulesPhotos(int n)
{
    MediaList out;
    for (int i = 1; i <= n; ++i)
        out.append(rulesPhoto(QStringLiteral("p%1").arg(i)));
    return out;
}

// The count is of units, not of code units: a unit such as an emoji or a letter with a combining
// mark adds several code units per repetition.
QString rulesRepeated(const QString& unit, int times)
{
    return unit.repeated(times);
}

// A network that takes almost anything, so each case turns on the one rule it is about.
PlatformDescriptor permissive()
{
    // Counts of 4 images, 4 videos and 1 sound file are the numbers that messages such as "5
    // images; Net allows 4" refer to. Changing a value here changes expected texts further down,
    // as does the name "Net".
    PlatformDescriptor d;
    d.id = QStringLiteral("net");
    d.name = QStringLiteral("Net");
    d.media.maxImages = 4;
    d.media.maxVideos = 4;
    d.media.maxAudios = 1;
    d.media.mixesImagesAndVideos = true;
    d.media.audioWithVisuals = true;
    d.media.imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif") };
    d.media.videoTypes = { QStringLiteral("video/mp4") };
    d.media.audioTypes = { QStringLiteral("audio/mpeg") };
    // Poll checks run only when the descriptor has poll rules, so they are set here; one test
    // resets them to show that a poll is then ignored.
    d.pollRules = PollRules::fallback();
    return d;
}

// The non-empty default text keeps post.empty and poll.no_question away from cases that are about
// something else.
PostVariant plain(const QString& text = QStringLiteral("Hello"))
{
    PostVariant v;
    v.text = text;
    return v;
}

// The post's text mirrors the first part, as the validator's input is expected to look in these
// tests. value(0) gives an empty string for an empty list where at(0) would assert.
void thread(PostVariant& v, const QStringList& parts)
{
    v.threadParts = parts;
    v.text = parts.value(0);
}

// Order and duplicates are kept, so comparing this list checks the complete set of findings and
// not just that one is present.
QStringList codesOf(const ValidationIssues& issues)
{
    QStringList out;
    for (const ValidationIssue& i : issues)
        out.append(i.code);
    return out;
}

// The tier defaults to openApi, so the thread hand-off warning can only appear in tests that ask
// for the hand-off tier.
ValidationIssues validate(const PostVariant& v, const PlatformDescriptor& d, PlatformTier tier = PlatformTier::openApi)
{
    return RulesValidator::validate(v, d, tier);
}

// Keeps the original order. Callers often read value(0).message from the result: if the finding is
// absent that is a default-made issue with an empty message, so the test fails on the text and
// does not crash.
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

// One row of the table: setup changes a fresh post and network, and expected is the finding that
// must then appear exactly once.
struct CatalogueCase {
    const char* label;
    Setup setup;
    ValidationIssue expected;
    // Last and with a default, so rows can leave it out; only the hand-off row names a tier.
    PlatformTier tier = PlatformTier::openApi;
};

// Arguments come as code, field, message, but the issue is filled as severity, code, message,
// field. All three are strings, so swapping two of them would still compile and only show as a
// failed comparison.
ValidationIssue err(const QString& code, const QString& field, const QString& message)
{
    return { IssueSeverity::error, code, message, field };
}
ValidationIssue warn(const QString& code, const QString& field, const QString& message)
{
    return { IssueSeverity::warning, code, message, field };
}
ValidationIssue info(const QString& code, const QString& field, const QString& message)
{
    return { IssueSeverity::info, code, message, field };
}

// Builds the table anew on each call; two tests use it, one to run the cases and one to compare
// the codes it covers.
QList<CatalogueCase> catalogueCases()
{
    // Each of the two code points lies outside the basic plane and takes a surrogate pair, hence
    // four code units for one visible character.
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD"); // one cluster, four code units
    return {
        { "one text over the limit",
            [](PostVariant& v, PlatformDescriptor& d) {
                // One character past the limit: 501 against 500, with both numbers in the message.
                d.text.limit = 500;
                v.text = rulesRepeated(QStringLiteral("a"), 501);
            },
            err(QStringLiteral("text.too_long"), QStringLiteral("text"),
                QStringLiteral("Text is 501/500 characters for Net")) },
        { "thread part over the limit",
            [](PostVariant& v, PlatformDescriptor& d) {
                // "eleven char" is 6 + 1 + 4 = 11 characters. Parts are numbered from 1 in
                // messages, so index 1 is reported as part 2, and the two shorter parts stay
                // silent.
                d.text.limit = 10;
                thread(v, { QStringLiteral("short"), QStringLiteral("eleven char"), QStringLiteral("ok") });
            },
            err(QStringLiteral("text.too_long"), QStringLiteral("text"),
                QStringLiteral("Part 2 is 11/10 characters for Net")) },
        { "nothing to post",
            [](PostVariant& v, PlatformDescriptor&) {
                // Text, title and link are all set but hold only white space, so having a value is
                // not enough to count as content.
                v.text = QStringLiteral(" \n");
                v.title = QStringLiteral("  ");
                v.link = QStringLiteral("\t");
            },
            err(QStringLiteral("post.empty"), QStringLiteral("text"), QStringLiteral("Nothing to post")) },
        { "title required",
            [](PostVariant& v, PlatformDescriptor& d) {
                // A tab is a title that is blank after trimming, and is treated like a missing
                // one.
                d.text.requiresTitle = true;
                v.title = QStringLiteral("\t");
            },
            err(QStringLiteral("title.required"), QStringLiteral("title"), QStringLiteral("Net posts need a title")) },
        { "title too long, counted untrimmed",
            [](PostVariant& v, PlatformDescriptor& d) {
                // The leading space counts: 1 + 5 = 6. Whether a title exists is judged trimmed,
                // its length is not.
                d.text.titleLimit = 5;
                v.title = QStringLiteral(" abcde");
            },
            err(QStringLiteral("title.too_long"), QStringLiteral("title"), QStringLiteral("Title is 6/5 characters")) },
        { "too many hashtags",
            [](PostVariant& v, PlatformDescriptor& d) {
                // Only a warning, unlike text length: too many hashtags are reported without
                // making the finding an error.
                d.text.maxHashtags = 2;
                v.text = QStringLiteral("#one #two #three");
            },
            warn(QStringLiteral("hashtags.too_many"), QStringLiteral("text"),
                QStringLiteral("3 hashtags; Net allows 2")) },
        { "video required",
            [](PostVariant&, PlatformDescriptor& d) {
                // The wording depends on what the network can take. With no images allowed and a
                // video allowed, the message asks for a video.
                d.media.requiresMedia = true;
                d.media.maxImages = 0;
                d.media.maxVideos = 1;
            },
            err(QStringLiteral("media.required"), QStringLiteral("media"),
                QStringLiteral("Net uploads a video, and this post has none")) },
        { "image required",
            [](PostVariant&, PlatformDescriptor& d) {
                // Videos are switched off while the four images of the base network remain, which
                // selects the image wording.
                d.media.requiresMedia = true;
                d.media.maxVideos = 0;
            },
            err(QStringLiteral("media.required"), QStringLiteral("media"),
                QStringLiteral("Net needs at least one image")) },
        { "image or video required", [](PostVariant&, PlatformDescriptor& d) { d.media.requiresMedia = true; },
            err(QStringLiteral("media.required"), QStringLiteral("media"),
                QStringLiteral("Net posts need at least one image or video")) },
        { "sound only as a video",
            [](PostVariant& v, PlatformDescriptor& d) {
                // Both ways round are offered, video and link, and the video one decides: the
                // finding is the error and not the link note.
                d.media.maxAudios = 0;
                d.media.audioAsVideo = true;
                d.media.audioAsLink = true;
                v.media = { rulesSound() };
            },
            err(QStringLiteral("media.audio_needs_video"), QStringLiteral("media"),
                QStringLiteral("Net takes sound only as a video; this device can't make one")) },
        { "sound not taken",
            [](PostVariant& v, PlatformDescriptor& d) {
                // With neither a video nor a link as a way out, the track is dropped and the
                // finding is a warning.
                d.media.maxAudios = 0;
                v.media = { rulesSound() };
            },
            warn(QStringLiteral("media.audio_unsupported"), QStringLiteral("media"),
                QStringLiteral("Net does not take sound files; the track will be left out")) },
        { "sound as a link",
            [](PostVariant& v, PlatformDescriptor& d) {
                // The link route loses nothing the user must act on, so the same sound file now
                // gives just an info.
                d.media.maxAudios = 0;
                d.media.audioAsLink = true;
                v.media = { rulesSound() };
            },
            info(QStringLiteral("media.audio_link"), QStringLiteral("media"),
                QStringLiteral("Net gets the track as a link to the uploaded file")) },
        { "too many sound files",
            [](PostVariant& v, PlatformDescriptor&) {
                // Two files on a post without thread parts: the message has no "in one post",
                // which is added only when media fall into more than one group.
                v.media = { rulesSound(QStringLiteral("s1")), rulesSound(QStringLiteral("s2")) };
            },
            err(QStringLiteral("media.too_many_audios"), QStringLiteral("media"),
                QStringLiteral("2 sound files; Net allows 1")) },
        { "too many sound files in one of two posts",
            [](PostVariant& v, PlatformDescriptor&) {
                thread(v, { QStringLiteral("one"), QStringLiteral("two") });
                v.media = { rulesSound(QStringLiteral("s1")), rulesSound(QStringLiteral("s2")),
                    rulesSound(QStringLiteral("s3")) };
                // Each number is the part that the medium at the same position belongs to: s1 and
                // s2 go on part 0, s3 on part 1. Part 0 has 2 where 1 is allowed; part 1 is within
                // the limit, so there is one finding, not two.
                v.mediaPartIndexes = { 0, 0, 1 };
            },
            err(QStringLiteral("media.too_many_audios"), QStringLiteral("media"),
                QStringLiteral("2 sound files in one post; Net allows 1")) },
        { "sound with a photo",
            [](PostVariant& v, PlatformDescriptor& d) {
                // Both counts are within their limits, so the combination alone is at fault.
                d.media.audioWithVisuals = false;
                v.media = { rulesSound(), rulesPhoto() };
            },
            err(QStringLiteral("media.audio_mixed"), QStringLiteral("media"),
                QStringLiteral("Net takes a sound file on its own, without photos or videos")) },
        { "sound file too large",
            [](PostVariant& v, PlatformDescriptor& d) {
                // The file is 3.5 MB against 2.0 MB. The file name is set, and the message uses it
                // instead of the id.
                d.media.audioMaxBytes = 2 * mb;
                MediaAttachment s = rulesSound();
                s.fileName = QStringLiteral("song.mp3");
                s.sizeBytes = 3 * mb + mb / 2;
                v.media = { s };
            },
            err(QStringLiteral("media.audio_too_large"), QStringLiteral("media"),
                QStringLiteral("song.mp3 is 3.5 MB; Net takes sound files up to 2.0 MB")) },
        { "sound type by its MIME type",
            [](PostVariant& v, PlatformDescriptor&) {
                // The name in the message is made from the subtype: "audio/flac" becomes FLAC.
                v.media = { rulesSound(QStringLiteral("s"), QStringLiteral("audio/flac")) };
            },
            err(QStringLiteral("media.audio_type"), QStringLiteral("media"),
                QStringLiteral("Net does not take FLAC files")) },
        { "sound type by its codec",
            [](PostVariant& v, PlatformDescriptor&) {
                MediaAttachment s = rulesSound(QStringLiteral("s"), QStringLiteral("audio/mp4"));
                // When the codec is known, it names the format: the container type audio/mp4 says
                // nothing of Apple Lossless, so the message has to come from here.
                s.extras.edit().audioCodec = QStringLiteral("alac");
                v.media = { s };
            },
            err(QStringLiteral("media.audio_type"), QStringLiteral("media"),
                QStringLiteral("Net does not take Apple Lossless files")) },
        { "no media at all",
            [](PostVariant& v, PlatformDescriptor& d) {
                // With all three counts at 0 the photo gives the general "does not take media"
                // warning.
                d.media.maxImages = d.media.maxVideos = d.media.maxAudios = 0;
                v.media = { rulesPhoto() };
            },
            warn(QStringLiteral("media.unsupported"), QStringLiteral("media"),
                QStringLiteral("Net does not take media; it will be dropped")) },
        { "too many images", [](PostVariant& v, PlatformDescriptor&) { v.media = rulesPhotos(5); },
            err(QStringLiteral("media.too_many_images"), QStringLiteral("media"),
                QStringLiteral("5 images; Net allows 4")) },
        { "too many images in one of two posts",
            [](PostVariant& v, PlatformDescriptor&) {
                thread(v, { QStringLiteral("one"), QStringLiteral("two") });
                v.media = rulesPhotos(6);
                // The first photo is on part 0 and the other five on part 1, so the message says 5
                // and not the total of 6.
                v.mediaPartIndexes = { 0, 1, 1, 1, 1, 1 };
            },
            err(QStringLiteral("media.too_many_images"), QStringLiteral("media"),
                QStringLiteral("5 images in one post; Net allows 4")) },
        { "too many videos",
            [](PostVariant& v, PlatformDescriptor& d) {
                // The base network allows four videos, so the limit is lowered to 1 to make two
                // too many.
                d.media.maxVideos = 1;
                v.media = { rulesVideo(QStringLiteral("v1")), rulesVideo(QStringLiteral("v2")) };
            },
            err(QStringLiteral("media.too_many_videos"), QStringLiteral("media"),
                QStringLiteral("2 videos; Net allows 1")) },
        { "too many items",
            [](PostVariant& v, PlatformDescriptor& d) {
                // Two images and one video are each within their own limit of 4; only the joint
                // limit catches the sum of 3 against 2.
                d.media.maxItems = 2;
                v.media = { rulesPhoto(QStringLiteral("p1")), rulesPhoto(QStringLiteral("p2")), rulesVideo() };
            },
            err(QStringLiteral("media.too_many"), QStringLiteral("media"),
                QStringLiteral("3 photos and videos; Net allows 2")) },
        { "images and video mixed",
            [](PostVariant& v, PlatformDescriptor& d) {
                // One of each is well under the counts, which leaves mixing as the only problem.
                d.media.mixesImagesAndVideos = false;
                v.media = { rulesPhoto(), rulesVideo() };
            },
            err(QStringLiteral("media.mixed"), QStringLiteral("media"),
                QStringLiteral("Net cannot mix images and video in one post")) },
        { "image too large, named by its id",
            [](PostVariant& v, PlatformDescriptor& d) {
                // No file name is set, so the image is named by its id, p1.
                d.media.imageMaxBytes = 5 * mb;
                MediaAttachment p = rulesPhoto(QStringLiteral("p1"));
                p.sizeBytes = 6 * mb;
                v.media = { p };
            },
            err(QStringLiteral("media.image_too_large"), QStringLiteral("media"),
                QStringLiteral("p1 is 6.0 MB; limit 5.0 MB")) },
        { "image type",
            [](PostVariant& v, PlatformDescriptor&) {
                v.media = { rulesMedium(QStringLiteral("w"), QStringLiteral("image/webp")) };
            },
            err(QStringLiteral("media.image_type"), QStringLiteral("media"),
                QStringLiteral("image/webp is not accepted by Net")) },
        { "a GIF is judged by the image types",
            [](PostVariant& v, PlatformDescriptor& d) {
                // acceptsGif is true and still does not help: the list of image types alone
                // decides, and it holds only JPEG.
                d.media.imageTypes = { QStringLiteral("image/jpeg") };
                d.media.acceptsGif = true;
                v.media = { rulesMedium(QStringLiteral("g"), QStringLiteral("image/gif")) };
            },
            err(QStringLiteral("media.image_type"), QStringLiteral("media"),
                QStringLiteral("image/gif is not accepted by Net")) },
        { "video too large",
            [](PostVariant& v, PlatformDescriptor& d) {
                // A video message also gives the excess: 12.0 - 10.0 = 2.0 MB. The image message
                // has only size and limit.
                d.media.videoMaxBytes = 10 * mb;
                MediaAttachment m = rulesVideo();
                m.fileName = QStringLiteral("clip.mp4");
                m.sizeBytes = 12 * mb;
                v.media = { m };
            },
            err(QStringLiteral("media.video_too_large"), QStringLiteral("media"),
                QStringLiteral("clip.mp4 is 12.0 MB, 2.0 MB over the 10.0 MB limit for Net")) },
        { "video too large, without a file name",
            [](PostVariant& v, PlatformDescriptor& d) {
                // The size is 10.25 MB. Both it and the excess of 0.25 are rounded to one decimal
                // with the half going up, giving 10.3 and 0.3. Without a file name a video is
                // called "A video" and not by its id, unlike an image.
                d.media.videoMaxBytes = 10 * mb;
                MediaAttachment m = rulesVideo();
                m.sizeBytes = 10 * mb + mb / 4;
                v.media = { m };
            },
            err(QStringLiteral("media.video_too_large"), QStringLiteral("media"),
                QStringLiteral("A video is 10.3 MB, 0.3 MB over the 10.0 MB limit for Net")) },
        { "video too long",
            [](PostVariant& v, PlatformDescriptor& d) {
                // 125,300 ms is rounded up to 126 s, printed as 2:06, and 126 - 120 = 6 s over.
                // Rounding down would print 2:05 and 5 s.
                d.media.videoMaxSeconds = 120;
                MediaAttachment m = rulesVideo();
                m.durationMs = 125300;
                v.media = { m };
            },
            err(QStringLiteral("media.video_too_long"), QStringLiteral("media"),
                QStringLiteral("A video is 2:06 long, 6 s over the 2:00 limit for Net")) },
        { "video hours too long",
            [](PostVariant& v, PlatformDescriptor& d) {
                // 3,725,000 ms is 3,725 s, or 1:02:05. Minus 45 s leaves 3,680 s, or 1:01:20.
                // Lengths from an hour up show hours, and those under a minute read like "45 s".
                d.media.videoMaxSeconds = 45;
                MediaAttachment m = rulesVideo();
                m.fileName = QStringLiteral("talk.mp4");
                m.durationMs = 3725000;
                v.media = { m };
            },
            err(QStringLiteral("media.video_too_long"), QStringLiteral("media"),
                QStringLiteral("talk.mp4 is 1:02:05 long, 1:01:20 over the 45 s limit for Net")) },
        { "video type",
            [](PostVariant& v, PlatformDescriptor&) {
                // Unlike sound formats, video and image types appear in the message as the raw
                // MIME type.
                v.media = { rulesMedium(QStringLiteral("q"), QStringLiteral("video/quicktime")) };
            },
            err(QStringLiteral("media.video_type"), QStringLiteral("media"),
                QStringLiteral("video/quicktime is not accepted by Net")) },
        { "alt text missing",
            [](PostVariant& v, PlatformDescriptor& d) {
                d.media.supportsAltText = true;
                MediaAttachment p = rulesPhoto();
                // The optional has a value, but that value is an empty string; this counts as
                // missing just as an unset one does.
                p.altText = QString();
                v.media = { p };
            },
            info(QStringLiteral("media.no_alt"), QStringLiteral("media"),
                QStringLiteral("Add alt text for accessibility")) },
        { "poll without a question",
            [](PostVariant& v, PlatformDescriptor&) {
                // The post text doubles as the poll's question, so the finding points at the field
                // text and not at poll.
                v.text = QStringLiteral("  ");
                v.poll = PostPoll { { QStringLiteral("Yes"), QStringLiteral("No") } };
            },
            err(QStringLiteral("poll.no_question"), QStringLiteral("text"),
                QStringLiteral("Write the poll question as the post text")) },
        { "quiz without a question",
            [](PostVariant& v, PlatformDescriptor&) {
                // The poll's kind only changes the noun here, quiz for poll; the code stays the
                // same.
                v.text = QString();
                v.poll = PostPoll { { QStringLiteral("Yes"), QStringLiteral("No") }, PollKind::quiz, 0 };
            },
            err(QStringLiteral("poll.no_question"), QStringLiteral("text"),
                QStringLiteral("Write the quiz question as the post text")) },
        { "poll with five answers",
            [](PostVariant& v, PlatformDescriptor&) {
                // Five answers are one more than the upper bound of 4; the next case goes below
                // the lower bound of 2.
                v.poll = PostPoll { { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                    QStringLiteral("d"), QStringLiteral("e") } };
            },
            err(QStringLiteral("poll.option_count"), QStringLiteral("poll"),
                QStringLiteral("A Net poll needs 2 to 4 answers (5 given)")) },
        { "quiz with one answer",
            [](PostVariant& v, PlatformDescriptor&) {
                // Blank answers are dropped before counting, so two typed answers count as 1.
                v.poll = PostPoll { { QStringLiteral("a"), QStringLiteral(" ") }, PollKind::quiz, 0 };
            },
            err(QStringLiteral("poll.option_count"), QStringLiteral("poll"),
                QStringLiteral("A Net quiz needs 2 to 4 answers (1 given)")) },
        { "empty answers",
            [](PostVariant& v, PlatformDescriptor&) {
                // The two answers that remain are enough for a valid poll, so the blank one leads
                // to a warning and not to a count error.
                v.poll = PostPoll { { QStringLiteral("Yes"), QString(), QStringLiteral("No") } };
            },
            warn(QStringLiteral("poll.empty_option"), QStringLiteral("poll"),
                QStringLiteral("Empty answers are left out")) },
        { "poll answer too long, in clusters",
            [thumbs](PostVariant& v, PlatformDescriptor&) {
                // 66 thumbs are 264 code units but 66 clusters, and the message says 66, one over
                // the limit of 65.
                v.poll = PostPoll { { QStringLiteral("ok"), rulesRepeated(thumbs, 66) } };
            },
            err(QStringLiteral("poll.option_too_long"), QStringLiteral("poll"),
                QStringLiteral("Answer 2 is 66/65 characters for Net")) },
        { "quiz answer too long, numbered among the clean answers",
            [](PostVariant& v, PlatformDescriptor&) {
                // The blank first answer is removed before numbering, so the long one is called
                // Answer 1 although it was typed second. The correct index of 1 still points to
                // the list as typed. A quiz allows 80 characters per answer where a poll allows
                // 65.
                v.poll
                    = PostPoll { { QStringLiteral(" "), rulesRepeated(QStringLiteral("q"), 81), QStringLiteral("ok") },
                          PollKind::quiz, 1 };
            },
            err(QStringLiteral("poll.option_too_long"), QStringLiteral("poll"),
                QStringLiteral("Answer 1 is 81/80 characters for Net")) },
        { "image poll answer too long",
            [](PostVariant& v, PlatformDescriptor&) {
                // Answers with images have a lower limit, 36. The two photos match the two
                // answers, so the image count is not in question.
                PostPoll poll { { rulesRepeated(QStringLiteral("i"), 37), QStringLiteral("ok") } };
                poll.imageOptions = true;
                v.poll = poll;
                v.media = rulesPhotos(2);
            },
            err(QStringLiteral("poll.option_too_long"), QStringLiteral("poll"),
                QStringLiteral("Answer 1 is 37/36 characters for Net")) },
        { "quiz without a correct answer",
            [](PostVariant& v, PlatformDescriptor&) {
                // The correct index is left unset, which is allowed in the struct but not for a
                // quiz.
                v.poll = PostPoll { { QStringLiteral("a"), QStringLiteral("b") }, PollKind::quiz };
            },
            err(QStringLiteral("poll.no_correct"), QStringLiteral("poll"),
                QStringLiteral("Mark the correct answer of the quiz")) },
        { "quiz explanation too long, trimmed, in clusters",
            [](PostVariant& v, PlatformDescriptor&) {
                // The two spaces and the line break around the text are trimmed before counting.
                // Each "e" with its accent is two code units but one cluster, so 1,002 units count
                // as 501.
                v.poll = PostPoll { { QStringLiteral("a"), QStringLiteral("b") }, PollKind::quiz, 0,
                    QString(
                        QStringLiteral("  ") + rulesRepeated(QStringLiteral("e\u0301"), 501) + QStringLiteral("\n")) };
            },
            err(QStringLiteral("poll.explanation_too_long"), QStringLiteral("poll"),
                QStringLiteral("The explanation is 501/500 characters for Net")) },
        { "image poll with fewer photos than answers",
            [](PostVariant& v, PlatformDescriptor&) {
                // The GIF counts as an image and the video does not: two images for three answers.
                PostPoll poll { { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") } };
                poll.imageOptions = true;
                v.poll = poll;
                v.media = { rulesPhoto(QStringLiteral("p1")),
                    rulesMedium(QStringLiteral("g"), QStringLiteral("image/gif")), rulesVideo() };
            },
            err(QStringLiteral("poll.image_count"), QStringLiteral("poll"),
                QStringLiteral("An image poll needs one image per answer (2 images, 3 answers)")) },
        { "image poll with one photo",
            [](PostVariant& v, PlatformDescriptor&) {
                // One image shows the singular form, "1 image", in the message.
                PostPoll poll { { QStringLiteral("a"), QStringLiteral("b") } };
                poll.imageOptions = true;
                v.poll = poll;
                v.media = rulesPhotos(1);
            },
            err(QStringLiteral("poll.image_count"), QStringLiteral("poll"),
                QStringLiteral("An image poll needs one image per answer (1 image, 2 answers)")) },
        { "thread by hand-off",
            [](PostVariant& v, PlatformDescriptor&) {
                // The row's last member sets the hand-off tier; with the default tier this post
                // would not get the warning.
                thread(v, { QStringLiteral("one"), QStringLiteral("two") });
            },
            warn(QStringLiteral("thread.handoff"), QStringLiteral("text"),
                QStringLiteral("Threads cannot be handed off; only the first part will be prefilled")),
            PlatformTier::handoff },
    };
}

// Every code the validator makes, with its severity and field as shown, and the message exactly.
TEST(RulesValidator, EachIssueOfTheCatalogueWithItsExactMessage)
{
    for (const CatalogueCase& c : catalogueCases()) {
        SCOPED_TRACE(c.label);
        // Post and network are made again for each row, so the changes of one setup cannot leak
        // into the next.
        PostVariant v = plain();
        PlatformDescriptor d = permissive();
        c.setup(v, d);
        // Filtered by code because a setup may cause other findings too; those do not matter here.
        // The expected one must still appear exactly once.
        const ValidationIssues found = withCode(validate(v, d, c.tier), c.expected.code);
        // On a mismatch the codes of all findings are printed, which shows what was reported
        // instead.
        ASSERT_EQ(found.size(), 1) << codesOf(validate(v, d, c.tier)).join(u' ').toStdString();
        // Compared as text first because a failed string comparison shows both sides readably; the
        // comparison of the objects follows.
        EXPECT_EQ(found.front().toString().toStdString(), c.expected.toString().toStdString());
        EXPECT_EQ(found.front(), c.expected);
    }
}

TEST(RulesValidator, TheCatalogueTableReachesEveryCode)
{
    // Written out by hand and kept apart from the table, so a code dropped from or added to the
    // table makes one of the two loops below fail. A new code has to be entered in both places.
    const QStringList catalogue = {
        QStringLiteral("text.too_long"),
        QStringLiteral("post.empty"),
        QStringLiteral("title.required"),
        QStringLiteral("title.too_long"),
        QStringLiteral("hashtags.too_many"),
        QStringLiteral("media.required"),
        QStringLiteral("media.audio_needs_video"),
        QStringLiteral("media.audio_unsupported"),
        QStringLiteral("media.audio_link"),
        QStringLiteral("media.too_many_audios"),
        QStringLiteral("media.audio_mixed"),
        QStringLiteral("media.audio_too_large"),
        QStringLiteral("media.audio_type"),
        QStringLiteral("media.unsupported"),
        QStringLiteral("media.too_many_images"),
        QStringLiteral("media.too_many_videos"),
        QStringLiteral("media.too_many"),
        QStringLiteral("media.mixed"),
        QStringLiteral("media.image_too_large"),
        QStringLiteral("media.image_type"),
        QStringLiteral("media.video_too_large"),
        QStringLiteral("media.video_too_long"),
        QStringLiteral("media.video_type"),
        QStringLiteral("media.no_alt"),
        QStringLiteral("poll.no_question"),
        QStringLiteral("poll.option_count"),
        QStringLiteral("poll.empty_option"),
        QStringLiteral("poll.option_too_long"),
        QStringLiteral("poll.no_correct"),
        QStringLiteral("poll.explanation_too_long"),
        QStringLiteral("poll.image_count"),
        QStringLiteral("thread.handoff"),
    };
    // A set, since several rows share a code, such as the three for media.required.
    QSet<QString> reached;
    for (const CatalogueCase& c : catalogueCases())
        reached.insert(c.expected.code);
    // The first direction finds codes that no row covers, the second finds rows whose code is not
    // listed.
    for (const QString& code : catalogue)
        EXPECT_TRUE(reached.contains(code)) << code.toStdString();
    for (const QString& code : reached)
        EXPECT_TRUE(catalogue.contains(code)) << code.toStdString();
}

// One post breaks a rule in every group of checks, so the list of codes fixes the order: text,
// title, hashtags, sound, images, alt text, poll, thread. Moving a check in the validator shows up
// here.
TEST(RulesValidator, IssuesComeInTheOrderOfTheChecks)
{
    PlatformDescriptor d = permissive();
    // "#a part one long" has 16 characters and goes over; "two" fits, so text.too_long comes once.
    d.text.limit = 10;
    d.text.requiresTitle = true;
    // A limit of 0 is a real limit and not "no limit": the single #a is already too many.
    d.text.maxHashtags = 0;
    d.media.maxImages = 1;
    // An empty list of sound types accepts none, so even the usual audio/mpeg is reported.
    d.media.audioTypes.clear();
    d.media.audioWithVisuals = false;
    d.media.supportsAltText = true;
    PostVariant v = plain();
    thread(v, { QStringLiteral("#a part one long"), QStringLiteral("two") });
    MediaAttachment bare = rulesPhoto(QStringLiteral("p2"));
    bare.altText.reset();
    // No part indexes are given, so all three media belong to the same post. That puts the sound
    // beside photos, and the two photos exceed the limit of 1.
    v.media = { rulesSound(), rulesPhoto(QStringLiteral("p1")), bare };
    // A single answer is below the minimum of 2.
    v.poll = PostPoll { { QStringLiteral("only") } };
    EXPECT_EQ(codesOf(validate(v, d, PlatformTier::handoff)),
        (QStringList { QStringLiteral("text.too_long"), QStringLiteral("title.required"),
            QStringLiteral("hashtags.too_many"), QStringLiteral("media.audio_mixed"),
            QStringLiteral("media.audio_type"), QStringLiteral("media.too_many_images"), QStringLiteral("media.no_alt"),
            QStringLiteral("poll.option_count"), QStringLiteral("thread.handoff") }));
    // A clean post on the same network has nothing to say.
    EXPECT_TRUE(validate(plain(QStringLiteral("fine")).copyWith({ .title = QStringLiteral("T") }), d).isEmpty());
}

TEST(RulesValidator, TextLengthAtAndOverTheLimit)
{
    PlatformDescriptor d = permissive();
    d.text.limit = 500;
    // The limit itself is allowed; only 501 is over.
    EXPECT_TRUE(validate(plain(rulesRepeated(QStringLiteral("a"), 500)), d).isEmpty());
    EXPECT_EQ(codesOf(validate(plain(rulesRepeated(QStringLiteral("a"), 501)), d)),
        QStringList { QStringLiteral("text.too_long") });

    // Counted by the network's rule: 300 emoji are 300 clusters but 1,200 UTF-8 bytes.
    const QString emoji = rulesRepeated(QStringLiteral("\U0001F600"), 300);
    // In UTF-16 code units this text would be 600 long and fail, so passing a limit of 500 shows
    // that clusters are counted.
    EXPECT_TRUE(validate(plain(emoji), d).isEmpty());
    d.text.countingRule = CountingRule::utf8Bytes;
    EXPECT_EQ(withCode(validate(plain(emoji), d), QStringLiteral("text.too_long")).value(0).message,
        QStringLiteral("Text is 1200/500 characters for Net"));

    // Only the parts of a thread are counted, each on its own, in part order.
    d.text.countingRule = CountingRule::graphemes;
    d.text.limit = 3;
    PostVariant v = plain();
    // The post's text is "abcd" as well, yet only two findings come back: with thread parts
    // present the text is not measured a second time.
    thread(v, { QStringLiteral("abcd"), QStringLiteral("ab"), QStringLiteral("abcde") });
    const ValidationIssues issues = validate(v, d);
    ASSERT_EQ(issues.size(), 2);
    EXPECT_EQ(issues[0].message, QStringLiteral("Part 1 is 4/3 characters for Net"));
    EXPECT_EQ(issues[1].message, QStringLiteral("Part 3 is 5/3 characters for Net"));

    // Without a limit nothing is ever too long.
    d.text.limit.reset();
    // 500,000 characters pass once the optional is unset.
    EXPECT_TRUE(validate(plain(rulesRepeated(QStringLiteral("long "), 100000)), d).isEmpty());
}

TEST(RulesValidator, TextLengthIsLeftToSectionsAndArticles)
{
    PlatformDescriptor d = permissive();
    // The text is far over 5 characters throughout, so the finding's presence depends only on the
    // settings changed below.
    d.text.limit = 5;
    d.text.supportsThreads = true;
    d.media.paragraphMediaStyle = ParagraphMediaStyle::sections;
    PostVariant v = plain(QStringLiteral("A first paragraph\n\nand a second"));
    v.media = { rulesPhoto(QStringLiteral("p1")) };
    // Attaches photo p1 to paragraph 0; the blank line in the text makes a second paragraph
    // without media.
    v.paragraphMedia = { { 0, { QStringLiteral("p1") } } };
    // The check is skipped only when both hold: the style is sections and the network supports
    // threads. The steps below take away one at a time, and the finding comes back each time.
    EXPECT_TRUE(withCode(validate(v, d), QStringLiteral("text.too_long")).isEmpty());

    // Markers stay in one text, which must fit; so must a network that cannot thread the sections.
    d.media.paragraphMediaStyle = ParagraphMediaStyle::markers;
    EXPECT_EQ(withCode(validate(v, d), QStringLiteral("text.too_long")).size(), 1);
    d.media.paragraphMediaStyle = ParagraphMediaStyle::sections;
    d.text.supportsThreads = false;
    EXPECT_EQ(withCode(validate(v, d), QStringLiteral("text.too_long")).size(), 1);

    // An article is checked by the article's own rules when the network switches to it by an option.
    PostVariant article = plain(QStringLiteral("A long teaser text"));
    article.article = ArticleDocument {};
    // Having an article is not enough: without an option key on the network, the teaser text is
    // still held to the limit.
    EXPECT_EQ(withCode(validate(article, d), QStringLiteral("text.too_long")).size(), 1);
    d.articleOptionKey = QStringLiteral("article");
    EXPECT_TRUE(withCode(validate(article, d), QStringLiteral("text.too_long")).isEmpty());
}

TEST(RulesValidator, EmptyPostAndTitles)
{
    const PlatformDescriptor d = permissive();
    EXPECT_EQ(codesOf(validate(plain(QString()), d)), QStringList { QStringLiteral("post.empty") });
    struct Case {
        const char* label;
        // copyWith replaces only the fields named in the braces and leaves the others of plain()
        // alone, so each row also has to blank out "Hello".
        PostVariantChanges changes;
        bool empty;
    };
    // The last row has spaces outside ASCII. U+FEFF is not a space to QChar::isSpace, so
    // QString::trimmed() alone would not empty that text.
    const QList<Case> cases = {
        { "a title of spaces", { .text = QStringLiteral(" "), .title = QStringLiteral("   ") }, true },
        { "a link of spaces", { .text = QStringLiteral(""), .link = QStringLiteral(" \n") }, true },
        { "a title", { .text = QStringLiteral(""), .title = QStringLiteral("T") }, false },
        { "a link", { .text = QStringLiteral(""), .link = QStringLiteral("https://example.org") }, false },
        { "a photo", { .text = QStringLiteral(""), .media = MediaList { rulesPhoto() } }, false },
        { "a sound file", { .text = QStringLiteral(""), .media = MediaList { rulesSound() } }, false },
        { "no-break spaces only", { .text = QStringLiteral("\u00a0\u3000\ufeff") }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Only post.empty is looked at, so a row may cause other findings without failing.
        EXPECT_EQ(
            withCode(validate(plain().copyWith(c.changes), d), QStringLiteral("post.empty")).size(), c.empty ? 1 : 0);
    }

    PlatformDescriptor titled = permissive();
    titled.text.requiresTitle = true;
    titled.text.titleLimit = 4;
    // A missing title gives the one finding; its length is not judged as well.
    EXPECT_EQ(codesOf(validate(plain(), titled)), QStringList { QStringLiteral("title.required") });
    // The title limit is in UTF-16 code units: one emoji takes two.
    EXPECT_TRUE(validate(plain().copyWith({ .title = QStringLiteral("\U0001F600\U0001F600") }), titled).isEmpty());
    // Two emoji and "!" are 2 + 2 + 1 = 5 units against 4, although a reader sees three
    // characters.
    EXPECT_EQ(withCode(validate(plain().copyWith({ .title = QStringLiteral("\U0001F600\U0001F600!") }), titled),
                  QStringLiteral("title.too_long"))
                  .value(0)
                  .message,
        QStringLiteral("Title is 5/4 characters"));
}

// The hashtag count is checked against JavaScript's own run of the pattern it is defined by.
TEST(RulesValidator, HashtagsCountedAsTheAsciiPatternCountsThem)
{
    // The inputs probe where a tag may begin and end: tags that touch, a hash inside a word,
    // doubled hashes, letters outside ASCII before and after the hash, digits, underscores, and an
    // empty text. The counts are not written here, since the script supplies them.
    const QStringList texts = {
        QStringLiteral("#a#b"),
        QStringLiteral("#café"),
        QStringLiteral("#çava"),
        QStringLiteral("#日本"),
        QStringLiteral("a#b"),
        QStringLiteral("##a"),
        QStringLiteral("#_"),
        QStringLiteral("#1 #2"),
        QStringLiteral("# a"),
        QStringLiteral("#"),
        QStringLiteral("x #y z#w"),
        QStringLiteral("#tag\n#two"),
        QStringLiteral("é#a"),
        QStringLiteral("\U0001F4A1#idea"),
        QStringLiteral("foo_#bar"),
        QStringLiteral("#a-b #c.d"),
        QStringLiteral("(#x)"),
        QStringLiteral("#x#y #z"),
        QStringLiteral("##"),
        QStringLiteral("#a\u0301b"),
        QStringLiteral("text #end"),
        QString(),
    };
    Json input = Json::array();
    for (const QString& t : texts)
        input.push_back(t.toStdString());
    const Json expected = runNodeOracle(QStringLiteral("hashtag_count.js"), input);
    // Counts are matched to texts by position, so a result of another length must stop the test.
    ASSERT_EQ(expected.size(), static_cast<size_t>(texts.size()));

    PlatformDescriptor d = permissive();
    // With 0 allowed, any count above zero produces a finding whose message states it. That makes
    // the validator's own count readable from outside.
    d.text.maxHashtags = 0;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].toStdString());
        const qint64 want = expected[static_cast<size_t>(i)].get<qint64>();
        const ValidationIssues issues = withCode(validate(plain(texts[i]), d), QStringLiteral("hashtags.too_many"));
        // Zero is not over a limit of zero, so here the right answer is silence and not "0
        // hashtags".
        if (want == 0) {
            EXPECT_TRUE(issues.isEmpty());
        } else {
            ASSERT_EQ(issues.size(), 1);
            EXPECT_EQ(issues.front().message, QString::number(want) + QStringLiteral(" hashtags; Net allows 0"));
        }
    }
}

TEST(RulesValidator, HashtagsOfATagFieldAreTheTags)
{
    PlatformDescriptor d = permissive();
    d.text.maxHashtags = 2;
    // With a tag field, the tag list is counted in place of the text: four hashtags in the text
    // pass because there is only one tag.
    d.text.hasTagField = true;
    PostVariant v = plain(QStringLiteral("#one #two #three #four"));
    v.tags = { QStringLiteral("a") };
    EXPECT_TRUE(validate(v, d).isEmpty());
    v = plain(QStringLiteral("no hashtags"));
    // Three tags against 2, while the text has none, so the count can only come from the list.
    v.tags = { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") };
    EXPECT_EQ(withCode(validate(v, d), QStringLiteral("hashtags.too_many")).value(0).message,
        QStringLiteral("3 hashtags; Net allows 2"));
    // Exactly at the limit is fine.
    d.text.hasTagField = false;
    EXPECT_TRUE(validate(plain(QStringLiteral("#one #two")), d).isEmpty());
}

TEST(RulesValidator, MediaCountedPerPost)
{
    PlatformDescriptor d = permissive();
    PostVariant v = plain();
    thread(v, { QStringLiteral("one"), QStringLiteral("two") });
    v.media = rulesPhotos(5);
    // Three and two photos. The total of 5 is over the limit of 4, but no single post is.
    v.mediaPartIndexes = { 0, 0, 0, 1, 1 };
    EXPECT_TRUE(validate(v, d).isEmpty());

    // All on one part: one issue, no suffix while there is one group.
    v.mediaPartIndexes = { 0, 0, 0, 0, 0 };
    EXPECT_EQ(codesOf(validate(v, d)), QStringList { QStringLiteral("media.too_many_images") });

    // Two over-full posts give one issue each.
    v.media = rulesPhotos(10);
    // Five photos on each part, both over the limit of 4.
    v.mediaPartIndexes = { 0, 0, 0, 0, 0, 1, 1, 1, 1, 1 };
    const ValidationIssues issues = validate(v, d);
    ASSERT_EQ(issues.size(), 2);
    EXPECT_EQ(issues[0].message, QStringLiteral("5 images in one post; Net allows 4"));
    // The two messages do not name the part, so the findings are equal; they are not merged.
    EXPECT_EQ(issues[1], issues[0]);

    // A GIF is a photo.
    v = plain();
    v.media = rulesPhotos(4);
    // Four JPEG photos are exactly at the limit, so the GIF must count as the fifth for a finding
    // to appear.
    v.media.append(rulesMedium(QStringLiteral("g"), QStringLiteral("image/gif")));
    EXPECT_EQ(withCode(validate(v, d), QStringLiteral("media.too_many_images")).value(0).message,
        QStringLiteral("5 images; Net allows 4"));
}

TEST(RulesValidator, AnArticleIsNotCountedButEachPhotoIsStillJudged)
{
    PlatformDescriptor d = permissive();
    d.media.imageMaxBytes = mb;
    PostVariant v = plain();
    v.article = ArticleDocument {};
    // Seven images in total against a limit of 4, and no count finding is expected for an article.
    v.media = rulesPhotos(6);
    // Too big and of the wrong type, so this one file gives two findings, size first. The six
    // others have 1000 bytes and an accepted type.
    v.media.append(rulesMedium(QStringLiteral("w"), QStringLiteral("image/webp"), 2 * mb));
    EXPECT_EQ(codesOf(validate(v, d)),
        (QStringList { QStringLiteral("media.image_too_large"), QStringLiteral("media.image_type") }));
    EXPECT_EQ(validate(v, d).value(0).message, QStringLiteral("w is 2.0 MB; limit 1.0 MB"));
}

TEST(RulesValidator, VideoLengthIsJudgedOnlyWhenKnownAndOver)
{
    PlatformDescriptor d = permissive();
    d.media.videoMaxSeconds = 120;
    struct Case {
        // Unset means the length is not known, which is different from 0.
        std::optional<qint64> durationMs;
        QString message; // empty: no issue
    };
    // Exactly 120,000 ms passes. One millisecond more is rounded up to 121 s, so it reads 2:01 and
    // 1 s over. 179,001 ms becomes 180 s, printed 3:00. 7,200,000 ms is two hours, and 7,200 - 120
    // = 7,080 s is 1:58:00.
    const QList<Case> cases = {
        { std::nullopt, {} },
        { 120000, {} },
        { 0, {} },
        { 120001, QStringLiteral("A video is 2:01 long, 1 s over the 2:00 limit for Net") },
        { 179001, QStringLiteral("A video is 3:00 long, 1:00 over the 2:00 limit for Net") },
        { 7200000, QStringLiteral("A video is 2:00:00 long, 1:58:00 over the 2:00 limit for Net") },
    };
    for (const Case& c : cases) {
        // The -1 only labels the unknown length in a failure message; it is not passed to the
        // validator.
        SCOPED_TRACE(c.durationMs.value_or(-1));
        MediaAttachment m = rulesVideo();
        m.durationMs = c.durationMs;
        PostVariant v = plain();
        v.media = { m };
        const ValidationIssues issues = withCode(validate(v, d), QStringLiteral("media.video_too_long"));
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
    v.media = { m };
    EXPECT_EQ(
        validate(v, d).value(0).message, QStringLiteral("A video is 45 s long, 15 s over the 30 s limit for Net"));
}

TEST(RulesValidator, EachVideoIsJudgedBySizeLengthAndTypeInThatOrder)
{
    PlatformDescriptor d = permissive();
    d.media.videoMaxBytes = mb;
    d.media.videoMaxSeconds = 10;
    // WebM is not among the accepted types, 2 MB is over 1 MB, and the 11 s set below is over 10
    // s, so one file fails all three checks.
    MediaAttachment m = rulesMedium(QStringLiteral("v"), QStringLiteral("video/webm"), 2 * mb);
    m.durationMs = 11000;
    PostVariant v = plain();
    // The second video is small, accepted and of unknown length. It adds no finding, so the three
    // codes all belong to the first.
    v.media = { m, rulesVideo(QStringLiteral("ok")) };
    EXPECT_EQ(codesOf(validate(v, d)),
        (QStringList { QStringLiteral("media.video_too_large"), QStringLiteral("media.video_too_long"),
            QStringLiteral("media.video_type") }));
}

TEST(RulesValidator, ASoundFileToANetworkWithoutSoundGivesExactlyOneIssue)
{
    struct Case {
        bool asVideo;
        bool asLink;
        QString code;
    };
    // If audioAsVideo is set the result is the same whatever audioAsLink says; the link matters
    // only without it.
    const QList<Case> cases = {
        { true, false, QStringLiteral("media.audio_needs_video") },
        { true, true, QStringLiteral("media.audio_needs_video") },
        { false, false, QStringLiteral("media.audio_unsupported") },
        { false, true, QStringLiteral("media.audio_link") },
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
        // Two files, one of them FLAC, would break the count and type rules if sound were sent as
        // a file. The single finding shows that these checks are passed over and that it is not
        // repeated per file.
        v.media = { rulesSound(QStringLiteral("s1")), rulesSound(QStringLiteral("s2"), QStringLiteral("audio/flac")) };
        EXPECT_EQ(codesOf(validate(v, d)), QStringList { c.code });

        // A visual beside it is dropped on its own account.
        v.media.append(rulesPhoto());
        // The photo gives media.unsupported and not a count finding, even though 0 images are
        // allowed; the sound's own finding stays first.
        EXPECT_EQ(codesOf(validate(v, d)), (QStringList { c.code, QStringLiteral("media.unsupported") }));
    }
}

TEST(RulesValidator, SoundFilesArePerPostAndEachIsJudged)
{
    PlatformDescriptor d = permissive();
    d.media.audioWithVisuals = false;
    d.media.audioMaxBytes = mb;
    PostVariant v = plain();
    thread(v, { QStringLiteral("one"), QStringLiteral("two") });
    MediaAttachment big = rulesSound(QStringLiteral("big"));
    big.sizeBytes = 2 * mb;
    // A sound file on each post with a photo only on the second: one mix, no count issue.
    v.media = { big, rulesSound(QStringLiteral("s2"), QStringLiteral("audio/wav")), rulesPhoto() };
    // Part 0 has the big file alone, part 1 has a sound file and the photo. One sound file per
    // post is within the limit of 1, so counting over the whole thread would wrongly report two.
    v.mediaPartIndexes = { 0, 1, 1 };
    // The finding about the post as a whole comes before those about single files, and the files
    // follow in media order.
    EXPECT_EQ(codesOf(validate(v, d)),
        (QStringList { QStringLiteral("media.audio_mixed"), QStringLiteral("media.audio_too_large"),
            QStringLiteral("media.audio_type") }));
    EXPECT_EQ(validate(v, d).value(1).message, QStringLiteral("big is 2.0 MB; Net takes sound files up to 1.0 MB"));
    EXPECT_EQ(validate(v, d).value(2).message, QStringLiteral("Net does not take WAV files"));

    // An article's media still form the one post the sound goes on.
    PostVariant article = plain();
    article.article = ArticleDocument {};
    // No image or video count applies to an article, but sound is still counted: two files against
    // 1, and a photo beside them.
    article.media = { rulesSound(QStringLiteral("a")), rulesSound(QStringLiteral("b")), rulesPhoto() };
    EXPECT_EQ(codesOf(validate(article, d)),
        (QStringList { QStringLiteral("media.too_many_audios"), QStringLiteral("media.audio_mixed") }));
}

TEST(RulesValidator, AltTextOnceForAllVisuals)
{
    PlatformDescriptor d = permissive();
    d.media.supportsAltText = true;
    MediaAttachment space = rulesPhoto(QStringLiteral("a"));
    // A single space is not trimmed away here, unlike in titles and answers, so it counts as alt
    // text.
    space.altText = QStringLiteral(" ");
    MediaAttachment none = rulesPhoto(QStringLiteral("b"));
    none.altText.reset();
    MediaAttachment empty = rulesVideo(QStringLiteral("c"));
    empty.altText = QString();
    PostVariant v = plain();
    v.media = { space, rulesSound() };
    EXPECT_TRUE(validate(v, d).isEmpty()) << "a space is alt text, and a sound file needs none";
    // One photo has no alt text and the video has an empty one. Together they give a single
    // finding, not one per file.
    v.media = { space, none, empty };
    EXPECT_EQ(codesOf(validate(v, d)), QStringList { QStringLiteral("media.no_alt") });
    // The same media on a network without alt text support give nothing.
    d.media.supportsAltText = false;
    EXPECT_TRUE(validate(v, d).isEmpty());
}

TEST(RulesValidator, PollAnswersAndTheCorrectOne)
{
    const PlatformDescriptor d = permissive();
    PostVariant v = plain(QStringLiteral("Which?"));
    // A null answer and one of spaces are both left out, with one warning between them. "Yes" and
    // "No" remain, which is a valid count.
    v.poll = PostPoll { { QStringLiteral("Yes"), QString(), QStringLiteral("  "), QStringLiteral("No") } };
    EXPECT_EQ(codesOf(validate(v, d)), QStringList { QStringLiteral("poll.empty_option") });

    // Limits are the validator's own, whatever the network's poll rules say.
    PlatformDescriptor strict = permissive();
    // The descriptor now asks for at most 2 answers of at most 3 characters. Four answers, one of
    // them 65 characters long, still pass, because 4 and 65 are the limits applied.
    strict.pollRules->maxOptions = 2;
    strict.pollRules->optionMaxLength = 3;
    v.poll = PostPoll { { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
        rulesRepeated(QStringLiteral("d"), 65) } };
    EXPECT_TRUE(validate(v, strict).isEmpty());

    struct Case {
        QStringList options;
        std::optional<qint64> correctIndex;
        bool correct;
    };
    // The index refers to the list as typed: with a blank in the middle, index 2 is "b", although
    // only two answers remain after cleaning. An index on a blank answer, outside the list or
    // unset counts as no correct answer. The two extreme values would go wrong if the index were
    // narrowed to a smaller integer before the range check.
    const QList<Case> cases = {
        { { QStringLiteral("a"), QStringLiteral("b") }, 1, true },
        { { QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("b") }, 2,
            true }, // a position in the answers as typed
        { { QStringLiteral("a"), QStringLiteral("\t"), QStringLiteral("b") }, 1, false }, // a blank answer
        { { QStringLiteral("a"), QStringLiteral("b") }, -1, false },
        { { QStringLiteral("a"), QStringLiteral("b") }, 2, false },
        { { QStringLiteral("a"), QStringLiteral("b") }, std::numeric_limits<qint64>::max(), false },
        { { QStringLiteral("a"), QStringLiteral("b") }, std::numeric_limits<qint64>::min(), false },
        { { QStringLiteral("a"), QStringLiteral("b") }, std::nullopt, false },
    };
    for (const Case& c : cases) {
        // The -99 is a label for an unset index and differs from the real -1 case.
        SCOPED_TRACE(c.options.join(u'|').toStdString() + " @ " + std::to_string(c.correctIndex.value_or(-99)));
        v.poll = PostPoll { c.options, PollKind::quiz, c.correctIndex };
        // Filtered, because the rows with a blank answer also bring the empty-answer warning.
        EXPECT_EQ(withCode(validate(v, d), QStringLiteral("poll.no_correct")).size(), c.correct ? 0 : 1);
    }

    // A quiz explanation of exactly 500 clusters fits.
    v.poll = PostPoll { { QStringLiteral("a"), QStringLiteral("b") }, PollKind::quiz, 0,
        rulesRepeated(QStringLiteral("x"), 500) };
    EXPECT_TRUE(validate(v, d).isEmpty());
}

TEST(RulesValidator, PollsOnlyWhereTheNetworkTakesThem)
{
    PlatformDescriptor d = permissive();
    d.pollRules.reset();
    PostVariant v = plain(QString());
    // A quiz with one answer and no correct index would break two rules if the network took polls;
    // without poll rules neither is reported.
    v.poll = PostPoll { { QStringLiteral("only") }, PollKind::quiz };
    // The text is empty, so the link is what keeps the post from being reported as empty.
    v.link = QStringLiteral("https://example.org");
    EXPECT_TRUE(validate(v, d).isEmpty());
}

TEST(RulesValidator, HandOffWarnsOnlyForThreads)
{
    const PlatformDescriptor d = permissive();
    EXPECT_TRUE(validate(plain(), d, PlatformTier::handoff).isEmpty());
    PostVariant v = plain();
    // Three parts give one warning, not one per part that is lost.
    thread(v, { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") });
    EXPECT_EQ(codesOf(validate(v, d, PlatformTier::handoff)), QStringList { QStringLiteral("thread.handoff") });
    // The same thread passes in the web session tier, so the warning depends on the hand-off tier
    // and not on the thread alone.
    EXPECT_TRUE(validate(v, d, PlatformTier::webSession).isEmpty());
}

// A megabyte of text under every counting rule, and references to media, parts and answers that do not
// exist, give findings rather than exceptions, and the same findings each time.
TEST(RulesValidator, HugeTextsAndUnknownReferencesNeverThrow)
{
    // Mixes what a counter may trip over: a hashtag, a link, a combining accent, two emoji joined
    // by U+200D, a mention and half a surrogate pair. The lone half is added as a QChar because a
    // string literal may not contain one by escape.
    const QString unit
        = QStringLiteral("#tag https://example.org/x e\u0301\U0001F468\u200D\U0001F469 @a@b.c ") + QChar(0xD800) + u' ';
    // A unit is 44 code units, so 30,000 of them make 1,320,000, enough to cut to exactly
    // 1,048,576. The cut falls inside a unit.
    const QString huge = rulesRepeated(unit, 30000).left(1 << 20);
    ASSERT_EQ(huge.size(), 1 << 20);
    // Goes through the enum's name table and does not list the rules here, so the name can also
    // label a failure.
    for (const auto& [rule, name] : enumNames<CountingRule>) {
        SCOPED_TRACE(name);
        PlatformDescriptor d = permissive();
        d.text.limit = 500;
        d.text.countingRule = rule;
        d.text.maxHashtags = 3;
        ValidationIssues issues;
        // The variable is declared outside the macro because the assertions below still need the
        // result.
        ASSERT_NO_THROW(issues = validate(plain(huge), d));
        EXPECT_EQ(
            codesOf(issues), (QStringList { QStringLiteral("text.too_long"), QStringLiteral("hashtags.too_many") }));
        // Each unit has "#t" once, at its hashtag, so counting that pair gives the expected number
        // without relying on the validator.
        EXPECT_EQ(issues[1].message,
            QString::number(huge.count(QStringLiteral("#t"))) + QStringLiteral(" hashtags; Net allows 3"));
    }

    PlatformDescriptor d = permissive();
    d.text.limit = 10;
    d.text.supportsThreads = true;
    d.media.paragraphMediaStyle = ParagraphMediaStyle::sections;
    d.media.imageMaxBytes = -1;
    d.media.videoMaxSeconds = -5;
    // Together with a size at the top of the range, this is the worst pair for computing the
    // excess: the largest value minus the smallest does not fit in 64 bits.
    d.media.videoMaxBytes = std::numeric_limits<std::int64_t>::min();
    PostVariant v = plain(huge);
    // The middle part is empty, between two of a megabyte each.
    thread(v, { huge, QString(), huge });
    MediaAttachment longVideo = rulesVideo(QString());
    // The longest length that can be stored, against a negative limit; adding to it in order to
    // round up to seconds would already overflow.
    longVideo.durationMs = std::numeric_limits<std::int64_t>::max();
    longVideo.sizeBytes = std::numeric_limits<std::int64_t>::max();
    MediaAttachment odd = rulesPhoto(QString());
    odd.sizeBytes = std::numeric_limits<std::int64_t>::max();
    // Photo and video have empty ids, and the sound's type has no subtype from which a format name
    // could be made.
    v.media = { odd, longVideo, rulesSound(QStringLiteral("nowhere"), QStringLiteral("audio/")) };
    // There are four indexes for three media. -3 and 99 name no part, 1 names the empty part, and
    // 7 belongs to no medium.
    v.mediaPartIndexes = { -3, 99, 1, 7 };
    // Paragraphs -1 and 1000 do not exist, and "missing" matches no medium, while the empty id
    // matches two.
    v.paragraphMedia = { { -1, { QStringLiteral("missing") } }, { 1000, { QString() } } };
    // A megabyte answer and explanation, a blank second answer and a correct index far outside the
    // list, all in one quiz.
    v.poll = PostPoll { { huge, QString() }, PollKind::quiz, std::numeric_limits<qint64>::max(), huge };
    v.poll->imageOptions = true;
    ValidationIssues first;
    ASSERT_NO_THROW(first = validate(v, d, PlatformTier::handoff));
    EXPECT_FALSE(first.isEmpty());
    // A second run must give the same findings in the same order, so nothing may be carried over
    // from the first.
    EXPECT_EQ(validate(v, d, PlatformTier::handoff), first);
    // thread() copied the first part into the text, which is why it should still equal the huge
    // string.
    EXPECT_EQ(v.text, huge) << "the variant is not changed";
    EXPECT_EQ(v.media.size(), 3);
}

} // namespace
} // namespace pelmora
