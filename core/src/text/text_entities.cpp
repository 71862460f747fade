#include "text/text_entities.h"

#include "text/url_detector.h"
#include "text/word_character.h"

#include <algorithm>

namespace pelmora {

// JavaScript: /(?<![\w\/])@([a-z0-9_.-]+)@([a-z0-9.-]+\.[a-z]{2,})/gi — \w and the letters are ASCII, and
// the letters are spelled in both cases instead of a caseless match (see url_detector.cpp).
const QRegularExpression& TextEntities::remoteMentionPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?<![A-Za-z0-9_/])@([A-Za-z0-9_.-]+)@([A-Za-z0-9.-]+\\.[A-Za-z]{2,})"));
    return pattern;
}

QList<TextSpan> TextEntities::remoteMentions(QStringView text)
{
    QList<TextSpan> out;
    if (text.count(u'@') < 2)
        return out;
    auto it = remoteMentionPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        out.append({ match.capturedStart(0), match.capturedEnd(0) });
    }
    return out;
}

// Without a regular expression: a hashtag ends at the first character that is not an ASCII letter, digit
// or underscore.
QList<TextSpan> TextEntities::hashtags(QStringView text)
{
    QList<TextSpan> out;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        if (text[i] == u'#' && (i == 0 || !isAsciiWordCharacter(text[i - 1].unicode())) && i + 1 < size
            && isAsciiWordCharacter(text[i + 1].unicode())) {
            const qsizetype start = i;
            i += 2;
            while (i < size && isAsciiWordCharacter(text[i].unicode()))
                ++i;
            out.append({ start, i });
            continue;
        }
        ++i;
    }
    return out;
}

QList<TextSpan> TextEntities::find(QStringView text)
{
    QList<TextSpan> all;
    for (const UrlSpan& link : UrlDetector::findSpans(text))
        all.append({ link.start, link.end });
    all.append(remoteMentions(text));
    all.append(hashtags(text));
    std::sort(all.begin(), all.end(),
        [](const TextSpan& a, const TextSpan& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
    return all;
}

} // namespace pelmora
