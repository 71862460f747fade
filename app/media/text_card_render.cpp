/*
 * Renders a classic card to JPEG bytes. The card is painted into an RGBA layer; without a photo
 * that layer is encoded as it is, otherwise it goes with the photo's pixels into a compose job. A
 * backdrop is decoded beforehand by a separate call, and the painter gets only its tone, not its
 * pixels.
 */
#include "media/text_card_render.h"

#include "media/emoji_support.h"
#include "media/rgb_frame.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace pelmora {

namespace {

/// Learns how the device draws each emoji of the card before it is laid out, so that the layout leaves out
/// those it cannot draw.
void prepareEmoji(const TextCardInputs& inputs)
{
    QString handle;
    // Follows the rule in `textCardGeometry`: without an account handle the style's text is not
    // drawn, so its emoji need no probing.
    if (inputs.handle)
        handle = inputs.style.handle.value_or(*inputs.handle);
    // The spaces keep an emoji at the end of one text from joining one at the start of the next
    // into a single cluster.
    const QString all
        = inputs.text + QLatin1Char(' ') + handle + QLatin1Char(' ') + inputs.style.attribution.value_or(QString());
    for (const auto& cluster : emojiClustersOf(all))
        EmojiSupport::probe(cluster);
}

} // namespace

BackdropTone TextCardBackdrop::tone() const
{
    BackdropTone tone;
    tone.textColor = background.textColor;
    tone.luminance = pixels.luminance;
    tone.dimming = background.dimming;
    tone.textPosition = background.textPosition;
    tone.textBox = background.textBox;
    return tone;
}

QCoro::Task<std::optional<TextCardBackdrop>> decodeTextCardBackdrop(QByteArray bytes, TextCardBackground background)
{
    auto pixels = co_await decodePhotoPixels(std::move(bytes), textCardBackdropSide);
    if (!pixels)
        co_return std::nullopt;
    co_return TextCardBackdrop { std::move(*pixels), std::move(background) };
}

TextCardComposeJob textCardComposeJobFor(const TextCardBackground& background, std::uint32_t cardColour,
    const PhotoPixels& photo, QByteArray wordsLayer, int width, int height)
{
    TextCardComposeJob job;
    job.photo = photo.bytes;
    job.photoWidth = photo.width;
    job.photoHeight = photo.height;
    job.wordsLayer = std::move(wordsLayer);
    job.width = width;
    job.height = height;
    job.blur = background.blur;
    job.dimming = background.dimming;
    job.offsetX = background.offsetX;
    job.offsetY = background.offsetY;
    job.zoom = background.zoom;
    job.contain = background.fit == TextCardBackgroundFit::contain;
    job.cardRed = static_cast<std::uint8_t>((cardColour >> 16) & 0xFFu);
    job.cardGreen = static_cast<std::uint8_t>((cardColour >> 8) & 0xFFu);
    job.cardBlue = static_cast<std::uint8_t>(cardColour & 0xFFu);
    // `%` keeps the sign in C++, so 4 is added back: -1 turn becomes 3, and 5 turns become 1.
    job.quarterTurns = ((background.quarterTurns % 4) + 4) % 4;
    job.flipHorizontal = background.flipHorizontal;
    job.colorMatrix = background.colorMatrix();
    if (const auto gradient = background.gradientColors()) {
        job.gradientStart = gradient->first;
        job.gradientEnd = gradient->second;
    }
    job.gradientAngle = background.gradientAngle;
    job.vignette = background.vignette;
    return job;
}

QCoro::Task<QByteArray> renderTextCardJpeg(TextCardInputs inputs, QSizeF size, std::optional<TextCardBackdrop> backdrop)
{
    const double w = std::round(size.width());
    const double h = std::round(size.height());
    // Checked before anything is allocated: a layer of a huge size would not fit in memory.
    if (!(w >= 1 && h >= 1 && w <= maxTextCardSide && h <= maxTextCardSide)) {
        // Makes a refused value fit for the message: NaN and infinity show as 0, and others are
        // clamped so that the cast stays within int.
        const auto shown = [](double v) { return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1e9, 1e9)) : 0; };
        throw std::invalid_argument(textCardSizeProblem(shown(w), shown(h))
                                        .value_or(QStringLiteral("A card of that size cannot be drawn"))
                                        .toStdString());
    }
    const int width = static_cast<int>(w);
    const int height = static_cast<int>(h);
    // A photo without pixels is dropped before the tone is taken; otherwise the painter could
    // leave out the card colour for a photo that is not there.
    if (backdrop && (backdrop->pixels.bytes.isEmpty() || backdrop->pixels.width < 1 || backdrop->pixels.height < 1))
        backdrop.reset();
    // Replaces whatever tone the caller set, so that the painter and the branch below agree on
    // whether there is a photo.
    inputs.backdrop = backdrop ? std::optional<BackdropTone>(backdrop->tone()) : std::nullopt;

    prepareEmoji(inputs);
    const TextCardPainter painter(inputs);
    // `painter` is captured by reference; it lives in the coroutine's frame and so is still there
    // while the rasterizing below is awaited.
    const auto paintWords
        = [&painter, width, height](QPainter& canvas) { painter.paint(canvas, QSizeF(width, height)); };
    auto rasterizing = rasterizeWordsLayer(width, height, paintWords);
    QByteArray layer = co_await std::move(rasterizing);

    if (!backdrop) {
        RgbaImage image;
        image.bytes = std::move(layer);
        image.width = width;
        image.height = height;
        co_return co_await encodeRgbaJpeg(std::move(image));
    }
    const std::uint32_t card = inputs.style.backgroundColorOr(textCardThemeColour(inputs.theme));
    auto job = textCardComposeJobFor(backdrop->background, card, backdrop->pixels, std::move(layer), width, height);
    co_return co_await composeTextCard(std::move(job));
}

} // namespace pelmora
