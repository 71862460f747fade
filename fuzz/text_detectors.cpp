// The link, mention and hashtag detectors over a text a person (or a pasted page) wrote. Their entry points
// agree: the links and their spans, the mention pattern and the mentions, the entities and the three
// detectors, Bluesky's spans, facets and handles.

#include "support/fuzz_support.h"

#include "adapters/bluesky/bluesky_richtext.h"
#include "text/text_entities.h"
#include "text/url_detector.h"
#include "text/white_space.h"
#include "util/json.h"

#include <QHash>
#include <QSet>

#include <algorithm>

using namespace pelmora;
using fuzz::check;

namespace {

// White space as the detectors mean it (text/white_space.h: JavaScript's \s), not QChar::isSpace, which
// adds U+0085 and leaves out U+FEFF. The link patterns, like the JavaScript ones they come from and the
// Bluesky app's own facets, run across a U+0085; at U+FEFF they end.
bool holdsSpace(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return isWhiteSpace(c.unicode()); });
}

void checkLinks(const QString& text)
{
    const QList<UrlMatch> links = UrlDetector::find(text);
    const UrlSpans spans = UrlDetector::findSpans(text);
    check(links.size() == spans.size(), "find and findSpans find as many links");
    qsizetype previousEnd = 0;
    for (qsizetype i = 0; i < links.size(); ++i) {
        const UrlMatch& link = links[i];
        check(link.start == spans[i].start && link.end == spans[i].end && link.hasScheme == spans[i].hasScheme,
            "find and findSpans agree on each link", link.text);
        check(0 <= link.start && link.start < link.end && link.end <= text.size(), "a link lies in the text");
        check(link.start >= previousEnd, "links are sorted and apart");
        previousEnd = link.end;
        check(link.text == text.mid(link.start, link.end - link.start), "a link's text is what stands there");
        check(link.normalized().startsWith(QStringLiteral("http://"), Qt::CaseInsensitive)
                || link.normalized().startsWith(QStringLiteral("https://"), Qt::CaseInsensitive),
            "a normalised link has a scheme", link.normalized());
    }
}

void checkEntities(const QString& text)
{
    QList<TextSpan> expected;
    for (const UrlSpan& link : UrlDetector::findSpans(text))
        expected.append({ link.start, link.end });
    const QList<TextSpan> mentions = TextEntities::remoteMentions(text);
    QList<TextSpan> matched;
    auto it = TextEntities::remoteMentionPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        matched.append({ match.capturedStart(0), match.capturedEnd(0) });
    }
    check(mentions == matched, "remoteMentions finds what its pattern matches");
    expected.append(mentions);
    const QList<TextSpan> tags = TextEntities::hashtags(text);
    for (const TextSpan& tag : tags)
        check(text.at(tag.start) == u'#' && tag.end - tag.start >= 2, "a hashtag is a number sign and a word");
    expected.append(tags);
    std::sort(expected.begin(), expected.end(),
        [](const TextSpan& a, const TextSpan& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
    const QList<TextSpan> all = TextEntities::find(text);
    check(all == expected, "the entities are the links, mentions and hashtags, sorted");
    for (const TextSpan& span : all)
        check(!holdsSpace(QStringView(text).mid(span.start, span.end - span.start)), "no entity holds white space");
}

void checkBluesky(const QString& text)
{
    const QList<BlueskySpan> spans = BlueskyRichText::detect(text);
    qsizetype previousEnd = 0;
    QStringList handles;
    QHash<QString, QString> dids;
    for (const BlueskySpan& span : spans) {
        check(0 <= span.start && span.start < span.end && span.end <= text.size(), "a Bluesky span lies in the text",
            span.toString());
        check(span.start >= previousEnd, "Bluesky spans are sorted and do not overlap", span.toString());
        previousEnd = span.end;
        if (span.kind == BlueskySpanKind::mention) {
            if (!handles.contains(span.value))
                handles.append(span.value);
            dids.insert(span.value, QStringLiteral("did:plc:") + QString::number(dids.size()));
        }
    }
    check(BlueskyRichText::mentionedHandles(text) == handles, "the handles mentioned are those of the mention spans",
        handles.join(u' '));
    const Json facets = BlueskyRichText::facets(text, dids);
    check(facets.is_array(), "facets are a list");
    const QByteArray utf8 = text.toUtf8();
    for (const Json& facet : facets) {
        const std::int64_t start = facet.at("index").at("byteStart").get<std::int64_t>();
        const std::int64_t end = facet.at("index").at("byteEnd").get<std::int64_t>();
        check(
            0 <= start && start < end && end <= utf8.size(), "a facet lies in the UTF-8 text", toQString(facet.dump()));
    }
    check(facets.size() <= static_cast<std::size_t>(spans.size()), "no more facets than spans");
    BlueskyRichText::overlongTags(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = fuzz::textOf(data, size);
    checkLinks(text);
    checkEntities(text);
    checkBluesky(text);
    return 0;
}
