#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace pelmora {

/// What a sound file's bytes say it is, read from its headers without decoding any audio.
struct AudioProbe {
    QString mime; ///< "audio/wav", "audio/aiff", "audio/flac", "audio/ogg", "audio/mp4" or "audio/mpeg"
    std::optional<QString> codec; ///< "pcm", "mp3", "flac", "opus", "vorbis", "aac", "alac" or "other"
    std::optional<qint64> durationMs;
    std::optional<int> sampleRate; ///< hertz
    std::optional<int> channels;

    bool operator==(const AudioProbe&) const = default;
    /// "AudioProbe(audio/flac, flac, 1000ms, 44100Hz, 2ch)", with "null" for a missing figure.
    QString toString() const;
};

/// Reads the container, codec, duration, sample rate and channel count of a WAV, AIFF/AIFC, FLAC, Ogg
/// (Opus, Vorbis, FLAC), MP4/M4A or MP3 file from its bytes. `fileName` and `declaredMimeType` only decide
/// whether headerless bytes may be taken for MP3. None when the bytes are in none of these formats. Never
/// throws: every read is bounded, and a truncated file reads zeros past its end.
std::optional<AudioProbe> probeAudio(
    const QByteArray& bytes, const QString& fileName = {}, const std::optional<QString>& declaredMimeType = {});

} // namespace pelmora
