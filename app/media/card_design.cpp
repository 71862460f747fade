/*
 * Turns a card design and its parts into JSON and back, and makes changed copies of them. Reading
 * goes field by field through small helpers that put a default in place of a missing or wrongly
 * typed value and pull numbers into a range, so one bad field does not lose the rest.
 * CardDesign::tryParse reads a whole design and hands each nested object to the reader of its
 * part; it gives nothing when the value is not an object or names no known kind. The copyWith
 * methods work on a copy and leave the object they are called on unchanged.
 */
#include "media/card_design.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace pelmora {

namespace {

// The reading rules every stored field goes through. None of them fails: a value of the wrong type takes
// the default, a number out of range is clamped.

const Json* designField(const Json& map, const char* key)
{
    // The pointer leads into the map, so it must not outlive the map. A value that is not an
    // object counts as a map without keys. A key that holds null is found, and the type checks of
    // the callers then turn it into the default.
    if (!map.is_object())
        return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

/// A finite number, integer or not, clamped to the bounds; anything else gives the default.
double designNum(const Json& map, const char* key, double fallback, double low, double high)
{
    // Only a number that was read is clamped; the fallback is returned as given, so a default has
    // to lie within the bounds itself. With bounds 0 and 360, 400 gives 360 and -5 gives 0, while
    // the text "90" gives the default.
    const Json* v = designField(map, key);
    if (!v || !v->is_number())
        return fallback;
    const double value = v->get<double>();
    // Has to come before the clamp, which compares values and so would not catch NaN.
    if (!std::isfinite(value))
        return fallback;
    return std::clamp(value, low, high);
}

/// A finite number rounded to the nearest integer (halves away from zero) and clamped.
int designInt(const Json& map, const char* key, int fallback, int low, int high)
{
    const Json* v = designField(map, key);
    if (!v || !v->is_number())
        return fallback;
    const double value = v->get<double>();
    if (!std::isfinite(value))
        return fallback;
    // Clamped before the conversion, so that a huge number cannot overflow the integer.
    return static_cast<int>(std::clamp(std::round(value), static_cast<double>(low), static_cast<double>(high)));
}

/// The value whose name is exactly the text; another name, another case or not a text gives the default.
template<typename E> E designEnum(const Json& map, const char* key, E fallback)
{
    // The type is checked first because get_ref throws on a value that holds no string. The view
    // points into the stored text, so it is used at once and not kept.
    const Json* v = designField(map, key);
    if (!v || !v->is_string())
        return fallback;
    return enumFromName<E>(std::string_view(v->get_ref<const std::string&>())).value_or(fallback);
}

/// A copy of an object; anything else is nothing.
std::optional<Json> designMap(const Json& map, const char* key)
{
    // The empty result for a missing or wrongly typed part makes that part's fromJson start from
    // an empty object and so take all its defaults.
    const Json* v = designField(map, key);
    if (!v || !v->is_object())
        return std::nullopt;
    return *v;
}

/// A JSON integer reduced to its low 32 bits. A number written with a fraction part or an exponent is a
/// float to the parser, so it gives the default like anything that is not a number.
std::optional<CardColor> designColourValue(const Json& v)
{
    // The mask keeps the last eight hex digits: 0x1FF000000 gives 0xFF000000.
    if (v.is_number_unsigned())
        return static_cast<CardColor>(v.get<std::uint64_t>() & 0xFFFFFFFFu);
    // A negative integer is taken in two's complement, so a colour stored as a signed 32-bit
    // number comes back right: -1 gives 0xFFFFFFFF and -16777216 gives 0xFF000000.
    if (v.is_number_integer())
        return static_cast<CardColor>(static_cast<std::uint64_t>(v.get<std::int64_t>()) & 0xFFFFFFFFu);
    return std::nullopt;
}

CardColor designColour(const Json& map, const char* key, CardColor fallback)
{
    const Json* v = designField(map, key);
    return v ? designColourValue(*v).value_or(fallback) : fallback;
}

bool designBool(const Json& map, const char* key, bool fallback)
{
    // Strict on purpose of type: 1 or the text "true" is not a boolean and gives the fallback.
    const Json* v = designField(map, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

QString designText(const Json& map, const char* key, const QString& fallback)
{
    const Json* v = designField(map, key);
    return v && v->is_string() ? toQString(v->get_ref<const std::string&>()) : fallback;
}

// The names written here are what enumFromName has to recognise on reading. Renaming a value can
// therefore make stored text fall back to the default or, for a design's kind, make tryParse give
// nothing.
template<typename E> std::string designName(E value)
{
    return std::string(enumNameView(value));
}

Json designColours(const QList<CardColor>& colours)
{
    Json out = Json::array();
    for (const CardColor c : colours)
        out.push_back(c);
    return out;
}

/// The first three entries that are JSON integers; the default pair when fewer than two are.
QList<CardColor> designStops(const Json& map, const QList<CardColor>& fallback)
{
    const Json* v = designField(map, "colors");
    if (!v || !v->is_array())
        return fallback;
    QList<CardColor> out;
    // The limit applies to entries looked at, not to colours found. [1, "x", 2, 3] gives 1 and 2,
    // and the 3 is not reached; [1, "x", "y", 4] finds a single colour and so gives the fallback.
    const std::size_t examined = std::min<std::size_t>(v->size(), 3);
    for (std::size_t i = 0; i < examined; ++i) {
        if (const auto c = designColourValue((*v)[i]))
            out.append(*c);
    }
    return out.size() < 2 ? fallback : out;
}

// Tests whether a value was given, not what it is, so a given false or 0 is applied. Both
// arguments must have the same T, which is why fields that are optional themselves are handled
// outside this helper.
template<typename T> void designTake(T& field, const std::optional<T>& given)
{
    if (given)
        field = *given;
}

// Gives the type's name, a dot and the value's name. JSON holds the bare name from designName
// instead, so this text is for showing and cannot be read back by designEnum.
template<typename E> QString designPrinted(const char* type, E value)
{
    return QString::fromLatin1(type) + QLatin1Char('.') + enumName(value);
}

} // namespace

QString cardEnumText(CardKind value)
{
    return designPrinted("CardKind", value);
}

QString cardEnumText(CardBlockRole value)
{
    return designPrinted("CardBlockRole", value);
}

QString cardEnumText(CardAnchor value)
{
    return designPrinted("CardAnchor", value);
}

QString cardEnumText(CardFillKind value)
{
    return designPrinted("CardFillKind", value);
}

QString cardEnumText(CardPattern value)
{
    return designPrinted("CardPattern", value);
}

QString cardEnumText(CardCoverShape value)
{
    return designPrinted("CardCoverShape", value);
}

QString cardEnumText(CardWaveformStyle value)
{
    return designPrinted("CardWaveformStyle", value);
}

QString cardEnumText(CardShape value)
{
    return designPrinted("CardShape", value);
}

// ---- background

Json CardBackground::toJson() const
{
    // The fields are written whatever the kind or pattern is, so the settings of a photo or a
    // pattern survive a save while another kind is chosen.
    Json out = Json::object();
    out["kind"] = designName(kind);
    out["color"] = color;
    out["colors"] = designColours(colors);
    out["angle"] = angle;
    out["centerX"] = centerX;
    out["centerY"] = centerY;
    out["radius"] = radius;
    out["pattern"] = designName(pattern);
    out["patternColor"] = patternColor;
    out["patternScale"] = patternScale;
    out["patternThickness"] = patternThickness;
    out["patternAngle"] = patternAngle;
    out["grain"] = grain;
    out["vignette"] = vignette;
    out["photoBlur"] = photoBlur;
    out["photoDimming"] = photoDimming;
    out["photoZoom"] = photoZoom;
    out["photoOffsetX"] = photoOffsetX;
    out["photoOffsetY"] = photoOffsetY;
    return out;
}

CardBackground CardBackground::fromJson(const std::optional<Json>& stored)
{
    // A missing object is treated like an empty one: each field below then takes its default.
    const Json m = stored.value_or(Json::object());
    // A freshly built background supplies the fallbacks, so the defaults are stated in the type
    // alone and a new background equals one read from an empty object.
    const CardBackground d;
    CardBackground out;
    out.kind = designEnum(m, "kind", d.kind);
    out.color = designColour(m, "color", d.color);
    out.colors = designStops(m, d.colors);
    // Angles are clamped, not wrapped: 370 gives 360, not 10.
    out.angle = designNum(m, "angle", d.angle, 0, 360);
    out.centerX = designNum(m, "centerX", d.centerX, 0, 1);
    out.centerY = designNum(m, "centerY", d.centerY, 0, 1);
    out.radius = designNum(m, "radius", d.radius, 0.2, 2);
    out.pattern = designEnum(m, "pattern", d.pattern);
    out.patternColor = designColour(m, "patternColor", d.patternColor);
    out.patternScale = designNum(m, "patternScale", d.patternScale, 8, 240);
    out.patternThickness = designNum(m, "patternThickness", d.patternThickness, 1, 80);
    out.patternAngle = designNum(m, "patternAngle", d.patternAngle, 0, 180);
    out.grain = designNum(m, "grain", d.grain, 0, 1);
    out.vignette = designNum(m, "vignette", d.vignette, 0, 1);
    out.photoBlur = designNum(m, "photoBlur", d.photoBlur, 0, 30);
    out.photoDimming = designNum(m, "photoDimming", d.photoDimming, 0, 0.8);
    // A zoom below 1 is raised to 1, so 0.5 reads as 1.
    out.photoZoom = designNum(m, "photoZoom", d.photoZoom, 1, 4);
    out.photoOffsetX = designNum(m, "photoOffsetX", d.photoOffsetX, -1, 1);
    out.photoOffsetY = designNum(m, "photoOffsetY", d.photoOffsetY, -1, 1);
    return out;
}

CardBackground CardBackground::copyWith(const CardBackgroundChanges& c) const
{
    // Given values are taken as they are, without the ranges of fromJson, so callers have to keep
    // to them. An angle of 400 stays 400 here and becomes 360 only when the background is written
    // and read again.
    CardBackground out = *this;
    designTake(out.kind, c.kind);
    designTake(out.color, c.color);
    designTake(out.colors, c.colors);
    designTake(out.angle, c.angle);
    designTake(out.centerX, c.centerX);
    designTake(out.centerY, c.centerY);
    designTake(out.radius, c.radius);
    designTake(out.pattern, c.pattern);
    designTake(out.patternColor, c.patternColor);
    designTake(out.patternScale, c.patternScale);
    designTake(out.patternThickness, c.patternThickness);
    designTake(out.patternAngle, c.patternAngle);
    designTake(out.grain, c.grain);
    designTake(out.vignette, c.vignette);
    designTake(out.photoBlur, c.photoBlur);
    designTake(out.photoDimming, c.photoDimming);
    designTake(out.photoZoom, c.photoZoom);
    designTake(out.photoOffsetX, c.photoOffsetX);
    designTake(out.photoOffsetY, c.photoOffsetY);
    return out;
}

// ---- cover

Json CardCoverLayer::toJson() const
{
    // The keys must match those in fromJson letter for letter. A key that differs raises no error;
    // it reads as missing and the field silently takes its default.
    Json out = Json::object();
    out["visible"] = visible;
    out["size"] = size;
    out["anchor"] = designName(anchor);
    out["offsetX"] = offsetX;
    out["offsetY"] = offsetY;
    out["shape"] = designName(shape);
    out["cornerRadius"] = cornerRadius;
    out["borderWidth"] = borderWidth;
    out["borderColor"] = borderColor;
    out["shadow"] = shadow;
    out["shadowBlur"] = shadowBlur;
    out["shadowOffsetY"] = shadowOffsetY;
    out["rotation"] = rotation;
    return out;
}

CardCoverLayer CardCoverLayer::fromJson(const std::optional<Json>& stored)
{
    const Json m = stored.value_or(Json::object());
    const CardCoverLayer d;
    CardCoverLayer out;
    out.visible = designBool(m, "visible", d.visible);
    // The size cannot be read as 0, since anything below 0.1 is raised to it; a cover is switched
    // off through visible.
    out.size = designNum(m, "size", d.size, 0.1, 1);
    out.anchor = designEnum(m, "anchor", d.anchor);
    out.offsetX = designNum(m, "offsetX", d.offsetX, -1, 1);
    out.offsetY = designNum(m, "offsetY", d.offsetY, -1, 1);
    out.shape = designEnum(m, "shape", d.shape);
    out.cornerRadius = designNum(m, "cornerRadius", d.cornerRadius, 0, 0.5);
    out.borderWidth = designNum(m, "borderWidth", d.borderWidth, 0, 80);
    out.borderColor = designColour(m, "borderColor", d.borderColor);
    out.shadow = designNum(m, "shadow", d.shadow, 0, 1);
    out.shadowBlur = designNum(m, "shadowBlur", d.shadowBlur, 0, 120);
    out.shadowOffsetY = designNum(m, "shadowOffsetY", d.shadowOffsetY, -120, 120);
    // Clamped at half a turn either way, not wrapped: 190 gives 180, not -170.
    out.rotation = designNum(m, "rotation", d.rotation, -180, 180);
    return out;
}

CardCoverLayer CardCoverLayer::copyWith(const CardCoverLayerChanges& c) const
{
    // Starts from a full copy, so fields without a given value keep what this cover has.
    CardCoverLayer out = *this;
    designTake(out.visible, c.visible);
    designTake(out.size, c.size);
    designTake(out.anchor, c.anchor);
    designTake(out.offsetX, c.offsetX);
    designTake(out.offsetY, c.offsetY);
    designTake(out.shape, c.shape);
    designTake(out.cornerRadius, c.cornerRadius);
    designTake(out.borderWidth, c.borderWidth);
    designTake(out.borderColor, c.borderColor);
    designTake(out.shadow, c.shadow);
    designTake(out.shadowBlur, c.shadowBlur);
    designTake(out.shadowOffsetY, c.shadowOffsetY);
    designTake(out.rotation, c.rotation);
    return out;
}

// ---- waveform

Json CardWaveformLayer::toJson() const
{
    // Colours are stored as plain integers and the style and anchor as names, the forms that
    // designColour and designEnum accept.
    Json out = Json::object();
    out["visible"] = visible;
    out["style"] = designName(style);
    out["color"] = color;
    out["opacity"] = opacity;
    out["thickness"] = thickness;
    out["bars"] = bars;
    out["height"] = height;
    out["width"] = width;
    out["anchor"] = designName(anchor);
    out["offsetX"] = offsetX;
    out["offsetY"] = offsetY;
    return out;
}

CardWaveformLayer CardWaveformLayer::fromJson(const std::optional<Json>& stored)
{
    const Json m = stored.value_or(Json::object());
    const CardWaveformLayer d;
    CardWaveformLayer out;
    out.visible = designBool(m, "visible", d.visible);
    out.style = designEnum(m, "style", d.style);
    out.color = designColour(m, "color", d.color);
    out.opacity = designNum(m, "opacity", d.opacity, 0, 1);
    out.thickness = designNum(m, "thickness", d.thickness, 1, 60);
    // A count, so it is rounded before it is clamped: 64.5 gives 65, and 4 gives 8.
    out.bars = designInt(m, "bars", d.bars, 8, 256);
    // Height and width both have a lower bound above 0, so stored zeros come back as 0.03 and 0.1.
    out.height = designNum(m, "height", d.height, 0.03, 0.8);
    out.width = designNum(m, "width", d.width, 0.1, 1);
    out.anchor = designEnum(m, "anchor", d.anchor);
    out.offsetX = designNum(m, "offsetX", d.offsetX, -1, 1);
    out.offsetY = designNum(m, "offsetY", d.offsetY, -1, 1);
    return out;
}

CardWaveformLayer CardWaveformLayer::copyWith(const CardWaveformLayerChanges& c) const
{
    // A new field needs a line here as well as in toJson and fromJson; without it, a change to
    // that field is dropped with no error.
    CardWaveformLayer out = *this;
    designTake(out.visible, c.visible);
    designTake(out.style, c.style);
    designTake(out.color, c.color);
    designTake(out.opacity, c.opacity);
    designTake(out.thickness, c.thickness);
    designTake(out.bars, c.bars);
    designTake(out.height, c.height);
    designTake(out.width, c.width);
    designTake(out.anchor, c.anchor);
    designTake(out.offsetX, c.offsetX);
    designTake(out.offsetY, c.offsetY);
    return out;
}

// ---- text block

Json CardTextBlock::toJson() const
{
    Json out = Json::object();
    out["role"] = designName(role);
    // An empty text leaves the key out, and reading then gives the text of a newly built block.
    if (!text.isEmpty())
        out["text"] = toStd(text);
    out["visible"] = visible;
    out["anchor"] = designName(anchor);
    out["offsetX"] = offsetX;
    out["offsetY"] = offsetY;
    out["width"] = width;
    out["maxHeight"] = maxHeight;
    out["font"] = designName(font);
    // The key is present only when there is a custom font. The font field above is written either
    // way, so it is still there once the custom font is removed.
    if (customFont)
        out["customFont"] = customFont->toJson();
    out["size"] = size;
    out["autoFit"] = autoFit;
    out["weight"] = weight;
    out["italic"] = italic;
    out["letterSpacing"] = letterSpacing;
    out["lineHeight"] = lineHeight;
    out["color"] = color;
    out["outlineWidth"] = outlineWidth;
    out["outlineColor"] = outlineColor;
    out["shadowBlur"] = shadowBlur;
    out["shadowOffsetY"] = shadowOffsetY;
    out["shadowColor"] = shadowColor;
    out["alignment"] = designName(alignment);
    out["uppercase"] = uppercase;
    out["maxLines"] = maxLines;
    out["gapBefore"] = gapBefore;
    return out;
}

// Takes an object rather than an optional one, because tryParse has already skipped the entries
// that are not objects. An empty object gives a block made of defaults.
CardTextBlock CardTextBlock::fromJson(const Json& m)
{
    const CardTextBlock d;
    CardTextBlock out;
    out.role = designEnum(m, "role", d.role);
    out.text = designText(m, "text", d.text);
    out.visible = designBool(m, "visible", d.visible);
    out.anchor = designEnum(m, "anchor", d.anchor);
    out.offsetX = designNum(m, "offsetX", d.offsetX, -1, 1);
    out.offsetY = designNum(m, "offsetY", d.offsetY, -1, 1);
    out.width = designNum(m, "width", d.width, 0.2, 1);
    out.maxHeight = designNum(m, "maxHeight", d.maxHeight, 0.05, 1);
    out.font = designEnum(m, "font", d.font);
    // Without the key the block keeps the default; with it, CaptionFont::tryParse decides what the
    // value yields.
    if (const Json* font = designField(m, "customFont"))
        out.customFont = CaptionFont::tryParse(*font);
    out.size = designNum(m, "size", d.size, 12, 320);
    out.autoFit = designBool(m, "autoFit", d.autoFit);
    // To the nearest hundred, halves up: 650 gives 700, 649 gives 600.
    const int weight = designInt(m, "weight", d.weight, 100, 900);
    // The integer division drops the rest, and since the weight was clamped first, the result
    // stays within 100 and 900: 900 + 50 is 950, which gives 9 and then 900.
    out.weight = (weight + 50) / 100 * 100;
    out.italic = designBool(m, "italic", d.italic);
    out.letterSpacing = designNum(m, "letterSpacing", d.letterSpacing, -0.1, 0.5);
    out.lineHeight = designNum(m, "lineHeight", d.lineHeight, 0.8, 2.5);
    out.color = designColour(m, "color", d.color);
    out.outlineWidth = designNum(m, "outlineWidth", d.outlineWidth, 0, 24);
    out.outlineColor = designColour(m, "outlineColor", d.outlineColor);
    out.shadowBlur = designNum(m, "shadowBlur", d.shadowBlur, 0, 60);
    out.shadowOffsetY = designNum(m, "shadowOffsetY", d.shadowOffsetY, -40, 40);
    out.shadowColor = designColour(m, "shadowColor", d.shadowColor);
    out.alignment = designEnum(m, "alignment", d.alignment);
    out.uppercase = designBool(m, "uppercase", d.uppercase);
    // Zero lies within the range and is kept as 0, not replaced by the default; -3 also gives 0,
    // and 50 gives 40.
    out.maxLines = designInt(m, "maxLines", d.maxLines, 0, 40);
    out.gapBefore = designNum(m, "gapBefore", d.gapBefore, 0, 200);
    return out;
}

CardTextBlock CardTextBlock::copyWith(const CardTextBlockChanges& c) const
{
    // The role is carried over from this block; nothing below changes it.
    CardTextBlock out = *this;
    designTake(out.text, c.text);
    designTake(out.visible, c.visible);
    designTake(out.anchor, c.anchor);
    designTake(out.offsetX, c.offsetX);
    designTake(out.offsetY, c.offsetY);
    designTake(out.width, c.width);
    designTake(out.maxHeight, c.maxHeight);
    designTake(out.font, c.font);
    // An empty optional means "leave as it is", so it cannot also mean "remove the font". Removal
    // has its own flag, which is looked at second and therefore wins when a font is given too.
    if (c.customFont)
        out.customFont = c.customFont;
    if (c.clearCustomFont)
        out.customFont.reset();
    designTake(out.size, c.size);
    designTake(out.autoFit, c.autoFit);
    // Not rounded to a hundred here as fromJson does, so the caller gives the weight in its final
    // form.
    designTake(out.weight, c.weight);
    designTake(out.italic, c.italic);
    designTake(out.letterSpacing, c.letterSpacing);
    designTake(out.lineHeight, c.lineHeight);
    designTake(out.color, c.color);
    designTake(out.outlineWidth, c.outlineWidth);
    designTake(out.outlineColor, c.outlineColor);
    designTake(out.shadowBlur, c.shadowBlur);
    designTake(out.shadowOffsetY, c.shadowOffsetY);
    designTake(out.shadowColor, c.shadowColor);
    designTake(out.alignment, c.alignment);
    designTake(out.uppercase, c.uppercase);
    designTake(out.maxLines, c.maxLines);
    designTake(out.gapBefore, c.gapBefore);
    return out;
}

// ---- design

Json CardDesign::toJson() const
{
    Json out = Json::object();
    out["kind"] = designName(kind);
    // Written only when the design has a template id, so a design without one reads back without
    // one.
    if (templateId)
        out["template"] = toStd(*templateId);
    out["background"] = background.toJson();
    out["cover"] = cover.toJson();
    out["waveform"] = waveform.toJson();
    Json list = Json::array();
    // The order is kept, because withBlock addresses a block by its place in this list.
    for (const auto& block : blocks)
        list.push_back(block.toJson());
    out["blocks"] = std::move(list);
    out["margin"] = margin;
    // Both flags are written only when they are true; tryParse reads a missing one as false, so
    // nothing is lost by leaving them out.
    if (placeWords)
        out["placeWords"] = true;
    if (placeHandle)
        out["placeHandle"] = true;
    return out;
}

std::optional<CardDesign> CardDesign::tryParse(const Json& value)
{
    if (!value.is_object() || value.empty())
        return std::nullopt;
    // The kind is the one field without a default. If it is missing, not a text or not a known
    // name, the whole design is refused, whereas a fault in any other field costs only that field.
    const Json* kindValue = designField(value, "kind");
    if (!kindValue || !kindValue->is_string())
        return std::nullopt;
    const auto kind = enumFromName<CardKind>(std::string_view(kindValue->get_ref<const std::string&>()));
    if (!kind)
        return std::nullopt;
    CardDesign out;
    out.kind = *kind;
    if (const Json* id = designField(value, "template"); id && id->is_string())
        out.templateId = toQString(id->get_ref<const std::string&>());
    // Each part is read on its own, so a broken background leaves the cover and the waveform as
    // they were stored.
    out.background = CardBackground::fromJson(designMap(value, "background"));
    out.cover = CardCoverLayer::fromJson(designMap(value, "cover"));
    out.waveform = CardWaveformLayer::fromJson(designMap(value, "waveform"));
    if (const Json* list = designField(value, "blocks"); list && list->is_array()) {
        // The first entries are looked at, and the ones that are not objects skipped: fewer may remain.
        const std::size_t examined = std::min<std::size_t>(list->size(), maxBlocks);
        for (std::size_t i = 0; i < examined; ++i) {
            if ((*list)[i].is_object())
                out.blocks.append(CardTextBlock::fromJson((*list)[i]));
        }
    }
    // The fallbacks of these last fields are written out here, not taken from a default object as
    // in the parts, so a changed default has to be changed in this place too.
    out.margin = designNum(value, "margin", 80, 0, 240);
    out.placeWords = designBool(value, "placeWords", false);
    out.placeHandle = designBool(value, "placeHandle", false);
    return out;
}

CardDesign CardDesign::copyWith(const CardDesignChanges& c) const
{
    CardDesign out = *this;
    // An id can be set or replaced but not removed this way, since an empty one means no change.
    // The kind is carried over as it is.
    if (c.templateId)
        out.templateId = c.templateId;
    designTake(out.background, c.background);
    designTake(out.cover, c.cover);
    designTake(out.waveform, c.waveform);
    // Replaces the whole list; withBlock is the way to change a single block.
    designTake(out.blocks, c.blocks);
    designTake(out.margin, c.margin);
    designTake(out.placeWords, c.placeWords);
    designTake(out.placeHandle, c.placeHandle);
    return out;
}

CardDesign CardDesign::withBlock(
    qsizetype index, const std::function<CardTextBlock(const CardTextBlock&)>& change) const
{
    // An index outside the list or an empty function gives an unchanged copy instead of an error.
    // With three blocks, 0 to 2 are valid, and -1 and 3 change nothing.
    CardDesign out = *this;
    if (index < 0 || index >= out.blocks.size() || !change)
        return out;
    // The function gets this design's own block as const and returns its replacement. Writing to
    // the copy detaches its list, so this design keeps the old block.
    out.blocks[index] = change(blocks[index]);
    return out;
}

QList<CaptionFont> CardDesign::customFonts() const
{
    QList<CaptionFont> out;
    // Hidden blocks are left out, and a font used by several blocks is listed once, at the place
    // of its first visible use.
    for (const auto& block : blocks) {
        if (block.visible && block.customFont && !out.contains(*block.customFont))
            out.append(*block.customFont);
    }
    return out;
}

} // namespace pelmora
