#pragma once

#include "model/media_attachment.h"
#include "state/keyed_list_model.h"
#include "widgets/post_card.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pelmora {

/// One attachment as the strip of thumbnails under an editor shows it.
struct MediaTrayRow {
    Q_GADGET
    Q_PROPERTY(QString mediaId READ mediaId CONSTANT)
    Q_PROPERTY(pelmora::MediaThumbView view READ view CONSTANT)
    Q_PROPERTY(QString tooltip MEMBER tooltip CONSTANT)
    Q_PROPERTY(QString caption READ caption CONSTANT)
    Q_PROPERTY(QString removeLabel READ removeLabel CONSTANT)
    Q_PROPERTY(QString removeKey READ removeKey CONSTANT)

public:
    MediaAttachment attachment;
    /// The alt text, else the file name, else "Attachment".
    QString tooltip;
    /// The attachment's stored form, to tell a changed attachment from an unchanged one.
    QString fingerprint;

    QString mediaId() const { return attachment.id; }
    pelmora::MediaThumbView view() const;
    QString caption() const;
    QString removeLabel() const;
    QString removeKey() const;
    friend bool operator==(const MediaTrayRow& a, const MediaTrayRow& b)
    {
        return a.fingerprint == b.fingerprint && a.tooltip == b.tooltip;
    }
};

/// The rows of a strip, in the order of the list.
QList<MediaTrayRow> mediaTrayRows(const MediaList& media);

/// The file name, else the kind: "Photo", "GIF", "Video" or "Sound file".
QString mediaItemName(const MediaAttachment& attachment);
/// The file name under a tile that draws no picture of the file (videos, sound files); empty for
/// photos and GIFs.
QString mediaItemCaption(const MediaAttachment& attachment);
/// "Remove <name>".
QString removeMediaLabel(const MediaAttachment& attachment);
/// The remove button's identity key.
QString removeMediaKey(const QString& mediaId);
/// The strip's identity key: "media-tray-<part>", or "media-tray-post" for the whole post's strip.
QString mediaTrayKey(std::optional<int> part);

/// What a thumbnail delegate binds: {mediaId, view (a MediaThumbView at 56 pixels), tooltip, caption,
/// removeLabel, removeKey}.
QVariantMap mediaTrayItemForQml(const MediaTrayRow& row);

/// A strip's attachments as rows keyed by attachment id, so that a thumbnail keeps its delegate while
/// others come and go. Roles: the keys of `mediaTrayItemForQml`.
class MediaTrayModel : public KeyedRows<MediaTrayRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the editor card's model")

public:
    using KeyedRows::KeyedRows;
    void setItems(const QList<MediaTrayRow>& rows) { setRows(rows); }

protected:
    QString keyOf(const MediaTrayRow& row) const override { return row.attachment.id; }
    bool sameRow(const MediaTrayRow& a, const MediaTrayRow& b) const override { return a == b; }
};

} // namespace pelmora
