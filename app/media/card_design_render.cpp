/*
 * Turns a card design into encoded image bytes. The render functions at the end gather texts,
 * levels and pictures into one input, rasterize the words layer with the painter, flatten input
 * and design into a plain job in pixels, and compose that job on a worker thread. Composition
 * stacks fill, pattern, grain, vignette, cover and words in that order into one packed RGB buffer,
 * then encodes it as JPEG or PNG. The pixel helpers write straight into that buffer, three bytes
 * per pixel without row padding, and the slower ones split their rows over a separate thread pool.
 * Sizes are checked before any buffer is made, and failures on the worker come back to the
 * awaiting caller as exceptions.
 */
#include "media/card_design_render.h"

#include "media/card_designs.h"
#include "media/emoji_support.h"
#include "media/render_parameters.h"
#include "media/rgb_frame.h"
#include "media/text_card_compose.h"
#include "media/text_card_render.h"

#include <QBuffer>
#include <QFuture>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

// A stored colour outside the 32-bit range is pinned to the nearer end instead of wrapping, so a
// negative value becomes 0, which is transparent black.
std::uint32_t designArgb(CardColor colour)
{
    return static_cast<std::uint32_t>(std::clamp<CardColor>(colour, 0, 0xFFFFFFFF));
}

// Shift 24 reads alpha, 16 red, 8 green and 0 blue.
int designChannel(std::uint32_t argb, int shift)
{
    return static_cast<int>((argb >> shift) & 0xFFu);
}

/// The value rounded half up (as std::round for the non-negative values it meets) and kept to 0..255.
inline std::uint8_t designByte(double value)
{
    // Written as a negated test so that NaN also ends up as 0; converting NaN to an integer would
    // be undefined.
    if (!(value > 0))
        return 0;
    if (value >= 255)
        return 255;
    // Truncation after adding a half does the rounding: 127.5 becomes 128 and 127.4 becomes 127.
    return static_cast<std::uint8_t>(static_cast<int>(value + 0.5));
}

/// ⌊a⌋ without a library call, for the magnitudes of pixel arithmetic.
inline double designFloor(double a)
{
    // The cast truncates towards zero, which is already the floor for positive values. Negative
    // fractions need one step down: -2.5 truncates to -2, which is greater than -2.5, so the
    // result is -3. The value must fit a long long.
    const double t = static_cast<double>(static_cast<long long>(a));
    return t > a ? t - 1 : t;
}

/// A real number as the stored design texts print one: the shortest text that reads back the same, with
/// ".0" after a whole number.
QString designRealText(double value)
{
    // The shortest round-trip form of a double fits easily in 64 characters, so the conversion
    // cannot run out of room.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
    // A whole number such as 1 prints as "1" and becomes "1.0"; exponent forms, infinities and NaN
    // stay as they are. This text feeds the grain seed, so changing its format changes the grain
    // of existing designs.
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

/// The colour at a position along evenly spread stops; alpha is ignored.
std::array<std::uint8_t, 3> designAlong(const std::vector<std::uint32_t>& colours, double t)
{
    // The interpolation below needs two stops, so an empty list gives black and a single stop
    // gives that colour at every position.
    if (colours.empty())
        return { 0, 0, 0 };
    if (colours.size() == 1)
        return { static_cast<std::uint8_t>(designChannel(colours[0], 16)),
            static_cast<std::uint8_t>(designChannel(colours[0], 8)),
            static_cast<std::uint8_t>(designChannel(colours[0], 0)) };
    const auto n = static_cast<double>(colours.size());
    // With three stops, t = 0.75 gives f = 1.5, so i = 1 and k = 0.5: halfway between the second
    // and third stop. At t = 1, f is 2 but i is held at 1, so k = 1 gives the last stop exactly
    // without reading past the end.
    const double f = std::clamp(t, 0.0, 1.0) * (n - 1);
    const auto i = std::min(static_cast<std::size_t>(std::floor(f)), colours.size() - 2);
    const double k = f - static_cast<double>(i);
    std::array<std::uint8_t, 3> out {};
    for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        const double a = designChannel(colours[i], shift);
        const double b = designChannel(colours[i + 1], shift);
        out[static_cast<std::size_t>(c)] = designByte(a + (b - a) * k);
    }
    return out;
}

/// The threads that work out bands of rows. A card is composed on a thread of the global pool, and waits
/// here for its bands: were they queued on that same pool, cards composed side by side on a small machine
/// would hold every thread while each waits for bands that no thread is left to run, and Qt's own image
/// work, which waits on the global pool, would hold the UI thread with them. These threads only ever run
/// rows, never wait on another pool. Never destroyed: a band may still be running while statics go away.
QThreadPool* bandPool()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        // The upper limit of 8 matches the largest number of bands inRowBands makes.
        p->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 8));
        p->setObjectName(QStringLiteral("card bands"));
        return p;
    }();
    return pool;
}

/// Runs `rows` over bands of the rows from `first` up to `end`, on the band threads; every row is worked
/// out on its own, so the bytes do not depend on how the rows are shared out.
void inRowBands(int first, int end, const std::function<void(int from, int to)>& rows)
{
    // An empty or reversed range does nothing, which lets drawCardCover pass the range of a cover
    // that lies wholly off the card.
    const int count = end - first;
    if (count <= 0)
        return;
    // A band gets at least 32 rows when the work is split, and anything under 64 rows runs
    // directly on the calling thread. 100 rows with four threads make three bands.
    const int bands = std::clamp(std::min(bandPool()->maxThreadCount(), count / 32), 1, 8);
    if (bands == 1) {
        rows(first, end);
        return;
    }
    // Integer division places the borders so that neighbouring bands share them exactly: 100 rows
    // in three bands give 0 to 33, 33 to 66 and 66 to 100, with no gap or overlap.
    std::vector<std::pair<int, int>> spans;
    for (int b = 0; b < bands; ++b)
        spans.emplace_back(first + count * b / bands, first + count * (b + 1) / bands);
    // Blocks until the bands are done, so the callers' lambdas may capture locals by reference.
    // Bands run at the same time, so `rows` must write only to its own rows and keep scratch data
    // local.
    QtConcurrent::blockingMap(
        bandPool(), spans, [&rows](const std::pair<int, int>& span) { rows(span.first, span.second); });
}

// Projects each pixel centre on the gradient's direction. Angle 0 runs from top to bottom and 90
// from left to right.
void fillLinear(RgbFrame& frame, const std::vector<std::uint32_t>& colours, double angle)
{
    const int w = frame.width();
    const int h = frame.height();
    const double theta = angle * std::numbers::pi / 180.0;
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    // Half the card's length along the direction, so the outermost corners land on the two ends.
    // For a 100 by 200 card at angle 0 it is 100: the top row gets t = 0.0025 and the bottom row
    // 0.9975. The tiny minimum guards the division.
    const double extent = std::max(0.000001, (std::abs(s) * w + std::abs(c) * h) / 2);
    auto* p = reinterpret_cast<std::uint8_t*>(frame.pixels().data());
    for (int y = 0; y < h; ++y) {
        const double yy = (y + 0.5 - h / 2.0) * c;
        for (int x = 0; x < w; ++x) {
            const auto colour = designAlong(colours, (((x + 0.5 - w / 2.0) * s + yy) / extent + 1) / 2);
            std::copy(colour.begin(), colour.end(), p);
            p += 3;
        }
    }
}

// The centre is given as fractions of width and height, the radius as a fraction of half the
// diagonal. On a 300 by 400 card a radius of 1 is 250 pixels, so a centred gradient reaches its
// last stop at the corners.
void fillRadial(RgbFrame& frame, const std::vector<std::uint32_t>& colours, double cx, double cy, double radius)
{
    const int w = frame.width();
    const int h = frame.height();
    // At least one pixel, so a zero radius does not divide by zero.
    const double r = std::max(1.0, radius * std::sqrt(double(w) * w + double(h) * h) / 2);
    auto* p = reinterpret_cast<std::uint8_t*>(frame.pixels().data());
    for (int y = 0; y < h; ++y) {
        const double dy = y + 0.5 - cy * h;
        for (int x = 0; x < w; ++x) {
            const double dx = x + 0.5 - cx * w;
            const auto colour = designAlong(colours, std::sqrt(dx * dx + dy * dy) / r);
            std::copy(colour.begin(), colour.end(), p);
            p += 3;
        }
    }
}

// Writes the colour's red, green and blue as they are; its alpha has no effect on the fill.
void fillSolid(RgbFrame& frame, std::uint32_t colour)
{
    auto* p = reinterpret_cast<std::uint8_t*>(frame.pixels().data());
    const qsizetype count = static_cast<qsizetype>(frame.width()) * frame.height();
    for (qsizetype i = 0; i < count; ++i) {
        p[0] = static_cast<std::uint8_t>(designChannel(colour, 16));
        p[1] = static_cast<std::uint8_t>(designChannel(colour, 8));
        p[2] = static_cast<std::uint8_t>(designChannel(colour, 0));
        p += 3;
    }
}

// A remainder that stays between 0 and s for negative positions too: -3 with s = 10 gives 7, where
// std::fmod would give -3. Rotated stripe coordinates can be negative, and the pattern must not
// mirror there. `s` must be above zero.
inline double designMod(double a, double s)
{
    return a - designFloor(a / s) * s;
}

// Blends a repeating pattern over the fill: 1 is stripes, 2 dots, 3 a grid, and other values leave
// the frame untouched. The angle turns the stripes only. `k` is how much of the pixel the pattern
// covers, which gives soft edges.
void drawPattern(RgbFrame& frame, int pattern, std::uint32_t colour, double scale, double thickness, double angle)
{
    // A period of at least two pixels keeps designMod away from a zero divisor, and half a pixel
    // of half-width keeps thin lines visible.
    const double s = std::max(2.0, scale);
    const double half = std::max(0.5, thickness / 2);
    const double theta = angle * std::numbers::pi / 180.0;
    const double c = std::cos(theta);
    const double sn = std::sin(theta);
    const double alpha = designChannel(colour, 24) / 255.0;
    const double pr = designChannel(colour, 16);
    const double pg = designChannel(colour, 8);
    const double pb = designChannel(colour, 0);
    const int w = frame.width();
    const int h = frame.height();
    auto* pixels = reinterpret_cast<std::uint8_t*>(frame.pixels().data());
    inRowBands(0, h, [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            const double Y = y + 0.5;
            std::uint8_t* p = pixels + static_cast<std::size_t>(y) * w * 3;
            for (int x = 0; x < w; ++x, p += 3) {
                const double X = x + 0.5;
                double k = 0;
                if (pattern == 1) {
                    // Distance from the middle of the current stripe, from -s/2 to s/2. With a
                    // thickness of 4, coverage is full up to 1.5 pixels from the middle and gone
                    // at 2.5.
                    const double d = designMod(X * c + Y * sn, s) - s / 2;
                    k = std::clamp(half - std::abs(d) + 0.5, 0.0, 1.0);
                } else if (pattern == 2) {
                    const double dx = designMod(X, s) - s / 2;
                    const double dy = designMod(Y, s) - s / 2;
                    k = std::clamp(half - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0);
                } else if (pattern == 3) {
                    const double mx = designMod(X, s);
                    const double my = designMod(Y, s);
                    // Distance to the nearest grid line, which lies at multiples of s: with s =
                    // 40, a remainder of 38 is 2 pixels from the next line.
                    const double ex = std::min(mx, s - mx);
                    const double ey = std::min(my, s - my);
                    // Takes the larger coverage instead of the sum, so a translucent grid does not
                    // get stronger where lines cross.
                    k = std::max(std::clamp(half - ex + 0.5, 0.0, 1.0), std::clamp(half - ey + 0.5, 0.0, 1.0));
                }
                if (k <= 0)
                    continue;
                const double a = alpha * k;
                p[0] = designByte(pr * a + p[0] * (1 - a));
                p[1] = designByte(pg * a + p[1] * (1 - a));
                p[2] = designByte(pb * a + p[2] * (1 - a));
            }
        }
    });
}

// Adds repeatable noise: the shift depends on the pixel's position, the seed and the strength
// alone, so the same card gets the same grain however its rows are banded.
void addGrain(RgbFrame& frame, std::uint32_t seed, double strength)
{
    // The shift of every 16-bit noise value, worked out once.
    std::vector<int> shift(65536);
    // Index 0 gives the darkest shift and 65535 the lightest: -48 and +48 at strength 1, -24 and
    // +24 at strength 0.5.
    for (std::size_t i = 0; i < shift.size(); ++i)
        shift[i] = static_cast<int>(std::round(strength * 48 * (static_cast<double>(i) / 65535.0 * 2 - 1)));
    const int w = frame.width();
    const int h = frame.height();
    auto* pixels = reinterpret_cast<std::uint8_t*>(frame.pixels().data());
    inRowBands(0, h, [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            std::uint8_t* p = pixels + static_cast<std::size_t>(y) * w * 3;
            // The hash relies on unsigned arithmetic wrapping at 32 bits; signed integers would
            // overflow, which is undefined.
            const std::uint32_t rowPart = static_cast<std::uint32_t>(y) * 668265263u + seed * 362437u;
            for (int x = 0; x < w; ++x, p += 3) {
                std::uint32_t v = rowPart + static_cast<std::uint32_t>(x) * 374761393u;
                v ^= v >> 13;
                v *= 1274126177u;
                // The same shift goes to all three channels, so the grain changes brightness
                // rather than adding coloured specks, except where a channel is clamped.
                const int d = shift[(v ^ (v >> 16)) & 0xFFFFu];
                if (d == 0)
                    continue;
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<std::uint8_t>(std::clamp(p[c] + d, 0, 255));
            }
        }
    });
}

// Expects job.photo to be set; composeCardDesignNow checks that and the byte count first. Turning
// and colour changes happen on the photo's own pixels before it is placed, while dimming, gradient
// and vignette act on the whole card afterwards.
void placeDesignPhoto(RgbFrame& frame, const CardComposeJob& job)
{
    const PhotoPixels& photo = *job.photo;
    // A QByteArray copy shares its data until it is changed, so this is cheap and leaves the job's
    // picture untouched.
    QByteArray rgba = photo.bytes;
    int width = photo.width;
    int height = photo.height;
    if (job.quarterTurns != 0 || job.flip) {
        RgbaImage turned = orientRgba(rgba, width, height, job.flip, job.quarterTurns);
        rgba = std::move(turned.bytes);
        // Taken from the turned image, because a quarter turn swaps the sides.
        width = turned.width;
        height = turned.height;
    }
    if (job.colorMatrix)
        rgba = applyColorMatrix(rgba, *job.colorMatrix);
    frame.placePhoto(rgba, width, height, job.contain, job.color | 0xFF000000u, job.photoOffsetX, job.photoOffsetY,
        job.photoBlur, job.photoZoom);
    if (job.photoDimming > 0) {
        // Alpha alone in the top byte is black at that strength: a dimming of 0.5 rounds to 128
        // and gives 0x80000000.
        const auto alpha = static_cast<std::uint32_t>(std::clamp(std::round(job.photoDimming * 255), 0.0, 255.0));
        frame.blendColor(alpha << 24);
    }
    // Both ends at 0 are wholly transparent, so this is the state without a gradient.
    if (job.gradientStart != 0 || job.gradientEnd != 0)
        frame.blendLinearGradient(job.gradientStart, job.gradientEnd, job.gradientAngle);
    if (job.photoVignette > 0)
        frame.vignette(job.photoVignette);
}

// Signed distance in pixels from a point, relative to the shape's centre, to its outline: negative
// inside, zero on the edge, positive outside. `l` is half the side or the circle's radius. Shapes
// 2 and 3 are circles, 1 a rounded square, anything else a plain square.
double designShapeDistance(int shape, double x, double y, double l, double corner)
{
    if (shape == 2 || shape == 3)
        return std::sqrt(x * x + y * y) - l;
    // The radius is kept within half the side. With l = 50 and a radius of 10, the point (50, 0)
    // gives 10 - 10 = 0, on the edge, while the sharp corner (50, 50) gives 14.14 - 10 = 4.14,
    // outside the rounding.
    const double r = shape == 1 ? std::clamp(corner, 0.0, l) : 0.0;
    const double qx = std::abs(x) - (l - r);
    const double qy = std::abs(y) - (l - r);
    const double ox = std::max(qx, 0.0);
    const double oy = std::max(qy, 0.0);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - r;
}

// Eases from 0 to 1 with flat ends; `q` must already be within 0 to 1, as the polynomial runs off
// beyond that.
double designSmoothstep(double q)
{
    return q * q * (3 - 2 * q);
}

// Runs `work` on the global pool and resumes with its bytes. The callable is moved into the task
// and called as const, so it must own what it uses. An exception travels as a value in Outcome and
// is thrown again in the awaiting coroutine with its original type.
template<typename Work> QCoro::Task<QByteArray> onDesignWorker(Work work)
{
    struct Outcome {
        QByteArray bytes;
        std::exception_ptr error;
    };
    QFuture<Outcome> future = QtConcurrent::run([work = std::move(work)]() -> Outcome {
        try {
            return { work(), nullptr };
        } catch (...) {
            return { {}, std::current_exception() };
        }
    });
    Outcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(outcome.bytes);
}

void requireDesignSize(double width, double height)
{
    // The negated form also turns away NaN, which fails every comparison.
    if (!(width >= 1 && height >= 1 && width <= maxTextCardSide && height <= maxTextCardSide)) {
        // Makes the number fit an int for the message: NaN and infinities show as 0, huge values
        // are cut to a billion.
        const auto shown = [](double v) { return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1e9, 1e9)) : 0; };
        throw std::invalid_argument(textCardSizeProblem(shown(width), shown(height))
                                        .value_or(QStringLiteral("A card of that size cannot be drawn"))
                                        .toStdString());
    }
}

} // namespace

// Derives the seed from the size, template, background colour and grain strength, in a text such
// as "1080 x 1350|null|0|0.5". The text's exact form is part of the result: changing a separator
// or the order gives existing cards different grain.
std::uint32_t cardGrainSeed(int width, int height, const CardDesign& design)
{
    const QString text = QString::number(width) + QStringLiteral(" x ") + QString::number(height) + QLatin1Char('|')
        + design.templateId.value_or(QStringLiteral("null")) + QLatin1Char('|')
        + QString::number(design.background.color) + QLatin1Char('|') + designRealText(design.background.grain);
    bool ok = false;
    const auto value = stableHash(text).toULongLong(&ok, 16);
    // Keeps the low 31 bits, so the seed would also fit a non-negative signed integer.
    return static_cast<std::uint32_t>(value & 0x7FFFFFFFu);
}

// Flattens the design into numbers the composer can use without looking at the design again.
// Lengths in card units are multiplied by `u` to become pixels, and enum values are clamped to the
// range the composer handles.
CardComposeJob CardComposeJob::forInput(const CardRenderInput& input, QByteArray wordsLayer, bool png)
{
    const CardDesign& design = input.design;
    const CardBackground& b = design.background;
    CardComposeJob job;
    // Must round as renderCardDesign does, since the words layer was made at that rounded size and
    // composition refuses one of another size.
    job.width = static_cast<int>(std::round(input.size.width()));
    job.height = static_cast<int>(std::round(input.size.height()));
    const QSizeF size(job.width, job.height);
    const double u = cardUnit(size);
    const QRectF frame = cardFrameOf(size, input.insets, design.margin);
    job.wordsLayer = std::move(wordsLayer);
    job.fillKind = std::clamp(static_cast<int>(b.kind), 0, 3);
    job.color = designArgb(b.color);
    for (const CardColor colour : b.colors)
        job.colors.push_back(designArgb(colour));
    job.angle = b.angle;
    job.centerX = b.centerX;
    job.centerY = b.centerY;
    job.radius = b.radius;
    if (b.kind == CardFillKind::image)
        job.photo = input.photo;
    // A classic background takes the place of the design's own photo settings as a whole; the two
    // are not mixed. Without one there is no turn, flip or fitting choice taken from the input.
    if (const auto& classic = input.background) {
        job.photoBlur = classic->blur * u;
        job.photoDimming = classic->dimming;
        job.photoZoom = classic->zoom;
        job.photoOffsetX = classic->offsetX;
        job.photoOffsetY = classic->offsetY;
        job.contain = classic->fit == TextCardBackgroundFit::contain;
        // Brings negative turns into 0 to 3 as well: -1 becomes 3, and 5 becomes 1.
        job.quarterTurns = ((classic->quarterTurns % 4) + 4) % 4;
        job.flip = classic->flipHorizontal;
        job.colorMatrix = classic->colorMatrix();
        if (const auto gradient = classic->gradientColors()) {
            job.gradientStart = gradient->first;
            job.gradientEnd = gradient->second;
        }
        job.gradientAngle = classic->gradientAngle;
        job.photoVignette = classic->vignette;
    } else {
        job.photoBlur = b.photoBlur * u;
        job.photoDimming = b.photoDimming;
        job.photoZoom = b.photoZoom;
        job.photoOffsetX = b.photoOffsetX;
        job.photoOffsetY = b.photoOffsetY;
    }
    job.pattern = std::clamp(static_cast<int>(b.pattern), 0, 3);
    job.patternColor = designArgb(b.patternColor);
    job.patternScale = b.patternScale * u;
    job.patternThickness = b.patternThickness * u;
    job.patternAngle = b.patternAngle;
    job.grain = b.grain;
    job.vignette = b.vignette;
    job.grainSeed = cardGrainSeed(job.width, job.height, design);

    const CardCoverLayer& cover = design.cover;
    if (cover.visible)
        job.coverPicture = input.cover;
    job.coverShape = std::clamp(static_cast<int>(cover.shape), 0, 3);
    const QRectF square = cardCoverRect(cover, frame);
    job.coverCenterX = square.center().x();
    job.coverCenterY = square.center().y();
    job.coverSide = square.width();
    // A fraction of the cover's side, unlike the border and shadow, which are in card units: 0.1
    // on a 400-pixel cover is 40 pixels.
    job.coverCornerRadius = cover.cornerRadius * square.width();
    job.coverBorderWidth = cover.borderWidth * u;
    job.coverBorderColor = designArgb(cover.borderColor);
    job.coverShadow = cover.shadow;
    job.coverShadowBlur = cover.shadowBlur * u;
    job.coverShadowOffsetY = cover.shadowOffsetY * u;
    job.coverRotation = cover.rotation * std::numbers::pi / 180.0;
    // A vinyl cover is drawn even without a picture, with a plain label; other shapes without a
    // picture are left out.
    job.vinylWithoutPicture = cover.visible && !input.cover && cover.shape == CardCoverShape::vinyl;
    job.png = png;
    return job;
}

// Draws the shadow and the cover in one pass. Each card pixel is turned back into the cover's own
// unrotated coordinates and tested against the shape there, so rotation leaves no holes and edges
// stay smooth.
void drawCardCover(QByteArray& rgb, const CardComposeJob& job)
{
    const int W = job.width;
    const int H = job.height;
    const double l = job.coverSide / 2;
    const bool vinyl = job.coverShape == 3;
    // On a vinyl record the picture fills only the label, 0.42 of the disc's radius: a 400-pixel
    // disc has m = 84 and a texture of 168 by 168.
    const double m = vinyl ? 0.42 * l : l;
    const int T = std::max(2, static_cast<int>(std::ceil(2 * m)));
    // The texture: premultiplied RGBA, T × T.
    QByteArray texture;
    // The byte count is checked before sampling, so a picture with too few bytes gets the flat
    // colour below instead of being read past its end.
    if (job.coverPicture && job.coverPicture->width > 0 && job.coverPicture->height > 0
        && job.coverPicture->bytes.size()
            >= static_cast<qsizetype>(job.coverPicture->width) * job.coverPicture->height * 4) {
        const auto& picture = *job.coverPicture;
        // Crops the largest centred square: a 1600 by 900 picture gives 900 by 900 starting at x =
        // 350.
        const double side = std::min(picture.width, picture.height);
        texture = resample(picture.bytes, picture.width, picture.height, 4, T, T, (picture.width - side) / 2,
            (picture.height - side) / 2, side, side);
    } else {
        texture.resize(static_cast<qsizetype>(T) * T * 4);
        for (qsizetype i = 0; i < texture.size(); i += 4) {
            texture[i] = char(125);
            texture[i + 1] = char(0);
            texture[i + 2] = char(255);
            texture[i + 3] = char(255);
        }
    }
    const auto* tex = reinterpret_cast<const std::uint8_t*>(texture.constData());
    const auto sample = [tex, T](double u, double v, std::array<double, 4>& out) {
        // Texel centres lie at half positions, hence the 0.5. Clamping repeats the edge texels, so
        // points on the soft outer edge do not read outside the texture.
        const double fx = std::clamp(u - 0.5, 0.0, T - 1.0);
        const double fy = std::clamp(v - 0.5, 0.0, T - 1.0);
        const int x0 = static_cast<int>(std::floor(fx));
        const int y0 = static_cast<int>(std::floor(fy));
        const double tx = fx - x0;
        const double ty = fy - y0;
        const int x1 = std::min(x0 + 1, T - 1);
        const int y1 = std::min(y0 + 1, T - 1);
        const auto at
            = [tex, T](int x, int y, int c) { return double(tex[(static_cast<std::size_t>(y) * T + x) * 4 + c]); };
        for (int c = 0; c < 4; ++c)
            out[static_cast<std::size_t>(c)] = (at(x0, y0, c) * (1 - tx) + at(x1, y0, c) * tx) * (1 - ty)
                + (at(x0, y1, c) * (1 - tx) + at(x1, y1, c) * tx) * ty;
    };

    // At least one pixel, because the shadow's falloff divides by it.
    const double B = std::max(1.0, job.coverShadowBlur);
    const double V = job.coverShadowOffsetY;
    const double K = std::min(job.coverBorderWidth, l);
    const double M = job.coverShadow;
    // How far from the centre anything can be painted: the half diagonal of a turned square, the
    // shadow's blur and offset, and a small margin. The loops below visit just this box, cut to
    // the card.
    const double E = l * std::numbers::sqrt2 + 2 * B + std::abs(V) + 2;
    const double cx = job.coverCenterX;
    const double cy = job.coverCenterY;
    const double cosT = std::cos(job.coverRotation);
    const double sinT = std::sin(job.coverRotation);
    const int xStart = std::max(0, static_cast<int>(std::floor(cx - E)));
    const int xEnd = std::min(static_cast<int>(std::ceil(std::min(cx + E, 1e9))), W);
    const int yStart = std::max(0, static_cast<int>(std::floor(cy - E)));
    const int yEnd = std::min(static_cast<int>(std::ceil(std::min(cy + E, 1e9))), H);
    const double borderR = designChannel(job.coverBorderColor, 16);
    const double borderG = designChannel(job.coverBorderColor, 8);
    const double borderB = designChannel(job.coverBorderColor, 0);
    auto* pixels = reinterpret_cast<std::uint8_t*>(rgb.data());
    inRowBands(yStart, yEnd, [&](int from, int to) {
        // Declared inside the band's function so that bands running together do not share it.
        std::array<double, 4> texel {};
        for (int y = from; y < to; ++y) {
            for (int x = xStart; x < xEnd; ++x) {
                std::uint8_t* p = pixels + (static_cast<std::size_t>(y) * W + x) * 3;
                const double dx = x + 0.5 - cx;
                const double dy = y + 0.5 - cy;
                if (M > 0) {
                    // The offset is taken off before turning back, so the shadow falls straight
                    // down the card whatever the cover's rotation.
                    const double sx = dx * cosT + (dy - V) * sinT;
                    const double sy = -dx * sinT + (dy - V) * cosT;
                    const double d1 = designShapeDistance(job.coverShape, sx, sy, l, job.coverCornerRadius);
                    // The shadow is full from half a blur inside the edge and gone one blur
                    // outside. With B = 30, a distance of -15 gives q = 0, the edge gives 1/3 and
                    // 30 gives 1.
                    const double q = std::clamp((d1 + B / 2) / (1.5 * B), 0.0, 1.0);
                    const double s = M * (1 - designSmoothstep(q));
                    if (s > 0.002)
                        for (int c = 0; c < 3; ++c)
                            p[c] = designByte(p[c] * (1 - s));
                }
                const double px = dx * cosT + dy * sinT;
                const double py = -dx * sinT + dy * cosT;
                const double D = designShapeDistance(job.coverShape, px, py, l, job.coverCornerRadius);
                // Coverage of the pixel over a one-pixel edge: full half a pixel inside, 0.5 on
                // the outline, none half a pixel outside.
                double A = std::clamp(0.5 - D, 0.0, 1.0);
                if (A <= 0)
                    continue;
                std::array<double, 3> colour {};
                if (vinyl) {
                    const double rho = std::sqrt(px * px + py * py);
                    // Cuts the hole in the middle of the record, where the background shows
                    // through: with l = 200 its radius is 7 pixels.
                    A *= std::clamp(rho - 0.035 * l + 0.5, 0.0, 1.0);
                    if (A <= 0)
                        continue;
                    if (rho < m + 0.5) {
                        sample(px + m, py + m, texel);
                        // The label's own soft edge. The texture is premultiplied, so its colours
                        // are scaled by X alone, and the uncovered share is filled with a dark
                        // grey of 16.
                        const double X = std::clamp(m - rho + 0.5, 0.0, 1.0);
                        const double Y = (1 - X * texel[3] / 255) * 16;
                        for (int c = 0; c < 3; ++c)
                            colour[static_cast<std::size_t>(c)] = texel[static_cast<std::size_t>(c)] * X + Y;
                    } else {
                        // The cosine peaks in two opposite directions and the sixth power narrows
                        // them into two light streaks, which turn with the cover.
                        const double sheen
                            = std::pow((std::cos(2 * (std::atan2(py, px) + std::numbers::pi / 4)) + 1) / 2, 6);
                        // The sines draw rings by distance from the centre. The sum stays between
                        // 7 and 75, so it needs no clamping.
                        const double g = 18 + 7 * std::sin(0.9 * rho) + 4 * std::sin(0.23 * rho) + 46 * sheen;
                        colour = { g, g, g };
                    }
                } else {
                    sample(px + l, py + l, texel);
                    // Lays the premultiplied picture over white, so transparent parts of a cover
                    // appear white instead of showing the card.
                    for (int c = 0; c < 3; ++c)
                        colour[static_cast<std::size_t>(c)] = texel[static_cast<std::size_t>(c)] + 255 - texel[3];
                }
                if (K > 0) {
                    // The border grows inwards from the outline: with K = 10 it is full from 9.5
                    // pixels inside outwards and gone at 10.5, so it does not enlarge the cover.
                    const double k = std::clamp(D + K + 0.5, 0.0, 1.0);
                    colour[0] = colour[0] * (1 - k) + borderR * k;
                    colour[1] = colour[1] * (1 - k) + borderG * k;
                    colour[2] = colour[2] * (1 - k) + borderB * k;
                }
                for (int c = 0; c < 3; ++c)
                    p[c] = designByte(colour[static_cast<std::size_t>(c)] * A + p[c] * (1 - A));
            }
        }
    });
}

// Does the whole composition on the calling thread, in the order the layers lie. Pattern, grain
// and vignette come before the cover, so they leave it and the words unchanged.
QByteArray composeCardDesignNow(const CardComposeJob& job)
{
    requireDesignSize(job.width, job.height);
    if (job.wordsLayer.size() != static_cast<qsizetype>(job.width) * job.height * 4)
        throw std::invalid_argument("The words layer does not match the card's size");
    RgbFrame frame(job.width, job.height);
    // An image fill whose photo is absent or has the wrong byte count matches neither gradient
    // below and falls back to the solid colour.
    const bool photo = job.fillKind == 3 && job.photo && job.photo->width > 0 && job.photo->height > 0
        && job.photo->bytes.size() == static_cast<qsizetype>(job.photo->width) * job.photo->height * 4;
    if (photo)
        placeDesignPhoto(frame, job);
    else if (job.fillKind == 1)
        fillLinear(frame, job.colors, job.angle);
    else if (job.fillKind == 2)
        fillRadial(frame, job.colors, job.centerX, job.centerY, job.radius);
    else
        fillSolid(frame, job.color);
    if (job.pattern != 0 && designChannel(job.patternColor, 24) > 0)
        drawPattern(frame, job.pattern, job.patternColor, job.patternScale, job.patternThickness, job.patternAngle);
    if (job.grain > 0)
        addGrain(frame, job.grainSeed, job.grain);
    if (job.vignette > 0)
        frame.vignette(job.vignette);
    if ((job.coverPicture || job.vinylWithoutPicture) && job.coverSide >= 2)
        drawCardCover(frame.pixels(), job);
    frame.draw(job.wordsLayer, job.width, job.height, 0, 0);
    if (!job.png)
        return frame.encodeJpeg();
    // The image borrows the frame's pixels, so the frame must outlive it. The row length is passed
    // because QImage otherwise expects rows aligned to four bytes, and RGB rows of most widths are
    // not.
    const QImage image(reinterpret_cast<const uchar*>(frame.pixels().constData()), job.width, job.height, job.width * 3,
        QImage::Format_RGB888);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw std::runtime_error("Could not encode the card as PNG");
    return bytes;
}

QCoro::Task<QByteArray> composeCardDesign(CardComposeJob job)
{
    // The job moves into the callable, so the worker owns its pictures and words layer after this
    // function returns.
    return onDesignWorker([job = std::move(job)] { return composeCardDesignNow(job); });
}

// Takes its input by value, so the coroutine keeps it across its suspensions.
QCoro::Task<QByteArray> renderCardDesign(CardRenderInput input, bool png)
{
    // Checked as real numbers first, because converting NaN or a huge size to int would be
    // undefined.
    const double w = std::round(input.size.width());
    const double h = std::round(input.size.height());
    requireDesignSize(w, h);
    const int width = static_cast<int>(w);
    const int height = static_cast<int>(h);
    if (input.design.blocks.size() > CardDesign::maxBlocks)
        input.design.blocks.resize(CardDesign::maxBlocks);

    QStringList parts;
    for (auto it = input.texts.cbegin(); it != input.texts.cend(); ++it)
        parts.append(it.value());
    for (const auto& block : input.design.blocks)
        parts.append(block.text);
    EmojiSupport::prepare(parts.join(QLatin1Char(' ')), QStringLiteral("the text card"));

    // Matches what forInput decides, a picture or a vinyl without one, so the painter keeps an
    // area free when a cover will be drawn there.
    const bool coverShown
        = input.design.cover.visible && (input.cover || input.design.cover.shape == CardCoverShape::vinyl);
    const CardDesignPainter painter(coverShown, input.design, input.networkId, input.insets, input.texts, input.levels);
    // The painter and this function live in the coroutine's frame, so the reference captured below
    // stays valid while the rasterizing is awaited.
    const QSizeF size(width, height);
    // Named locals, not temporaries, in co_await expressions: GCC 12 mishandles the latter.
    auto paintWords = [&painter, size](QPainter& canvas) { painter.paint(canvas, size); };
    auto rasterizing = rasterizeWordsLayer(width, height, std::move(paintWords));
    QByteArray layer = co_await std::move(rasterizing);
    auto job = CardComposeJob::forInput(input, std::move(layer), png);
    co_return co_await composeCardDesign(std::move(job));
}

QCoro::Task<QByteArray> renderDesignedTextCard(std::shared_ptr<AppStorage> storage,
    std::optional<TextCardBackdrop> backdrop, std::optional<QString> handle, CardDesign design, QString networkId,
    CardInsets insets, bool branded, QSizeF size, QString words)
{
    // Fonts are prepared before anything is laid out, and while `design` is still whole: it is
    // moved into the input further down, after the levels have been worked out from it.
    if (storage)
        co_await prepareCardDesignFonts(storage, design, QStringLiteral("the text card"));
    CardRenderInput input;
    for (const auto& [role, text] : designedTextCardTexts(words, handle, branded))
        input.texts.insert(role, text);
    if (const auto levels = designedTextCardLevels(design, words))
        input.levels = levels->levels;
    input.design = std::move(design);
    input.size = size;
    input.insets = insets;
    input.networkId = std::move(networkId);
    // One picture serves as both photo fill and cover; the design's fill kind and cover visibility
    // decide where it appears.
    if (backdrop) {
        input.photo = backdrop->pixels;
        input.cover = backdrop->pixels;
        input.background = backdrop->background;
    }
    co_return co_await renderCardDesign(std::move(input));
}

QCoro::Task<QByteArray> renderDesignedAudioCard(std::shared_ptr<AppStorage> storage, std::optional<PhotoPixels> cover,
    CardDesign design, QString networkId, CardInsets insets, QSizeF size, CardTexts texts,
    std::optional<QList<double>> levels, bool png)
{
    if (storage)
        co_await prepareCardDesignFonts(storage, design, QStringLiteral("the audio card"));
    CardRenderInput input;
    input.design = std::move(design);
    input.size = size;
    input.insets = insets;
    input.networkId = std::move(networkId);
    input.texts = std::move(texts);
    // Copied here and moved on the next line, in that order, since the move would leave nothing to
    // copy. No classic background is set, so the photo settings come from the design itself.
    input.photo = cover;
    input.cover = std::move(cover);
    input.levels = std::move(levels);
    co_return co_await renderCardDesign(std::move(input), png);
}

} // namespace pelmora
