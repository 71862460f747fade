#include "media/card_designs.h"

#include "media/renditions.h"

namespace pelmora {

namespace {

constexpr const char* cardDesignsTextKey = "textCardDesign";
constexpr const char* cardDesignsAudioKey = "audioCardDesign";

std::optional<Json> storedCardDesignOf(const Post& post, const char* key)
{
    for (const auto& target : post.targets) {
        const Json& extra = target.overrides.extra;
        if (!extra.is_object())
            continue;
        const auto it = extra.find(key);
        if (it != extra.end() && it->is_object())
            return *it;
    }
    return std::nullopt;
}

} // namespace

std::optional<Json> textCardDesignChoiceOfPost(const Post& post)
{
    return storedCardDesignOf(post, cardDesignsTextKey);
}

std::optional<Json> audioCardDesignChoiceOfPost(const Post& post)
{
    return storedCardDesignOf(post, cardDesignsAudioKey);
}

std::optional<Json> audioCardDesignOfPost(const Post& post)
{
    if (auto stored = audioCardDesignChoiceOfPost(post))
        return stored;
    for (const auto& m : post.media) {
        if (!m.generated || renderKindOf(m) != QStringLiteral("audioVideo"))
            continue;
        const auto it = m.renderParameters->find("design");
        if (it != m.renderParameters->end() && it->is_object())
            return *it;
        return Json::object();
    }
    return std::nullopt;
}

std::optional<CardDesign> effectiveCardDesign(const std::optional<Json>& own, const Json& defaultDesign)
{
    return CardDesign::tryParse(own ? *own : defaultDesign);
}

PostOverrides withoutCardDesigns(const PostOverrides& overrides)
{
    const Json& extra = overrides.extra;
    if (!extra.is_object() || (!extra.contains(cardDesignsTextKey) && !extra.contains(cardDesignsAudioKey)))
        return overrides;
    PostOverrides out = overrides;
    out.extra.erase(cardDesignsTextKey);
    out.extra.erase(cardDesignsAudioKey);
    return out;
}

Post withCardDesigns(
    const Post& post, const std::optional<Json>& audioCardDesign, const std::optional<Json>& textCardDesign)
{
    QList<PostTarget> targets = post.targets;
    for (auto& target : targets) {
        target.overrides = withoutCardDesigns(target.overrides);
        if (!textCardDesign && !audioCardDesign)
            continue;
        Json& extra = target.overrides.extra;
        if (!extra.is_object())
            extra = Json::object();
        if (textCardDesign)
            extra[cardDesignsTextKey] = *textCardDesign;
        if (audioCardDesign)
            extra[cardDesignsAudioKey] = *audioCardDesign;
    }
    PostChanges changes;
    changes.targets = std::move(targets);
    return post.copyWith(changes);
}

} // namespace pelmora
