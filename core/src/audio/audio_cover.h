#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>

namespace pelmora {

/// A cover picture ready for upload: its bytes and "image/png" or "image/jpeg".
struct PreparedAudioCover {
    QByteArray bytes;
    QString mimeType;

    friend bool operator==(const PreparedAudioCover&, const PreparedAudioCover&) = default;
};

/// The largest cover used as it is; a re-encoded cover stays below it.
inline constexpr std::int64_t audioCoverMaxBytes = 1'048'576;
/// The longest side, in pixels, of a cover used as it is, and of a re-encoded one.
inline constexpr int audioCoverMaxSide = 1400;

/// "image/png" or "image/jpeg" by the bytes' signature; none for anything else.
std::optional<QString> audioCoverMimeTypeOf(const QByteArray& bytes);

/// A cover prepared for networks: a PNG or JPEG within the byte and pixel limits unchanged, anything else
/// re-encoded as a JPEG within them on a worker thread; none for bytes that are no picture it can read.
/// Never throws.
QCoro::Task<std::optional<PreparedAudioCover>> audioCoverForUpload(QByteArray bytes);

/// The same work on the calling thread, for code that already runs on a worker.
std::optional<PreparedAudioCover> audioCoverForUploadSync(const QByteArray& bytes);

/// The picture as a JPEG whose longer side is at most `maxSide` pixels (scaled down, never up, after its
/// EXIF orientation) and whose size is below `maxBytes`, at the best quality that fits; none when it
/// cannot be decoded or does not fit even at the lowest quality. Heavy: run it on a worker.
std::optional<QByteArray> audioThumbnailJpegSync(const QByteArray& bytes, int maxSide, std::int64_t maxBytes);

/// `audioThumbnailJpegSync` on a worker thread.
QCoro::Task<std::optional<QByteArray>> audioThumbnailJpeg(QByteArray bytes, int maxSide, std::int64_t maxBytes);

} // namespace pelmora
