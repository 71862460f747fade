/*
 * Works out a background photo's colour matrix and gradient colours from plain numbers, and turns
 * RGBA buffers into JPEG bytes by way of an RgbFrame. The two synchronous functions check sizes
 * and buffer lengths before they make a frame, and bad input ends in std::invalid_argument. Their
 * coroutine counterparts move the input into a closure and run it through onWorker, which brings
 * the bytes or the exception back to the awaiting side.
 */
#include "media/text_card_compose.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace pelmora {

namespace {

using Matrix = std::array<double, 20>;

Matrix identityMatrix()
{
    Matrix m {};
    for (int i = 0; i < 4; ++i)
        m[static_cast<std::size_t>(i * 5 + i)] = 1;
    return m;
}

/// `a` applied after `b`.
Matrix multiply(const Matrix& a, const Matrix& b)
{
    // The fifth column holds offsets. The fifth row is implied as 0 0 0 0 1, which is why a's own
    // offset is added for column 4 alone. A contrast of 0.5 followed by a brightness of 0.25 joins
    // the offsets -64 and 32 into -32.
    Matrix out {};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 5; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[static_cast<std::size_t>(i * 5 + k)] * b[static_cast<std::size_t>(k * 5 + j)];
            if (j == 4)
                sum += a[static_cast<std::size_t>(i * 5 + 4)];
            out[static_cast<std::size_t>(i * 5 + j)] = sum;
        }
    }
    return out;
}

// At s = 1 this is the identity; at s = 0 the three colour rows are alike, which gives grey. The
// weights add up to 1, so grey pixels keep their value.
Matrix saturationMatrix(double s)
{
    constexpr double r = 0.2126;
    constexpr double g = 0.7152;
    constexpr double b = 0.0722;
    return { r * (1 - s) + s, g * (1 - s), b * (1 - s), 0, 0, //
        r * (1 - s), g * (1 - s) + s, b * (1 - s), 0, 0, //
        r * (1 - s), g * (1 - s), b * (1 - s) + s, 0, 0, //
        0, 0, 0, 1, 0 };
}

int channelOf(std::uint32_t argb, int shift)
{
    return static_cast<int>((argb >> shift) & 0xFFu);
}

std::uint32_t withAlphaScaled(std::uint32_t argb, double strength)
{
    // An alpha of 255 at strength 0.5 is 127.5 and rounds to 128. The clamp stops a strength above
    // 1 from overflowing the byte.
    const double alpha = std::round(channelOf(argb, 24) * strength);
    const auto a = static_cast<std::uint32_t>(std::clamp(alpha, 0.0, 255.0));
    return (a << 24) | (argb & 0x00FFFFFFu);
}

qsizetype rgbaLength(int width, int height)
{
    // Widened before multiplying, so that a large photo, whose sides have no upper limit here, is
    // not measured in int.
    return static_cast<qsizetype>(width) * height * 4;
}

/// Runs `work` on a worker and hands its bytes back, or its exception as it was thrown (a worker's own
/// exception would otherwise come back wrapped as an unknown one).
template<typename Work> QCoro::Task<QByteArray> onWorker(Work work)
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

void requireCardSize(int width, int height)
{
    if (const auto problem = textCardSizeProblem(width, height))
        throw std::invalid_argument(problem->toStdString());
}

} // namespace

std::optional<QString> textCardSizeProblem(int width, int height)
{
    if (width >= 1 && height >= 1 && width <= maxTextCardSide && height <= maxTextCardSide)
        return std::nullopt;
    return QStringLiteral("A card of %1 × %2 pixels cannot be drawn: each side must be 1 to %3 pixels")
        .arg(width)
        .arg(height)
        .arg(maxTextCardSide);
}

std::optional<std::vector<double>> textCardColorMatrix(const TextCardColourAdjustments& a)
{
    if (a.brightness == 0 && a.contrast == 0 && a.saturation == 0 && a.tintStrength == 0 && !a.blackAndWhite)
        return std::nullopt;
    Matrix m = identityMatrix();
    // Black and white wins over any saturation. Saturation moves from -1 to 1 onto 0 to 2, so -1
    // gives the same matrix as black and white.
    if (a.blackAndWhite || a.saturation != 0)
        m = saturationMatrix(a.blackAndWhite ? 0.0 : a.saturation + 1);
    if (a.contrast != 0) {
        const double c = a.contrast + 1;
        // The offset holds 128 still: a contrast of 0.5 gives c = 1.5 and an offset of -64, so 128
        // stays 128 while 200 becomes 236.
        const double offset = (1 - c) * 128;
        m = multiply({ c, 0, 0, 0, offset, 0, c, 0, 0, offset, 0, 0, c, 0, offset, 0, 0, 0, 1, 0 }, m);
    }
    if (a.brightness != 0) {
        Matrix brighten = identityMatrix();
        for (int row = 0; row < 3; ++row)
            brighten[static_cast<std::size_t>(row * 5 + 4)] = a.brightness * 128;
        m = multiply(brighten, m);
    }
    if (a.tintStrength > 0) {
        const double t = a.tintStrength;
        Matrix tint {};
        const int shifts[3] = { 16, 8, 0 };
        // Scales each channel towards the tint's share of it. The default tint at strength 0.5
        // multiplies red by about 0.745, green by 0.5 and blue by 1.
        for (int row = 0; row < 3; ++row)
            tint[static_cast<std::size_t>(row * 5 + row)] = 1 - t + t * channelOf(a.tintColor, shifts[row]) / 255.0;
        // This matrix starts from zeros, not from the identity; without this 1 the photo's alpha
        // would become 0.
        tint[18] = 1;
        m = multiply(tint, m);
    }
    return std::vector<double>(m.begin(), m.end());
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> textCardGradientColors(
    std::uint32_t start, std::uint32_t end, double strength)
{
    if (!(strength > 0))
        return std::nullopt;
    return std::pair { withAlphaScaled(start, strength), withAlphaScaled(end, strength) };
}

QByteArray composeTextCardNow(const TextCardComposeJob& job)
{
    requireCardSize(job.width, job.height);
    if (job.wordsLayer.size() != rgbaLength(job.width, job.height))
        throw std::invalid_argument("The words layer does not match the card's size");
    if (job.photoWidth < 1 || job.photoHeight < 1 || job.photo.size() != rgbaLength(job.photoWidth, job.photoHeight))
        throw std::invalid_argument("The background photo's pixels do not match its size");

    RgbaImage photo { job.photo, job.photoWidth, job.photoHeight };
    // Brings any count into 0 to 3, as % keeps the sign in C++: -1 becomes 3 and 5 becomes 1.
    const int turns = ((job.quarterTurns % 4) + 4) % 4;
    if (turns != 0 || job.flipHorizontal)
        photo = orientRgba(photo.bytes, photo.width, photo.height, job.flipHorizontal, turns);
    // Done before the photo is placed, so the card colour and the words are not adjusted with it.
    if (job.colorMatrix)
        photo.bytes = applyColorMatrix(photo.bytes, *job.colorMatrix);

    RgbFrame frame(job.width, job.height);
    const std::uint32_t card
        = 0xFF000000u | (std::uint32_t { job.cardRed } << 16) | (std::uint32_t { job.cardGreen } << 8) | job.cardBlue;
    // The size comes from photo, not from the job, because a quarter turn swaps the sides. A blur
    // of 20 stays 20 on a card 1080 wide and becomes 10 at 540.
    frame.placePhoto(photo.bytes, photo.width, photo.height, job.contain, card, job.offsetX, job.offsetY,
        job.blur * job.width / 1080.0, job.zoom);
    if (job.dimming > 0) {
        const double alpha = std::clamp(std::round(job.dimming * 255), 0.0, 255.0);
        frame.blendColor(static_cast<std::uint32_t>(alpha) << 24);
    }
    if (job.gradientStart != 0 || job.gradientEnd != 0)
        frame.blendLinearGradient(job.gradientStart, job.gradientEnd, job.gradientAngle);
    if (job.vignette > 0)
        frame.vignette(job.vignette);
    // Drawn last, so that dimming, gradient and vignette do not reach the words.
    frame.draw(job.wordsLayer, job.width, job.height, 0, 0);
    return frame.encodeJpeg();
}

QCoro::Task<QByteArray> composeTextCard(TextCardComposeJob job)
{
    // The task is named first: GCC 12 destroys a lambda handed straight to an awaited call twice.
    auto composing = onWorker([job = std::move(job)] { return composeTextCardNow(job); });
    co_return co_await std::move(composing);
}

QByteArray encodeRgbaJpegNow(const RgbaImage& image)
{
    requireCardSize(image.width, image.height);
    if (image.bytes.size() != rgbaLength(image.width, image.height))
        throw std::invalid_argument("The picture's pixels do not match its size");
    RgbFrame frame(image.width, image.height);
    const auto* in = reinterpret_cast<const std::uint8_t*>(image.bytes.constData());
    auto* out = reinterpret_cast<std::uint8_t*>(frame.pixels().data());
    const qsizetype pixels = static_cast<qsizetype>(image.width) * image.height;
    for (qsizetype i = 0; i < pixels; ++i) {
        // The frame holds three bytes a pixel, the picture four. Alpha is skipped, not blended, so
        // a transparent pixel shows the colour its bytes hold.
        out[i * 3] = in[i * 4];
        out[i * 3 + 1] = in[i * 4 + 1];
        out[i * 3 + 2] = in[i * 4 + 2];
    }
    return frame.encodeJpeg();
}

QCoro::Task<QByteArray> encodeRgbaJpeg(RgbaImage image)
{
    auto encoding = onWorker([image = std::move(image)] { return encodeRgbaJpegNow(image); });
    co_return co_await std::move(encoding);
}

} // namespace pelmora
