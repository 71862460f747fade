// A site's home page and Link header as Micropub's discovery reads them, and a typed site address. The input
// is split at its first 0x1E: a Link header before it, an HTML page after it. Every link read has a relation
// name in lower case without white space and an absolute target; the header's and the page's readers agree on
// how one target resolves; a site address is either refused with its ConnectException or is an https (or
// local http) address with a host, no user and no fragment, which reads back to itself.

#include "support/fuzz_support.h"

#include "adapters/connect_spec.h"
#include "adapters/micropub/micropub_api.h"

using namespace pelmora;
using fuzz::check;

namespace {

void checkLinks(const QList<RelLink>& links, const char* reader)
{
    for (const RelLink& link : links) {
        check(!link.rel.isEmpty() && link.rel == link.rel.toLower(), reader, link.rel);
        check(!link.rel.contains(QLatin1Char(' ')) && !link.rel.contains(QLatin1Char('\t')), "a relation is one name",
            link.rel);
        check(!link.target.isRelative(), "a target is absolute", link.target.toString());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = fuzz::textOf(data, size);
    const qsizetype split = text.indexOf(QChar(0x1e));
    const QString header = split < 0 ? text : text.left(split);
    const QString page = split < 0 ? QString() : text.mid(split + 1);
    const QUrl base(QStringLiteral("https://example.com/blog/post?x=1"));

    checkLinks(parseLinkHeader(header, base), "a header relation is lower case");
    checkLinks(parseHtmlLinks(page, base), "a page relation is lower case");

    // One target, written in the header and on a page without a base element, resolves alike.
    const QString target = header.left(200);
    if (!target.contains(QLatin1Char('>')) && !target.contains(QLatin1Char('"')) && !target.contains(QLatin1Char('&'))
        && !target.contains(QLatin1Char('<'))) {
        const QList<RelLink> fromHeader = parseLinkHeader(u'<' + target + QStringLiteral(">; rel=micropub"), base);
        const QList<RelLink> fromPage
            = parseHtmlLinks(QStringLiteral("<link rel=micropub href=\"") + target + QStringLiteral("\">"), base);
        if (fromHeader.size() == 1 && fromPage.size() == 1)
            check(fromHeader.first().target == fromPage.first().target, "both readers resolve a target alike", target);
    }

    try {
        const QUrl me = canonicalMe(header.left(300));
        check(micropubAddressSafe(me), "a site address is https, or http on this computer", me.toString());
        check(me.fragment().isEmpty() && me.userInfo().isEmpty(), "no fragment or user", me.toString());
        check(canonicalMe(me.toString(QUrl::FullyEncoded)) == me, "a site address reads back to itself", me.toString());
    } catch (const ConnectException& refused) {
        check(refused.field() == QStringLiteral("me"), "a refusal names the address field", refused.message());
    }
    return 0;
}
