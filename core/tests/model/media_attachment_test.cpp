/*
 * Checks how a media attachment is read from stored JSON, written back, copied with changes and
 * sorted into kinds by its type text. The JSON tests read a literal through attachmentOf, then
 * compare either the text written back or the sentence of the failure, so key order and wording
 * count as much as values. Some fields sit behind extras, which can hold nothing at all. The
 * copying tests check that changing those fields in one attachment leaves the attachment it came
 * from as it was.
 */
#include "model/media_attachment.h"

#include "fixtures.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::readFailure;

// The text must be well-formed JSON: readFailure catches only JsonReadException, so the BadInput
// rows are about wrong fields in valid JSON and not about broken syntax.
MediaAttachment attachmentOf(const char* json)
{
    return MediaAttachment::fromJson(Json::parse(json));
}

TEST(MediaAttachmentJson, FixtureRoundTripsByteForByte)
{
    const std::string stored = testing::readModelFixture(QStringLiteral("media_attachments.json"));
    // A missing fixture only records a failure and comes back empty, so this stops the test before
    // the empty text is decoded as a list.
    ASSERT_FALSE(stored.empty());
    // Comparing the stored text, not the parsed values, also pins key order, number form and which
    // keys are left out.
    EXPECT_EQ(testing::rewriteFixtureList(stored, [](const Json& j) { return MediaAttachment::fromJson(j).toJson(); }),
        stored);
}

// The match is by case and by exact text: only "image/gif" is a gif, while "video/" and "audio/"
// count as prefixes, so a bare "audio/" is still a sound. Whatever fits none of these falls back
// to image, even an empty type or "Video/mp4".
TEST(MediaAttachment, KindFromMimeType)
{
    struct Case {
        const char* mimeType;
        MediaKind kind;
        // A gif is a kind of its own but still answers true to isImage, so kind() and isImage()
        // can't stand in for each other.
        bool image, video, audio;
    };
    const Case cases[] = {
        { "image/gif", MediaKind::gif, true, false, false },
        { "image/GIF", MediaKind::image, true, false, false },
        { "image/gif ", MediaKind::image, true, false, false }, // nothing is trimmed
        { "image/jpeg", MediaKind::image, true, false, false },
        { "application/octet-stream", MediaKind::image, true, false, false },
        { "", MediaKind::image, true, false, false },
        { "video/mp4", MediaKind::video, false, true, false },
        { "Video/mp4", MediaKind::image, true, false, false },
        { "audio/mpeg", MediaKind::audio, false, false, true },
        { "audio/", MediaKind::audio, false, false, true },
    };
    for (const auto& c : cases) {
        MediaAttachment a;
        a.mimeType = QString::fromUtf8(c.mimeType);
        EXPECT_EQ(a.kind(), c.kind) << c.mimeType;
        EXPECT_EQ(a.isImage(), c.image) << c.mimeType;
        EXPECT_EQ(a.isVideo(), c.video) << c.mimeType;
        EXPECT_EQ(a.isAudio(), c.audio) << c.mimeType;
    }
}

TEST(MediaAttachmentJson, OmitsFalseGeneratedAndAbsentValues)
{
    // Serves both as input and as the expected output, so its keys stand in the order toJson
    // writes them: id, path, mimeType, sizeBytes.
    const char* minimal = R"({"id":"a","path":"media/a.jpg","mimeType":"image/jpeg","sizeBytes":12})";
    // A false "generated", a null optional value and an unknown key all vanish on writing. The
    // last row gives the keys in reverse and shows that the written order is fixed and doesn't
    // follow the input.
    const std::pair<const char*, const char*> cases[] = {
        { minimal, minimal },
        { R"({"id":"a","path":"media/a.jpg","mimeType":"image/jpeg","sizeBytes":12,"generated":false})", minimal },
        { R"({"id":"a","path":"media/a.jpg","mimeType":"image/jpeg","sizeBytes":12,"generated":null,
             "renderParameters":null,"audioTags":null,"width":null,"altText":null,"unknown":[1]})",
            minimal },
        { R"({"sizeBytes":12,"generated":true,"mimeType":"image/jpeg","path":"media/a.jpg","id":"a"})",
            R"({"id":"a","path":"media/a.jpg","mimeType":"image/jpeg","sizeBytes":12,"generated":true})" },
    };
    for (const auto& [input, written] : cases)
        EXPECT_EQ(attachmentOf(input).toJson().dump(), written) << input;
    // Reading through extras works even when the attachment holds nothing there; the field simply
    // comes back absent.
    EXPECT_FALSE(attachmentOf(minimal).extras->renderParameters.has_value());
}

TEST(MediaAttachmentJson, BadInput)
{
    // The wording depends on how far reading got. Until the id is known the sentence says "a media
    // attachment"; after that it names the id, here "m1". A null in a required key counts as
    // missing, 3.0 is refused as a whole number although its fraction is zero, and an error inside
    // audioTags is reported against the sound tags and not the attachment itself.
    const std::pair<const char*, const char*> cases[] = {
        { R"({"path":"p","mimeType":"image/png","sizeBytes":1})",
            "Could not read a media attachment: the key \"id\" is missing." },
        { R"({"id":7,"path":"p","mimeType":"image/png","sizeBytes":1})",
            "Could not read a media attachment: the key \"id\" must be text, but it is a whole number." },
        { R"({"id":"m1","mimeType":"image/png","sizeBytes":1})",
            "Could not read the media attachment \"m1\": the key \"path\" is missing." },
        { R"({"id":"m1","path":"p","mimeType":null,"sizeBytes":1})",
            "Could not read the media attachment \"m1\": the key \"mimeType\" is missing." },
        { R"({"id":"m1","path":"p","mimeType":"image/png"})",
            "Could not read the media attachment \"m1\": the key \"sizeBytes\" is missing." },
        { R"({"id":"m1","path":"p","mimeType":"image/png","sizeBytes":3.0})",
            "Could not read the media attachment \"m1\": the key \"sizeBytes\" must be a whole number, but it is a "
            "number with a fraction." },
        { R"({"id":"m1","path":"p","mimeType":"image/png","sizeBytes":1,"width":"100"})",
            "Could not read the media attachment \"m1\": the key \"width\" must be a whole number, but it is text." },
        { R"({"id":"m1","path":"p","mimeType":"image/png","sizeBytes":1,"altText":false})",
            "Could not read the media attachment \"m1\": the key \"altText\" must be text, but it is true or false." },
        { R"({"id":"m1","path":"p","mimeType":"image/png","sizeBytes":1,"generated":"yes"})",
            "Could not read the media attachment \"m1\": the key \"generated\" must be true or false, but it is "
            "text." },
        { R"({"id":"m1","path":"p","mimeType":"image/png","sizeBytes":1,"renderParameters":[]})",
            "Could not read the media attachment \"m1\": the key \"renderParameters\" must be an object, but it is a "
            "list." },
        { R"({"id":"m1","path":"p","mimeType":"audio/mpeg","sizeBytes":1,"audioTags":"x"})",
            "Could not read the media attachment \"m1\": the key \"audioTags\" must be an object, but it is text." },
        { R"({"id":"m1","path":"p","mimeType":"audio/mpeg","sizeBytes":1,"audioTags":{"year":"1999"}})",
            "Could not read the sound tags of the media attachment \"m1\": the key \"year\" must be a whole number, "
            "but "
            "it is text." },
    };
    // The init capture gives the lambda a plain pointer of its own in place of the structured
    // binding.
    for (const auto& [json, message] : cases)
        EXPECT_EQ(readFailure([text = json] { attachmentOf(text); }), message) << json;
}

TEST(MediaAttachment, CopyWithClearFlagsWin)
{
    // Starts with both an alt text and tags, so a row that changes one of them can also show that
    // the other is kept.
    const MediaAttachment a = attachmentOf(
        R"({"id":"a","path":"p","mimeType":"audio/mpeg","sizeBytes":1,"altText":"old","audioTags":{"title":"T"}})");
    const AudioTags tags { .title = QStringLiteral("New") };
    struct Case {
        MediaAttachmentChanges changes;
        std::optional<QString> alt;
        std::optional<AudioTags> tags;
    };
    // An absent change keeps the old value, a given one replaces it, and a clear flag beats a new
    // value in the same change: "new" together with clearAltText ends as no alt text. The flag is
    // needed because an absent optional already means "keep".
    const Case cases[] = {
        { {}, QStringLiteral("old"), a.extras->audioTags },
        { { .altText = QStringLiteral("new") }, QStringLiteral("new"), a.extras->audioTags },
        { { .altText = QStringLiteral("new"), .clearAltText = true }, std::nullopt, a.extras->audioTags },
        { { .audioTags = tags }, QStringLiteral("old"), tags },
        { { .audioTags = tags, .clearAudioTags = true }, QStringLiteral("old"), std::nullopt },
    };
    for (const auto& c : cases) {
        const MediaAttachment copy = a.copyWith(c.changes);
        EXPECT_EQ(copy.altText, c.alt);
        EXPECT_EQ(copy.extras->audioTags, c.tags);
        // The id and type have to survive every row, since no row asks to change them.
        EXPECT_EQ(copy.id, a.id);
        EXPECT_EQ(copy.mimeType, a.mimeType);
    }
}

// The person's own photos and videos hold nothing apart, however their stored form says so; made copies and
// sound files hold what they have, and every one writes back as it was stored. A change to a copy's
// held fields never shows through the attachment it was copied from.
TEST(MediaAttachment, OnlyMadeCopiesAndSoundsHoldTheirRareFieldsApart)
{
    struct Case {
        const char* json;
        bool held;
        const char* stored = nullptr; // when not the same as read
    };
    // Size, alt text, file name and duration don't count as held fields; generated, derivedFrom,
    // fitKey, renderParameters, audioCodec and audioTags do. Present but empty objects are held
    // too and written back as {}. The order of the rows matters: the loop after this one picks the
    // first and the seventh by index, so a row added in between would change what it tests.
    const Case cases[] = {
        { R"({"id":"a","path":"media/a.jpg","mimeType":"image/jpeg","sizeBytes":12,"width":4032,"height":3024,)"
          R"("altText":"Ferries","fileName":"IMG_1.jpg"})",
            false },
        { R"({"id":"a","path":"media/a.jpg","mimeType":"image/jpeg","sizeBytes":12,"generated":false})", false,
            R"({"id":"a","path":"media/a.jpg","mimeType":"image/jpeg","sizeBytes":12})" },
        { R"({"id":"v","path":"media/v.mp4","mimeType":"video/mp4","sizeBytes":12,"durationMs":4000})", false },
        { R"({"id":"c","path":"textcard:0","mimeType":"image/png","sizeBytes":0,"generated":true})", true },
        { R"({"id":"f","path":"media/f.jpg","mimeType":"image/jpeg","sizeBytes":12,"derivedFrom":"a",)"
          R"("fitKey":"1080x1350:cover","renderParameters":{}})",
            true },
        { R"({"id":"s","path":"media/s.m4a","mimeType":"audio/mp4","sizeBytes":12,"audioCodec":"alac"})", true },
        { R"({"id":"s","path":"media/s.m4a","mimeType":"audio/mp4","sizeBytes":12,"audioTags":{}})", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const MediaAttachment m = attachmentOf(c.json);
        // Asks whether anything is held, which reading a field through the arrow can't tell: an
        // absent field looks the same either way.
        EXPECT_EQ(m.extras.holdsValue(), c.held);
        EXPECT_EQ(m.toJson().dump(), c.stored ? c.stored : c.json);
    }
    // Clearing tags that were all it held, or that it never had, leaves nothing held.
    for (const Case& c : { cases[0], cases[6] })
        EXPECT_FALSE(attachmentOf(c.json).copyWith({ .clearAudioTags = true }).extras.holdsValue()) << c.json;

    // Holds a plain field and a nested JSON value, because a copy could keep the first apart and
    // still share the second.
    const MediaAttachment original
        = attachmentOf(R"({"id":"c","path":"textcard:0","mimeType":"image/png","sizeBytes":0,"generated":true,)"
                       R"("derivedFrom":"a","renderParameters":{"zoom":1.0}})");
    MediaAttachment copy = original;
    copy.extras.edit().derivedFrom = QStringLiteral("b");
    // Changes a value deep inside the held JSON. If edit() handed out storage still shared with
    // the original, its zoom would turn to 2.0 as well.
    copy.extras.edit().renderParameters->at("zoom") = 2.0;
    // copyWith is the other way to a changed copy, so it is held to the same rule as a direct
    // edit.
    const MediaAttachment retagged = original.copyWith({ .audioTags = AudioTags { .title = QStringLiteral("T") } });
    EXPECT_EQ(original.toJson().dump(),
        R"({"id":"c","path":"textcard:0","mimeType":"image/png","sizeBytes":0,)"
        R"("generated":true,"derivedFrom":"a","renderParameters":{"zoom":1.0}})");
    // Shows that the edits did reach the copy; the check on the original alone would also pass if
    // edit() changed nothing.
    EXPECT_EQ(copy.extras->derivedFrom, QStringLiteral("b"));
    EXPECT_EQ(copy.extras->renderParameters->at("zoom"), 2.0);
    EXPECT_TRUE(retagged.extras->audioTags.has_value());
    EXPECT_FALSE(original.extras->audioTags.has_value());
}

TEST(UnsupportedMedia, TextNamesFileAndType)
{
    EXPECT_EQ(UnsupportedMediaException(QStringLiteral("notes.pdf"), QStringLiteral("application/pdf")).message(),
        QStringLiteral("notes.pdf is not an image, video or sound file (application/pdf)"));
    // With no type the sentence says "unknown type", but the accessor still gives an absent value
    // and not that wording.
    const UnsupportedMediaException unknown(QStringLiteral("blob"), std::nullopt);
    EXPECT_EQ(unknown.message(), QStringLiteral("blob is not an image, video or sound file (unknown type)"));
    EXPECT_EQ(unknown.fileName(), QStringLiteral("blob"));
    EXPECT_FALSE(unknown.mimeType().has_value());
}

} // namespace
} // namespace pelmora
