#pragma once

// Captions written on pictures: a captioned JPEG of a photo (the caption over the photo, or the photo in a
// tall frame under a block of words), and the block of words that the host's compositor lays over a
// video. The words are drawn with the toolkit on the main thread; the photo is decoded and composed on a
// worker, which gets only plain bytes and numbers.

#include "media/caption_layout.h"
#include "media/caption_style.h"
#include "model/photo_fit.h"

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>

namespace pelmora {

/// What the worker composes a captioned photo from.
struct CaptionComposeJob {
    QByteArray photo; ///< straight RGBA
    int photoWidth = 0;
    int photoHeight = 0;
    QByteArray wordsLayer; ///< straight RGBA of the frame's size
    int width = 0;
    int height = 0;
    /// The block look's photo place; none for the overlay look (the frame is the photo).
    std::optional<QRectF> photoRect {};
    PhotoFitMode fit = PhotoFitMode::pad;
    std::uint32_t topEdge = 0;
    std::uint32_t bottomEdge = 0;
    /// The box colour laid over the backdrop; none when the background is none.
    std::optional<std::uint32_t> tint {};
};

/// The captioned frame as JPEG (quality 92). Throws std::invalid_argument for buffers of the wrong length.
QByteArray composeCaptionedPhotoNow(const CaptionComposeJob& job);
QCoro::Task<QByteArray> composeCaptionedPhoto(CaptionComposeJob job);

struct CaptionedPhoto {
    QByteArray jpeg;
    int width = 0;
    int height = 0;
};

/// The photo with the caption written on it, or none when the photo does not decode. The block look is
/// drawn when the placement is blockAbove and a frame aspect is given (the frame is then 1080 wide);
/// otherwise the caption goes over the photo at its decoded size (at most 2160 on the long side).
QCoro::Task<std::optional<CaptionedPhoto>> renderCaptionedPhoto(QByteArray photo, PhotoFitMode fit, TextCardFont font,
    std::optional<double> frameAspect, std::optional<QString> networkId, CaptionStyle style, QString words);

/// A video's caption block: the PNG to lay over the frame, the frame's size, where the video goes and the
/// colour of the rest of the frame.
struct CaptionBlockOverlay {
    QByteArray png;
    int width = 0;
    int height = 0;
    QRectF videoRect;
    std::uint32_t backgroundArgb = 0xFF000000u;
};

/// The caption block over a video in a frame of `frameAspect`, the video shown whole below it. Throws
/// std::runtime_error "Could not read back the caption block" when the picture does not come back.
QCoro::Task<CaptionBlockOverlay> renderCaptionBlockOverlay(
    QString networkId, CaptionStyle style, QString words, std::optional<double> videoAspect, double frameAspect);

} // namespace pelmora
