#pragma once

#include "model/audio_tags.h"
#include "model/media_attachment.h"
#include "model/platform_descriptor.h"
#include "model/post.h"
#include "model/publish_result.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace pelmora {

/// The MIME type of a standard copy in `format` ("audio/mpeg" for "mp3", "audio/mp4" for "m4a"); none for
/// any other format or none.
std::optional<QString> standardAudioMimeType(const std::optional<QString>& format);

/// How `sound` reaches a network with `rules`: the file itself, the standard copy (of type `standardMime`,
/// none when this device cannot convert), a video of the sound (when `videoPossible`), or not at all.
AudioRoute audioRouteFor(const MediaRules& rules, const MediaAttachment& sound, AudioQuality quality,
    bool videoPossible, const std::optional<QString>& standardMime);

/// The title a sound is shown and named by: the post's title, else the tags' artist and title, else the
/// file name without its extension, else "Untitled track".
QString audioTrackTitle(const MediaAttachment& sound, const std::optional<QString>& postTitle = std::nullopt,
    const std::optional<AudioTags>& tags = std::nullopt);

/// "m:ss" below an hour, "h:mm:ss" from an hour on, of the rounded seconds.
QString formatAudioDuration(std::int64_t milliseconds);

/// The media one network is shown to get for a post's sound, and what the preview says about it.
struct AudioPreview {
    MediaList media;
    ValidationIssues notes;
};

/// The composer's preview of `sound` for the network `descriptor`: the sound's place in `media` taken by a
/// stand-in of the copy or video that saving makes, and a note saying so. `standardFormat` is
/// `standardAudioFormat` of what the device's compositor writes.
AudioPreview previewAudio(const MediaList& media, const MediaAttachment& sound, const PlatformDescriptor& descriptor,
    AudioQuality quality, bool canMakeVideos, const std::optional<QString>& standardFormat);

/// The frame of a video made from a sound for the network `networkId`: 1080 x 1920 for TikTok and Instagram,
/// 1920 x 1080 for YouTube, 1080 x 1080 elsewhere.
struct AudioVideoFrame {
    int width = 1080;
    int height = 1080;
};
AudioVideoFrame audioVideoFrameFor(const QString& networkId);

} // namespace pelmora
