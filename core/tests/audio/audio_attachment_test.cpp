/*
 * Checks the names, captions and cover pictures that are derived from the tags of a sound
 * attachment. Tables of cases feed tags as JSON text through one builder, which parses them into
 * the attachment's extras, and the derived value is then compared as plain text. The file name
 * table covers unsafe characters, blank tags and sound types. A separate test sets tags directly
 * to reach the length limit. The cover tests check that a second attachment comes out of the tags
 * and takes no size, alt text or tags from the song.
 */
#include "audio/audio_attachment.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

MediaAttachment sound(const char* mimeType, const char* tagsJson)
{
    MediaAttachment m;
    m.id = QStringLiteral("song");
    m.path = QStringLiteral("/media/song");
    m.mimeType = QString::fromUtf8(mimeType);
    // Without a text the extras stay untouched, so the case stands for a sound that was never
    // tagged. That differs from tags that were parsed but hold no title or artist.
    if (tagsJson)
        m.extras.edit().audioTags = AudioTags::fromJson(Json::parse(tagsJson));
    return m;
}

// A missing result becomes the word "none", so a table can list present and absent names in one
// column of text.
std::string fileNameOrNone(const std::optional<QString>& text)
{
    return text ? text->toStdString() : "none";
}

TEST(AudioTaggedFileName, ArtistAndTitleMadeSafeWithTheExtensionOfTheSoundType)
{
    struct Case {
        const char* mimeType;
        const char* tags;
        const char* fileName;
    };
    // Artist and title are joined first and the ends trimmed afterwards: ". ." and "Song" make ".
    // . - Song", and taking off leading dots and spaces leaves "- Song". A blank artist drops out
    // together with the separator. The type is matched without its case or parameters, so
    // "audio/X-FLAC; rate=44100" still ends in .flac, and an unknown sound type ends in .bin.
    const Case cases[] = {
        { "audio/mpeg", R"({"artist":"AC/DC","title":"Back: Black"})", "AC DC - Back Black.mp3" },
        { "audio/mpeg", R"({"artist":"  Band ","title":" Song  "})", "Band - Song.mp3" },
        { "audio/x-m4a", R"({"artist":"Band"})", "Band.m4a" },
        { "audio/X-FLAC; rate=44100", R"({"title":"Song","artist":"  "})", "Song.flac" },
        { "audio/x-foo", R"({"title":"T"})", "T.bin" },
        { "audio/opus", R"({"title":"T"})", "T.ogg" },
        { "audio/x-wav", R"({"title":"T"})", "T.wav" },
        { "audio/aiff", R"({"title":"T"})", "T.aiff" },
        // Every unsafe character and control character becomes a space; runs of white space collapse.
        { "audio/mpeg", R"({"title":"a\\b*c?d\"e<f>g|h\ti\u0001j"})", "a b c d e f g h i j.mp3" },
        // Leading and trailing dots and spaces go: no hidden files, no names that end in a dot.
        { "audio/mpeg", R"({"title":"...Intro."})", "Intro.mp3" },
        { "audio/mpeg", R"({"artist":". .","title":"Song"})", "- Song.mp3" },
        { "audio/mpeg", R"({"title":"...."})", "none" },
        { "audio/mpeg", R"({"title":"/:*"})", "none" },
        { "audio/mpeg", R"({"title":"","artist":" "})", "none" },
        { "audio/mpeg", R"({"album":"Only an album"})", "none" },
        { "audio/mpeg", nullptr, "none" },
        // Only sound files are named from their tags.
        { "video/mp4", R"({"title":"T"})", "none" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileNameOrNone(AudioTagsOfAttachment::audioTaggedFileName(sound(c.mimeType, c.tags))),
            std::string(c.fileName))
            << c.mimeType << " " << (c.tags ? c.tags : "no tags");
    }
}

TEST(AudioTaggedFileName, LongNamesAreCutToWholeCharacters)
{
    // 118 letters and " yz" make 121 code units, one over the limit, so only the "z" is cut off.
    const QString word = QStringLiteral("x").repeated(118);
    AudioTags tags;
    tags.title = word + QStringLiteral(" yz");
    MediaAttachment m = sound("audio/mpeg", nullptr);
    m.extras.edit().audioTags = tags;
    // Cut at 120 code units ("x…x y"), then trimmed at the end.
    EXPECT_EQ(fileNameOrNone(AudioTagsOfAttachment::audioTaggedFileName(m)),
        QString(word + QStringLiteral(" y.mp3")).toStdString());

    // 119 letters put the two halves of the note on both sides of the limit. A plain cut at 120
    // would keep the first half alone, which is no valid character.
    tags.title = QStringLiteral("x").repeated(119) + QStringLiteral("\U0001F3B5 end");
    m.extras.edit().audioTags = tags;
    // The note is two code units at 119 and 120: it goes whole rather than leaving half a character.
    const std::optional<QString> name = AudioTagsOfAttachment::audioTaggedFileName(m);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, QStringLiteral("x").repeated(119) + QStringLiteral(".mp3"));
    // The limit counts the stem alone; the extension comes on top of it, so a full name may be
    // longer than 120.
    EXPECT_EQ(safeAudioFileStem(QStringLiteral("x").repeated(200)).size(), 120);
}

TEST(AudioCaption, ArtistAndTitleOfTheAttachmentsOwnTags)
{
    // Captions join with an en dash, where file names use a hyphen. A blank part is left out with
    // its dash, and an album alone is not enough for a caption.
    const std::pair<const char*, const char*> cases[] = {
        { R"({"artist":"Band","title":"Song"})", "Band – Song" },
        { R"({"artist":" Band ","title":""})", "Band" },
        { R"({"title":"Song","album":"X"})", "Song" },
        { R"({"album":"X"})", "none" },
        { nullptr, "none" },
    };
    for (const auto& [tags, caption] : cases)
        EXPECT_EQ(fileNameOrNone(AudioTagsOfAttachment::audioCaption(sound("audio/mpeg", tags))), std::string(caption))
            << (tags ? tags : "no tags");
}

TEST(AudioCover, TheStoredCoverAsAnAttachmentNamedByItsType)
{
    struct Case {
        const char* tags;
        const char* mimeType;
        const char* fileName;
    };
    // A cover without a stored type counts as JPEG. Only PNG gets its own ending here: a WebP
    // cover keeps its type but is still named cover.jpg.
    const Case cases[] = {
        { R"({"coverPath":"/covers/a.png","coverMimeType":"image/png"})", "image/png", "cover.png" },
        { R"({"coverPath":"/covers/a.jpg","coverMimeType":"image/jpeg"})", "image/jpeg", "cover.jpg" },
        { R"({"coverPath":"/covers/a","title":"T"})", "image/jpeg", "cover.jpg" },
        { R"({"coverPath":"/covers/a.webp","coverMimeType":"image/webp"})", "image/webp", "cover.jpg" },
    };
    for (const Case& c : cases) {
        MediaAttachment song = sound("audio/mpeg", c.tags);
        // These three are filled in so that the checks below would notice if the cover were a copy
        // of the song with a new path.
        song.sizeBytes = 5000;
        song.fileName = QStringLiteral("song.mp3");
        song.altText = QStringLiteral("alt");
        const std::optional<MediaAttachment> cover = AudioTagsOfAttachment::audioCover(song);
        ASSERT_TRUE(cover) << c.tags;
        EXPECT_EQ(cover->id, QStringLiteral("song-cover"));
        // The cover points at the stored file itself; the song's own path is not used.
        EXPECT_EQ(cover->path, song.extras->audioTags->coverPath);
        EXPECT_EQ(cover->mimeType.toStdString(), std::string(c.mimeType));
        EXPECT_EQ(cover->fileName, QString::fromUtf8(c.fileName));
        // Nothing of the sound file carries over.
        EXPECT_EQ(cover->sizeBytes, 0);
        EXPECT_FALSE(
            cover->altText || cover->extras->audioTags || cover->extras->derivedFrom || cover->extras->generated);
    }
    // The path decides whether there is a cover: a type without a path gives none, and neither
    // does an empty path.
    for (const char* tags : { R"({"title":"T","coverMimeType":"image/png"})", R"({"coverPath":""})" })
        EXPECT_FALSE(AudioTagsOfAttachment::audioCover(sound("audio/mpeg", tags))) << tags;
    EXPECT_FALSE(AudioTagsOfAttachment::audioCover(sound("audio/mpeg", nullptr)));
}

} // namespace
} // namespace pelmora
