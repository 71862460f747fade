#include "adapters/media_wording.h"

namespace pelmora {

QString mediaName(const MediaAttachment& media)
{
    return media.fileName && !media.fileName->isEmpty() ? *media.fileName : media.id;
}

QString mediaNoun(const MediaAttachment& media)
{
    if (media.isVideo())
        return QStringLiteral("video");
    if (media.isAudio())
        return QStringLiteral("sound file");
    return QStringLiteral("image");
}

} // namespace pelmora
