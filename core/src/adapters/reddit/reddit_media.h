#pragma once

// Reddit's media: the names and types it is sent under, the status its processing socket reports and the
// plain dark poster sent with a video that has none.

#include "model/media_attachment.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace pelmora {

/// What Reddit handed back for one uploaded file.
struct RedditUploadedMedia {
    /// A gallery item's "media_id".
    QString assetId;
    /// The uploaded file's address: the upload action, "/", the slot's key.
    QString url;
    std::optional<QUrl> websocketUrl {};
};

/// One file to upload: read from `path` as the connection takes it when given (a video of up to 1 GiB is
/// never held whole), else `bytes`.
struct RedditMediaFile {
    QByteArray bytes {};
    std::optional<QString> path {};
    QString fileName;
    QString mimeType;
};

/// One message of a media post's processing socket.
struct RedditMediaStatus {
    bool failed = false;
    /// The created post's address.
    std::optional<QString> redirect {};
    std::optional<QString> message {};

    std::optional<QString> postId() const;
    /// None for a text that is not a JSON object.
    static std::optional<RedditMediaStatus> parse(const QString& text);
};

/// The id in a post address ("/comments/<id>"), or none.
std::optional<QString> redditPostIdFromUrl(const QString& address);

/// The MIME type sent to Reddit: lower case, "image/jpg" and "image/pjpeg" as "image/jpeg".
QString redditMimeType(const MediaAttachment& media);
/// The file name sent to Reddit: the attachment's own when its ending fits the type, else with the fitting one.
QString redditFileName(const MediaAttachment& media, const QString& mimeType);
/// The MIME type of a poster file by its ending.
QString redditPosterMime(const QString& path);

/// The placeholder poster: a 320 by 180 PNG of the single colour #333333, written without an image codec.
QByteArray redditPlaceholderPoster();
/// A zlib stream of stored (uncompressed) deflate blocks of at most 65,535 bytes.
QByteArray zlibStored(const QByteArray& data);
/// CRC-32 as PNG and zlib use it (ISO-HDLC).
std::uint32_t pngCrc32(const QByteArray& data);
/// Adler-32 of RFC 1950.
std::uint32_t adler32(const QByteArray& data);

} // namespace pelmora
