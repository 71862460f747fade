#pragma once

// The preview frames of videos as pictures for QML: "image://videoframe/<media id>/<path>", each part
// percent-encoded. A picture arrives once the frame is known; a video without a frame gives an error, so the
// thumbnail keeps its placeholder.

#include "platform/video_compositor.h"

#include <QQuickAsyncImageProvider>
#include <QString>
#include <QUrl>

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

} // namespace pelmora
