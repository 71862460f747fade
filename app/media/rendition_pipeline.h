#pragma once

// The order in which every caller runs the rendition families over a post: text cards, fitted and
// captioned photos, sound renditions and smaller videos. The caller gathers the inputs from its stores
// and stores what comes back; the pipeline itself touches only the media folder.

#include "media/audio_renditions.h"
#include "media/captioned_media.h"
#include "media/fitted_photos.h"
#include "media/pending_renditions.h"
#include "media/renditions.h"
#include "media/shrunk_videos.h"
#include "media/text_cards.h"
#include "model/post.h"
#include "settings/app_settings.h"
#include "util/cancellation.h"
#include "util/json.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace pelmora {

/// The choices one preparation of a post's media works from: the composer's when it hands its post
/// straight to a run, else those stored in the post.
struct MediaChoices {
    std::optional<TextCardRenderChoices> cards {};
    /// None: the caption choices stored in the post's targets.
    std::optional<CaptionChoices> captions {};
    std::optional<Json> captionStyle {};
    bool composeVideos = false;
};

/// What one caller asks of the rendition steps, which every caller runs in the one order of
/// `renditionsOf`.
struct RenditionSteps {
    /// Saving and publishing draw the text cards; the saved-post pipeline finds them made.
    bool textCards = true;
    /// A plain save of a draft leaves the videos as they are; a run or a scheduled post shrinks them.
    bool shrinkVideos = true;
    /// Saving and publishing make the sound renditions that are missing; the saved-post pipeline only reuses.
    bool renderSound = true;
    std::optional<TextCardRenderChoices> cards {};
    /// None: read back from the post's captioned copies.
    std::optional<CaptionChoices> captions {};
    std::optional<Json> captionStyle {};
    bool composeVideos = false;
    ShrinkProgress onProgress {};
    CancellationSignalPtr cancellation {};
    std::optional<QSet<QString>> onlyAccountIds {};
};

/// The post with its renditions brought up to date, step by step. Stops with the cancellation error when
/// the signal is cancelled.
QCoro::Task<Post> renditionsOf(RenditionInputs inputs, Post post, AppSettings settings, RenditionSteps steps);

/// Every derivation a run needs, in one pass: text cards, fitted and captioned photos, sound renditions
/// and, for the run's accounts, smaller videos. Stops with the cancellation error when the signal is
/// cancelled.
QCoro::Task<Post> prepareMedia(RenditionInputs inputs, Post post, AppSettings settings, MediaChoices choices,
    ShrinkProgress onProgress, CancellationSignalPtr cancellation, std::optional<QSet<QString>> onlyAccountIds);
using MediaPreparation
    = std::function<QCoro::Task<Post>(RenditionInputs inputs, Post post, AppSettings settings, MediaChoices choices,
        ShrinkProgress onProgress, CancellationSignalPtr cancellation, std::optional<QSet<QString>> onlyAccountIds)>;

} // namespace pelmora
