#pragma once

#include "util/enum_names.h"
#include "util/json.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace pelmora {

struct MediaAttachment;

/// The tags of a sound file, or a person's edits of them. Every field is optional; an empty text is a
/// value of its own (an edit that clears the field), distinct from an absent one.
struct AudioTags {
    std::optional<QString> title {};
    std::optional<QString> artist {};
    std::optional<QString> album {};
    std::optional<QString> albumArtist {};
    std::optional<std::int64_t> year {};
    /// A fuller release date; begins with the year when both are set.
    std::optional<QString> date {};
    std::optional<QString> genre {};
    std::optional<std::int64_t> trackNumber {};
    std::optional<std::int64_t> trackTotal {};
    std::optional<std::int64_t> discNumber {};
    std::optional<QString> composer {};
    std::optional<QString> comment {};
    std::optional<QString> lyrics {};
    /// The cover picture file kept with the attachment.
    std::optional<QString> coverPath {};
    std::optional<QString> coverMimeType {};

    /// Only the fields that are set, in declared order; no fields give an empty object.
    Json toJson() const;
    /// Throws JsonReadException naming `what` and the key for a value of the wrong type.
    static AudioTags fromJson(const Json& json, const QString& what = QStringLiteral("the tags of a sound file"));

    /// A copy with both cover fields replaced (either may be none).
    AudioTags withCover(const std::optional<QString>& path, const std::optional<QString>& mimeType) const;
    /// These tags with a person's edits laid over them: an empty text or a number below 1 clears a field,
    /// an absent one keeps it; the cover follows the edit's cover path alone.
    AudioTags overriddenBy(const std::optional<AudioTags>& edits) const;
    /// "Artist – Title", or whichever of the two is there, trimmed; none when both are empty.
    std::optional<QString> artistAndTitle() const;
    bool hasCover() const { return coverPath && !coverPath->isEmpty(); }
    /// Whether any field is set (an empty text counts as set).
    bool isEmpty() const;

    friend bool operator==(const AudioTags&, const AudioTags&) = default;
};

/// Combines the written entries in order, so equal tags hash equal.
size_t qHash(const AudioTags& tags, size_t seed = 0);

/// How a sound file reaches a network; media processing makes the choice.
enum class AudioRoute {
    original, ///< the file as the person added it
    standardCopy, ///< a copy converted to the device's standard sound format (MP3 or M4A)
    video, ///< a video made from the sound
    none, ///< the sound does not go to the network
};

template<>
inline constexpr std::array enumNames<AudioRoute> = {
    EnumName<AudioRoute> { AudioRoute::original, "original" },
    EnumName<AudioRoute> { AudioRoute::standardCopy, "standardCopy" },
    EnumName<AudioRoute> { AudioRoute::video, "video" },
    EnumName<AudioRoute> { AudioRoute::none, "none" },
};

/// One canonical MIME type for the many spellings of a sound type ("audio/x-m4a" → "audio/mp4"), after
/// dropping parameters, trimming and lower-casing; none for anything that is not a known sound type.
std::optional<QString> canonicalAudioMimeType(const std::optional<QString>& mimeType);
/// The file extension (without a dot) of a canonical sound type; "bin" for any other.
QString audioExtensionFor(const QString& mimeType);

/// The label shown for a sound file: by its codec first ("Apple Lossless", "Opus"), else by its exact MIME
/// type ("MP3", "M4A", ...), else the MIME type itself.
QString audioFormatLabel(const MediaAttachment& attachment);
/// A sound file whose codec (when known) or MIME type is lossless.
bool isLosslessAudio(const MediaAttachment& attachment);
/// A sound file of the exact type "audio/mpeg".
bool isMp3(const MediaAttachment& attachment);

} // namespace pelmora
