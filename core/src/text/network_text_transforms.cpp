#include "text/network_text_transforms.h"

#include "characters/kaomoji.h"
#include "model/platform_descriptor.h"

#include <QHash>

#include <algorithm>
#include <map>
#include <vector>

namespace pelmora {

namespace {

bool hasAsciiPunctuation(QStringView text)
{
    return std::any_of(
        text.begin(), text.end(), [](QChar c) { return NetworkTextTransforms::isAsciiPunctuation(c.unicode()); });
}

// The marked kaomoji with an index by their first two code units, so one pass over a text finds every
// occurrence (most faces start with "(", so one unit alone would leave hundreds to compare).
struct KaomojiIndex {
    QStringList marked;
    QHash<quint32, QList<int>> byFirstUnits; // indices into `marked`, in its order
    QList<int> single; // one-unit faces, if the list ever has one

    static quint32 key(char16_t first, char16_t second) { return (quint32(first) << 16) | second; }

    KaomojiIndex()
    {
        for (const QString& k : allKaomoji()) {
            if (hasAsciiPunctuation(k))
                marked << k;
        }
        std::stable_sort(
            marked.begin(), marked.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (int i = 0; i < marked.size(); ++i) {
            if (marked[i].size() == 1)
                single.push_back(i);
            else
                byFirstUnits[key(marked[i][0].unicode(), marked[i][1].unicode())].push_back(i);
        }
    }
};

const KaomojiIndex& kaomojiIndex()
{
    static const KaomojiIndex index;
    return index;
}

// Whether the span overlaps one of the ranges, which are sorted by start and do not overlap each other.
bool overlapsAny(const QList<TextSpan>& sorted, const TextSpan& span)
{
    // The first range that ends after the span starts is the only one that can overlap it first.
    const auto it
        = std::partition_point(sorted.begin(), sorted.end(), [&](const TextSpan& r) { return r.end <= span.start; });
    return it != sorted.end() && it->start < span.end;
}

QList<TextSpan> spansOutsideCode(const QString& text)
{
    return NetworkTextTransforms::kaomojiSpans(text, true);
}

} // namespace

QString NetworkTextTransforms::adapt(const QString& text, const PlatformDescriptor& descriptor)
{
    return adaptTo(text, dialectOf(descriptor));
}

MarkdownDialect NetworkTextTransforms::dialectOf(const PlatformDescriptor& descriptor)
{
    return dialectFor(descriptor.id, descriptor.text.rendersEmphasis);
}

MarkdownDialect NetworkTextTransforms::dialectFor(const QString& platformId, bool rendersEmphasis)
{
    if (!rendersEmphasis)
        return MarkdownDialect::none;
    if (platformId == u"telegram" || platformId == u"matrix")
        return MarkdownDialect::chat;
    if (platformId == u"misskey")
        return MarkdownDialect::mfm;
    // reddit, lemmy, devto, hashnode, writefreely, micropub, discord, emdash and every other id.
    return MarkdownDialect::commonMark;
}

QString NetworkTextTransforms::adaptTo(const QString& text, MarkdownDialect dialect)
{
    switch (dialect) {
    case MarkdownDialect::commonMark:
        return escapeKaomojiForCommonMark(text);
    case MarkdownDialect::mfm:
        return plainKaomojiForMfm(text);
    case MarkdownDialect::none:
    case MarkdownDialect::chat:
        break;
    }
    return text;
}

const QStringList& NetworkTextTransforms::markedKaomoji()
{
    return kaomojiIndex().marked;
}

QList<TextSpan> NetworkTextTransforms::codeRanges(const QString& text)
{
    // ```[\s\S]*?(?:```|$) — `$` without the m flag is the end of the text only.
    QList<TextSpan> fences;
    const QString fence = QStringLiteral("```");
    for (qsizetype from = 0;;) {
        const qsizetype open = text.indexOf(fence, from);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(fence, open + 3);
        const qsizetype end = close < 0 ? text.size() : close + 3;
        fences.push_back({ open, end });
        from = end;
    }
    // `[^`\n]+` — a backtick, at least one character that is neither a backtick nor a line feed, a backtick.
    QList<TextSpan> ranges = fences;
    const qsizetype size = text.size();
    for (qsizetype from = 0; from < size;) {
        const qsizetype open = text.indexOf(u'`', from);
        if (open < 0)
            break;
        qsizetype j = open + 1;
        while (j < size && text[j] != u'`' && text[j] != u'\n')
            ++j;
        if (j < size && text[j] == u'`' && j > open + 1) {
            const TextSpan span { open, j + 1 };
            if (!overlapsAny(fences, span))
                ranges.push_back(span);
            from = j + 1;
        } else {
            from = open + 1;
        }
    }
    return ranges;
}

QList<TextSpan> NetworkTextTransforms::kaomojiSpans(const QString& text, bool skipCode)
{
    if (!hasAsciiPunctuation(text))
        return {};
    const KaomojiIndex& index = kaomojiIndex();

    // Every occurrence, found in one pass; then taken kaomoji by kaomoji (longest first) and, within one,
    // from left to right, each kept unless it overlaps one kept before.
    std::vector<std::pair<int, qsizetype>> occurrences;
    const QStringView view(text);
    for (qsizetype j = 0; j < text.size(); ++j) {
        for (int k : index.single) {
            if (text[j] == index.marked[k][0])
                occurrences.emplace_back(k, j);
        }
        if (j + 1 == text.size())
            break;
        const auto bucket = index.byFirstUnits.constFind(KaomojiIndex::key(text[j].unicode(), text[j + 1].unicode()));
        if (bucket == index.byFirstUnits.cend())
            continue;
        for (int k : *bucket) {
            if (view.mid(j).startsWith(index.marked[k]))
                occurrences.emplace_back(k, j);
        }
    }
    std::sort(occurrences.begin(), occurrences.end());

    std::map<qsizetype, qsizetype> kept; // start → end, never overlapping
    for (const auto& [k, j] : occurrences) {
        const TextSpan span { j, j + index.marked[k].size() };
        auto after = kept.upper_bound(span.start);
        if (after != kept.end() && after->first < span.end)
            continue;
        if (after != kept.begin() && std::prev(after)->second > span.start)
            continue;
        kept.emplace(span.start, span.end);
    }
    QList<TextSpan> spans;
    spans.reserve(static_cast<qsizetype>(kept.size()));
    for (const auto& [start, end] : kept)
        spans.push_back({ start, end });
    if (!skipCode || spans.isEmpty())
        return spans;

    // Code is found in a copy with the kaomoji masked, so a backtick inside a kaomoji opens no code.
    QString masked = text;
    for (const TextSpan& span : spans)
        std::fill(masked.begin() + span.start, masked.begin() + span.end, QChar(u'x'));
    QList<TextSpan> code = codeRanges(masked);
    std::sort(code.begin(), code.end(), [](const TextSpan& a, const TextSpan& b) { return a.start < b.start; });
    QList<TextSpan> outside;
    for (const TextSpan& span : spans) {
        if (!overlapsAny(code, span))
            outside.push_back(span);
    }
    return outside;
}

QString NetworkTextTransforms::escapeKaomojiForCommonMark(const QString& text)
{
    const QList<TextSpan> spans = spansOutsideCode(text);
    if (spans.isEmpty())
        return text;
    QString out;
    out.reserve(text.size() + text.size() / 4);
    qsizetype last = 0;
    for (const TextSpan& span : spans) {
        out += QStringView(text).mid(last, span.start - last);
        for (qsizetype i = span.start; i < span.end; ++i) {
            if (isAsciiPunctuation(text[i].unicode()))
                out += u'\\';
            out += text[i];
        }
        last = span.end;
    }
    out += QStringView(text).mid(last);
    return out;
}

QString NetworkTextTransforms::plainKaomojiForMfm(const QString& text)
{
    QList<TextSpan> spans = spansOutsideCode(text);
    spans.removeIf([&](const TextSpan& span) {
        const QStringView k = QStringView(text).mid(span.start, span.end - span.start);
        return std::none_of(k.begin(), k.end(), [](QChar c) { return isMfmMarkup(c.unicode()); });
    });
    if (spans.isEmpty())
        return text;
    QString out;
    out.reserve(text.size() + spans.size() * 15);
    qsizetype last = 0;
    for (const TextSpan& span : spans) {
        out += QStringView(text).mid(last, span.start - last);
        out += QStringLiteral("<plain>");
        out += QStringView(text).mid(span.start, span.end - span.start);
        out += QStringLiteral("</plain>");
        last = span.end;
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace pelmora
