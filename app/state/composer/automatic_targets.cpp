/*
 * Finds the accounts that automatic targeting manages and the reason a network would be left out
 * for the given media. The reason is worked out from the descriptor and the arguments alone; no
 * account is looked at.
 */
#include "state/composer/automatic_targets.h"

#include "adapters/adapter_registry.h"
#include "state/composer/artwork_targets.h"

#include <algorithm>

namespace pelmora {

std::optional<QString> automaticSkipReason(
    const PlatformDescriptor& descriptor, bool hasText, const MediaList& media, bool textCards)
{
    const MediaRules& rules = descriptor.media;
    MediaList own;
    // Generated media do not count, so a post holding nothing but a generated card is treated as
    // having no media.
    for (const auto& m : media) {
        if (!m.extras->generated)
            own.append(m);
    }
    auto taken = [&rules](const MediaAttachment& m) {
        switch (m.kind()) {
        case MediaKind::video:
            return rules.maxVideos >= 1;
        case MediaKind::audio:
            return rules.maxAudios >= 1 || rules.audioAsVideo;
        case MediaKind::image:
        case MediaKind::gif:
            return rules.maxImages >= 1;
        }
        return false;
    };
    // A video platform needs a moving item it takes; a photo does not satisfy it, even where its
    // rules allow images.
    if (descriptor.isVideoPlatform()) {
        const bool moving = std::any_of(
            own.begin(), own.end(), [&taken](const MediaAttachment& m) { return !m.isImage() && taken(m); });
        if (!moving)
            return QStringLiteral("Needs a video");
        return std::nullopt;
    }
    if (!rules.requiresMedia || std::any_of(own.begin(), own.end(), taken))
        return std::nullopt;
    // A card stands in for missing media, not for unsuitable media: text with an audio file the
    // network does not take still gets a reason.
    if (own.isEmpty() && hasText && textCards && acceptsTextCardImages(descriptor))
        return std::nullopt;
    if (rules.maxImages < 1)
        return QStringLiteral("Needs a video");
    if (rules.maxVideos >= 1)
        return QStringLiteral("Needs a photo or video");
    return QStringLiteral("Needs a photo");
}

QList<ConnectedAccount> automaticTargetCandidates(
    const QList<ConnectedAccount>& accounts, const AdapterRegistry& registry, bool artwork)
{
    QList<ConnectedAccount> out;
    for (const auto& a : accounts) {
        if (a.enabled && a.tier != PlatformTier::handoff && isArtAccount(registry, a) == artwork)
            out.append(a);
    }
    return out;
}

} // namespace pelmora
