/*
 * Draws captions into pictures in two forms: a finished JPEG of a photo with its words, and a PNG
 * of words that leaves the rest of a frame clear. A photo passes through decoding, layout and
 * painting of the words on a layer of their own, and then a compose job on a worker stacks
 * backdrop, photo and words. The job's photoRect decides the look: when it is set, the photo sits
 * inside a larger frame, and without it the photo is the frame. The block overlay needs no
 * decoding and no worker, only layout, painting and PNG encoding.
 */
#include "media/captions.h"

#include "media/emoji_support.h"
#include "media/photo_decoding.h"
#include "media/rgb_frame.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

namespace pelmora {

namespace {

/// The longest side a captioned photo is decoded at.
constexpr int captionPhotoSide = 2160;

// Both renderers call this before they measure or paint, so each emoji cluster has been probed by
// the time the words are laid out.
void probeCaptionEmoji(const QString& words)
{
    for (const auto& cluster : emojiClustersOf(words))
        EmojiSupport::probe(cluster);
}

// Needs job.photoRect to be set, since it is read without a check; composeCaptionedPhotoNow calls
// this only in that case.
void placeInRect(RgbFrame& frame, const CaptionComposeJob& job)
{
    const QRectF r = *job.photoRect;
    const double pw = job.photoWidth;
    const double ph = job.photoHeight;
    if (job.fit == PhotoFitMode::crop) {
        // The edges are rounded, not the size, so the photo ends on the pixel where the
        // rectangle's own edge rounds to. With left 10.4 and width 100.4, the right edge 110.8
        // gives 111 - 10 = 101 pixels, not 100.
        const int left = static_cast<int>(std::round(r.left()));
        const int top = static_cast<int>(std::round(r.top()));
        const int w = std::max(1, static_cast<int>(std::round(r.right())) - left);
        const int h = std::max(1, static_cast<int>(std::round(r.bottom())) - top);
        // The larger ratio fills the rectangle and the surplus is cut equally on both sides. For a
        // 2160x1620 photo in 1080x1080 the scale is 0.667, the region taken is 1620x1620, and it
        // starts at x = 270.
        const double scale = std::max(w / pw, h / ph);
        const double regionWidth = w / scale;
        const double regionHeight = h / scale;
        const QByteArray placed = resample(job.photo, job.photoWidth, job.photoHeight, 4, w, h, (pw - regionWidth) / 2,
            (ph - regionHeight) / 2, regionWidth, regionHeight);
        frame.draw(placed, w, h, left, top, true);
        return;
    }
    // The smaller ratio shows the whole photo, centred in what is left. A 1080x1920 photo in a
    // 1080x960 rectangle is halved to 540x960 and moved 270 to the right. A very thin photo still
    // gets one pixel.
    const double scale = std::min(r.width() / pw, r.height() / ph);
    const int w = std::max(1, static_cast<int>(std::round(pw * scale)));
    const int h = std::max(1, static_cast<int>(std::round(ph * scale)));
    const QByteArray placed = resample(job.photo, job.photoWidth, job.photoHeight, 4, w, h, 0, 0, pw, ph);
    frame.draw(placed, w, h, static_cast<int>(std::round(r.left() + (r.width() - w) / 2)),
        static_cast<int>(std::round(r.top() + (r.height() - h) / 2)), true);
}

} // namespace

QByteArray composeCaptionedPhotoNow(const CaptionComposeJob& job)
{
    if (job.width < 1 || job.height < 1 || job.photoWidth < 1 || job.photoHeight < 1)
        throw std::invalid_argument("A captioned photo needs a frame and a photo of at least one pixel");
    // Both buffers hold four bytes a pixel. The cast comes first so that the product is computed
    // as qsizetype rather than int.
    if (job.photo.size() != qsizetype(job.photoWidth) * job.photoHeight * 4
        || job.wordsLayer.size() != qsizetype(job.width) * job.height * 4)
        throw std::invalid_argument("The captioned photo's buffers do not match their sizes");
    RgbFrame frame(job.width, job.height);
    if (!job.photoRect) {
        frame.draw(job.photo, job.photoWidth, job.photoHeight, 0, 0);
    } else {
        // The edge colours get a full alpha byte here. The length given to coverWith grows with
        // the frame: 48 at a width of 1080, 24 at 540.
        if (job.fit == PhotoFitMode::color)
            frame.fillVerticalGradient(0xFF000000u | job.topEdge, 0xFF000000u | job.bottomEdge);
        else
            frame.coverWith(job.photo, job.photoWidth, job.photoHeight, 48.0 * job.width / 1080.0);
        // The tint goes on before the photo, so it colours the backdrop and not the photo itself.
        if (job.tint)
            frame.blendColor(*job.tint);
        placeInRect(frame, job);
    }
    // Drawn last, so that neither backdrop nor photo can cover the words.
    frame.draw(job.wordsLayer, job.width, job.height, 0, 0);
    return frame.encodeJpeg();
}

QCoro::Task<QByteArray> composeCaptionedPhoto(CaptionComposeJob job)
{
    struct Outcome {
        QByteArray bytes;
        std::exception_ptr error;
    };
    // The worker's own exception comes back as it was thrown, not wrapped as an unknown one.
    QFuture<Outcome> future = QtConcurrent::run([job = std::move(job)]() -> Outcome {
        try {
            return { composeCaptionedPhotoNow(job), nullptr };
        } catch (...) {
            return { {}, std::current_exception() };
        }
    });
    Outcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(outcome.bytes);
}

QCoro::Task<std::optional<CaptionedPhoto>> renderCaptionedPhoto(QByteArray photo, PhotoFitMode fit, TextCardFont font,
    std::optional<double> frameAspect, std::optional<QString> networkId, CaptionStyle style, QString words)
{
    std::optional<PhotoPixels> pixels = co_await decodePhotoPixels(std::move(photo), captionPhotoSide);
    if (!pixels)
        co_return std::nullopt;
    // Without a positive frame aspect there is no frame to measure a block in, so the overlay look
    // is used instead.
    const bool block = style.placement == CaptionPlacement::blockAbove && frameAspect && *frameAspect > 0;
    const QSize frame = block ? captionFrameSize(*frameAspect) : QSize(pixels->width, pixels->height);
    probeCaptionEmoji(words);

    CaptionComposeJob job;
    if (block) {
        const CaptionBlockLayout layout = CaptionBlockLayout::measure(double(pixels->width) / pixels->height, font,
            QSizeF(frame), captionSafeArea(networkId, *frameAspect), style, words, fit == PhotoFitMode::crop);
        job.photoRect = layout.photoRect;
        // The closure refers to the layout, which stays alive in this coroutine's frame until the
        // awaited drawing is done.
        job.wordsLayer = co_await rasterizeWordsLayer(
            frame.width(), frame.height(), [&layout](QPainter& canvas) { layout.paintWords(canvas); });
    } else {
        // A blockAbove style without a frame is drawn over the photo, at the bottom.
        CaptionStyle over = style;
        if (over.placement == CaptionPlacement::blockAbove)
            over.placement = CaptionPlacement::bottom;
        const CaptionInsets insets = captionSafeArea(networkId, double(frame.width()) / frame.height());
        // Named first: a closure that holds values inside the awaited call is destroyed twice by GCC 12.
        const auto paintOverlay = [&over, &words, font, insets, frame](QPainter& canvas) {
            paintCaptionOverlay(canvas, QSizeF(frame), words, font, over, insets);
        };
        auto rasterizing = rasterizeWordsLayer(frame.width(), frame.height(), paintOverlay);
        job.wordsLayer = co_await std::move(rasterizing);
    }
    job.width = frame.width();
    job.height = frame.height();
    job.fit = fit;
    job.topEdge = pixels->topEdge;
    job.bottomEdge = pixels->bottomEdge;
    // Set for both looks, but the composer uses it only when there is a photoRect.
    if (style.background != CaptionBackground::none)
        job.tint = style.backgroundFill();
    job.photoWidth = pixels->width;
    job.photoHeight = pixels->height;
    job.photo = std::move(pixels->bytes);
    QByteArray jpeg = co_await composeCaptionedPhoto(std::move(job));
    co_return CaptionedPhoto { std::move(jpeg), frame.width(), frame.height() };
}

// Nothing in here is awaited, so layout, painting and encoding all run on the caller's thread.
QCoro::Task<CaptionBlockOverlay> renderCaptionBlockOverlay(
    QString networkId, CaptionStyle style, QString words, std::optional<double> videoAspect, double frameAspect)
{
    const QSize frame = captionFrameSize(frameAspect);
    probeCaptionEmoji(words);
    const TextCardFont font = captionFontFor(style.font, networkId);
    const CaptionBlockLayout layout = CaptionBlockLayout::measure(
        videoAspect, font, QSizeF(frame), captionSafeArea(networkId, frameAspect), style, words);
    // The same colour fills the block and is returned for the rest of the frame, so the two meet
    // without a visible seam.
    const std::uint32_t background = style.opaqueBackgroundArgb();
    QImage image(frame, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Clearing them keeps everything outside the block
    // see-through.
    image.fill(Qt::transparent);
    {
        // The scope ends the painter before the image is encoded.
        QPainter canvas(&image);
        canvas.fillRect(layout.blockRect, QColor::fromRgba(background));
        layout.paintWords(canvas);
    }
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // A failed save may leave part of a picture in the buffer, so it is emptied and the check
        // below catches both failures.
        if (image.isNull() || !image.save(&buffer, "PNG"))
            png.clear();
    }
    if (png.isEmpty())
        throw std::runtime_error("Could not read back the caption block");
    co_return CaptionBlockOverlay { std::move(png), frame.width(), frame.height(), layout.photoRect, background };
}

} // namespace pelmora
