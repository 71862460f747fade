/*
 * Checks how the sound tags of an attachment are worked out: the tags stored on it, or on the
 * attachment it derives from, with the edits in the post's audioDetails laid over them. Small
 * builders make attachments and tags in memory, and the tests put them into a Post with edits
 * keyed by attachment id. The first two tests ask for one attachment at a time, the last for a
 * whole list.
 */
#include "audio/post_audio_tags.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Left-out tags store an empty optional, which is how an untagged file looks. The path is just
// text made from the id; no such file is created here.
MediaAttachment medium(const QString& id, const QString& mimeType, std::optional<AudioTags> tags = {})
{
    MediaAttachment m;
    m.id = id;
    m.path = QStringLiteral("/media/") + id;
    m.mimeType = mimeType;
    m.extras.edit().audioTags = std::move(tags);
    return m;
}

AudioTags tags(const QString& title, const QString& artist)
{
    AudioTags t;
    t.title = title;
    t.artist = artist;
    return t;
}

// The comparison is of dumped text, so expected strings need the same key order (title, artist,
// year) and no spaces. An empty optional becomes "none", which cannot be mistaken for a JSON
// object.
QString described(const std::optional<AudioTags>& t)
{
    return t ? QString::fromStdString(t->toJson().dump()) : QStringLiteral("none");
}

TEST(PostAudioTags, EditsLieOverTheTagsOfTheFileOrOfItsSource)
{
    Post post;
    const MediaAttachment song = medium(
        QStringLiteral("song"), QStringLiteral("audio/mpeg"), tags(QStringLiteral("Old"), QStringLiteral("Band")));
    // The rendition has "Stale" tags of its own so that an answer built from them, instead of from
    // the song's, would show.
    MediaAttachment video = medium(
        QStringLiteral("video"), QStringLiteral("video/mp4"), tags(QStringLiteral("Stale"), QStringLiteral("Stale")));
    video.extras.edit().generated = true;
    video.extras.edit().derivedFrom = QStringLiteral("song");
    // Its source id "gone" matches nothing in post.media, so there are no tags to inherit.
    MediaAttachment orphan = medium(QStringLiteral("orphan"), QStringLiteral("video/mp4"));
    orphan.extras.edit().derivedFrom = QStringLiteral("gone");
    MediaAttachment fromPhoto = medium(QStringLiteral("fit"), QStringLiteral("image/jpeg"));
    fromPhoto.extras.edit().derivedFrom = QStringLiteral("photo");
    const MediaAttachment photo = medium(QStringLiteral("photo"), QStringLiteral("image/jpeg"));
    const MediaAttachment bare = medium(QStringLiteral("bare"), QStringLiteral("audio/flac"));
    // The orphan and the fitted photo stay out of this list but are still asked about below: the
    // attachment passed in need not belong to the post.
    post.media = { song, video, photo, bare };
    // The artist is left unset, which is no edit, so the file's value shows through: Old/Band with
    // New/2024 over it gives New, Band, 2024.
    AudioTags edit;
    edit.title = QStringLiteral("New");
    edit.year = 2024;
    post.audioDetails.insert(QStringLiteral("song"), edit);

    struct Case {
        MediaAttachment attachment;
        const char* effective;
    };
    const QList<Case> cases = {
        { song, R"({"title":"New","artist":"Band","year":2024})" },
        // A rendition carries its source's tags with the edits for the source, not its own.
        { video, R"({"title":"New","artist":"Band","year":2024})" },
        { orphan, "none" },
        { fromPhoto, "none" },
        { photo, "none" },
        { bare, "none" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(described(PostAudioTags::effectiveAudioTagsOf(post, c.attachment)), QString::fromUtf8(c.effective))
            << c.attachment.id.toStdString();
}

TEST(PostAudioTags, ClearedTagsAndACoverTypeAloneLeaveNone)
{
    Post post;
    const MediaAttachment song
        = medium(QStringLiteral("song"), QStringLiteral("audio/mpeg"), tags(QStringLiteral("T"), QStringLiteral("A")));
    // A null string that is set is an edit that clears the field, unlike an unset one. With title
    // and artist both cleared nothing remains, and the answer is no tags instead of an empty set.
    AudioTags clear;
    clear.title = QString();
    clear.artist = QString();
    post.audioDetails.insert(QStringLiteral("song"), clear);
    AudioTags typeOnly;
    typeOnly.coverMimeType = QStringLiteral("image/png");
    const MediaAttachment stray = medium(QStringLiteral("stray"), QStringLiteral("audio/mpeg"), typeOnly);
    // A cover path is enough to count as tags, while the type in typeOnly, with no cover to
    // describe, is not.
    AudioTags cover;
    cover.coverPath = QStringLiteral("/covers/c.png");
    const MediaAttachment covered = medium(QStringLiteral("covered"), QStringLiteral("audio/mpeg"), cover);
    post.media = { song, stray, covered };

    EXPECT_EQ(PostAudioTags::effectiveAudioTagsOf(post, song), std::nullopt);
    EXPECT_EQ(PostAudioTags::effectiveAudioTagsOf(post, stray), std::nullopt);
    EXPECT_EQ(PostAudioTags::effectiveAudioTagsOf(post, covered), cover);
}

TEST(PostAudioTags, WithEffectiveTagsReplacesOnlyWhatDiffers)
{
    Post post;
    const MediaAttachment edited = medium(
        QStringLiteral("edited"), QStringLiteral("audio/mpeg"), tags(QStringLiteral("Old"), QStringLiteral("Band")));
    const MediaAttachment same = medium(
        QStringLiteral("same"), QStringLiteral("audio/mp4"), tags(QStringLiteral("Kept"), QStringLiteral("Band")));
    const MediaAttachment cleared = medium(
        QStringLiteral("cleared"), QStringLiteral("audio/ogg"), tags(QStringLiteral("Gone"), QStringLiteral("X")));
    MediaAttachment photo = medium(
        QStringLiteral("photo"), QStringLiteral("image/png"), tags(QStringLiteral("Odd"), QStringLiteral("Odd")));
    photo.altText = QStringLiteral("A photo");
    // Not in post.media, yet its source is, so it must come out with the edited tags of "edited".
    MediaAttachment video = medium(QStringLiteral("video"), QStringLiteral("video/mp4"));
    video.extras.edit().derivedFrom = QStringLiteral("edited");
    const MediaAttachment untagged = medium(QStringLiteral("untagged"), QStringLiteral("audio/wav"));
    post.media = { edited, same, cleared, photo, untagged };
    AudioTags edit;
    edit.title = QStringLiteral("New");
    post.audioDetails.insert(QStringLiteral("edited"), edit);
    AudioTags wipe;
    wipe.title = QString();
    wipe.artist = QString();
    post.audioDetails.insert(QStringLiteral("cleared"), wipe);

    // The order differs from post.media on purpose: results have to follow the given list, and
    // expected is indexed by the same positions.
    const MediaList given { photo, edited, same, video, cleared, untagged };
    const MediaList out = PostAudioTags::withEffectiveAudioTags(post, given);
    // Stops here on a wrong size, since the loop below uses one index for out, given and expected.
    ASSERT_EQ(out.size(), given.size());
    const QStringList expected = {
        // A photo's stray tags are not sound tags and are left as they are.
        QString::fromUtf8(R"({"title":"Odd","artist":"Odd"})"),
        QString::fromUtf8(R"({"title":"New","artist":"Band"})"),
        QString::fromUtf8(R"({"title":"Kept","artist":"Band"})"),
        QString::fromUtf8(R"({"title":"New","artist":"Band"})"),
        QStringLiteral("none"),
        QStringLiteral("none"),
    };
    for (qsizetype i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].id, given[i].id);
        EXPECT_EQ(described(out[i].extras->audioTags), expected[i]) << out[i].id.toStdString();
        // Nothing but the tags changes.
        MediaAttachment withGivenTags = out[i];
        // With the given tags put back into the copy, a difference that hasSameFields still finds
        // is a change outside the tags, such as a lost altText on the photo.
        withGivenTags.extras.edit().audioTags = given[i].extras->audioTags;
        EXPECT_TRUE(withGivenTags.hasSameFields(given[i])) << out[i].id.toStdString();
    }
    EXPECT_TRUE(PostAudioTags::withEffectiveAudioTags(post, {}).isEmpty());
}

} // namespace
} // namespace pelmora
