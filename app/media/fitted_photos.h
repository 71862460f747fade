#pragma once

// The family of fitted photos: a photo that breaks a network's limits gets a fitted copy, made once per
// fit key, shared by every network with the same fit, found again by the next pass and deleted with its
// source.

#include "adapters/platform_adapter.h"
#include "media/renditions.h"
#include "model/connected_account.h"
#include "model/media_attachment.h"
#include "model/photo_fit.h"
#include "model/post.h"
#include "model/post_variant.h"
#include "settings/app_settings.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace pelmora {

class VideoCompositor;

/// The aspect a network's photos get when the settings fill its frame, or none.
std::optional<double> fullFrameAspect(const QString& networkId, const PostVariant& variant);
/// The fit that applies to one target: the adapter's, with the full-frame aspect where the settings ask.
std::optional<PhotoFit> effectivePhotoFit(const PlatformAdapter& adapter, const ConnectedAccount& account,
    const PostVariant& variant, const AppSettings& settings);

/// The post without fitted photos, GIF videos, captioned copies and shrunk videos, every target pointing
/// at the sources again. Audio renditions, text cards and card backgrounds stay. Files are not touched.
Post withoutFittedPhotos(const Post& post);

/// The post with a fitted copy for every target whose network's limits one of its photos breaks; copies
/// no longer used lose their stored files. A photo that cannot be fitted stays as it is for that target,
/// and so does every photo of a target missing from `networks`. A GIF whose network's fit covers GIFs becomes a
/// video where the compositor can make one.
QCoro::Task<Post> attachFittedPhotos(MediaFolder folder, TargetNetworks networks, Post post, AppSettings settings,
    VideoCompositor* compositor = nullptr);

/// "beach (fitted).jpg" for beach.heic fitted to JPEG.
QString fittedName(const MediaAttachment& source, const QString& mimeType);

} // namespace pelmora
