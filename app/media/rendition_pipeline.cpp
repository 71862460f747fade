/*
 * Takes a post through the media passes in a fixed order, each pass working on the post the
 * previous one returned. prepareMedia only translates its arguments into RenditionSteps and leaves
 * the work to renditionsOf. The post travels by value, so an exception from a pass leaves the
 * caller's own copy as it was.
 */
#include "media/rendition_pipeline.h"

#include <utility>

namespace pelmora {

QCoro::Task<Post> renditionsOf(RenditionInputs inputs, Post post, AppSettings settings, RenditionSteps steps)
{
    std::optional<CaptionChoices> captions = std::move(steps.captions);
    // Without new cards the choices are read from the post as stored, before anything changes it.
    if (!captions && !steps.textCards)
        captions = captionChoicesOfSavedPost(post, inputs.networks);
    post = withoutAudioRenditions(post, true);
    if (steps.textCards) {
        TextCardPassOptions cardPass;
        cardPass.cancellation = steps.cancellation;
        cardPass.onlyAccountIds = steps.onlyAccountIds;
        cardPass.renderWarning = inputs.renderWarning;
        post = co_await attachTextCards(inputs.folder, inputs.networks, post, settings, steps.cards, cardPass);
    }
    // Still empty only when the card pass ran without given choices; they are then read from the
    // post that pass returned.
    if (!captions)
        captions = captionChoicesOfSavedPost(post, inputs.networks);
    post = co_await attachFittedPhotos(inputs.folder, inputs.networks, post, settings, inputs.compositor);
    CaptionPassOptions captionPass;
    captionPass.composeVideos = steps.composeVideos;
    post = co_await attachCaptionedPhotos(inputs, post, settings, *captions, steps.captionStyle, captionPass);
    // The signal and the account set are copied here, because the video step below still needs
    // them and moves them away.
    AudioRenditionOptions sound { steps.renderSound, steps.cancellation, steps.onlyAccountIds };
    post = co_await attachAudioRenditions(inputs, post, settings, std::move(sound));
    if (steps.shrinkVideos) {
        post = co_await attachShrunkVideos(inputs, post, settings, std::move(steps.onProgress),
            std::move(steps.cancellation), std::move(steps.onlyAccountIds));
    }
    co_return post;
}

// Sets neither textCards, shrinkVideos nor renderSound, so all three keep their default of true
// and every step runs.
QCoro::Task<Post> prepareMedia(RenditionInputs inputs, Post post, AppSettings settings, MediaChoices choices,
    ShrinkProgress onProgress, CancellationSignalPtr cancellation, std::optional<QSet<QString>> onlyAccountIds)
{
    RenditionSteps steps;
    steps.cards = std::move(choices.cards);
    steps.captions = std::move(choices.captions);
    steps.captionStyle = std::move(choices.captionStyle);
    steps.composeVideos = choices.composeVideos;
    steps.onProgress = std::move(onProgress);
    steps.cancellation = std::move(cancellation);
    steps.onlyAccountIds = std::move(onlyAccountIds);
    co_return co_await renditionsOf(std::move(inputs), std::move(post), std::move(settings), std::move(steps));
}

} // namespace pelmora
