#pragma once

// Decoding photos upright into plain pixels for the compose jobs, with large JPEGs reduced by the JPEG
// decoder itself rather than decoded whole and scaled.

#include "util/exceptions.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>

namespace pelmora {

/// Bytes that are no picture the image decoders read, or a picture broken on the way.
class PhotoDecodeException : public PelmoraException {
public:
    using PelmoraException::PelmoraException;
};

/// A decoded, upright picture and the upright size of the whole stored picture (larger when the decoder
/// reduced it).
struct UprightPicture {
    QImage image;
    QSize fullSize;
};

/// Given the upright size of the stored picture, the smallest size the caller will use; an empty size
/// asks for the whole picture.
using UsefulSize = std::function<QSize(QSize fullUpright)>;

/// Decodes the bytes upright (EXIF orientation applied). A JPEG whose useful size is a fraction of its
/// own is reduced while decoding (libjpeg's scaled decoding, to no less than the useful size). Throws
/// PhotoDecodeException with a sentence naming why. Worker threads only.
UprightPicture decodeUpright(const QByteArray& bytes, const UsefulSize& usefulSize = {});

/// The picture with 8-bit channels, straight alpha, red first: the RGBA layer of the compose jobs.
QImage rgba8888Of(const QImage& image);

/// A decoded, upright photo as straight RGBA with a few facts that choose colours.
struct PhotoPixels {
    QByteArray bytes;
    int width = 1;
    int height = 1;
    double luminance = 0;
    std::uint32_t topEdge = 0;
    std::uint32_t bottomEdge = 0;
};

/// The work of `decodePhotoPixels`, for callers already on a worker.
std::optional<PhotoPixels> decodePhotoPixelsNow(const QByteArray& bytes, int largestSide);
/// Decodes on a worker, at most `largestSide` on the longer side; none when the bytes do not decode.
QCoro::Task<std::optional<PhotoPixels>> decodePhotoPixels(QByteArray bytes, int largestSide);

} // namespace pelmora
