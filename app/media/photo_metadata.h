#pragma once

// What a photo file says about where and by what it was taken (EXIF with its GPS block, XMP, IPTC,
// comments, embedded secondary pictures) has no business on a public network unless the person asks.
// Every photo upload goes through `withoutPrivateMetadata`; fitted copies are encoded bare anyway.

#include "model/media_attachment.h"

#include <QByteArray>

#include <QCoro/QCoroTask>

#include <functional>

namespace pelmora {

/// The same picture without identifying metadata, the pixels untouched (no re-encoding). JPEG keeps
/// its colour profile, Adobe marker and orientation (rewritten as a bare EXIF block of that one tag);
/// PNG and WebP lose their EXIF, XMP, text and time chunks. Any other bytes come back unchanged, and
/// so does a file whose structure is broken (the network then refuses it as it would have anyway).
QByteArray withoutPrivateMetadata(const QByteArray& bytes);

/// The same on a worker, for large files read on the event loop.
QCoro::Task<QByteArray> withoutPrivateMetadataAsync(QByteArray bytes);

/// How uploads read a media file's bytes.
using UploadReader = std::function<QCoro::Task<QByteArray>(const MediaAttachment& media)>;
/// The reader every upload goes through: photos (not GIFs, videos or sound) come without their
/// identifying metadata. A fitted copy is encoded bare already and passes unchanged.
UploadReader withoutPrivateMetadataOnRead(UploadReader read);

} // namespace pelmora
