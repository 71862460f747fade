#include "state/actions/derived_media.h"

#include "platform/debug_console.h"
#include "state/app_services.h"
#include "storage/post_repository.h"
#include "util/exceptions.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace pelmora {

namespace {

/// A family of renditions this build does not make yet: the post passes through unchanged.
Post familyNotBuiltYet(Post post)
{
    return post;
}

} // namespace

Post withoutAudioRenditions(const Post& post, bool)
{
    return familyNotBuiltYet(post);
}

QCoro::Task<Post> attachTextCards(
    std::shared_ptr<AppServices>, Post post, AppSettings, std::optional<TextCardRenderChoices>)
{
    co_return familyNotBuiltYet(std::move(post));
}

QCoro::Task<CaptionChoices> captionChoicesOfSavedPost(std::shared_ptr<AppServices>, Post)
{
    co_return Json::object();
}

QCoro::Task<Post> attachCaptionedPhotos(
    std::shared_ptr<AppServices>, Post post, AppSettings, CaptionChoices, std::optional<Json>, bool)
{
    co_return familyNotBuiltYet(std::move(post));
}

QCoro::Task<Post> attachAudioRenditions(std::shared_ptr<AppServices>, Post post, AppSettings)
{
    co_return familyNotBuiltYet(std::move(post));
}

QCoro::Task<Post> attachShrunkVideos(std::shared_ptr<AppServices>, Post post, AppSettings, ShrinkProgress,
    CancellationSignalPtr cancellation, std::optional<QSet<QString>>)
{
    if (cancellation)
        cancellation->throwIfCancelled();
    co_return familyNotBuiltYet(std::move(post));
}

Post withTextCardChoices(const Post& post, bool, const std::function<std::optional<QString>(const QString&)>&,
    const TextCardStyle&, const NetworkFlags&)
{
    return post;
}

Post withCardDesigns(const Post& post, const std::optional<Json>&, const std::optional<Json>&)
{
    return post;
}

namespace {

/// What one caller asks of the rendition steps, which every caller runs in the one order below.
struct RenditionSteps {
    /// Saving and publishing draw the text cards; the saved-post pipeline finds them made.
    bool textCards = true;
    std::optional<TextCardRenderChoices> cards {};
    /// None: read back from the post's captioned copies.
    std::optional<CaptionChoices> captions {};
    std::optional<Json> captionStyle {};
    bool composeVideos = false;
    ShrinkProgress onProgress {};
    CancellationSignalPtr cancellation {};
    std::optional<QSet<QString>> onlyAccountIds {};
};

QCoro::Task<Post> renditions(
    std::shared_ptr<AppServices> services, Post post, AppSettings settings, RenditionSteps steps)
{
    std::optional<CaptionChoices> captions = std::move(steps.captions);
    // Without new cards the choices are read from the post as stored, before anything changes it.
    if (!captions && !steps.textCards)
        captions = co_await captionChoicesOfSavedPost(services, post);
    post = withoutAudioRenditions(post, true);
    if (steps.textCards)
        post = co_await attachTextCards(services, post, settings, steps.cards);
    if (!captions)
        captions = co_await captionChoicesOfSavedPost(services, post);
    post = co_await attachFittedPhotos(services, post, settings);
    post = co_await attachCaptionedPhotos(services, post, settings, *captions, steps.captionStyle, steps.composeVideos);
    post = co_await attachAudioRenditions(services, post, settings);
    post = co_await attachShrunkVideos(services, post, settings, std::move(steps.onProgress),
        std::move(steps.cancellation), std::move(steps.onlyAccountIds));
    co_return post;
}

} // namespace

QCoro::Task<void> fitPhotosOfSavedPost(std::shared_ptr<AppServices> services, QString postId)
{
    try {
        const PostPtr stored = co_await services->posts()->get(postId);
        if (!stored)
            co_return;
        if (std::all_of(stored->media.begin(), stored->media.end(), [](const auto& m) { return m.generated; }))
            co_return;
        RenditionSteps steps;
        steps.textCards = false;
        const Post post = co_await renditions(services, *stored, services->settings(), std::move(steps));
        co_await services->posts()->upsert(std::make_shared<const Post>(post));
    } catch (...) {
        debugPrint(QStringLiteral("Could not fit the photos of ") + postId + QStringLiteral(": ")
            + exceptionMessage(std::current_exception()));
    }
}

QCoro::Task<Post> prepareMedia(std::shared_ptr<AppServices> services, Post post, AppSettings settings,
    MediaChoices choices, ShrinkProgress onProgress, CancellationSignalPtr cancellation,
    std::optional<QSet<QString>> onlyAccountIds)
{
    RenditionSteps steps;
    steps.cards = std::move(choices.cards);
    steps.captions = std::move(choices.captions);
    steps.captionStyle = std::move(choices.captionStyle);
    steps.composeVideos = choices.composeVideos;
    steps.onProgress = std::move(onProgress);
    steps.cancellation = std::move(cancellation);
    steps.onlyAccountIds = std::move(onlyAccountIds);
    co_return co_await renditions(std::move(services), std::move(post), std::move(settings), std::move(steps));
}

MediaChoices mediaChoicesOf(const ComposerState& state)
{
    MediaChoices choices;
    TextCardRenderChoices cards;
    cards.theme = state.textCardTheme;
    cards.font = state.textCardFont;
    cards.branded = state.textCardBranded;
    cards.alignment = state.textCardAlignment;
    cards.handle = state.textCardHandle;
    cards.background = state.textCardBackground.value_or(Json::object());
    cards.customFont = state.textCardCustomFont;
    cards.design = state.textCardDesign;
    cards.cardStyle = state.textCardStyle;
    choices.cards = cards;
    CaptionChoices captions = Json::object();
    for (const auto& [networkId, on] : state.captionOnPhoto)
        captions[networkId.toStdString()] = on;
    choices.captions = captions;
    choices.captionStyle = state.captionStyle;
    choices.composeVideos = true;
    return choices;
}

} // namespace pelmora
