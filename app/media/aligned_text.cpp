#include "media/aligned_text.h"

#include "media/emoji_support.h"

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPen>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace pelmora {

namespace {

const QString ellipsis = QStringLiteral("…");

// Whether the system has a family, as `QFontDatabase::hasFamily` says; its answers are kept until the
// fonts change (an application font added or removed, the system's fonts updated): the system is asked
// through fontconfig, which costs a keystroke's worth for every card panel that asks.
bool hasFamily(const QString& family)
{
    if (!qGuiApp)
        return QFontDatabase::hasFamily(family);
    static QMutex lock;
    static QHash<QString, bool> known;
    // Counts the changes of the fonts, so that an answer asked for before one is not kept after it.
    static quint64 changes = 0;
    static std::once_flag following;
    std::call_once(following, [] {
        // Direct: the fonts may change on any thread, and a later question must not get the old answer.
        QObject::connect(
            qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp,
            [] {
                const QMutexLocker locked(&lock);
                known.clear();
                ++changes;
            },
            Qt::DirectConnection);
    });
    quint64 asked = 0;
    {
        const QMutexLocker locked(&lock);
        const auto it = known.constFind(family);
        if (it != known.cend())
            return *it;
        asked = changes;
    }
    const bool has = QFontDatabase::hasFamily(family);
    const QMutexLocker locked(&lock);
    if (asked == changes)
        known.insert(family, has);
    return has;
}

// What the system draws for a family it has under another name (Arial as Liberation Sans), or an empty text
// when it would only draw its default face for it.
QString installedStandIn(const QString& family)
{
    static QMutex lock;
    static QHash<QString, QString> known;
    const QMutexLocker locked(&lock);
    const auto it = known.constFind(family);
    if (it != known.cend())
        return *it;
    static const QString fallbackFace = QFontInfo(QFont(QStringLiteral("pelmora-no-such-family"))).family();
    const QString face = QFontInfo(QFont(family)).family();
    const QString standIn = face != fallbackFace && hasFamily(face) ? face : QString();
    known.insert(family, standIn);
    return standIn;
}

// The families as the toolkit gets them. It takes the first installed family of a list as the text's face and
// asks the others only for characters that face lacks, without the system's other names for a family. A
// style whose own families are all missing here would so be set in the first colour-emoji family, which has
// a space but no letters: the words would come out in a fallback face with spaces twice as wide. So the
// first own family the system has under another name goes first, and when there is none, the first text
// family after the emoji ones leads instead.
QStringList engineFamilies(const CardTextStyle& style)
{
    QStringList families = QStringList { style.family } + style.fallbackFamilies;
    const QStringList& emoji = colourEmojiFamilies();
    qsizetype own = 0;
    while (own < families.size() && !emoji.contains(families[own]))
        ++own;
    for (qsizetype i = 0; i < own; ++i) {
        if (hasFamily(families[i]))
            return families;
        const QString standIn = installedStandIn(families[i]);
        if (!standIn.isEmpty()) {
            families.insert(i, standIn);
            return families;
        }
    }
    for (qsizetype i = own; i < families.size(); ++i) {
        if (!emoji.contains(families[i]) && hasFamily(families[i])) {
            families.move(i, own);
            break;
        }
    }
    return families;
}

QFont fontOf(const CardTextStyle& style, double extraSpacing)
{
    QFont font;
    font.setFamilies(engineFamilies(style));
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(style.fontSize))));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(style.weight, 1, 1000)));
    font.setItalic(style.italic);
    font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing + extraSpacing);
    font.setKerning(true);
    return font;
}

QTextCharFormat formatOf(const CardTextStyle& style, double extraSpacing)
{
    QTextCharFormat format;
    format.setFont(fontOf(style, extraSpacing), QTextCharFormat::FontPropertiesAll);
    if (style.strokeWidth > 0) {
        format.setTextOutline(
            QPen(QColor::fromRgba(style.colour), style.strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        format.setForeground(QColor(Qt::transparent));
    } else {
        format.setForeground(QColor::fromRgba(style.colour));
    }
    return format;
}

int clusterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString withoutLastCluster(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype at = finder.toPreviousBoundary();
    return text.left(std::max<qsizetype>(0, at));
}

bool hasCjk(const QString& text)
{
    for (const QChar c : text) {
        const auto u = c.unicode();
        if ((u >= 0x3000 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0xF900 && u <= 0xFAFF)
            || (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

// Left is the start edge of the paragraph direction and right its end, so a right-to-left `left` sits at
// the right.
Qt::Alignment paragraphAlignment(TextCardAlignment alignment, bool rightToLeft)
{
    const Qt::Alignment start = Qt::AlignAbsolute | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    const Qt::Alignment end = Qt::AlignAbsolute | (rightToLeft ? Qt::AlignLeft : Qt::AlignRight);
    switch (alignment) {
    case TextCardAlignment::center:
        return Qt::AlignHCenter;
    case TextCardAlignment::right:
        return end;
    case TextCardAlignment::justify:
        return Qt::AlignJustify;
    case TextCardAlignment::left:
    case TextCardAlignment::distributed:
        break;
    }
    return start;
}

} // namespace

QString drawnFamilyOf(const CardTextStyle& style)
{
    const QStringList& emoji = colourEmojiFamilies();
    for (const QString& family : engineFamilies(style)) {
        if (!emoji.contains(family) && hasFamily(family))
            return family;
    }
    return {};
}

struct AlignedText::Laid {
    std::unique_ptr<QTextLayout> paragraph;
    double height = 0;
    bool exceeded = false;
    bool trial = false; ///< stopped once too tall: only the height holds
};

struct AlignedText::Line {
    std::unique_ptr<QTextLayout> paragraph;
    QPointF offset;
    QString text;
    double extra = 0;
};

AlignedText::AlignedText(const QString& text, TextCardAlignment alignment, bool rightToLeft,
    std::optional<int> maxLines, CardTextStyle style, EmphasisStyle emphasis)
    : m_emphasis(std::move(emphasis))
    , m_style(std::move(style))
    , m_alignment(alignment)
    , m_rightToLeft(rightToLeft)
    , m_maxLines(maxLines ? std::optional<int>(std::max(1, *maxLines)) : std::nullopt)
{
    if (!m_emphasis) {
        m_shown = EmojiSupport::withoutMissing(text);
        return;
    }
    m_hasRuns = true;
    for (auto run : parseEmphasis(text)) {
        run.text = EmojiSupport::withoutMissing(run.text);
        if (run.text.isEmpty())
            continue;
        m_shown += run.text;
        m_runs.append(std::move(run));
    }
}

AlignedText::~AlignedText() = default;

std::unique_ptr<QTextLayout> AlignedText::buildLayout(
    const QString& text, qsizetype rangeStart, bool withRuns, double extraSpacing, bool oneLine) const
{
    // The toolkit breaks lines only at the line separator; it has the same length as a line feed.
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    auto layout = std::make_unique<QTextLayout>(shown, fontOf(m_style, extraSpacing));
    QList<QTextLayout::FormatRange> formats;
    formats.append({ 0, static_cast<int>(text.size()), formatOf(m_style, extraSpacing) });
    if (withRuns) {
        qsizetype offset = 0;
        const qsizetype rangeEnd = rangeStart + text.size();
        for (const auto& run : m_runs) {
            const qsizetype from = std::max(offset, rangeStart);
            const qsizetype to = std::min(offset + run.text.size(), rangeEnd);
            if (to > from && (run.bold || run.italic)) {
                formats.append({ static_cast<int>(from - rangeStart), static_cast<int>(to - from),
                    formatOf(m_emphasis(run), extraSpacing) });
            }
            offset += run.text.size();
        }
    }
    for (const auto& run : emojiRuns(text)) {
        if (run.emoji) {
            formats.append({ static_cast<int>(run.start), static_cast<int>(run.length),
                formatOf(emojiStyleOf(m_style), extraSpacing) });
        }
    }
    layout->setFormats(formats);
    QTextOption option;
    option.setTextDirection(m_rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    // A single line is measured and placed by its caller from its own left edge.
    option.setAlignment(oneLine ? Qt::AlignAbsolute | Qt::AlignLeft : paragraphAlignment(m_alignment, m_rightToLeft));
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    layout->setTextOption(option);
    return layout;
}

namespace {

// Lines at the style's line height, each centred in its slot; gives back the height and whether text was
// left over past the limit.
std::pair<double, bool> breakLines(QTextLayout& layout, double width, double lineHeight, std::optional<int> limit,
    const std::function<bool(double)>& enough = {})
{
    layout.beginLayout();
    double y = 0;
    int count = 0;
    bool exceeded = false;
    const qsizetype length = layout.text().size();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const double slot = lineHeight > 0 ? lineHeight : line.height();
        line.setPosition(QPointF(0, y + (slot - line.height()) / 2));
        y += slot;
        ++count;
        if (limit && count >= *limit) {
            exceeded = line.textStart() + line.textLength() < length;
            break;
        }
        if (enough && enough(y))
            break;
    }
    layout.endLayout();
    return { y, exceeded };
}

} // namespace

void AlignedText::layout(double maxWidth, bool fill)
{
    layout(maxWidth, fill, {});
}

void AlignedText::layout(double maxWidth, bool fill, const std::function<bool(double height)>& exceeds)
{
    dispose();
    const double width = std::max(0.0, maxWidth);
    const bool fills
        = fill || m_alignment == TextCardAlignment::justify || m_alignment == TextCardAlignment::distributed;
    const double lineHeight = m_style.fontSize * m_style.lineHeight;
    auto laid = std::make_unique<Laid>();
    laid->paragraph = buildLayout(m_shown, 0, m_hasRuns, 0);
    // A limited text or one narrowed to its content is measured only whole.
    const bool trial = exceeds && !m_maxLines && fills;
    auto [height, exceeded] = breakLines(*laid->paragraph, width, lineHeight, m_maxLines, trial ? exceeds : nullptr);
    if (trial && exceeds(height)) {
        laid->height = height;
        laid->trial = true;
        m_width = width;
        m_laid = std::move(laid);
        return;
    }
    if (exceeded) {
        // The last line shown ends in "…": the text up to it, then that line cut to fit with the ellipsis.
        const QTextLine last = laid->paragraph->lineAt(laid->paragraph->lineCount() - 1);
        const QString kept = m_shown.left(last.textStart());
        const QString cut = withEllipsis(m_shown.mid(last.textStart(), last.textLength()), width);
        laid->paragraph = buildLayout(kept + cut, 0, m_hasRuns, 0);
        height = breakLines(*laid->paragraph, width, lineHeight, m_maxLines).first;
    }
    laid->exceeded = exceeded;
    double content = 0;
    for (int i = 0; i < laid->paragraph->lineCount(); ++i)
        content = std::max(content, laid->paragraph->lineAt(i).naturalTextWidth());
    if (!fills && content < width) {
        const QString text = laid->paragraph->text();
        laid->paragraph = buildLayout(text, 0, m_hasRuns && !exceeded, 0);
        height = breakLines(*laid->paragraph, std::ceil(content), lineHeight, m_maxLines).first;
    }
    laid->height = height;
    m_width = fills ? width : std::min(width, content);
    m_laid = std::move(laid);
    if (m_alignment == TextCardAlignment::distributed)
        distribute(width);
}

QString AlignedText::withEllipsis(const QString& text, double width) const
{
    QString rest = text;
    while (!rest.isEmpty()) {
        auto probe = buildLayout(rest + ellipsis, 0, false, 0, true);
        probe->beginLayout();
        QTextLine line = probe->createLine();
        line.setNumColumns(static_cast<int>(rest.size() + ellipsis.size()));
        const double w = line.naturalTextWidth();
        probe->endLayout();
        if (w <= width)
            break;
        rest = withoutLastCluster(rest);
    }
    qsizetype end = rest.size();
    while (end > 0 && rest.at(end - 1).isSpace())
        --end;
    return rest.left(end) + ellipsis;
}

void AlignedText::distribute(double width)
{
    static const QRegularExpression space(QStringLiteral("\\s"));
    const QTextLayout& paragraph = *m_laid->paragraph;
    const QString& text = paragraph.text();
    const int count = paragraph.lineCount();
    for (int i = 0; i < count; ++i) {
        const QTextLine line = paragraph.lineAt(i);
        QString raw = text.mid(line.textStart(), line.textLength());
        raw.replace(QChar::LineSeparator, QLatin1Char(' '));
        QString t = raw.trimmed();
        qsizetype lead = 0;
        while (lead < raw.size() && raw.at(lead).isSpace())
            ++lead;
        const qsizetype start = line.textStart() + lead;
        bool ranged = m_hasRuns && !m_laid->exceeded;
        if (i == count - 1 && m_laid->exceeded) {
            if (!t.endsWith(ellipsis))
                t = withEllipsis(t, width);
            ranged = false;
        }
        if (t.isEmpty())
            continue;
        const auto oneLine = [&](double extra) {
            auto laid = buildLayout(t, start, ranged, extra, true);
            breakLines(*laid, 1e9, 0, 1);
            return laid;
        };
        Line out;
        out.text = t;
        out.paragraph = oneLine(0);
        const QTextLine first = out.paragraph->lineAt(0);
        const double w = first.naturalTextWidth();
        const double b = first.ascent();
        const int n = clusterCount(t);
        const double s = m_style.letterSpacing;
        double x = (width - w) / 2;
        if (n >= 2 && (t.contains(space) || hasCjk(t)) && w < width) {
            out.extra = (width - w + s) / (n - 1);
            out.paragraph = oneLine(out.extra);
            // The toolkit adds letter spacing after each glyph, the last one too: the line's ink runs from
            // its left edge to the full width, the last spacing past it.
            x = 0;
        }
        const double y = line.y() + line.ascent() - b - out.paragraph->lineAt(0).y();
        out.offset = QPointF(x, y);
        m_lines.push_back(std::move(out));
    }
}

void AlignedText::requireLayout() const
{
    if (!m_laid)
        throw std::logic_error("AlignedText.layout was not called");
    if (m_laid->trial)
        throw std::logic_error("AlignedText was only measured against a height");
}

double AlignedText::height() const
{
    if (!m_laid)
        throw std::logic_error("AlignedText.layout was not called");
    return m_laid->height;
}

bool AlignedText::isTrial() const
{
    return m_laid && m_laid->trial;
}

QList<AlignedLineMetrics> AlignedText::lineMetrics() const
{
    requireLayout();
    QList<AlignedLineMetrics> out;
    for (int i = 0; i < m_laid->paragraph->lineCount(); ++i) {
        const QTextLine line = m_laid->paragraph->lineAt(i);
        out.append({ line.naturalTextRect().left(), line.naturalTextWidth(), line.y() + line.ascent(), line.ascent() });
    }
    return out;
}

bool AlignedText::didExceedMaxLines() const
{
    requireLayout();
    return m_laid->exceeded;
}

QRectF AlignedText::lineBounds() const
{
    requireLayout();
    const auto metrics = lineMetrics();
    if (m_alignment == TextCardAlignment::distributed || metrics.isEmpty())
        return QRectF(0, 0, m_width, m_laid->height);
    double left = metrics.first().left;
    double right = left + metrics.first().width;
    for (const auto& line : metrics) {
        left = std::min(left, line.left);
        right = std::max(right, line.left + line.width);
    }
    return QRectF(left, 0, right - left, m_laid->height);
}

void AlignedText::paint(QPainter& painter, QPointF offset) const
{
    requireLayout();
    if (m_alignment == TextCardAlignment::distributed) {
        for (const auto& line : m_lines)
            line.paragraph->draw(&painter, offset + line.offset);
        return;
    }
    requireLayout();
    m_laid->paragraph->draw(&painter, offset);
}

QList<AlignedText::DistributedLine> AlignedText::distributedLines() const
{
    QList<DistributedLine> out;
    for (const auto& line : m_lines)
        out.append({ line.text, line.offset, line.extra });
    return out;
}

void AlignedText::dispose()
{
    m_lines.clear();
    m_laid.reset();
    m_width = 0;
}

} // namespace pelmora
