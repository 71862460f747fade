#pragma once

#include "model/text_keyed_map.h"
#include "settings/setting_enums.h"
#include "util/enum_names.h"
#include "util/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace pelmora {

// The few parts of the text-card engine the composer needs to keep its choices: the classic card style,
// what the composer reads of a background photo and of a designed card, and colour contrast. The card
// engine proper (layout, rendering, designs) builds on these.

/// Network id → a yes or no of a per-network choice.
using NetworkFlags = TextKeyedMap<bool>;

/// Where the handle sits on a classic card.
enum class TextCardHandlePosition { automatic, top, bottom };
/// Where the words sit on a card.
enum class TextCardTextPosition { top, center, bottom };
/// The words colour over a background photo.
enum class TextCardTextColor { automatic, white, black };

template<>
inline constexpr std::array enumNames<TextCardHandlePosition> = {
    EnumName<TextCardHandlePosition> { TextCardHandlePosition::automatic, "automatic" },
    EnumName<TextCardHandlePosition> { TextCardHandlePosition::top, "top" },
    EnumName<TextCardHandlePosition> { TextCardHandlePosition::bottom, "bottom" },
};
template<>
inline constexpr std::array enumNames<TextCardTextPosition> = {
    EnumName<TextCardTextPosition> { TextCardTextPosition::top, "top" },
    EnumName<TextCardTextPosition> { TextCardTextPosition::center, "center" },
    EnumName<TextCardTextPosition> { TextCardTextPosition::bottom, "bottom" },
};
template<>
inline constexpr std::array enumNames<TextCardTextColor> = {
    EnumName<TextCardTextColor> { TextCardTextColor::automatic, "automatic" },
    EnumName<TextCardTextColor> { TextCardTextColor::white, "white" },
    EnumName<TextCardTextColor> { TextCardTextColor::black, "black" },
};

/// The style of a classic text card. Colours are 32-bit ARGB; an unset colour follows the theme.
struct TextCardStyle {
    double textSize = 1.0;
    double lineSpacing = 1.3;
    double margin = 92;
    double handleSize = 1.0;
    TextCardHandlePosition handlePosition = TextCardHandlePosition::automatic;
    TextCardShape shape = TextCardShape::automatic;
    TextCardLayout layout = TextCardLayout::full;
    std::optional<std::uint32_t> textColor {};
    std::optional<std::uint32_t> backgroundColor {};
    std::optional<std::uint32_t> handleColor {};
    std::optional<TextCardTextPosition> textPosition {};

    /// Without its text and card colours.
    TextCardStyle withoutColours() const;
    /// The style's own card colour, else the given one.
    std::uint32_t backgroundColorOr(std::uint32_t colour) const { return backgroundColor.value_or(colour); }

    /// The set fields; unset optional ones are left out.
    Json toJson() const;
    /// Never fails: anything unreadable takes the field's default (the default style for a non-object).
    static TextCardStyle fromJson(const Json& json);

    friend bool operator==(const TextCardStyle&, const TextCardStyle&) = default;
};

/// The card colour of a theme.
std::uint32_t textCardThemeColour(TextCardTheme theme);

/// The WCAG 2 contrast ratio of two ARGB colours (alpha ignored): (L1 + 0.05) / (L2 + 0.05).
double textCardContrast(std::uint32_t a, std::uint32_t b);

/// What the composer reads of a card's background photo; the stored map keeps everything else.
struct TextCardBackground {
    QString photoId;
    TextCardTextColor textColor = TextCardTextColor::automatic;
    TextCardTextPosition textPosition = TextCardTextPosition::center;

    /// The background of a map with a non-blank "photoId"; none for anything else.
    static std::optional<TextCardBackground> tryParse(const Json& value);
    /// The map with the words colour and position replaced, every other key kept.
    static Json withWords(
        const Json& map, std::optional<TextCardTextColor> colour, std::optional<TextCardTextPosition> position);
};

/// Whether a stored card design map holds a design: an object with a non-blank text "kind". An empty map
/// is explicitly no design.
bool isCardDesign(const Json& value);

} // namespace pelmora
