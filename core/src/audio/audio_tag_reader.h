#pragma once

#include "model/audio_tags.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace pelmora {

/// What a sound file's own tags say: the tags (never a cover path) and the chosen embedded cover.
struct AudioTagExtraction {
    AudioTags tags {};
    /// A copy of the cover picture's bytes, independent of the file's buffer.
    std::optional<QByteArray> coverBytes {};
    /// Set exactly when `coverBytes` is set.
    std::optional<QString> coverMimeType {};

    /// No tag field, no cover path and no cover bytes.
    bool isEmpty() const { return tags.isEmpty() && !coverBytes; }
};

/// The largest embedded picture taken as a cover; a bigger one is passed over like a damaged one.
inline constexpr std::int64_t audioTagCoverMaxBytes = 16'777'216;
/// The most a compressed ID3 frame may inflate to; a frame that would grow beyond it is skipped.
inline constexpr std::int64_t audioTagInflateMaxBytes = 16'777'216;

/// The tags and cover of a sound file in any common container (ID3v2/ID3v1 in MP3 and raw AAC, MP4
/// items, Vorbis comments in Ogg and FLAC, FLAC pictures, RIFF INFO and AIFF text chunks, the ID3 chunks
/// of WAV and AIFF), merged by each container's precedence. Pure and thread-safe; never throws: a damaged
/// or unknown file gives what was found before the damage, down to an empty extraction.
AudioTagExtraction readAudioTags(const QByteArray& bytes);

/// The ID3v1 genre list with the Winamp extensions; none outside 0 to 191.
std::optional<QString> audioGenreName(std::int64_t index);

} // namespace pelmora
