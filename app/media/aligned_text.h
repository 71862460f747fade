#pragma once

#include "media/text_card_enums.h"
#include "text/emphasis.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QTextLayout;

namespace pelmora {

/// The family this device sets a style's letters in: the first installed family of those the toolkit gets
/// for it (a family the system has under another name counts as that name); empty when none is installed.
QString drawnFamilyOf(const CardTextStyle& style);

/// The facts of one laid-out line, in the block's coordinates.
struct AlignedLineMetrics {
    double left = 0;
    double width = 0;
    double baseline = 0;
    double ascent = 0;
};

/// A block of text laid out within a width with a card alignment, emphasis runs in their own styles, an
/// optional line limit ending in "…" and colour emoji. On the main thread, or on a worker under a
/// `LayoutSnapshotScope` (the emoji it leaves out are read from the main thread's records or that snapshot).
///
/// `distributed` stretches every line that can be spread to the full width by extra letter spacing worked
/// out from its grapheme clusters, and centres the others.
class AlignedText {
public:
    using EmphasisStyle = std::function<CardTextStyle(const EmphasisRun&)>;

    AlignedText(const QString& text, TextCardAlignment alignment, bool rightToLeft, std::optional<int> maxLines,
        CardTextStyle style, EmphasisStyle emphasis = {});
    ~AlignedText();
    AlignedText(const AlignedText&) = delete;
    AlignedText& operator=(const AlignedText&) = delete;

    /// The text shown: the input without the emoji this device cannot draw, and without emphasis markers
    /// when an emphasis style was given.
    const QString& text() const { return m_shown; }
    const QList<EmphasisRun>& runs() const { return m_runs; }

    /// Lays the text out within `maxWidth`; each call releases what the previous one built.
    void layout(double maxWidth, bool fill = false);
    /// The same for a caller that only needs to know whether the text, filling `maxWidth`, exceeds some
    /// height: line breaking stops as soon as `exceeds` holds for the height so far (heights only grow line
    /// by line). When the text exceeds it, the block is a trial: only `height` may be asked (the height so
    /// far, which `exceeds` holds for) until it is laid out again. A limited text is always laid out whole.
    void layout(double maxWidth, bool fill, const std::function<bool(double height)>& exceeds);
    /// Whether the last layout stopped as a trial.
    bool isTrial() const;
    /// The width the block takes after layout.
    double width() const { return m_width; }
    double height() const;
    QList<AlignedLineMetrics> lineMetrics() const;
    /// Whether the text had more lines than the limit; the last shown line then ends in "…".
    bool didExceedMaxLines() const;
    /// The rectangle the ink of the lines covers, relative to the block's top-left.
    QRectF lineBounds() const;
    /// Paints with the block's top-left at `offset`.
    void paint(QPainter& painter, QPointF offset) const;
    /// Releases every layout; the block is as before its first layout.
    void dispose();

    /// For `distributed`: each drawn line's horizontal offset and its extra letter spacing (0 when centred).
    struct DistributedLine {
        QString text;
        QPointF offset;
        double extraSpacing = 0;
    };
    QList<DistributedLine> distributedLines() const;

private:
    struct Laid;
    struct Line;
    void requireLayout() const;
    std::unique_ptr<QTextLayout> buildLayout(
        const QString& text, qsizetype rangeStart, bool withRuns, double extraSpacing, bool oneLine = false) const;
    void distribute(double width);
    QString withEllipsis(const QString& text, double width) const;

    QString m_shown;
    QList<EmphasisRun> m_runs;
    bool m_hasRuns = false;
    EmphasisStyle m_emphasis;
    CardTextStyle m_style;
    TextCardAlignment m_alignment;
    bool m_rightToLeft;
    std::optional<int> m_maxLines;
    std::unique_ptr<Laid> m_laid;
    std::vector<Line> m_lines;
    double m_width = 0;
};

} // namespace pelmora
