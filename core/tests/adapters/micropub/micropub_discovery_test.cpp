#include "micropub_fixture.h"

#include <QProcess>

namespace pelmora::testing {
namespace {

// rel -> targets in order, as both readers are compared, as JSON text.
std::string grouped(const QList<RelLink>& links)
{
    std::map<std::string, std::vector<std::string>> out;
    for (const RelLink& link : links)
        out[toStd(link.rel)].push_back(toStd(link.target.toString(QUrl::FullyEncoded)));
    return nlohmann::json(out).dump();
}

std::string grouped(const Json& pairs)
{
    std::map<std::string, std::vector<std::string>> out;
    for (const Json& pair : pairs)
        out[pair[0].get<std::string>()].push_back(pair[1].get<std::string>());
    return nlohmann::json(out).dump();
}

Json relsOracle(const Json& cases)
{
    QProcess python;
    python.start(QStringLiteral(PELMORA_ORACLE_PYTHON3),
        { QStringLiteral(PELMORA_MICROPUB_TEST_DIR "/micropub_rels_oracle.py") });
    EXPECT_TRUE(python.waitForStarted(processHangLimitMs));
    python.write(QByteArray::fromStdString(cases.dump()));
    python.closeWriteChannel();
    python.waitForFinished(processHangLimitMs);
    const QByteArray out = python.readAllStandardOutput();
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return Json::parse(out.toStdString(), nullptr, false);
}

TEST(MicropubCanonicalMe, OneFormPerSiteAndHttpsOnlyAwayFromThisComputer)
{
    struct Case {
        const char* typed;
        const char* canonical; // nullptr: refused
        const char* message;
    };
    const Case cases[] = {
        { "Example.COM", "https://example.com/", nullptr },
        { "  https://example.com/blog?x=1#top ", "https://example.com/blog?x=1", nullptr },
        { "https://example.com:8443", "https://example.com:8443/", nullptr },
        { "http://127.0.0.1:8080/", "http://127.0.0.1:8080/", nullptr },
        { "http://localhost/", "http://localhost/", nullptr },
        { "http://[::1]:81", "http://[::1]:81/", nullptr },
        { "", nullptr, "Enter your site address, e.g. https://yourname.micro.blog/" },
        { "http://example.com/", nullptr,
            "PELMORA signs in to example.com only over https://, which keeps your sign-in private. Enter your site's "
            "https:// address." },
        { "http://example.test/", nullptr,
            "PELMORA signs in to example.test only over https://, which keeps your sign-in private. Enter your site's "
            "https:// address." },
        { "ftp://example.com/", nullptr, "\"ftp://example.com/\" is not a valid site address" },
        { "https://me:pw@example.com/", nullptr, "\"https://me:pw@example.com/\" is not a valid site address" },
        { "https://", nullptr, "\"https://\" is not a valid site address" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        if (c.canonical) {
            EXPECT_EQ(canonicalMe(QString::fromUtf8(c.typed)).toString(), QString::fromUtf8(c.canonical));
            continue;
        }
        try {
            canonicalMe(QString::fromUtf8(c.typed));
            ADD_FAILURE() << "accepted";
        } catch (const ConnectException& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
            EXPECT_EQ(e.field(), QStringLiteral("me"));
        }
    }
}

// RFC 3986 section 5.4: the reference resolution examples, against the base "http://a/b/c/d;p?q".
TEST(MicropubRels, TargetsResolveAsRfc3986Section54Says)
{
    const QUrl base(QStringLiteral("http://a/b/c/d;p?q"));
    const std::pair<const char*, const char*> examples[] = {
        { "g:h", "g:h" },
        { "g", "http://a/b/c/g" },
        { "./g", "http://a/b/c/g" },
        { "g/", "http://a/b/c/g/" },
        { "/g", "http://a/g" },
        { "//g", "http://g" },
        { "?y", "http://a/b/c/d;p?y" },
        { "g?y", "http://a/b/c/g?y" },
        { "#s", "http://a/b/c/d;p?q#s" },
        { "g#s", "http://a/b/c/g#s" },
        { "g?y#s", "http://a/b/c/g?y#s" },
        { ";x", "http://a/b/c/;x" },
        { "g;x", "http://a/b/c/g;x" },
        { "g;x?y#s", "http://a/b/c/g;x?y#s" },
        { "", "http://a/b/c/d;p?q" },
        { ".", "http://a/b/c/" },
        { "./", "http://a/b/c/" },
        { "..", "http://a/b/" },
        { "../", "http://a/b/" },
        { "../g", "http://a/b/g" },
        { "../..", "http://a/" },
        { "../../", "http://a/" },
        { "../../g", "http://a/g" },
        // Abnormal examples.
        { "../../../g", "http://a/g" },
        { "../../../../g", "http://a/g" },
        { "/./g", "http://a/g" },
        { "/../g", "http://a/g" },
        { "g.", "http://a/b/c/g." },
        { ".g", "http://a/b/c/.g" },
        { "g..", "http://a/b/c/g.." },
        { "..g", "http://a/b/c/..g" },
        { "./../g", "http://a/b/g" },
        { "./g/.", "http://a/b/c/g/" },
        { "g/./h", "http://a/b/c/g/h" },
        { "g/../h", "http://a/b/c/h" },
        { "g;x=1/./y", "http://a/b/c/g;x=1/y" },
        { "g;x=1/../y", "http://a/b/c/y" },
        { "g?y/./x", "http://a/b/c/g?y/./x" },
        { "g?y/../x", "http://a/b/c/g?y/../x" },
        { "g#s/./x", "http://a/b/c/g#s/./x" },
        { "g#s/../x", "http://a/b/c/g#s/../x" },
        { "http:g", "http:g" },
    };
    for (const auto& [reference, target] : examples) {
        SCOPED_TRACE(reference);
        const QString ref = QString::fromUtf8(reference);
        const QList<RelLink> fromHeader = parseLinkHeader(u'<' + ref + QStringLiteral(">; rel=micropub"), base);
        ASSERT_EQ(fromHeader.size(), 1) << reference;
        EXPECT_EQ(fromHeader.first().target.toString(QUrl::FullyEncoded).toStdString(), target) << "Link header";
        const QList<RelLink> fromPage
            = parseHtmlLinks(QStringLiteral("<link rel=micropub href=\"") + ref + QStringLiteral("\">"), base);
        ASSERT_EQ(fromPage.size(), 1) << reference;
        EXPECT_EQ(fromPage.first().target.toString(QUrl::FullyEncoded).toStdString(), target) << "HTML";
    }
}

TEST(MicropubRels, PagesAndHeadersReadAsMf2pyAndRequestsReadThem)
{
    const QString page = QStringLiteral("https://example.com/blog/post?x=1");
    struct Case {
        const char* kind;
        const char* text;
    };
    const Case cases[] = {
        { "html", R"(<html><head><link rel="micropub" href="/micropub"><link rel="authorization_endpoint token_endpoint"
            href="https://auth.example/auth"></head><body></body></html>)" },
        { "html",
            R"(<HEAD><BASE HREF="/base/"><LINK REL=MICROPUB HREF=mp><link href='t?a=1&amp;b=2' rel='token_endpoint'>)" },
        { "html",
            R"(<link rel="me" href="https://github.com/x"><link rel="micropub" href="first"><link rel="micropub" href="second">)" },
        { "html", R"(<!-- <link rel="micropub" href="/commented"> --><link rel="micropub" href="/real">)" },
        { "html",
            R"(<script>var s = '<link rel="micropub" href="/in-script">';</script><link rel="micropub" href="/after">)" },
        { "html",
            R"(<link rel="indieauth-metadata" href="/.well-known/oauth-authorization-server"><link rel="micropub" href="https://api.example/mp?site=1&amp;x=%20">)" },
        { "html", "<link\nrel=\"micropub\"\nhref=\"/multi-line\"\n>" },
        { "header", R"(<https://example.com/micropub>; rel="micropub")" },
        { "header", R"(</auth>; rel="authorization_endpoint token_endpoint", <https://example.com/mp>; rel=micropub)" },
        { "header", R"(<https://example.com/a>; title="x"; rel="Micropub", </b>;rel=me)" },
        { "header", R"(<../up>; rel="indieauth-metadata")" },
    };
    Json input = Json::array();
    for (const Case& c : cases)
        input.push_back(Json { { "kind", c.kind }, { "text", c.text }, { "url", toStd(page) } });
    const Json judged = relsOracle(input);
    ASSERT_TRUE(judged.is_array());
    ASSERT_EQ(judged.size(), input.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        const QString text = QString::fromUtf8(cases[i].text);
        const QList<RelLink> ours = QByteArray(cases[i].kind) == "html" ? parseHtmlLinks(text, QUrl(page))
                                                                        : parseLinkHeader(text, QUrl(page));
        EXPECT_EQ(grouped(ours), grouped(judged[i]));
    }
}

TEST(MicropubRels, WhatTheReadersSkip)
{
    const QUrl page(QStringLiteral("https://example.com/"));
    // Anchors are no discovery; a link without rel or href is skipped; a blank header gives nothing.
    EXPECT_TRUE(
        parseHtmlLinks(QStringLiteral("<a rel=\"micropub\" href=\"/a\">a</a><link href=\"/x\"><link rel=me>"), page)
            .isEmpty());
    EXPECT_TRUE(parseLinkHeader(std::nullopt, page).isEmpty());
    EXPECT_TRUE(parseLinkHeader(QStringLiteral("   "), page).isEmpty());
    EXPECT_TRUE(parseLinkHeader(QStringLiteral("<https://example.com/x>; title=\"no rel\""), page).isEmpty());
}

class MicropubDiscoveryTest : public MicropubTest {
protected:
    MicropubDiscovery discover()
    {
        auto context = makeContext();
        return run(discoverMicropub(QUrl(fake.base() + u'/'), *context));
    }
    ConnectException refusal()
    {
        auto context = makeContext();
        return failure<ConnectException>(discoverMicropub(QUrl(fake.base() + u'/'), *context));
    }
    QByteArray metadataOf(const QByteArray& authorize, const QByteArray& token, const QByteArray& extra = {})
    {
        return "{\"issuer\":\"" + fake.base().toUtf8() + "/\",\"authorization_endpoint\":\"" + authorize
            + "\",\"token_endpoint\":\"" + token + "\"" + extra + "}";
    }
};

TEST_F(MicropubDiscoveryTest, TheHeaderWinsOverThePageAndRelativeTargetsResolveAgainstTheSite)
{
    fake.linkHeader = "</header-micropub>; rel=\"micropub\"";
    fake.html = "<link rel=micropub href=/page-micropub><link rel=authorization_endpoint href=/auth>"
                "<link rel=token_endpoint href=https://tokens.example/token>";
    const MicropubDiscovery found = discover();
    EXPECT_EQ(found.micropubEndpoint, QUrl(fake.base() + QStringLiteral("/header-micropub")));
    EXPECT_EQ(found.authorizationEndpoint, QUrl(fake.base() + QStringLiteral("/auth")));
    EXPECT_EQ(found.tokenEndpoint, QUrl(QStringLiteral("https://tokens.example/token")));
    EXPECT_FALSE(found.issuer);
    EXPECT_EQ(statuses.first(), QStringLiteral("Looking up 127.0.0.1"));
    EXPECT_EQ(foreignEndpoints(found), QStringLiteral("token endpoint at tokens.example"));
}

TEST_F(MicropubDiscoveryTest, MetadataDecidesTheSignInEndpoints)
{
    fake.html = "<link rel=indieauth-metadata href=/.well-known/oauth-authorization-server>"
                "<link rel=token_endpoint href=/page-token>";
    fake.metadata = metadataOf(
        "/meta-auth", "https://auth.example/token", ",\"authorization_response_iss_parameter_supported\":\"true\"");
    const MicropubDiscovery found = discover();
    EXPECT_EQ(found.authorizationEndpoint, QUrl(fake.base() + QStringLiteral("/meta-auth")));
    EXPECT_EQ(found.tokenEndpoint, QUrl(QStringLiteral("https://auth.example/token")));
    EXPECT_EQ(found.issuer, fake.base() + u'/');
    EXPECT_FALSE(found.issParameterSupported) << "only the boolean true counts";
    EXPECT_EQ(found.micropubEndpoint, QUrl(fake.micropub()));

    fake.metadata = "{\"issuer\":\"x\",\"authorization_endpoint\":\"/"
                    "a\",\"authorization_response_iss_parameter_supported\":true}";
    const MicropubDiscovery without = discover();
    EXPECT_FALSE(without.tokenEndpoint) << "the page's token_endpoint is not used beside metadata";
    EXPECT_TRUE(without.issParameterSupported);
}

TEST_F(MicropubDiscoveryTest, BadSitesGetAClearErrorOnTheAddress)
{
    struct Case {
        const char* name;
        QByteArray header;
        QByteArray html;
        QByteArray contentType;
        QByteArray metadata;
        QString message;
        std::optional<QString> field;
    };
    const QString host = QStringLiteral("127.0.0.1");
    const QString metadataAt = fake.base() + QStringLiteral("/.well-known/oauth-authorization-server");
    const QByteArray metadataLink = "<link rel=indieauth-metadata href=/.well-known/oauth-authorization-server>";
    const Case cases[] = {
        { "a Micropub endpoint over http", "<http://api.example.com/micropub>; rel=micropub", {}, "text/html", {},
            host
                + QStringLiteral(
                    " names a Micropub endpoint that is not secure (http://api.example.com/micropub). "
                    "PELMORA sends sign-in codes and tokens only over https://; fix the address on your site."),
            QStringLiteral("me") },
        { "a token endpoint over http", {}, "<link rel=token_endpoint href=http://tokens.example.com/t>", "text/html",
            {},
            host
                + QStringLiteral(
                    " names a token endpoint that is not secure (http://tokens.example.com/t). PELMORA sends "
                    "sign-in codes and tokens only over https://; fix the address on your site."),
            QStringLiteral("me") },
        { "metadata naming an http sign-in page", {}, metadataLink, "text/html",
            metadataOf("http://auth.example.com/auth", "https://auth.example.com/token"),
            host
                + QStringLiteral(
                    " names a sign-in page that is not secure (http://auth.example.com/auth). PELMORA sends "
                    "sign-in codes and tokens only over https://; fix the address on your site."),
            QStringLiteral("me") },
        { "metadata naming an http revocation endpoint", {}, metadataLink, "text/html",
            metadataOf("/auth", "/token", ",\"revocation_endpoint\":\"http://auth.example.com/revoke\""),
            host
                + QStringLiteral(" names a revocation endpoint that is not secure (http://auth.example.com/revoke). "
                                 "PELMORA sends sign-in codes and tokens only over https://; fix the address on your "
                                 "site."),
            QStringLiteral("me") },
        { "empty metadata", {}, metadataLink, "text/html", "{}",
            QStringLiteral("Your IndieAuth metadata at %1 is not valid JSON.").arg(metadataAt), std::nullopt },
        { "missing metadata", {}, metadataLink, "text/html", {},
            QStringLiteral("Your IndieAuth metadata at %1 answered HTTP 404.").arg(metadataAt), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.linkHeader = c.header;
        fake.html = c.html;
        fake.contentType = c.contentType;
        fake.metadata = c.metadata;
        const ConnectException e = refusal();
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.field(), c.field);
    }
}

TEST_F(MicropubDiscoveryTest, APlainTextPageIsNotScannedAndAPageWithoutATypeIs)
{
    fake.linkHeader.clear();
    fake.html = "<link rel=micropub href=/mp>";
    fake.contentType = "text/plain";
    EXPECT_FALSE(discover().micropubEndpoint);
    fake.contentType.clear();
    EXPECT_EQ(discover().micropubEndpoint, QUrl(fake.base() + QStringLiteral("/mp")));
}

TEST_F(MicropubDiscoveryTest, AnUnreachableOrFailingSiteSaysSo)
{
    fake.on("GET", "/", { Behaviour::reply(500, "oops") });
    const ConnectException failed = refusal();
    EXPECT_EQ(failed.message(), QStringLiteral("127.0.0.1 answered HTTP 500. Check your site address."));
    EXPECT_EQ(failed.field(), QStringLiteral("me"));

    auto context = makeContext();
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1/").arg(LoopbackServer::closedPort()));
    const ConnectException unreachable = failure<ConnectException>(discoverMicropub(closed, *context));
    EXPECT_TRUE(unreachable.message().startsWith(QStringLiteral("Could not reach 127.0.0.1: ")))
        << unreachable.message().toStdString();
    EXPECT_EQ(unreachable.field(), QStringLiteral("me"));
}

} // namespace
} // namespace pelmora::testing
