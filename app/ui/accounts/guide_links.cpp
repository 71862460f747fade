/*
 * Sorts the links tapped in guide text into anchors, guide files and web or mail addresses, and
 * opens the addresses. Parsing goes through one strict helper, so a missing or malformed link
 * gives no result in every path. The decision for a tap is separate from the opening, which goes
 * through one replaceable function shared by the whole process.
 */
#include "guide_links.h"

#include "platform/url_opener.h"
#include "widgets/toast_host.h"

#include <QRegularExpression>

namespace pelmora {
namespace {

// Returns a reference to the one stored opener, so setMarkdownUrlOpener can assign through it and
// later calls see the new function.
MarkdownUrlOpener& markdownUrlOpener()
{
    static MarkdownUrlOpener opener = [](const QUrl& url) { openInBrowser(url); };
    return opener;
}

std::optional<QUrl> parsedLink(const std::optional<QString>& target)
{
    if (!target)
        return std::nullopt;
    // Strict mode rejects a malformed link instead of repairing it, and an empty string is not
    // valid either.
    const QUrl url(*target, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace

std::optional<QString> guideAnchorForLink(const std::optional<QString>& target)
{
    const std::optional<QUrl> url = parsedLink(target);
    if (!url || !url->scheme().isEmpty() || !url->authority().isEmpty())
        return std::nullopt;
    const QString fragment = url->fragment(QUrl::FullyDecoded);
    if (!url->hasFragment() || fragment.isEmpty())
        return std::nullopt;
    // Lower case matches what guideSlug produces: "sync.md#Setup" gives "setup".
    return fragment.toLower();
}

std::optional<QString> guideAssetForLink(const std::optional<QString>& target)
{
    static const QRegularExpression guideFile(QStringLiteral("^[a-z0-9_-]+\\.md$"));
    const std::optional<QUrl> url = parsedLink(target);
    if (!url || !url->scheme().isEmpty() || !url->authority().isEmpty())
        return std::nullopt;
    const QStringList segments = url->path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    if (segments.isEmpty())
        return std::nullopt;
    // The last path segment alone is tested, and in lower case: "docs/sync.md" gives "sync.md",
    // while "Sync.md" gives none.
    if (!guideFile.match(segments.last()).hasMatch())
        return std::nullopt;
    return segments.last();
}

void openMarkdownLink(const std::optional<QString>& target)
{
    const std::optional<QUrl> url = parsedLink(target);
    if (!url)
        return;
    const QString scheme = url->scheme();
    // A relative link such as "image.png" has no scheme and ends here without being opened.
    if (scheme == u"https" || scheme == u"http" || scheme == u"mailto")
        markdownUrlOpener()(*url);
}

void setMarkdownUrlOpener(MarkdownUrlOpener opener)
{
    // An empty function restores the default, so the stored opener can be called without a check.
    markdownUrlOpener() = opener ? std::move(opener) : [](const QUrl& url) { openInBrowser(url); };
}

MarkdownLinkTap markdownLinkTap(const QString& target, bool handlesAnchors)
{
    const std::optional<QString> anchor = guideAnchorForLink(target);
    // This test comes before the asset test, because "#setup" names no file and would otherwise be
    // classed as an address.
    if (target.startsWith(u'#')) {
        if (anchor && handlesAnchors)
            return { MarkdownLinkTap::Kind::anchor, *anchor, {} };
        return {};
    }
    const std::optional<QString> asset = guideAssetForLink(target);
    if (!asset)
        return { MarkdownLinkTap::Kind::address, {}, {} };
    // "sync.md#Setup" becomes guide "sync" with anchor "setup"; chopped(3) takes off ".md".
    return { MarkdownLinkTap::Kind::guide, anchor.value_or(QString()), asset->chopped(3) };
}

} // namespace pelmora
