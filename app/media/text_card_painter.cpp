/*
 * Lays out a classic card and, given a canvas, paints it in the same pass. `describe` and `paint`
 * both run `layOut`, so a report made without a canvas comes from the same steps as the painted
 * card. `layOut` settles the panel and the canvas state around it; `layOutCard` does the rest,
 * from colour and geometry through footer, words fit and placement to a report shifted back to
 * picture coordinates. Besides the painter's own inputs, the state kept here is the brand mark, a
 * process-wide callback.
 */
#include "media/text_card_painter.h"

#include "media/custom_fonts.h"
#include "media/text_card_painting.h"
#include "text/emphasis.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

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
    // The weight axis has to follow the weight field, or the two would ask for different weights.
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
        // Weight 400 becomes 700, 600 becomes 800 and 700 becomes 900, so a bold run still stands
        // out when the words are already heavy.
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
        // A custom font that is not registered has no alias, and the words fall through to the
        // card's own font below.
        if (const auto alias = CustomFontRegistry::registeredAlias(m_inputs.customFont->family)) {
            const auto card = textCardFontInfo(m_inputs.font);
            CardTextStyle style;
            style.family = *alias;
            // The order matters: characters the custom font lacks are looked for in its subsets,
            // then in the card's font and its fallbacks, then in the general list.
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

std::unique_ptr<AlignedText> TextCardPainter::wordsAt(std::uint32_t colour, double size, std::optional<int> lineLimit,
    double width, const std::optional<WordsRoom>& room) const
{
    const auto base = wordsStyle(colour, size);
    AlignedText::EmphasisStyle emphasis;
    // `base` is captured by value, so the callback does not depend on this function's locals if it
    // is called after the return.
    if (hasEmphasis(m_inputs.text))
        emphasis = [base](const EmphasisRun& run) { return emphasised(base, run); };
    auto words = std::make_unique<AlignedText>(
        m_inputs.text, m_inputs.alignment, m_inputs.text.isRightToLeft(), lineLimit, base, emphasis);
    // With a room the layout may stop early, so its height is good only for the overflow test.
    // `room` is captured by reference and has to outlive the layout call.
    if (room)
        words->layout(width, true, [&room](double height) { return room->overflows(height); });
    else
        words->layout(width, true);
    return words;
}

std::unique_ptr<AlignedText> TextCardPainter::attributionAt(std::uint32_t colour, double size, double width) const
{
    const auto& text = m_inputs.style.attribution;
    // Callers have to test for null, which also stands for an area without width.
    if (!text || width <= 0)
        return nullptr;
    EmphasisRun bold;
    bold.bold = true;
    // Built from the words style, so a registered custom font carries over, but bolder, with a
    // line height of its own and at most two lines.
    auto style = emphasised(wordsStyle(colour, size), bold);
    style.lineHeight = 1.25;
    const TextCardAlignment alignment = m_inputs.alignment == TextCardAlignment::center ? TextCardAlignment::center
        : m_inputs.alignment == TextCardAlignment::right                                ? TextCardAlignment::right
                                                                                        : TextCardAlignment::left;
    auto attribution = std::make_unique<AlignedText>(*text, alignment, text->isRightToLeft(), 2, style);
    attribution->layout(width, true);
    return attribution;
}

namespace {

constexpr std::uint32_t brandPurple = 0xFF7D00FFu;
constexpr std::uint32_t brandYellow = 0xFFFFFF00u;

BrandMarkPainter& brandMarkPainter()
{
    // Living inside the function, it is created on first use, whatever order other global objects
    // start in.
    static BrandMarkPainter painter;
    return painter;
}

QColor colourOf(std::uint32_t argb)
{
    return QColor::fromRgba(argb);
}

// White has a contrast of 21 with black and gives 1; black has 1 and gives 0.
double luminanceOf(std::uint32_t argb)
{
    // The contrast with black is (L + 0.05) / 0.05.
    return textCardContrast(argb, 0xFF000000u) * 0.05 - 0.05;
}

// One line in a fixed font, whatever font the card uses. The variations are cleared so that none
// competes with the weight set here.
std::unique_ptr<AlignedText> handleLaidOut(const CardGeometry& g, double maxWidth)
{
    CardTextStyle style = textCardFontStyle(TextCardFont::original, g.handleColour, g.handleFontSize, 1.1);
    style.weight = 500;
    style.letterSpacing = 0;
    style.variations.clear();
    auto handle = std::make_unique<AlignedText>(g.handle, TextCardAlignment::left, false, 1, style);
    handle->layout(std::max(0.0, maxWidth), false);
    return handle;
}

} // namespace

void setTextCardBrandMark(BrandMarkPainter painter)
{
    brandMarkPainter() = std::move(painter);
}

void paintBrandMark(QPainter& canvas, const QRectF& square)
{
    if (const auto& mark = brandMarkPainter()) {
        // Keeps a pen, brush or transform set by the mark from leaking into what the card paints
        // after it.
        canvas.save();
        mark(canvas, square);
        canvas.restore();
    }
}

TextCardReport TextCardPainter::describe(QSizeF picture) const
{
    return layOut(picture, nullptr);
}

TextCardReport TextCardPainter::paint(QPainter& canvas, QSizeF picture) const
{
    return layOut(picture, &canvas);
}

TextCardReport TextCardPainter::layOut(QSizeF picture, QPainter* canvas) const
{
    const auto panel = cardRect(picture);
    if (!panel)
        return layOutCard(picture, m_inputs.insets, m_inputs.backdrop, QPointF(), canvas);
    if (canvas) {
        // Under a backdrop the photo itself is composed around the panel later.
        if (!m_inputs.backdrop) {
            const std::uint32_t card = m_inputs.style.backgroundColorOr(textCardThemeColour(m_inputs.theme));
            canvas->fillRect(QRectF(QPointF(), picture), colourOf(textCardSurroundColour(card)));
        }
        canvas->save();
        // `layOutCard` draws from (0, 0) and the translation moves that into the panel. The same
        // offset goes in as `shift` for the report, which the canvas transform does not reach.
        canvas->translate(panel->rect.topLeft());
        if (panel->radius > 0) {
            canvas->setRenderHint(QPainter::Antialiasing, true);
            QPainterPath clip;
            clip.addRoundedRect(QRectF(QPointF(), panel->rect.size()), panel->radius, panel->radius);
            canvas->setClipPath(clip);
        }
    }
    // The insets are already spent on the panel's position, so passing them again would count them
    // twice. With no backdrop given, the panel is filled with the card colour even when a photo
    // surrounds it.
    auto report = layOutCard(panel->rect.size(), CardInsets {}, std::nullopt, panel->rect.topLeft(), canvas);
    if (canvas)
        canvas->restore();
    report.card = panel->rect;
    report.cardRadius = panel->radius;
    return report;
}

TextCardReport TextCardPainter::layOutCard(QSizeF size, const CardInsets& insets,
    const std::optional<BackdropTone>& backdrop, QPointF shift, QPainter* canvas) const
{
    TextCardReport report;
    const std::uint32_t foreground = textCardForeground(m_inputs.theme, m_inputs.style, backdrop);
    const auto g = textCardGeometry(m_inputs.style, m_inputs.branded, m_inputs.handle, size, insets, foreground);
    const double u = g.u;
    const double width = size.width();

    if (canvas) {
        canvas->setRenderHint(QPainter::Antialiasing, true);
        canvas->setRenderHint(QPainter::TextAntialiasing, true);
        const std::uint32_t card = m_inputs.style.backgroundColorOr(textCardThemeColour(m_inputs.theme));
        if (!backdrop)
            canvas->fillRect(QRectF(QPointF(), size), colourOf(card));
        if (m_inputs.branded) {
            canvas->fillRect(QRectF(0, 0, width, g.rule), colourOf(brandPurple));
            // Painted after the purple so that it covers the bar's left end, 212 wide at margin 92
            // and u = 1.
            canvas->fillRect(QRectF(0, 0, g.pad + 120 * u, g.rule), colourOf(brandYellow));
        }
        double startX = g.pad;
        if (m_inputs.branded) {
            paintBrandMark(*canvas, QRectF(g.pad, g.footerY, g.markSize, g.markSize));
            CardTextStyle nameStyle;
            nameStyle.family = QStringLiteral("Bricolage");
            nameStyle.fallbackFamilies = textCardFallbackFamilies();
            nameStyle.weight = 800;
            nameStyle.fontSize = 30 * u;
            nameStyle.letterSpacing = 1.6 * u;
            nameStyle.lineHeight = 1.0;
            nameStyle.colour = foreground;
            AlignedText name(QStringLiteral("PELMORA"), TextCardAlignment::left, false, 1, nameStyle);
            name.layout(width, false);
            const double x = g.pad + g.markSize + 20 * u;
            name.paint(*canvas, QPointF(x, g.footerY + (g.markSize - name.height()) / 2));
            startX = x + name.width() + 32 * u;
        }
        if (!g.by.isEmpty()) {
            const double e = width - g.pad - g.safeRight;
            // With 40u or less left after the brand name, the footer handle is left out.
            if (e - startX > 40 * u) {
                const auto handle = handleLaidOut(g, e - startX);
                double x = startX;
                // A centred handle is centred on the words area, but pushed right where it would
                // run into the brand name.
                if (g.corner == TextCardHandlePosition::bottomRight)
                    x = e - handle->width();
                else if (g.corner == TextCardHandlePosition::bottomCenter)
                    x = std::max(startX, g.pad + (g.areaW - handle->width()) / 2);
                handle->paint(*canvas, QPointF(x, g.footerY + (g.markSize - handle->height()) / 2));
            }
        }
        if (m_inputs.branded) {
            QColor line = colourOf(foreground);
            line.setAlphaF(0.16f);
            canvas->setPen(QPen(line, 2 * u));
            // The 44u matches the step in `textCardGeometry`, which ends the words area 56u above
            // this line, so the two have to change together.
            const double y = g.footerY - 44 * u;
            canvas->drawLine(QPointF(g.pad, y), QPointF(width - g.pad - g.safeRight, y));
        }
    }

    double y0 = g.top;
    // Laid out even without a canvas, because the handle's height pushes the words down and the
    // report has to match the painting.
    if (g.handleOnTop && g.areaW > 40 * u) {
        const auto handle = handleLaidOut(g, g.areaW);
        if (canvas) {
            double x = g.pad;
            if (g.corner == TextCardHandlePosition::topRight)
                x = width - g.pad - g.safeRight - handle->width();
            else if (g.corner == TextCardHandlePosition::topCenter)
                x = g.pad + (g.areaW - handle->width()) / 2;
            handle->paint(*canvas, QPointF(x, g.top));
        }
        y0 = g.top + handle->height() + 40 * u;
    }
    const double available = std::max(0.0, g.bottom - y0);

    std::unique_ptr<AlignedText> words;
    const auto layOutWords = [&](double s, std::optional<int> limit, const std::optional<WordsRoom>& room) {
        // The old layout is released before the new one is built. What stays in `words` after the
        // fit is its last layout, the one that gets drawn.
        words.reset();
        words = wordsAt(foreground, s, limit, std::max(0.0, g.areaW), room);
        return words->height();
    };
    AttributionMeasure measure;
    // Left unset without an attribution, so that the fit reserves no height and returns no gap.
    if (m_inputs.style.attribution && g.areaW > 0) {
        measure = [&](double s) {
            const auto attribution = attributionAt(foreground, s, g.areaW);
            return attribution ? attribution->height() : 0.0;
        };
    }
    const auto fit = fitTextCardWords(u, available, m_inputs.style, layOutWords, measure);
    // The layouts made for measuring were thrown away, so the attribution is laid out once more at
    // the final size.
    const auto attribution = attributionAt(foreground, fit.fs, g.areaW);
    std::optional<AttributionBox> box;
    if (attribution)
        box = AttributionBox { QSizeF(attribution->width(), attribution->height()),
            attribution->text().isRightToLeft() };
    const auto position = m_inputs.style.textPosition ? m_inputs.style.textPosition
                                                      : (backdrop ? backdrop->textPosition : std::nullopt);
    const auto placed = placeTextCardWords(
        g.pad, y0, g.areaW, available, words->height(), fit.gap, box, position, m_inputs.alignment);

    if (canvas) {
        // The box has to go under the words. It covers the lines and the attribution plus 30u on
        // each side, dark behind light words and light behind dark ones.
        if (backdrop && backdrop->textBox) {
            QRectF ink = words->lineBounds().translated(placed.words);
            if (attribution && placed.attribution)
                ink = ink.united(QRectF(*placed.attribution, box->size));
            ink.adjust(-30 * u, -30 * u, 30 * u, 30 * u);
            QPainterPath path;
            path.addRoundedRect(ink, 24 * u, 24 * u);
            canvas->fillPath(path, colourOf(luminanceOf(foreground) > 0.5 ? 0x8C000000u : 0xB3FFFFFFu));
        }
        words->paint(*canvas, placed.words);
        if (attribution && placed.attribution)
            attribution->paint(*canvas, *placed.attribution);
    }

    report.cut = words->didExceedMaxLines();
    // Divided by u, sizes compare across pictures: 26 pixels on a 540 by 540 card are 52 units.
    report.drawn = fit.fs / u;
    report.fitted = fit.fitted / u;
    report.fontSize = fit.fs;
    report.lineMetrics = words->lineMetrics();
    report.lines = words->lineBounds().translated(placed.words + shift);
    report.words = QRectF(placed.words + shift, QSizeF(words->width(), words->height()));
    if (attribution && placed.attribution)
        report.attribution = QRectF(*placed.attribution + shift, box->size);
    // Comes last, since the report above still reads from this layout.
    words->dispose();
    return report;
}

} // namespace pelmora
