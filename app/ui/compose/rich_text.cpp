#include "ui/compose/rich_text.h"

#include "characters/graphemes.h"
#include "text/emoji_clusters.h"
#include "text/url_detector.h"
#include "theme/pm_colors.h"

#include <QFont>
#include <QRegularExpression>

#include <algorithm>
#include <iterator>

namespace pelmora {
namespace {

// Both patterns come from JavaScript, where \w is ASCII in every mode; PCRE2 would widen \w under
// UseUnicodePropertiesOption, so it is spelled out, and the option stays off (\p{..} needs none).
// Hashtags, JavaScript with the "u" flag: /(?<![\w#&])#[\p{L}\p{N}_]*[\p{L}_][\p{L}\p{N}_]*/gu
const QRegularExpression& hashtagPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?<![A-Za-z0-9_#&])#[\\p{L}\\p{N}_]*[\\p{L}_][\\p{L}\\p{N}_]*"));
    return pattern;
}

// Mentions, JavaScript without Unicode mode:
// /(?<![\w@/])@[A-Za-z0-9_][A-Za-z0-9_.-]*(?:@[A-Za-z0-9.-]+\.[A-Za-z]{2,})?/g
// Every class is ASCII, so matching code points (PCRE2) instead of code units (JavaScript) changes nothing:
// the character before a match is refused or not alike.
const QRegularExpression& mentionPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?<![A-Za-z0-9_@/])@[A-Za-z0-9_][A-Za-z0-9_.-]*(?:@[A-Za-z0-9.-]+\\.[A-Za-z]{2,})?"));
    return pattern;
}

// PCRE2 refuses a subject with an unpaired surrogate outright (no match at all), where JavaScript takes it
// as one more character that is neither letter nor digit. U+FFFD is such a character too; the copy keeps
// every offset. Returns the text itself when it is well formed.
QStringView wellFormedSubject(QStringView text, QString& copy)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (copy.isEmpty())
            copy = text.toString();
        copy[i] = QChar(QChar::ReplacementCharacter);
    }
    return copy.isEmpty() ? text : QStringView(copy);
}

// Adds the entity at its place in the sorted list, unless it overlaps one already there. Entities in the
// list never overlap, so only the one before the place and the one at it can.
void addUnlessOverlapping(QList<TextEntity>& sorted, const TextEntity& entity)
{
    const auto at = std::lower_bound(
        sorted.begin(), sorted.end(), entity.start, [](const TextEntity& e, int start) { return e.start < start; });
    if (at != sorted.end() && at->start < entity.end)
        return;
    if (at != sorted.begin() && std::prev(at)->end > entity.start)
        return;
    sorted.insert(at, entity);
}

void addPatternMatches(
    QList<TextEntity>& sorted, const QRegularExpression& pattern, QStringView subject, EntityKind kind)
{
    // the subject is well formed already: checking it again per call would read it twice
    QRegularExpressionMatchIterator it = pattern.globalMatch(
        subject, 0, QRegularExpression::NormalMatch, QRegularExpression::DontCheckSubjectStringMatchOption);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        addUnlessOverlapping(sorted, { int(match.capturedStart()), int(match.capturedEnd()), kind });
    }
}

// Only the characters that stand alone as clusters and are never emoji: a piece made of them alone
// (most text) needs no cluster walk.
bool mayHoldEmojiCluster(QStringView piece)
{
    return std::any_of(piece.begin(), piece.end(), [](QChar c) { return !isSimpleClusterUnit(c.unicode()); });
}

// The plain runs of a piece of text between entities: emoji set apart, the rest as it comes.
void plainRuns(QStringView text, int start, int end, QList<HighlightRun>& runs)
{
    const QStringView piece = text.mid(start, end - start);
    if (!mayHoldEmojiCluster(piece)) {
        runs.append({ start, end, std::nullopt, false });
        return;
    }
    int runStart = start;
    bool runIsEmoji = false;
    GraphemeWalker walker(piece);
    qsizetype clusterStart = 0;
    for (qsizetype clusterEnd = walker.next(); clusterEnd >= 0; clusterEnd = walker.next()) {
        const bool emoji = EmojiClusters::showsAsEmoji(piece.mid(clusterStart, clusterEnd - clusterStart));
        const int at = start + int(clusterStart);
        if (emoji != runIsEmoji && at > runStart) {
            runs.append({ runStart, at, std::nullopt, runIsEmoji });
            runStart = at;
        }
        runIsEmoji = emoji;
        clusterStart = clusterEnd;
    }
    runs.append({ runStart, end, std::nullopt, runIsEmoji });
}

} // namespace

QList<TextEntity> findEntities(QStringView text)
{
    QList<TextEntity> entities;
    for (const UrlSpan& link : UrlDetector::findSpans(text))
        entities.append({ int(link.start), int(link.end), EntityKind::link });
    const bool hasHash = text.contains(u'#');
    const bool hasAt = text.contains(u'@');
    if (!hasHash && !hasAt)
        return entities;
    QString copy;
    const QStringView subject = wellFormedSubject(text, copy);
    if (hasHash)
        addPatternMatches(entities, hashtagPattern(), subject, EntityKind::hashtag);
    if (hasAt)
        addPatternMatches(entities, mentionPattern(), subject, EntityKind::mention);
    return entities;
}

QList<HighlightRun> highlightRuns(QStringView text)
{
    QList<HighlightRun> runs;
    int offset = 0;
    for (const TextEntity& entity : findEntities(text)) {
        if (offset < entity.start)
            plainRuns(text, offset, entity.start, runs);
        runs.append({ entity.start, entity.end, entity.kind, false });
        offset = entity.end;
    }
    if (offset < text.size())
        plainRuns(text, offset, int(text.size()), runs);
    return runs;
}

QString emojiFontFamily()
{
    return QStringLiteral("Noto Color Emoji");
}

HighlightColors HighlightColors::of(const PmColors& colors)
{
    return { colors.info.toQColor(), colors.accent.toQColor() };
}

QTextCharFormat entityFormat(EntityKind kind, const HighlightColors& colors)
{
    QTextCharFormat format;
    switch (kind) {
    case EntityKind::link: {
        format.setForeground(colors.info);
        format.setFontUnderline(true);
        QColor underline = colors.info;
        underline.setAlphaF(underline.alphaF() * 0.5f);
        format.setUnderlineColor(underline);
        break;
    }
    case EntityKind::hashtag:
    case EntityKind::mention:
        format.setForeground(colors.accent);
        format.setFontWeight(QFont::DemiBold);
        break;
    }
    return format;
}

QTextCharFormat emojiFormat(const QString& family)
{
    QTextCharFormat format;
    format.setFontFamilies(QStringList { family });
    return format;
}

QList<HighlightSpan> highlightSpans(QStringView text, const QTextCharFormat& base, const HighlightColors& colors)
{
    const QList<HighlightRun> runs = highlightRuns(text);
    QList<HighlightSpan> spans;
    spans.reserve(runs.size());
    // A piece with emoji is given as the emoji runs over the base style, its text included. Within a piece
    // plain and emoji runs alternate, so a plain run of such a piece has an emoji run beside it.
    const auto besideEmoji
        = [&](qsizetype i) { return (i > 0 && runs[i - 1].emoji) || (i + 1 < runs.size() && runs[i + 1].emoji); };
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const HighlightRun& run = runs[i];
        HighlightSpan span { text.mid(run.start, run.end - run.start).toString(), QTextCharFormat() };
        if (run.entity) {
            span.format = base;
            span.format.merge(entityFormat(*run.entity, colors));
        } else if (run.emoji) {
            span.format = base;
            span.format.merge(emojiFormat());
        } else if (besideEmoji(i)) {
            span.format = base;
        }
        spans.append(std::move(span));
    }
    return spans;
}

QList<HighlightSpan> highlightSpans(QStringView text, const QTextCharFormat& base, const PmColors& colors)
{
    return highlightSpans(text, base, HighlightColors::of(colors));
}

} // namespace pelmora
