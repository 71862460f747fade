#include "media_tray.h"

#include "widgets/post_card.h"

namespace pelmora {

namespace {

constexpr double trayThumbSize = 56;

QString trayTooltip(const MediaAttachment& attachment)
{
    if (attachment.altText && !attachment.altText->isEmpty())
        return *attachment.altText;
    if (attachment.fileName && !attachment.fileName->isEmpty())
        return *attachment.fileName;
    return QStringLiteral("Attachment");
}

} // namespace

QList<MediaTrayRow> mediaTrayRows(const MediaList& media)
{
    QList<MediaTrayRow> rows;
    for (const MediaAttachment& attachment : media)
        rows.append({ attachment, trayTooltip(attachment), QString::fromStdString(attachment.toJson().dump()) });
    return rows;
}

QString mediaItemName(const MediaAttachment& attachment)
{
    if (attachment.fileName && !attachment.fileName->isEmpty())
        return *attachment.fileName;
    switch (attachment.kind()) {
    case MediaKind::image:
        return QStringLiteral("Photo");
    case MediaKind::gif:
        return QStringLiteral("GIF");
    case MediaKind::video:
        return QStringLiteral("Video");
    case MediaKind::audio:
        return QStringLiteral("Sound file");
    }
    return QStringLiteral("Attachment");
}

QString mediaItemCaption(const MediaAttachment& attachment)
{
    // A small tile of a video or a sound file shows only its kind's icon: the name says which file it is.
    return attachment.isImage() ? QString() : mediaItemName(attachment);
}

QString removeMediaLabel(const MediaAttachment&)
{
    // The button's own label stays short; the tile's read-out names the attachment.
    return QStringLiteral("Remove");
}

QString removeMediaKey(const QString& mediaId)
{
    return QStringLiteral("media-remove-") + mediaId;
}

QString mediaTrayKey(std::optional<int> part)
{
    return QStringLiteral("media-tray-") + (part ? QString::number(*part) : QStringLiteral("post"));
}

QVariantMap mediaTrayItemForQml(const MediaTrayRow& row)
{
    const MediaAttachment& a = row.attachment;
    return { { QStringLiteral("mediaId"), a.id },
        { QStringLiteral("view"), QVariant::fromValue(mediaThumbView(a, trayThumbSize, false)) },
        { QStringLiteral("tooltip"), row.tooltip }, { QStringLiteral("caption"), mediaItemCaption(a) },
        { QStringLiteral("removeLabel"), removeMediaLabel(a) }, { QStringLiteral("removeKey"), removeMediaKey(a.id) } };
}

MediaThumbView MediaTrayRow::view() const
{
    return mediaThumbView(attachment, trayThumbSize, false);
}

QString MediaTrayRow::caption() const
{
    return mediaItemCaption(attachment);
}

QString MediaTrayRow::removeLabel() const
{
    return removeMediaLabel(attachment);
}

QString MediaTrayRow::removeKey() const
{
    return removeMediaKey(attachment.id);
}

} // namespace pelmora
