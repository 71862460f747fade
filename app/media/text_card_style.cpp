#include "media/text_card_style.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

std::optional<std::uint32_t> cardColourOf(const Json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number_integer())
        return std::nullopt;
    const auto v = it->get<std::int64_t>();
    if (v < 0 || v > 0xFFFFFFFFLL)
        return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

double cardNumberOf(const Json& json, const char* key, double fallback)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number())
        return fallback;
    const double v = it->get<double>();
    return std::isfinite(v) ? v : fallback;
}

template<typename E> std::optional<E> cardEnumOf(const Json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return enumFromName<E>(it->get<std::string>());
}

double channelLuminance(std::uint32_t c)
{
    const double s = static_cast<double>(c & 0xFF) / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

double relativeLuminance(std::uint32_t argb)
{
    return 0.2126 * channelLuminance(argb >> 16) + 0.7152 * channelLuminance(argb >> 8)
        + 0.0722 * channelLuminance(argb);
}

} // namespace

TextCardStyle TextCardStyle::withoutColours() const
{
    auto copy = *this;
    copy.textColor.reset();
    copy.backgroundColor.reset();
    return copy;
}

Json TextCardStyle::toJson() const
{
    Json out = Json::object();
    out["textSize"] = textSize;
    out["lineSpacing"] = lineSpacing;
    out["margin"] = margin;
    out["handleSize"] = handleSize;
    out["handlePosition"] = enumName(handlePosition);
    out["shape"] = enumName(shape);
    out["layout"] = enumName(layout);
    if (textColor)
        out["textColor"] = static_cast<std::int64_t>(*textColor);
    if (backgroundColor)
        out["backgroundColor"] = static_cast<std::int64_t>(*backgroundColor);
    if (handleColor)
        out["handleColor"] = static_cast<std::int64_t>(*handleColor);
    if (textPosition)
        out["textPosition"] = enumName(*textPosition);
    return out;
}

TextCardStyle TextCardStyle::fromJson(const Json& json)
{
    TextCardStyle style;
    if (!json.is_object())
        return style;
    style.textSize = cardNumberOf(json, "textSize", style.textSize);
    style.lineSpacing = cardNumberOf(json, "lineSpacing", style.lineSpacing);
    style.margin = cardNumberOf(json, "margin", style.margin);
    style.handleSize = cardNumberOf(json, "handleSize", style.handleSize);
    style.handlePosition = cardEnumOf<TextCardHandlePosition>(json, "handlePosition").value_or(style.handlePosition);
    style.shape = cardEnumOf<TextCardShape>(json, "shape").value_or(style.shape);
    style.layout = cardEnumOf<TextCardLayout>(json, "layout").value_or(style.layout);
    style.textColor = cardColourOf(json, "textColor");
    style.backgroundColor = cardColourOf(json, "backgroundColor");
    style.handleColor = cardColourOf(json, "handleColor");
    style.textPosition = cardEnumOf<TextCardTextPosition>(json, "textPosition");
    return style;
}

std::uint32_t textCardThemeColour(TextCardTheme theme)
{
    return theme == TextCardTheme::light ? 0xFFFFFFFFu : 0xFF111111u;
}

double textCardContrast(std::uint32_t a, std::uint32_t b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::optional<TextCardBackground> TextCardBackground::tryParse(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto id = value.find("photoId");
    if (id == value.end() || !id->is_string() || toQString(id->get<std::string>()).trimmed().isEmpty())
        return std::nullopt;
    TextCardBackground background;
    background.photoId = toQString(id->get<std::string>());
    background.textColor = cardEnumOf<TextCardTextColor>(value, "textColor").value_or(background.textColor);
    background.textPosition = cardEnumOf<TextCardTextPosition>(value, "textPosition").value_or(background.textPosition);
    return background;
}

Json TextCardBackground::withWords(
    const Json& map, std::optional<TextCardTextColor> colour, std::optional<TextCardTextPosition> position)
{
    Json out = map.is_object() ? map : Json::object();
    if (colour)
        out["textColor"] = enumName(*colour);
    if (position)
        out["textPosition"] = enumName(*position);
    return out;
}

bool isCardDesign(const Json& value)
{
    if (!value.is_object())
        return false;
    const auto kind = value.find("kind");
    return kind != value.end() && kind->is_string() && !toQString(kind->get<std::string>()).trimmed().isEmpty();
}

} // namespace pelmora
