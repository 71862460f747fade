#include "audio/audio_routes.h"

#include "audio/audio_quality.h"

#include <cmath>

namespace pelmora {

namespace {

ValidationIssue mediaNote(IssueSeverity severity, const QString& code, const QString& message)
{
    return ValidationIssue { severity, code, message, QStringLiteral("media") };
}

// The sound fits the network's largest video at its sound-video frame rate (or nothing limits it).
bool fitsAsVideo(const MediaRules& rules, const MediaAttachment& sound)
{
    // With no frame limit or no known duration there is nothing to compare, so the sound counts as
    // fitting.
    if (!rules.videoMaxFrames || !sound.durationMs)
        return true;
    // A part frame counts as a whole one: 10050 ms at 2 frames per second is 20.1, so 21 frames.
    const double frames = std::ceil(double(*sound.durationMs) / 1000.0 * rules.effectiveAudioVideoFps());
    return frames <= double(*rules.videoMaxFrames);
}

// The first photo of the list the video shows: a still image the person added or one derived from theirs.
qsizetype firstPhotoIndex(const MediaList& media)
{
    for (qsizetype i = 0; i < media.size(); ++i) {
        const MediaAttachment& m = media[i];
        // A generated image counts only when it was derived from another; one generated from
        // nothing is passed over.
        if (m.kind() == MediaKind::image && !(m.extras->generated && !m.extras->derivedFrom))
            return i;
    }
    return -1;
}

std::int64_t standInSize(const MediaAttachment& sound, std::int64_t bitsPerSecond)
{
    if (!sound.durationMs)
        return sound.sizeBytes;
    // Dividing by 8000 turns bits into bytes and milliseconds into seconds: 60000 ms at 256000
    // bit/s give 1920000 bytes. Without a duration the source file's own size is used.
    return std::llround(double(*sound.durationMs) * double(bitsPerSecond) / 8000.0);
}

qsizetype indexOfId(const MediaList& media, const QString& id)
{
    for (qsizetype i = 0; i < media.size(); ++i) {
        if (media[i].id == id)
            return i;
    }
    return -1;
}

} // namespace

std::optional<QString> standardAudioMimeType(const std::optional<QString>& format)
{
    // An empty optional equals neither string, so an unknown format falls through to none.
    if (format == QStringLiteral("mp3"))
        return QStringLiteral("audio/mpeg");
    if (format == QStringLiteral("m4a"))
        return QStringLiteral("audio/mp4");
    return std::nullopt;
}

AudioRoute audioRouteFor(const MediaRules& rules, const MediaAttachment& sound, AudioQuality quality,
    bool videoPossible, const std::optional<QString>& standardMime)
{
    // True when the file may go out untouched: lossless was chosen and applies, or the sound is
    // already an MP3 and a standard copy would gain nothing.
    const bool keepsFile = effectiveAudioQuality(quality, sound) == AudioQuality::lossless || isMp3(sound);
    // Networks that take sound files are settled entirely in this block; the video and link rules
    // count only where maxAudios is 0.
    if (rules.maxAudios > 0) {
        if (rules.audioTypes.contains(sound.mimeType) && keepsFile)
            return AudioRoute::original;
        if (standardMime && rules.audioTypes.contains(*standardMime))
            return AudioRoute::standardCopy;
        // The fallback when neither form can be used, so the original route does not prove that
        // the network lists the file's type.
        return AudioRoute::original;
    }
    // Returned without looking at `videoPossible` or the frame limit; the caller has to handle a
    // device that cannot make videos, as previewAudio does.
    if (rules.audioAsVideo)
        return AudioRoute::video;
    // A network that would otherwise get a link gets a playable video instead, but only if the
    // device can make one and it fits.
    if (rules.audioAsLink && rules.audioAsVideoWhenFits && videoPossible && fitsAsVideo(rules, sound))
        return AudioRoute::video;
    if (!rules.audioAsLink)
        return AudioRoute::none;
    // A link carries no list of accepted types, so only the quality and the device's formats
    // matter from here on.
    if (keepsFile)
        return AudioRoute::original;
    if (standardMime)
        return AudioRoute::standardCopy;
    return AudioRoute::original;
}

QString audioTrackTitle(
    const MediaAttachment& sound, const std::optional<QString>& postTitle, const std::optional<AudioTags>& tags)
{
    // The post title wins, then artist and title from the tags, then the file name. A title of
    // spaces alone counts as missing.
    if (postTitle && !postTitle->trimmed().isEmpty())
        return postTitle->trimmed();
    if (tags) {
        if (const auto named = tags->artistAndTitle())
            return *named;
    }
    QString name = sound.fileName.value_or(QString()).trimmed();
    const qsizetype dot = name.lastIndexOf(u'.');
    // Cuts only the last extension, so "track.final.wav" gives "track.final". A dot in first place
    // is kept, or ".mp3" would leave an empty name.
    if (dot > 0)
        name = name.left(dot);
    return name.isEmpty() ? QStringLiteral("Untitled track") : name;
}

QString formatAudioDuration(std::int64_t milliseconds)
{
    // Rounds to whole seconds before splitting, so 59600 ms becomes 60 and shows as 1:00, and
    // 3599600 ms moves on to 1:00:00.
    const std::int64_t s = std::llround(double(milliseconds) / 1000.0);
    const QChar zero(u'0');
    if (s < 3600)
        return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, zero);
    return QStringLiteral("%1:%2:%3").arg(s / 3600).arg((s / 60) % 60, 2, 10, zero).arg(s % 60, 2, 10, zero);
}

// Upright for tiktok and instagram, wide for youtube, and square for any other id.
AudioVideoFrame audioVideoFrameFor(const QString& networkId)
{
    if (networkId == QLatin1String("tiktok") || networkId == QLatin1String("instagram"))
        return { 1080, 1920 };
    if (networkId == QLatin1String("youtube"))
        return { 1920, 1080 };
    return { 1080, 1080 };
}

AudioPreview previewAudio(const MediaList& media, const MediaAttachment& sound, const PlatformDescriptor& descriptor,
    AudioQuality quality, bool canMakeVideos, const std::optional<QString>& standardFormat)
{
    const std::optional<QString> standardMime = standardAudioMimeType(standardFormat);
    const MediaRules& rules = descriptor.media;
    const AudioRoute route = audioRouteFor(rules, sound, quality, canMakeVideos, standardMime);
    const QString label = audioFormatLabel(sound);
    const QString& n = descriptor.name;
    AudioPreview out { media, {} };
    // May be -1 when the sound is not in the list; the note is then still added, but nothing is
    // replaced.
    const qsizetype place = indexOfId(media, sound.id);

    // The list goes back unchanged and without a note, both when the network takes no sound and
    // when it needs a video this device cannot make.
    if (route == AudioRoute::none || (route == AudioRoute::video && !canMakeVideos))
        return out;

    if (route == AudioRoute::video) {
        const AudioVideoFrame frame = audioVideoFrameFor(descriptor.id);
        MediaAttachment video;
        video.id = QStringLiteral("audio-video-") + sound.id;
        video.path = QStringLiteral("audio-stand-in:video");
        video.mimeType = QStringLiteral("video/mp4");
        video.sizeBytes = standInSize(sound, 320'000);
        video.width = frame.width;
        video.height = frame.height;
        video.durationMs = sound.durationMs;
        // No post title or tags are passed, so this name comes from the sound's file name.
        video.fileName = audioTrackTitle(sound) + QStringLiteral(" (video).mp4");
        video.extras.edit().generated = true;
        video.extras.edit().derivedFrom = sound.id;
        if (place >= 0)
            out.media[place] = video;
        // The photo becomes the picture of the video, so it leaves the list. This must follow the
        // replacement above: with a photo at 0 and the sound at 1, removing first would shift the
        // sound to 0 and leave `place` pointing past it.
        const qsizetype photo = firstPhotoIndex(out.media);
        if (photo >= 0)
            out.media.removeAt(photo);
        out.notes.append(mediaNote(IssueSeverity::info, QStringLiteral("media.audio_video"),
            n + u' '
                + (rules.audioAsVideo ? QStringLiteral("takes sound only as a video")
                                      : QStringLiteral("gets the track as a video that plays in the post"))
                + QStringLiteral(": PELMORA makes one with ")
                + (photo >= 0 ? QStringLiteral("your first photo") : QStringLiteral("a card of the track title"))
                + QStringLiteral(" when you save")));
        return out;
    }

    if (route == AudioRoute::original) {
        // A lossless original gets an information note, and a file left as it is for want of a
        // converter gets a warning. An MP3, or an original sent although the device can convert,
        // gets no note.
        if (effectiveAudioQuality(quality, sound) == AudioQuality::lossless)
            out.notes.append(mediaNote(IssueSeverity::info, QStringLiteral("media.audio_original"),
                n + QStringLiteral(" gets your original ") + label
                    + (rules.playsAudioAsUploaded ? QStringLiteral(" file, unchanged")
                                                  : QStringLiteral(" file and makes its own copy to play"))));
        else if (!isMp3(sound) && !standardFormat)
            out.notes.append(mediaNote(IssueSeverity::warning, QStringLiteral("media.audio_no_convert"),
                QStringLiteral("This device cannot convert sound, so ") + n + QStringLiteral(" gets the original ")
                    + label + QStringLiteral(" file")));
        return out;
    }

    // The standard copy: only reached with a standard type, so the format is known.
    const QString format = standardFormat.value_or(QStringLiteral("mp3"));
    MediaAttachment copy;
    copy.id = QStringLiteral("audio-standard-") + sound.id;
    copy.path = QStringLiteral("audio-stand-in:standard");
    copy.mimeType = standardMime.value_or(QStringLiteral("audio/mpeg"));
    // Estimated at 256 kbit/s, the rate audioQualityExplanation names for the standard copy.
    copy.sizeBytes = standInSize(sound, 256'000);
    copy.durationMs = sound.durationMs;
    copy.fileName = audioTrackTitle(sound) + u'.' + format;
    MediaExtras& extras = copy.extras.edit();
    extras.generated = true;
    extras.derivedFrom = sound.id;
    // The codec differs from the format name for "m4a", which holds AAC.
    extras.audioCodec = format == QStringLiteral("mp3") ? QStringLiteral("mp3") : QStringLiteral("aac");
    if (place >= 0)
        out.media[place] = copy;
    out.notes.append(mediaNote(IssueSeverity::info, QStringLiteral("media.audio_standard"),
        n + QStringLiteral(" gets the ") + format.toUpper() + QStringLiteral(" PELMORA makes when you save")));
    return out;
}

} // namespace pelmora
