#pragma once

// What the composer's previews know about the device and the media of the post being written, learnt
// asynchronously: whether the device's video compositor makes videos, each video's probe, each GIF's
// animation and each video's preview frame. Every answer is asked for once per argument and kept; a
// failure is kept as none. The previews read the answers as plain facts and are made again when one
// arrives.

#include "media/gif_video.h"
#include "model/media_attachment.h"
#include "platform/video_compositor.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace pelmora {

/// The answers the previews are made from, as they stand when a preview is made.
struct ComposerMediaFacts {
    /// Whether the compositor makes files; none until it answered.
    std::optional<bool> videosSupported;
    /// The probe of each video path that was answered (none when the video could not be read).
    QHash<QString, std::optional<VideoProbe>> probes;
    /// The animation of each GIF path that was answered (none when it could not be read).
    QHash<QString, std::optional<GifAnimation>> animations;

    /// This device can shrink videos: false while not yet known.
    bool videoShrinkingSupported() const { return videosSupported.value_or(false); }
    /// This device can make videos (captions on videos, GIF videos): false while not yet known.
    bool videoCaptionsSupported() const { return videosSupported.value_or(false); }
    /// The probe of the video at `path`, none while not known or when it failed.
    std::optional<VideoProbe> probeOf(const QString& path) const { return probes.value(path); }
    /// The animation of the GIF at `path`, none while not known or when it failed.
    std::optional<GifAnimation> animationOf(const QString& path) const { return animations.value(path); }

    bool operator==(const ComposerMediaFacts&) const = default;
};

/// Reads a media file's bytes; throws when it cannot.
using MediaFileReader = std::function<QCoro::Task<QByteArray>(QString path)>;

/// The asynchronous providers of those facts. Each question is asked once per argument; its answer is kept
/// for as long as this object lives and announced with `changed`. Main thread only.
class ComposerMediaProviders : public QObject {
    Q_OBJECT

public:
    /// `compositor`: the device's video compositor, or null when there is none (every answer is then none
    /// or false). `readMedia`: reads a GIF's bytes; without it no GIF has a known animation.
    ComposerMediaProviders(VideoCompositor* compositor, MediaFileReader readMedia, QObject* parent = nullptr);
    ~ComposerMediaProviders() override;

    /// Whether this device can shrink videos; none until the compositor answered.
    std::optional<bool> videoShrinkingSupportedProvider();
    /// Whether this device can write on videos and make them; none until the compositor answered.
    std::optional<bool> videoCaptionsSupportedProvider();
    /// Whether the probe of the video at `path` is known; asks for it when not yet asked.
    bool videoProbeProvider(const QString& path);
    /// Whether the animation of the GIF at `path` is known; asks for it when not yet asked.
    bool gifAnimationProvider(const QString& path);
    /// Runs `done` with the preview frame of the video `mediaId` at `path` (none when no frame could be
    /// taken): at once when it is known, else once it arrives. Asked once per content of the file: a file
    /// written again at the same path is asked anew, and copies share one frame.
    void videoPreviewFrameProvider(
        const QString& mediaId, const QString& path, std::function<void(std::optional<VideoFrame>)> done);

    /// The facts of `media` as known now; asks for what is not yet known: the probe of each video
    /// without a duration and the animation of each GIF.
    ComposerMediaFacts factsFor(const MediaList& media);

Q_SIGNALS:
    /// A fact that the previews read arrived.
    void changed();

private:
    struct FrameEntry;
    QCoro::Task<void> askSupported();
    QCoro::Task<void> askProbe(QString path);
    QCoro::Task<void> askAnimation(QString path);
    QCoro::Task<void> askFrame(QString key, QString path);

    VideoCompositor* m_compositor;
    MediaFileReader m_readMedia;
    bool m_askedSupported = false;
    ComposerMediaFacts m_facts;
    QHash<QString, bool> m_askedProbes;
    QHash<QString, bool> m_askedAnimations;
    QHash<QString, std::shared_ptr<FrameEntry>> m_frames;
};

} // namespace pelmora
