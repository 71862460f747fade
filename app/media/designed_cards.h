#pragma once

// The two ways a post's designed card becomes a picture: the text card of a target, and the picture of a
// sound video. Each prepares the design's fonts, gathers what the card shows (words, handle, tags, the
// sound's levels, the photo or cover) and draws it with the card design renderer.

#include "media/card_design.h"
#include "media/card_design_painter.h"
#include "media/custom_fonts.h"
#include "media/photo_decoding.h"
#include "media/text_card_render.h"

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace pelmora {

class AppStorage;

/// A designed text card as JPEG bytes: the words, the handle (an empty text when none is shown) and, on a
/// card without the brand, no signature; a visible waveform gets decorative levels seeded from the words,
/// so the same words draw the same shape. The backdrop's photo fills an `image` background and serves as
/// the cover, and its placement settings replace the design's. Main thread. Throws std::invalid_argument for
/// a size outside the card sizes.
QCoro::Task<QByteArray> renderDesignedTextCard(std::shared_ptr<AppStorage> storage,
    std::optional<TextCardBackdrop> backdrop, std::optional<QString> handle, CardDesign design,
    std::optional<QString> networkId, CardInsets insets, bool branded, QSizeF size, QString words,
    CaptionFontRenderWait wait = {});

/// The picture of a sound video drawn from a design: PNG bytes, JPEG when `png` is false (the designer's
/// preview). The cover picture fills an `image` background and the cover layer; without levels no waveform
/// is drawn. Main thread. Throws std::invalid_argument for a size outside the card sizes.
QCoro::Task<QByteArray> renderDesignedAudioCard(std::shared_ptr<AppStorage> storage, std::optional<PhotoPixels> cover,
    CardDesign design, std::optional<QString> networkId, CardInsets insets, QSizeF size, CardTexts texts,
    std::optional<QList<double>> levels, bool png = true, CaptionFontRenderWait wait = {});

} // namespace pelmora
