#include "settings/caption_font.h"

namespace pelmora {

namespace {

std::optional<QString> captionFontText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    QString text = it->get<QString>();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<CaptionFont> CaptionFont::tryParse(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto family = captionFontText(value, "family");
    if (!family || family->trimmed().isEmpty())
        return std::nullopt;
    return CaptionFont { family->trimmed(), captionFontText(value, "path"), captionFontText(value, "fileId") };
}

} // namespace pelmora
