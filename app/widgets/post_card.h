#pragma once

#include "badges.h"
#include "model/media_attachment.h"
#include "model/post.h"
#include "state/time_formatting.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// How many network tiles a post card's header has room for at its inner width.
int postCardMaxTiles(double innerWidth, bool timeInline, bool hasActions);

/// A post card's excerpt: the trimmed text with runs of blank lines made single line breaks, or, when it
/// is empty, the attachment count or "(empty)" (those two drawn faint).
struct PostExcerpt {
    QString text;
    bool faint = false;

    friend bool operator==(const PostExcerpt&, const PostExcerpt&) = default;
};
PostExcerpt postExcerpt(const QString& text, qsizetype mediaCount);

/// "+<n>" over the second thumbnail when more than two files are left unseen; empty otherwise.
QString thumbOverflowText(qsizetype mediaCount);

/// "m:ss", or "h:mm:ss" from an hour on.
QString formatDurationMs(std::int64_t milliseconds);

/// What a media thumbnail shows of its attachment.
struct MediaThumbView {
    Q_GADGET
    Q_PROPERTY(QString kind MEMBER kind CONSTANT)
    Q_PROPERTY(QString path MEMBER path CONSTANT)
    Q_PROPERTY(QUrl frameSource MEMBER frameSource CONSTANT)
    Q_PROPERTY(bool altTag MEMBER altTag CONSTANT)
    Q_PROPERTY(bool gifTag MEMBER gifTag CONSTANT)
    Q_PROPERTY(QString sizeText MEMBER sizeText CONSTANT)
    Q_PROPERTY(bool smallTile MEMBER smallTile CONSTANT)
    Q_PROPERTY(bool losslessTag MEMBER losslessTag CONSTANT)
    Q_PROPERTY(QString losslessTooltip MEMBER losslessTooltip CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString meta MEMBER meta CONSTANT)
    Q_PROPERTY(int pixelWidth MEMBER pixelWidth CONSTANT)
    Q_PROPERTY(int pixelHeight MEMBER pixelHeight CONSTANT)

public:
    /// image, gif, video or audio.
    QString kind;
    QString path;
    /// A video's preview frame (`videoFrameAddress`); empty for other kinds.
    QUrl frameSource;
    bool altTag = false;
    bool gifTag = false;
    QString sizeText;
    /// The sound tile is small under 80 pixels: no file name, no lossless tag.
    bool smallTile = false;
    bool losslessTag = false;
    QString losslessTooltip;
    /// The sound tile's name line (empty on a small tile).
    QString title;
    /// The sound tile's duration and size.
    QString meta;
    /// A picture's own size in pixels, as stored when it was imported; 0 when not known.
    int pixelWidth = 0;
    int pixelHeight = 0;
};
MediaThumbView mediaThumbView(const MediaAttachment& attachment, double size, bool showAlt);

/// Everything a post card shows, worked out from the post and the accounts that still exist.
struct PostCardView {
    Q_GADGET
    Q_PROPERTY(QString postId MEMBER postId CONSTANT)
    Q_PROPERTY(pelmora::StatusStyle status MEMBER status CONSTANT)
    Q_PROPERTY(QStringList networks MEMBER networks CONSTANT)
    Q_PROPERTY(QStringList targetStatuses MEMBER targetStatuses CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString excerpt MEMBER excerpt CONSTANT)
    Q_PROPERTY(bool excerptFaint MEMBER excerptFaint CONSTANT)
    Q_PROPERTY(QString timeText MEMBER timeText CONSTANT)
    Q_PROPERTY(QVariantList thumbs MEMBER thumbs CONSTANT)
    Q_PROPERTY(QString overflow MEMBER overflow CONSTANT)

public:
    QString postId;
    StatusStyle status;
    /// Network ids of the targets whose accounts exist, in the post's order, and their statuses by name.
    QStringList networks;
    QStringList targetStatuses;
    QString title;
    QString excerpt;
    bool excerptFaint = false;
    QString timeText;
    /// The first two media as `MediaThumbView`s at 56 pixels, without the "ALT" tag.
    QVariantList thumbs;
    QString overflow;
};

/// The network id of each account that still exists, by account id.
using AccountNetworks = QHash<QString, QString>;
/// The card of `post`: its time, the schedule time or else the last change, is "<d MMM>, <clock>", the
/// clock as `formatting` writes it.
PostCardView postCardView(const Post& post, const AccountNetworks& accounts, const TimeFormatting& formatting = {});

/// Post card and thumbnail sums for QML.
class PmPostCards : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE int maxTiles(double innerWidth, bool timeInline, bool hasActions) const
    {
        return postCardMaxTiles(innerWidth, timeInline, hasActions);
    }
    /// A card of a post in its stored JSON form, with a map from account id to network id.
    Q_INVOKABLE pelmora::PostCardView fromJson(const QString& postJson, const QVariantMap& accounts) const;
    /// A thumbnail of an attachment in its stored JSON form.
    Q_INVOKABLE pelmora::MediaThumbView thumb(const QString& attachmentJson, double size, bool showAlt) const;
    /// The address a picture of a media file loads from (see `mediaFileAddress`).
    Q_INVOKABLE QUrl fileAddress(const QString& path, const QUrl& mediaFolder) const;
    /// Plays a media file in the desktop's own player (through `urlOpener`). False when the path names no
    /// file that exists or nothing could open it.
    Q_INVOKABLE bool play(const QString& path, const QUrl& mediaFolder) const;
};

} // namespace pelmora
