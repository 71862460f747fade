#include "state/font_remake.h"

#include "media/rendition_pipeline.h"
#include "media/renditions.h"
#include "media/text_cards.h"
#include "platform/debug_console.h"
#include "state/actions/derived_media.h"
#include "state/app_services.h"
#include "state/post_store.h"
#include "storage/post_repository.h"
#include "util/exceptions.h"

#include <utility>

namespace pelmora {

namespace {

bool familyIs(const Json& map, const QString& family)
{
    if (!map.is_object())
        return false;
    const auto it = map.find("family");
    return it != map.end() && it->is_string()
        && QString::fromStdString(it->get<std::string>()).compare(family, Qt::CaseInsensitive) == 0;
}

bool flagged(const Json& params, const char* key)
{
    const auto it = params.find(key);
    return it != params.end() && it->is_boolean() && it->get<bool>();
}

/// The drawn post, while the stored post is still the one it was drawn from and the drawing changed it;
/// else nothing is stored.
QCoro::Task<PostPtr> unlessChanged(PostPtr read, PostPtr drawn, PostPtr current)
{
    const Json before = read->toJson();
    if (!current || current->toJson() != before || drawn->toJson() == before)
        co_return PostPtr();
    co_return drawn;
}

/// Deletes the files of the media `drawn` holds and `read` did not: what a drawing made that is not stored.
QCoro::Task<void> discardDrawn(std::shared_ptr<AppStorage> storage, Post read, Post drawn)
{
    UnusedRenditions made;
    for (const MediaAttachment& media : std::as_const(drawn.media)) {
        if (!mediaById(read, media.id))
            made.add(media);
    }
    auto discarding = made.discard(std::move(storage));
    co_await std::move(discarding);
}

} // namespace

bool drawnWithoutFont(const MediaAttachment& media, const QString& family)
{
    if (!media.extras->renderParameters || !media.extras->renderParameters->is_object())
        return false;
    const Json& params = *media.extras->renderParameters;
    if (flagged(params, "customFontFallback")) {
        const auto font = params.find("customFont");
        if (font != params.end() && familyIs(*font, family))
            return true;
    }
    if (flagged(params, "designFontFallback"))
        return true;
    if (flagged(params, "fontFallback")) {
        const auto style = params.find("style");
        if (style != params.end() && style->is_object()) {
            const auto font = style->find("customFont");
            if (font != style->end() && familyIs(*font, family))
                return true;
        }
    }
    return false;
}

QList<PostToRemake> postsDrawnWithout(const QList<PostPtr>& posts, const QString& family)
{
    QList<PostToRemake> out;
    for (const PostPtr& post : posts) {
        if (!post || (post->status != PostStatus::draft && post->status != PostStatus::scheduled)
            || post->hasHeldTargets())
            continue;
        PostToRemake remake { post, false };
        bool any = false;
        for (const MediaAttachment& media : post->media) {
            if (!drawnWithoutFont(media, family))
                continue;
            any = true;
            remake.cards = remake.cards || isRenderedTextCard(media);
        }
        if (any)
            out.append(remake);
    }
    return out;
}

QCoro::Task<int> remakePicturesDrawnWithout(std::shared_ptr<AppServices> services, QString family)
{
    QList<PostToRemake> remakes;
    try {
        const auto posts = services->posts();
        auto reading = posts->all();
        const QList<PostPtr> all = co_await std::move(reading);
        remakes = postsDrawnWithout(all, family);
    } catch (...) {
        debugPrint(QStringLiteral("Could not look through the saved posts: %1")
                       .arg(exceptionMessage(std::current_exception())));
        co_return 0;
    }
    int count = 0;
    for (const PostToRemake& remake : std::as_const(remakes)) {
        try {
            RenditionSteps steps;
            steps.textCards = remake.cards;
            steps.shrinkVideos = false;
            steps.renderSound = false;
            auto reading = renditionInputsOf(services, *remake.post);
            RenditionInputs inputs = co_await std::move(reading);
            const std::shared_ptr<UnusedRenditions> unused = inputs.folder.unused;
            auto drawing = renditionsOf(std::move(inputs), *remake.post, services->settings(), std::move(steps));
            const Post drawn = co_await std::move(drawing);
            const auto posts = services->posts();
            const PostPtr saved = std::make_shared<const Post>(drawn);
            PostUpdate change
                = [read = remake.post, saved](PostPtr current) { return unlessChanged(read, saved, current); };
            auto saving = posts->update(remake.post->id, std::move(change));
            const PostPtr stored = co_await std::move(saving);
            if (stored != saved) {
                // Nothing new was drawn, or the post changed while its pictures were drawn (the person saved
                // it, a run took it): it stays as it is now, and what was drawn for the older post goes.
                auto discarding = discardDrawn(services->storage(), *remake.post, drawn);
                co_await std::move(discarding);
                continue;
            }
            if (unused) {
                auto discarding = unused->discard(services->storage());
                co_await std::move(discarding);
            }
            ++count;
        } catch (...) {
            debugPrint(QStringLiteral("Could not make the pictures of %1 again: %2")
                           .arg(remake.post->id, exceptionMessage(std::current_exception())));
        }
    }
    co_return count;
}

} // namespace pelmora
