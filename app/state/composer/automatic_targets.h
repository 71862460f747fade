#pragma once

#include "media/text_card_selection.h"
#include "model/connected_account.h"
#include "model/media_attachment.h"
#include "model/platform_descriptor.h"

#include <QList>
#include <QString>

#include <optional>

namespace pelmora {

class AdapterRegistry;

/// Why a network cannot take a post of these media ("Needs a video", "Needs a photo or video",
/// "Needs a photo"), or none. Only the person's own media count; with text cards on, a text post may go
/// as a card to a network that requires an image.
std::optional<QString> automaticSkipReason(
    const PlatformDescriptor& descriptor, bool hasText, const MediaList& media, bool textCards);

/// The accounts the automatic rule manages, in list order: enabled, not of the hand-off tier, and of the
/// post's kind (art accounts for an artwork post, the others otherwise).
QList<ConnectedAccount> automaticTargetCandidates(
    const QList<ConnectedAccount>& accounts, const AdapterRegistry& registry, bool artwork);

} // namespace pelmora
