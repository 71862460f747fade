#pragma once

// The family of shrunk videos: a video over a network's byte limit gets a smaller copy for that network,
// made once per (video, limit), shared by every target that needs it, found again by the next pass, and its
// file deleted once no target needs it any more.

#include "media/renditions.h"
#include "media/video_shrink_plan.h"
#include "model/media_attachment.h"
#include "model/platform_descriptor.h"
#include "model/post.h"
#include "model/post_variant.h"
#include "model/publish_result.h"
#include "platform/video_compositor.h"
#include "settings/app_settings.h"
#include "util/cancellation.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pelmora {

/// Progress text of a copy being made, by account id.
using ShrinkProgress = std::function<void(const QString& accountId, const QString& text)>;

/// The post without shrunk copies, every target's media lists naming the copies' sources again. Files are
/// not touched.
Post withoutShrunkVideos(const Post& post);

/// The post with a smaller copy of every video over the byte limit of a network it goes to, when the setting
/// "shrinkOversizedVideos" is on and the device can make video copies. Only targets that are still to be
/// published, and of `onlyAccountIds` when given, cause a new copy; every target reuses a copy whose key still
/// applies. A video that cannot be brought under the limit goes as it is, with a render warning. Stops with the
/// cancellation error when the signal is cancelled, before a new copy or after one was made; the copies made in
/// this pass are then deleted again, so the post as stored names only files that exist.
QCoro::Task<Post> attachShrunkVideos(RenditionInputs inputs, Post post, AppSettings settings, ShrinkProgress onProgress,
    CancellationSignalPtr cancellation, std::optional<QSet<QString>> onlyAccountIds);

/// The plan that produced a copy under the limit, and the copy's length.
struct FittedVideo {
    VideoShrinkPlan plan;
    std::int64_t sizeBytes = 0;
};

/// Transcodes the video at the input path into the output path at lower bit rates until the copy is at most
/// `limitBytes` long, in at most 4 attempts, each aiming lower; none when no attempt fits (the output is then
/// deleted). A failed transcode is thrown on.
QCoro::Task<std::optional<FittedVideo>> shrinkVideoToFit(VideoCompositor& compositor, QString inputPath,
    std::int64_t limitBytes, std::function<void(double)> progress, QString outputPath, VideoProbe probe);

/// "clip (smaller).mp4" for clip.mov.
QString shrunkName(const MediaAttachment& source);

/// The display names of the accounts' networks for messages, joined by ", "; "this network" with none.
QString networkNamesOf(const TargetNetworks& networks, const QStringList& accountIds);

/// A network's validation issues with what this device can do about a video's size: a too-long video is
/// told that shrinking cannot shorten it; a too-large one is dropped when videos will be shrunk (`shrinkOn`),
/// else pointed at the setting when the device can shrink (`shrinkSupported`); with shrinking on, every video
/// over the byte limit gets a note that it will be shrunk, or an error when no watchable copy can fit.
ValidationIssues withVideoLimitAdvice(const ValidationIssues& issues, const PostVariant& variant,
    const PlatformDescriptor& descriptor, bool shrinkSupported, bool shrinkOn);

/// `video` with the probe's duration, and its width and height where it had none (as displayed), when its
/// own duration is missing and the probe has one; otherwise unchanged.
MediaAttachment withProbedDuration(const MediaAttachment& video, const std::optional<VideoProbe>& probe);

} // namespace pelmora
