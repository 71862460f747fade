/*
 * Turns a card's style, insets and size into numbers and colours, leaving text measuring to
 * callbacks the caller passes in. The words colour comes before the geometry, which derives the
 * default handle colour from it. The geometry's top, bottom and width then bound the search for
 * the words size, and the size and gap found there go into the placement. No state is kept between
 * calls.
 */
#include "media/text_card_layout.h"

#include <QMap>

#include <algorithm>
#include <cmath>

namespace pelmora {

double textCardUnit(QSizeF size)
{
    return std::min(size.width(), size.height()) / 1080.0;
}

std::optional<CardPanel> textCardPanel(const TextCardStyle& style, const CardInsets& insets, QSizeF picture)
{
    const double w = picture.width();
    const double h = picture.height();
    // An empty picture has no panel, and returning here keeps the aspect test below from dividing
    // by zero.
    if (w <= 0 || h <= 0)
        return std::nullopt;
    const auto aspect = textCardShapeAspect(style.shape);
    const bool shapeDiffers = aspect && std::abs(w / h - *aspect) > 0.02;
    const bool quote = style.layout == TextCardLayout::panel;
    if (!shapeDiffers && !quote)
        return std::nullopt;
    const double u = textCardUnit(picture);
    // A quote panel keeps half the style's margin from the inset edges, so a margin of 92 gives
    // 46u; a panel made only by its shape keeps 40u.
    const double m = quote ? style.margin / 2 * u : 40 * u;
    QRectF rect(
        QPointF(insets.left * u + m, insets.top * u + m), QPointF(w - insets.right * u - m, h - insets.bottom * u - m));
    if (shapeDiffers && rect.width() > 0 && rect.height() > 0) {
        // The widest box of the wanted aspect that stays inside the rect: 1000 by 600 at aspect 1
        // gives 600 by 600, put back on the same centre.
        const double pw = std::min(rect.width(), rect.height() * *aspect);
        const QPointF centre = rect.center();
        rect = QRectF(0, 0, pw, pw / *aspect);
        rect.moveCenter(centre);
    }
    const double radius = quote ? std::min(rect.width(), rect.height()) * 40 / 1080 : 0;
    return CardPanel { radius, rect };
}

TextCardHandlePosition resolvedHandlePosition(TextCardHandlePosition position, bool branded)
{
    if (position != TextCardHandlePosition::automatic)
        return position;
    return branded ? TextCardHandlePosition::bottomRight : TextCardHandlePosition::bottomLeft;
}

CardGeometry textCardGeometry(const TextCardStyle& style, bool branded, const std::optional<QString>& handle,
    QSizeF size, const CardInsets& insets, std::uint32_t foreground)
{
    CardGeometry g;
    const double w = size.width();
    const double h = size.height();
    g.u = textCardUnit(size);
    g.pad = style.margin * g.u;
    const double topInset = insets.top * g.u;
    g.safeRight = insets.right * g.u;
    const double bottomInset = insets.bottom * g.u;
    g.rule = branded ? 14 * g.u : 0;
    // The account's handle decides whether one is shown; the style's text can replace it but not
    // bring it back. Blank text trims to empty and counts as no handle.
    if (handle)
        g.handle = (style.handle ? *style.handle : *handle).trimmed();
    g.corner = resolvedHandlePosition(style.handlePosition, branded);
    g.handleOnTop = !g.handle.isEmpty()
        && (g.corner == TextCardHandlePosition::topLeft || g.corner == TextCardHandlePosition::topCenter
            || g.corner == TextCardHandlePosition::topRight);
    const std::uint32_t alpha = static_cast<std::uint32_t>(std::lround(0.62 * 255));
    g.handleColour = style.handleColor.value_or((alpha << 24) | (foreground & 0x00FFFFFFu));
    g.markSize = 60 * g.u;
    // On a 1080 by 1080 card with margin 92 and no insets the footer row starts at 1080 - 84 - 60
    // = 936. The words then end at 836 when branded, at 896 with only a footer handle, and at 988
    // with neither.
    g.footerY = h - bottomInset - 84 * g.u * (style.margin / 92) - g.markSize;
    g.by = g.handleOnTop ? QString() : g.handle;
    if (branded)
        g.bottom = g.footerY - 44 * g.u - 56 * g.u;
    else if (!g.by.isEmpty())
        g.bottom = g.footerY - 40 * g.u;
    else
        g.bottom = h - g.pad - bottomInset;
    g.areaW = w - 2 * g.pad - g.safeRight;
    g.top = g.rule + g.pad + topInset;
    g.handleFontSize = 26 * g.u * style.handleSize;
    return g;
}

std::uint32_t textCardForeground(
    TextCardTheme theme, const TextCardStyle& style, const std::optional<BackdropTone>& backdrop)
{
    if (style.textColor)
        return *style.textColor;
    if (!backdrop)
        return textCardThemeWordsColour(theme);
    switch (backdrop->textColor) {
    case TextCardTextColor::white:
        return 0xFFFFFFFFu;
    case TextCardTextColor::black:
        return 0xFF000000u;
    case TextCardTextColor::automatic:
        break;
    }
    // Dimming darkens the photo before the test: luminance 0.8 dimmed by 0.5 counts as 0.4 and
    // gets white words, dimmed by 0.2 it counts as 0.64 and gets black ones.
    return backdrop->luminance * (1 - backdrop->dimming) < 0.55 ? 0xFFFFFFFFu : 0xFF000000u;
}

WordsFit fitTextCardWords(double u, double available, const TextCardStyle& style, const WordsLayouter& layout,
    const AttributionMeasure& attributionHeight)
{
    WordsFit fit;
    // A trial size is asked for at least twice, for the trial's room and for the verdict, so the
    // reserve is kept to spare another attribution layout.
    QMap<double, double> reserves;
    const auto reserve = [&](double s) {
        if (!attributionHeight)
            return 0.0;
        const auto known = reserves.constFind(s);
        if (known != reserves.cend())
            return *known;
        const double r = attributionHeight(s) + 0.8 * s;
        reserves.insert(s, r);
        return r;
    };
    // Every trial layout is judged by `overflows` and may stop once it does; the last layout is always one
    // that fits or the limited one, laid out whole.
    const auto room = [&](double s) { return WordsRoom { available, reserve(s) }; };
    const auto overflows = [&](double s, double height) { return room(s).overflows(height); };
    const auto trial = [&](double s) {
        ++fit.layouts;
        return layout(s, std::nullopt, room(s));
    };
    const double floor = 30 * u;
    double s = 104 * u;
    double height = trial(s);
    // At u = 1 this tries 104, 100 and so on to 32, then 30, at most 20 layouts. It can end at the
    // floor with the words still too tall, which the line limit below deals with.
    while (overflows(s, height) && s > floor) {
        s = std::max(floor, s - 4 * u);
        height = trial(s);
    }
    fit.fitted = s;
    const double f = style.textSize;
    double g = s * f;
    if (f < 1) {
        height = trial(g);
    } else if (f > 1) {
        height = trial(g);
        // An enlarged size shrinks back toward the size the search found, not below it: s = 60
        // with factor 1.25 and u = 1 tries 75, 71, 67, 63 and 60.
        while (overflows(g, height) && g > s) {
            g = std::max(s, g - 4 * u);
            height = trial(g);
        }
    } else {
        g = s;
    }
    fit.fs = g;
    if (overflows(g, height)) {
        const double lineHeight = g * style.lineSpacing;
        const double space = std::max(0.0, available - reserve(g));
        // Whole lines that fit beside the attribution's reserve: a space of 400 at a line height
        // of 36 gives 11. The cap keeps the cast within int, and the next line keeps at least one
        // line.
        const int limit = lineHeight > 0 ? static_cast<int>(std::min(1e6, std::floor(space / lineHeight))) : 1;
        fit.lineLimit = std::max(1, limit);
        ++fit.layouts;
        layout(g, fit.lineLimit, std::nullopt);
    }
    fit.gap = attributionHeight ? 0.8 * g : 0;
    return fit;
}

WordsPlacement placeTextCardWords(double x0, double y0, double width, double available, double wordsHeight, double gap,
    const std::optional<AttributionBox>& attribution, std::optional<TextCardTextPosition> position,
    TextCardAlignment alignment)
{
    WordsPlacement out;
    out.height = wordsHeight + (attribution ? gap + attribution->size.height() : 0);
    double y = y0 + (available - out.height) / 2;
    switch (position.value_or(TextCardTextPosition::center)) {
    case TextCardTextPosition::top:
        y = y0;
        break;
    case TextCardTextPosition::bottom:
        y = y0 + std::max(0.0, available - out.height);
        break;
    case TextCardTextPosition::center:
        break;
    }
    out.words = QPointF(x0, y);
    if (attribution) {
        // 0 is the left end and 1 the right. Alignment counts from the attribution's reading
        // direction, so `right` puts left-to-right text at the right end and right-to-left text at
        // the left.
        double factor = attribution->rightToLeft ? 1 : 0;
        if (alignment == TextCardAlignment::center)
            factor = 0.5;
        else if (alignment == TextCardAlignment::right)
            factor = 1 - factor;
        out.attribution = QPointF(x0 + (width - attribution->size.width()) * factor, y + wordsHeight + gap);
    }
    return out;
}

} // namespace pelmora
