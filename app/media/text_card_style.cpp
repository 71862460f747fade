#include "media/text_card_style.h"

#include <QHashFunctions>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

constexpr std::uint32_t opaque(std::int64_t value)
{
    return 0xFF000000u | (static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)) & 0x00FFFFFFu);
}

// An integer colour, made opaque; only its low 24 bits are kept as red, green and blue.
std::optional<std::uint32_t> cardColourOf(const Json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number_integer())
        return std::nullopt;
    if (it->is_number_unsigned())
        return opaque(static_cast<std::int64_t>(it->get<std::uint64_t>() & 0xFFFFFFFFu));
    return opaque(it->get<std::int64_t>());
}

constexpr int maxCleanCodePoints = 80;

QString cutToCodePoints(const QString& text, int limit)
{
    qsizetype at = 0;
    int count = 0;
    while (at < text.size() && count < limit) {
        at += (text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) ? 2 : 1;
        ++count;
    }
    return text.left(at);
}

QString trimmedEnd(QString text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    text.truncate(end);
    return text;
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

std::optional<QString> TextCardStyle::cleanHandle(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QString cut = trimmedEnd(cutToCodePoints(trimmed, maxCleanCodePoints));
    if (cut.isEmpty())
        return std::nullopt;
    return cut;
}

std::optional<QString> TextCardStyle::cleanAttribution(const QString& text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\s*\\n\\s*"));
    QString oneLine = text;
    oneLine.replace(lineBreak, QStringLiteral(" "));
    return cleanHandle(oneLine);
}

TextCardStyle TextCardStyle::copyWith(const Changes& c) const
{
    auto out = *this;
    out.textSize = std::clamp(c.textSize.value_or(textSize), 0.5, 2.0);
    out.lineSpacing = std::clamp(c.lineSpacing.value_or(lineSpacing), 0.9, 2.2);
    out.margin = std::clamp(c.margin.value_or(margin), 24.0, 240.0);
    out.handleSize = std::clamp(c.handleSize.value_or(handleSize), 0.6, 2.5);
    if (c.textColor)
        out.textColor = opaque(*c.textColor);
    if (c.backgroundColor)
        out.backgroundColor = opaque(*c.backgroundColor);
    if (c.handleColor)
        out.handleColor = opaque(*c.handleColor);
    if (c.clearTextColor)
        out.textColor.reset();
    if (c.clearBackgroundColor)
        out.backgroundColor.reset();
    if (c.clearHandleColor)
        out.handleColor.reset();
    if (c.handle)
        out.handle = cleanHandle(*c.handle);
    if (c.clearHandle)
        out.handle.reset();
    if (c.attribution)
        out.attribution = cleanAttribution(*c.attribution);
    if (c.clearAttribution)
        out.attribution.reset();
    if (c.textPosition)
        out.textPosition = c.textPosition;
    out.handlePosition = c.handlePosition.value_or(handlePosition);
    out.shape = c.shape.value_or(shape);
    out.layout = c.layout.value_or(layout);
    return out;
}

TextCardStyle TextCardStyle::handleOnly() const
{
    TextCardStyle out;
    out.handle = handle;
    return out;
}

TextCardStyle TextCardStyle::withoutColours() const
{
    if (!textColor && !backgroundColor)
        return *this;
    auto copy = *this;
    copy.textColor.reset();
    copy.backgroundColor.reset();
    return copy;
}

Json TextCardStyle::toJson() const
{
    const TextCardStyle defaults;
    Json out = Json::object();
    if (textSize != defaults.textSize)
        out["textSize"] = textSize;
    if (textColor)
        out["textColor"] = static_cast<std::int64_t>(*textColor);
    if (backgroundColor)
        out["backgroundColor"] = static_cast<std::int64_t>(*backgroundColor);
    if (textPosition)
        out["textPosition"] = std::string(enumNameView(*textPosition));
    if (lineSpacing != defaults.lineSpacing)
        out["lineSpacing"] = lineSpacing;
    if (margin != defaults.margin)
        out["margin"] = margin;
    if (handle)
        out["handle"] = toStd(*handle);
    if (handleSize != defaults.handleSize)
        out["handleSize"] = handleSize;
    if (handlePosition != defaults.handlePosition)
        out["handlePosition"] = std::string(enumNameView(handlePosition));
    if (handleColor)
        out["handleColor"] = static_cast<std::int64_t>(*handleColor);
    if (shape != defaults.shape)
        out["shape"] = std::string(enumNameView(shape));
    if (layout != defaults.layout)
        out["layout"] = std::string(enumNameView(layout));
    if (attribution)
        out["attribution"] = toStd(*attribution);
    return out;
}

TextCardStyle TextCardStyle::fromJson(const Json& json)
{
    TextCardStyle style;
    if (!json.is_object())
        return style;
    style.textSize = std::clamp(cardNumberOf(json, "textSize", style.textSize), 0.5, 2.0);
    style.lineSpacing = std::clamp(cardNumberOf(json, "lineSpacing", style.lineSpacing), 0.9, 2.2);
    style.margin = std::clamp(cardNumberOf(json, "margin", style.margin), 24.0, 240.0);
    style.handleSize = std::clamp(cardNumberOf(json, "handleSize", style.handleSize), 0.6, 2.5);
    style.handlePosition = cardEnumOf<TextCardHandlePosition>(json, "handlePosition").value_or(style.handlePosition);
    style.shape = cardEnumOf<TextCardShape>(json, "shape").value_or(style.shape);
    style.layout = cardEnumOf<TextCardLayout>(json, "layout").value_or(style.layout);
    style.textColor = cardColourOf(json, "textColor");
    style.backgroundColor = cardColourOf(json, "backgroundColor");
    style.handleColor = cardColourOf(json, "handleColor");
    style.textPosition = cardEnumOf<TextCardTextPosition>(json, "textPosition");
    if (const auto it = json.find("handle"); it != json.end() && it->is_string())
        style.handle = cleanHandle(toQString(it->get<std::string>()));
    if (const auto it = json.find("attribution"); it != json.end() && it->is_string())
        style.attribution = cleanAttribution(toQString(it->get<std::string>()));
    return style;
}

QString TextCardStyle::toString() const
{
    return QStringLiteral("TextCardStyle(") + toQString(toJson().dump()) + QStringLiteral(")");
}

std::size_t qHash(const TextCardStyle& s, std::size_t seed)
{
    const auto colour
        = [](const std::optional<std::uint32_t>& c) -> std::size_t { return c ? static_cast<std::size_t>(*c) + 1 : 0; };
    const auto text
        = [](const std::optional<QString>& t) -> QString { return t ? QStringLiteral("+") + *t : QString(); };
    return qHashMulti(seed, s.textSize, colour(s.textColor), colour(s.backgroundColor),
        s.textPosition ? static_cast<int>(*s.textPosition) + 1 : 0, s.lineSpacing, s.margin, text(s.handle),
        s.handleSize, static_cast<int>(s.handlePosition), colour(s.handleColor), static_cast<int>(s.shape),
        static_cast<int>(s.layout), text(s.attribution));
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
