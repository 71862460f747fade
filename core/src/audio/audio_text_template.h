#pragma once

#include "model/audio_tags.h"

#include <QString>

#include <optional>

namespace pelmora {

/// Fills an audio text template from a sound file's tags, trimmed; an empty text when nothing can be shown.
///
/// The tokens are {title}, {artist}, {album}, {albumArtist}, {year}, {genre} and {track}; braces around
/// anything else are plain text. A group in "(...)" or "[...]" holding a token vanishes, brackets and all,
/// when none of its tokens has a value, and a separator is written only between two values, so
/// "{artist} – {title} ({album}, {year})" reads well for a file with only some of its tags. A line break
/// splits the text between two tokens: what stands before it goes with the value before, what follows with
/// the value after. Never fails.
QString renderAudioText(const QString& templateText, const AudioTags& tags);

/// The value of one template token, or none: the trimmed text fields when not empty, the year (else the
/// year at the start of the date), the track number. Any other name has no value.
std::optional<QString> audioTextTokenValue(QStringView name, const AudioTags& tags);

} // namespace pelmora
