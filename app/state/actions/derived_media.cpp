#include "state/actions/derived_media.h"

#include "state/app_services.h"

namespace pelmora {

Post withoutAudioRenditions(const Post& post, bool)
{
    return post;
}

QCoro::Task<Post> attachTextCards(std::shared_ptr<AppServices>, Post post, AppSettings,
                                  std::optional<TextCardRenderChoices>)
{
    co_return post;
}

QCoro::Task<CaptionChoices> captionChoicesOfSavedPost(std::shared_ptr<AppServices>, Post)
{
    co_return Json::object();
}

QCoro::Task<Post> attachFittedPhotos(std::shared_ptr<AppServices>, Post post, AppSettings)
{
    co_return post;
}

QCoro::Task<Post> attachCaptionedPhotos(std::shared_ptr<AppServices>, Post post, AppSettings, CaptionChoices,
                                        std::optional<Json>, bool)
{
    co_return post;
}

QCoro::Task<Post> attachAudioRenditions(std::shared_ptr<AppServices>, Post post, AppSettings)
{
    co_return post;
}

QCoro::Task<Post> attachShrunkVideos(std::shared_ptr<AppServices>, Post post, AppSettings, ShrinkProgress,
                                     CancellationSignalPtr cancellation, std::optional<QSet<QString>>)
{
    if (cancellation)
        cancellation->throwIfCancelled();
    co_return post;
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

} // namespace pelmora
