/*
 * Feeds mime types and JSON tag records to the audio model and compares the results with literal
 * tables. Two helpers carry most of the data: one turns a nullable C string into an optional
 * QString, the other parses JSON text into AudioTags. Merged and rewritten tags are compared as
 * dumped JSON text, so key order and the absence of a key count as much as the values. Input that
 * must be refused runs inside readFailure, and the full message is compared. The tests share no
 * state and can run in any order.
 */
#include "model/audio_tags.h"
#include "model/media_attachment.h"

#include "fixtures.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::readFailure;

// Lets a table row say "no value" with nullptr and "empty text" with "", which stay different
// results: nullopt against an optional that holds an empty QString.
std::optional<QString> text(const char* utf8)
{
    // Without this check a null pointer would become a null QString inside the optional. That
    // counts as a value, so rows expecting nothing would no longer match nullopt.
    if (!utf8)
        return std::nullopt;
    return QString::fromUtf8(utf8);
}

TEST(AudioFormats, CanonicalMimeTypes)
{
    // Letter case, outer spaces and anything after a semicolon do not matter: "Audio/MP3;
    // charset=binary" is cut to the part before the semicolon, lowered and mapped to "audio/mpeg".
    // Only the part before the semicolon counts, so ";audio/mpeg" gives nothing. Codec names such
    // as "audio/opus" map to their container, "audio/ogg".
    const std::pair<const char*, const char*> cases[] = {
        { "Audio/MP3; charset=binary", "audio/mpeg" },
        { "  audio/x-m4a  ", "audio/mp4" },
        { "audio/opus", "audio/ogg" },
        { "audio/midi", nullptr },
        { "audio/mpeg", "audio/mpeg" },
        { "audio/mpeg3", "audio/mpeg" },
        { "audio/x-mpeg", "audio/mpeg" },
        { "audio/x-mp3", "audio/mpeg" },
        { "audio/mp4", "audio/mp4" },
        { "audio/m4a", "audio/mp4" },
        { "audio/aac", "audio/mp4" },
        { "audio/x-aac", "audio/mp4" },
        { "audio/mp4a-latm", "audio/mp4" },
        { "audio/wav", "audio/wav" },
        { "audio/x-wav", "audio/wav" },
        { "audio/wave", "audio/wav" },
        { "audio/vnd.wave", "audio/wav" },
        { "audio/x-pn-wav", "audio/wav" },
        { "audio/flac", "audio/flac" },
        { "AUDIO/X-FLAC", "audio/flac" },
        { "audio/aiff", "audio/aiff" },
        { "audio/x-aiff", "audio/aiff" },
        { "audio/aif", "audio/aiff" },
        { "audio/x-aifc", "audio/aiff" },
        { "audio/ogg", "audio/ogg" },
        { "audio/vorbis", "audio/ogg" },
        { "audio/x-ogg", "audio/ogg" },
        { "audio/ogg ;codecs=opus", "audio/ogg" },
        { "video/mp4", nullptr },
        { "", nullptr },
        { ";audio/mpeg", nullptr },
    };
    for (const auto& [input, canonical] : cases)
        EXPECT_EQ(canonicalAudioMimeType(text(input)), text(canonical)) << input;
    // An absent type gives no result, the same as the empty text in the table.
    EXPECT_FALSE(canonicalAudioMimeType(std::nullopt).has_value());
}

// These functions compare the mime type as it stands and do not bring it to canonical form first.
// "audio/x-flac" therefore gets the extension "bin", although canonicalAudioMimeType would turn
// "AUDIO/X-FLAC" into "audio/flac", which gets "flac".
TEST(AudioFormats, LabelsExtensionsLosslessAndNouns)
{
    struct Case {
        const char* mimeType;
        // Null means the attachment has no known codec, and then the mime type alone decides.
        const char* codec;
        // Falls back to the raw mime type when neither codec nor type is recognised. The codec
        // "alac" gives "Apple Lossless" even under "video/mp4", while "flac" under "video/mpeg"
        // leaves the mime type as label.
        const char* label;
        const char* extension;
        // A known codec outranks the container, but only under an audio type: "alac" makes
        // "audio/mp4" lossless, "mp3" makes "audio/wav" lossy, and "alac" in "video/mp4" still
        // gives false.
        bool lossless;
        bool mp3;
        // Follows the broad kind of media, so even the unrecognised "audio/MPEG" is a "sound
        // file".
        const char* noun;
    };
    const Case cases[] = {
        { "audio/mpeg", nullptr, "MP3", "mp3", false, true, "sound file" },
        { "audio/mp4", "alac", "Apple Lossless", "m4a", true, false, "sound file" },
        { "audio/mp4", "aac", "M4A", "m4a", false, false, "sound file" },
        { "audio/ogg", "opus", "Opus", "ogg", false, false, "sound file" },
        { "audio/wav", nullptr, "WAV", "wav", true, false, "sound file" },
        { "audio/wav", "mp3", "WAV", "wav", false, false, "sound file" }, // a known codec decides
        { "audio/flac", nullptr, "FLAC", "flac", true, false, "sound file" },
        { "audio/aiff", "pcm", "AIFF", "aiff", true, false, "sound file" },
        { "audio/x-flac", nullptr, "audio/x-flac", "bin", false, false, "sound file" },
        { "audio/x-flac", "flac", "audio/x-flac", "bin", true, false, "sound file" },
        { "audio/MPEG", nullptr, "audio/MPEG", "bin", false, false, "sound file" }, // exact comparison
        { "video/mp4", "alac", "Apple Lossless", "bin", false, false, "video" },
        { "video/mpeg", "flac", "video/mpeg", "bin", false, false, "video" },
        { "image/gif", nullptr, "image/gif", "bin", false, false, "image" },
        { "image/png", nullptr, "image/png", "bin", false, false, "image" },
    };
    for (const auto& c : cases) {
        MediaAttachment a;
        a.id = QStringLiteral("a");
        a.mimeType = QString::fromUtf8(c.mimeType);
        a.extras.edit().audioCodec = text(c.codec);
        // Adding a null pointer to a std::string is undefined behaviour, so a missing codec is
        // shown as "-".
        const std::string what = std::string(c.mimeType) + " / " + (c.codec ? c.codec : "-");
        EXPECT_EQ(audioFormatLabel(a).toStdString(), c.label) << what;
        EXPECT_EQ(audioExtensionFor(a.mimeType).toStdString(), c.extension) << what;
        EXPECT_EQ(isLosslessAudio(a), c.lossless) << what;
        EXPECT_EQ(isMp3(a), c.mp3) << what;
        EXPECT_EQ(noun(a).toStdString(), c.noun) << what;
    }
}

// Catches nothing, so a failure in fromJson reaches the caller. The bad input test depends on
// this.
AudioTags tagsOf(const char* json)
{
    return AudioTags::fromJson(Json::parse(json));
}

TEST(AudioTags, OverriddenBy)
{
    // All three members are JSON object texts; expected must match the dump exactly, without
    // spaces between keys and values.
    struct Case {
        const char* old;
        const char* edits;
        const char* expected;
    };
    // A cover type travels with its path. An edit that has only "coverMimeType" changes nothing,
    // and an edit with the new path "new.png" but no type also drops the old "image/jpeg", which
    // described the previous picture.
    const Case cases[] = {
        // Texts: a value replaces, the empty text clears, absence keeps; nothing is trimmed.
        { R"({"title": "Old", "artist": "A", "album": "B"})", R"({"title": " New ", "artist": ""})",
            R"({"title":" New ","album":"B"})" },
        // Numbers: 1 or more replaces, 0 and below clear.
        { R"({"trackNumber": 3, "trackTotal": 9, "discNumber": 1})",
            R"({"trackNumber": 4, "trackTotal": 0, "discNumber": -2})", R"({"trackNumber":4})" },
        // A new year keeps an old date that begins with it and drops one that does not.
        { R"({"year": 1999, "date": "2024-05-01"})", R"({"year": 2024})", R"({"year":2024,"date":"2024-05-01"})" },
        { R"({"year": 1999, "date": "1999-01-01"})", R"({"year": 2024})", R"({"year":2024})" },
        // A year of 0 clears the year and with it the date.
        { R"({"year": 1999, "date": "1999-01-01"})", R"({"year": 0})", R"({})" },
        // No year in the edit: the old date stays whatever it says.
        { R"({"year": 1999, "date": "1999-01-01"})", R"({"title": "T"})",
            R"({"title":"T","year":1999,"date":"1999-01-01"})" },
        // An edited date wins; the empty date clears.
        { R"({"date": "1999"})", R"({"year": 2024, "date": "2024-06"})", R"({"year":2024,"date":"2024-06"})" },
        { R"({"year": 2024, "date": "2024"})", R"({"date": ""})", R"({"year":2024})" },
        // The cover follows the edit's path alone.
        { R"({"coverPath": "old.jpg", "coverMimeType": "image/jpeg"})", R"({"coverMimeType": "image/png"})",
            R"({"coverPath":"old.jpg","coverMimeType":"image/jpeg"})" },
        { R"({"coverPath": "old.jpg", "coverMimeType": "image/jpeg"})",
            R"({"coverPath": "", "coverMimeType": "image/png"})", R"({})" },
        { R"({"coverPath": "old.jpg", "coverMimeType": "image/jpeg"})", R"({"coverPath": "new.png"})",
            R"({"coverPath":"new.png"})" },
    };
    for (const auto& c : cases) {
        // Comparing dumps proves that a cleared field is gone. A field left behind as empty text
        // would still be written as "" and fail the row.
        EXPECT_EQ(tagsOf(c.old).overriddenBy(tagsOf(c.edits)).toJson().dump(), c.expected) << c.old << " + " << c.edits;
    }
    const AudioTags old = tagsOf(R"({"title": "Kept"})");
    // Having no edit at all gives back equal tags, the same as an edit with no keys set.
    EXPECT_EQ(old.overriddenBy(std::nullopt), old);
}

TEST(AudioTags, ArtistAndTitleAndCover)
{
    struct Case {
        const char* tags;
        const char* expected;
    };
    // Both parts are trimmed, and a blank part takes the separator with it: "  " and "Song" give
    // just "Song". Two blank parts give no value instead of empty text. The escaped bytes are the
    // UTF-8 form of an en dash, and the space after them also ends the last hex escape.
    const Case cases[] = {
        { R"({"artist": "  ", "title": "Song"})", "Song" },
        { R"({})", nullptr },
        { R"({"artist": " ", "title": ""})", nullptr },
        { R"({"artist": " Band "})", "Band" },
        { R"({"artist": "Band", "title": " Song"})", "Band \xe2\x80\x93 Song" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tagsOf(c.tags).artistAndTitle(), text(c.expected)) << c.tags;

    // An empty path is a set field but does not count as a cover.
    EXPECT_FALSE(tagsOf(R"({"coverPath": ""})").hasCover());
    EXPECT_TRUE(tagsOf(R"({"coverPath": "c.jpg"})").hasCover());
    // Path and type are replaced together, so passing no type removes the old "image/jpeg" instead
    // of leaving it beside a PNG path. The title is carried over.
    const AudioTags covered = tagsOf(R"({"title": "T", "coverPath": "c.jpg", "coverMimeType": "image/jpeg"})")
                                  .withCover(QStringLiteral("d.png"), std::nullopt);
    EXPECT_EQ(covered.toJson().dump(), R"({"title":"T","coverPath":"d.png"})");
}

TEST(AudioTags, EqualityTellsEmptyFromAbsent)
{
    // Empty text is a value of its own: overriddenBy reads it as "clear this field", while an
    // absent title means "keep". Equality, isEmpty and the hash must all keep the two apart.
    const AudioTags emptyTitle = tagsOf(R"({"title": ""})");
    const AudioTags noTitle = tagsOf(R"({})");
    EXPECT_NE(emptyTitle, noTitle);
    EXPECT_FALSE(emptyTitle.isEmpty());
    EXPECT_TRUE(noTitle.isEmpty());
    // Key order and the unknown key "other" are lost on reading, so neither can affect equality.
    EXPECT_EQ(tagsOf(R"({"title": "a", "year": 1})"), tagsOf(R"({"year": 1, "title": "a", "other": true})"));
    // Equal values must hash alike, or lookups in QHash and QSet would miss them.
    EXPECT_EQ(qHash(tagsOf(R"({"title": "a", "year": 1})")), qHash(tagsOf(R"({"year": 1, "title": "a"})")));
    // Unequal values may share a hash in general. This pair checks that the presence of a field
    // enters the hash, since both titles have no characters.
    EXPECT_NE(qHash(emptyTitle), qHash(noTitle));
}

TEST(AudioTags, WritesSetFieldsInDeclaredOrder)
{
    // Read in scrambled order, written back in the declared one, unknown keys dropped.
    const AudioTags t = tagsOf(R"({"coverMimeType": "image/png", "lyrics": "la", "unknown": 1, "title": "",
        "discNumber": 2, "year": null, "albumArtist": "AA", "genre": "Jazz", "composer": "C", "comment": "c",
        "trackTotal": 10, "trackNumber": 1, "date": "2020", "album": "Al", "artist": "Ar", "coverPath": "p"})");
    // The null year reads as absent and is left out, while the empty title is written. The
    // adjacent raw strings join into one text.
    EXPECT_EQ(t.toJson().dump(),
        R"({"title":"","artist":"Ar","album":"Al","albumArtist":"AA","date":"2020","genre":"Jazz",)"
        R"("trackNumber":1,"trackTotal":10,"discNumber":2,"composer":"C","comment":"c","lyrics":"la",)"
        R"("coverPath":"p","coverMimeType":"image/png"})");
}

TEST(AudioTags, BadInput)
{
    // The JSON type decides, not the numeric value: 2024.0 is refused as a year although it has no
    // fractional part. When the record itself is not an object, the message names no key.
    const std::pair<const char*, const char*> cases[] = {
        { R"({"title": 5})",
            "Could not read the tags of a sound file: the key \"title\" must be text, but it is a whole number." },
        { R"({"year": 2024.0})",
            "Could not read the tags of a sound file: the key \"year\" must be a whole number, but it is a number with "
            "a "
            "fraction." },
        { R"({"trackNumber": "3"})",
            "Could not read the tags of a sound file: the key \"trackNumber\" must be a whole number, but it is "
            "text." },
        { R"({"coverPath": ["a"]})",
            "Could not read the tags of a sound file: the key \"coverPath\" must be text, but it is a list." },
        { R"([])", "Could not read the tags of a sound file: it must be an object, but it is a list." },
    };
    // The result of tagsOf is dropped because only the failure matters. Inside the lambda, text is
    // the captured JSON pointer and not the helper function of that name.
    for (const auto& [json, message] : cases)
        EXPECT_EQ(readFailure([text = json] { tagsOf(text); }), message) << json;
}

} // namespace
} // namespace pelmora
