/*
 * Decodes picture bytes, scales and blurs the picture for a window bucket, and takes a small grid
 * of RGBA samples from the result. prepareBackdrop() runs this work on a pool thread; errors come
 * back as text in an Outcome and are thrown again in the awaiting coroutine. The blur makes three
 * rounds of box averages over rows and columns, so its cost per pixel does not grow with the
 * sigma. isDecodablePicture() uses the same thread pattern for a check that does not decode the
 * pixels.
 */
#include "backdrop_picture.h"

#include <QBuffer>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace pelmora {

namespace {

constexpr int sampleRowLimit = 160;

// For positive sizes: 1 and 256 both give 256, and 257 gives 512.
int roundUpTo256(int v)
{
    return (v + 255) / 256 * 256;
}

/// Box widths (odd) whose three passes approximate a Gaussian of the sigma.
std::array<int, 3> boxWidthsFor(double sigma)
{
    // For a sigma of 10 the ideal width is 20.02, so lower is 19 and upper 21. mIdeal is 1.5 and m
    // rounds to 2, which gives the widths 19, 19 and 21.
    constexpr int n = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = static_cast<int>(std::floor(ideal));
    // An odd width has a centre pixel, so the box reaches equally far to both sides.
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double mIdeal = (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4);
    const long m = std::lround(mIdeal);
    std::array<int, 3> out {};
    for (int i = 0; i < n; ++i)
        out[static_cast<std::size_t>(i)] = i < m ? lower : upper;
    return out;
}

// Premultiplied ARGB32, four bytes per pixel: channels blur independently.
void boxRows(const uchar* src, uchar* dst, int w, int h, qsizetype stride, int r)
{
    // Keeps a running sum per channel, so each pixel costs one addition and one subtraction
    // whatever the radius. Positions beyond the row repeat its edge pixel, which is why the first
    // sum counts pixel 0 r + 1 times.
    const int div = 2 * r + 1;
    for (int y = 0; y < h; ++y) {
        const uchar* in = src + y * stride;
        uchar* out = dst + y * stride;
        std::array<int, 4> sum {};
        for (int c = 0; c < 4; ++c) {
            int s = (r + 1) * in[c];
            for (int i = 1; i <= r; ++i)
                s += in[std::min(i, w - 1) * 4 + c];
            sum[static_cast<std::size_t>(c)] = s;
        }
        for (int x = 0; x < w; ++x) {
            const int add = std::min(x + r + 1, w - 1) * 4;
            const int sub = std::max(x - r, 0) * 4;
            for (int c = 0; c < 4; ++c) {
                auto& s = sum[static_cast<std::size_t>(c)];
                // Adding half the divisor rounds to the nearest value: with r = 1 a sum of 5 gives
                // 2, not 1.
                out[x * 4 + c] = static_cast<uchar>((s + div / 2) / div);
                // Moves the box on for the next pixel: with r = 2 at x = 5, pixel 8 enters and
                // pixel 3 leaves. The leaving value must be the original one, so src and dst have
                // to be separate buffers.
                s += in[add + c] - in[sub + c];
            }
        }
    }
}

// The same filter downwards, with one sum for each byte of a row. Going row by row reads memory in
// order instead of jumping a stride per pixel.
void boxColumns(const uchar* src, uchar* dst, int w, int h, qsizetype stride, int r)
{
    const int div = 2 * r + 1;
    const int bytes = w * 4;
    std::vector<int> sum(static_cast<std::size_t>(bytes));
    for (int i = 0; i < bytes; ++i) {
        int s = (r + 1) * src[i];
        for (int k = 1; k <= r; ++k)
            s += src[std::min(k, h - 1) * stride + i];
        sum[static_cast<std::size_t>(i)] = s;
    }
    for (int y = 0; y < h; ++y) {
        const uchar* add = src + std::min(y + r + 1, h - 1) * stride;
        const uchar* sub = src + std::max(y - r, 0) * stride;
        uchar* out = dst + y * stride;
        for (int i = 0; i < bytes; ++i) {
            int& s = sum[static_cast<std::size_t>(i)];
            out[i] = static_cast<uchar>((s + div / 2) / div);
            s += add[i] - sub[i];
        }
    }
}

// Holds either the picture or an error text, so that these failures cross from the pool thread as
// plain data.
struct Outcome {
    std::optional<PreparedBackdrop> prepared;
    QString error;
};

Outcome tryPrepare(const QByteArray& bytes, QSize bucket, double blur)
{
    try {
        return { prepareBackdropNow(bytes, bucket, blur), {} };
    } catch (const PelmoraException& error) {
        return { std::nullopt, error.message() };
    } catch (const std::exception& error) {
        return { std::nullopt, QString::fromUtf8(error.what()) };
    }
}

} // namespace

QSize backdropBucketOf(QSize physical)
{
    // A width or height of zero or less counts as 1 and so gives 256.
    return QSize(roundUpTo256(std::max(physical.width(), 1)), roundUpTo256(std::max(physical.height(), 1)));
}

QImage gaussianBlurred(const QImage& picture, double sigma)
{
    if (picture.isNull() || !(sigma > 0))
        return picture;
    // Premultiplied pixels keep the colour of transparent ones from bleeding into their
    // neighbours. The caller's image is left alone, because bits() detaches shared pixels before
    // writing.
    QImage a = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage b(a.size(), a.format());
    const int w = a.width();
    const int h = a.height();
    const qsizetype stride = a.bytesPerLine();
    for (int width : boxWidthsFor(sigma)) {
        const int r = std::max(0, (width - 1) / 2);
        // A small sigma such as 0.5 gives three widths of 1, which would change nothing.
        if (r == 0)
            continue;
        // Rows go from a to b and columns back from b to a, so a holds the result after each
        // round.
        boxRows(a.constBits(), b.bits(), w, h, stride, r);
        boxColumns(b.constBits(), a.bits(), w, h, stride, r);
    }
    return a;
}

PreparedBackdrop prepareBackdropNow(const QByteArray& bytes, QSize bucket, double blur)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize raw = reader.size();
    if (!raw.isValid() || raw.width() < 1 || raw.height() < 1)
        throw BackdropException(QStringLiteral("The background picture cannot be read."));
    // The cover scale is of the picture as shown, turned by its orientation tag.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    // size() reports the stored size, before the turn. A picture stored as 4000 by 3000 and turned
    // by 90 degrees is fitted as 3000 by 4000. The flag test is also true for 270 degrees.
    const double w = turned ? raw.height() : raw.width();
    const double h = turned ? raw.width() : raw.height();
    const double s = std::max(bucket.width() / w, bucket.height() / h);
    // Never above 1, so a small picture is not enlarged while decoding. A strong blur hides fine
    // detail, so half the resolution is enough then.
    const double f = std::min(1.0, s * (blur >= 16 ? 0.5 : 1.0));
    const QSize decoded(std::max(1, static_cast<int>(std::lround(raw.width() * f))),
        std::max(1, static_cast<int>(std::lround(raw.height() * f))));
    // The scaled size applies before the turn, which is why it is derived from raw and not from w
    // and h.
    if (decoded != raw)
        reader.setScaledSize(decoded);
    QImage frame = reader.read();
    if (frame.isNull())
        throw BackdropException(QStringLiteral("The background picture cannot be read: %1.").arg(reader.errorString()));
    // Converts the blur from bucket pixels to decoded pixels. A picture of 4096 by 2560 for a
    // bucket of 2048 by 1280 has s = 0.5; a blur of 24 makes f = 0.25, so the sigma used is 12.
    const double decodedBlur = blur * f / s;
    if (decodedBlur >= 0.5)
        frame = gaussianBlurred(frame, decodedBlur);

    PreparedBackdrop out;
    // At most 160 samples per row, with the height following the proportions: a frame of 2048 by
    // 1280 gives 160 by 100.
    const int sw = std::min(sampleRowLimit, frame.width());
    const int sh = std::max(1, static_cast<int>(std::lround(static_cast<double>(sw) * frame.height() / frame.width())));
    const QImage small
        = frame.scaled(sw, sh, Qt::IgnoreAspectRatio, Qt::FastTransformation).convertToFormat(QImage::Format_RGBA8888);
    QByteArray samples;
    // If scaling fails the samples stay empty, which AppBackdrop::repaintScrim() treats like none
    // and paints an opaque scrim.
    if (!small.isNull()) {
        samples.reserve(static_cast<qsizetype>(sw) * sh * 4);
        // Copied line by line with exactly sw * 4 bytes each, so the samples of row y start at y *
        // sw * 4 without padding.
        for (int y = 0; y < small.height(); ++y)
            samples.append(reinterpret_cast<const char*>(small.constScanLine(y)), static_cast<qsizetype>(sw) * 4);
    }
    out.image = std::move(frame);
    out.samples = std::make_shared<const QByteArray>(std::move(samples));
    out.sampleWidth = sw;
    return out;
}

QCoro::Task<PreparedBackdrop> prepareBackdrop(QByteArray bytes, QSize bucket, double blur)
{
    QFuture<Outcome> work = QtConcurrent::run([bytes, bucket, blur] { return tryPrepare(bytes, bucket, blur); });
    Outcome outcome = co_await work;
    // Thrown on the awaiting side, so the caller's own try block sees the failure.
    if (!outcome.prepared)
        throw BackdropException(outcome.error);
    PreparedBackdrop prepared = *outcome.prepared;
    co_return prepared;
}

bool isDecodablePictureNow(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // A picture whose size the reader cannot tell is refused, just as prepareBackdropNow() refuses
    // it.
    return reader.canRead() && size.width() >= 1 && size.height() >= 1;
}

QCoro::Task<bool> isDecodablePicture(QByteArray bytes)
{
    QFuture<bool> work = QtConcurrent::run([bytes] { return isDecodablePictureNow(bytes); });
    const bool decodable = co_await work;
    co_return decodable;
}

} // namespace pelmora
