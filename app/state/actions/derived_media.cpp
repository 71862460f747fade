/*
 * Gathers what the rendition steps work from: stored accounts with their adapters on one side, the
 * composer's settings on the other. The first function waits on the account store and the second
 * is a plain copy of state.
 */
#include "state/actions/derived_media.h"

#include "adapters/adapter_registry.h"
#include "platform/video_compositor.h"
#include "state/app_services.h"
#include "state/character_data.h"
#include "storage/account_repository.h"

#include <optional>
#include <utility>

namespace pelmora {

// Both parameters are taken by value, so the coroutine owns them across its waits.
QCoro::Task<RenditionInputs> renditionInputsOf(std::shared_ptr<AppServices> services, Post post)
{
    RenditionInputs inputs;
    // The files of renditions no longer used are deleted by the caller once the post is saved.
    inputs.folder = MediaFolder { services->storage(), services->mediaLibrary(), std::make_shared<UnusedRenditions>() };
    inputs.renderWarning = [](const QString& text) { reportRenderWarning(text); };
    inputs.compositor = &VideoCompositor::instance();
    for (const auto& target : post.targets) {
        // Two targets on the same account share one entry, so once that is stored the second skips
        // the lookup.
        if (inputs.networks.contains(target.accountId))
            continue;
        const std::optional<ConnectedAccount> account = co_await services->accounts()->get(target.accountId);
        // A target whose account is gone, or whose platform has no adapter, gets no entry; readers
        // of `networks` must expect gaps.
        if (!account)
            continue;
        std::shared_ptr<PlatformAdapter> adapter = services->registry()->byId(account->platformId);
        if (adapter)
            inputs.networks.insert(target.accountId, TargetNetwork { *account, std::move(adapter) });
    }
    co_return inputs;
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
    // Starting from an object keeps the result an object even when no network has a choice; a
    // network set to true becomes one key with the value true.
    CaptionChoices captions = Json::object();
    for (const auto& [networkId, on] : state.captionOnPhoto)
        captions[networkId.toStdString()] = on;
    choices.captions = captions;
    choices.captionStyle = state.captionStyle;
    choices.composeVideos = true;
    return choices;
}

} // namespace pelmora
