#pragma once

#include "settings/setting_enums.h"
#include "util/enum_names.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace pelmora {

// The vocabulary shared by the classic card, the designed card, the captions and their editors. The theme,
// font, alignment, shape and layout enumerations live with the settings that store them.

/// A per-network card choice kept in a variant's options under "textCardChoice".
enum class TextCardChoice { card, text };
/// The words colour over a background photo.
enum class TextCardTextColor { automatic, white, black };
/// Where the words sit in their area.
enum class TextCardTextPosition { top, center, bottom };
/// Where the handle goes on a classic card.
enum class TextCardHandlePosition { automatic, bottomLeft, bottomCenter, bottomRight, topLeft, topCenter, topRight };
/// How a background photo fills the card.
enum class TextCardBackgroundFit { cover, contain };

template<>
inline constexpr std::array enumNames<TextCardChoice> = {
    EnumName<TextCardChoice> { TextCardChoice::card, "card" },
    EnumName<TextCardChoice> { TextCardChoice::text, "text" },
};
template<>
inline constexpr std::array enumNames<TextCardTextColor> = {
    EnumName<TextCardTextColor> { TextCardTextColor::automatic, "automatic" },
    EnumName<TextCardTextColor> { TextCardTextColor::white, "white" },
    EnumName<TextCardTextColor> { TextCardTextColor::black, "black" },
};
template<>
inline constexpr std::array enumNames<TextCardTextPosition> = {
    EnumName<TextCardTextPosition> { TextCardTextPosition::top, "top" },
    EnumName<TextCardTextPosition> { TextCardTextPosition::center, "center" },
    EnumName<TextCardTextPosition> { TextCardTextPosition::bottom, "bottom" },
};
template<>
inline constexpr std::array enumNames<TextCardHandlePosition> = {
    EnumName<TextCardHandlePosition> { TextCardHandlePosition::automatic, "automatic" },
    EnumName<TextCardHandlePosition> { TextCardHandlePosition::bottomLeft, "bottomLeft" },
    EnumName<TextCardHandlePosition> { TextCardHandlePosition::bottomCenter, "bottomCenter" },
    EnumName<TextCardHandlePosition> { TextCardHandlePosition::bottomRight, "bottomRight" },
    EnumName<TextCardHandlePosition> { TextCardHandlePosition::topLeft, "topLeft" },
    EnumName<TextCardHandlePosition> { TextCardHandlePosition::topCenter, "topCenter" },
    EnumName<TextCardHandlePosition> { TextCardHandlePosition::topRight, "topRight" },
};
template<>
inline constexpr std::array enumNames<TextCardBackgroundFit> = {
    EnumName<TextCardBackgroundFit> { TextCardBackgroundFit::cover, "cover" },
    EnumName<TextCardBackgroundFit> { TextCardBackgroundFit::contain, "contain" },
};

/// The label the designer and the settings show for each value.
QString textCardLabel(TextCardTheme value);
QString textCardLabel(TextCardFont value);
QString textCardLabel(TextCardTextColor value);
QString textCardLabel(TextCardTextPosition value);
QString textCardLabel(TextCardShape value);
QString textCardLabel(TextCardLayout value);
QString textCardLabel(TextCardHandlePosition value);
QString textCardLabel(TextCardBackgroundFit value);

/// The card colour of a theme (ARGB).
std::uint32_t textCardThemeColour(TextCardTheme theme);
/// The words and handle colour of a theme (ARGB).
std::uint32_t textCardThemeWordsColour(TextCardTheme theme);

/// A font variation: a four-letter axis tag and its value.
struct FontVariation {
    QString axis;
    double value = 0;
    friend bool operator==(const FontVariation&, const FontVariation&) = default;
};

/// A text style as plain values, free of the toolkit so that it can be compared and passed to workers.
struct CardTextStyle {
    QString family;
    QStringList fallbackFamilies;
    int weight = 400;
    bool italic = false;
    /// In pixels.
    double letterSpacing = 0;
    /// In pixels.
    double fontSize = 0;
    /// A factor of the font size.
    double lineHeight = 1;
    std::vector<FontVariation> variations;
    std::uint32_t colour = 0xFF000000u;
    /// In pixels; above 0 only the letters' outline is drawn, a stroke this wide in `colour` with round joins.
    double strokeWidth = 0;
    friend bool operator==(const CardTextStyle&, const CardTextStyle&) = default;
};

/// The families asked for after a card font's own, for emoji and scripts the font lacks.
const QStringList& textCardFallbackFamilies();

/// The constants of a built-in card font.
struct TextCardFontInfo {
    QString family;
    QStringList fallbackFamilies;
    int weight = 400;
    /// A factor of the font size.
    double letterSpacing = 0;
    std::vector<FontVariation> variations;
};
TextCardFontInfo textCardFontInfo(TextCardFont font);

/// The empty text for `original`, else "font-" and the value's name; it goes into card paths and file names.
QString textCardFontMarker(TextCardFont font);
/// `platform` replaced by the network's own font; every other value as it is.
TextCardFont resolvedTextCardFont(TextCardFont font, const QString& networkId);
/// The text style of a card font: its family, its fallbacks then the card fallback list, weight, spacing.
CardTextStyle textCardFontStyle(TextCardFont font, std::uint32_t colour, double fontSize, double lineHeight);

/// The card's own size, none for `automatic`.
std::optional<QSize> textCardShapeSize(TextCardShape shape);
/// Width over height of the shape's size, none for `automatic`.
std::optional<double> textCardShapeAspect(TextCardShape shape);

} // namespace pelmora
