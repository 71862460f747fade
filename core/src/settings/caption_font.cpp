#include "settings/caption_font.h"

#include <QRegularExpression>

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

bool isFontId(const QString& text)
{
    static const QRegularExpression p(QStringLiteral("\\A[a-z0-9][a-z0-9-]{0,99}\\z"));
    return p.match(text).hasMatch();
}

bool isFontVersion(const QString& text)
{
    static const QRegularExpression p(QStringLiteral("\\A[0-9]{1,6}\\.[0-9]{1,6}\\.[0-9]{1,6}\\z"));
    return p.match(text).hasMatch();
}

Json CatalogFontSource::toJson() const
{
    Json out { { "provider", "fontsource" }, { "id", toStd(id) }, { "version", toStd(version) } };
    if (bytes)
        out["bytes"] = *bytes;
    return out;
}

std::optional<CatalogFontSource> CatalogFontSource::tryParse(const Json& value)
{
    if (!value.is_object() || captionFontText(value, "provider") != u"fontsource")
        return std::nullopt;
    const auto id = captionFontText(value, "id");
    const auto version = captionFontText(value, "version");
    if (!id || !version || !isFontId(*id) || !isFontVersion(*version))
        return std::nullopt;
    CatalogFontSource s { *id, *version, std::nullopt };
    const auto b = value.find("bytes");
    if (b != value.end() && b->is_number_integer() && b->get<std::int64_t>() >= 1)
        s.bytes = b->get<std::int64_t>();
    return s;
}

Json CaptionFont::toJson() const
{
    Json out { { "family", toStd(family) } };
    if (path)
        out["path"] = toStd(*path);
    if (fileId)
        out["fileId"] = toStd(*fileId);
    if (source)
        out["source"] = source->toJson();
    return out;
}

std::optional<CaptionFont> CaptionFont::tryParse(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto family = captionFontText(value, "family");
    if (!family || family->trimmed().isEmpty())
        return std::nullopt;
    CaptionFont font { family->trimmed(), captionFontText(value, "path"), captionFontText(value, "fileId") };
    if (const auto s = value.find("source"); s != value.end())
        font.source = CatalogFontSource::tryParse(*s);
    return font;
}

QString CaptionFont::toString() const
{
    return QStringLiteral("CaptionFont(%1)").arg(family);
}

} // namespace pelmora
