#pragma once

// The family of captioned copies: for an Instagram or TikTok account whose caption-on-photo choice is on,
// the first photo of its post (or each photo heading a paragraph) gets a copy with the caption written on
// it, an Instagram story its own copy, and, with the caption in a block above, the first video a copy in
// the network's 9:16 frame made by the host's compositor. Copies are keyed by what they were drawn from,
// shared by every target with the same key, found again by the next pass, and their files are deleted only
// once the post that stopped naming them is saved (the folder's `unused`).

#include "media/caption_style.h"
#include "media/renditions.h"
#include "model/post.h"
#include "settings/app_settings.h"
#include "util/delay.h"
#include "util/json.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace pelmora {

/// Caption choices: network id to whether the caption goes on that network's photos; a network missing
/// here follows the setting "captionPhotoPlatforms".
using CaptionChoices = Json;

/// False for every network but "instagram" and "tiktok"; for those, the choice when there is one, else
/// the setting.
bool captionOnPhotoFor(const QString& networkId, const AppSettings& settings, const CaptionChoices& choices);
/// The style of the map, else the settings' default style.
CaptionStyle captionStyleFor(const std::optional<Json>& style, const AppSettings& settings);
/// The style JSON read back from the post's captioned copies; the default style's JSON when a copy
/// carries no style; none without captioned copies.
std::optional<Json> captionStyleOfPost(const Post& post);
/// The choices read back from a saved post, given each target's network (none for an unknown account).
CaptionChoices captionChoicesOfPost(
    const Post& post, const std::function<std::optional<QString>(const QString& accountId)>& networkIdOf);
/// `captionChoicesOfPost` with the networks of the targets' accounts.
CaptionChoices captionChoicesOfSavedPost(const Post& post, const TargetNetworks& networks);

/// The words written for a target: the style's own text trimmed, else the post's words for the target
/// without trailing hashtag and link lines, trimmed; empty means no caption.
QString captionWordsFor(const Post& post, const PostTarget& target, const CaptionStyle& style);

/// "beach (captioned).jpg" for beach.heic; "(captioned).mp4" for a video.
QString captionedName(const MediaAttachment& media);
QString captionedVideoName(const MediaAttachment& media);

/// How one pass waits for a drawing.
struct CaptionPassOptions {
    /// Without it, a copy that was not made before is not composed: an earlier one is looked for under
    /// its other forms and kept.
    bool composeVideos = true;
    /// Measures the 20 s a photo may take (tests); none: a platform timer.
    Delay delay {};
    std::chrono::milliseconds limit { 20000 };
};

/// The post with its captioned copies brought up to date. The targets must name the person's own media
/// or fitted photos; earlier captioned copies still in the post's media are found for reuse. A copy that
/// cannot be made leaves the target with what it had (the person is told through `renderWarning` where
/// the pass gives a reason).
QCoro::Task<Post> attachCaptionedPhotos(RenditionInputs inputs, Post post, AppSettings settings, CaptionChoices choices,
    std::optional<Json> style, CaptionPassOptions options = {});

} // namespace pelmora
