// Tumblr's wire format: the error mapping as one table of cases (error codes before statuses), the readers
// of created ids and error texts, the rate-limit waits and the queue lead, the multipart body read back by
// an independent parser (busboy), and the OAuth 1.0a signature of a Tumblr request against oauthlib's for
// the same nonce and time.

#include "adapters/tumblr/tumblr_api.h"

#include "../recorded_answer.h"
#include "util/form_encoding.h"
#include "wait_for.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using K = PublishErrorKind;

const DateTime now = DateTime::utc(2026, 3, 1, 12);

const testing::AnswersAt answerOfCase { QUrl(QStringLiteral("https://api.tumblr.com/v2/blog/pelmora/posts")) };

QByteArray errors(const QByteArray& list)
{
    return R"({"meta":{"status":400,"msg":"Bad Request"},"response":[],"errors":)" + list + "}";
}

TEST(TumblrErrors, CodesDecideBeforeStatusesThenTheStatusTable)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        QMap<QString, QString> headers;
        K kind;
        bool retryable;
        QString message;
        std::optional<std::chrono::milliseconds> wait;
        bool keepsStatus = true;
    } cases[] = {
        { "8005 on a 400 is the media format", 400, errors(R"([{"title":"Bad Request","code":8005}])"), {},
            K::validation, false, QStringLiteral("Tumblr cannot accept this media format (Bad Request)"),
            std::nullopt },
        { "the daily limit, its code as text", 400, errors(R"([{"code":"8023"}])"), {}, K::quota, true,
            QStringLiteral("Tumblr's daily posting limit for this blog is reached (250 posts a day) (Bad Request)"),
            86400s },
        { "the first code of the table decides", 400, errors(R"([{"code":8005},{"code":8022}])"), {}, K::quota, true,
            QStringLiteral("This blog's queue is full; publish or delete queued posts first (Bad Request)"),
            std::nullopt },
        { "a video still processing", 400, errors(R"([{"code":8010}])"), {}, K::platform, true,
            QStringLiteral("Tumblr is still processing your previous video; try again in a few minutes (Bad Request)"),
            300s },
        { "an upload error waits as asked", 500, errors(R"([{"code":8009}])"),
            { { QStringLiteral("retry-after"), QStringLiteral("20") } }, K::network, true,
            QStringLiteral("Tumblr had an upload error; try again (Bad Request)"), 20s },
        { "title and detail joined, empty ones left out", 400,
            errors(R"([{"title":"Bad Request","detail":"x"},{"title":"","detail":""}])"), {}, K::validation, false,
            QStringLiteral("Tumblr rejected the post (Bad Request: x)"), std::nullopt },
        { "code 0 on a 400 is temporary", 400, errors(R"([{"code":0,"title":"Oops"}])"), {}, K::network, true,
            QStringLiteral("Tumblr had a temporary problem; try again (Oops)"), std::nullopt },
        { "401", 401, R"({"meta":{"status":401,"msg":"Unauthorized"}})", {}, K::auth, false,
            QStringLiteral("Tumblr sign-in expired or was revoked; reconnect Tumblr in Accounts (Unauthorized)"),
            std::nullopt },
        { "404 keeps no status", 404, R"({"meta":{"status":404,"msg":"Not Found"}})", {}, K::configuration, false,
            QStringLiteral("Tumblr could not find this blog (renamed or deleted?); reconnect Tumblr and pick the blog "
                           "again (Not Found)"),
            std::nullopt, false },
        { "429 per hour", 429, "", { { QStringLiteral("x-ratelimit-perhour-remaining"), QStringLiteral(" 0 ") } },
            K::quota, true, QStringLiteral("Tumblr rate limit reached"), 3600s },
        { "429 per day and hour", 429, "",
            { { QStringLiteral("x-ratelimit-perhour-remaining"), QStringLiteral("0") },
                { QStringLiteral("x-ratelimit-perday-remaining"), QStringLiteral("0") } },
            K::quota, true, QStringLiteral("Tumblr rate limit reached"), 86400s },
        { "429 with Retry-After", 429, "", { { QStringLiteral("retry-after"), QStringLiteral("7") } }, K::quota, true,
            QStringLiteral("Tumblr rate limit reached"), 7s },
        { "429 with nothing", 429, "not json", {}, K::quota, true, QStringLiteral("Tumblr rate limit reached"), 60s },
        { "503", 503, "", {}, K::network, true, QStringLiteral("Tumblr posting is temporarily unavailable"),
            std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PublishError e = TumblrApi::mapFailure(
            HttpFailure(answerOfCase(c.status, c.body, c.headers)), QStringLiteral("Posting to Tumblr"), now);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.retryable, c.retryable);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.retryAfter, c.wait);
        EXPECT_EQ(e.statusCode.has_value(), c.keepsStatus);
        EXPECT_EQ(e.raw.has_value() && !e.raw->isEmpty(), c.keepsStatus && !c.body.isEmpty());
    }
    // 403: not allowed.
    const PublishError refused
        = TumblrApi::mapFailure(HttpFailure(answerOfCase(403, "")), QStringLiteral("Posting"), now);
    EXPECT_EQ(refused.notAllowed, true);
    // Another status keeps the generic error and gains the suffix.
    const HttpFailure teapot(answerOfCase(418, R"({"meta":{"msg":"I'm a teapot"}})"));
    const PublishError generic = teapot.toPublishError(QStringLiteral("Posting to Tumblr"), now);
    const PublishError e = TumblrApi::mapFailure(teapot, QStringLiteral("Posting to Tumblr"), now);
    EXPECT_EQ(e.kind, generic.kind);
    EXPECT_EQ(e.message, generic.message + QStringLiteral(" (I'm a teapot)"));
    EXPECT_EQ(e.statusCode, generic.statusCode);
    EXPECT_EQ(TumblrApi::mapFailure(HttpFailure(answerOfCase(418, "")), QStringLiteral("Posting"), now).message,
        HttpFailure(answerOfCase(418, "")).toPublishError(QStringLiteral("Posting"), now).message);
}

TEST(TumblrAnswers, CreatedIdsAndErrorCodes)
{
    const struct {
        const char* body;
        std::optional<QString> id;
    } ids[] = {
        { R"({"response":{"id":123}})", QStringLiteral("123") },
        { R"({"response":{"id_string":"7000000000000000001","id":7000000000000000000}})",
            QStringLiteral("7000000000000000001") },
        { R"({"response":{"id_string":"","id":5}})", std::nullopt },
        { R"({"response":{"id_string":null,"id":"9"}})", QStringLiteral("9") },
        { R"({"response":[{"id":1}]})", std::nullopt },
        { R"({"response":{"id":{"x":1}}})", std::nullopt },
        { "not json", std::nullopt },
    };
    for (const auto& c : ids)
        EXPECT_EQ(TumblrApi::createdId(answerOfCase(201, c.body)), c.id) << c.body;

    const Json body
        = Json::parse(R"({"errors":[{"code":8001},{"code":"8016"},{"code":"x"},{"title":"t"},3,{"code":1.5}]})");
    EXPECT_EQ(TumblrApi::errorCodes(body), (QList<std::int64_t> { 8001, 8016 }));
    EXPECT_EQ(TumblrApi::errorCodes(Json::parse(R"({"errors":{"code":1}})")), QList<std::int64_t> {});
    EXPECT_EQ(TumblrApi::errorText(Json::parse(R"({"meta":{"msg":"Forbidden"},"errors":[{"title":""}]})")),
        QStringLiteral("Forbidden"));
    EXPECT_EQ(TumblrApi::errorText(Json::parse(R"({"meta":{"msg":3}})")), std::nullopt);
}

TEST(TumblrAnswers, TheQueueLeadCountsUploadTime)
{
    EXPECT_EQ(TumblrApi::scheduleLead(0), 300s);
    EXPECT_EQ(TumblrApi::scheduleLead(1'000'000), 307s);
    EXPECT_EQ(TumblrApi::scheduleLead(153'600), 301s);
    EXPECT_EQ(TumblrApi::scheduleLead(153'601), 302s);
}

TEST(TumblrAddresses, EndpointsAndTextAddresses)
{
    const TumblrHosts hosts;
    EXPECT_EQ(TumblrApi::postsEndpoint(hosts, QStringLiteral("t:abc-1")).toString(),
        u"https://api.tumblr.com/v2/blog/t:abc-1/posts");
    EXPECT_EQ(TumblrApi::deleteEndpoint(hosts, QStringLiteral("my blog")).toString(QUrl::FullyEncoded),
        u"https://api.tumblr.com/v2/blog/my%20blog/post/delete");
    EXPECT_EQ(TumblrApi::authorizationEndpoint(hosts).toString(), u"https://www.tumblr.com/oauth2/authorize");
    EXPECT_EQ(TumblrApi::tokenEndpoint(hosts).toString(), u"https://api.tumblr.com/v2/oauth2/token");
    EXPECT_EQ(
        TumblrApi::avatarUrl(hosts, QStringLiteral("pelmora")), u"https://api.tumblr.com/v2/blog/pelmora/avatar/128");
    EXPECT_EQ(TumblrApi::blogUrl(hosts, QStringLiteral("pelmora")), u"https://pelmora.tumblr.com/");
    EXPECT_EQ(TumblrApi::postUrl(hosts, QStringLiteral("pelmora"), QStringLiteral("42")),
        u"https://pelmora.tumblr.com/post/42");
}

// ---- the multipart body, read by busboy ----

Json busboyParts(const TumblrMultipart& m)
{
    QProcess node;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
    node.setProcessEnvironment(env);
    node.start(QStringLiteral(PELMORA_NODE), { QStringLiteral(PELMORA_MULTIPART_PEER), m.contentType });
    if (!node.waitForStarted(testing::processHangLimitMs))
        return Json { { "error", "node did not start" } };
    node.write(m.bytes());
    node.closeWriteChannel();
    node.waitForFinished(testing::processHangLimitMs);
    return Json::parse(node.readAllStandardOutput().toStdString(), nullptr, false);
}

TEST(TumblrMultipartBody, PartsReadBackAndNamesCannotBreakAHeader)
{
    const Json post = Json::parse(R"({"content":[{"type":"text","text":"Hallo \"Welt\"\r\n"}],"state":"published"})");
    const QList<TumblrUpload> uploads {
        { QStringLiteral("media0"), QByteArray(5000, 'a'), QStringLiteral("a\"b\r\nX-Evil: 1.jpg"),
            QStringLiteral("image/jpeg") },
        { QStringLiteral("media1"), QByteArray(), QString(), QStringLiteral("video/mp4") },
    };
    const TumblrMultipart m = TumblrApi::multipart(post, uploads);
    static const QRegularExpression boundary(QStringLiteral("^multipart/form-data; boundary=pelmora-[0-9a-z]{12}$"));
    EXPECT_TRUE(boundary.match(m.contentType).hasMatch()) << m.contentType.toStdString();
    EXPECT_NE(m.contentType, TumblrApi::multipart(post, uploads).contentType) << "the boundary is random";

    const Json parts = busboyParts(m);
    ASSERT_TRUE(parts.contains("fields")) << parts.dump();
    ASSERT_EQ(parts["fields"].size(), 1u) << parts.dump();
    EXPECT_EQ(parts["fields"][0][0], "json");
    EXPECT_EQ(Json::parse(parts["fields"][0][1].get<std::string>()), post);
    EXPECT_EQ(parts["fields"][0][1].get<std::string>(), post.dump()) << "compact JSON";
    ASSERT_EQ(parts["files"].size(), 2u) << parts.dump();
    EXPECT_EQ(parts["files"][0]["field"], "media0");
    EXPECT_EQ(parts["files"][0]["filename"], "a%22b  X-Evil: 1.jpg");
    EXPECT_EQ(parts["files"][0]["mime"], "image/jpeg");
    EXPECT_EQ(parts["files"][0]["bytes"], 5000);
    EXPECT_EQ(parts["files"][1]["filename"], "upload");
    EXPECT_EQ(parts["files"][1]["bytes"], 0);
}

// ---- signing ----

TEST(TumblrAuthorisation, MissingOrEndedSignInsFailBeforeAnyRequest)
{
    ConnectedAccount oauth1;
    oauth1.config = Json { { "authMode", "oauth1" } };
    ConnectedAccount oauth2;
    oauth2.config = Json { { "authMode", "oauth2" } };
    const Clock clock = [] { return now; };
    const auto tokens = [](std::chrono::seconds left) {
        return SecretMap { { QStringLiteral("access_token"), QStringLiteral("tok") },
            { QStringLiteral("expires_at"), (now + left).toTimestamp() } };
    };
    const struct {
        const ConnectedAccount* account;
        SecretMap secrets;
        QString message;
    } cases[] = {
        { &oauth1,
            OAuth1Credentials { QStringLiteral("ck"), QStringLiteral("cs"), QStringLiteral("t"), QString() }
                .toSecrets(),
            QStringLiteral("The Tumblr keys of this account are missing. Reconnect Tumblr in Accounts and paste the "
                           "four keys again.") },
        { &oauth2, SecretMap {}, QStringLiteral("Tumblr is not signed in. Reconnect Tumblr in Accounts.") },
        { &oauth2, tokens(-1s),
            QStringLiteral("Your Tumblr sign-in has expired (not renewed for about 42 days, or revoked). Reconnect "
                           "Tumblr in Accounts.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        try {
            TumblrApi::authFor(*c.account, c.secrets, clock);
            ADD_FAILURE() << "no refusal";
        } catch (const AdapterException& e) {
            EXPECT_EQ(e.error().kind, K::auth);
            EXPECT_FALSE(e.error().retryable);
            EXPECT_EQ(e.error().message, c.message);
        }
    }
    // Sixty seconds left still publish: the zero leeway.
    const TumblrAuth bearer = TumblrApi::authFor(oauth2, tokens(60s), clock);
    EXPECT_EQ(bearer.requestHeaders(QStringLiteral("POST"), QUrl(QStringLiteral("https://api.tumblr.com/v2/x")), {},
                  QStringLiteral("multipart/form-data; boundary=b")),
        (TextPairs { { QStringLiteral("Authorization"), QStringLiteral("Bearer tok") },
            { QStringLiteral("Accept"), QStringLiteral("application/json") },
            { QStringLiteral("Content-Type"), QStringLiteral("multipart/form-data; boundary=b") } }));
}

QMap<QString, QString> headerParameters(const QString& header)
{
    QMap<QString, QString> out;
    static const QRegularExpression param(QStringLiteral("([A-Za-z_]+)=\"([^\"]*)\""));
    for (auto it = param.globalMatch(header); it.hasNext();) {
        const auto m = it.next();
        out.insert(m.captured(1), QUrl::fromPercentEncoding(m.captured(2).toLatin1()));
    }
    return out;
}

TEST(TumblrAuthorisation, OAuth1SignaturesEqualOauthlibsForTheSameNonceAndTime)
{
    ConnectedAccount account;
    account.config = Json { { "authMode", "oauth1" } };
    const OAuth1Credentials keys { QStringLiteral("q8bS9lKxTmMbWzBOOGXtqj3Q7mDmf4hGbMwGcqwdyP1DbCgGyE"),
        QStringLiteral("Sk9sL3xVN9s7uHnKqJ2pQ2M8y0wZx7c6b5v4n3m2l1k0j9h8g7"),
        QStringLiteral("vXp3mQ2nR8sT1uW4yZ6aB9cD0eF5gH7iJ2kL4mN6oP8qR0sT2u"),
        QStringLiteral("AbCdEfGhIjKlMnOpQrStUvWxYz0123456789AbCdEfGhIjKlMn") };
    const Clock clock = [] { return DateTime::fromMicrosecondsSinceEpoch(1'767'225'600'000'000, true); };
    const QString nonce = QStringLiteral("4d3b2f1e0a9c8b7a6f5e4d3c2b1a0f9e");
    const TumblrAuth auth = TumblrApi::authFor(account, keys.toSecrets(), clock, [nonce] { return nonce; });
    const TumblrHosts hosts;

    struct Case {
        QString method;
        QUrl url;
        TextPairs form;
    } cases[] = {
        { QStringLiteral("GET"), TumblrApi::userInfoEndpoint(hosts), {} },
        { QStringLiteral("POST"), TumblrApi::deleteEndpoint(hosts, QStringLiteral("t:Qx9-ab_C")),
            { { QStringLiteral("id"), QStringLiteral("7000000000000000001") } } },
        { QStringLiteral("POST"), TumblrApi::postsEndpoint(hosts, QStringLiteral("pelmora")), {} },
    };
    Json input = Json::array();
    for (const auto& c : cases)
        input.push_back({ { "method", toStd(c.method) }, { "url", toStd(c.url.toString(QUrl::FullyEncoded)) },
            { "form", c.form.isEmpty() ? Json(nullptr) : Json(toStd(encodeForm(c.form))) },
            { "consumerKey", toStd(keys.consumerKey) }, { "consumerSecret", toStd(keys.consumerSecret) },
            { "token", toStd(keys.token) }, { "tokenSecret", toStd(keys.tokenSecret) }, { "nonce", toStd(nonce) },
            { "timestamp", "1767225600" } });
    QProcess python;
    python.start(QStringLiteral(PELMORA_ORACLE_PYTHON3), { QStringLiteral(PELMORA_AUTH_TEST_DIR "/oauth1_oracle.py") });
    python.write(encodeJsonBytes(input));
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(testing::processHangLimitMs));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const Json oracle = decodeJson(python.readAllStandardOutput().toStdString(), QStringLiteral("the oracle"));
    ASSERT_EQ(oracle.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].url.toString().toStdString());
        const TextPairs headers = auth.requestHeaders(cases[i].method, cases[i].url, cases[i].form);
        ASSERT_FALSE(headers.isEmpty());
        EXPECT_EQ(headers.first().first, u"Authorization");
        const auto params = headerParameters(headers.first().second);
        EXPECT_EQ(
            params.value(QStringLiteral("oauth_signature")), toQString(oracle[i]["signature"].get<std::string>()));
        EXPECT_EQ(params.value(QStringLiteral("oauth_nonce")), nonce);
        EXPECT_EQ(params.value(QStringLiteral("oauth_timestamp")), u"1767225600");
        EXPECT_EQ(headers.last(), (std::pair { QStringLiteral("Accept"), QStringLiteral("application/json") }));
    }
}

} // namespace
} // namespace pelmora
