/*
 * Learns how the device draws emoji by painting clusters off screen and judging the pixels, then
 * uses the answers to word warnings and to leave out what cannot be drawn. `prepare` collects the
 * emoji clusters of a text and asks `probe` about each distinct one; `probe` draws only when no
 * answer is remembered. The answers live in one process-wide table, which `withoutMissing`
 * consults without drawing, so a cluster must have been probed before it can be dropped from a
 * text.
 */
#include "media/emoji_support.h"

#include "media/layout_snapshot.h"
#include "text/emoji_clusters.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <unicode/uchar.h>

namespace pelmora {

namespace {

bool mayHoldEmoji(const QString& text)
{
    // Surrogates lie above 0xA9, so emoji beyond U+FFFF pass without being decoded. A keycap such
    // as "1" + U+FE0F + U+20E3 passes through its later units.
    for (const QChar c : text) {
        if (c.unicode() >= 0xA9)
            return true;
    }
    return false;
}

template<typename Visit> void forEachCluster(const QString& text, Visit visit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        // The finder answers -1 when it has no further boundary. Taking the rest as one cluster
        // keeps the loop moving forward, so it ends.
        if (end <= start)
            end = text.size();
        visit(start, end - start);
        start = end;
    }
}

// One test drawing: straight RGBA of a 240 × 96 picture and the drawn text's width.
struct Drawn {
    QImage pixels;
    double width = 0;

    bool anyInk() const
    {
        for (int y = 0; y < pixels.height(); ++y) {
            const uchar* row = pixels.constScanLine(y);
            for (int x = 0; x < pixels.width(); ++x) {
                if (row[x * 4 + 3] > 40)
                    return true;
            }
        }
        return false;
    }
    // Pixels inked in a colour other than the magenta the test draws in.
    int ownColour() const
    {
        int count = 0;
        for (int y = 0; y < pixels.height(); ++y) {
            const uchar* row = pixels.constScanLine(y);
            for (int x = 0; x < pixels.width(); ++x) {
                const uchar* p = row + x * 4;
                // The text is drawn in (255, 0, 255), with a tolerance of 40 per channel: (230,
                // 20, 230) still counts as magenta, (255, 200, 0) as a colour of the glyph's own.
                if (p[3] > 40 && (p[0] < 215 || p[1] > 40 || p[2] < 215))
                    ++count;
            }
        }
        return count;
    }
    bool sameAs(const Drawn& other) const { return pixels == other.pixels; }
};

Drawn drawn(const QString& text)
{
    QFont font;
    font.setFamilies(colourEmojiFamilies());
    font.setPixelSize(48);
    QTextLayout layout(text, font);
    QTextCharFormat format;
    format.setForeground(QColor(255, 0, 255));
    layout.setFormats({ QTextLayout::FormatRange { 0, static_cast<int>(text.size()), format } });
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setPosition(QPointF(0, (48 * 1.2 - line.height()) / 2));
    layout.endLayout();
    QImage canvas(240, 96, QImage::Format_RGBA8888_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        layout.draw(&painter, QPointF(8, 8));
    }
    // Straight alpha is needed for the colour test: premultiplied, a half transparent magenta edge
    // would read about (128, 0, 128) and pass for another colour.
    return Drawn { canvas.convertToFormat(QImage::Format_RGBA8888), line.isValid() ? line.naturalTextWidth() : 0 };
}

const Drawn& noGlyphDrawn()
{
    // U+1FFFD is unassigned, so this drawing shows what the device puts in place of a glyph it
    // lacks. It is made once and compared pixel by pixel.
    static const Drawn missing = drawn(QString::fromUcs4(U"\U0001FFFD", 1));
    return missing;
}

bool deviceHasColour()
{
    static const bool colour = drawn(QString::fromUcs4(U"\U0001F600", 1)).ownColour() > 40;
    return colour;
}

// 81.6 px, the widest a single glyph may be; two glyphs of 48 px side by side already take 96.
constexpr double wholeWidth = 48 * 1.7;

} // namespace

EmojiDraw EmojiSupport::classify(const QString& cluster)
{
    const Drawn d = drawn(cluster);
    if (!d.anyInk() || d.sameAs(noGlyphDrawn()))
        return EmojiDraw::missing;
    const bool colourful = d.ownColour() > 40;
    const QList<uint> points = cluster.toUcs4();
    const uint first = points.value(0);
    // A flag without a glyph falls back to its letters, so a pair of regional indicators is whole
    // only when coloured and no wider than one glyph.
    if (first >= 0x1F1E6 && first <= 0x1F1FF)
        return colourful && d.width <= wholeWidth ? EmojiDraw::whole : EmojiDraw::parts;
    // Tag characters spell out a flag behind a base emoji. A font without that flag may show the
    // base alone, so a drawing equal to the base's does not count as whole.
    if (std::any_of(points.begin(), points.end(), [](uint c) { return c >= 0xE0020 && c <= 0xE007F; })) {
        const char32_t base = first;
        return colourful && !drawn(QString::fromUcs4(&base, 1)).sameAs(d) ? EmojiDraw::whole : EmojiDraw::parts;
    }
    // From U+1F000 up, a drawing without colour on a device that has colour emoji is taken as
    // missing. Older symbols such as U+2764 may stay monochrome.
    if (!colourful && first >= 0x1F000 && deviceHasColour())
        return EmojiDraw::missing;
    if (d.width <= wholeWidth)
        return EmojiDraw::whole;
    // Too wide for one glyph, so the cluster fell apart. Each visible member is drawn alone, and
    // one without a glyph makes the whole cluster missing. U+1F468 U+200D U+1F4BB leads to two
    // drawings, as the joiner is skipped.
    for (const uint c : points) {
        if (c < 0x2190 || c == 0x200D || c == 0xFE0F || (c >= 0x1F3FB && c <= 0x1F3FF))
            continue;
        const char32_t one = c;
        const Drawn part = drawn(QString::fromUcs4(&one, 1));
        if (!part.anyInk() || part.sameAs(noGlyphDrawn()))
            return EmojiDraw::missing;
    }
    return EmojiDraw::parts;
}

EmojiDraw EmojiSupport::probe(const QString& cluster)
{
    if (const auto answer = known(cluster))
        return *answer;
    const EmojiDraw answer = classify(cluster);
    remember(cluster, answer);
    return answer;
}

const QStringList& colourEmojiFamilies()
{
    static const QStringList families { QStringLiteral("Segoe UI Emoji"), QStringLiteral("Apple Color Emoji"),
        QStringLiteral("Noto Color Emoji") };
    return families;
}

CardTextStyle emojiStyleOf(const CardTextStyle& style)
{
    auto out = style;
    out.family = colourEmojiFamilies().first();
    out.fallbackFamilies = colourEmojiFamilies().mid(1);
    out.weight = 400;
    out.italic = false;
    out.variations.clear();
    return out;
}

QList<EmojiRun> emojiRuns(const QString& text)
{
    QList<EmojiRun> runs;
    if (!mayHoldEmoji(text))
        return runs;
    bool any = false;
    forEachCluster(text, [&](qsizetype start, qsizetype length) {
        const bool emoji = EmojiClusters::showsAsEmoji(QStringView(text).mid(start, length));
        any = any || emoji;
        // Neighbours of the same kind merge. "Hi 😀😀!" gives plain (0, 3), emoji (3, 4) and plain
        // (7, 1), counted in UTF-16 units.
        if (!runs.isEmpty() && runs.last().emoji == emoji)
            runs.last().length += length;
        else
            runs.append(EmojiRun { start, length, emoji });
    });
    if (!any)
        runs.clear();
    return runs;
}

QStringList emojiClustersOf(const QString& text)
{
    QStringList clusters;
    if (!mayHoldEmoji(text))
        return clusters;
    forEachCluster(text, [&](qsizetype start, qsizetype length) {
        const QStringView cluster = QStringView(text).mid(start, length);
        if (EmojiClusters::showsAsEmoji(cluster))
            clusters.append(cluster.toString());
    });
    return clusters;
}

QHash<QString, EmojiDraw>& EmojiSupport::knownDraws()
{
    static QHash<QString, EmojiDraw> draws;
    return draws;
}

const QHash<QString, EmojiDraw>& EmojiSupport::readDraws()
{
    // A layout on a worker reads the copy its job took on the main thread.
    if (const LayoutSnapshot* snapshot = LayoutSnapshotScope::current())
        return snapshot->emojiDraws;
    return knownDraws();
}

std::optional<EmojiDraw> EmojiSupport::known(const QString& cluster)
{
    const auto& draws = readDraws();
    const auto it = draws.constFind(cluster);
    if (it == draws.cend())
        return std::nullopt;
    return *it;
}

void EmojiSupport::remember(const QString& cluster, EmojiDraw draw)
{
    knownDraws().insert(cluster, draw);
}

QString EmojiSupport::withoutMissing(const QString& text)
{
    if (readDraws().isEmpty() || !mayHoldEmoji(text))
        return text;
    QString out;
    bool dropped = false;
    forEachCluster(text, [&](qsizetype start, qsizetype length) {
        const QString cluster = text.mid(start, length);
        // A cluster never probed has no answer, which is unequal to `missing`, so it stays in the
        // text.
        if (known(cluster) == EmojiDraw::missing && EmojiClusters::showsAsEmoji(cluster)) {
            dropped = true;
            return;
        }
        out += cluster;
    });
    return dropped ? out : text;
}

QSet<QString>& EmojiSupport::reported()
{
    static QSet<QString> given;
    return given;
}

QString EmojiSupport::nameOf(const QString& cluster)
{
    QString bare = cluster;
    // Without the variation selector, U+2764 U+FE0F counts as one character and gets its Unicode
    // name.
    bare.remove(QChar(0xFE0F));
    const QList<uint> points = bare.toUcs4();
    if (points.isEmpty())
        return QStringLiteral("U+FE0F");
    if (points.size() == 1) {
        char name[256];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length
            = u_charName(UChar32(points.first()), U_UNICODE_CHAR_NAME, name, int32_t(sizeof name), &status);
        if (U_SUCCESS(status) && length > 0 && length < int32_t(sizeof name))
            return u'"' + QString::fromLatin1(name, length).toLower() + u'"';
    }
    return QStringLiteral("U+") + QString::number(points.first(), 16).toUpper();
}

QStringList EmojiSupport::prepare(const QString& text, const QString& usage)
{
    QStringList warnings;
    QStringList seen;
    for (const QString& cluster : emojiClustersOf(text)) {
        if (seen.contains(cluster))
            continue;
        seen << cluster;
        const EmojiDraw draw = probe(cluster);
        if (draw == EmojiDraw::whole)
            continue;
        // The usage is part of the key, so an emoji already reported for one usage is reported
        // again for another.
        const QString key = cluster + u'|' + usage;
        if (reported().contains(key))
            continue;
        reported().insert(key);
        const QString name = nameOf(cluster);
        if (draw == EmojiDraw::missing)
            warnings << QStringLiteral("This device cannot draw the emoji %1, so %2 leaves it out. The text of the "
                                       "post keeps it.")
                            .arg(name, usage);
        else
            warnings << QStringLiteral("This device draws the emoji %1 in pieces, and %2 shows it that way. The "
                                       "text of the post keeps it whole.")
                            .arg(name, usage);
    }
    return warnings;
}

} // namespace pelmora
