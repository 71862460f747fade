/*
 * Builds a composed picture as tightly packed RGB bytes that one frame object owns and changes in
 * place: a photo or gradient lays the base, tints and layers are blended over it, and the result
 * is encoded as JPEG. Photo placement runs through two separable passes, a tent-filter resampler
 * that turns straight RGBA into premultiplied colour and, for blurs of 0.5 or more, a Gaussian
 * that may work on a reduced picture which is then enlarged. Placing a photo or filling a vertical
 * gradient overwrites the whole frame, so those calls belong before the blends. Free functions
 * prepare the RGBA inputs: turning, recolouring, and painting words into a layer.
 */
#include "media/rgb_frame.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPicture>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace pelmora {

namespace {

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
int nearestInt(double v)
{
    return static_cast<int>(std::lround(v));
}

std::uint8_t clampByte(double v)
{
    return static_cast<std::uint8_t>(std::clamp(nearestInt(v), 0, 255));
}

int channel(std::uint32_t argb, int shift)
{
    return static_cast<int>((argb >> shift) & 0xFFu);
}

/// `clampByte` of a float sum of non-negative weights, without a library call: for a positive value below
/// 255 adding one half and truncating rounds halves away from zero just as `std::lround` (the sum is exact in
/// double precision).
std::uint8_t clampByteOfSum(float v)
{
    // Written as a negated test so that NaN also ends here as 0 instead of reaching the integer
    // conversion.
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<std::uint8_t>(static_cast<int>(static_cast<double>(v) + 0.5));
}

// Straight-alpha blend in integers. Adding 127 before dividing by 255 rounds to the nearest value,
// and the ends are exact: alpha 255 gives the source and alpha 0 keeps the destination. Source 255
// at alpha 128 over 0 gives (32640 + 127) / 255 = 128.
std::uint8_t blendByte(int source, int alpha, int dest)
{
    return static_cast<std::uint8_t>((source * alpha + dest * (255 - alpha) + 127) / 255);
}

/// One axis of `resample`: per output, the first source index, the tap count and the weights.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;
    int stride = 0;
};

// Works out how `m` outputs read a source axis of `n` samples, where output 0 starts at `s0` and
// all outputs together span `span` samples. With n = 8, m = 4, s0 = 0 and span = 8 the scale is 2,
// so output 1 is centred on 2.5 and reads samples 1 to 4 with weights 0.125, 0.375, 0.375 and
// 0.125.
Taps tapsFor(int n, int m, double s0, double span)
{
    Taps taps;
    const double scale = span / m;
    // The tent's half-width in source samples. Shrinking widens it so that each source sample
    // still counts; enlarging keeps it at 1, which is plain linear interpolation.
    const double r = std::max(1.0, scale);
    taps.stride = static_cast<int>(std::ceil(2 * r)) + 2;
    taps.first.resize(static_cast<std::size_t>(m));
    taps.count.resize(static_cast<std::size_t>(m));
    taps.weights.assign(static_cast<std::size_t>(m) * static_cast<std::size_t>(taps.stride), 0.0f);
    for (int i = 0; i < m; ++i) {
        // Sample centres sit at half positions, so the output's centre is mapped into the source
        // and moved back by half to become an index. Without both halves the picture would shift
        // when scaled.
        const double c = s0 + scale * (i + 0.5) - 0.5;
        // The rounding leaves out samples exactly `r` away, whose weight would be 0, and the
        // bounds keep the window inside the source.
        int first = std::max(0, static_cast<int>(std::floor(c - r)) + 1);
        int last = std::min(n - 1, static_cast<int>(std::ceil(c + r)) - 1);
        // A centre lying far enough outside the source leaves an empty window; the nearest edge
        // sample is read instead.
        if (last < first) {
            first = last = std::clamp(nearestInt(c), 0, n - 1);
        }
        const int count = std::min(last - first + 1, taps.stride);
        float* w = &taps.weights[static_cast<std::size_t>(i) * static_cast<std::size_t>(taps.stride)];
        double sum = 0;
        for (int j = 0; j < count; ++j) {
            w[j] = static_cast<float>(std::max(0.0, 1.0 - std::abs(first + j - c) / r));
            sum += w[j];
        }
        // The edge sample taken for an empty window can have weight 0, so it is given full weight.
        // This also keeps the division below from dividing by zero.
        if (sum <= 0) {
            w[0] = 1.0f;
            sum = 1.0;
        }
        // Windows cut off at a border have lost some of their weight. Scaling the rest to a total
        // of 1 keeps the picture's edges from darkening.
        for (int j = 0; j < count; ++j)
            w[j] = static_cast<float>(w[j] / sum);
        taps.first[static_cast<std::size_t>(i)] = first;
        taps.count[static_cast<std::size_t>(i)] = std::max(count, 1);
    }
    return taps;
}

QByteArray filledRgb(int width, int height, std::uint32_t argb)
{
    QByteArray out(static_cast<qsizetype>(width) * height * 3, Qt::Uninitialized);
    auto* p = reinterpret_cast<std::uint8_t*>(out.data());
    const auto r = static_cast<std::uint8_t>(channel(argb, 16));
    const auto g = static_cast<std::uint8_t>(channel(argb, 8));
    const auto b = static_cast<std::uint8_t>(channel(argb, 0));
    for (qsizetype i = 0; i < out.size(); i += 3) {
        p[i] = r;
        p[i + 1] = g;
        p[i + 2] = b;
    }
    return out;
}

/// Blending an RGBA layer onto an RGB buffer of the given width and height.
void drawOnto(QByteArray& rgb, int width, int height, const QByteArray& layer, int layerWidth, int layerHeight,
    int left, int top, bool premultiplied)
{
    auto* d = reinterpret_cast<std::uint8_t*>(rgb.data());
    const auto* s = reinterpret_cast<const std::uint8_t*>(layer.constData());
    // The loops cover only the overlap of layer and frame, so a layer may start at negative
    // coordinates or reach past the far edges. A layer entirely outside leaves an empty range and
    // draws nothing.
    const int y0 = std::max(top, 0);
    const int y1 = std::min(top + layerHeight, height);
    const int x0 = std::max(left, 0);
    const int x1 = std::min(left + layerWidth, width);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const std::uint8_t* sp = s + (static_cast<qsizetype>(y - top) * layerWidth + (x - left)) * 4;
            const int a = sp[3];
            if (a == 0)
                continue;
            std::uint8_t* dp = d + (static_cast<qsizetype>(y) * width + x) * 3;
            for (int k = 0; k < 3; ++k) {
                // A premultiplied colour already carries its alpha, so only the destination is
                // scaled. The cap stops a colour byte larger than its alpha from wrapping round.
                if (premultiplied)
                    dp[k] = static_cast<std::uint8_t>(std::min(255, (dp[k] * (255 - a) + 127) / 255 + sp[k]));
                else
                    dp[k] = blendByte(sp[k], a, dp[k]);
            }
        }
    }
}

// Declared ahead because `coverWith` calls it before its definition further down.
void resampleInto(std::uint8_t* d, int keptChannels, const QByteArray& source, int sourceWidth, int sourceHeight,
    int channels, int destWidth, int destHeight, double regionLeft, double regionTop, double regionWidth,
    double regionHeight);

struct WorkingSize {
    double scale = 1;
    int width = 1;
    int height = 1;
};

WorkingSize workingSizeFor(int width, int height, double blur)
{
    WorkingSize size;
    size.scale = blur < 0.5 ? 1.0 : std::max(1.0, blur / 2.5);
    size.width = std::max(1, nearestInt(width / size.scale));
    size.height = std::max(1, nearestInt(height / size.scale));
    return size;
}

/// Blurs and brings the working buffer up to the frame's size.
QByteArray finishWorking(QByteArray working, const WorkingSize& size, double blur, int width, int height)
{
    if (blur >= 0.5)
        working = gaussianBlurRgb(working, size.width, size.height, blur / size.scale);
    if (size.width != width || size.height != height)
        working = resample(working, size.width, size.height, 3, width, height, 0, 0, size.width, size.height);
    return working;
}

} // namespace

// The buffer holds exactly width × height × 3 bytes with no padding between rows. All methods
// index by that layout, so code writing through `pixels()` has to keep the size.
RgbFrame::RgbFrame(int width, int height)
    : m_width(width)
    , m_height(height)
    , m_pixels(static_cast<qsizetype>(width) * height * 3, '\0')
{
    if (width <= 0 || height <= 0)
        throw std::invalid_argument("An RGB frame needs a positive width and height");
}

void RgbFrame::draw(const QByteArray& layer, int layerWidth, int layerHeight, int left, int top, bool premultiplied)
{
    drawOnto(m_pixels, m_width, m_height, layer, layerWidth, layerHeight, left, top, premultiplied);
}

// Blends one straight-alpha ARGB colour over the frame. Alpha 255 replaces the picture and alpha 0
// leaves it untouched.
void RgbFrame::blendColor(std::uint32_t argb)
{
    const int a = channel(argb, 24);
    if (a == 0)
        return;
    const int rgb[3] = { channel(argb, 16), channel(argb, 8), channel(argb, 0) };
    // One colour over every pixel: each channel's 256 outcomes, worked out once.
    std::uint8_t blended[3][256];
    for (int k = 0; k < 3; ++k) {
        for (int d = 0; d < 256; ++d)
            blended[k][d] = blendByte(rgb[k], a, d);
    }
    auto* p = reinterpret_cast<std::uint8_t*>(m_pixels.data());
    for (qsizetype i = 0; i < m_pixels.size(); i += 3) {
        p[i] = blended[0][p[i]];
        p[i + 1] = blended[1][p[i + 1]];
        p[i + 2] = blended[2][p[i + 2]];
    }
}

// Blends a gradient between two ARGB colours, interpolating alpha and colour separately. Angle 0
// runs from top to bottom and 90 from left to right.
void RgbFrame::blendLinearGradient(std::uint32_t startArgb, std::uint32_t endArgb, double angleDegrees)
{
    if (channel(startArgb, 24) == 0 && channel(endArgb, 24) == 0)
        return;
    const double theta = angleDegrees * std::numbers::pi / 180.0;
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    // Half the frame's extent along the gradient's direction, so that the two end colours fall on
    // opposite corners or edges at any angle. A frame 100 wide and 200 high at angle 0 gives 100.
    // The tiny minimum keeps the division below defined.
    const double half = std::max(0.000001, (std::abs(s) * m_width + std::abs(c) * m_height) / 2);
    const int shifts[4] = { 24, 16, 8, 0 };
    double start[4];
    double end[4];
    for (int k = 0; k < 4; ++k) {
        start[k] = channel(startArgb, shifts[k]);
        end[k] = channel(endArgb, shifts[k]);
    }
    auto* p = reinterpret_cast<std::uint8_t*>(m_pixels.data());
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            // The pixel centre's signed distance from the frame's centre along the direction; the
            // next step maps -half to 0 and +half to 1.
            const double along = (x + 0.5 - m_width / 2.0) * s + (y + 0.5 - m_height / 2.0) * c;
            const double t = std::clamp((along / half + 1) / 2, 0.0, 1.0);
            const int a = nearestInt(start[0] + (end[0] - start[0]) * t);
            if (a == 0)
                continue;
            std::uint8_t* dp = p + (static_cast<qsizetype>(y) * m_width + x) * 3;
            for (int k = 0; k < 3; ++k) {
                const int value = nearestInt(start[k + 1] + (end[k + 1] - start[k + 1]) * t);
                dp[k] = blendByte(value, a, dp[k]);
            }
        }
    }
}

// Darkens towards the corners. A strength from 0 to 1 keeps the darkening amount within 0 to 255.
void RgbFrame::vignette(double strength)
{
    if (strength <= 0)
        return;
    const double cx = m_width / 2.0;
    const double cy = m_height / 2.0;
    // The distance from the centre to a corner, that is half the full diagonal.
    const double diagonal = std::sqrt(cx * cx + cy * cy);
    // The darkening depends on the distance from the centre only, so a pixel and its mirror images across
    // the middle lines share it: each is worked out once, for the top-left quadrant.
    const int halfWidth = (m_width + 1) / 2;
    std::vector<int> row(static_cast<std::size_t>(halfWidth));
    auto* p = reinterpret_cast<std::uint8_t*>(m_pixels.data());
    const auto darken = [this, p](int x, int y, int g) {
        std::uint8_t* dp = p + (static_cast<qsizetype>(y) * m_width + x) * 3;
        for (int k = 0; k < 3; ++k)
            dp[k] = static_cast<std::uint8_t>((dp[k] * (255 - g) + 127) / 255);
    };
    for (int y = 0; y < (m_height + 1) / 2; ++y) {
        const double dy = y + 0.5 - cy;
        for (int x = 0; x < halfWidth; ++x) {
            const double dx = x + 0.5 - cx;
            // Nothing darkens within 45 % of the way to a corner; beyond that the effect rises
            // linearly to 1 at the corner itself. At strength 0.5 a full effect gives 128, which
            // takes a channel of 200 down to 100.
            const double f = std::clamp((std::sqrt(dx * dx + dy * dy) / diagonal - 0.45) / 0.55, 0.0, 1.0);
            row[static_cast<std::size_t>(x)] = nearestInt(strength * f * 255);
        }
        const int mirrorY = m_height - 1 - y;
        for (int x = 0; x < halfWidth; ++x) {
            const int g = row[static_cast<std::size_t>(x)];
            if (g == 0)
                continue;
            const int mirrorX = m_width - 1 - x;
            darken(x, y, g);
            // With an odd width the middle column is its own mirror image, as is the middle row
            // with an odd height. The comparisons keep those pixels from being darkened twice.
            if (mirrorX != x)
                darken(mirrorX, y, g);
            if (mirrorY != y) {
                darken(x, mirrorY, g);
                if (mirrorX != x)
                    darken(mirrorX, mirrorY, g);
            }
        }
    }
}

// Overwrites the frame row by row and ignores the alpha of both colours.
void RgbFrame::fillVerticalGradient(std::uint32_t topArgb, std::uint32_t bottomArgb)
{
    auto* p = reinterpret_cast<std::uint8_t*>(m_pixels.data());
    const int shifts[3] = { 16, 8, 0 };
    for (int y = 0; y < m_height; ++y) {
        // Taken at the row's centre, so the end colours are approached but not quite reached: four
        // rows from 0 to 255 become 32, 96, 159 and 223.
        const double t = (y + 0.5) / m_height;
        std::uint8_t row[3];
        for (int k = 0; k < 3; ++k) {
            const double top = channel(topArgb, shifts[k]);
            const double bottom = channel(bottomArgb, shifts[k]);
            row[k] = clampByte(top + (bottom - top) * t);
        }
        std::uint8_t* dp = p + static_cast<qsizetype>(y) * m_width * 3;
        for (int x = 0; x < m_width; ++x) {
            dp[x * 3] = row[0];
            dp[x * 3 + 1] = row[1];
            dp[x * 3 + 2] = row[2];
        }
    }
}

void RgbFrame::placePhoto(const QByteArray& rgba, int photoWidth, int photoHeight, bool contain, std::uint32_t fillArgb,
    double offsetX, double offsetY, double blur, double zoom)
{
    if (!contain && zoom == 1.0 && offsetX == 0.0 && offsetY == 0.0) {
        coverWith(rgba, photoWidth, photoHeight, blur);
        return;
    }
    // Placement is worked out in the working picture's own size. The offsets are relative, so the
    // photo lands in the same place once that picture is enlarged to the frame.
    const WorkingSize size = workingSizeFor(m_width, m_height, blur);
    const PhotoPlacement placement
        = photoPlacement(photoWidth, photoHeight, contain, size.width, size.height, offsetX, offsetY, zoom);
    QByteArray working = filledRgb(size.width, size.height, fillArgb);
    // The edges are rounded, not the width and height, so the rounded size always matches the
    // rounded position: a left of 10.4 and a width of 20.3 give pixels 10 to 31, 21 wide.
    const int left = nearestInt(placement.destLeft);
    const int top = nearestInt(placement.destTop);
    const int right = nearestInt(placement.destLeft + placement.destWidth);
    const int bottom = nearestInt(placement.destTop + placement.destHeight);
    // A photo with no visible part is skipped and the fill colour alone remains.
    if (right - left > 0 && bottom - top > 0 && placement.sourceWidth > 0 && placement.sourceHeight > 0) {
        const QByteArray scaled = resample(rgba, photoWidth, photoHeight, 4, right - left, bottom - top,
            placement.sourceLeft, placement.sourceTop, placement.sourceWidth, placement.sourceHeight);
        // Drawn as premultiplied because that is what `resample` returns for four channels; the
        // fill shows through wherever the photo is transparent.
        drawOnto(working, size.width, size.height, scaled, right - left, bottom - top, left, top, true);
    }
    m_pixels = finishWorking(std::move(working), size, blur, m_width, m_height);
}

// Scales the photo to fill the frame and trims the excess evenly from both sides. For a 400 × 300
// photo on a 100 × 100 frame the factor is 1/3, so the region read is 300 × 300 starting at (50,
// 0).
void RgbFrame::coverWith(const QByteArray& rgba, int photoWidth, int photoHeight, double blur)
{
    const WorkingSize size = workingSizeFor(m_width, m_height, blur);
    const double m
        = std::max(static_cast<double>(size.width) / photoWidth, static_cast<double>(size.height) / photoHeight);
    // Without a blur the photo is resampled at the frame's own size, straight into the frame; else into a
    // working picture that is blurred and brought up to the frame's size. Either way the alpha is dropped.
    const bool inFrame = blur < 0.5 && size.width == m_width && size.height == m_height;
    QByteArray working;
    if (!inFrame)
        working = QByteArray(static_cast<qsizetype>(size.width) * size.height * 3, Qt::Uninitialized);
    auto* d = reinterpret_cast<std::uint8_t*>(inFrame ? m_pixels.data() : working.data());
    resampleInto(d, 3, rgba, photoWidth, photoHeight, 4, size.width, size.height, (photoWidth - size.width / m) / 2,
        (photoHeight - size.height / m) / 2, size.width / m, size.height / m);
    if (!inFrame)
        m_pixels = finishWorking(std::move(working), size, blur, m_width, m_height);
}

QByteArray RgbFrame::encodeJpeg() const
{
    // The image only borrows the frame's bytes, without copying them. The row length is passed
    // explicitly because QImage otherwise expects rows padded to four bytes: a width of 5 has
    // 15-byte rows here, not 16.
    const QImage image(
        reinterpret_cast<const uchar*>(m_pixels.constData()), m_width, m_height, m_width * 3, QImage::Format_RGB888);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(92);
    if (!writer.write(image))
        throw std::runtime_error("Could not encode the picture as JPEG");
    return out;
}

namespace {

/// `resample` into `d`, `keptChannels` (the first of each pixel's `channels`) a pixel.
void resampleInto(std::uint8_t* d, int keptChannels, const QByteArray& source, int sourceWidth, int sourceHeight,
    int channels, int destWidth, int destHeight, double regionLeft, double regionTop, double regionWidth,
    double regionHeight)
{
    // The two axes are independent, so a pass across each needed source row and a pass down the
    // results replace a full two-dimensional window for each pixel.
    const Taps across = tapsFor(sourceWidth, destWidth, regionLeft, regionWidth);
    const Taps down = tapsFor(sourceHeight, destHeight, regionTop, regionHeight);
    const auto* s = reinterpret_cast<const std::uint8_t*>(source.constData());
    const std::size_t rowLength = static_cast<std::size_t>(destWidth) * static_cast<std::size_t>(channels);
    // The source rows resampled across, kept only while output rows read them: an output row reads at most
    // `down.stride` rows, and the rows it reads rise with it, so a ring of that many holds them all and each
    // source row is resampled once.
    const int ring = std::max(1, down.stride);
    std::vector<float> rows(static_cast<std::size_t>(ring) * rowLength);
    std::vector<int> held(static_cast<std::size_t>(ring), -1);
    // Returns source row `y` resampled across, computing it only if its ring slot holds another
    // row. An output row reads consecutive rows, no more than the ring has slots, so they occupy
    // different slots and the returned pointers stay valid until they are summed.
    const auto acrossRow = [&](int y) -> const float* {
        const auto slot = static_cast<std::size_t>(y % ring);
        float* out = &rows[slot * rowLength];
        if (held[slot] == y)
            return out;
        held[slot] = y;
        const std::uint8_t* row = s + static_cast<qsizetype>(y) * sourceWidth * channels;
        // Other channel counts accumulate into the slot, which still holds an older row; the
        // four-channel branch assigns its results and needs no clearing.
        if (channels != 4)
            std::fill(out, out + rowLength, 0.0f);
        for (int x = 0; x < destWidth; ++x) {
            const int first = across.first[static_cast<std::size_t>(x)];
            const int count = across.count[static_cast<std::size_t>(x)];
            const float* w = &across.weights[static_cast<std::size_t>(x) * static_cast<std::size_t>(across.stride)];
            float* o = out + static_cast<std::size_t>(x) * static_cast<std::size_t>(channels);
            if (channels == 4) {
                float r = 0, g = 0, b = 0, a = 0;
                for (int j = 0; j < count; ++j) {
                    const std::uint8_t* p = row + static_cast<qsizetype>(first + j) * 4;
                    // Colours are weighted by alpha so that hidden colour does not bleed. Opaque
                    // red and fully transparent green at equal weights give red 127.5, green 0 and
                    // alpha 127.5.
                    const float wa = w[j] * p[3];
                    a += wa;
                    r += p[0] * wa;
                    g += p[1] * wa;
                    b += p[2] * wa;
                }
                o[0] = r / 255.0f;
                o[1] = g / 255.0f;
                o[2] = b / 255.0f;
                o[3] = a;
            } else {
                for (int j = 0; j < count; ++j) {
                    const std::uint8_t* p = row + static_cast<qsizetype>(first + j) * channels;
                    for (int k = 0; k < channels; ++k)
                        o[k] += w[j] * p[k];
                }
            }
        }
        return out;
    };
    // Each output byte sums its column of the rows it reads in a register, in the order of the rows.
    std::vector<const float*> in(static_cast<std::size_t>(ring));
    for (int y = 0; y < destHeight; ++y) {
        const int first = down.first[static_cast<std::size_t>(y)];
        const int count = down.count[static_cast<std::size_t>(y)];
        const float* w = &down.weights[static_cast<std::size_t>(y) * static_cast<std::size_t>(down.stride)];
        for (int j = 0; j < count; ++j)
            in[static_cast<std::size_t>(j)] = acrossRow(first + j);
        const auto sumAt = [&in, w, count](std::size_t i) {
            float sum = 0.0f;
            for (int j = 0; j < count; ++j)
                sum += w[j] * in[static_cast<std::size_t>(j)][i];
            return sum;
        };
        std::uint8_t* out = d + static_cast<qsizetype>(y) * destWidth * keptChannels;
        // With all channels kept, the row is one flat run of values. Otherwise the first channels
        // of each pixel are picked out, which is how `coverWith` gets RGB from RGBA.
        if (keptChannels == channels) {
            for (std::size_t i = 0; i < rowLength; ++i)
                out[i] = clampByteOfSum(sumAt(i));
        } else {
            for (int x = 0; x < destWidth; ++x) {
                for (int k = 0; k < keptChannels; ++k)
                    out[x * keptChannels + k] = clampByteOfSum(sumAt(static_cast<std::size_t>(x * channels + k)));
            }
        }
    }
}

} // namespace

QByteArray resample(const QByteArray& source, int sourceWidth, int sourceHeight, int channels, int destWidth,
    int destHeight, double regionLeft, double regionTop, double regionWidth, double regionHeight)
{
    QByteArray result(static_cast<qsizetype>(destWidth) * destHeight * channels, Qt::Uninitialized);
    resampleInto(reinterpret_cast<std::uint8_t*>(result.data()), channels, source, sourceWidth, sourceHeight, channels,
        destWidth, destHeight, regionLeft, regionTop, regionWidth, regionHeight);
    return result;
}

// Blurs across and then down, repeating the border pixels beyond the edges so that they do not
// darken. Sigma must be above 0, as the weights divide by it.
QByteArray gaussianBlurRgb(const QByteArray& rgb, int width, int height, double sigma)
{
    // Three sigmas hold nearly all of the curve: sigma 2.5 gives a radius of 8, so 17 weights.
    // They are then scaled to a total of 1 to keep the brightness.
    const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<double> weights(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        weights[static_cast<std::size_t>(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
        sum += weights[static_cast<std::size_t>(i + radius)];
    }
    for (auto& w : weights)
        w /= sum;
    const auto* s = reinterpret_cast<const std::uint8_t*>(rgb.constData());
    // The first pass is kept as floats, so rounding to bytes happens only once, at the end.
    std::vector<float> mid(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float acc[3] = { 0, 0, 0 };
            for (int i = -radius; i <= radius; ++i) {
                const int xx = std::clamp(x + i, 0, width - 1);
                const std::uint8_t* p = s + (static_cast<qsizetype>(y) * width + xx) * 3;
                const auto w = static_cast<float>(weights[static_cast<std::size_t>(i + radius)]);
                acc[0] += w * p[0];
                acc[1] += w * p[1];
                acc[2] += w * p[2];
            }
            float* o
                = &mid[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x))
                    * 3];
            o[0] = acc[0];
            o[1] = acc[1];
            o[2] = acc[2];
        }
    }
    QByteArray out(rgb.size(), Qt::Uninitialized);
    auto* d = reinterpret_cast<std::uint8_t*>(out.data());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double acc[3] = { 0, 0, 0 };
            for (int i = -radius; i <= radius; ++i) {
                const int yy = std::clamp(y + i, 0, height - 1);
                const float* p = &mid[(static_cast<std::size_t>(yy) * static_cast<std::size_t>(width)
                                          + static_cast<std::size_t>(x))
                    * 3];
                const double w = weights[static_cast<std::size_t>(i + radius)];
                acc[0] += w * p[0];
                acc[1] += w * p[1];
                acc[2] += w * p[2];
            }
            std::uint8_t* o = d + (static_cast<qsizetype>(y) * width + x) * 3;
            o[0] = clampByte(acc[0]);
            o[1] = clampByte(acc[1]);
            o[2] = clampByte(acc[2]);
        }
    }
    return out;
}

// Returns a recoloured copy and leaves the caller's bytes and each pixel's alpha as they were.
// Results are clamped: 250 with an offset of 20 becomes 255.
QByteArray applyColorMatrix(const QByteArray& rgba, const std::vector<double>& m)
{
    if (m.size() < 15)
        throw std::invalid_argument("A colour matrix needs at least 15 entries");
    QByteArray out = rgba;
    auto* p = reinterpret_cast<std::uint8_t*>(out.data());
    for (qsizetype i = 0; i + 3 < out.size(); i += 4) {
        // All four channels are read before any is written, because each output row mixes the
        // original values.
        const double r = p[i];
        const double g = p[i + 1];
        const double b = p[i + 2];
        const double a = p[i + 3];
        p[i] = clampByte(m[0] * r + m[1] * g + m[2] * b + m[3] * a + m[4]);
        p[i + 1] = clampByte(m[5] * r + m[6] * g + m[7] * b + m[8] * a + m[9]);
        p[i + 2] = clampByte(m[10] * r + m[11] * g + m[12] * b + m[13] * a + m[14]);
    }
    return out;
}

RgbaImage orientRgba(const QByteArray& rgba, int width, int height, bool mirror, int quarterTurns)
{
    // Brings any turn count into 0 to 3, negatives included: -1 becomes 3, a quarter turn
    // anticlockwise.
    const int q = ((quarterTurns % 4) + 4) % 4;
    if (q == 0 && !mirror)
        return { rgba, width, height };
    const int newWidth = q % 2 ? height : width;
    const int newHeight = q % 2 ? width : height;
    QByteArray out(rgba.size(), Qt::Uninitialized);
    // Pixels move as whole 32-bit units, so the channel order within them does not matter.
    const auto* s = reinterpret_cast<const std::uint32_t*>(rgba.constData());
    auto* d = reinterpret_cast<std::uint32_t*>(out.data());
    for (int y = 0; y < newHeight; ++y) {
        for (int x = 0; x < newWidth; ++x) {
            // The mirror applies to the turned picture, so the column is flipped in the new width
            // before the turn is traced back to the source.
            const int xm = mirror ? newWidth - 1 - x : x;
            int sx = 0;
            int sy = 0;
            switch (q) {
            case 0:
                sx = xm;
                sy = y;
                break;
            case 1:
                // For one clockwise turn the new top-left pixel comes from the old bottom-left: in
                // a 3 × 2 picture, (0, 0) reads (0, 1).
                sx = y;
                sy = height - 1 - xm;
                break;
            case 2:
                sx = width - 1 - xm;
                sy = height - 1 - y;
                break;
            default:
                sx = width - 1 - y;
                sy = xm;
                break;
            }
            d[static_cast<qsizetype>(y) * newWidth + x] = s[static_cast<qsizetype>(sy) * width + sx];
        }
    }
    return { out, newWidth, newHeight };
}

PhotoPlacement photoPlacement(int photoWidth, int photoHeight, bool contain, double frameWidth, double frameHeight,
    double offsetX, double offsetY, double zoom)
{
    const double w = photoWidth;
    const double h = photoHeight;
    const double cover = std::max(frameWidth / w, frameHeight / h);
    PhotoPlacement p;
    // The plain centred cover fills the frame exactly and reads the same region that `coverWith`
    // works out for itself.
    if (!contain && zoom == 1.0 && offsetX == 0.0 && offsetY == 0.0) {
        p.destWidth = frameWidth;
        p.destHeight = frameHeight;
        p.sourceWidth = frameWidth / cover;
        p.sourceHeight = frameHeight / cover;
        p.sourceLeft = (w - frameWidth / cover) / 2;
        p.sourceTop = (h - frameHeight / cover) / 2;
        return p;
    }
    const double m = (contain ? std::min(frameWidth / w, frameHeight / h) : cover) * zoom;
    const auto axis = [m](double frame, double photo, double offset, double& destStart, double& destSize,
                          double& sourceStart, double& sourceSize) {
        // Where the scaled photo would start on this axis: offset -1 aligns the starts, 0 centres
        // and 1 aligns the ends. A frame of 100 with a photo scaled to 200 at offset 0 starts at
        // -50, so the destination is 0 to 100 and, at m = 1, the source part is 50 to 150.
        const double start = (frame - photo * m) * (std::clamp(offset, -1.0, 1.0) + 1) / 2;
        destStart = std::max(0.0, start);
        // Only the part inside the frame is kept, and the source range is derived from it, so both
        // describe the same piece of photo. No overlap gives size 0.
        destSize = std::max(0.0, std::min(frame, start + photo * m) - destStart);
        sourceStart = (destStart - start) / m;
        sourceSize = destSize / m;
    };
    axis(frameWidth, w, offsetX, p.destLeft, p.destWidth, p.sourceLeft, p.sourceWidth);
    axis(frameHeight, h, offsetY, p.destTop, p.destHeight, p.sourceTop, p.sourceHeight);
    return p;
}

// Records the painter's drawing first and replays it onto the canvas. An empty `paint` gives a
// fully transparent layer.
QCoro::Task<QByteArray> rasterizeWordsLayer(int width, int height, WordsPainter paint)
{
    QPicture picture;
    {
        // The scope ends the recording painter before the picture is replayed; the canvas painter
        // below is likewise finished before the image is converted.
        QPainter recorder(&picture);
        recorder.setClipRect(0, 0, width, height);
        if (paint)
            paint(recorder);
    }
    // Painted straight into the bytes handed back and made straight there, so that one card's layer is
    // one buffer; were Qt to convert into a buffer of its own, its rows are copied back.
    QByteArray bytes(static_cast<qsizetype>(width) * height * 4, Qt::Uninitialized);
    QImage image(reinterpret_cast<uchar*>(bytes.data()), width, height, static_cast<qsizetype>(width) * 4,
        QImage::Format_ARGB32_Premultiplied);
    // The buffer was allocated uninitialised, so it has to be cleared before anything is drawn
    // over it.
    image.fill(Qt::transparent);
    {
        QPainter canvas(&image);
        canvas.drawPicture(0, 0, picture);
    }
    // Turns premultiplied colour into the straight RGBA that `RgbFrame::draw` expects by default.
    image.convertTo(QImage::Format_RGBA8888);
    if (image.isNull() || image.width() != width || image.height() != height
        || image.format() != QImage::Format_RGBA8888)
        throw std::runtime_error("Could not read back the words layer");
    // A different address means the conversion went to Qt's own memory. Copying row by row takes
    // only the pixel bytes, whatever row length that image uses.
    if (image.constBits() != reinterpret_cast<const uchar*>(bytes.constData())) {
        for (int y = 0; y < height; ++y)
            std::memcpy(bytes.data() + static_cast<qsizetype>(y) * width * 4, image.constScanLine(y),
                static_cast<std::size_t>(width) * 4);
    }
    co_return bytes;
}

} // namespace pelmora
