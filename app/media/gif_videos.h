#pragma once

// The family of GIF videos: a GIF that breaks a network's photo limits, where the network's fit covers
// GIFs, becomes an MP4 made by the compositor from its distinct frames. Photo fitting decides when and
// looks for an earlier video under its key; this file makes and names the video.

#include "media/gif_video.h"
#include "model/media_attachment.h"
#include "model/photo_fit.h"
#include "platform/video_compositor.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace pelmora {

/// "party (video).mp4" for party.gif.
QString gifVideoFileName(const MediaAttachment& gif);
/// "gifVideo|", the fit key of the mode, then "|v1".
QString gifVideoFitKey(const PhotoFit& fit, PhotoFitMode mode);

/// The placeholder of the video `gif` will become for a network's fit, before it exists: the GIF's id and
/// path, the expected size, frame size and length. Never stored. An animation without frames gives a
/// placeholder of no length.
MediaAttachment gifVideoStandIn(
    const MediaAttachment& gif, const GifAnimation& animation, const PhotoFit& fit, PhotoFitMode mode);

/// The GIF as a video in the media folder under `dataFolder`, or none for a GIF of fewer than 2 pictures, one
/// that does not decode, or a job that fails (a debug line then). No frame file is left behind, nor the
/// output of a failed job.
QCoro::Task<std::optional<MediaAttachment>> makeGifVideo(QString dataFolder, MediaAttachment gif, QByteArray bytes,
    PhotoFit fit, PhotoFitMode mode, VideoCompositor& compositor);

} // namespace pelmora
