#pragma once

// The preview frames of videos as pictures for QML: "image://videoframe/<media id>/<path>", each part
// percent-encoded. A picture arrives once the frame is known; a video without a frame gives an error, so the
// thumbnail keeps its placeholder.

#include "platform/video_compositor.h"

#include <QObject>
#include <QQuickAsyncImageProvider>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace pelmora {

/// The address of the preview frame of the video `mediaId` at `path`; empty without an id or a path.
QUrl videoFrameAddress(const QString& mediaId, const QString& path);

/// The media id and path an address's image id names (the part after "image://videoframe/"), or none.
struct VideoFrameKey {
    QString mediaId;
    QString path;
};
std::optional<VideoFrameKey> videoFrameKeyOf(const QString& imageId);

/// Runs `done` with the preview frame of a video (none when it has none), on the main thread.
using VideoFrameLookup = std::function<void(
    const QString& mediaId, const QString& path, std::function<void(std::optional<VideoFrame>)> done)>;

/// The image provider of "videoframe". Requests may come from the engine's loader threads; the lookup
/// always runs on the main thread.
class VideoFrameImages final : public QQuickAsyncImageProvider {
public:
    static constexpr const char* providerName = "videoframe";
    explicit VideoFrameImages(VideoFrameLookup lookup);
    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

private:
    VideoFrameLookup m_lookup;
};

/// The preview frames as thumbnails read them: a frame's address is handed out only once the frame is known
/// to have a picture, so a thumbnail never asks for one that fails, and keeps its placeholder until then.
/// Its first use in an engine gives that engine the "videoframe" provider.
class VideoFrames : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// Changes whenever a frame arrives: bindings of `addressOf` read it again.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    static VideoFrames* instance();
    static VideoFrames* create(class QQmlEngine* engine, class QJSEngine*);
    /// Gives `engine` the frames' image provider, unless it has one.
    static void provideFor(class QQmlEngine* engine);

    /// Where the frames come from; without one no video has a frame. Main thread.
    static void setLookup(VideoFrameLookup lookup);

    int revision() const { return m_revision; }
    /// `frameSource` (a `videoFrameAddress`) when its frame has a picture; empty while it is awaited (it is
    /// asked for then) or when the video has none. `revision` only makes a binding depend on arrivals.
    Q_INVOKABLE QUrl addressOf(const QUrl& frameSource, int revision);

Q_SIGNALS:
    void revisionChanged();

private:
    using QObject::QObject;
    static VideoFrameLookup& lookup();
    int m_revision = 0;
    QSet<QString> m_framed;
    QSet<QString> m_asked;
};

} // namespace pelmora
