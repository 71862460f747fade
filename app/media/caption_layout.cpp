/*
 * Turns a caption's words into placed and painted text, either in a rounded box over the picture
 * or in a block above it. Both `measure` functions take a scale from the frame's width, trim the
 * words and let `fitCaptionWords` settle the font size. The box or block is then built around the
 * size that comes back, so fitting has to come before placing. A layout owns its words and keeps
 * the offset to paint them at, so it must be painted into a frame of the size it was measured for.
 */
#include "media/caption_layout.h"

#include "media/emoji_support.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <utility>

namespace pelmora {

namespace {

constexpr double minimumWordsSize = 34;
constexpr double sizeStep = 3;
constexpr double captionMargin = 56;

// Moves two indices inward and copies once at the end. U+FEFF is tested by hand because `isSpace`
// does not count it. Words made of nothing else end with both indices equal and give an empty
// string.
QString trimmedWords(const QString& words)
{
    qsizetype start = 0;
    qsizetype end = words.size();
    const auto space = [](QChar c) { return c.isSpace() || c == QChar(0xFEFF); };
    while (start < end && space(words.at(start)))
        ++start;
    while (end > start && space(words.at(end - 1)))
        --end;
    return words.mid(start, end - start);
}

/// 0 for left and 1 for right in left-to-right text, the other way round in right-to-left text, 0.5
/// otherwise.
double alignmentFactor(TextCardAlignment alignment, bool rightToLeft)
{
    switch (alignment) {
    case TextCardAlignment::left:
        return rightToLeft ? 1 : 0;
    case TextCardAlignment::right:
        return rightToLeft ? 0 : 1;
    case TextCardAlignment::center:
    case TextCardAlignment::justify:
    case TextCardAlignment::distributed:
        return 0.5;
    }
    return 0.5;
}

// `fromRgba` keeps the alpha byte; building a QColor directly from the number would make it
// opaque.
QColor argbColour(std::uint32_t argb)
{
    return QColor::fromRgba(argb);
}

std::unique_ptr<FittedCaptionWords> laidOut(const QString& words, const CaptionStyle& style, TextCardFont font,
    bool rightToLeft, double scale, double width, double size, std::optional<int> maxLines)
{
    const CaptionTextStyle textStyle = style.textStyle(font, size, scale);
    auto text = std::make_unique<AlignedText>(words, style.alignment, rightToLeft, maxLines, textStyle.text);
    text->layout(width);
    std::unique_ptr<AlignedText> shadow;
    if (textStyle.shadowColour) {
        // The shadow differs from the words in colour alone and is laid out to the same width, so
        // its lines break at the same places and fall under the words.
        CardTextStyle shadowStyle = textStyle.text;
        shadowStyle.colour = *textStyle.shadowColour;
        shadow = std::make_unique<AlignedText>(words, style.alignment, rightToLeft, maxLines, shadowStyle);
        shadow->layout(width);
    }
    return std::make_unique<FittedCaptionWords>(std::move(text), std::move(shadow), textStyle);
}

} // namespace

CaptionInsets captionSafeArea(const std::optional<QString>& networkId, double aspect)
{
    // Written as a negated "less than" so that a NaN aspect also gets no insets. A 9:16 picture
    // (0.5625) is below the limit, a 4:5 one (0.8) is not.
    if (!networkId || !(aspect < 0.62))
        return {};
    if (*networkId == QLatin1String("tiktok"))
        return { 0, 240, 150, 440 };
    if (*networkId == QLatin1String("instagram"))
        return { 0, 220, 120, 360 };
    if (*networkId == QLatin1String("snapchat"))
        return { 0, 200, 0, 320 };
    return {};
}

QSize captionFrameSize(double aspect)
{
    // The aspect must be above 0, because the quotient has to fit an int. 0.5625 gives 1080 ×
    // 1920.
    return QSize(1080, static_cast<int>(std::round(1080.0 / aspect)));
}

std::optional<double> videoFrameAspect(const QString& networkId)
{
    if (networkId == QLatin1String("instagram") || networkId == QLatin1String("tiktok"))
        return 0.5625;
    return std::nullopt;
}

FittedCaptionWords::FittedCaptionWords(
    std::unique_ptr<AlignedText> text, std::unique_ptr<AlignedText> shadow, CaptionTextStyle style)
    : m_text(std::move(text))
    , m_shadow(std::move(shadow))
    , m_style(std::move(style))
{ }

void FittedCaptionWords::paint(QPainter& painter, QPointF offset) const
{
    if (m_shadow) {
        // A soft shadow: the words in the shadow colour, spread over a few offsets within the blur radius.
        const double blur = m_style.shadowBlur;
        const QPointF down(0, m_style.shadowOffsetY);
        painter.save();
        // Where all five copies overlap, 0.35 each adds up to about 0.88 (1 − 0.65^5), and the
        // edges stay fainter. With a blur of 0.5 or less the copies nearly coincide, so they are
        // painted at full strength.
        painter.setOpacity(blur > 0.5 ? 0.35 : 1.0);
        const double r = blur / 3;
        for (const QPointF spread : { QPointF(0, 0), QPointF(-r, 0), QPointF(r, 0), QPointF(0, -r), QPointF(0, r) })
            m_shadow->paint(painter, offset + down + spread);
        // Brings back the caller's opacity before the words themselves are painted.
        painter.restore();
    }
    m_text->paint(painter, offset);
}

std::unique_ptr<FittedCaptionWords> fitCaptionWords(const QString& words, const CaptionStyle& style, TextCardFont font,
    bool rightToLeft, double scale, double maxWidth, double maxHeight, double startSize)
{
    // A size set by the style is laid out once and `maxHeight` is not consulted, so the result can
    // be taller than the caller's limit.
    if (style.textScale)
        return laidOut(words, style, font, rightToLeft, scale, maxWidth, 60 * scale * *style.textScale, std::nullopt);
    double size = startSize * scale;
    auto fitted = laidOut(words, style, font, rightToLeft, scale, maxWidth, size, std::nullopt);
    while (fitted->height() > maxHeight && size > minimumWordsSize * scale) {
        // The lower bound makes the last step land exactly on the minimum, which also ends the
        // loop. At scale 1 a start of 60 runs 57, 54 and so on to 36, then 34 instead of 33.
        size = std::max(minimumWordsSize * scale, size - sizeStep * scale);
        fitted = laidOut(words, style, font, rightToLeft, scale, maxWidth, size, std::nullopt);
    }
    if (fitted->height() > maxHeight) {
        // With 200 pixels of height, size 34 and line spacing 1.2, 200 / 40.8 = 4.9 gives 4 lines.
        // One line is kept even when it is taller than the limit.
        const int lines = std::max(1, static_cast<int>(std::floor(maxHeight / (size * style.lineSpacing))));
        fitted = laidOut(words, style, font, rightToLeft, scale, maxWidth, size, lines);
    }
    return fitted;
}

CaptionBlockLayout CaptionBlockLayout::measure(std::optional<double> photoAspect, TextCardFont font, QSizeF frame,
    CaptionInsets insets, const CaptionStyle& style, const QString& words, bool crop)
{
    const QString trimmed = trimmedWords(words);
    const bool rightToLeft = trimmed.isRightToLeft();
    const double fw = frame.width();
    const double fh = frame.height();
    const double s = fw / 1080.0;
    // The top inset may take at most 30% of the height, and the room below it is never less than
    // 40%, so a low frame still has space. For 1080 × 1920 with insets 220 and 360, `top` is 220
    // and `available` is 1560 − 220 = 1340.
    double top = std::min(insets.top * s, 0.3 * fh);
    const double available = std::max(top + 0.4 * fh, fh - insets.bottom * s) - top;
    const double width = std::max(10.0, fw - 2 * captionMargin * s);
    const double pad = (style.padding * 0.6 + 28) * s;

    CaptionBlockLayout layout;
    layout.words = fitCaptionWords(
        trimmed, style, font, rightToLeft, s, width, std::max(40 * s, 0.45 * available - 2 * pad), 64);
    const double block = layout.words->height() + 2 * pad;
    if (crop || !photoAspect || !(*photoAspect > 0)) {
        layout.photoRect = QRectF(0, top + block, fw, std::max(0.0, fh - (top + block)));
    } else {
        // The height is capped by the room left while the rectangle keeps the full width, so a
        // capped one no longer has the photo's shape. With 1340 available and a block of 400,
        // aspect 1.5 gives 720 high, and half of the spare 220 moves `top` down by 110.
        const double photo = std::max(1.0, std::min(fw / *photoAspect, available - block));
        top += std::max(0.0, (available - block - photo) / 2);
        layout.photoRect = QRectF(0, top + block, fw, photo);
    }
    // Starts at the frame's edge, not at `top`, so the inset and the centring gap belong to the
    // block. `top` must have its final value here and in the text offset below.
    layout.blockRect = QRectF(0, 0, fw, top + block);
    const double free = width - layout.words->width();
    layout.textOffset = QPointF(captionMargin * s + free * alignmentFactor(style.alignment, rightToLeft), top + pad);
    return layout;
}

void CaptionBlockLayout::paintWords(QPainter& painter) const
{
    if (words)
        words->paint(painter, textOffset);
}

std::optional<CaptionOverlayLayout> CaptionOverlayLayout::measure(
    const QString& words, TextCardFont font, const CaptionStyle& style, CaptionInsets insets, QSizeF frame)
{
    // Emoji are taken out before trimming, because their removal can leave spaces at the ends or
    // nothing at all.
    const QString shown = trimmedWords(EmojiSupport::withoutMissing(words));
    if (shown.isEmpty())
        return std::nullopt;
    const double fw = frame.width();
    const double fh = frame.height();
    const double s = fw / 1080.0;
    const double h = style.padding * s;
    const double v = style.padding * 0.6 * s;
    const double m = captionMargin * s;
    const double left = m + insets.left * s;
    const double top = m + insets.top * s;
    const double bottom = fh - m - insets.bottom * s;
    const double area = fw - m - insets.right * s - left;
    const bool rightToLeft = shown.isRightToLeft();

    CaptionOverlayLayout layout;
    const double limit = style.textScale ? fh * 0.6 : fh * 0.34;
    layout.words = fitCaptionWords(shown, style, font, rightToLeft, s, std::max(10.0, area - 2 * h), limit, 60);
    const double boxWidth = layout.words->width() + 2 * h;
    const double boxHeight = layout.words->height() + 2 * v;
    // Alignment moves the whole box within the usable area; inside it the words keep their
    // padding.
    const double boxLeft = left + (area - boxWidth) * alignmentFactor(style.alignment, rightToLeft);
    double boxTop = bottom - boxHeight;
    // The middle is that of the whole frame, then held inside the margins and insets. For 1080 ×
    // 1920 with insets 240 and 440 a box 1000 high would start at 460 but is moved up to 424. The
    // inner `max` keeps the clamp's upper limit from falling below `top` when the box is taller
    // than the room.
    if (style.placement == CaptionPlacement::top)
        boxTop = top;
    else if (style.placement == CaptionPlacement::middle)
        boxTop = std::clamp((fh - boxHeight) / 2, top, std::max(top, bottom - boxHeight));
    layout.box = QRectF(boxLeft, boxTop, boxWidth, boxHeight);
    layout.textOffset = QPointF(boxLeft + h, boxTop + v);
    return layout;
}

void CaptionOverlayLayout::paint(QPainter& painter, const CaptionStyle& style, double scale) const
{
    // `scale` must be the measured frame's width / 1080, or the corners will not match the box.
    // Pen, brush and antialiasing are undone before the words are painted.
    if (style.background != CaptionBackground::none) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(argbColour(style.backgroundFill()));
        painter.drawRoundedRect(box, 18 * scale, 18 * scale);
        painter.restore();
    }
    words->paint(painter, textOffset);
}

void paintCaptionOverlay(QPainter& painter, QSizeF frame, const QString& words, TextCardFont font,
    const CaptionStyle& style, CaptionInsets insets)
{
    const auto layout = CaptionOverlayLayout::measure(words, font, style, insets, frame);
    if (layout)
        layout->paint(painter, style, frame.width() / 1080.0);
}

} // namespace pelmora
