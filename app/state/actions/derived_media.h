#pragma once

// The media a saved post derives from its own (text cards, fitted and captioned photos, sound renditions,
// smaller videos), the card choices stored in its targets, and the order in which every caller runs the
// families. Fitted photos are made (state/fitted_photos); the other families are not built yet: their
// steps hand the post back unchanged, so that each caller already runs every step in its place.

#include "model/post.h"
#include "publish/app_settings.h"
#include "state/composer/composer_state.h"
#include "state/fitted_photos.h"
#include "util/cancellation.h"
#include "util/json.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class AppServices;

/// The composer's card choices that a save hands to the text cards.
struct TextCardRenderChoices {
    std::optional<TextCardTheme> theme {};
    std::optional<TextCardFont> font {};
    NetworkFlags branded;
    std::optional<TextCardAlignment> alignment {};
    NetworkFlags handle;
    Json background = Json::object();
    std::optional<Json> customFont {};
    std::optional<Json> design {};
    std::optional<TextCardStyle> cardStyle {};
};

/// Caption choices by account id.
using CaptionChoices = Json;
using ShrinkProgress = std::function<void(const QString& accountId, const QString& text)>;

Post withoutAudioRenditions(const Post& post, bool keepFiles);
QCoro::Task<Post> attachTextCards(std::shared_ptr<AppServices> services, Post post, AppSettings settings,
    std::optional<TextCardRenderChoices> choices = std::nullopt);
QCoro::Task<CaptionChoices> captionChoicesOfSavedPost(std::shared_ptr<AppServices> services, Post post);
QCoro::Task<Post> attachCaptionedPhotos(std::shared_ptr<AppServices> services, Post post, AppSettings settings,
    CaptionChoices choices, std::optional<Json> style, bool composeVideos);
QCoro::Task<Post> attachAudioRenditions(std::shared_ptr<AppServices> services, Post post, AppSettings settings);
/// Stops with the cancellation error when the signal is cancelled.
QCoro::Task<Post> attachShrunkVideos(std::shared_ptr<AppServices> services, Post post, AppSettings settings,
    ShrinkProgress onProgress, CancellationSignalPtr cancellation, std::optional<QSet<QString>> onlyAccountIds);
/// The composer's card choices stored in the targets.
Post withTextCardChoices(const Post& post, bool everyNetwork,
    const std::function<std::optional<QString>(const QString& accountId)>& networkIdOf, const TextCardStyle& style,
    const NetworkFlags& withText);
Post withCardDesigns(
    const Post& post, const std::optional<Json>& audioCardDesign, const std::optional<Json>& textCardDesign);

/// Brings the renditions of the stored post up to date and saves it, before a scheduled or background
/// run publishes it. Never throws: a failure leaves the stored post as it was, with one debug line.
QCoro::Task<void> fitPhotosOfSavedPost(std::shared_ptr<AppServices> services, QString postId);

/// The choices one preparation of a post's media works from: the composer's when it hands its post
/// straight to a run, else those stored in the post.
struct MediaChoices {
    std::optional<TextCardRenderChoices> cards {};
    /// None: the caption choices stored in the post's targets.
    std::optional<CaptionChoices> captions {};
    std::optional<Json> captionStyle {};
    bool composeVideos = false;
};

/// The composer's own choices.
MediaChoices mediaChoicesOf(const ComposerState& state);

/// Every derivation a run needs, in one pass: text cards, fitted and captioned photos, sound renditions
/// and, for the run's accounts, smaller videos. Stops with the cancellation error when the signal is
/// cancelled.
QCoro::Task<Post> prepareMedia(std::shared_ptr<AppServices> services, Post post, AppSettings settings,
    MediaChoices choices, ShrinkProgress onProgress, CancellationSignalPtr cancellation,
    std::optional<QSet<QString>> onlyAccountIds);
using MediaPreparation = std::function<QCoro::Task<Post>(std::shared_ptr<AppServices> services, Post post,
    AppSettings settings, MediaChoices choices, ShrinkProgress onProgress, CancellationSignalPtr cancellation,
    std::optional<QSet<QString>> onlyAccountIds)>;

} // namespace pelmora
