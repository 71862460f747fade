#include "audio/audio_cover.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <new>

namespace pelmora {

namespace {

constexpr int jpegQualities[] = { 88, 76, 64, 52, 40 };

// The type under which the bytes may go as they are: a PNG or JPEG within the limits, judged by its
// header alone, so that a kept cover costs no decoding.
std::optional<QString> keptCoverMimeType(const QByteArray& bytes)
{
    if (bytes.size() > audioCoverMaxBytes)
        return std::nullopt;
    std::optional<QString> type = audioCoverMimeTypeOf(bytes);
    if (!type)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, *type == u"image/png" ? QByteArrayLiteral("png") : QByteArrayLiteral("jpeg"));
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0 || size.width() > audioCoverMaxSide
        || size.height() > audioCoverMaxSide)
        return std::nullopt;
    return type;
}

} // namespace

std::optional<QString> audioCoverMimeTypeOf(const QByteArray& bytes)
{
    if (bytes.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", 8)))
        return QStringLiteral("image/png");
    if (bytes.startsWith(QByteArrayView("\xff\xd8\xff", 3)))
        return QStringLiteral("image/jpeg");
    return std::nullopt;
}

std::optional<QByteArray> audioThumbnailJpegSync(const QByteArray& bytes, int maxSide, std::int64_t maxBytes)
{
    try {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        QImage image = reader.read();
        if (image.isNull() || image.width() <= 0 || image.height() <= 0)
            return std::nullopt;

        if (image.width() > maxSide || image.height() > maxSide) {
            image = image.width() < image.height() ? image.scaledToHeight(maxSide, Qt::SmoothTransformation)
                                                   : image.scaledToWidth(maxSide, Qt::SmoothTransformation);
            if (image.isNull())
                return std::nullopt;
        }
        // JPEG has no alpha: keep the colours as they are rather than blending them over a background.
        if (image.format() != QImage::Format_RGB888)
            image = image.convertToFormat(QImage::Format_RGB888);

        for (const int quality : jpegQualities) {
            QByteArray jpeg;
            QBuffer out(&jpeg);
            out.open(QIODevice::WriteOnly);
            QImageWriter writer(&out, QByteArrayLiteral("jpeg"));
            writer.setQuality(quality);
            if (!writer.write(image))
                return std::nullopt;
            if (jpeg.size() < maxBytes)
                return jpeg;
        }
    } catch (const std::bad_alloc&) {
        // A picture too large to hold: no cover rather than a failed upload.
    }
    return std::nullopt;
}

std::optional<PreparedAudioCover> audioCoverForUploadSync(const QByteArray& bytes)
{
    if (std::optional<QString> type = keptCoverMimeType(bytes))
        return PreparedAudioCover { bytes, *type };
    if (std::optional<QByteArray> jpeg = audioThumbnailJpegSync(bytes, audioCoverMaxSide, audioCoverMaxBytes))
        return PreparedAudioCover { *jpeg, QStringLiteral("image/jpeg") };
    return std::nullopt;
}

QCoro::Task<std::optional<PreparedAudioCover>> audioCoverForUpload(QByteArray bytes)
{
    if (std::optional<QString> type = keptCoverMimeType(bytes))
        co_return PreparedAudioCover { bytes, *type };
    // The bytes are shared with the worker, not copied: QByteArray counts its users atomically. The future
    // is a named local: GCC 12 destroys a temporary inside a co_await expression twice.
    QFuture<std::optional<QByteArray>> work
        = QtConcurrent::run([bytes] { return audioThumbnailJpegSync(bytes, audioCoverMaxSide, audioCoverMaxBytes); });
    const std::optional<QByteArray> jpeg = co_await work;
    if (!jpeg)
        co_return std::nullopt;
    co_return PreparedAudioCover { *jpeg, QStringLiteral("image/jpeg") };
}

QCoro::Task<std::optional<QByteArray>> audioThumbnailJpeg(QByteArray bytes, int maxSide, std::int64_t maxBytes)
{
    QFuture<std::optional<QByteArray>> work
        = QtConcurrent::run([bytes, maxSide, maxBytes] { return audioThumbnailJpegSync(bytes, maxSide, maxBytes); });
    std::optional<QByteArray> jpeg = co_await work;
    co_return jpeg;
}

} // namespace pelmora
