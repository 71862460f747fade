#include "media/emoji_support.h"

#include "text/emoji_clusters.h"

#include <QTextBoundaryFinder>

namespace pelmora {

namespace {

bool mayHoldEmoji(const QString& text)
{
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
        if (end <= start)
            end = text.size();
        visit(start, end - start);
        start = end;
    }
}

} // namespace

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

std::optional<EmojiDraw> EmojiSupport::known(const QString& cluster)
{
    const auto it = knownDraws().constFind(cluster);
    if (it == knownDraws().cend())
        return std::nullopt;
    return *it;
}

void EmojiSupport::remember(const QString& cluster, EmojiDraw draw)
{
    knownDraws().insert(cluster, draw);
}

QString EmojiSupport::withoutMissing(const QString& text)
{
    if (knownDraws().isEmpty() || !mayHoldEmoji(text))
        return text;
    QString out;
    bool dropped = false;
    forEachCluster(text, [&](qsizetype start, qsizetype length) {
        const QString cluster = text.mid(start, length);
        if (known(cluster) == EmojiDraw::missing && EmojiClusters::showsAsEmoji(cluster)) {
            dropped = true;
            return;
        }
        out += cluster;
    });
    return dropped ? out : text;
}

} // namespace pelmora
