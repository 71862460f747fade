#include "text/text_counter.h"

#include "characters/graphemes.h"
#include "text/emoji_clusters.h"
#include "text/text_entities.h"
#include "text/text_memo.h"
#include "text/url_detector.h"

#include <QRegularExpression>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace pelmora {
namespace {

// Code points of a stretch with each remote mention shortened to "@" and its user name (all ASCII, so the
// saving is the match's length less the at sign and the user name).
qint64 codePointsShortened(QStringView stretch, bool fullMentions)
{
    qint64 count = TextCounter::codePoints(stretch);
    if (fullMentions || stretch.count(u'@') < 2)
        return count;
    auto it = TextEntities::remoteMentionPattern().globalMatch(stretch);
    while (it.hasNext()) {
        const auto match = it.next();
        count -= match.capturedLength(0) - 1 - match.capturedLength(1);
    }
    return count;
}

bool weighsOne(char32_t cp)
{
    return cp <= 0x10FF || (cp >= 0x2000 && cp <= 0x200D) || (cp >= 0x2010 && cp <= 0x201F)
        || (cp >= 0x2032 && cp <= 0x2037);
}

// In hundredths: an emoji sequence weighs 200, any other cluster 100 or 200 per code point. Kept out of
// line, so the loop of segmentWeight keeps its figures in registers.
Q_NEVER_INLINE qint64 clusterWeight(QStringView stretch)
{
    qint64 weight = 0;
    GraphemeWalker walker(stretch);
    qsizetype start = 0;
    for (qsizetype end = walker.next(); end >= 0; end = walker.next()) {
        const QStringView cluster = stretch.mid(start, end - start);
        if (cluster.size() > 1 && EmojiClusters::isSequence(cluster)) {
            weight += 200;
        } else {
            for (qsizetype i = 0; i < cluster.size();) {
                qsizetype units = 1;
                weight += weighsOne(codePointAt(cluster, i, &units)) ? 100 : 200;
                i += units;
            }
        }
        start = end;
    }
    return weight;
}

// Every emoji sequence holds one of these code units: a keycap needs U+20E3, a flag and the modifiers and
// tags lie outside the BMP, and any other sequence needs U+200D, U+20E3, U+FE0F or one of those
// (EmojiClusters::isSequence).
bool mayJoinASequence(char16_t c)
{
    return c == 0x200D || c == 0x20E3 || c == 0xFE0F || QChar::isSurrogate(c);
}

// A stretch without any of those units: each of its code units is a code point weighed on its own.
qint64 plainWeight(QStringView stretch)
{
    qint64 weight = 0;
    for (QChar c : stretch)
        weight += weighsOne(c.unicode()) ? 100 : 200;
    return weight;
}

// In hundredths, the same as clusterWeight over the whole stretch. Away from the units that may join an
// emoji sequence every cluster weighs per code point, however it is made up, so only the text around
// each such unit is walked cluster by cluster: from the certain boundary before it to the one after.
qint64 segmentWeight(QStringView stretch)
{
    const char16_t* const units = stretch.utf16();
    const qsizetype size = stretch.size();
    qint64 weight = 0;
    qsizetype walkedTo = 0; // the end of the last stretch walked
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = units[i];
        if (c <= 0x10FF) { // nearly every letter of the common scripts
            weight += 100;
            continue;
        }
        if (!mayJoinASequence(c)) {
            weight += weighsOne(c) ? 100 : 200;
            continue;
        }
        qsizetype from = i;
        while (from > walkedTo && !isCertainClusterBoundary(stretch, from))
            --from;
        qsizetype to = i + 1;
        while (to < size && !isCertainClusterBoundary(stretch, to))
            ++to;
        // the units from `from` were weighed on their own already
        weight += clusterWeight(stretch.sliced(from, to - from)) - plainWeight(stretch.sliced(from, i - from));
        walkedTo = to;
        i = to - 1;
    }
    return weight;
}

// The NFC form of the text: the text itself when it is normal already (as nearly every post is), else
// a view of a buffer kept for the next call, so a count allocates nothing. The view holds until then.
QStringView nfc(QStringView text)
{
    // Below U+0300 every character is its own NFC form and none composes with the one before it.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300; }))
        return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text;
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    const int32_t normalPrefix = normalizer->spanQuickCheckYes(source, status);
    if (U_FAILURE(status) || normalPrefix == source.length())
        return text;
    // The prefix ends at a normalisation boundary: only the rest needs normalising, as ICU advises.
    thread_local icu::UnicodeString normal;
    normal.setTo(source, 0, normalPrefix);
    normalizer->normalizeSecondAndAppend(normal, source.tempSubString(normalPrefix), status);
    if (U_FAILURE(status))
        return text;
    return QStringView(reinterpret_cast<const QChar*>(normal.getBuffer()), normal.length());
}

} // namespace

namespace {

// Texts shorter than this are counted at once: looking their lines up costs about as much.
constexpr qsizetype countMemoFrom = 128;

qint64 weightedHundredths(QStringView text, qint64 linkWeight);

// The count in the rule's own units: hundredths for the weighted count, which rounds only its total.
qint64 countInUnits(QStringView text, const TextRules& rules)
{
    switch (rules.countingRule) {
    case CountingRule::graphemes:
        return TextCounter::graphemes(text);
    case CountingRule::utf16:
        return text.size();
    case CountingRule::utf8Bytes:
        return TextCounter::utf8Bytes(text);
    case CountingRule::weightedX:
        return weightedHundredths(text, rules.effectiveUrlWeight());
    case CountingRule::codePointsWithUrlWeight:
        return TextCounter::codePointsWithUrlWeight(text, rules.countsFullMentions, rules.effectiveUrlWeight());
    case CountingRule::codePoints:
        return TextCounter::codePoints(text);
    }
    return text.size();
}

// The weighted count rounds its hundredths up only at the end.
qint64 finished(qint64 units, const TextRules& rules)
{
    return rules.countingRule == CountingRule::weightedX ? (units + 99) / 100 : units;
}

// Texts from this long are kept whole for the round as well.
constexpr qsizetype wholeMemoFrom = 4096;

} // namespace

qint64 TextCounter::count(QStringView text, const TextRules& rules)
{
    TextMemo* memo = TextMemo::active();
    qint64 units = 0;
    bool byLine = memo && text.size() >= countMemoFrom && rules.countingRule != CountingRule::utf16;
    // A long text is counted for every account of networks that count alike: once a round.
    const bool whole = byLine && text.size() >= wholeMemoFrom;
    if (whole) {
        if (const auto known = memo->wholeCount(text, CountRule::of(rules)))
            return finished(*known, rules);
    }
    // Every rule counts a line the same alone as among others: a line feed ends every cluster, link,
    // mention and normalisation, so a long text is counted line by line, each line once. Only
    // well-formed lines are kept, so a line found is one.
    const auto linesOf = [&](QStringView lines, qint64& sum) {
        const CountRule rule = CountRule::of(rules);
        bool kept = true;
        TextMemo::forEachLine(lines, [&](QStringView line) {
            if (!kept)
                return;
            std::optional<qint64> known = memo->count(line, rule);
            if (!known) {
                if (!TextMemo::wellFormed(line)) {
                    kept = false;
                    return;
                }
                known = countInUnits(line, rules);
                memo->putCount(line, rule, *known);
            }
            sum += *known;
        });
        return kept;
    };
    if (whole) {
        // The long text counted last under this counting, changed in one place (a keystroke): its count
        // less the lines about that place as they were, plus those lines as they are.
        if (const auto* last = memo->lastWholeCount(CountRule::of(rules))) {
            const QStringView old = last->first;
            const qsizetype start = TextMemo::sharedStart(old, text);
            const qsizetype end = TextMemo::sharedEnd(old, text, std::min(old.size(), text.size()) - start);
            // From the start of the line the change begins in to the end of the line it ends in (its line
            // feed included): the same lines in both texts around them.
            const qsizetype from = start == 0 ? 0 : text.lastIndexOf(u'\n', start - 1) + 1;
            const qsizetype feed = old.indexOf(u'\n', old.size() - end);
            const qsizetype oldTo = feed < 0 ? old.size() : feed + 1;
            const qsizetype to = oldTo + (text.size() - old.size());
            qint64 gone = 0, come = 0;
            if (linesOf(old.sliced(from, oldTo - from), gone) && linesOf(text.sliced(from, to - from), come)) {
                units = last->second - gone + come;
                memo->putWholeCount(text, CountRule::of(rules), units);
                return finished(units, rules);
            }
        }
    }
    if (byLine) {
        const CountRule rule = CountRule::of(rules);
        TextMemo::forEachLine(text, [&](QStringView line) {
            if (!byLine)
                return;
            std::optional<qint64> known = memo->count(line, rule);
            if (!known) {
                if (!TextMemo::wellFormed(line)) {
                    byLine = false;
                    return;
                }
                known = countInUnits(line, rules);
                memo->putCount(line, rule, *known);
            }
            units += *known;
        });
    }
    if (!byLine)
        units = countInUnits(text, rules);
    else if (whole)
        memo->putWholeCount(text, CountRule::of(rules), units);
    return finished(units, rules);
}

qint64 TextCounter::count(const QString& text, const TextRules& rules)
{
    TextMemo* memo = TextMemo::active();
    if (!memo || text.size() < countMemoFrom || rules.countingRule == CountingRule::utf16)
        return count(QStringView(text), rules);
    const CountRule rule = CountRule::of(rules);
    if (const auto known = memo->stringCount(text, rule))
        return *known;
    const qint64 counted = count(QStringView(text), rules);
    memo->putStringCount(text, rule, counted);
    return counted;
}

QList<qint64> TextCounter::counts(const QStringList& texts, const TextRules& rules)
{
    TextMemo* memo = TextMemo::active();
    const bool kept = memo && texts.size() >= 2;
    if (kept) {
        if (const QList<qint64>* known = memo->listCounts(texts, CountRule::of(rules)))
            return *known;
    }
    // A string at the same place in the list counted last, its very buffer, has that count.
    const auto* last = kept ? memo->lastListCounts(CountRule::of(rules)) : nullptr;
    QList<qint64> out;
    out.reserve(texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString& text = texts[i];
        if (last && i < last->first.size() && last->first[i].constData() == text.constData()
            && last->first[i].size() == text.size())
            out.append(last->second[i]);
        else
            out.append(count(text, rules));
    }
    if (kept)
        memo->putListCounts(texts, CountRule::of(rules), out);
    return out;
}

bool TextCounter::fits(QStringView text, const TextRules& rules)
{
    return !rules.limit || count(text, rules) <= *rules.limit;
}

TextMeasure TextCounter::measure(const TextRules& rules)
{
    TextMeasure measure;
    measure.count = [rules](QStringView text) { return count(text, rules); };
    if (rules.limit)
        measure.limit = *rules.limit;
    return measure;
}

qint64 TextCounter::graphemes(QStringView text)
{
    return graphemeCount(text);
}

qint64 TextCounter::utf8Bytes(QStringView text)
{
    qint64 bytes = 0;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype units = 1;
        const char32_t cp = codePointAt(text, i, &units);
        bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        i += units;
    }
    return bytes;
}

qint64 TextCounter::codePoints(QStringView text)
{
    qint64 count = 0;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype units = 1;
        codePointAt(text, i, &units);
        i += units;
        ++count;
    }
    return count;
}

qint64 TextCounter::codePointsWithUrlWeight(QStringView text, bool fullMentions, qint64 linkWeight)
{
    qint64 count = 0;
    qsizetype position = 0;
    for (const UrlSpan& link : UrlDetector::findSpans(text)) {
        count += codePointsShortened(text.mid(position, link.start - position), fullMentions) + linkWeight;
        position = link.end;
    }
    return count + codePointsShortened(text.mid(position), fullMentions);
}

namespace {

// The links as X finds them. X (twitter-text) ends a link at U+0085 NEXT LINE, which the link rule of the
// other networks (JavaScript's white space) runs across; only a link that holds one can differ.
UrlSpans xLinks(QStringView text)
{
    UrlSpans links = UrlDetector::findSpans(text);
    const bool crossesNextLine = std::any_of(links.cbegin(), links.cend(),
        [text](const UrlSpan& link) { return text.sliced(link.start, link.end - link.start).contains(QChar(0x85)); });
    if (!crossesNextLine)
        return links;
    QString spaced = text.toString();
    spaced.replace(QChar(0x85), u' ');
    return UrlDetector::findSpans(spaced);
}

} // namespace

namespace {

qint64 weightedHundredths(QStringView text, qint64 linkWeight)
{
    const QStringView view = nfc(text);
    qint64 sum = 0;
    qsizetype position = 0;
    for (const UrlSpan& link : xLinks(view)) {
        sum += segmentWeight(view.mid(position, link.start - position)) + linkWeight * 100;
        position = link.end;
    }
    return sum + segmentWeight(view.mid(position));
}

} // namespace

qint64 TextCounter::weightedX(QStringView text, qint64 linkWeight)
{
    return (weightedHundredths(text, linkWeight) + 99) / 100;
}

} // namespace pelmora
