/*
 * Fills one post at a time in the given order and closes it when the next medium exceeds a limit,
 * would mix kinds where that is barred, or when a lone GIF is on either side.
 */
#include "text/media_packing.h"

namespace pelmora {

QList<QList<MediaAttachment>> packMediaIntoPosts(
    const QList<MediaAttachment>& media, const MediaRules& rules, const VideoTest& isVideo)
{
    const auto video = [&](const MediaAttachment& m) { return isVideo ? isVideo(m) : m.kind() == MediaKind::video; };
    QList<QList<MediaAttachment>> posts;
    QList<MediaAttachment> current;
    int photos = 0;
    int videos = 0;
    bool holdsGif = false;
    for (const MediaAttachment& m : media) {
        const bool v = video(m);
        const bool isGif = m.kind() == MediaKind::gif;
        const bool room = (v ? videos < rules.maxVideos : photos < rules.maxImages)
            && (!rules.maxItems || current.size() < *rules.maxItems);
        // Comparing with the first medium is enough: without mixing, a post holds one kind.
        const bool sameKind = rules.mixesImagesAndVideos || current.isEmpty() || video(current.front()) == v;
        const bool alone = rules.gifAlone && (isGif || holdsGif);
        // With maxImages 4, five photos give posts of four and one. The empty check keeps an empty
        // post out.
        if (!current.isEmpty() && !(room && sameKind && !alone)) {
            posts.append(current);
            current.clear();
            photos = videos = 0;
            holdsGif = false;
        }
        current.append(m);
        holdsGif = holdsGif || isGif;
        ++(v ? videos : photos);
    }
    if (!current.isEmpty())
        posts.append(current);
    return posts;
}

} // namespace pelmora
