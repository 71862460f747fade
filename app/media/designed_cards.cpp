#include "media/designed_cards.h"

#include "media/card_design_render.h"
#include "media/card_designs.h"

namespace pelmora {

QCoro::Task<QByteArray> renderDesignedTextCard(std::shared_ptr<AppStorage> storage,
    std::optional<TextCardBackdrop> backdrop, std::optional<QString> handle, CardDesign design,
    std::optional<QString> networkId, CardInsets insets, bool branded, QSizeF size, QString words,
    CaptionFontRenderWait wait)
{
    // A font that is not ready has been reported by its preparation; the card is drawn with the fallbacks.
    auto fonts = prepareCardDesignFonts(std::move(storage), design, QStringLiteral("the text card"), std::move(wait));
    co_await std::move(fonts);
    CardRenderInput input { .design = design,
        .size = size,
        .insets = insets,
        .networkId = std::move(networkId),
        .texts = designedTextCardTexts(words, handle, branded) };
    if (const auto levels = designedTextCardLevels(design, words))
        input.levels = levels->levels;
    if (backdrop) {
        input.photo = backdrop->pixels;
        input.cover = backdrop->pixels;
        input.background = backdrop->background;
    }
    auto drawing = renderCardDesign(std::move(input), false);
    co_return co_await std::move(drawing);
}

QCoro::Task<QByteArray> renderDesignedAudioCard(std::shared_ptr<AppStorage> storage, std::optional<PhotoPixels> cover,
    CardDesign design, std::optional<QString> networkId, CardInsets insets, QSizeF size, CardTexts texts,
    std::optional<QList<double>> levels, bool png, CaptionFontRenderWait wait)
{
    auto fonts = prepareCardDesignFonts(std::move(storage), design, QStringLiteral("the audio card"), std::move(wait));
    co_await std::move(fonts);
    CardRenderInput input { .design = std::move(design),
        .size = size,
        .insets = insets,
        .networkId = std::move(networkId),
        .texts = std::move(texts),
        .photo = cover,
        .cover = cover,
        .levels = std::move(levels) };
    auto drawing = renderCardDesign(std::move(input), png);
    co_return co_await std::move(drawing);
}

} // namespace pelmora
