#pragma once

#include "media/text_card_enums.h"
#include "media/text_card_layout.h"

#include <QSize>
#include <QString>

#include <optional>

namespace pelmora {

// The size a card has on each network, the frame it is delivered in and the safe area that keeps the
// words clear of a network's buttons on tall frames.

/// A story card is 1080 × 1920 everywhere; a feed card has the network's own size.
QSize textCardSize(const QString& networkId, bool story = false);
/// The picture a network gets for a feed card of the chosen shape, within the network's accepted aspects.
QSize textCardFrameSize(const QString& networkId, bool fillsFrame, std::optional<double> highestAspect,
    std::optional<double> lowestAspect, TextCardShape shape);
/// The insets, in card units, for the network's buttons on a tall card; all zero otherwise.
CardInsets textCardSafeArea(const QString& networkId, std::optional<QSize> size = std::nullopt, bool story = false);
/// "pelmora-text-card-<theme>[-plain][-<font marker>][-safe].jpg".
QString textCardFileName(TextCardTheme theme, bool branded, TextCardFont font, bool safe = false);

} // namespace pelmora
