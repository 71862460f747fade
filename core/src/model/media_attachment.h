#pragma once

#include "model/audio_tags.h"
#include "util/default_box.h"
#include "util/enum_names.h"
#include "util/exceptions.h"
#include "util/json.h"
#include "util/optional_box.h"

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace pelmora {

/// What an attachment is, from its MIME type. The order is the index callers switch on.
enum class MediaKind {
    image, ///< any type not matched below
    gif, ///< exactly "image/gif"
    video, ///< "video/..."
    audio, ///< "audio/..."
};

template<>
inline constexpr std::array enumNames<MediaKind> = {
    EnumName<MediaKind> { MediaKind::image, "image" },
    EnumName<MediaKind> { MediaKind::gif, "gif" },
    EnumName<MediaKind> { MediaKind::video, "video" },
    EnumName<MediaKind> { MediaKind::audio, "audio" },
};

/// The kind of a MIME type: compared case-sensitively and untrimmed, gif first, then video, then audio.
MediaKind mediaKindOf(const QString& mimeType);

/// The changes `MediaAttachment::copyWith` makes; a clear flag wins over a value given beside it.
struct MediaAttachmentChanges {
    std::optional<QString> altText {};
    std::optional<AudioTags> audioTags {};
    bool clearAltText = false;
    bool clearAudioTags = false;
};

/// What few attachments have, held apart from the rest (`MediaAttachment::extras`): how a copy the system made
/// was made, and a sound file's own details. A person's photo or video holds none of it.
struct MediaExtras {
    /// A copy the system made (renditions, text cards, placeholders), not something the person added.
    bool generated = false;
    /// The id of the attachment this copy was made from.
    std::optional<QString> derivedFrom {};
    /// For a fitted photo: the key of the fit it was made for, so a stored copy can be recognised as current.
    std::optional<QString> fitKey {};
    /// The settings a generated image was rendered with (a JSON object, kept as it is).
    std::optional<Json> renderParameters {};
    /// The codec inside a sound file's container when known ("alac", "opus", "pcm", "flac", "mp3", "aac").
    std::optional<QString> audioCodec {};
    /// Held apart again: most made copies and sound files have no tags.
    OptionalBox<AudioTags> audioTags {};

    friend bool operator==(const MediaExtras&, const MediaExtras&) = default;
};

/// One media file of a post: what the person added, or a copy the system derived from it.
///
/// Attachments deliberately have no value equality (two records with the same fields are still two
/// attachments); code that needs to know whether it already took one works by position in its list.
/// `hasSameFields` compares the stored fields where that is what is meant.
struct MediaAttachment {
    /// Unique within a post; other records refer to the attachment by it.
    QString id;
    /// The file in the media folder, or the placeholder location of a copy still to be made.
    QString path;
    QString mimeType;
    /// 0 where the file does not exist yet.
    std::int64_t sizeBytes = 0;
    std::optional<std::int64_t> width {};
    std::optional<std::int64_t> height {};
    std::optional<std::int64_t> durationMs {};
    std::optional<QString> altText {};
    std::optional<QString> fileName {};
    /// Held apart, read through `->` and changed through `edit()`: most attachments are the person's own
    /// photos and videos, which have none of these.
    DefaultBox<MediaExtras> extras {};

    MediaKind kind() const { return mediaKindOf(mimeType); }
    bool isImage() const { return kind() == MediaKind::image || kind() == MediaKind::gif; }
    bool isVideo() const { return kind() == MediaKind::video; }
    bool isAudio() const { return kind() == MediaKind::audio; }
    /// Whether the person sees it among the post's attachments: what they added, and a made sound, whose
    /// track details they edit. Text cards and picture or video renditions are made again for each run.
    bool showsAsAttachment() const { return !extras->generated || isAudio(); }

    MediaAttachment copyWith(const MediaAttachmentChanges& changes) const;

    Json toJson() const;
    /// The stored form of toJson(), written straight into the text without building the JSON.
    void writeStored(StoredObjectWriter& writer) const;
    /// Throws JsonReadException naming `what` and the key for a missing or mistyped key.
    static MediaAttachment fromJson(const Json& json, const QString& what = QStringLiteral("a media attachment"));

    /// Every stored field equal (not the identity the record otherwise has).
    bool hasSameFields(const MediaAttachment& other) const;
};

using MediaList = QList<MediaAttachment>;

/// The word messages use for an attachment: "image" (GIFs included), "video" or "sound file".
QString noun(const MediaAttachment& attachment);

/// Importing a file that is not an image, video or sound file.
class UnsupportedMediaException : public PelmoraException {
public:
    UnsupportedMediaException(QString fileName, std::optional<QString> mimeType);

    const QString& fileName() const { return m_fileName; }
    const std::optional<QString>& mimeType() const { return m_mimeType; }

private:
    QString m_fileName;
    std::optional<QString> m_mimeType;
};

} // namespace pelmora
