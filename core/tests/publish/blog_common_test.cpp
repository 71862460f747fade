/*
 * Checks the helpers that blog adapters share: tolerant JSON readers, the parsing and joining of
 * site addresses, the turning of plain text and media into HTML, file names for uploads, and the
 * mapping of unexpected exceptions to publish errors. The functions are called directly with small
 * literals and their output is compared, without any network. Trouble is treated in two ways: the
 * readers answer a wrong type with an empty value, while parseBlogSiteUrl and mediaFigureHtml
 * throw, the first a ConnectException that names the form field, the second an AdapterException
 * with a final platform error.
 */
#include "adapters/blog_common.h"

#include "adapters/connect_spec.h"
#include "http/http_errors.h"
#include "model/publish_result.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace {

QString q(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(BlogCommon, TolerantJsonReaders)
{
    const Json values = Json::parse(R"({"blank": "  ", "spaced": " a ", "n": 3.9, "neg": -3.9, "t": "42",
        "signed": " -7 ", "bad": "4x", "huge": 18446744073709551615, "yes": true, "map": {"k": 1}, "list": [1, 2]})");
    const auto at = [&](const char* key) { return &values.at(key); };
    EXPECT_EQ(blogStr(at("blank")), std::nullopt);
    EXPECT_EQ(blogStr(at("spaced")), q(" a "));
    EXPECT_EQ(blogStr(at("n")), std::nullopt);
    EXPECT_EQ(blogStr(nullptr), std::nullopt);
    // Text is accepted if it is a whole number once trimmed, and a fraction is cut towards zero,
    // so -3.9 gives -3. True is not taken for 1, and 18446744073709551615, which is 2 to the power
    // of 64 minus 1, gives nothing instead of wrapping round to a negative number.
    EXPECT_EQ(blogInt(at("t")), 42);
    EXPECT_EQ(blogInt(at("n")), 3);
    EXPECT_EQ(blogInt(at("neg")), -3);
    EXPECT_EQ(blogInt(at("signed")), -7);
    EXPECT_EQ(blogInt(at("bad")), std::nullopt);
    EXPECT_EQ(blogInt(at("yes")), std::nullopt);
    EXPECT_EQ(blogInt(at("huge")), std::nullopt);
    // A wrong type is answered differently by the two: the list reader gives an empty list, the
    // map reader no value at all.
    EXPECT_TRUE(blogList(at("map")).isEmpty());
    EXPECT_EQ(blogList(at("list")).size(), 2);
    EXPECT_EQ(blogMap(at("list")), std::nullopt);
    EXPECT_EQ(blogMap(at("map")), Json::parse(R"({"k": 1})"));
}

TEST(BlogCommon, ParsesTypedSiteAddresses)
{
    struct Case {
        const char* input;
        const char* base;
    };
    // A missing scheme becomes https, the host is put in lower case, and login, query, fragment
    // and closing slash go. Known admin and API paths are cut off but a folder before them stays:
    // from /blog/wp-json/wp/v2/ only /blog is left. Plain http is accepted here for localhost and
    // [::1].
    const Case cases[] = {
        { "example.com/wp-admin/post.php", "https://example.com" },
        { "https://Example.COM/news/ghost/", "https://example.com/news" },
        { "localhost:8080", "https://localhost:8080" },
        { "https://blog.local", "https://blog.local" },
        { "https://blog.localhost/x/", "https://blog.localhost/x" },
        { "http://localhost", "http://localhost" },
        { "http://[::1]:2368", "http://[::1]:2368" },
        { "https://[::1]:2368", "https://[::1]:2368" },
        { "https://Host.example/blog/wp-json/wp/v2/?x=1#f", "https://host.example/blog" },
        { "  https://user:pw@example.org/api/v1 ", "https://example.org" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseBlogSiteUrl(q(c.input)).toString(), q(c.base)) << c.input;
}

TEST(BlogCommon, RefusesSiteAddressesWithTheFormsField)
{
    struct Case {
        const char* input;
        const char* message;
    };
    // The address is quoted as typed, spaces included. A host of one word such as intranet is
    // refused although localhost is accepted above, and a name ending in .localhost may be used
    // with https but not with http.
    const Case cases[] = {
        { "   ", "Enter your site address." },
        { "https://intranet", "\"https://intranet\" is not a valid web address." },
        { "ftp://example.com", "\"ftp://example.com\" is not a valid web address." },
        { " https:// ", "\" https:// \" is not a valid web address." },
        { "http://example.com",
            "PELMORA only connects to blogs over https:// because your password is sent with "
            "every request. Use the https:// address of your site address." },
        // Names the network answers, however reserved.
        { "http://blog.local",
            "PELMORA only connects to blogs over https:// because your password is sent with "
            "every request. Use the https:// address of your site address." },
        { "http://site.test/x/",
            "PELMORA only connects to blogs over https:// because your password is sent with "
            "every request. Use the https:// address of your site address." },
        { "http://blog.localhost/x/",
            "PELMORA only connects to blogs over https:// because your password is sent with "
            "every request. Use the https:// address of your site address." },
    };
    for (const Case& c : cases) {
        try {
            parseBlogSiteUrl(q(c.input));
            ADD_FAILURE() << c.input << " was accepted";
        } catch (const ConnectException& e) {
            EXPECT_EQ(e.message(), q(c.message)) << c.input;
            EXPECT_EQ(e.field(), q("site"));
        }
    }
    try {
        parseBlogSiteUrl(QString(), q("url"), q("server address"));
        ADD_FAILURE();
    } catch (const ConnectException& e) {
        EXPECT_EQ(e.message(), q("Enter your server address."));
        EXPECT_EQ(e.field(), q("url"));
    }
}

TEST(BlogCommon, AddressHelpers)
{
    EXPECT_EQ(
        blogOrigin(QUrl(q("https://Example.com:8443/blog//?a=1#x"))).toString(), q("https://example.com:8443/blog"));
    EXPECT_EQ(blogOrigin(QUrl(q("https://example.com/"))), blogOrigin(QUrl(q("https://EXAMPLE.com"))));
    const QUrl base(q("https://example.com/blog/"));
    EXPECT_EQ(joinPath(base, q("api/x")).toString(), q("https://example.com/blog/api/x"));
    EXPECT_EQ(joinPath(base, q("/api/x")).toString(), q("https://example.com/blog/api/x"));
    // The ampersand in the value has to be encoded as %26, or it would start another parameter.
    EXPECT_EQ(joinPath(base, q("p"), QMap<QString, QString> { { q("a b"), q("1&2") } }).toString(QUrl::FullyEncoded),
        q("https://example.com/blog/p?a%20b=1%262"));
    for (const char* host : { "localhost", "LocalHost", "127.0.0.1", "127.8.9.10", "[::1]", "::1" })
        EXPECT_TRUE(isLocalDevHost(q(host))) << host;
    // Names this computer's resolver hands to the network's (nsswitch "files dns"): a device or a DNS server of
    // the network may answer them, so a password sent there in the clear could leave the computer.
    for (const char* host :
        { "example.com", "blog.local", "site.test", "[::2]", "blog.localhost", "localhost.example.com", "10.0.0.1" })
        EXPECT_FALSE(isLocalDevHost(q(host))) << host;
}

TEST(BlogCommon, HtmlEscapingRoundTrips)
{
    EXPECT_EQ(escapeHtml(q("a&<b>\"'")), q("a&amp;&lt;b&gt;&quot;&#39;"));
    // Decoding is a single pass: &amp;lt; becomes &lt; and stops there. Decoding the ampersand
    // first and the rest after it would go on to a bare bracket. &nbsp; is not among the decoded
    // entities and stays.
    EXPECT_EQ(decodeBasicEntities(q("&lt;&gt;&quot;&#039;&#39;&amp;lt;&nbsp;")), q("<>\"''&lt;&nbsp;"));
}

TEST(BlogCommon, PlainTextBecomesSimpleHtml)
{
    // Blank lines part the blocks, however many there are, and a Windows line end counts as one
    // break. A single break inside a paragraph becomes a br, and neighbouring lines with - or *
    // join into one list.
    EXPECT_EQ(plainTextToHtml(q("a\r\nb\n\n\n- x\n* y\n\n## Title")),
        q("<p>a<br>\nb</p>\n\n<ul>\n<li>x</li>\n<li>y</li>\n</ul>\n\n<h2>Title</h2>"));
    EXPECT_EQ(plainTextToHtml(q("# not a heading\nsecond")), q("<p># not a heading<br>\nsecond</p>"));
    EXPECT_EQ(plainTextToHtml(q(" \r\n ")), QString());
    EXPECT_EQ(plainTextToHtml(q("*emphasis* <b>")), q("<p>*emphasis* &lt;b&gt;</p>"));
    // The text goes in unescaped and is escaped on the way, address included. The full stop that
    // ends the sentence stays outside the link, and a name without a scheme is not linked.
    EXPECT_EQ(linkifyEscaped(q("see https://example.com/a?b=1&c=2. or example.org")),
        q("see <a href=\"https://example.com/a?b=1&amp;c=2\">https://example.com/a?b=1&amp;c=2</a>. or example.org"));
}

TEST(BlogCommon, MarkdownLinksLinkTheirWords)
{
    // An address may stand in angle brackets or hold balanced parentheses, as A_(b) does, and an
    // image turns into a plain link with its description. With a blank label the brackets are left
    // as typed, but the address between them is still linked as a bare one.
    const struct {
        const char* line;
        const char* html;
    } cases[] = {
        { "read [the notes](https://example.com/n?a=1&b=2) now",
            "read <a href=\"https://example.com/n?a=1&amp;b=2\">the notes</a> now" },
        { "[b](<https://example.com/b>)", "<a href=\"https://example.com/b\">b</a>" },
        { "a ![map](https://example.com/m.png).", "a <a href=\"https://example.com/m.png\">map</a>." },
        { "[wiki](https://example.org/A_(b)) and https://example.net/",
            "<a href=\"https://example.org/A_(b)\">wiki</a> and "
            "<a href=\"https://example.net/\">https://example.net/</a>" },
        { "[<b>](https://example.com/\"x)", "<a href=\"https://example.com/&quot;x\">&lt;b&gt;</a>" },
        // Only web addresses: the rest stays as written.
        { "[run](javascript:alert(1)) [mail](mailto:a@example.com) [ ](https://example.com/)",
            "[run](javascript:alert(1)) [mail](mailto:a@example.com) [ ](<a href=\"https://example.com/\">"
            "https://example.com/</a>)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(linkifyEscaped(q(c.line)), q(c.html)) << c.line;
    EXPECT_EQ(plainTextToHtml(q("## See [this](https://example.com/)\n\n- [one](https://example.com/1)\n- two")),
        q("<h2>See <a href=\"https://example.com/\">this</a></h2>\n\n<ul>\n<li><a "
          "href=\"https://example.com/1\">one</a></li>\n<li>two</li>\n</ul>"));
}

TEST(BlogCommon, BodyHtmlHonoursTheRawHtmlOption)
{
    PostVariant variant;
    variant.text = q("  <p>Hi</p>\n");
    EXPECT_EQ(bodyHtml(variant), q("<p>&lt;p&gt;Hi&lt;/p&gt;</p>"));
    for (const char* extra : { R"({"html": true})", R"({"format": "html"})" }) {
        variant.extra = Json::parse(extra);
        EXPECT_TRUE(wantsRawHtml(variant)) << extra;
        EXPECT_EQ(bodyHtml(variant), q("<p>Hi</p>"));
    }
    // The option is matched exactly: the text "true" is not the value true, and HTML in capitals
    // is not html.
    for (const char* extra : { R"({"html": "true"})", R"({"format": "HTML"})", R"({"html": false})" }) {
        variant.extra = Json::parse(extra);
        EXPECT_FALSE(wantsRawHtml(variant)) << extra;
    }
    // No value means the variant has no article; an empty text, as below, means it has one that
    // yields nothing to paste.
    EXPECT_EQ(articleHandoffHtml(variant, q("Blog")), std::nullopt);
    ArticleDocument article;
    article.blocks = { ArticleImage { q("i"), { q("m") } } };
    variant.article = article;
    // A marker asks the person to add a file of the post; one that is not in the post gets none.
    EXPECT_EQ(articleHandoffHtml(variant, q("Blog")), q(""));
    MediaAttachment photo;
    photo.id = q("m");
    photo.mimeType = q("image/jpeg");
    variant.media = { photo };
    EXPECT_EQ(articleHandoffHtml(variant, q("Blog")), q("<p>[Photo: m]</p>"));
}

MediaAttachment file(const char* id, const char* mime, std::optional<QString> name = std::nullopt)
{
    MediaAttachment m;
    m.id = q(id);
    m.mimeType = q(mime);
    m.fileName = std::move(name);
    return m;
}

TEST(BlogCommon, MediaFiguresAndUploadNames)
{
    MediaAttachment photo = file("p", "image/jpeg");
    photo.altText = q("  A \"cat\" ");
    EXPECT_EQ(mediaFigureHtml(photo, q("https://m.example/a?x=1&y=2")),
        q("<figure class=\"wp-block-image\"><img src=\"https://m.example/a?x=1&amp;y=2\" alt=\"A &quot;cat&quot;\"/>"
          "</figure>"));
    EXPECT_EQ(mediaFigureHtml(file("v", "video/mp4"), q("u")),
        q("<figure class=\"wp-block-video\"><video controls src=\"u\"></video></figure>"));
    EXPECT_EQ(mediaFigureHtml(file("s", "audio/mpeg"), q("u")),
        q("<figure class=\"wp-block-audio\"><audio controls src=\"u\"></audio></figure>"));
    EXPECT_EQ(mediaFigureHtml(file("g", "image/gif"), q("u"), q("kg-image")),
        q("<figure class=\"kg-image\"><img src=\"u\" alt=\"\"/></figure>"));
    // An address of another scheme from the site refuses the post instead of standing in a src.
    for (const char* address : { "javascript:alert(1)", "&#106;avascript:alert(1)", " JAVA\tSCRIPT:x",
             "data:image/svg+xml,<svg onload=alert(1)>", "vbscript&colon;x" }) {
        // Capitals, tabs, a leading space and character entities must not hide the scheme. Each of
        // the three elements has a src of its own, so all are tried.
        for (const MediaAttachment& attachment : { photo, file("v", "video/mp4"), file("s", "audio/mpeg") }) {
            try {
                mediaFigureHtml(attachment, q(address));
                ADD_FAILURE() << "no refusal of " << address;
            } catch (const AdapterException& refused) {
                EXPECT_EQ(refused.error().kind, PublishErrorKind::platform) << address;
                EXPECT_FALSE(refused.error().retryable) << address;
            }
        }
    }

    struct Case {
        MediaAttachment attachment;
        const char* name;
    };
    // Each run of other characters becomes one dash, so "My photo (1).JPG" gives My-photo-1-.JPG.
    // A name with nothing usable left becomes upload, a blank or missing one gives way to the ID,
    // and README gets its extension from the MIME type. Path separators turn into dashes, so the
    // outcome is one name and not a path.
    const Case cases[] = {
        { file("p", "image/jpeg", q("My photo (1).JPG")), "My-photo-1-.JPG" },
        { file("m1", "image/jpeg"), "m1.jpg" },
        { file("p", "image/png", q("——")), "upload.png" },
        { file("p", "text/plain", q("README")), "README.plain" },
        { file("v", "video/quicktime", q("  ")), "v.mov" },
        { file("i", "image/svg+xml", q("../../etc/passwd")), "..-..-etc-passwd" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(safeFileName(c.attachment), q(c.name)) << c.name;
    EXPECT_EQ(extensionForMime(q("video/x-m4v")), q("m4v"));
    EXPECT_EQ(extensionForMime(q("IMAGE/WEBP")), q("webp"));
}

TEST(BlogCommon, AnswersAndErrors)
{
    PelmoraResponse html;
    html.headers.insert(q("content-type"), q("Text/HTML; charset=utf-8"));
    EXPECT_TRUE(isHtmlResponse(html));
    EXPECT_FALSE(isHtmlResponse(PelmoraResponse {}));

    PelmoraResponse body;
    body.bodyBytes = QByteArray(600, 'a');
    EXPECT_EQ(blogBodySnippet(body).size(), 600);
    // The body is now 602 bytes, the last one not valid UTF-8. The snippet is cut at 600
    // characters and marked with an ellipsis, which the exact 600 above did not get.
    body.bodyBytes.append("b\xff");
    EXPECT_EQ(blogBodySnippet(body), QString(600, u'a') + QChar(0x2026));

    // The exception travels as a pointer, so errors of unrelated types can go through one
    // function. A plain runtime error becomes a final platform error; the timeout below becomes a
    // network error that may be retried.
    const PublishError other = unexpectedBlogError(q("EmDash"), std::make_exception_ptr(std::runtime_error("boom")));
    EXPECT_EQ(other.kind, PublishErrorKind::platform);
    EXPECT_FALSE(other.retryable);
    EXPECT_EQ(other.message, q("EmDash: boom"));
    EXPECT_EQ(other.raw, q("boom"));

    const PublishError timeout = unexpectedBlogError(
        q("WriteFreely"), std::make_exception_ptr(TimeoutException(q("No answer."), std::chrono::seconds(30))));
    EXPECT_EQ(timeout.kind, PublishErrorKind::network);
    EXPECT_TRUE(timeout.retryable);
    EXPECT_TRUE(timeout.message.startsWith(q("WriteFreely: "))) << timeout.message.toStdString();

    PelmoraResponse refused;
    refused.statusCode = 403;
    refused.uri = QUrl(q("https://blog.example/x"));
    const HttpFailure failure(refused);
    EXPECT_EQ(unexpectedBlogError(q("Ghost"), std::make_exception_ptr(failure)).message,
        failure.toPublishError(q("Ghost")).message);
}

TEST(BlogCommon, IsoSecondsInUtc)
{
    const DateTime local = DateTime::utc(2026, 3, 4, 3, 6, 7, 891).toLocal();
    // Milliseconds are cut off, not rounded: 7.891 seconds stay 07. The text has no Z, so its
    // reader has to know that it is UTC.
    EXPECT_EQ(isoSecondsUtc(local), q("2026-03-04T03:06:07"));
    EXPECT_EQ(isoSecondsUtc(DateTime::utc(987, 12, 31, 23, 59, 59)), q("0987-12-31T23:59:59"));
}

} // namespace
} // namespace pelmora
