// A typed blog address and a plain post text through the blog helpers. The address parser either gives an
// https (or local http) address with a host and no query, or throws its ConnectException; parsing its result
// again gives the same address. The plain text becomes HTML in which every "<" opens one of the tags the
// converter writes, so nothing the person typed turns into markup; no "&" stays unescaped.

#include "support/fuzz_support.h"

#include "adapters/blog_common.h"
#include "adapters/connect_spec.h"

#include <QRegularExpression>

using namespace pelmora;
using fuzz::check;

namespace {

void checkAddress(const QString& text)
{
    QUrl base;
    try {
        base = parseBlogSiteUrl(text);
    } catch (const ConnectException& e) {
        check(e.field() == QStringLiteral("site"), "a refusal names the form's field", text);
        return;
    }
    check(base.scheme() == u"https" || (base.scheme() == u"http" && isLocalDevHost(base.host())),
        "only https, or http to a local host", text);
    check(!base.host().isEmpty() && !base.hasQuery() && !base.hasFragment() && base.userInfo().isEmpty(),
        "a host, no query, fragment or user", base.toString());
    check(!base.path().endsWith(u'/'), "no trailing slash", base.toString());
    try {
        check(parseBlogSiteUrl(base.toString()) == base, "the base parses to itself", base.toString());
    } catch (const ConnectException&) {
        check(false, "the base parses again", base.toString());
    }
}

void checkHtml(const QString& text)
{
    const QString html = plainTextToHtml(text);
    static const QRegularExpression ownTag(QStringLiteral("^<(/?(p|ul|li|h[1-6])|br|a href=\"[^\"<>]*\"|/a)>"));
    for (qsizetype at = html.indexOf(u'<'); at >= 0; at = html.indexOf(u'<', at + 1))
        check(ownTag
                  .match(QStringView(html).mid(at), 0, QRegularExpression::NormalMatch,
                      QRegularExpression::AnchorAtOffsetMatchOption)
                  .hasMatch(),
            "every tag is one the converter writes", html);
    static const QRegularExpression bareAmpersand(QStringLiteral("&(?!(amp|lt|gt|quot|#39);)"));
    check(!bareAmpersand.match(html).hasMatch(), "every & is escaped", html);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = fuzz::textOf(data, size);
    checkAddress(text);
    checkHtml(text);
    return 0;
}
