/*
 * Reads, stores and changes a caption's look, and turns it into the colours and font settings that
 * painting needs. Reading starts from the default style and replaces a value when the stored one
 * has the right type, with numbers held to their ranges, so one bad entry does not spoil the rest.
 * The colour helpers work on 0xAARRGGBB numbers. `textStyle` brings the choices together: it picks
 * the custom or the built-in font first and then applies colour, weight and shadow on top, an
 * order the later steps rely on.
 */
#include "media/caption_style.h"

#include "characters/graphemes.h"
#include "media/custom_fonts.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

bool blankText(const QString& text)
{
    for (const QChar c : text) {
        if (!c.isSpace() && c != QChar(0xFEFF))
            return false;
    }
    return true;
}

QString trimmedCaption(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto space = [](QChar c) { return c.isSpace() || c == QChar(0xFEFF); };
    while (start < end && space(text.at(start)))
        ++start;
    while (end > start && space(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Gives none for a missing key, another type, infinity or NaN. NaN must be stopped here because it
// compares false with both limits and would pass through the callers' clamps.
std::optional<double> finiteNumberOf(const Json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number())
        return std::nullopt;
    const double v = it->get<double>();
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

// A number out of range goes to the nearest limit, while an unusable one gives the fallback:
// opacity 3 becomes 1, but the string "0.5" leaves the default.
double clampedCaptionNumber(const Json& json, const char* key, double low, double high, double fallback)
{
    const auto v = finiteNumberOf(json, key);
    return v ? std::clamp(*v, low, high) : fallback;
}

// An integer colour taken as its low 32 bits, unchanged; anything else is the default.
std::uint32_t captionColourOf(const Json& json, const char* key, std::uint32_t fallback)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number_integer())
        return fallback;
    if (it->is_number_unsigned())
        return static_cast<std::uint32_t>(it->get<std::uint64_t>() & 0xFFFFFFFFu);
    // Negative numbers go through the unsigned 64-bit type, which keeps their bit pattern:
    // −16777216 becomes 0xFF000000, opaque black.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(it->get<std::int64_t>()) & 0xFFFFFFFFu);
}

template<typename E> E enumOf(const Json& json, const char* key, E fallback)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return fallback;
    // A name the enum does not know counts like a missing one and gives the fallback.
    return enumFromName<E>(it->get<std::string>()).value_or(fallback);
}

// Takes a real JSON `true` and nothing else; 1 or "true" count as false.
bool trueOf(const Json& json, const char* key)
{
    const auto it = json.find(key);
    return it != json.end() && it->is_boolean() && it->get<bool>();
}

// Multiplies the 8-bit channel at bit `shift` (16 red, 8 green, 0 blue) by alpha, rounded and kept
// within a byte.
std::uint8_t channelTimes(std::uint32_t argb, int shift, double alpha)
{
    const double v = static_cast<double>((argb >> shift) & 0xFFu) * alpha;
    return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

// Undoes the sRGB curve for the lowest byte; higher bits are masked off, so callers shift the
// channel they want down first.
double captionChannelLuminance(std::uint32_t c)
{
    const double s = static_cast<double>(c & 0xFF) / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

// Relative luminance from 0 (black) to 1 (white). The weights add up to 1, and the alpha byte
// plays no part.
double captionLuminance(std::uint32_t argb)
{
    return 0.2126 * captionChannelLuminance(argb >> 16) + 0.7152 * captionChannelLuminance(argb >> 8)
        + 0.0722 * captionChannelLuminance(argb);
}

// Replaces whatever alpha the colour had. Opacity 0.5 gives round(127.5) = 128, so white becomes
// 0x80FFFFFF.
std::uint32_t withAlpha(std::uint32_t rgb, double opacity)
{
    const auto alpha = static_cast<std::uint32_t>(std::clamp(std::round(opacity * 255.0), 0.0, 255.0));
    return (alpha << 24) | (rgb & 0x00FFFFFFu);
}

} // namespace

// The name with its type in front, such as "CaptionPlacement.top"; `toJson` stores the bare name
// instead.
QString captionPlacementText(CaptionPlacement placement)
{
    return QStringLiteral("CaptionPlacement.") + enumName(placement);
}

QString captionBackgroundText(CaptionBackground background)
{
    return QStringLiteral("CaptionBackground.") + enumName(background);
}

std::optional<QString> captionLengthProblem(const QString& words)
{
    // Counts graphemes, so an emoji built from several code points is one character to the user
    // and here. A caption of exactly the maximum passes.
    const qsizetype count = graphemeCount(words);
    if (count <= maxCaptionGraphemes)
        return std::nullopt;
    return QStringLiteral("The caption on the photo has %1 characters; at most %2 can be written on a picture.")
        .arg(count)
        .arg(maxCaptionGraphemes);
}

CaptionStyle CaptionStyle::fromJson(const Json& json)
{
    CaptionStyle style;
    if (!json.is_object())
        return style;
    if (const auto it = json.find("text"); it != json.end() && it->is_string()) {
        const QString text = toQString(it->get<std::string>());
        // Blank text is dropped so that the style falls back to the post's caption; other text is
        // kept with its outer spaces, which `wordsFor` trims.
        if (!blankText(text))
            style.text = text;
    }
    style.placement = enumOf(json, "placement", style.placement);
    if (const auto scale = finiteNumberOf(json, "textScale"))
        style.textScale = std::clamp(*scale, 0.5, 2.5);
    style.textColor = captionColourOf(json, "textColor", style.textColor);
    style.background = enumOf(json, "background", style.background);
    style.backgroundColor = captionColourOf(json, "backgroundColor", style.backgroundColor);
    style.opacity = clampedCaptionNumber(json, "opacity", 0, 1, style.opacity);
    style.alignment = enumOf(json, "alignment", style.alignment);
    style.font = enumOf(json, "font", style.font);
    style.bold = trueOf(json, "bold");
    style.shadow = trueOf(json, "shadow");
    style.lineSpacing = clampedCaptionNumber(json, "lineSpacing", 0.9, 2.2, style.lineSpacing);
    style.padding = clampedCaptionNumber(json, "padding", 0, 96, style.padding);
    if (const auto it = json.find("customFont"); it != json.end())
        style.customFont = CaptionFont::tryParse(*it);
    return style;
}

// Optional values are left out when unset, and `fromJson` reads a missing key as unset, so the
// difference between "not set" and a value survives storing.
Json CaptionStyle::toJson() const
{
    Json out = Json::object();
    if (text)
        out["text"] = toStd(*text);
    out["placement"] = toStd(enumName(placement));
    if (textScale)
        out["textScale"] = *textScale;
    out["textColor"] = textColor;
    out["background"] = toStd(enumName(background));
    out["backgroundColor"] = backgroundColor;
    out["opacity"] = opacity;
    out["alignment"] = toStd(enumName(alignment));
    out["font"] = toStd(enumName(font));
    out["bold"] = bold;
    out["shadow"] = shadow;
    out["lineSpacing"] = lineSpacing;
    out["padding"] = padding;
    if (customFont)
        out["customFont"] = customFont->toJson();
    return out;
}

// An empty member of the changes means "leave as it is", so it cannot also mean "remove"; the
// separate flags do that. They are applied after the new values and win when both are given.
CaptionStyle CaptionStyle::copyWith(const Changes& c) const
{
    CaptionStyle out = *this;
    if (c.text)
        out.text = c.text;
    if (c.clearText)
        out.text.reset();
    if (c.placement)
        out.placement = *c.placement;
    if (c.textScale)
        out.textScale = c.textScale;
    if (c.automaticSize)
        out.textScale.reset();
    if (c.textColor)
        out.textColor = *c.textColor;
    if (c.background)
        out.background = *c.background;
    if (c.backgroundColor)
        out.backgroundColor = *c.backgroundColor;
    if (c.opacity)
        out.opacity = *c.opacity;
    if (c.alignment)
        out.alignment = *c.alignment;
    if (c.font)
        out.font = *c.font;
    if (c.bold)
        out.bold = *c.bold;
    if (c.shadow)
        out.shadow = *c.shadow;
    if (c.lineSpacing)
        out.lineSpacing = *c.lineSpacing;
    if (c.padding)
        out.padding = *c.padding;
    if (c.customFont)
        out.customFont = c.customFont;
    if (c.clearCustomFont)
        out.customFont.reset();
    return out;
}

// The style's own words come back trimmed, the caption passed in exactly as it was.
QString CaptionStyle::wordsFor(const QString& captionText) const
{
    if (text && !blankText(*text))
        return trimmedCaption(*text);
    return captionText;
}

std::uint32_t CaptionStyle::backgroundFill() const
{
    switch (background) {
    case CaptionBackground::none:
        return 0;
    case CaptionBackground::translucentDark:
        return withAlpha(0x000000u, opacity);
    case CaptionBackground::translucentLight:
        return withAlpha(0xFFFFFFu, opacity);
    // Opacity replaces the alpha byte of the chosen colour, so an alpha stored in
    // `backgroundColor` has no effect on the fill.
    case CaptionBackground::solid:
        return withAlpha(backgroundColor, opacity);
    }
    return 0;
}

// The fill as it would look over black, with no transparency left. White at opacity 0.5 has alpha
// 128, so each channel becomes 255 × 128 / 255 = 128 and the result is 0xFF808080.
std::uint32_t CaptionStyle::opaqueBackgroundArgb() const
{
    if (background == CaptionBackground::none)
        return 0xFF000000u;
    const std::uint32_t fill = backgroundFill();
    const double alpha = static_cast<double>(fill >> 24) / 255.0;
    return 0xFF000000u | (std::uint32_t(channelTimes(fill, 16, alpha)) << 16)
        | (std::uint32_t(channelTimes(fill, 8, alpha)) << 8) | channelTimes(fill, 0, alpha);
}

// `size` is used as given, already scaled by the caller; `scale` affects the shadow's offset and
// blur.
CaptionTextStyle CaptionStyle::textStyle(TextCardFont builtIn, double size, double scale) const
{
    CaptionTextStyle out;
    std::optional<QString> alias;
    // A custom font without a registered alias leaves this empty, and the words are then set in
    // the built-in font.
    if (customFont)
        alias = CustomFontRegistry::registeredAlias(customFont->family);
    if (alias) {
        const TextCardFontInfo info = textCardFontInfo(builtIn);
        CardTextStyle style;
        style.family = *alias;
        // The order decides which font supplies a missing character: the custom font's own subsets
        // first, then the built-in font and its fallbacks, then emoji, symbol and wide-coverage
        // fonts.
        style.fallbackFamilies = CustomFontRegistry::subsetAliases(customFont->family);
        style.fallbackFamilies << info.family << info.fallbackFamilies;
        style.fallbackFamilies << QStringLiteral("Segoe UI Emoji") << QStringLiteral("Apple Color Emoji")
                               << QStringLiteral("Noto Color Emoji") << QStringLiteral("Segoe UI Symbol")
                               << QStringLiteral("Noto Sans") << QStringLiteral("Noto Sans CJK SC")
                               << QStringLiteral("Microsoft YaHei") << QStringLiteral("PingFang SC")
                               << QStringLiteral("Inter");
        style.fontSize = size;
        style.weight = 400;
        style.lineHeight = lineSpacing;
        out.text = style;
    } else {
        out.text = textCardFontStyle(builtIn, textColor, size, lineSpacing);
    }
    // Needed for the custom font, whose style has been given no colour so far.
    out.text.colour = textColor;
    if (bold) {
        out.text.weight = 800;
        // A built-in font that carries variation axes also needs its weight axis changed. The old
        // "wght" entry is removed first so that the list does not hold two.
        if (!alias && !out.text.variations.empty()) {
            auto& variations = out.text.variations;
            variations.erase(std::remove_if(variations.begin(), variations.end(),
                                 [](const FontVariation& v) { return v.axis == QLatin1String("wght"); }),
                variations.end());
            variations.push_back({ QStringLiteral("wght"), 800 });
        }
    }
    if (shadow) {
        // Dark words get a white shadow and light ones a black one, both at about 70% (0xB3 = 179
        // of 255). Pure red has luminance 0.21 and gets white; yellow has 0.93 and gets black.
        out.shadowColour = captionLuminance(textColor) < 0.4 ? 0xB3FFFFFFu : 0xB3000000u;
        out.shadowOffsetY = 2 * scale;
        out.shadowBlur = 10 * scale;
    }
    return out;
}

TextCardFont captionFontFor(TextCardFont font, const QString& networkId)
{
    return resolvedTextCardFont(font, networkId);
}

} // namespace pelmora
