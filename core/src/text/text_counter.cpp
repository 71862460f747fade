#include "text/text_counter.h"

#include "text/emoji_clusters.h"
#include "characters/graphemes.h"
#include "text/url_detector.h"

#include <QRegularExpression>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace pelmora {
namespace {

// JavaScript: /(?<![\w\/])@([a-z0-9_.-]+)@([a-z0-9.-]+\.[a-z]{2,})/gi — \w and the letters are ASCII, and
// the letters are spelled in both cases instead of a caseless match (see url_detector.cpp).
const QRegularExpression& remoteMentionPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?<![A-Za-z0-9_/])@([A-Za-z0-9_.-]+)@([A-Za-z0-9.-]+\\.[A-Za-z]{2,})"));
    return pattern;
}

// Code points of a stretch with each remote mention shortened to "@" and its user name (all ASCII, so the
// saving is the match's length less the at sign and the user name).
qint64 codePointsShortened(QStringView stretch, bool fullMentions)
{
    qint64 count = TextCounter::codePoints(stretch);
    if (fullMentions || stretch.count(u'@') < 2)
        return count;
    auto it = remoteMentionPattern().globalMatch(stretch);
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

// In hundredths: an emoji sequence weighs 200, any other cluster 100 or 200 per code point.
qint64 segmentWeight(QStringView stretch)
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

QString nfc(QStringView text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text.toString();
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    if (normalizer->isNormalized(source, status) && U_SUCCESS(status))
        return text.toString();
    status = U_ZERO_ERROR;
    const icu::UnicodeString normal = normalizer->normalize(source, status);
    if (U_FAILURE(status))
        return text.toString();
    return QString(reinterpret_cast<const QChar*>(normal.getBuffer()), normal.length());
}

} // namespace

qint64 TextCounter::count(QStringView text, const TextRules& rules)
{
    switch (rules.countingRule) {
    case CountingRule::graphemes:
        return graphemes(text);
    case CountingRule::utf16:
        return text.size();
    case CountingRule::utf8Bytes:
        return utf8Bytes(text);
    case CountingRule::weightedX:
        return weightedX(text, rules.effectiveUrlWeight());
    case CountingRule::codePointsWithUrlWeight:
        return codePointsWithUrlWeight(text, rules.countsFullMentions, rules.effectiveUrlWeight());
    case CountingRule::codePoints:
        return codePoints(text);
    }
    return text.size();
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
    for (const UrlMatch& link : UrlDetector::find(text)) {
        count += codePointsShortened(text.mid(position, link.start - position), fullMentions) + linkWeight;
        position = link.end;
    }
    return count + codePointsShortened(text.mid(position), fullMentions);
}

qint64 TextCounter::weightedX(QStringView text, qint64 linkWeight)
{
    const QString normal = nfc(text);
    const QStringView view(normal);
    qint64 sum = 0;
    qsizetype position = 0;
    for (const UrlMatch& link : UrlDetector::find(view)) {
        sum += segmentWeight(view.mid(position, link.start - position)) + linkWeight * 100;
        position = link.end;
    }
    sum += segmentWeight(view.mid(position));
    return (sum + 99) / 100;
}

} // namespace pelmora
