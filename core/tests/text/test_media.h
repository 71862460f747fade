#pragma once

// Media for the text engine's tests: attachments that are only an id and a type, and the ids of a list
// or of a list of posts written out for comparing.

#include "model/media_attachment.h"

#include <QStringList>

namespace pelmora::testing {

inline MediaAttachment medium(const QString& id, const QString& mimeType)
{
    MediaAttachment m;
    m.id = id;
    m.mimeType = mimeType;
    return m;
}

inline MediaAttachment photo(const QString& id)
{
    return medium(id, QStringLiteral("image/jpeg"));
}

inline MediaAttachment sound(const QString& id)
{
    return medium(id, QStringLiteral("audio/mpeg"));
}

/// The ids in order, as "a b".
inline QString mediaIds(const MediaList& media)
{
    QStringList out;
    for (const MediaAttachment& m : media)
        out.append(m.id);
    return out.join(u' ');
}

/// The ids of each post, as "a b|c".
inline QString mediaLayout(const QList<MediaList>& posts)
{
    QStringList out;
    for (const MediaList& post : posts)
        out.append(mediaIds(post));
    return out.join(u'|');
}

} // namespace pelmora::testing
