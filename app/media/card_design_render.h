#pragma once

// A designed card as picture bytes: the text blocks and the waveform painted with the toolkit on the main
// thread into a transparent words layer, then, on a worker, the raster layers built in an RGB frame (fill,
// pattern, grain, vignette, cover), the words laid over them and the frame encoded. The worker receives only
// plain values, gathered in a `CardComposeJob`. Every seeded effect is a pure function of the pixel position
// and a seed taken from the design, so the same card always gives the same bytes.

#include "media/card_design.h"
#include "media/card_design_painter.h"
#include "media/photo_decoding.h"
#include "media/text_card_style.h"

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

/// What a designed card is drawn from.
struct CardRenderInput {
    CardDesign design;
    /// Rounded to whole pixels for the picture.
    QSizeF size;
    CardInsets insets;
    std::optional<QString> networkId {};
    CardTexts texts;
    /// The decoded photo of an `image` fill.
    std::optional<PhotoPixels> photo {};
    /// The post's classic card background; when given, its photo settings replace the design's.
    std::optional<TextCardBackground> background {};
    std::optional<PhotoPixels> cover {};
    std::optional<QList<double>> levels {};
};

/// Everything the worker needs, copied.
struct CardComposeJob {
    int width = 0;
    int height = 0;
    QByteArray wordsLayer; ///< straight RGBA, width × height × 4
    int fillKind = 0;
    std::uint32_t color = 0;
    std::vector<std::uint32_t> colors;
    double angle = 0;
    double centerX = 0.5;
    double centerY = 0.5;
    double radius = 1;
    std::optional<PhotoPixels> photo {};
    double photoBlur = 0; ///< pixels
    double photoDimming = 0;
    double photoZoom = 1;
    double photoOffsetX = 0;
    double photoOffsetY = 0;
    bool contain = false;
    int quarterTurns = 0;
    bool flip = false;
    std::optional<std::vector<double>> colorMatrix {};
    std::uint32_t gradientStart = 0;
    std::uint32_t gradientEnd = 0;
    double gradientAngle = 0;
    double photoVignette = 0;
    int pattern = 0;
    std::uint32_t patternColor = 0;
    double patternScale = 0; ///< pixels
    double patternThickness = 0; ///< pixels
    double patternAngle = 0;
    double grain = 0;
    double vignette = 0;
    std::uint32_t grainSeed = 0;
    std::optional<PhotoPixels> coverPicture {};
    int coverShape = 0;
    double coverCenterX = 0;
    double coverCenterY = 0;
    double coverSide = 0;
    double coverCornerRadius = 0;
    double coverBorderWidth = 0;
    std::uint32_t coverBorderColor = 0;
    double coverShadow = 0;
    double coverShadowBlur = 0;
    double coverShadowOffsetY = 0;
    double coverRotation = 0; ///< radians
    bool vinylWithoutPicture = false;
    bool png = false;

    /// The job of an input and its words layer.
    static CardComposeJob forInput(const CardRenderInput& input, QByteArray wordsLayer, bool png);
};

/// The seed of a card's grain: from its size, template, background colour and grain strength.
std::uint32_t cardGrainSeed(int width, int height, const CardDesign& design);

/// The raster layers, the words over them and the encoded file (JPEG at quality 92, or an RGB PNG). Runs
/// anywhere; throws std::invalid_argument for a size outside the card sizes or a words layer of the wrong
/// length.
QByteArray composeCardDesignNow(const CardComposeJob& job);
/// `composeCardDesignNow` on a worker.
QCoro::Task<QByteArray> composeCardDesign(CardComposeJob job);

/// The cover of the job drawn into an RGB frame of the job's size (3 bytes a pixel).
void drawCardCover(QByteArray& rgb, const CardComposeJob& job);

class AppStorage;
struct TextCardBackdrop;

/// A post's designed text card as JPEG bytes: the design's fonts prepared for "the text card", the words,
/// the handle (none when it is not shown) and, on a card without the brand, an empty signature; a waveform
/// of decorative levels seeded from the words when the design shows one; the backdrop's photo as the
/// photo and the cover, its settings as the classic background. Main thread.
QCoro::Task<QByteArray> renderDesignedTextCard(std::shared_ptr<AppStorage> storage,
    std::optional<TextCardBackdrop> backdrop, std::optional<QString> handle, CardDesign design, QString networkId,
    CardInsets insets, bool branded, QSizeF size, QString words);

/// The designed picture of a sound: the design's fonts prepared for "the audio card", the cover as photo and
/// cover, the texts by role and the levels when given; a PNG unless `png` is false. Main thread.
QCoro::Task<QByteArray> renderDesignedAudioCard(std::shared_ptr<AppStorage> storage, std::optional<PhotoPixels> cover,
    CardDesign design, QString networkId, CardInsets insets, QSizeF size, CardTexts texts,
    std::optional<QList<double>> levels, bool png = true);

/// The card's JPEG (or PNG) bytes. Main thread: the words are laid out with the toolkit, then composed on a
/// worker. Throws std::invalid_argument for a size outside 1 to the largest card side.
QCoro::Task<QByteArray> renderCardDesign(CardRenderInput input, bool png = false);

} // namespace pelmora
