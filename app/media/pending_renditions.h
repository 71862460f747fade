#pragma once

// The rendition families this build does not make yet: the card choices stored in a post's targets.
// Each step below hands the post
// on unchanged (and the readers give nothing), so that every caller already runs each step in its place
// and gets the family as soon as it is built.

#include "media/text_card_style.h"
#include "model/post.h"
#include "settings/app_settings.h"
#include "settings/setting_enums.h"
#include "util/cancellation.h"
#include "util/json.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace pelmora {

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

/// The post with the choice of a card on every network in each target (when it is on); the style and the
/// with-text choices are not kept in the targets yet.
Post withTextCardChoices(const Post& post, bool everyNetwork,
    const std::function<std::optional<QString>(const QString& accountId)>& networkIdOf, const TextCardStyle& style,
    const NetworkFlags& withText);
/// Not built yet: the post as it is, without card designs.
Post withCardDesigns(
    const Post& post, const std::optional<Json>& audioCardDesign, const std::optional<Json>& textCardDesign);

} // namespace pelmora
