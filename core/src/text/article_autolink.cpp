#include "text/article_autolink.h"

#include "text/url_detector.h"

namespace pelmora {

ArticleSpans articleAutolinked(const ArticleSpans& spans)
{
    ArticleSpans out;
    out.reserve(spans.size());
    for (const ArticleSpan& span : spans) {
        if (!span.marks.empty() || span.link) {
            out.append(span);
            continue;
        }
        qsizetype cursor = 0;
        for (const UrlMatch& match : UrlDetector::find(span.text)) {
            if (!match.hasScheme || match.start < cursor)
                continue;
            if (match.start > cursor)
                out.append(ArticleSpan { span.text.mid(cursor, match.start - cursor) });
            out.append(ArticleSpan { match.text, {}, match.text });
            cursor = match.end;
        }
        if (cursor < span.text.size())
            out.append(ArticleSpan { span.text.mid(cursor) });
    }
    return out;
}

} // namespace pelmora
