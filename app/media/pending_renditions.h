#pragma once

// The composer's card choices a save hands to the text cards. The designs a post stores are written and
// read by card_designs.h.

#include "media/card_designs.h"
#include "media/text_card_choices.h"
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

} // namespace pelmora
