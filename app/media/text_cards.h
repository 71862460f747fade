#pragma once

// The family of text cards: a JPEG of the post's words for each target whose network needs a picture (or
// every network that takes one, when the person asks), made once per frame, parameters and words, shared
// by every target that would get the same card, found again by the next pass, and put in the target's
// media list in place of its own media, which come back when the card goes.

#include "media/pending_renditions.h"
#include "media/renditions.h"
#include "model/media_attachment.h"
#include "model/post.h"
#include "settings/app_settings.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace pelmora {

/// A card this system drew: generated, made from no one medium, not a card background.
bool isRenderedTextCard(const MediaAttachment& media);
/// A background photo kept with the post for its cards.
bool isTextCardBackground(const MediaAttachment& media);

/// The post with a card for every target that gets one; the choices not given come from the post's cards,
/// then the settings. Files of cards no longer used are left to `folder.unused` (or deleted at the end of
/// the pass when there is none). A card that cannot be drawn leaves its target with its own media.
QCoro::Task<Post> attachTextCards(MediaFolder folder, TargetNetworks networks, Post post, AppSettings settings,
    std::optional<TextCardRenderChoices> choices = std::nullopt);

} // namespace pelmora
