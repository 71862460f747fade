#include "http_fixture.h"

#include "http/is_connect_failure.h"

#include <string>

using namespace pelmora;
using namespace pelmora::testing;
using namespace std::chrono_literals;

namespace {

class Requests : public HttpTest { };

PelmoraResponse answer(int status, QByteArray body = {}, QMap<QString, QString> headers = {})
{
    return PelmoraResponse { status, std::move(headers), std::move(body),
        QUrl(QStringLiteral("https://api.example.com/v1/statuses?access_token=s3cret")) };
}

TEST(SafeDetails, Scrubbing)
{
    const std::pair<const char*, const char*> cases[] = {
        // An address with a path is cut to scheme and host.
        { "Connection closed before full header was received, uri = https://api.example.com/v1/media?token=abc",
            "Connection closed before full header was received, uri = https://api.example.com" },
        // The user name and password of an address never survive.
        { "Failed to connect to https://alice:hunter2@dav.example.org/remote.php/x",
            "Failed to connect to https://dav.example.org" },
        { "proxy http://user@proxy.local:3128 refused", "proxy http://proxy.local:3128 refused" },
        { "HTTPS://Bob:pw@Example.com/a", "HTTPS://Example.com" },
        // errno, address and port entries with blanks around the equals sign are kept.
        { "Connection refused (OS Error: Connection refused, errno = 111), address = 10.0.0.1, port = 443",
            "Connection refused (OS Error: Connection refused, errno = 111), address = 10.0.0.1, port = 443" },
        { "bad uri=/v1/secret/path here", "bad uri=(address removed) here" },
        // A text that quotes a form body or JSON is left out.
        { "Invalid body: status=hello&access_token=abc",
            "The system message was left out because it quoted what was sent." },
        { "Unexpected {\"a\": 1}", "The system message was left out because it quoted what was sent." },
        { "plain failure", "plain failure" },
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(safeDetails(QString::fromUtf8(in)).toStdString(), std::string(want)) << in;
}

TEST(HttpFailure, ToPublishError)
{
    struct Case {
        int status;
        PublishErrorKind kind;
        bool retryable;
        bool notAllowed;
        const char* message;
    };
    const Case cases[] = {
        { 400, PublishErrorKind::validation, false, false, "X: HTTP 400 from api.example.com/v1/statuses" },
        { 413, PublishErrorKind::validation, false, false, "X: HTTP 413 from api.example.com/v1/statuses" },
        { 415, PublishErrorKind::validation, false, false, "X: HTTP 415 from api.example.com/v1/statuses" },
        { 422, PublishErrorKind::validation, false, false, "X: HTTP 422 from api.example.com/v1/statuses" },
        { 401, PublishErrorKind::auth, false, false, "X: HTTP 401 from api.example.com/v1/statuses" },
        { 403, PublishErrorKind::auth, false, true, "X: HTTP 403 from api.example.com/v1/statuses" },
        { 429, PublishErrorKind::quota, true, false, "X: rate limited by api.example.com/v1/statuses" },
        { 402, PublishErrorKind::platform, false, false, "X: HTTP 402 from api.example.com/v1/statuses" },
        { 404, PublishErrorKind::platform, false, false, "X: HTTP 404 from api.example.com/v1/statuses" },
        { 409, PublishErrorKind::platform, false, false, "X: HTTP 409 from api.example.com/v1/statuses" },
        { 418, PublishErrorKind::platform, false, false, "X: HTTP 418 from api.example.com/v1/statuses" },
        { 500, PublishErrorKind::network, true, false, "X: HTTP 500 from api.example.com/v1/statuses" },
        { 599, PublishErrorKind::network, true, false, "X: HTTP 599 from api.example.com/v1/statuses" },
    };
    for (const auto& c : cases) {
        const auto e = HttpFailure(
            answer(c.status, "<html>oops</html>", { { QStringLiteral("retry-after"), QStringLiteral("31") } }))
                           .toPublishError(QStringLiteral("X"));
        EXPECT_EQ(e.kind, c.kind) << c.status;
        EXPECT_EQ(e.retryable, c.retryable) << c.status;
        EXPECT_EQ(e.notAllowed.value_or(false), c.notAllowed) << c.status;
        EXPECT_EQ(e.message.toStdString(), c.message);
        EXPECT_EQ(e.statusCode, c.status);
        EXPECT_EQ(e.raw, u"<html>oops</html>");
        EXPECT_FALSE(e.message.contains(u"s3cret"));
        if (c.status == 429 || c.status >= 500) {
            EXPECT_EQ(e.retryAfter, std::optional<std::chrono::milliseconds>(31s)) << c.status;
        } else {
            EXPECT_FALSE(e.retryAfter) << c.status;
        }
    }
    // Without a context there is no prefix; a long body is cut to 600 characters and marked.
    const auto e = HttpFailure(answer(404, QByteArray(700, 'x'))).toPublishError();
    EXPECT_EQ(e.message, u"HTTP 404 from api.example.com/v1/statuses");
    EXPECT_EQ(e.raw, QString(600, u'x') + u"…");
    EXPECT_EQ(HttpFailure(answer(500, QByteArray(250, 'y'))).toString(),
        u"HttpFailure(500 api.example.com/v1/statuses): " + QString(200, u'y'));
}

// Tokens in paths (bots, webhooks) never reach a message, a log line or a kept error.
TEST(HttpFailure, CredentialsInPathsAreLeftOut)
{
    const auto place = [](const char* url) { return safePlace(QUrl(QString::fromUtf8(url))); };
    EXPECT_EQ(place("https://api.telegram.org/bot123456:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw/sendMessage"),
        u"api.telegram.org/…/sendMessage");
    EXPECT_EQ(place("https://discord.com/api/webhooks/1234567890/abcdefghijklmnopqrstuvwxyzABCDEF-123"),
        u"discord.com/api/webhooks/1234567890/…");
    EXPECT_EQ(place("https://api.example.com/v1/statuses?access_token=s3cret"), u"api.example.com/v1/statuses");
    PelmoraResponse r { 404, {}, "nope", QUrl(QStringLiteral("https://api.telegram.org/bot1:SECRETSECRET/sendPhoto")) };
    EXPECT_EQ(HttpFailure(r).toString(), u"HttpFailure(404 api.telegram.org/…/sendPhoto): nope");
    EXPECT_FALSE(HttpFailure(r).toPublishError().message.contains(u"SECRET"));
}

// As one of the project's exceptions, an answer's failure reads as its redacted technical text everywhere.
TEST(HttpFailure, ReadsAsItsRedactedTextWhereverItIsCaught)
{
    PelmoraResponse r { 500, {}, "token=abc123 went wrong",
        QUrl(QStringLiteral("https://api.example.com/v1/statuses")) };
    const auto error = std::make_exception_ptr(HttpFailure(r));
    const QString text = HttpFailure(r).toString();
    EXPECT_FALSE(text.contains(u"abc123"));
    EXPECT_EQ(exceptionMessage(error), text);
    EXPECT_EQ(errorText(error), text);
    EXPECT_EQ(errorTypeName(error), u"HttpFailure");
    try {
        std::rethrow_exception(error);
    } catch (const PelmoraException& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), text);
        EXPECT_EQ(e.message(), text);
    }
}

TEST(PelmoraResponse, BadBodiesGiveNoneNotACrash)
{
    EXPECT_FALSE(answer(200).json());
    EXPECT_FALSE(answer(200, "<!doctype html><p>Bad gateway").json());
    EXPECT_EQ(answer(200, "<!doctype html>").jsonMap(), Json::object());
    EXPECT_FALSE(answer(200, R"({"a": 1)").json());
    EXPECT_EQ(answer(200, "[1,2]").jsonMap(), Json::object());
    EXPECT_EQ(answer(200, "[1,2]").json(), Json::array({ 1, 2 }));
    EXPECT_EQ(answer(200, "\xff\xfe").body(), QString(2, QChar(0xFFFD)));
}

// An answer nested deeper than JSON is read is no JSON: an empty map, never a crash (a value of 60,000
// levels is copied, compared and written by recursion). Brackets inside texts are text.
TEST(PelmoraResponse, AnswersNestedTooDeepAreNoJson)
{
    const auto lists = [](int depth) -> QByteArray { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
    const auto objects = [](int depth) -> QByteArray {
        QByteArray text;
        for (int i = 0; i < depth; ++i)
            text += "{\"a\":";
        return text + "1" + QByteArray(depth, '}');
    };
    const QByteArray deepText = '"' + QByteArray(60000, '[') + QByteArray(60000, '{') + '"';
    const struct {
        const char* name;
        QByteArray body;
        bool read;
    } cases[] = {
        { "60,000 lists in an object", "{\"a\":" + lists(60000) + "}", false },
        { "60,000 objects", objects(60000), false },
        { "60,000 lists beside an id", "{\"id\":\"1\",\"a\":" + lists(60000) + "}", false },
        { "lists at the limit in an object", "{\"id\":\"1\",\"a\":" + lists(127) + "}", true },
        { "lists one over in an object", "{\"id\":\"1\",\"a\":" + lists(128) + "}", false },
        { "objects at the limit", objects(128), true },
        { "objects one over", objects(129), false },
        { "brackets in a text", "{\"id\":" + deepText + "}", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PelmoraResponse response = answer(200, c.body);
        EXPECT_EQ(response.json().has_value(), c.read);
        const Json map = response.jsonMap();
        if (c.read)
            EXPECT_EQ(map, Json::parse(c.body.constData()));
        else
            EXPECT_EQ(map, Json::object());
    }
    EXPECT_EQ(answer(200, "{\"id\":" + deepText + "}").jsonMap()["id"].get<QString>().size(), 120000);
}

TEST(RetryAfter, Forms)
{
    const DateTime now = DateTime::utc(1994, 11, 6, 8, 49, 0);
    EXPECT_EQ(parseRetryAfter(QStringLiteral("120"), now), std::optional(std::chrono::milliseconds(120s)));
    EXPECT_EQ(parseRetryAfter(QStringLiteral("Sun, 06 Nov 1994 08:49:37 GMT"), now), std::optional(37000ms));
    EXPECT_EQ(parseRetryAfter(QStringLiteral("Sunday, 06-Nov-94 08:49:37 GMT"), now), std::optional(37000ms));
    EXPECT_EQ(parseRetryAfter(QStringLiteral("Sun Nov  6 08:49:37 1994"), now), std::optional(37000ms));
    EXPECT_EQ(parseRetryAfter(QStringLiteral("Sun, 06 Nov 1994 08:00:00 GMT"), now), std::optional(0ms));
    EXPECT_FALSE(parseRetryAfter(QStringLiteral("Sun, 06 Nov 1994 25:00:00 GMT"), now));
    EXPECT_FALSE(parseRetryAfter(QStringLiteral("Sun, 31 Feb 1994 08:00:00 GMT"), now));
    EXPECT_FALSE(parseRetryAfter(QStringLiteral("tomorrow"), now));
    EXPECT_FALSE(parseRetryAfter(QString(), now));
}

TEST(FormEncoding, PlusAndPercent)
{
    EXPECT_EQ(PelmoraHttp::encodeForm(
                  { { QStringLiteral("status"), QStringLiteral("a b+c&d=é~") }, { QStringLiteral("x y"), QString() } }),
        u"status=a+b%2Bc%26d%3D%C3%A9~&x+y=");
    const TextPairs back = decodeForm(QStringLiteral("status=a+b%2Bc%26d%3D%C3%A9~&x+y=&&flag"));
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[0].second, u"a b+c&d=é~");
    EXPECT_EQ(back[1].first, u"x y");
    EXPECT_EQ(back[2], (std::pair { QStringLiteral("flag"), QString() }));
}

TEST(ConnectFailure, Classification)
{
    using K = TransportErrorKind;
    const std::tuple<QNetworkReply::NetworkError, const char*, K, bool> cases[] = {
        { QNetworkReply::ConnectionRefusedError, "Connection refused", K::refused, true },
        { QNetworkReply::HostNotFoundError, "Host x not found", K::hostNotFound, true },
        { QNetworkReply::UnknownNetworkError, "Network unreachable", K::unreachable, true },
        { QNetworkReply::UnknownNetworkError, "Host unreachable", K::unreachable, true },
        { QNetworkReply::TemporaryNetworkFailureError, "", K::unreachable, true },
        { QNetworkReply::SslHandshakeFailedError, "certificate", K::tls, true },
        { QNetworkReply::RemoteHostClosedError, "closed", K::remoteClosed, false },
        { QNetworkReply::TimeoutError, "timed out", K::timedOut, false },
        { QNetworkReply::OperationCanceledError, "cancelled", K::aborted, false },
        { QNetworkReply::ProtocolFailure, "bad", K::protocol, false },
        { QNetworkReply::UnknownNetworkError, "Something else", K::other, false },
    };
    for (const auto& [error, text, kind, connect] : cases) {
        EXPECT_EQ(classifyNetworkError(error, QString::fromUtf8(text)), kind) << text;
        const auto e = std::make_exception_ptr(TransportException(kind, QString::fromUtf8(text)));
        EXPECT_EQ(isConnectFailure(e), connect) << text;
        EXPECT_EQ(neverReachedServer(e), connect) << text;
        EXPECT_TRUE(isTransportError(e));
    }
    EXPECT_FALSE(isConnectFailure(std::make_exception_ptr(std::runtime_error("Connection refused"))));
}

TEST_F(Requests, HeadersAndBodies)
{
    int signatures = 0;
    server.script({ Behaviour::reply(503), Behaviour::reply(200, "ok") });
    run(http->send(QStringLiteral("PUT"), server.url(QStringLiteral("/j")),
        SendOptions {
            .headers = TextPairs { { QStringLiteral("content-type"), QStringLiteral("application/vnd.api+json") } },
            .signHeaders =
                [&] {
                    return TextPairs { { QStringLiteral("X-Sig"), QString::number(++signatures) } };
                },
            .jsonBody = Json { { "text", "é" } } }));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].header("x-sig"), "1");
    EXPECT_EQ(server.requests()[1].header("x-sig"), "2");
    EXPECT_EQ(server.requests()[1].header("content-type"), "application/vnd.api+json; charset=utf-8");
    EXPECT_EQ(server.requests()[1].header("user-agent"), PelmoraHttp::userAgent.toUtf8());
    EXPECT_EQ(server.requests()[1].body, QByteArray(R"({"text":"é"})"));

    run(http->postForm(server.url(), { { QStringLiteral("q"), QStringLiteral("a+b c") } },
        SendOptions { .headers = TextPairs { { QStringLiteral("USER-AGENT"), QStringLiteral("Mine/1") } } }));
    EXPECT_EQ(server.requests().last().header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(server.requests().last().header("user-agent"), "Mine/1");
    EXPECT_EQ(server.requests().last().body, "q=a%2Bb+c");

    run(http->putBytes(server.url(), "raw", {}));
    EXPECT_EQ(server.requests().last().header("content-type"), "application/octet-stream");
    run(http->postJson(server.url(), Json::array()));
    EXPECT_EQ(server.requests().last().header("content-type"), "application/json; charset=utf-8");
    run(http->multipart(server.url()));
    EXPECT_TRUE(server.requests().last().header("content-type").startsWith("multipart/form-data; boundary="));
    EXPECT_TRUE(server.requests().last().body.endsWith("--\r\n"));
    run(http->get(server.url()));
    EXPECT_FALSE(server.requests().last().headers.contains("content-type"));
    EXPECT_EQ(run(http->download(server.url())), "ok");
}

TEST_F(Requests, JsonThatCannotBeWrittenIsNotSent)
{
    EXPECT_THROW(run(http->postJson(server.url(), Json(std::string("\xff")))), std::exception);
    EXPECT_TRUE(server.requests().isEmpty());
}

// Redirects within the origin keep every header, and a 307 or 308 the method and the body.
TEST_F(Requests, ARedirectWithinTheOriginKeepsCredentialsAndBody)
{
    server.handler([&](const ReceivedRequest& r) {
        if (r.target == "/302")
            return Behaviour::reply(302, {}, { { "Location", "/final" } });
        if (r.target == "/307")
            return Behaviour::reply(307, {}, { { "Location", "/final" } });
        if (r.target == "/308")
            return Behaviour::reply(308, {}, { { "Location", server.url(QStringLiteral("/final")).toEncoded() } });
        return Behaviour::reply(200, "here");
    });
    const TextPairs credentials { { QStringLiteral("Authorization"), QStringLiteral("Bearer t0ken") },
        { QStringLiteral("Cookie"), QStringLiteral("sid=1") } };
    EXPECT_EQ(
        run(http->get(server.url(QStringLiteral("/302")), SendOptions { .headers = credentials })).body(), u"here");
    EXPECT_EQ(server.requests().last().header("authorization"), "Bearer t0ken");

    for (const char* path : { "/307", "/308" }) {
        const auto response = run(http->postForm(server.url(QString::fromLatin1(path)),
            { { QStringLiteral("password"), QStringLiteral("hunter2") } }, SendOptions { .headers = credentials }));
        EXPECT_EQ(response.body(), u"here") << path;
        const auto& landed = server.requests().last();
        EXPECT_EQ(landed.target, "/final") << path;
        EXPECT_EQ(landed.method, "POST") << path;
        EXPECT_EQ(landed.body, "password=hunter2") << path;
        EXPECT_EQ(landed.header("authorization"), "Bearer t0ken") << path;
        EXPECT_EQ(landed.header("cookie"), "sid=1") << path;
    }
}

// A redirect to another origin (here: another port) carries only the headers known to hold no credential,
// whatever its status: an API key or a session header of a network's own goes no further than the
// Authorization header does. 301 and 302 of a POST and every 303 go on as a GET without the body.
TEST_F(Requests, RedirectsCarryOnlyHeadersKnownToBeSafeToAnotherOrigin)
{
    LoopbackServer other;
    other.script({ Behaviour::reply(200, "there") });
    int status = 0;
    server.handler([&](const ReceivedRequest&) {
        return Behaviour::reply(status, {}, { { "Location", other.url(QStringLiteral("/landing")).toEncoded() } });
    });
    const TextPairs credentials { { QStringLiteral("Authorization"), QStringLiteral("Bearer t0ken") },
        { QStringLiteral("Cookie"), QStringLiteral("sid=1") },
        { QStringLiteral("Proxy-Authorization"), QStringLiteral("Basic cHJveHk=") },
        { QStringLiteral("X-Api-Key"), QStringLiteral("k3y") }, { QStringLiteral("x-auth-token"), QStringLiteral("t") },
        { QStringLiteral("OCS-APIRequest"), QStringLiteral("true") },
        { QStringLiteral("Accept"), QStringLiteral("application/json") },
        { QStringLiteral("Accept-Language"), QStringLiteral("de") },
        { QStringLiteral("User-Agent"), QStringLiteral("PELMORA test") } };
    const QByteArray dropped[]
        = { "authorization", "cookie", "proxy-authorization", "x-api-key", "x-auth-token", "ocs-apirequest" };
    const std::pair<QByteArray, QByteArray> kept[]
        = { { "accept", "application/json" }, { "accept-language", "de" }, { "user-agent", "PELMORA test" } };
    struct Case {
        int status;
        const char* method;
        bool withBody;
    };
    const Case cases[] = {
        { 301, "GET", false },
        { 302, "GET", false },
        { 303, "GET", false },
        { 307, "GET", false },
        { 308, "GET", false },
        { 307, "DELETE", false },
        { 301, "POST", true },
        { 302, "POST", true },
        { 303, "POST", true },
        { 303, "PUT", true },
    };
    for (const Case& c : cases) {
        status = c.status;
        const QString method = QString::fromLatin1(c.method);
        SendOptions options { .headers = credentials };
        if (c.withBody)
            options.form = TextPairs { { QStringLiteral("password"), QStringLiteral("hunter2") } };
        const auto response = run(http->send(method, server.url(QStringLiteral("/away")), std::move(options)));
        const std::string label = std::to_string(c.status) + ' ' + c.method;
        EXPECT_EQ(response.body(), u"there") << label;
        EXPECT_EQ(response.uri, server.url(QStringLiteral("/away"))) << label;
        EXPECT_EQ(server.requests().last().header("x-api-key"), "k3y") << label << ": sent to its own origin";
        ASSERT_FALSE(other.requests().isEmpty()) << label;
        const auto& landed = other.requests().last();
        for (const QByteArray& name : dropped)
            EXPECT_FALSE(landed.headers.contains(name)) << label << ' ' << name.toStdString();
        for (const auto& [name, value] : kept)
            EXPECT_EQ(landed.header(name), value) << label << ' ' << name.toStdString();
        EXPECT_EQ(landed.method, c.withBody ? QByteArray("GET") : QByteArray(c.method)) << label;
        EXPECT_TRUE(landed.body.isEmpty()) << label;
        EXPECT_FALSE(landed.headers.contains("content-type")) << label;
    }
    EXPECT_EQ(other.requests().size(), static_cast<qsizetype>(std::size(cases)));
}

// A redirect to another origin that would send the body again (a 307 or 308, or a 301 or 302 of a
// method that keeps its body) is refused: bodies carry passwords, session keys and token forms. The
// request fails with a clear reason, and the other origin is never even connected to.
TEST_F(Requests, ARedirectThatWouldSendTheBodyToAnotherOriginIsRefused)
{
    LoopbackServer other;
    other.script({ Behaviour::reply(200, "there") });
    int status = 0;
    server.handler([&](const ReceivedRequest&) {
        return Behaviour::reply(status, {}, { { "Location", other.url(QStringLiteral("/landing?x=1")).toEncoded() } });
    });
    const QString secret = QStringLiteral("s3cret-session-key");
    struct Case {
        int status;
        const char* method;
        const char* body; // form, json, bytes, upload (watched, past the watch threshold)
    };
    const Case cases[] = {
        { 307, "POST", "form" },
        { 308, "POST", "json" },
        { 307, "PUT", "bytes" },
        { 308, "POST", "upload" },
        { 301, "PUT", "bytes" },
        { 302, "PATCH", "json" },
    };
    for (const Case& c : cases) {
        status = c.status;
        const QString method = QString::fromLatin1(c.method);
        const std::string label = std::to_string(c.status) + ' ' + c.method + ' ' + c.body;
        SendOptions options { .headers
            = TextPairs { { QStringLiteral("Authorization"), QStringLiteral("Bearer ") + secret } } };
        const std::string kind = c.body;
        if (kind == "form")
            options.form = TextPairs { { QStringLiteral("client_secret"), secret } };
        else if (kind == "json")
            options.jsonBody = Json { { "i", secret.toStdString() } };
        else if (kind == "bytes")
            options.bytes = secret.toUtf8();
        else
            options.bytes = QByteArray(PelmoraHttp::watchThreshold + 1, 'x') + secret.toUtf8();
        const qsizetype before = server.requests().size();
        QString details;
        QString message;
        try {
            run(http->send(method, server.url(QStringLiteral("/away")), std::move(options)));
            ADD_FAILURE() << "followed: " << label;
        } catch (const ConnectionFailed& e) { // an interrupted upload included
            details = e.details();
            message = e.message();
        }
        const QString reason = QStringLiteral("Refused a redirect (HTTP %1) from http://127.0.0.1:%2 to "
                                              "http://127.0.0.1:%3 that would send the request body there")
                                   .arg(c.status)
                                   .arg(server.port())
                                   .arg(other.port());
        EXPECT_TRUE(details.contains(reason)) << label << ": " << details.toStdString();
        if (kind != "upload") { // an upload that was cut off says so
            EXPECT_EQ(message, reason + u'.') << label;
        }
        EXPECT_FALSE(details.contains(secret)) << label;
        EXPECT_GT(server.requests().size(), before) << label;
    }
    EXPECT_EQ(other.connections(), 0);
    EXPECT_TRUE(other.requests().isEmpty());
}

} // namespace
