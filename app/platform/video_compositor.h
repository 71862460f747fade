#pragma once

#include "platform/host_channels.h"
#include "util/exceptions.h"
#include "util/serial_queue.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace pelmora {

/// What a probe of a video found.
struct VideoProbe {
    int width = 0; ///< pixels, above 0
    int height = 0; ///< pixels, above 0
    int rotation = 0; ///< degrees: 0, 90, 180 or 270
    qint64 durationMs = 0; ///< 0 when the host gave no duration
    bool hasAudio = false;

    bool operator==(const VideoProbe&) const = default;
    /// "VideoProbe(1920x1080, rotation 90, 5000ms, audio)".
    QString toString() const;

    /// The probe read from the host's answer to "probe", or none when the answer has no usable size.
    static std::optional<VideoProbe> fromChannel(const QVariant& answer);
};
size_t qHash(const VideoProbe& probe, size_t seed = 0);

/// One still frame of a video, as the compositor's "frame" call gave it.
struct VideoFrame {
    QByteArray png; ///< at most 640 pixels on its longer side, as the compositor is asked
    int width = 0;
    int height = 0;
    qint64 positionMs = 0; ///< the moment of the frame

    bool operator==(const VideoFrame&) const = default;

    /// The frame of a reply to "frame", or none when the reply is malformed. `askedPositionMs` stands
    /// when the reply names no position.
    static std::optional<VideoFrame> fromChannel(const QVariant& answer, qint64 askedPositionMs);
};

/// Whether the compositor reads a video: `unknown` when there is no compositor or it gave no clear answer.
enum class VideoReadability { readable, unreadable, unknown };

/// A video or sound job that failed. `code` is "unsupported" (no compositor), "invalid" (an argument check
/// failed), "probe" (the video was unreadable) or the host's own code; the message is for the person.
class VideoCompositionException : public PelmoraException {
public:
    VideoCompositionException(QString code, QString message)
        : PelmoraException(std::move(message))
        , m_code(std::move(code))
    { }
    const QString& code() const { return m_code; }
    /// "VideoCompositionException(<code>): <message>".
    QString toString() const;

private:
    QString m_code;
};

/// A shrunk copy of a video (`transcode`).
struct TranscodeJob {
    QString inputPath;
    QString outputPath;
    qint64 videoBitrate = 0; ///< bits per second, at least 50000
    qint64 audioBitrate = 0; ///< bits per second, sent unchanged
    int maxSide = 1920; ///< the copy's longest side, sent clamped to 16..4096
    /// Fractions from 0 to 1, only ever growing; may be empty.
    std::function<void(double)> onProgress;
};

/// A standard sound copy (`transcodeAudio`).
struct TranscodeAudioJob {
    QString inputPath;
    QString outputPath;
    QString format; ///< "mp3" or "m4a"
};

/// A video of a sound file and one picture (`renderAudioVideo`).
struct AudioVideoJob {
    QString audioPath;
    QString outputPath;
    QByteArray imagePng;
    int frameWidth = 0;
    int frameHeight = 0;
    int frameRate = 30;
};

/// A video of a series of pictures (`renderFramesVideo`): picture i stays for frameCounts[i] frames at
/// 30 frames per second.
struct FramesVideoJob {
    QStringList framePaths;
    QList<int> frameCounts;
    QString outputPath;
    int frameWidth = 0;
    int frameHeight = 0;
};

/// A video placed with a caption picture into a frame (`compose`).
struct ComposeJob {
    QString inputPath;
    QString outputPath;
    QByteArray overlayPng;
    int frameWidth = 0;
    int frameHeight = 0;
    QRectF videoArea; ///< where the video goes, in frame pixels
    quint32 background = 0xff000000; ///< a 32-bit ARGB colour; its alpha is not sent
};

/// The application's only client of the host's video compositor ("pelmora/video"). Jobs are checked
/// before anything is sent and run one at a time in the order they were asked for; their failures arrive
/// as VideoCompositionException. The questions (isSupported, probe, frameAt, audioOutputFormats) never
/// fail: without a compositor, or when the host fails, they answer nothing (false, none, an empty list).
/// Main thread only.
class VideoCompositor {
public:
    /// `channel`: the host's "pelmora/video", or null when the host has no compositor.
    explicit VideoCompositor(HostChannel* channel);
    VideoCompositor(const VideoCompositor&) = delete;
    VideoCompositor& operator=(const VideoCompositor&) = delete;
    virtual ~VideoCompositor();

    /// The process's compositor, over the channel the host handed over at start (first use after
    /// setHostChannels; a process that no host started has none, and every job says so).
    static VideoCompositor& instance();

    /// Whether the compositor can make files; asked once, the answer kept.
    virtual QCoro::Task<bool> isSupported();
    virtual QCoro::Task<std::optional<VideoProbe>> probe(QString path);
    /// Whether the video's streams and its first frame can be read: `unreadable` only when the compositor
    /// said so (a cut-off download, a file that is a header and nothing more).
    virtual QCoro::Task<VideoReadability> readability(QString path);
    /// A still frame near `positionMs` (below 0 counts as 0), at most 640 pixels on its longer side.
    virtual QCoro::Task<std::optional<VideoFrame>> frameAt(QString path, qint64 positionMs);
    /// The sound formats the device can write, each "mp3" or "m4a", in the host's order.
    virtual QCoro::Task<QStringList> audioOutputFormats();

    virtual QCoro::Task<void> transcode(TranscodeJob job);
    virtual QCoro::Task<void> transcodeAudio(TranscodeAudioJob job);
    virtual QCoro::Task<void> renderAudioVideo(AudioVideoJob job);
    virtual QCoro::Task<void> renderFramesVideo(FramesVideoJob job);
    virtual QCoro::Task<void> compose(ComposeJob job);

    /// The first problem with a compose job's arguments, or none.
    static std::optional<QString> validationProblem(const ComposeJob& job);
    /// The first problem with a frames video job's arguments, or none.
    static std::optional<QString> framesVideoProblem(const FramesVideoJob& job);
    /// Where compose puts the video: fitted inside `area` (cut to the frame; the whole frame when nothing
    /// is left), centred, its proportions kept, in whole frame pixels.
    static QRect fittedVideoRect(const VideoProbe& probe, const QRectF& area, int frameWidth, int frameHeight);

    /// The most frames a frames video may have (two minutes at 30 frames per second).
    static constexpr int maxFramesVideoFrames = 3600;

private:
    struct SupportCache;
    class Reporter;

    QCoro::Task<bool> askSupported();
    QCoro::Task<void> enqueue(QString method, QVariantMap arguments, std::function<void(double)> onProgress);
    QCoro::Task<void> runJob(QString method, QVariantMap arguments, std::function<void(double)> onProgress);
    QCoro::Task<void> runCompose(ComposeJob job);
    int nextJob(std::function<void(double)> onProgress);
    void installHandler();
    QCoro::Task<QVariant> handleHostCall(QString method, QVariant arguments);

    HostChannel* m_channel;
    std::shared_ptr<SupportCache> m_supported;
    SerialQueue m_queue;
    int m_lastJob = 0;
    std::map<int, std::shared_ptr<Reporter>> m_listeners;
    bool m_handlerInstalled = false;
    // Lets a host call that arrives after this object went away see that it did.
    std::shared_ptr<VideoCompositor*> m_self;
};

} // namespace pelmora
