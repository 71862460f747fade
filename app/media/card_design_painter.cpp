/*
 * Lays out a designed card's text blocks and paints them over its waveform. Painting and the
 * report on the drawn words both run the same layout for the given size, so the report describes
 * what is drawn. The layout first stacks the blocks that share an anchor, then fits the
 * editor-placed handle and after it the words into the bands left free. Blocks are measured one at
 * a time, with font size and line count settled there, and keep their text objects until they are
 * disposed. No layout is kept between calls, so whoever asks for one must dispose of it.
 */
#include "media/card_design_painter.h"

#include "media/aligned_text.h"
#include "media/custom_fonts.h"
#include "media/text_card_painter.h"
#include "text/emphasis.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

struct LayoutCell {
    int row = 0;
    int column = 0;
};

// Follows the same grid as `placeInFrame`, so blocks and picture layers with one anchor land in
// the same cell.
LayoutCell cellOfAnchor(CardAnchor anchor)
{
    const int index = std::clamp(static_cast<int>(anchor), 0, 8);
    return { (index / 3) % 3, index % 3 };
}

// Moves a box back inside the frame. With a frame from 100 to 900, a box 300 wide asked for at 700
// starts at 600. The inner maximum keeps the upper bound from falling below the lower one, which
// `std::clamp` does not allow; a box too large for the frame starts at its left or top edge.
QPointF inFrame(const QRectF& frame, double x, double y, double width, double height)
{
    return QPointF(std::clamp(x, frame.left(), std::max(frame.left(), frame.right() - width)),
        std::clamp(y, frame.top(), std::max(frame.top(), frame.bottom() - height)));
}

/// Blurs a premultiplied ARGB picture in place by three box passes each way, close to a Gaussian of `sigma`.
void boxBlur(QImage& image, double sigma)
{
    // A smaller sigma, zero or a value that is not a number leaves the picture as it is.
    if (!(sigma > 0.3))
        return;
    // The widths of three boxes whose sequence approximates the Gaussian.
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    // Box widths must be odd to have a middle pixel. For sigma 4 the ideal is about 8.06, so the
    // widths are 7 and 9; the count below comes to 1.5, rounded to 2, which gives two passes of 7
    // and one of 9.
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m = (12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) / (-4.0 * lower - 4.0);
    const int lowerCount = static_cast<int>(std::round(m));
    const int w = image.width();
    const int h = image.height();
    // Holds a copy of the row or column being blurred, because the pass overwrites the pixels it
    // still has to read.
    std::vector<std::uint32_t> line(static_cast<std::size_t>(std::max(w, h)));
    const auto pass = [&](int radius, bool horizontal) {
        const int count = horizontal ? h : w;
        const int length = horizontal ? w : h;
        const int window = 2 * radius + 1;
        for (int c = 0; c < count; ++c) {
            const auto at = [&](int i) -> QRgb& {
                return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(c))[i]
                                  : reinterpret_cast<QRgb*>(image.scanLine(i))[c];
            };
            for (int i = 0; i < length; ++i)
                line[static_cast<std::size_t>(i)] = at(i);
            std::array<int, 4> sum {};
            // Pixels beyond the edge count as transparent, so the caller must leave enough empty
            // room around the ink for the blur to fade out.
            const auto value
                = [&](int i) -> std::uint32_t { return i < 0 || i >= length ? 0u : line[static_cast<std::size_t>(i)]; };
            // Fills the window around pixel 0. From there it slides, so the cost per pixel does
            // not grow with the radius.
            for (int i = -radius; i <= radius; ++i)
                for (int k = 0; k < 4; ++k)
                    sum[static_cast<std::size_t>(k)] += static_cast<int>((value(i) >> (8 * k)) & 0xFFu);
            for (int i = 0; i < length; ++i) {
                std::uint32_t out = 0;
                // Adding half the window rounds to the nearest value: a sum of 10 over 7 pixels
                // gives 13 / 7 = 1. All four channels are averaged alike, so no colour channel
                // exceeds alpha and the picture stays validly premultiplied.
                for (int k = 0; k < 4; ++k)
                    out |= static_cast<std::uint32_t>((sum[static_cast<std::size_t>(k)] + window / 2) / window)
                        << (8 * k);
                at(i) = out;
                // Both are read from the copy; the pixel leaving on the left has already been
                // overwritten in the image.
                const std::uint32_t leaving = value(i - radius);
                const std::uint32_t entering = value(i + radius + 1);
                for (int k = 0; k < 4; ++k)
                    sum[static_cast<std::size_t>(k)] += static_cast<int>((entering >> (8 * k)) & 0xFFu)
                        - static_cast<int>((leaving >> (8 * k)) & 0xFFu);
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        const int width = i < lowerCount ? lower : upper;
        const int radius = (width - 1) / 2;
        // A box one pixel wide changes nothing.
        if (radius < 1)
            continue;
        pass(radius, true);
        pass(radius, false);
    }
}

// A block's shadow with its lengths already in pixels, not card units.
struct TextShadow {
    QColor colour;
    double offsetY = 0;
    double blur = 0;
};

} // namespace

/// One block laid out at its final size: a text with an optional outline copy, or the brand mark with the
/// wordmark.
struct CardDesignPainter::Laid {
    // The block's place in the design. It restores the design's order after measuring and lets
    // `drawnWords` find the words again.
    qsizetype index = -1;
    CardTextBlock block;
    std::shared_ptr<AlignedText> text;
    std::shared_ptr<AlignedText> outline;
    std::optional<TextShadow> shadow;
    bool signature = false;
    // For a text this is the whole box it was wrapped in, not the width of its ink, so that
    // alignment inside the box holds.
    double width = 0;
    double height = 0;
    double fontSize = 0;

    // The area the block really covers. Short lines in a wide box leave the rest free for other
    // blocks; a signature counts as its full box.
    QRectF inkAt(QPointF offset) const
    {
        if (signature || !text)
            return QRectF(offset, QSizeF(width, height));
        return text->lineBounds().translated(offset);
    }

    // The mark is a square of 1.7 text heights and the wordmark starts at 2.3, leaving a gap of
    // 0.6. The drop of 0.35 centres the text on the mark, as (1.7 - 1) / 2. For a height of 40
    // that is a mark of 68 and a text 92 across and 14 down. `layBlock` reserves the same
    // measures, so change both together.
    void paintBody(QPainter& canvas, QPointF offset) const
    {
        if (signature) {
            const double h = text->height();
            paintBrandMark(canvas, QRectF(offset, QSizeF(1.7 * h, 1.7 * h)));
            text->paint(canvas, offset + QPointF(2.3 * h, 0.35 * h));
            return;
        }
        // The outline goes underneath, so the text covers the inner half of its stroke.
        if (outline)
            outline->paint(canvas, offset);
        text->paint(canvas, offset);
    }

    void paint(QPainter& canvas, QPointF offset) const
    {
        if (!text)
            return;
        if (shadow) {
            // Without blur the sigma is 0 and the shadow is a sharp copy. A blur of 10 gives about
            // 6.27, and the padding below becomes 19 + 2 = 21 pixels, enough for three sigmas.
            const double sigma = shadow->blur > 0 ? shadow->blur * 0.57735 + 0.5 : 0;
            const double pad = std::ceil(3 * sigma) + 2;
            const QRectF ink = inkAt(offset).adjusted(-pad, -pad, pad, pad);
            const QRect area = ink.toAlignedRect();
            // Bounds the memory of the extra picture. Beyond 8192 pixels a side the shadow is left
            // out and the text is still drawn.
            if (area.width() > 0 && area.height() > 0 && area.width() <= 8192 && area.height() <= 8192) {
                QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
                layer.fill(Qt::transparent);
                {
                    // This painter must end with the inner scope, before `boxBlur` writes to the
                    // same image.
                    QPainter silhouette(&layer);
                    silhouette.setRenderHints(canvas.renderHints());
                    // Maps the canvas position of the ink onto the small picture, so the body can
                    // be painted with its usual offset.
                    silhouette.translate(-area.topLeft());
                    paintBody(silhouette, offset);
                    silhouette.resetTransform();
                    // Keeps the shadow colour just where the body left alpha, so outline, text and
                    // mark become one silhouette of a single colour. The transform is reset first
                    // so that the fill covers the whole picture.
                    silhouette.setCompositionMode(QPainter::CompositionMode_SourceIn);
                    silhouette.fillRect(layer.rect(), shadow->colour);
                }
                boxBlur(layer, sigma);
                // The shadow's drop is applied here, to the finished picture, so the padding need
                // not allow for it.
                canvas.drawImage(QPointF(area.left(), area.top() + shadow->offsetY), layer);
            }
        }
        paintBody(canvas, offset);
    }

    // Clearing the pointers makes a second call harmless, and `paint` then draws nothing.
    void dispose()
    {
        if (text)
            text->dispose();
        if (outline)
            outline->dispose();
        text.reset();
        outline.reset();
    }
};

struct CardDesignPainter::Placement {
    Laid laid;
    QPointF at;
};

// The result of one layout: the anchored blocks, then the editor-placed ones, in painting order. A
// dropped flag means that an editor-placed block had words to show but found no room.
struct CardDesignPainter::Layout {
    std::vector<Placement> groups;
    std::vector<Placement> editor;
    bool handleDropped = false;
    bool wordsDropped = false;

    void dispose()
    {
        for (auto& placement : groups)
            placement.laid.dispose();
        for (auto& placement : editor)
            placement.laid.dispose();
    }
};

CardDesignPainter::CardDesignPainter(bool coverShown, CardDesign design, std::optional<QString> networkId,
    CardInsets insets, CardTexts texts, std::optional<QList<double>> levels)
    : m_coverShown(coverShown)
    , m_design(std::move(design))
    , m_networkId(std::move(networkId))
    , m_insets(insets)
    , m_texts(std::move(texts))
    , m_levels(std::move(levels))
{
    // A stored design is outside input: it is clamped on reading, but a design built in code may hold more
    // blocks than are ever drawn.
    if (m_design.blocks.size() > CardDesign::maxBlocks)
        m_design.blocks.resize(CardDesign::maxBlocks);
}

// An empty result means that the block is not drawn. A signature missing from the texts falls back
// to the default wordmark, while one given as empty stays empty and hides the block. Trimming
// makes a text of spaces count as empty.
QString CardDesignPainter::wordsOf(const CardTextBlock& block) const
{
    QString words;
    if (block.role == CardBlockRole::custom)
        words = block.text;
    else if (block.role == CardBlockRole::signature)
        words = m_texts.contains(CardBlockRole::signature) ? m_texts.value(CardBlockRole::signature)
                                                           : QStringLiteral("PELMORA");
    else
        words = m_texts.value(block.role);
    words = words.trimmed();
    if (block.uppercase)
        words = words.toUpper();
    return words;
}

CardTextStyle CardDesignPainter::styleOf(const CardTextBlock& block, double fontSize, double unit) const
{
    const TextCardFont font = resolvedTextCardFont(block.font, m_networkId.value_or(QString()));
    const TextCardFontInfo info = textCardFontInfo(font);
    std::optional<QString> alias;
    // A custom font counts only once it is registered; until then the block's built-in font is
    // used.
    if (block.customFont)
        alias = CustomFontRegistry::registeredAlias(block.customFont->family);
    CardTextStyle style;
    style.family = alias ? *alias : info.family;
    // Fallbacks run from the closest to the most general: the custom font's subsets, the built-in
    // family, that family's own fallbacks, then the shared ones.
    if (alias)
        style.fallbackFamilies = CustomFontRegistry::subsetAliases(block.customFont->family)
            + QStringList { info.family } + info.fallbackFamilies;
    else
        style.fallbackFamilies = info.fallbackFamilies;
    style.fallbackFamilies += textCardFallbackFamilies();
    // Rounds down to a full hundred from 100 to 900: 450 becomes 400, 50 becomes 100 and 950
    // becomes 900.
    style.weight = (std::clamp(block.weight / 100 - 1, 0, 8) + 1) * 100;
    style.italic = block.italic;
    // Spacing is a fraction of the font size, so it shrinks along when a text is fitted.
    style.letterSpacing = block.letterSpacing * fontSize;
    style.fontSize = fontSize;
    style.lineHeight = block.lineHeight;
    // A variable built-in font gets the exact weight on its axis, so 450 is not lost to the
    // rounding above.
    if (!alias && !info.variations.empty())
        style.variations = { FontVariation { QStringLiteral("wght"), static_cast<double>(block.weight) } };
    style.colour = static_cast<std::uint32_t>(block.color & 0xFFFFFFFF);
    (void)unit;
    return style;
}

// Missing and empty levels both count as no waveform. `paint` relies on this before it reads the
// levels.
bool CardDesignPainter::waveformShown() const
{
    return m_design.waveform.visible && m_levels && !m_levels->isEmpty();
}

// Settles size and line count in steps: lay out at the design's size, shrink if the block fits
// itself, then cut lines if it is still too tall. `heightCap` in pixels replaces the block's own
// share of the frame height, and `floor` in card units sets how small the fitting may go. The
// caller must dispose of the result.
CardDesignPainter::Laid CardDesignPainter::layBlock(qsizetype index, const QRectF& frame,
    std::optional<double> heightCap, double unit, std::optional<double> floor) const
{
    const CardTextBlock& block = m_design.blocks[index];
    Laid laid;
    laid.index = index;
    laid.block = block;
    const QString words = wordsOf(block);
    const double w = std::max(1.0, block.width * frame.width());
    const double limit = heightCap.value_or(block.maxHeight * frame.height());
    const bool rightToLeft = words.isRightToLeft();
    if (block.shadowBlur > 0 || block.shadowOffsetY != 0)
        laid.shadow = TextShadow { QColor::fromRgba(static_cast<QRgb>(block.shadowColor & 0xFFFFFFFF)),
            block.shadowOffsetY * unit, block.shadowBlur * unit };

    // A signature is one line at its design size; it is neither fitted nor cut, so the height
    // limit does not apply to it.
    if (block.role == CardBlockRole::signature) {
        CardTextStyle style = styleOf(block, block.size * unit, unit);
        if (!block.customFont)
            style.family = QStringLiteral("Bricolage");
        style.weight = 800;
        style.variations.clear();
        style.lineHeight = 1.0;
        laid.text = std::make_shared<AlignedText>(words, TextCardAlignment::left, false, 1, style);
        // A width far beyond any card keeps the wordmark on one line, so its natural width can be
        // measured.
        laid.text->layout(1e6, false);
        const double h = laid.text->height();
        laid.signature = true;
        laid.width = 2.3 * h + laid.text->width();
        laid.height = 1.7 * h;
        laid.fontSize = block.size * unit;
        return laid;
    }

    const bool emphasis = block.role == CardBlockRole::postText && hasEmphasis(words);
    // A line count below 1 means no limit.
    std::optional<int> lines;
    if (block.maxLines >= 1)
        lines = block.maxLines;
    const auto layoutAt = [&](double size, std::optional<int> maxLines, bool outline) {
        CardTextStyle style = styleOf(block, size, unit);
        if (outline) {
            style.colour = static_cast<std::uint32_t>(block.outlineColor & 0xFFFFFFFF);
            // Doubled because a stroke runs along the middle of the glyph's edge and the text
            // hides the inner half, which leaves the asked width visible.
            style.strokeWidth = block.outlineWidth * 2 * unit;
        }
        AlignedText::EmphasisStyle emphasised;
        if (emphasis)
            emphasised = [style](const EmphasisRun& run) { return TextCardPainter::emphasised(style, run); };
        auto text = std::make_shared<AlignedText>(words, block.alignment, rightToLeft, maxLines, style, emphasised);
        text->layout(w, true);
        return text;
    };

    double e = block.size * unit;
    auto text = layoutAt(e, lines, false);
    if (block.autoFit) {
        // With a floor of 28 a block of size 96 may shrink to 28, and one of size 20 stays at 20.
        // Without a floor a third of the size is the limit, so 96 stops at 32. Neither goes below
        // 12 units.
        const double smallest = floor ? std::max(12 * unit, std::min(*floor, block.size) * unit)
                                      : std::max(12 * unit, block.size * unit / 3);
        // Steps down 3 units at a time and lands exactly on the smallest size, which ends the
        // loop. Each rejected layout is disposed of before the next is made.
        while (text->height() > limit && smallest < e) {
            text->dispose();
            e = std::max(smallest, e - 3 * unit);
            text = layoutAt(e, lines, false);
        }
    }
    if (text->height() > limit) {
        // Counts the full lines that fit: a limit of 200 with size 40 and line height 1.25 gives
        // 4. At least one line remains, so the result can still be taller than the limit and
        // callers with a hard limit must check it.
        int k = std::max(1, static_cast<int>(std::floor(limit / (e * block.lineHeight))));
        if (lines)
            k = std::min(k, *lines);
        text->dispose();
        lines = k;
        text = layoutAt(e, lines, false);
    }
    // Laid out last, with the final size and line count, so that its lines break where the text's
    // do.
    if (block.outlineWidth > 0)
        laid.outline = layoutAt(e, lines, true);
    laid.text = text;
    laid.width = w;
    laid.height = text->height();
    laid.fontSize = e;
    return laid;
}

namespace {

/// The tallest free band, or by the row the highest or lowest one at least `minimum` tall.
std::optional<std::pair<double, double>> freeBand(const QRectF& frame, const QList<QRectF>& occupied, double left,
    double right, double minimum, double rowFraction, double gap)
{
    // Collects the heights blocked by areas that come within half a gap of the column, widened by
    // the gap and cut to the frame. Areas beside the column block nothing.
    std::vector<std::pair<double, double>> spans;
    for (const QRectF& r : occupied) {
        if (r.left() < right + gap / 2 && r.right() > left - gap / 2 && r.bottom() > frame.top()
            && r.top() < frame.bottom())
            spans.emplace_back(std::max(frame.top(), r.top() - gap), std::min(frame.bottom(), r.bottom() + gap));
    }
    std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<double, double>> bands;
    // Sweeps down the sorted spans. In a frame from 0 to 1000, an area from 300 to 600 with a gap
    // of 24 leaves the bands 0 to 276 and 624 to 1000.
    double cursor = frame.top();
    for (const auto& span : spans) {
        if (span.first > cursor)
            bands.emplace_back(cursor, span.first);
        // The maximum keeps the cursor from moving back when a span lies inside an earlier one.
        cursor = std::max(cursor, span.second);
    }
    if (cursor < frame.bottom())
        bands.emplace_back(cursor, frame.bottom());
    if (bands.empty())
        return std::nullopt;
    const auto tallest = [&bands] {
        auto best = bands.front();
        // The strict comparison gives the upper band when two are equally tall.
        for (const auto& band : bands)
            if (band.second - band.first > best.second - best.first)
                best = band;
        return best;
    };
    std::vector<std::pair<double, double>> roomy;
    for (const auto& band : bands)
        if (band.second - band.first >= minimum)
            roomy.push_back(band);
    // The middle row takes the tallest band, as do the others when none reaches the minimum. The
    // band returned can thus be too short, and the caller has to check.
    if (rowFraction == 0.5 || roomy.empty())
        return tallest();
    return rowFraction >= 1 ? roomy.back() : roomy.front();
}

} // namespace

CardDesignPainter::Layout CardDesignPainter::layOut(const QSizeF& size) const
{
    const double u = cardUnit(size);
    const QRectF frame = cardFrameOf(size, m_insets, m_design.margin);
    Layout layout;

    // Groups by anchor, in the order of each anchor's first block.
    std::vector<std::pair<CardAnchor, std::vector<qsizetype>>> groups;
    for (qsizetype i = 0; i < m_design.blocks.size(); ++i) {
        const CardTextBlock& block = m_design.blocks[i];
        if (!block.visible || wordsOf(block).isEmpty())
            continue;
        // Editor-placed roles wait until the anchored blocks are down, since they must keep clear
        // of them.
        if ((block.role == CardBlockRole::postText && m_design.placeWords)
            || (block.role == CardBlockRole::handle && m_design.placeHandle))
            continue;
        auto found
            = std::find_if(groups.begin(), groups.end(), [&block](const auto& g) { return g.first == block.anchor; });
        if (found == groups.end())
            groups.emplace_back(block.anchor, std::vector<qsizetype> { i });
        else
            found->second.push_back(i);
    }

    for (const auto& [anchor, members] : groups) {
        std::vector<Laid> laid;
        double fixed = 0;
        // Blocks of fixed size are measured first, because the self-fitting ones get the height
        // that these leave over.
        for (const qsizetype i : members) {
            if (m_design.blocks[i].autoFit)
                continue;
            laid.push_back(layBlock(i, frame, std::nullopt, u));
            fixed += laid.back().height + m_design.blocks[i].gapBefore * u;
        }
        for (const qsizetype i : members) {
            const CardTextBlock& block = m_design.blocks[i];
            if (!block.autoFit)
                continue;
            // With a frame 900 high, a share of 0.6 and 140 already taken, 400 remain. The floor
            // of 8 percent keeps a crowded group from leaving nothing: with 500 taken, the cap is
            // 72 instead of 40.
            const double cap = std::max(0.08 * frame.height(), block.maxHeight * frame.height() - fixed);
            laid.push_back(layBlock(i, frame, cap, u));
        }
        // Returns to the design's order, which measuring the fixed blocks first had broken.
        std::stable_sort(laid.begin(), laid.end(), [](const Laid& a, const Laid& b) { return a.index < b.index; });
        double total = 0;
        for (std::size_t k = 0; k < laid.size(); ++k)
            total += laid[k].height + (k > 0 ? laid[k].block.gapBefore * u : 0);
        const auto cell = cellOfAnchor(anchor);
        double y = frame.top() + (frame.height() - total) * cell.row / 2.0;
        for (std::size_t k = 0; k < laid.size(); ++k) {
            Laid& block = laid[k];
            if (k > 0)
                y += block.block.gapBefore * u;
            const double x = frame.left() + (frame.width() - block.width) * cell.column / 2.0
                + block.block.offsetX * frame.width();
            // The offset moves this one block; the blocks below keep their places, because `y`
            // advances without it.
            const QPointF at = inFrame(frame, x, y + block.block.offsetY * frame.height(), block.width, block.height);
            y += block.height;
            layout.groups.push_back(Placement { std::move(block), at });
        }
    }

    if (!m_design.placeHandle && !m_design.placeWords)
        return layout;
    // Everything the editor-placed blocks must avoid: picture areas first, then the ink of the
    // anchored blocks.
    QList<QRectF> occupied = cardPictureAreas(m_design, size, m_insets, m_coverShown, waveformShown());
    for (const auto& placement : layout.groups)
        occupied.append(placement.laid.inkAt(placement.at));
    // The first visible block of the role with words. Further blocks of an editor-placed role are
    // not drawn.
    const auto editorBlock = [this](CardBlockRole role) -> std::optional<qsizetype> {
        const bool flag = role == CardBlockRole::handle ? m_design.placeHandle : m_design.placeWords;
        if (!flag)
            return std::nullopt;
        for (qsizetype i = 0; i < m_design.blocks.size(); ++i) {
            const auto& block = m_design.blocks[i];
            if (block.role == role && block.visible && !wordsOf(block).isEmpty())
                return i;
        }
        return std::nullopt;
    };
    const auto rowFraction = [](const LayoutCell& cell) { return cell.row / 2.0; };
    const auto yInBand = [](const std::pair<double, double>& band, int row, double h) {
        if (row == 0)
            return band.first;
        if (row == 2)
            return band.second - h;
        return (band.first + band.second) / 2 - h / 2;
    };
    const double gap = 24 * u;

    // The handle is placed before the words and its ink joins the occupied areas, so the words
    // give way to it.
    if (const auto index = editorBlock(CardBlockRole::handle)) {
        Laid laid = layBlock(*index, frame, std::nullopt, u);
        const auto cell = cellOfAnchor(laid.block.anchor);
        const double x
            = frame.left() + (frame.width() - laid.width) * cell.column / 2.0 + laid.block.offsetX * frame.width();
        // The height is not known yet; the frame's top stands in, as just the left and right edges
        // are used.
        const QRectF ink = laid.inkAt(QPointF(x, frame.top()));
        const auto band = freeBand(frame, occupied, ink.left(), ink.right(), laid.height, rowFraction(cell), gap);
        // Half a pixel of tolerance keeps rounding from dropping a handle that fits.
        if (band && band->second - band->first >= laid.height - 0.5) {
            const QPointF at(std::clamp(x, frame.left(), std::max(frame.left(), frame.right() - laid.width)),
                yInBand(*band, cell.row, laid.height));
            occupied.append(laid.inkAt(at));
            layout.editor.push_back(Placement { std::move(laid), at });
        } else {
            laid.dispose();
            layout.handleDropped = true;
        }
    }
    if (const auto index = editorBlock(CardBlockRole::postText)) {
        const CardTextBlock& block = m_design.blocks[*index];
        const auto cell = cellOfAnchor(block.anchor);
        const double w = block.width * frame.width();
        const double x = frame.left() + (frame.width() - w) * cell.column / 2.0 + block.offsetX * frame.width();
        // The words' height depends on the band, so the search uses the full box width instead of
        // the ink, and prefers bands of at least a fifth of the frame height.
        const auto band = freeBand(frame, occupied, x, x + w, 0.2 * frame.height(), rowFraction(cell), gap);
        bool placed = false;
        if (band) {
            const double room = band->second - band->first;
            // The band's height replaces the block's own maximum, and the text may shrink to 28
            // units before lines are cut.
            Laid laid = layBlock(*index, frame, room, u, 28.0);
            // Even a single line at the smallest size can be too tall for the band; the words are
            // then dropped instead of overlapping something.
            if (laid.height <= room + 0.5) {
                const QPointF at(std::clamp(x, frame.left(), std::max(frame.left(), frame.right() - laid.width)),
                    yInBand(*band, cell.row, laid.height));
                layout.editor.push_back(Placement { std::move(laid), at });
                placed = true;
            } else {
                laid.dispose();
            }
        }
        layout.wordsDropped = !placed;
    }
    return layout;
}

void CardDesignPainter::paint(QPainter& canvas, const QSizeF& size) const
{
    const double u = cardUnit(size);
    const QRectF frame = cardFrameOf(size, m_insets, m_design.margin);
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, true);
    canvas.setRenderHint(QPainter::TextAntialiasing, true);
    // The waveform comes first, so the texts lie on top of it.
    if (waveformShown())
        paintCardWaveform(canvas, m_design.waveform, cardWaveformRect(m_design.waveform, frame), *m_levels, u);
    Layout layout = layOut(size);
    for (auto* list : { &layout.groups, &layout.editor }) {
        for (auto& placement : *list) {
            // Each block is released as soon as it is painted, so the layout needs no further
            // disposal.
            placement.laid.paint(canvas, placement.at);
            placement.laid.dispose();
        }
    }
    canvas.restore();
}

// Gives no report when there are no visible words to draw, which differs from a report with
// `dropped` set, where the words exist but found no room.
std::optional<CardDesignPainter::WordsReport> CardDesignPainter::drawnWords(const QSizeF& size) const
{
    std::optional<qsizetype> words;
    for (qsizetype i = 0; i < m_design.blocks.size(); ++i) {
        const auto& block = m_design.blocks[i];
        if (block.role == CardBlockRole::postText && block.visible && !wordsOf(block).isEmpty()) {
            words = i;
            break;
        }
    }
    if (!words)
        return std::nullopt;
    const double u = cardUnit(size);
    Layout layout = layOut(size);
    WordsReport report;
    report.dropped = layout.wordsDropped;
    report.handleDropped = layout.handleDropped;
    for (const auto* list : { &layout.groups, &layout.editor }) {
        for (const auto& placement : *list) {
            // Dropped words match no placement, so size and cut then keep their defaults.
            if (placement.laid.index == *words && placement.laid.text && !placement.laid.signature) {
                // Back from pixels to card units, comparable with the design's size: 42 pixels at
                // a unit of 0.5 are 84.
                report.size = u > 0 ? placement.laid.fontSize / u : 0;
                report.cut = placement.laid.text->didExceedMaxLines();
            }
        }
    }
    // Must come after the loop, which still asks the text objects whether lines were cut.
    layout.dispose();
    return report;
}

// Follows the rule of `layBlock`, which styles emphasis in post-text blocks alone. It looks at
// visibility and not at the layout, so words dropped for lack of room still count.
bool designedCardDrawsEmphasis(const CardDesign& design, const QString& text)
{
    if (!hasEmphasis(text))
        return false;
    return std::any_of(design.blocks.cbegin(), design.blocks.cend(),
        [](const CardTextBlock& block) { return block.visible && block.role == CardBlockRole::postText; });
}

} // namespace pelmora
