#include "media/renditions.h"

#include <QStringView>

namespace pelmora {

namespace {

bool fitKeyStarts(const MediaAttachment& media, QStringView prefix)
{
    return media.derivedFrom && media.fitKey && media.fitKey->startsWith(prefix);
}

} // namespace

std::optional<QString> renderKindOf(const MediaAttachment& media)
{
    if (!media.renderParameters || !media.renderParameters->is_object())
        return std::nullopt;
    const auto it = media.renderParameters->find("kind");
    if (it == media.renderParameters->end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

bool isCaptionedCopy(const MediaAttachment& media)
{
    return fitKeyStarts(media, u"caption|");
}

bool isShrunkCopy(const MediaAttachment& media)
{
    return fitKeyStarts(media, u"shrunk|");
}

bool isAudioRendition(const MediaAttachment& media)
{
    if (!media.generated || !media.derivedFrom)
        return false;
    const auto kind = renderKindOf(media);
    return kind == QStringLiteral("audioTranscode") || kind == QStringLiteral("audioVideo");
}

} // namespace pelmora
