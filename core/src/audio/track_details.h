#pragma once

#include "model/audio_tags.h"

#include <QHash>
#include <QString>

#include <array>
#include <optional>

namespace pelmora {

/// The tag fields a person edits in the track details, in the order they are shown.
enum class TrackDetail {
    title,
    artist,
    album,
    albumArtist,
    year,
    genre,
    trackNumber,
    trackTotal,
    discNumber,
    composer,
    comment,
    lyrics,
};

inline constexpr std::array allTrackDetails { TrackDetail::title, TrackDetail::artist, TrackDetail::album,
    TrackDetail::albumArtist, TrackDetail::year, TrackDetail::genre, TrackDetail::trackNumber, TrackDetail::trackTotal,
    TrackDetail::discNumber, TrackDetail::composer, TrackDetail::comment, TrackDetail::lyrics };

/// "Title", "Album artist", "Total tracks", ...
QString trackDetailLabel(TrackDetail detail);
/// Whether the field holds a number (year, track, total tracks, disc).
bool isNumberDetail(TrackDetail detail);
/// The field's value as text: the text, the number in decimal digits, or "" when the tag is absent.
QString trackDetailOf(const AudioTags& tags, TrackDetail detail);

/// Where the cover of the edited tags comes from.
enum class TrackCoverChoice {
    file, ///< the file's own cover, if any
    picked, ///< a picture the person chose
    removed, ///< no cover
};

/// The edits of a sound file's tags that the field texts make over `file`, or none when nothing differs.
/// A text equal to the file's (both trimmed) is no edit; an empty text clears a text tag; a number field
/// that is empty clears its tag (0), one that reads as an integer above 0 sets it, and anything else
/// leaves the file's value. `pickedCoverPath` and `pickedCoverType` matter with `TrackCoverChoice::picked`.
std::optional<AudioTags> trackDetailsEdits(const AudioTags& file, const QHash<TrackDetail, QString>& texts,
    TrackCoverChoice cover, const std::optional<QString>& pickedCoverPath = std::nullopt,
    const std::optional<QString>& pickedCoverType = std::nullopt);

/// The line under a field: "From the file" when the text is the file's value, "Edited · the file says
/// "<value>"" when it differs; none when the file has no value.
std::optional<QString> trackDetailHelp(const AudioTags& file, TrackDetail detail, const QString& text);
/// The tooltip of the button that puts the file's value back: "Back to the file's total tracks".
QString trackDetailUndoTooltip(TrackDetail detail);

} // namespace pelmora
