#pragma once

// How a caption is written on photos and videos for TikTok and Instagram: its own words or the post's,
// where it sits, its size, colours, box, alignment and font. Kept as JSON in the settings (the default
// style), in the composer and a saved post's captioned copies; every reading of that JSON succeeds, with
// unreadable values at their defaults and numbers clamped into their ranges.

#include "media/text_card_enums.h"
#include "settings/caption_font.h"
#include "settings/setting_enums.h"
#include "util/enum_names.h"
#include "util/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace pelmora {

/// Where the caption goes: over the picture near its top, middle or bottom, or in a block above it.
enum class CaptionPlacement { top, middle, bottom, blockAbove };
/// The box behind the words.
enum class CaptionBackground { none, translucentDark, translucentLight, solid };

template<>
inline constexpr std::array enumNames<CaptionPlacement> = {
    EnumName<CaptionPlacement> { CaptionPlacement::top, "top" },
    EnumName<CaptionPlacement> { CaptionPlacement::middle, "middle" },
    EnumName<CaptionPlacement> { CaptionPlacement::bottom, "bottom" },
    EnumName<CaptionPlacement> { CaptionPlacement::blockAbove, "blockAbove" },
};
template<>
inline constexpr std::array enumNames<CaptionBackground> = {
    EnumName<CaptionBackground> { CaptionBackground::none, "none" },
    EnumName<CaptionBackground> { CaptionBackground::translucentDark, "translucentDark" },
    EnumName<CaptionBackground> { CaptionBackground::translucentLight, "translucentLight" },
    EnumName<CaptionBackground> { CaptionBackground::solid, "solid" },
};

/// "CaptionPlacement.<name>" and "CaptionBackground.<name>".
QString captionPlacementText(CaptionPlacement placement);
QString captionBackgroundText(CaptionBackground background);

/// The most graphemes a caption written on a picture may have: Instagram's and TikTok's own caption limit.
/// Longer words are not drawn (the copy is not made, and the person is told).
inline constexpr int maxCaptionGraphemes = 2200;
/// "The caption on the photo has <n> characters; at most 2200 can be written on a picture." for words over
/// the limit, else none.
std::optional<QString> captionLengthProblem(const QString& words);

/// The words' text style with the caption's shadow, which the card text style has no field for.
struct CaptionTextStyle {
    CardTextStyle text;
    /// The shadow's colour (ARGB), offset and blur in pixels; none without a shadow.
    std::optional<std::uint32_t> shadowColour {};
    double shadowOffsetY = 0;
    double shadowBlur = 0;
    friend bool operator==(const CaptionTextStyle&, const CaptionTextStyle&) = default;
};

/// The look of a caption. The default style is the reading of an empty JSON object.
struct CaptionStyle {
    std::optional<QString> text {};
    CaptionPlacement placement = CaptionPlacement::bottom;
    std::optional<double> textScale {};
    std::uint32_t textColor = 0xFFFFFFFFu;
    CaptionBackground background = CaptionBackground::translucentDark;
    std::uint32_t backgroundColor = 0xFF000000u;
    double opacity = 0.65;
    TextCardAlignment alignment = TextCardAlignment::center;
    TextCardFont font = TextCardFont::platform;
    bool bold = false;
    bool shadow = false;
    double lineSpacing = 1.22;
    double padding = 30;
    std::optional<CaptionFont> customFont {};

    friend bool operator==(const CaptionStyle&, const CaptionStyle&) = default;

    /// Never fails: see the file's comment. A text is kept (untrimmed) only when it is not blank.
    static CaptionStyle fromJson(const Json& json);
    /// "text", "textScale" and "customFont" only when set; numbers as held.
    Json toJson() const;

    /// Named changes for `copyWith`; the three flags clear their field whatever else is given. Nothing is
    /// clamped here: a value out of range is clamped when it is read back.
    struct Changes {
        std::optional<QString> text {};
        std::optional<CaptionPlacement> placement {};
        std::optional<double> textScale {};
        std::optional<std::uint32_t> textColor {};
        std::optional<CaptionBackground> background {};
        std::optional<std::uint32_t> backgroundColor {};
        std::optional<double> opacity {};
        std::optional<TextCardAlignment> alignment {};
        std::optional<TextCardFont> font {};
        std::optional<bool> bold {};
        std::optional<bool> shadow {};
        std::optional<double> lineSpacing {};
        std::optional<double> padding {};
        std::optional<CaptionFont> customFont {};
        bool clearText = false;
        bool automaticSize = false;
        bool clearCustomFont = false;
    };
    CaptionStyle copyWith(const Changes& changes) const;

    /// The style's own text trimmed when it is not blank, else the caption text unchanged.
    QString wordsFor(const QString& captionText) const;
    /// The box colour (ARGB): transparent for none, black or white for the translucent boxes, the
    /// background colour for solid; each with alpha = opacity.
    std::uint32_t backgroundFill() const;
    /// The box colour over opaque black, alpha 255; opaque black for none.
    std::uint32_t opaqueBackgroundArgb() const;
    /// The words' style at size `size` with the built-in font `font`; `scale` is the frame width / 1080.
    /// A registered custom font wins over the built-in one.
    CaptionTextStyle textStyle(TextCardFont font, double size, double scale) const;
};

/// The built-in font a caption is drawn in on a network: `platform` becomes the network's own font
/// (TikTok Sans, Instagram Sans, else Inter); every other font as it is.
TextCardFont captionFontFor(TextCardFont font, const QString& networkId);

} // namespace pelmora
