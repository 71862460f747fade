#pragma once

#include "model/audio_tags.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace pelmora {

/// A sound file whose structure does not allow its tags to be rewritten safely.
class AudioTagFormatException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The file with the tags and cover written into it: "audio/mpeg" gets a new ID3v2.4 tag in place of its
/// leading ID3v2 tags, "audio/mp4" a rebuilt metadata box. None for any other type and for a file that
/// cannot be rewritten safely (a fragmented MP4, a damaged box structure, a chunk offset that would not
/// fit); the caller then publishes the file unchanged. A cover that cannot be prepared is left out. Pure:
/// run it on a worker. Never throws.
std::optional<QByteArray> embedAudioTags(
    const QByteArray& file, const QString& mimeType, const AudioTags& tags, const std::optional<QByteArray>& cover);

/// The same tagging from file to file without holding the file: the audio is copied range by range, only
/// the leading ID3 headers or the MP4's top-level box headers and its `moov` are read. The target is
/// written whole or not at all; false (and no target) where `embedAudioTags` gives none, when the two paths
/// are one file, or when reading or writing fails. Blocking: run it on a worker. Never throws.
bool embedAudioTagsInFile(const QString& sourcePath, const QString& targetPath, const QString& mimeType,
    const AudioTags& tags, const std::optional<QByteArray>& cover);

/// The largest `moov` read for tagging; a file with a bigger one is left untagged.
inline constexpr std::int64_t audioTagMaxMoovBytes = 64 * 1024 * 1024;

/// The ID3v2.4 tag for the tags and cover. Numbers beyond what the frame can mean are written as they are.
QByteArray buildId3v24Tag(
    const AudioTags& tags, const std::optional<QByteArray>& cover, const std::optional<QString>& coverMimeType);

/// The MP3 with its leading ID3v2 tags replaced by a new one.
QByteArray embedId3v24Tag(const QByteArray& file, const AudioTags& tags, const std::optional<QByteArray>& cover,
    const std::optional<QString>& coverMimeType);

/// The MP4 with a rebuilt `moov/udta/meta`, chunk offsets corrected. A track, total or disc number above
/// 65535 does not fit the 16-bit item and is left out rather than written cut. Throws
/// AudioTagFormatException ("Fragmented MP4", "No moov box", "Bad box size", "Cut-off box",
/// "Chunk offset out of range").
QByteArray embedMp4Metadata(const QByteArray& file, const AudioTags& tags, const std::optional<QByteArray>& cover,
    const std::optional<QString>& coverMimeType);

} // namespace pelmora
