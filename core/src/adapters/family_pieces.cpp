#include "adapters/family_pieces.h"

namespace pelmora::family_pieces {

QSet<QString> webImageTypes()
{
    return { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif"),
        QStringLiteral("image/webp") };
}

QSet<QString> webAndAvifImageTypes()
{
    QSet<QString> types = webImageTypes();
    types.insert(QStringLiteral("image/avif"));
    return types;
}

QSet<QString> playableAudioTypes()
{
    return { QStringLiteral("audio/mpeg"), QStringLiteral("audio/mp4"), QStringLiteral("audio/wav"),
        QStringLiteral("audio/flac"), QStringLiteral("audio/aiff"), QStringLiteral("audio/ogg") };
}

VideosAndImages videosAndImages(const MediaList& media)
{
    VideosAndImages out;
    for (const MediaAttachment& m : media) {
        if (m.isVideo())
            out.videos << m;
        else if (m.isImage())
            out.images << m;
    }
    return out;
}

} // namespace pelmora::family_pieces
