#include "media/text_card_painter.h"

#include "media/custom_fonts.h"
#include "text/emphasis.h"

#include <algorithm>

namespace pelmora {

TextCardPainter::TextCardPainter(TextCardInputs inputs)
    : m_inputs(std::move(inputs))
{ }

std::optional<CardPanel> TextCardPainter::cardRect(QSizeF picture) const
{
    return textCardPanel(m_inputs.style, m_inputs.insets, picture);
}

CardTextStyle TextCardPainter::weighted(const CardTextStyle& style, int weight)
{
    if (style.weight == weight)
        return style;
    auto out = style;
    out.weight = weight;
    for (auto& variation : out.variations) {
        if (variation.axis == QLatin1String("wght"))
            variation.value = weight;
    }
    return out;
}

CardTextStyle TextCardPainter::emphasised(const CardTextStyle& style, const EmphasisRun& run)
{
    auto out = style;
    if (run.bold) {
        const int weight = style.weight;
        out = weighted(out, weight <= 500 ? 700 : weight <= 699 ? 800 : 900);
    }
    if (run.italic)
        out.italic = true;
    return out;
}

CardTextStyle TextCardPainter::wordsStyle(std::uint32_t colour, double size) const
{
    const double lineHeight = m_inputs.style.lineSpacing;
    if (m_inputs.customFont) {
        if (const auto alias = CustomFontRegistry::registeredAlias(m_inputs.customFont->family)) {
            const auto card = textCardFontInfo(m_inputs.font);
            CardTextStyle style;
            style.family = *alias;
            style.fallbackFamilies = CustomFontRegistry::subsetAliases(m_inputs.customFont->family)
                + QStringList { card.family } + card.fallbackFamilies + textCardFallbackFamilies();
            style.weight = 400;
            style.fontSize = size;
            style.lineHeight = lineHeight;
            style.colour = colour;
            return style;
        }
    }
    auto style = textCardFontStyle(m_inputs.font, colour, size, lineHeight);
    if (m_inputs.style.layout == TextCardLayout::panel)
        style = weighted(style, 400);
    return style;
}

std::unique_ptr<AlignedText> TextCardPainter::wordsAt(
    std::uint32_t colour, double size, std::optional<int> lineLimit, double width) const
{
    const auto base = wordsStyle(colour, size);
    AlignedText::EmphasisStyle emphasis;
    if (hasEmphasis(m_inputs.text))
        emphasis = [base](const EmphasisRun& run) { return emphasised(base, run); };
    auto words = std::make_unique<AlignedText>(
        m_inputs.text, m_inputs.alignment, m_inputs.text.isRightToLeft(), lineLimit, base, emphasis);
    words->layout(width, true);
    return words;
}

std::unique_ptr<AlignedText> TextCardPainter::attributionAt(std::uint32_t colour, double size, double width) const
{
    const auto& text = m_inputs.style.attribution;
    if (!text || width <= 0)
        return nullptr;
    EmphasisRun bold;
    bold.bold = true;
    auto style = emphasised(wordsStyle(colour, size), bold);
    style.lineHeight = 1.25;
    const TextCardAlignment alignment = m_inputs.alignment == TextCardAlignment::center ? TextCardAlignment::center
        : m_inputs.alignment == TextCardAlignment::right                                ? TextCardAlignment::right
                                                                                        : TextCardAlignment::left;
    auto attribution = std::make_unique<AlignedText>(*text, alignment, text->isRightToLeft(), 2, style);
    attribution->layout(width, true);
    return attribution;
}

TextCardReport TextCardPainter::describe(QSizeF picture) const
{
    TextCardReport report;
    const auto panel = cardRect(picture);
    const QSizeF size = panel ? panel->rect.size() : picture;
    const CardInsets insets = panel ? CardInsets {} : m_inputs.insets;
    const auto backdrop = panel ? std::nullopt : m_inputs.backdrop;
    const QPointF shift = panel ? panel->rect.topLeft() : QPointF();
    const std::uint32_t foreground = textCardForeground(m_inputs.theme, m_inputs.style, backdrop);
    const auto g = textCardGeometry(m_inputs.style, m_inputs.branded, m_inputs.handle, size, insets, foreground);

    double y0 = g.top;
    if (g.handleOnTop && g.areaW > 40 * g.u) {
        CardTextStyle handleStyle = textCardFontStyle(TextCardFont::original, g.handleColour, g.handleFontSize, 1.1);
        handleStyle.weight = 500;
        handleStyle.letterSpacing = 0;
        handleStyle.variations.clear();
        AlignedText handle(g.handle, TextCardAlignment::left, false, 1, handleStyle);
        handle.layout(g.areaW, false);
        y0 = g.top + handle.height() + 40 * g.u;
    }
    const double available = std::max(0.0, g.bottom - y0);

    std::unique_ptr<AlignedText> words;
    const auto layOut = [&](double s, std::optional<int> limit) {
        words.reset();
        words = wordsAt(foreground, s, limit, std::max(0.0, g.areaW));
        return words->height();
    };
    AttributionMeasure measure;
    if (m_inputs.style.attribution && g.areaW > 0) {
        measure = [&](double s) {
            const auto attribution = attributionAt(foreground, s, g.areaW);
            return attribution ? attribution->height() : 0.0;
        };
    }
    const auto fit = fitTextCardWords(g.u, available, m_inputs.style, layOut, measure);
    const auto attribution = attributionAt(foreground, fit.fs, g.areaW);
    std::optional<AttributionBox> box;
    if (attribution)
        box = AttributionBox { QSizeF(attribution->width(), attribution->height()),
            attribution->text().isRightToLeft() };
    const auto position = m_inputs.style.textPosition ? m_inputs.style.textPosition
                                                      : (backdrop ? backdrop->textPosition : std::nullopt);
    const auto placed = placeTextCardWords(
        g.pad, y0, g.areaW, available, words->height(), fit.gap, box, position, m_inputs.alignment);

    if (panel) {
        report.card = panel->rect;
        report.cardRadius = panel->radius;
    }
    report.cut = words->didExceedMaxLines();
    report.drawn = fit.fs / g.u;
    report.fitted = fit.fitted / g.u;
    report.fontSize = fit.fs;
    report.lineMetrics = words->lineMetrics();
    report.lines = words->lineBounds().translated(placed.words + shift);
    report.words = QRectF(placed.words + shift, QSizeF(words->width(), words->height()));
    if (attribution && placed.attribution)
        report.attribution = QRectF(*placed.attribution + shift, box->size);
    return report;
}

} // namespace pelmora
