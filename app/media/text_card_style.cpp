/*
 * Keeps a card's style and photo background within their ranges and converts both to and from
 * JSON. Style changes and stored maps go through the same limits and text cleaning, and a bad
 * field falls back to its default without spoiling the others. Writers leave out many default
 * values and readers fill them in from a default object, so changing a member's default changes
 * what stored maps mean. A background also needs a photo id, and has two written forms: one for
 * storage, and one for render parameters that drops choices without visible effect.
 */
#include "media/text_card_style.h"

#include "media/text_card_compose.h"

#include <QHashFunctions>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

// Whatever alpha came in is replaced: 0x80112233 becomes 0xFF112233. Going through unsigned types
// keeps the low bits of negative numbers, so -1 gives 0xFFFFFFFF.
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
    // Masked while still unsigned, so that a value above the signed 64-bit range is never
    // converted to a signed one.
    if (it->is_number_unsigned())
        return opaque(static_cast<std::int64_t>(it->get<std::uint64_t>() & 0xFFFFFFFFu));
    return opaque(it->get<std::int64_t>());
}

constexpr int maxCleanCodePoints = 80;

// Counts a surrogate pair as one and never cuts through it, so 80 emoji outside the basic plane
// keep all their 160 code units. A lone surrogate counts as one too.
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
    // NaN has to be stopped here, because std::clamp in the callers compares with it and would
    // hand it back unchanged.
    return std::isfinite(v) ? v : fallback;
}

template<typename E> std::optional<E> cardEnumOf(const Json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return enumFromName<E>(it->get<std::string>());
}

// Reads the low byte only, so the caller shifts the wanted channel down first. The result is the
// linear light value of an sRGB channel, from 0 to 1.
double channelLuminance(std::uint32_t c)
{
    const double s = static_cast<double>(c & 0xFF) / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

double relativeLuminance(std::uint32_t argb)
{
    // Alpha is ignored, and the weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * channelLuminance(argb >> 16) + 0.7152 * channelLuminance(argb >> 8)
        + 0.0722 * channelLuminance(argb);
}

} // namespace

std::optional<QString> TextCardStyle::cleanHandle(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Trimming first keeps leading spaces from using up the limit. The second trim is for a cut
    // that lands just after a space: 79 letters, a space and more words end as the 79 letters.
    QString cut = trimmedEnd(cutToCodePoints(trimmed, maxCleanCodePoints));
    if (cut.isEmpty())
        return std::nullopt;
    return cut;
}

std::optional<QString> TextCardStyle::cleanAttribution(const QString& text)
{
    // The spaces around a break go with it, and a run of breaks is taken as one, so "one \n\n two"
    // becomes "one two". This comes before the length limit in cleanHandle, so removed breaks do
    // not count.
    static const QRegularExpression lineBreak(QStringLiteral("\\s*\\n\\s*"));
    QString oneLine = text;
    oneLine.replace(lineBreak, QStringLiteral(" "));
    return cleanHandle(oneLine);
}

TextCardStyle TextCardStyle::copyWith(const Changes& c) const
{
    auto out = *this;
    // Values that were not changed are clamped as well, so the result is in range even when this
    // object is not.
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
    // The clear flags are applied after the new values, so when a change holds both, clearing
    // wins.
    if (c.clearTextColor)
        out.textColor.reset();
    if (c.clearBackgroundColor)
        out.backgroundColor.reset();
    if (c.clearHandleColor)
        out.handleColor.reset();
    // A handle that is blank after cleaning removes the present one instead of leaving it; the
    // attribution works the same way.
    if (c.handle)
        out.handle = cleanHandle(*c.handle);
    if (c.clearHandle)
        out.handle.reset();
    if (c.attribution)
        out.attribution = cleanAttribution(*c.attribution);
    if (c.clearAttribution)
        out.attribution.reset();
    // There is no clear flag for the position here: once set, it can be replaced but not unset.
    if (c.textPosition)
        out.textPosition = c.textPosition;
    out.handlePosition = c.handlePosition.value_or(handlePosition);
    out.shape = c.shape.value_or(shape);
    out.layout = c.layout.value_or(layout);
    return out;
}

TextCardStyle TextCardStyle::handleOnly() const
{
    // The handle's size, colour and position go back to their defaults too, as does the
    // attribution; only the text is carried over.
    TextCardStyle out;
    out.handle = handle;
    return out;
}

// The handle's colour is kept; only the words and background colours go.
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
    // Compared with a fresh default object, so a field is left out exactly when fromJson would
    // fill in the same value. Optional fields are written whenever they are set.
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
    // A value that is not an object gives the default style, so callers get a usable style from
    // any JSON.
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
    // Stored text is cleaned again, so an overlong or blank handle in the map cannot get past the
    // limits that copyWith applies.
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
    // Unset has to hash apart from a set value: adding 1 keeps the first enumerator, which may be
    // 0, distinct from no position, and the "+" keeps an empty text distinct from none.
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
    // The order of the two colours does not matter. Equal colours give 1, black on white gives
    // 1.05 / 0.05 = 21, and the added 0.05 keeps the divisor above zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

namespace {

double clampedNumberOf(const Json& json, const char* key, double fallback, double low, double high)
{
    return std::clamp(cardNumberOf(json, key, fallback), low, high);
}

bool exactlyTrue(const Json& json, const char* key)
{
    const auto it = json.find(key);
    return it != json.end() && it->is_boolean() && it->get<bool>();
}

/// Reads every field but the photo from a stored or render-form map.
TextCardBackground backgroundChoicesOf(const Json& json)
{
    // Every read starts from the member's default, so a missing or mistyped key leaves that choice
    // alone while the rest still load. Numbers out of range are clamped, not refused.
    TextCardBackground b;
    b.blur = clampedNumberOf(json, "blur", b.blur, 0, 30);
    b.dimming = clampedNumberOf(json, "dimming", b.dimming, 0, 0.8);
    // In a background map this key holds an enum name, unlike the style map, where the same key
    // holds a colour number.
    b.textColor = cardEnumOf<TextCardTextColor>(json, "textColor").value_or(b.textColor);
    b.textBox = exactlyTrue(json, "textBox");
    b.offsetX = clampedNumberOf(json, "offsetX", b.offsetX, -1, 1);
    b.offsetY = clampedNumberOf(json, "offsetY", b.offsetY, -1, 1);
    b.zoom = clampedNumberOf(json, "zoom", b.zoom, 1, 4);
    b.fit = cardEnumOf<TextCardBackgroundFit>(json, "fit").value_or(b.fit);
    if (const auto it = json.find("quarterTurns"); it != json.end() && it->is_number_integer()) {
        // Unsigned values are reduced before the conversion, as a very large one could turn
        // negative and land on another turn.
        const auto turns = it->is_number_unsigned() ? static_cast<std::int64_t>(it->get<std::uint64_t>() % 4)
                                                    : it->get<std::int64_t>();
        // Brings any whole number into 0 to 3, negative ones included: 5 gives 1, and -1 gives (-1
        // + 4) % 4 = 3.
        b.quarterTurns = static_cast<int>(((turns % 4) + 4) % 4);
    }
    b.flipHorizontal = exactlyTrue(json, "flipHorizontal");
    b.brightness = clampedNumberOf(json, "brightness", b.brightness, -1, 1);
    b.contrast = clampedNumberOf(json, "contrast", b.contrast, -1, 1);
    b.saturation = clampedNumberOf(json, "saturation", b.saturation, -1, 1);
    b.blackAndWhite = exactlyTrue(json, "blackAndWhite");
    b.tintColor = cardColourOf(json, "tintColor").value_or(b.tintColor);
    b.tintStrength = clampedNumberOf(json, "tintStrength", b.tintStrength, 0, 1);
    b.gradientStart = cardColourOf(json, "gradientStart").value_or(b.gradientStart);
    b.gradientEnd = cardColourOf(json, "gradientEnd").value_or(b.gradientEnd);
    b.gradientAngle = clampedNumberOf(json, "gradientAngle", b.gradientAngle, 0, 360);
    b.gradientStrength = clampedNumberOf(json, "gradientStrength", b.gradientStrength, 0, 1);
    b.vignette = clampedNumberOf(json, "vignette", b.vignette, 0, 1);
    b.textPosition = cardEnumOf<TextCardTextPosition>(json, "textPosition").value_or(b.textPosition);
    return b;
}

/// The choices in key order; the render form leaves out what cannot change the picture.
void writeBackgroundChoices(Json& out, const TextCardBackground& b, bool renderForm)
{
    // A key left out is filled in from the member default on reading. The literal 0 and 1 tests
    // below therefore have to agree with those defaults, or a skipped value would come back as a
    // different one.
    const TextCardBackground d;
    // Both forms carry this key, but only fromRenderParameters reads it; tryParse goes by "photo"
    // or "photoId".
    out["mediaId"] = b.photoId.toStdString();
    out["blur"] = b.blur;
    out["dimming"] = b.dimming;
    out["textColor"] = enumName(b.textColor).toStdString();
    out["textBox"] = b.textBox;
    if (b.offsetX != 0)
        out["offsetX"] = b.offsetX;
    if (b.offsetY != 0)
        out["offsetY"] = b.offsetY;
    if (b.zoom != 1)
        out["zoom"] = b.zoom;
    if (b.fit != d.fit)
        out["fit"] = enumName(b.fit).toStdString();
    if (b.quarterTurns != 0)
        out["quarterTurns"] = b.quarterTurns;
    if (b.flipHorizontal)
        out["flipHorizontal"] = true;
    if (b.brightness != 0)
        out["brightness"] = b.brightness;
    if (b.contrast != 0)
        out["contrast"] = b.contrast;
    // Saturation is dropped for a black and white photo in the render form, so two cards that look
    // alike record the same map. The stored form keeps it for when black and white is switched
    // off.
    if (b.saturation != 0 && !(renderForm && b.blackAndWhite))
        out["saturation"] = b.saturation;
    if (b.blackAndWhite)
        out["blackAndWhite"] = true;
    // A tint of strength 0 cannot be seen, so the render form leaves its colour out. The stored
    // form keeps it, and raising the strength later brings the chosen colour back.
    if (b.tintColor != d.tintColor && (!renderForm || b.tintStrength > 0))
        out["tintColor"] = b.tintColor;
    if (b.tintStrength > 0)
        out["tintStrength"] = b.tintStrength;
    // The gradient's colours and angle follow the same rule as the tint, judged by the gradient's
    // strength.
    const bool graded = !renderForm || b.gradientStrength > 0;
    if (b.gradientStart != d.gradientStart && graded)
        out["gradientStart"] = b.gradientStart;
    if (b.gradientEnd != d.gradientEnd && graded)
        out["gradientEnd"] = b.gradientEnd;
    if (b.gradientAngle != 0 && graded)
        out["gradientAngle"] = b.gradientAngle;
    if (b.gradientStrength > 0)
        out["gradientStrength"] = b.gradientStrength;
    if (b.vignette > 0)
        out["vignette"] = b.vignette;
    if (b.textPosition != d.textPosition)
        out["textPosition"] = enumName(b.textPosition).toStdString();
}

} // namespace

std::optional<TextCardBackground> TextCardBackground::tryParse(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    std::optional<MediaAttachment> photo;
    QString photoId;
    // A "photo" entry takes precedence over "photoId". When it is malformed the whole background
    // is refused, without trying the id.
    if (const auto it = value.find("photo"); it != value.end()) {
        if (!it->is_object())
            return std::nullopt;
        // Any error from reading the attachment becomes none, so a caller need not catch anything
        // for a damaged photo.
        try {
            photo = MediaAttachment::fromJson(*it, QStringLiteral("the background photo"));
        } catch (...) {
            return std::nullopt;
        }
        photoId = photo->id;
    } else {
        const auto id = value.find("photoId");
        if (id == value.end() || !id->is_string())
            return std::nullopt;
        photoId = toQString(id->get<std::string>());
    }
    // The id is the one thing that cannot fall back to a default. It is tested trimmed but kept as
    // it was read.
    if (photoId.trimmed().isEmpty())
        return std::nullopt;
    TextCardBackground background = backgroundChoicesOf(value);
    background.photoId = photoId;
    background.photo = std::move(photo);
    return background;
}

Json TextCardBackground::toJson() const
{
    Json out = Json::object();
    // Exactly one of the two keys is written, matching the order in which tryParse looks for them.
    // The id alone is enough to read the background back, though then without its photo.
    if (photo)
        out["photo"] = photo->toJson();
    else
        out["photoId"] = photoId.toStdString();
    writeBackgroundChoices(out, *this, false);
    return out;
}

Json TextCardBackground::toRenderParameters() const
{
    Json out = Json::object();
    writeBackgroundChoices(out, *this, true);
    return out;
}

std::optional<TextCardBackground> TextCardBackground::fromRenderParameters(
    const std::optional<Json>& map, const std::function<std::optional<MediaAttachment>(const QString& mediaId)>& lookup)
{
    if (!map || !map->is_object())
        return std::nullopt;
    const auto id = map->find("mediaId");
    // An empty `lookup` is refused here, since calling an empty std::function throws.
    if (id == map->end() || !id->is_string() || !lookup)
        return std::nullopt;
    const QString mediaId = toQString(id->get<std::string>());
    auto photo = lookup(mediaId);
    if (!photo)
        return std::nullopt;
    TextCardBackground background = backgroundChoicesOf(*map);
    // The id comes from the photo that was found, so `photoId` and `photo` agree even if the
    // lookup answers with an attachment of another id.
    background.photoId = photo->id;
    background.photo = std::move(photo);
    return background;
}

TextCardBackground TextCardBackground::withDefaultEffects() const
{
    // Only the members copied below survive. Placement, turns, flip, colour changes, gradient,
    // vignette and the words' position all return to their defaults.
    TextCardBackground out;
    out.photoId = photoId;
    out.photo = photo;
    out.blur = blur;
    out.dimming = dimming;
    out.textColor = textColor;
    out.textBox = textBox;
    return out;
}

std::optional<std::vector<double>> TextCardBackground::colorMatrix() const
{
    // Only the per-pixel colour changes go into the matrix; blur, dimming, gradient and vignette
    // are not part of it.
    return textCardColorMatrix({ .brightness = brightness,
        .contrast = contrast,
        .saturation = saturation,
        .blackAndWhite = blackAndWhite,
        .tintColor = tintColor,
        .tintStrength = tintStrength });
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> TextCardBackground::gradientColors() const
{
    return textCardGradientColors(gradientStart, gradientEnd, gradientStrength);
}

Json TextCardBackground::withWords(
    const Json& map, std::optional<TextCardTextColor> colour, std::optional<TextCardTextPosition> position)
{
    // Works on the raw map without parsing it, so other keys stay as they are, even unknown ones.
    // A value that is not an object is replaced by an empty map, and a choice that is not given
    // leaves its key untouched. Both written forms use these two key names, so either can be
    // passed.
    Json out = map.is_object() ? map : Json::object();
    if (colour)
        out["textColor"] = enumName(*colour);
    if (position)
        out["textPosition"] = enumName(*position);
    return out;
}

} // namespace pelmora
