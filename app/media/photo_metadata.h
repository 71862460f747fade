#pragma once

// What a photo file says about where and by what it was taken (EXIF with its GPS block, XMP, IPTC,
// comments, embedded secondary pictures) has no business on a public network unless the person asks.
// Every picture upload goes through `cleanedOfPrivateMetadata`; fitted copies are encoded bare anyway.

#include "model/media_attachment.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace pelmora {

/// The same picture without identifying metadata, the pixels untouched (no re-encoding). JPEG keeps
/// its colour profile, Adobe marker and orientation (rewritten as a bare EXIF block of that one tag);
/// PNG and WebP lose their EXIF, XMP, text and time chunks, GIF its comments and application blocks
/// other than looping and colour profile. Any other bytes come back unchanged, and
/// so does a file whose structure is broken (the network then refuses it as it would have anyway).
QByteArray withoutPrivateMetadata(const QByteArray& bytes);

/// The picture without identifying metadata: JPEG, PNG, WebP and GIF cleaned as above, BMP as it is
/// (it carries none). None for any other format (TIFF, HEIC, AVIF, ...) and for a file whose structure
/// is broken: those cannot be told clean.
std::optional<QByteArray> cleanedOfPrivateMetadata(const QByteArray& bytes);
/// Whether pictures of the type can be cleaned without re-encoding; others go out only as a fitted copy.
bool cleansPhotoType(const QString& mimeType);
/// What the person reads when a picture cannot be cleaned.
QString uncleanablePhotoMessage(const MediaAttachment& media);

/// How uploads read a media file's bytes.
using UploadReader = std::function<QCoro::Task<QByteArray>(const MediaAttachment& media)>;
/// The reader every upload goes through: pictures, GIFs included, come without their identifying
/// metadata, and one that cannot be cleaned fails its upload with `uncleanablePhotoMessage` (a
/// validation error) instead of going out as it is. A fitted copy is encoded bare and passes unchanged.
UploadReader withoutPrivateMetadataOnRead(UploadReader read);

} // namespace pelmora
