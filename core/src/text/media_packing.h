#pragma once

#include "model/media_attachment.h"
#include "model/platform_descriptor.h"

#include <QList>

#include <functional>

namespace pelmora {

/// Decides whether a medium takes a video slot.
using VideoTest = std::function<bool(const MediaAttachment&)>;

/// Cuts an ordered list of media into consecutive posts that each respect the network's per-post limits
/// (photos, videos, files in all, no mixing, a GIF alone). The order never changes: a new post starts
/// whenever the next medium does not fit the current one. Without `isVideo`, a video is kind `video`.
QList<QList<MediaAttachment>> packMediaIntoPosts(
    const QList<MediaAttachment>& media, const MediaRules& rules, const VideoTest& isVideo = {});

} // namespace pelmora
