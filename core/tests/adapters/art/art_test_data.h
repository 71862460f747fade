/*
 * Builds attachments and posts with just enough filled in for the artwork tests, and reduces a
 * media list to its ids for comparison.
 */
#pragma once

// Posts and media for the artwork tests.

#include "model/media_attachment.h"
#include "model/post_variant.h"

#include <QStringList>

#include <optional>

namespace pelmora::testing {

inline MediaAttachment artMedia(
    QString id, QString mimeType, bool generated = false, std::optional<QString> derivedFrom = std::nullopt)
{
    MediaAttachment m;
    // Copied, not moved, because the path below needs the id again: "one" gives "/media/one".
    m.id = id;
    m.path = QStringLiteral("/media/") + id;
    m.mimeType = std::move(mimeType);
    m.sizeBytes = 1000;
    m.extras.edit().generated = generated;
    m.extras.edit().derivedFrom = std::move(derivedFrom);
    return m;
}

inline MediaAttachment artImage(QString id)
{
    return artMedia(std::move(id), QStringLiteral("image/png"));
}

inline MediaAttachment artVideo(QString id)
{
    return artMedia(std::move(id), QStringLiteral("video/mp4"));
}

/// A post marked as artwork with the text and media given.
inline PostVariant artPost(QString text, MediaList media = {})
{
    PostVariant v;
    v.text = std::move(text);
    v.media = std::move(media);
    // Default details are enough to mark the post, as the field only has to be set.
    v.artwork = ArtworkDetails {};
    v.postId = QStringLiteral("post-1");
    return v;
}

// Keeps order and repeats, so comparing two results also catches reordered or doubled media.
inline QStringList idsOf(const MediaList& media)
{
    QStringList ids;
    for (const MediaAttachment& m : media)
        ids.append(m.id);
    return ids;
}

} // namespace pelmora::testing
