#include "article/article_links.h"

namespace pelmora {

namespace {

bool isAsciiAlpha(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isSchemeCharacter(QChar c)
{
    return isAsciiAlpha(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

} // namespace

bool articleLinkAllowed(QStringView url)
{
    // Browsers drop leading C0 controls and spaces, and tabs and line breaks anywhere, before they read
    // the scheme: "\tjava\nscript:" is javascript:. Read it the same way.
    qsizetype i = 0;
    while (i < url.size() && url[i].unicode() <= 0x20)
        ++i;
    QString scheme;
    for (; i < url.size(); ++i) {
        const QChar c = url[i];
        if (c == u'\t' || c == u'\n' || c == u'\r')
            continue;
        if (c == u':')
            break;
        if (!isSchemeCharacter(c) || (scheme.isEmpty() && !isAsciiAlpha(c)))
            return true; // a path, query or fragment comes first: a relative address
        scheme.append(c.toLower());
    }
    if (i == url.size())
        return true; // no colon at all: relative
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

std::optional<QString> articleSafeLink(const std::optional<QString>& url)
{
    if (!url || !articleLinkAllowed(*url))
        return std::nullopt;
    return url;
}

} // namespace pelmora
