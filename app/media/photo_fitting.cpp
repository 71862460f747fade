/*
 * Reshapes, shrinks and re-encodes photos until they meet a network's limits, and offers the same
 * shaping steps for framing a photo at a given size. A fit runs in a fixed order on a worker:
 * decode, bring to an allowed aspect by cropping or by adding a background, limit the size, then
 * encode again and again at falling quality and size until the bytes fit. The size arithmetic is
 * kept apart from the pixel work, so that the decoder can be told in advance how small a picture
 * will do. Aspects are width divided by height throughout.
 */
#include "media/photo_fitting.h"

#include "media/photo_decoding.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <variant>

namespace pelmora {

namespace {

// Each failed round shrinks the sides to 85 %, so the twelfth and last encodes at about 17 % of
// the first round's sides (0.85 to the 11th power).
constexpr int maxLadderRounds = 12;
constexpr std::array<int, 4> jpegQualities = { 90, 82, 74, 66 };

int roundToInt(double v)
{
    return static_cast<int>(std::lround(v));
}

QImage boxScaled(const QImage& image, int width, int height)
{
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Gives the bound the picture breaks, or none when it lies within both, give or take the slack. A
// 3000 × 1000 picture has aspect 3, so a maximum of 1.91 makes 1.91 the target. The height must
// not be zero.
std::optional<double> targetAspectOf(
    double width, double height, const std::optional<double>& minAspect, const std::optional<double>& maxAspect)
{
    const double r = width / height;
    std::optional<double> target;
    if (minAspect && r < *minAspect - PhotoFit::aspectSlack)
        target = minAspect;
    if (maxAspect && r > *maxAspect + PhotoFit::aspectSlack)
        target = maxAspect;
    return target;
}

/// The size the aspect step gives a w × h picture.
QSize aspectSize(int w, int h, double a, PhotoFitMode mode)
{
    switch (mode) {
    // Cropping keeps one side and shortens the other: 4000 × 3000 at aspect 1 becomes 3000 × 3000.
    case PhotoFitMode::crop:
        if (a > static_cast<double>(w) / h)
            return { w, std::max(1, roundToInt(w / a)) };
        return { std::max(1, roundToInt(h * a)), h };
    // Padding keeps one side and lengthens the other: 4000 × 3000 at aspect 1 becomes 4000 × 4000.
    // The maximum with the old side stops rounding from making the canvas smaller than the picture
    // that goes on it.
    case PhotoFitMode::pad:
        if (a <= static_cast<double>(w) / h)
            return { w, std::max(h, roundToInt(w / a)) };
        return { std::max(w, roundToInt(h * a)), h };
    case PhotoFitMode::color:
        if (a < static_cast<double>(w) / h)
            return { w, std::max(h, roundToInt(w / a)) };
        return { std::max(w, roundToInt(h * a)), h };
    case PhotoFitMode::off:
        break;
    }
    return { w, h };
}

// Brings a shaped size within the job's limits. A list of exact sizes takes precedence, and the
// pixel and side-sum limits are then not looked at.
QSize limitedSize(QSize size, const FitJob& job)
{
    if (!job.exactSizes.isEmpty()) {
        for (const PixelSize& exact : job.exactSizes) {
            if (exact.width == size.width() && exact.height == size.height())
                return size;
        }
        // With no match the first listed size is taken, whatever its proportions, and it may be
        // larger than the picture.
        return { static_cast<int>(job.exactSizes.first().width), static_cast<int>(job.exactSizes.first().height) };
    }
    const double w = size.width();
    const double h = size.height();
    double s = 1;
    // The pixel limit is exclusive: a picture exactly at it is reduced too, and the 1 taken off
    // aims just below. For 4000 × 3000 and a limit of 3,000,000 the scale is a hair under 0.5,
    // giving 1999 × 1499.
    if (job.maxPixels && w * h >= static_cast<double>(*job.maxPixels))
        s = std::min(1.0, std::sqrt((static_cast<double>(*job.maxPixels) - 1) / (w * h)));
    // The side-sum limit is inclusive, and the stricter of the two scales wins.
    if (job.maxSideSum && w + h > static_cast<double>(*job.maxSideSum))
        s = std::min(s, static_cast<double>(*job.maxSideSum) / (w + h));
    if (s >= 1)
        return size;
    // Rounding down keeps the sides from creeping back over a limit, as rounding to the nearest
    // could.
    return { std::max(1, static_cast<int>(std::floor(w * s))), std::max(1, static_cast<int>(std::floor(h * s))) };
}

/// A picture reduced to 8-bit straight RGBA, where colours are counted.
QImage countable(const QImage& image)
{
    return rgba8888Of(image);
}

/// The blur of radius 3 with weights exp(−i² / 8), edges repeated; on the small strip of `_pad` only.
QImage blurredStrip(const QImage& strip)
{
    QImage in = strip.convertToFormat(QImage::Format_RGBA8888);
    std::array<double, 7> weights {};
    double sum = 0;
    for (int i = -3; i <= 3; ++i) {
        weights[static_cast<std::size_t>(i + 3)] = std::exp(-(i * i) / 8.0);
        sum += weights[static_cast<std::size_t>(i + 3)];
    }
    // Weights that add up to 1 leave an evenly coloured strip as it was, neither darker nor
    // lighter.
    for (double& w : weights)
        w /= sum;
    const int width = in.width();
    const int height = in.height();
    // The blur separates into a pass along the rows and one along the columns, so a pixel takes 14
    // samples instead of 49. Each pass writes a new image, since writing in place would feed
    // blurred pixels into their neighbours.
    const auto pass = [&](const QImage& source, bool horizontal) {
        QImage out(width, height, QImage::Format_RGBA8888);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                double acc[4] = { 0, 0, 0, 0 };
                for (int i = -3; i <= 3; ++i) {
                    const int sx = horizontal ? std::clamp(x + i, 0, width - 1) : x;
                    const int sy = horizontal ? y : std::clamp(y + i, 0, height - 1);
                    const uchar* p = source.constScanLine(sy) + sx * 4;
                    for (int k = 0; k < 4; ++k)
                        acc[k] += weights[static_cast<std::size_t>(i + 3)] * p[k];
                }
                uchar* o = out.scanLine(y) + x * 4;
                for (int k = 0; k < 4; ++k)
                    o[k] = static_cast<uchar>(std::clamp(roundToInt(acc[k]), 0, 255));
            }
        }
        return out;
    };
    return pass(pass(in, true), false);
}

// Lays the picture centred on an opaque copy of the background, which shows through where the
// picture is transparent. When the spare space is odd, the extra pixel falls to the right or
// bottom.
QImage composited(const QImage& background, const QImage& picture)
{
    QImage canvas = background.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage((canvas.width() - picture.width()) / 2, (canvas.height() - picture.height()) / 2, picture);
    painter.end();
    return canvas;
}

// Finds the most frequent colour of a rectangle, as 0xRRGGBB without alpha. The image must be
// RGBA8888, because its bytes are read directly, and the rectangle must lie inside it.
std::uint32_t dominant(const QImage& rgba, int x, int y, int w, int h)
{
    // The grid is spaced for roughly 4000 samples whatever the area: a 4000 × 180 band gets a step
    // of 13, so 308 × 14 = 4312 pixels are looked at.
    const int step = std::max(1, static_cast<int>(std::floor(std::sqrt(static_cast<double>(w) * h / 4000.0))));
    std::vector<int> counts(4096, 0);
    std::vector<std::array<std::int64_t, 3>> sums(4096, { 0, 0, 0 });
    std::vector<int> order;
    for (int yy = y; yy < y + h; yy += step) {
        const uchar* row = rgba.constScanLine(yy);
        for (int xx = x; xx < x + w; xx += step) {
            const uchar* p = row + xx * 4;
            // Mostly transparent pixels do not count, as their colour is hardly seen.
            if (p[3] < 128)
                continue;
            // The top four bits of each channel form one of 4096 buckets, so near shades are
            // counted together: (200, 100, 50) gives 12, 6 and 3, which is bucket 3171.
            const int bucket = (p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4);
            if (counts[static_cast<std::size_t>(bucket)] == 0)
                order.push_back(bucket);
            ++counts[static_cast<std::size_t>(bucket)];
            auto& s = sums[static_cast<std::size_t>(bucket)];
            s[0] += p[0];
            s[1] += p[1];
            s[2] += p[2];
        }
    }
    // Nothing opaque enough was met, so the answer is black. This also keeps the division below
    // from dividing by zero.
    if (order.empty())
        return 0;
    // Ties go to the bucket met first while visiting.
    int best = order.front();
    for (const int bucket : order) {
        if (counts[static_cast<std::size_t>(bucket)] > counts[static_cast<std::size_t>(best)])
            best = bucket;
    }
    const auto count = counts[static_cast<std::size_t>(best)];
    const auto& s = sums[static_cast<std::size_t>(best)];
    // The mean of the winning bucket is returned rather than its corner, so the result stays close
    // to the shades really present.
    return static_cast<std::uint32_t>((s[0] / count) << 16 | (s[1] / count) << 8 | (s[2] / count));
}

/// Encodes without the source's metadata: a bare view of the pixels carries no text keys, only the
/// colour space (so wide-gamut photos keep their colours).
QByteArray encoded(const QImage& image, bool png, int quality)
{
    // Rows can be padded, so the source's own stride goes along with the size. The view borrows
    // the pixels of `image`, which therefore has to live until the write is done.
    QImage bare(image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format());
    bare.setColorSpace(image.colorSpace());
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, png ? "png" : "jpeg");
    if (png) {
        // Qt maps quality to zlib's level as (100 − quality) × 9 / 91: 39 is level 6.
        writer.setQuality(39);
    } else {
        writer.setQuality(quality);
    }
    // An empty result is the sign of a failed write, and callers test for it.
    if (!writer.write(bare))
        return {};
    return out;
}

/// A JPEG has no alpha: transparent parts go over black, as a GIF's first frame does.
QImage forJpeg(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image;
    return opaqueFrame(image);
}

// Gives the picture to work on and, through `full`, the upright size of the whole one. For a
// reduced JPEG the two differ, and the fit decides by `full`.
QImage decodedForFit(const FitJob& job, QSize& full)
{
    // A GIF counts by its first frame, decoded whole and already laid over black.
    if (isGifBytes(job.bytes)) {
        auto frame = gifFirstFrame(job.bytes);
        if (!frame)
            throw PhotoDecodeException(QStringLiteral("The GIF has no picture that could be decoded."));
        full = frame->size();
        return *frame;
    }
    // Plays the fit through on sizes alone, before any pixel is decoded, to learn the scale the
    // photo will end at.
    UprightPicture decoded = decodeUpright(job.bytes, [&job](QSize upright) {
        if (upright.isEmpty())
            return QSize();
        const int w = upright.width();
        const int h = upright.height();
        QSize shaped(w, h);
        const auto target = targetAspectOf(w, h, job.minAspect, job.maxAspect);
        if (target && job.mode != PhotoFitMode::off)
            shaped = aspectSize(w, h, *target, job.mode);
        const QSize final = limitedSize(shaped, job);
        // The photo's own pixels take the same scale as the whole fitted picture.
        const double kx = static_cast<double>(final.width()) / shaped.width();
        const double ky = static_cast<double>(final.height()) / shaped.height();
        // The larger of the two scales, rounded up, leaves neither side short. An 8000 × 6000 JPEG
        // under a limit of 3,000,000 pixels ends at 1999 × 1499, so it can be decoded at 2/8, as
        // 2000 × 1500.
        const double k = std::max(kx, ky);
        if (k >= 1)
            return QSize();
        return QSize(std::max(1, static_cast<int>(std::ceil(w * k))), std::max(1, static_cast<int>(std::ceil(h * k))));
    });
    full = decoded.fullSize;
    return std::move(decoded.image);
}

using FitOutcome = std::variant<std::optional<FittedPhoto>, std::exception_ptr>;

} // namespace

FitJob FitJob::of(QByteArray bytes, const QString& mimeType, const PhotoFit& fit, PhotoFitMode mode)
{
    FitJob job;
    job.bytes = std::move(bytes);
    // A type the network takes, or any type when it names none, is kept. The fit writes PNG for
    // image/png and JPEG for whatever else stands here.
    job.outputMimeType = !fit.mimeTypes || fit.mimeTypes->contains(mimeType) ? mimeType : QStringLiteral("image/jpeg");
    job.mode = mode;
    job.minAspect = fit.minAspect;
    job.maxAspect = fit.maxAspect;
    job.maxBytes = fit.maxBytes;
    job.maxPixels = fit.maxPixels;
    job.maxSideSum = fit.maxSideSum;
    // An empty list stands for no exact sizes.
    if (fit.exactSizes)
        job.exactSizes = *fit.exactSizes;
    return job;
}

// Returns none when no attempt comes under the byte limit, and throws PhotoDecodeException when
// there is no picture to fit. The result is always a fresh encoding, even when the photo already
// met the limits.
std::optional<FittedPhoto> fitPhotoNow(const FitJob& job)
{
    QSize full;
    QImage image = decodedForFit(job, full);
    if (image.isNull() || full.isEmpty())
        throw PhotoDecodeException(QStringLiteral("The picture could not be decoded."));

    // The decisions follow the whole picture's size; a reduced decode only works at a smaller scale.
    QSize shaped = full;
    const auto target = targetAspectOf(full.width(), full.height(), job.minAspect, job.maxAspect);
    if (target && job.mode != PhotoFitMode::off) {
        shaped = aspectSize(full.width(), full.height(), *target, job.mode);
        switch (job.mode) {
        case PhotoFitMode::crop:
            image = croppedToAspect(image, *target);
            break;
        case PhotoFitMode::color:
            image = colourFilledToAspect(image, *target);
            break;
        case PhotoFitMode::pad:
            image = paddedToAspect(image, *target);
            break;
        case PhotoFitMode::off:
            break;
        }
    }
    const QSize final = limitedSize(shaped, job);
    // This one scaling covers both the size limits and what a reduced decode left over, including
    // a pixel of rounding between the shaped image and the planned size.
    if (image.size() != final)
        image = boxScaled(image, final.width(), final.height());

    const bool png = job.outputMimeType == QStringLiteral("image/png");
    // Flattened once before the rounds, so the smaller images made from it are opaque as well.
    if (!png)
        image = forJpeg(image);
    for (int round = 0; round < maxLadderRounds; ++round) {
        const auto tryOne = [&](int quality) -> std::optional<FittedPhoto> {
            QByteArray bytes = encoded(image, png, quality);
            // A failed encoding counts like one that is too large, and the next step is tried.
            if (bytes.isEmpty())
                return std::nullopt;
            if (job.maxBytes && bytes.size() > *job.maxBytes)
                return std::nullopt;
            return FittedPhoto { std::move(bytes), image.width(), image.height(),
                png ? QStringLiteral("image/png") : QStringLiteral("image/jpeg") };
        };
        if (png) {
            // PNG has one fixed setting, so the quality passed is not used and a round is a single
            // attempt.
            if (auto fitted = tryOne(-1))
                return fitted;
        } else {
            // All four qualities are tried before any pixels are given up, so the result is the
            // best quality that fits at the largest size that fits.
            for (const int quality : jpegQualities) {
                if (auto fitted = tryOne(quality))
                    return fitted;
            }
        }
        // An exact size cannot be shrunk without breaking it, so there is just the one round.
        if (!job.exactSizes.isEmpty())
            return std::nullopt;
        // Each round starts from the image of the round before: 2000 wide becomes 1700, then 1445.
        image = boxScaled(image, std::max(1, static_cast<int>(std::floor(image.width() * 0.85))),
            std::max(1, static_cast<int>(std::floor(image.height() * 0.85))));
    }
    return std::nullopt;
}

// The arguments are taken by value so that they stay alive while the coroutine is suspended. None
// means the photo could not be made to fit, while bytes that do not decode arrive as an exception.
QCoro::Task<std::optional<FittedPhoto>> fitPhoto(QByteArray bytes, QString mimeType, PhotoFit fit, PhotoFitMode mode)
{
    FitJob job = FitJob::of(std::move(bytes), mimeType, fit, mode);
    // Caught on the worker: a QFuture would turn the exception into QUnhandledException.
    QFuture<FitOutcome> work = QtConcurrent::run([job = std::move(job)]() -> FitOutcome {
        try {
            return fitPhotoNow(job);
        } catch (...) {
            return std::current_exception();
        }
    });
    const FitOutcome outcome = co_await work;
    // Thrown again in the awaiting coroutine, so the caller can catch PhotoDecodeException by its
    // own type.
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*error);
    co_return std::get<std::optional<FittedPhoto>>(outcome);
}

QImage croppedToAspect(const QImage& image, double a)
{
    const int w = image.width();
    const int h = image.height();
    if (a > static_cast<double>(w) / h) {
        const int rows = std::max(1, roundToInt(w / a));
        return image.copy(0, (h - rows) / 2, w, rows);
    }
    const int columns = std::max(1, roundToInt(h * a));
    return image.copy((w - columns) / 2, 0, columns, h);
}

// Adds space filled with a blurred enlargement of the picture itself. The blur is done on a strip
// 48 pixels wide with the canvas's proportions, which keeps it cheap, and the enlargement softens
// it further.
QImage paddedToAspect(const QImage& image, double a)
{
    const int w = image.width();
    const int h = image.height();
    const QSize canvas = aspectSize(w, h, a, PhotoFitMode::pad);
    const int stripHeight = std::max(1, roundToInt(canvas.height() * 48.0 / canvas.width()));
    // The larger scale makes the reduced picture cover the strip, and the middle is cut out. For
    // 1000 × 500 on a 1000 × 1000 canvas the strip is 48 × 48, cut from a picture of about 96 ×
    // 48.
    const double k = std::max(48.0 / w, static_cast<double>(stripHeight) / h);
    const QImage reduced = boxScaled(image, std::max(48, static_cast<int>(std::ceil(w * k))),
        std::max(stripHeight, static_cast<int>(std::ceil(h * k))));
    const QImage strip
        = reduced.copy((reduced.width() - 48) / 2, (reduced.height() - stripHeight) / 2, 48, stripHeight);
    const QImage background
        = blurredStrip(strip).scaled(canvas.width(), canvas.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return composited(background, image);
}

// Adds space filled with a gradient between the colours of the two edges that the space adjoins:
// top to bottom for a taller canvas, left to right for a wider one.
QImage colourFilledToAspect(const QImage& image, double a)
{
    const int w = image.width();
    const int h = image.height();
    const bool acrossTopAndBottom = a < static_cast<double>(w) / h;
    const QSize canvasSize = aspectSize(w, h, a, PhotoFitMode::color);
    const EdgeColours edges = edgeColours(image, acrossTopAndBottom);
    QImage canvas(canvasSize, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    const int n = acrossTopAndBottom ? canvasSize.height() : canvasSize.width();
    const auto mix = [&](int shift, double g) {
        const double c1 = (edges.first >> shift) & 0xFF;
        const double c2 = (edges.second >> shift) & 0xFF;
        // Each channel is mixed on its own: a quarter of the way from 200 to 100 gives 175.
        return std::clamp(roundToInt(c1 * (1 - g) + c2 * g), 0, 255);
    };
    // The gradient runs over the whole canvas, from exactly the first colour to exactly the
    // second, and the picture then covers its middle. A canvas of one line takes the first colour,
    // as n − 1 would be zero.
    for (int i = 0; i < n; ++i) {
        const double g = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
        const QRgb colour = qRgb(mix(16, g), mix(8, g), mix(0, g));
        if (acrossTopAndBottom) {
            auto* row = reinterpret_cast<QRgb*>(canvas.scanLine(i));
            std::fill(row, row + canvasSize.width(), colour);
        } else {
            for (int y = 0; y < canvasSize.height(); ++y)
                reinterpret_cast<QRgb*>(canvas.scanLine(y))[i] = colour;
        }
    }
    return composited(canvas, image);
}

// Gives exactly width × height, both of which must be above zero. Unlike a fit, it does not leave
// the shape alone for the mode `off`, which pads here.
QImage frameImage(const QImage& image, int width, int height, PhotoFitMode mode)
{
    QImage out = image;
    const double t = static_cast<double>(width) / height;
    // A small difference in aspect is stretched away rather than cropped or padded: 1205 × 1200 in
    // a square frame is off by about 0.004.
    if (std::abs(static_cast<double>(out.width()) / out.height() - t) > 0.005) {
        if (mode == PhotoFitMode::crop)
            out = croppedToAspect(out, t);
        else if (mode == PhotoFitMode::color)
            out = colourFilledToAspect(out, t);
        else
            out = paddedToAspect(out, t);
    }
    if (out.width() != width || out.height() != height)
        out = boxScaled(out, width, height);
    return out;
}

QCoro::Task<std::optional<QByteArray>> framePhotoPng(QByteArray bytes, int width, int height, PhotoFitMode mode)
{
    QFuture<std::optional<QByteArray>> work
        = QtConcurrent::run([bytes, width, height, mode]() -> std::optional<QByteArray> {
              try {
                  const UprightPicture decoded = decodeUpright(bytes);
                  if (decoded.image.width() == 0 || decoded.image.height() == 0)
                      return std::nullopt;
                  // RGB888 has no alpha, so the PNG comes out opaque.
                  const QImage framed
                      = frameImage(decoded.image, width, height, mode).convertToFormat(QImage::Format_RGB888);
                  QByteArray out = encoded(framed, true, -1);
                  if (out.isEmpty())
                      return std::nullopt;
                  return out;
              } catch (const PhotoDecodeException&) {
                  return std::nullopt;
              }
          });
    co_return co_await work;
}

// The pair is top and bottom when `across` is true, otherwise left and right. Each band is 6 % of
// the side, 60 rows of 1000, and at least one pixel, so in a very small picture the two may
// overlap.
EdgeColours edgeColours(const QImage& image, bool across)
{
    const QImage rgba = countable(image);
    const int w = rgba.width();
    const int h = rgba.height();
    if (across) {
        const int band = std::max(1, roundToInt(h * 0.06));
        return { dominant(rgba, 0, 0, w, band), dominant(rgba, 0, h - band, w, band) };
    }
    const int band = std::max(1, roundToInt(w * 0.06));
    return { dominant(rgba, 0, 0, band, h), dominant(rgba, w - band, 0, band, h) };
}

QCoro::Task<std::optional<EdgeColours>> edgeColoursOf(QByteArray bytes, bool across)
{
    QFuture<std::optional<EdgeColours>> work = QtConcurrent::run([bytes, across]() -> std::optional<EdgeColours> {
        try {
            QImage image = decodeUpright(bytes).image;
            const int longer = std::max(image.width(), image.height());
            // Colours are counted on a copy of at most 400 pixels on the longer side. 4000 × 3000
            // becomes 400 × 300.
            if (longer > 400) {
                const double f = 400.0 / longer;
                image = boxScaled(image, std::max(1, static_cast<int>(std::floor(image.width() * f))),
                    std::max(1, static_cast<int>(std::floor(image.height() * f))));
            }
            return edgeColours(image, across);
        } catch (const PhotoDecodeException&) {
            return std::nullopt;
        }
    });
    co_return co_await work;
}

// Goes by the signature in the bytes, so a wrongly declared type does not matter.
bool isGifBytes(const QByteArray& bytes)
{
    return bytes.size() >= 6 && (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"));
}

std::optional<QImage> gifFirstFrame(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    // A single read gives the first picture of an animation, and the later ones are not decoded.
    const QImage frame = reader.read();
    if (frame.isNull())
        return std::nullopt;
    return opaqueFrame(frame);
}

// The result has no alpha channel, so `forJpeg` passes a GIF's first frame through without
// flattening it a second time.
QImage opaqueFrame(const QImage& image)
{
    QImage canvas(image.size(), QImage::Format_RGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    painter.drawImage(0, 0, image.convertToFormat(QImage::Format_ARGB32));
    painter.end();
    return canvas;
}

} // namespace pelmora
