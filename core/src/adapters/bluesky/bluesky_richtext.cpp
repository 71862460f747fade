/*
 * Finds the links, mentions and hashtags in a post text and turns them into facets, which tell
 * Bluesky which bytes of the UTF-8 text are clickable. Links claim their ranges first; regular
 * expressions then propose mentions and tags, which are cleaned, checked and kept where no earlier
 * span lies. The UTF-16 ranges become byte offsets only when the facets are built. The handles
 * found are the keys of the map that the facets need, so they have to be looked up before that
 * step.
 */
#include "adapters/bluesky/bluesky_richtext.h"

#include "text/text_counter.h"
#include "text/url_detector.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace pelmora {

namespace {

// White space as the app's own facet detection sees it (JavaScript's \s), so that both split tags alike.
#define PELMORA_BSKY_SPACE                                                                                             \
    u"\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}"
// Invisible characters that end a tag although they are not white space.
#define PELMORA_BSKY_SEPARATORS u"\\x{00AD}\\x{2060}\\x{200A}\\x{200B}\\x{200C}\\x{200D}\\x{20E2}"

const QRegularExpression& mentionPattern()
{
    static const QRegularExpression pattern(QStringLiteral(u"(^|[" PELMORA_BSKY_SPACE u"(])@([a-zA-Z0-9.-]+)"));
    return pattern;
}

const QRegularExpression& handlePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(u"^([a-zA-Z0-9]([a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?\\.)+[a-zA-Z]([a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?$"));
    return pattern;
}

const QRegularExpression& trailingPunctuation()
{
    static const QRegularExpression pattern(QStringLiteral(u"\\p{P}+$"));
    return pattern;
}

const QRegularExpression& tagPattern()
{
    // The body needs at least one character that is neither digit nor punctuation: "#2024" leaves
    // the second group empty, "#2024a" fills it. The group is optional, so callers must test its
    // length. The lookahead refuses a variation selector right after the sign, as in the keycap
    // emoji.
    static const QRegularExpression pattern(
        QStringLiteral(u"(^|[" PELMORA_BSKY_SPACE u"])[#\\x{FF03}]"
                       u"((?!\\x{FE0F})[^" PELMORA_BSKY_SPACE PELMORA_BSKY_SEPARATORS u"]*"
                       u"[^0-9\\p{P}" PELMORA_BSKY_SPACE PELMORA_BSKY_SEPARATORS u"]+"
                       u"[^" PELMORA_BSKY_SPACE PELMORA_BSKY_SEPARATORS u"]*)?"));
    return pattern;
}

#undef PELMORA_BSKY_SPACE
#undef PELMORA_BSKY_SEPARATORS

// Must accept the same characters as the white space list in the patterns above; 0x09 to 0x0D
// covers its first five.
bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A)
        || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

/// The tag of a body: white space trimmed off both ends, then one trailing run of punctuation.
QString cleanTag(QStringView body)
{
    qsizetype from = 0;
    qsizetype to = body.size();
    while (from < to && isSpace(body[from]))
        ++from;
    while (to > from && isSpace(body[to - 1]))
        --to;
    QString tag = body.mid(from, to - from).toString();
    // Only the run at the very end goes: "rock-n-roll!!" becomes "rock-n-roll".
    const auto punct = trailingPunctuation().match(tag);
    if (punct.hasMatch())
        tag.truncate(punct.capturedStart());
    return tag;
}

bool overlapsAny(const QList<BlueskySpan>& spans, qsizetype start, qsizetype end)
{
    // Both ranges exclude their end, so spans that merely touch, such as 0-5 and 5-9, do not
    // overlap.
    return std::any_of(
        spans.begin(), spans.end(), [&](const BlueskySpan& s) { return s.start < end && start < s.end; });
}

} // namespace

QString BlueskySpan::toString() const
{
    return enumName(kind) + u'(' + QString::number(start) + u'-' + QString::number(end) + u": " + value + u')';
}

QList<BlueskySpan> BlueskyRichText::detect(QStringView text)
{
    QList<BlueskySpan> spans;
    for (const UrlMatch& link : UrlDetector::find(text))
        spans.append({ BlueskySpanKind::link, link.start, link.end, link.normalized() });

    auto mentions = mentionPattern().globalMatch(text);
    while (mentions.hasNext()) {
        const auto match = mentions.next();
        QString handle = match.captured(2);
        // The pattern also swallows a full stop that ends the sentence; it has to go before the
        // handle is checked.
        while (handle.endsWith(u'.') || handle.endsWith(u'-'))
            handle.chop(1);
        if (!handle.contains(u'.') || !handlePattern().match(handle).hasMatch())
            continue;
        // The match may begin with the character before the @, so its length is skipped. In "Hi
        // @team.example.com." the match begins at 2, the span at 3, and the end is 3 + 1 + 16 =
        // 20, which leaves the final full stop out.
        const qsizetype start = match.capturedStart() + match.capturedLength(1);
        const qsizetype end = start + 1 + handle.size();
        if (!overlapsAny(spans, start, end))
            spans.append({ BlueskySpanKind::mention, start, end, handle.toLower() });
    }

    auto tags = tagPattern().globalMatch(text);
    while (tags.hasNext()) {
        const auto match = tags.next();
        if (match.capturedLength(2) == 0)
            continue;
        const QString tag = cleanTag(match.capturedView(2));
        if (tag.isEmpty() || TextCounter::graphemes(tag) > maxTagGraphemes || TextCounter::utf8Bytes(tag) > maxTagBytes)
            continue;
        const qsizetype start = match.capturedStart() + match.capturedLength(1);
        // Counts the cleaned tag, so trailing punctuation stays outside the span. The 1 fits both
        // number signs, as U+FF03 is also a single UTF-16 unit.
        const qsizetype end = start + 1 + tag.size();
        if (!overlapsAny(spans, start, end))
            spans.append({ BlueskySpanKind::tag, start, end, tag });
    }

    std::stable_sort(
        spans.begin(), spans.end(), [](const BlueskySpan& a, const BlueskySpan& b) { return a.start < b.start; });
    return spans;
}

Json BlueskyRichText::facets(QStringView text, const QHash<QString, QString>& dids)
{
    Json result = Json::array();
    // Spans come sorted, so the byte count runs forward once over the text.
    qsizetype counted = 0;
    qint64 bytes = 0;
    const auto bytesBefore = [&](qsizetype position) {
        // A position behind the last one cannot be reached by adding, so the count starts again
        // from the beginning of the text.
        if (position < counted) {
            counted = 0;
            bytes = 0;
        }
        bytes += TextCounter::utf8Bytes(text.mid(counted, position - counted));
        counted = position;
        return bytes;
    };
    for (const BlueskySpan& span : detect(text)) {
        Json feature;
        switch (span.kind) {
        case BlueskySpanKind::link:
            feature = { { "$type", "app.bsky.richtext.facet#link" }, { "uri", span.value } };
            break;
        case BlueskySpanKind::mention: {
            // Span values are lower-cased, so the keys of the map must be too. The continue below
            // leaves the switch and moves on to the next span; the byte count catches up at the
            // next call.
            const auto did = dids.constFind(span.value);
            if (did == dids.cend())
                continue;
            feature = { { "$type", "app.bsky.richtext.facet#mention" }, { "did", *did } };
            break;
        }
        case BlueskySpanKind::tag:
            feature = { { "$type", "app.bsky.richtext.facet#tag" }, { "tag", span.value } };
            break;
        }
        // The start is asked for before the end to keep the count running forward. In "é #art" the
        // tag spans units 2 to 6: "é" takes two bytes and the space one, giving 3, and four more
        // bytes give 7.
        const qint64 byteStart = bytesBefore(span.start);
        const qint64 byteEnd = bytesBefore(span.end);
        result.push_back({ { "index", { { "byteStart", byteStart }, { "byteEnd", byteEnd } } },
            { "features", Json::array({ feature }) } });
    }
    return result;
}

QStringList BlueskyRichText::mentionedHandles(QStringView text)
{
    QStringList handles;
    QSet<QString> seen;
    for (const BlueskySpan& span : detect(text)) {
        // The set answers whether a handle was seen, the list keeps the order. Values are already
        // lower-cased, so two spellings that differ in case count once.
        if (span.kind == BlueskySpanKind::mention && !seen.contains(span.value)) {
            seen.insert(span.value);
            handles.append(span.value);
        }
    }
    return handles;
}

QStringList BlueskyRichText::overlongTags(QStringView text)
{
    QStringList result;
    // Scans the text itself, because detect has already dropped the tags wanted here.
    auto tags = tagPattern().globalMatch(text);
    while (tags.hasNext()) {
        const auto match = tags.next();
        if (match.capturedLength(2) == 0)
            continue;
        const QString tag = cleanTag(match.capturedView(2));
        // The length is that of the cleaned tag, but the body is returned with its punctuation: 64
        // letters and a "!" are not reported, 65 letters and a "!" are. Repeated tags are listed
        // each time.
        if (!tag.isEmpty() && TextCounter::graphemes(tag) > maxTagGraphemes)
            result.append(match.captured(2));
    }
    return result;
}

} // namespace pelmora
