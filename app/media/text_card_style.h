#pragma once

#include "media/text_card_enums.h"
#include "model/media_attachment.h"
#include "model/text_keyed_map.h"
#include "settings/setting_enums.h"
#include "util/enum_names.h"
#include "util/json.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace pelmora {

// The few parts of the text-card engine the composer needs to keep its choices: the classic card style,
// what the composer reads of a background photo and of a designed card, and colour contrast. The card
// engine proper (layout, rendering, designs) builds on these.

/// Network id → a yes or no of a per-network choice.
using NetworkFlags = TextKeyedMap<bool>;

/// The style of a classic text card beyond theme, font and alignment. Colours are 32-bit ARGB; an unset
/// colour follows the theme or the background photo. Fields set directly are taken as they are; `copyWith`
/// and `fromJson` clamp, clean and make colours opaque.
struct TextCardStyle {
    double textSize = 1.0;
    std::optional<std::uint32_t> textColor {};
    std::optional<std::uint32_t> backgroundColor {};
    std::optional<TextCardTextPosition> textPosition {};
    double lineSpacing = 1.3;
    double margin = 92;
    std::optional<QString> handle {};
    double handleSize = 1.0;
    TextCardHandlePosition handlePosition = TextCardHandlePosition::automatic;
    std::optional<std::uint32_t> handleColor {};
    TextCardShape shape = TextCardShape::automatic;
    TextCardLayout layout = TextCardLayout::full;
    std::optional<QString> attribution {};

    /// What `copyWith` changes: each given field replaces the style's own; each clear flag empties one.
    struct Changes {
        std::optional<double> textSize {};
        std::optional<std::int64_t> textColor {};
        std::optional<std::int64_t> backgroundColor {};
        std::optional<TextCardTextPosition> textPosition {};
        std::optional<double> lineSpacing {};
        std::optional<double> margin {};
        std::optional<QString> handle {};
        std::optional<double> handleSize {};
        std::optional<TextCardHandlePosition> handlePosition {};
        std::optional<std::int64_t> handleColor {};
        std::optional<TextCardShape> shape {};
        std::optional<TextCardLayout> layout {};
        std::optional<QString> attribution {};
        bool clearTextColor = false;
        bool clearBackgroundColor = false;
        bool clearHandle = false;
        bool clearHandleColor = false;
        bool clearAttribution = false;
    };
    TextCardStyle copyWith(const Changes& changes) const;

    /// Whether every field is at its default.
    bool isClassic() const { return *this == TextCardStyle {}; }
    /// The default style carrying only this style's handle text: what a designed card keeps.
    TextCardStyle handleOnly() const;
    /// Without its text and card colours.
    TextCardStyle withoutColours() const;
    /// The style's own card colour, else the given one.
    std::uint32_t backgroundColorOr(std::uint32_t colour) const { return backgroundColor.value_or(colour); }
    /// The style's own words colour, else the given one.
    std::uint32_t textColorOr(std::uint32_t colour) const { return textColor.value_or(colour); }

    /// Only the fields that differ from their defaults; the default style writes {}.
    Json toJson() const;
    /// Never fails: anything unreadable takes the field's default (the default style for a non-object).
    static TextCardStyle fromJson(const Json& json);
    /// An attribution on one line: line breaks and the spaces around them become one space, then trimmed and
    /// cut to 80 code points; none when blank.
    static std::optional<QString> cleanAttribution(const QString& text);
    /// A handle text trimmed and cut to 80 code points; none when blank.
    static std::optional<QString> cleanHandle(const QString& text);

    /// "TextCardStyle(" + the JSON form + ")".
    QString toString() const;

    friend bool operator==(const TextCardStyle&, const TextCardStyle&) = default;
};

/// Combines the thirteen fields in field order.
std::size_t qHash(const TextCardStyle& style, std::size_t seed = 0);

/// The WCAG 2 contrast ratio of two ARGB colours (alpha ignored): (L1 + 0.05) / (L2 + 0.05).
double textCardContrast(std::uint32_t a, std::uint32_t b);

/// A background photo of a classic card and how it is placed, turned, blurred, dimmed, adjusted, tinted,
/// graded and vignetted, with the words' colour, position and optional box over it. Stored as JSON with the
/// photo attachment inside ("photo"), or, as the composer keeps it, with the photo's id only ("photoId");
/// recorded in a card's render parameters with the photo's id only ("mediaId").
struct TextCardBackground {
    QString photoId;
    /// The photo attachment, when the stored form carries it.
    std::optional<MediaAttachment> photo {};
    double blur = 12;
    double dimming = 0.35;
    TextCardTextColor textColor = TextCardTextColor::automatic;
    bool textBox = false;
    double offsetX = 0;
    double offsetY = 0;
    double zoom = 1;
    TextCardBackgroundFit fit = TextCardBackgroundFit::cover;
    int quarterTurns = 0;
    bool flipHorizontal = false;
    double brightness = 0;
    double contrast = 0;
    double saturation = 0;
    bool blackAndWhite = false;
    std::uint32_t tintColor = 0xFF7D00FF;
    double tintStrength = 0;
    std::uint32_t gradientStart = 0xFF7D00FF;
    std::uint32_t gradientEnd = 0xFF000000;
    double gradientAngle = 0;
    double gradientStrength = 0;
    double vignette = 0;
    TextCardTextPosition textPosition = TextCardTextPosition::center;

    /// The background of an object holding a "photo" attachment, or else a non-blank "photoId"; every other
    /// field read from the same object, clamped to its range. None for anything else, also for a "photo"
    /// that does not read as an attachment.
    static std::optional<TextCardBackground> tryParse(const Json& value);
    /// {"photo": the attachment} (or {"photoId": …} without one), then the choices in stored form.
    Json toJson() const;
    /// The choices without what cannot change the picture, so that an unchanged card compares equal.
    Json toRenderParameters() const;
    /// The background a card's render parameters name; none without a text "mediaId" or when the lookup
    /// finds no attachment for it.
    static std::optional<TextCardBackground> fromRenderParameters(const std::optional<Json>& map,
        const std::function<std::optional<MediaAttachment>(const QString& mediaId)>& lookup);
    /// Keeps the photo, blur, dimming, words colour and text box; every other field at its default.
    TextCardBackground withDefaultEffects() const;
    /// Four rows of five, or none when nothing is adjusted.
    std::optional<std::vector<double>> colorMatrix() const;
    /// The gradient's colours with their alpha scaled by its strength, or none without a gradient.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> gradientColors() const;

    /// The map with the words colour and position replaced, every other key kept.
    static Json withWords(
        const Json& map, std::optional<TextCardTextColor> colour, std::optional<TextCardTextPosition> position);
};

} // namespace pelmora
