/*
 * Turns encoded bytes into an upright image, and on request into packed RGBA with a brightness and
 * two edge colours. The decoder first reads the stored size and orientation, then asks the
 * caller's callback what size is useful, so that a JPEG can be reduced before its pixels are read.
 * Later steps reckon from the full upright size rather than the decoded one, which keeps results
 * the same size whether or not the reduction took place.
 */
#include "media/photo_decoding.h"

#include "media/photo_fitting.h"

#include <QBuffer>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pelmora {

namespace {

// The flag is a single bit that the 270° turn and the two mirrored quarter turns also carry, so
// this is true for each orientation that swaps the sides.
bool turnsQuarter(QImageIOHandler::Transformations t)
{
    return t.testFlag(QImageIOHandler::TransformationRotate90);
}

// Swapping sides is its own inverse, so the same call also takes an upright size back to the
// stored orientation.
QSize uprightOf(QSize stored, QImageIOHandler::Transformations t)
{
    return turnsQuarter(t) ? stored.transposed() : stored;
}

/// libjpeg decodes at M/8 of the stored size for M from 1 to 8: the smallest M that still gives at
/// least the useful size. The size is asked rounded down so that Qt's JPEG reader picks that very M
/// (it takes the ceiling of 8 over the ratio) and adds no scaling pass of its own when the sides divide.
std::optional<QSize> reducedJpegSize(QSize stored, QSize usefulStored)
{
    if (usefulStored.isEmpty())
        return std::nullopt;
    // For 4000 × 3000 stored and 1000 × 750 useful, M = 1 gives 500 × 375, too small, and M = 2
    // gives 1000 × 750. M = 8 would be the whole picture, so the loop stops before it and none
    // means no reduction.
    for (int m = 1; m < 8; ++m) {
        const int w = stored.width() * m / 8;
        const int h = stored.height() * m / 8;
        if (w >= usefulStored.width() && h >= usefulStored.height() && w > 0 && h > 0)
            return QSize(w, h);
    }
    return std::nullopt;
}

} // namespace

UprightPicture decodeUpright(const QByteArray& bytes, const UsefulSize& usefulSize)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    if (format.isEmpty())
        throw PhotoDecodeException(QStringLiteral("The file is not a picture this computer can decode."));
    const QSize stored = reader.size();
    const QImageIOHandler::Transformations turn = reader.transformation();
    QSize full = uprightOf(stored, turn);
    if (usefulSize && format == "jpeg" && stored.isValid() && !stored.isEmpty()) {
        const QSize useful = usefulSize(full);
        // The callback thinks in upright sizes, but the reader scales before it turns the picture,
        // so the size goes back to the stored orientation.
        if (const auto reduced = reducedJpegSize(stored, uprightOf(useful, turn)))
            reader.setScaledSize(*reduced);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        throw PhotoDecodeException(
            QStringLiteral("The picture could not be decoded (") + reader.errorString() + QStringLiteral(")."));
    }
    // Some formats tell no size before decoding. No reduction was asked for then, so the decoded
    // image is the whole picture.
    if (!stored.isValid())
        full = image.size();
    return { std::move(image), full };
}

QImage rgba8888Of(const QImage& image)
{
    if (image.format() == QImage::Format_RGBA8888)
        return image;
    return image.convertToFormat(QImage::Format_RGBA8888);
}

std::optional<PhotoPixels> decodePhotoPixelsNow(const QByteArray& bytes, int largestSide)
{
    UprightPicture decoded;
    try {
        decoded = decodeUpright(bytes, [largestSide](QSize full) {
            const int longer = std::max(full.width(), full.height());
            // An empty size asks for the whole picture, as no reduction is wanted.
            if (largestSide >= longer || longer <= 0)
                return QSize();
            const double f = static_cast<double>(largestSide) / longer;
            return QSize(std::max(1, static_cast<int>(std::lround(f * full.width()))),
                std::max(1, static_cast<int>(std::lround(f * full.height()))));
        });
    } catch (const PhotoDecodeException&) {
        return std::nullopt;
    }
    QImage image = std::move(decoded.image);
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    // The limit works on the whole picture's size, so a reduced decode ends at the same size as a full one.
    const QSize full = decoded.fullSize;
    const int longer = std::max(full.width(), full.height());
    QSize target = image.size();
    if (largestSide < longer) {
        const double f = static_cast<double>(largestSide) / longer;
        target = QSize(std::max(1, static_cast<int>(std::lround(f * full.width()))),
            std::max(1, static_cast<int>(std::lround(f * full.height()))));
    }
    // With a limit of 900, a 4000 × 3000 JPEG arrives as 1000 × 750 and is brought to 900 × 675
    // here.
    if (target != image.size())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image = rgba8888Of(image);
    // At most 64 × 64 pixels stand for the photo in the averages below, and a smaller photo is not
    // enlarged. Scaling may change the pixel format, hence the second conversion.
    const QImage thumbnail = rgba8888Of(image.scaled(
        std::min(image.width(), 64), std::min(image.height(), 64), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    PhotoPixels pixels;
    pixels.width = image.width();
    pixels.height = image.height();
    pixels.bytes = QByteArray(static_cast<qsizetype>(pixels.width) * pixels.height * 4, Qt::Uninitialized);
    for (int y = 0; y < pixels.height; ++y)
        std::memcpy(pixels.bytes.data() + static_cast<qsizetype>(y) * pixels.width * 4, image.constScanLine(y),
            static_cast<std::size_t>(pixels.width) * 4);
    double sum = 0;
    for (int y = 0; y < thumbnail.height(); ++y) {
        const uchar* row = thumbnail.constScanLine(y);
        for (int x = 0; x < thumbnail.width(); ++x)
            sum += (0.2126 * row[x * 4] + 0.7152 * row[x * 4 + 1] + 0.0722 * row[x * 4 + 2]) / 255.0;
    }
    // The three weights add up to 1, so the mean lies between 0 for black and 1 for white. Alpha
    // plays no part.
    pixels.luminance = sum / (static_cast<double>(thumbnail.width()) * thumbnail.height());
    const EdgeColours edges = edgeColours(thumbnail, true);
    pixels.topEdge = edges.first;
    pixels.bottomEdge = edges.second;
    return pixels;
}

QCoro::Task<std::optional<PhotoPixels>> decodePhotoPixels(QByteArray bytes, int largestSide)
{
    // The lambda holds its own copy of the bytes, so the work does not depend on the coroutine's
    // frame.
    QFuture<std::optional<PhotoPixels>> work
        = QtConcurrent::run([bytes, largestSide] { return decodePhotoPixelsNow(bytes, largestSide); });
    co_return co_await work;
}

} // namespace pelmora
