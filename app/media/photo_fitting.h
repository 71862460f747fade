#pragma once

// Fitting photos to a network's limits (aspect, pixels, side sum, exact sizes, bytes, types) and the
// crop, border and colour-fill operations that also frame pictures for sound cards and GIF frames.
// The fitted files carry no metadata of the source: no EXIF (so no GPS), no XMP, no comments.

#include "model/photo_fit.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>

namespace pelmora {

/// A fitted file and its picture's size.
struct FittedPhoto {
    QByteArray bytes;
    int width = 0;
    int height = 0;
    /// "image/png" or "image/jpeg".
    QString mimeType;
};

/// Everything a fitting job takes into its worker.
struct FitJob {
    QByteArray bytes;
    /// Decided by `fitPhoto`: "image/png" or any other type, which means JPEG.
    QString outputMimeType;
    PhotoFitMode mode = PhotoFitMode::pad;
    std::optional<double> minAspect {};
    std::optional<double> maxAspect {};
    std::optional<std::int64_t> maxBytes {};
    std::optional<std::int64_t> maxPixels {};
    std::optional<std::int64_t> maxSideSum {};
    QList<PixelSize> exactSizes;

    static FitJob of(QByteArray bytes, const QString& mimeType, const PhotoFit& fit, PhotoFitMode mode);
};

/// Dominant colours of two opposite bands, 24-bit RGB each.
struct EdgeColours {
    std::uint32_t first = 0;
    std::uint32_t second = 0;

    friend bool operator==(const EdgeColours&, const EdgeColours&) = default;
};

/// The work of `fitPhoto`, for callers already on a worker (and the benchmark). None when no encoding
/// gets under the byte limit; throws PhotoDecodeException when the bytes do not decode.
std::optional<FittedPhoto> fitPhotoNow(const FitJob& job);
/// Fits on a worker. None when the photo cannot be brought under the limits; throws
/// PhotoDecodeException, with a sentence saying so, when it does not decode.
QCoro::Task<std::optional<FittedPhoto>> fitPhoto(QByteArray bytes, QString mimeType, PhotoFit fit, PhotoFitMode mode);

/// The picture brought to the aspect and size of width × height by the mode (`off` borders like `pad`).
QImage frameImage(const QImage& image, int width, int height, PhotoFitMode mode);
/// PNG of exactly width × height without alpha; none when the bytes do not decode.
QCoro::Task<std::optional<QByteArray>> framePhotoPng(QByteArray bytes, int width, int height, PhotoFitMode mode);
/// `across`: bands across the top and bottom; else down the left and right.
EdgeColours edgeColours(const QImage& image, bool across);
QCoro::Task<std::optional<EdgeColours>> edgeColoursOf(QByteArray bytes, bool across);

bool isGifBytes(const QByteArray& bytes);
/// The first frame made opaque; none when the GIF gives no frame.
std::optional<QImage> gifFirstFrame(const QByteArray& bytes);
/// The picture composited over black.
QImage opaqueFrame(const QImage& image);

/// The crop, border and fill steps toward an aspect, width ÷ height.
QImage croppedToAspect(const QImage& image, double aspect);
QImage paddedToAspect(const QImage& image, double aspect);
QImage colourFilledToAspect(const QImage& image, double aspect);

} // namespace pelmora
