#pragma once

// The one way a classic text card becomes a JPEG: its words layer painted on the main thread, then, on a
// worker, encoded alone or composed over the background photo.

#include "media/photo_decoding.h"
#include "media/text_card_compose.h"
#include "media/text_card_painter.h"
#include "media/text_card_style.h"

#include <QByteArray>
#include <QSize>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>

namespace pelmora {

/// A background photo decoded and ready to compose under a card's words.
struct TextCardBackdrop {
    PhotoPixels pixels;
    TextCardBackground background;

    /// What the painter needs of it: the words colour, position and box follow the photo.
    BackdropTone tone() const;
};

/// The longest side a background photo is decoded at.
inline constexpr int textCardBackdropSide = 1920;

/// Decodes the photo upright on a worker, its long side at most `textCardBackdropSide`; none when the bytes
/// do not decode.
QCoro::Task<std::optional<TextCardBackdrop>> decodeTextCardBackdrop(QByteArray bytes, TextCardBackground background);

/// The job that composes a words layer over the backdrop: the background's placement and effects, the card
/// colour's red, green and blue.
TextCardComposeJob textCardComposeJobFor(const TextCardBackground& background, std::uint32_t cardColour,
    const PhotoPixels& photo, QByteArray wordsLayer, int width, int height);

/// The card of `inputs` at `size` (rounded to whole pixels) as JPEG bytes at quality 92. With a backdrop the
/// painter takes its colours and text box from the photo (`inputs.backdrop` is replaced by its tone) and the
/// photo shows through the transparent words layer. Main thread. Throws std::invalid_argument for a size
/// outside 1 to `maxTextCardSide` pixels a side, and lets the words layer's and the workers' errors through.
QCoro::Task<QByteArray> renderTextCardJpeg(
    TextCardInputs inputs, QSizeF size, std::optional<TextCardBackdrop> backdrop = std::nullopt);

} // namespace pelmora
