#pragma once

#include "util/exceptions.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace pelmora {

/// The background picture could not be read or decoded.
class BackdropException : public PelmoraException {
public:
    using PelmoraException::PelmoraException;
};

/// A picture decoded, blurred and sampled for one size bucket.
struct PreparedBackdrop {
    /// The picture to paint (implicitly shared: each holder keeps its own handle).
    QImage image;
    /// The picture scaled down to at most 160 pixels wide, straight RGBA, row after row. One buffer shared
    /// by everyone who holds this preparation, so that it can be compared by identity.
    std::shared_ptr<const QByteArray> samples;
    /// Pixels per sample row: the smaller of 160 and the image's width.
    int sampleWidth = 0;
};

/// The window's physical size rounded up, each side, to a multiple of 256, so that small resizes keep it.
QSize backdropBucketOf(QSize physical);
/// Whether bucket `a` is at least as wide and as high as `b`.
inline bool bucketCovers(QSize a, QSize b)
{
    return a.width() >= b.width() && a.height() >= b.height();
}

/// A Gaussian blur of sigma `sigma` (in pixels) in both directions, the edges extended; the result has the
/// picture's size. Three box passes per direction stand in for the bell curve (within 5 % of full scale at sharp
/// edges).
QImage gaussianBlurred(const QImage& picture, double sigma);

/// Decodes the picture at the size that covers `bucket` (half that when `blur` is 16 or more; never
/// enlarged), blurs it by `blur` physical pixels and samples it. Throws `BackdropException` for bytes that
/// are no picture. Runs on the calling thread.
PreparedBackdrop prepareBackdropNow(const QByteArray& bytes, QSize bucket, double blur);

/// `prepareBackdropNow` on a worker thread.
QCoro::Task<PreparedBackdrop> prepareBackdrop(QByteArray bytes, QSize bucket, double blur);

/// Whether the image codec finds a picture of at least 1 x 1 pixel in the bytes' header; false on any
/// failure, never an error.
QCoro::Task<bool> isDecodablePicture(QByteArray bytes);
bool isDecodablePictureNow(const QByteArray& bytes);

} // namespace pelmora
