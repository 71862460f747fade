/*
 * Runs MastodonApi against a fake loopback server, then checks the functions that turn failures
 * into worded errors. In the server tests, answers are scripted by method and path before the
 * client call, and scripting a path again replaces its earlier answers. The request log keeps
 * growing through a test, so counts and indexes cover everything sent since its start. Waits run
 * on virtual time and are recorded, which lets the polling tests check their length without
 * spending it. The two table tests at the end need no server: they build answers and exceptions by
 * hand and pass in a fixed time.
 */
#include "mastodon_fixture.h"

#include "../recorded_answer.h"
#include "adapters/failure_funnel.h"
#include "auth/oauth2.h"
#include "http/http_errors.h"
#include "util/cancellation.h"

#include <stdexcept>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::Behaviour;
using testing::FakeMastodonServer;

// Adds a ready context and a client factory to the adapter fixture. Each test picks its own token,
// so discovery and OAuth metadata run without one while uploads and deletions carry "tok".
class MastodonApiTest : public testing::MastodonTest {
protected:
    MastodonApi api(std::optional<QString> token = std::nullopt)
    {
        return MastodonApi(*context, QUrl(fake.base()), std::move(token), time.delay());
    }
    void SetUp() override
    {
        MastodonTest::SetUp();
        context = makeContext();
    }
    // api() dereferences this pointer, so it has to be set before the first client is made. It
    // also outlives the call under test, which is how the media tests can read stage, status text
    // and poll count afterwards.
    std::shared_ptr<AdapterContext> context;
};

TEST_F(MastodonApiTest, DiscoveryFallsBackAndChecksHosts)
{
    // No current document: the older one is read.
    fake.on("GET", "/api/v1/instance", { fake.fixture(QStringLiteral("instance_v1_pleroma.json")) });
    fake.on("GET", "/.well-known/nodeinfo", { fake.fixture(QStringLiteral("nodeinfo_index.json")) });
    fake.on("GET", "/nodeinfo/2.1", { fake.fixture(QStringLiteral("nodeinfo_2_1.json")) });
    fake.on("GET", "/nodeinfo/2.0", { fake.fixture(QStringLiteral("nodeinfo_2_0.json")) });
    auto client = api();
    const auto profile = run(client.fetchInstance());
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->instance, fake.base());
    EXPECT_EQ(profile->software, u"pleroma");
    // Nothing is scripted for the v2 path, so the fake server answers 404. One request shows that
    // the newer document is tried first and that its absence leads on to v1 without a retry.
    EXPECT_EQ(fake.count("GET", "/api/v2/instance"), 1);
    // The 2.1 link on another host is ignored; of ours, 2.1 beats 2.0.
    const auto software = run(client.fetchNodeInfoSoftware());
    // The two sources disagree here: the instance document said pleroma and NodeInfo says akkoma.
    // Each call reports what its own document holds.
    ASSERT_TRUE(software);
    EXPECT_EQ(software->name, u"akkoma");
    EXPECT_EQ(software->version, u"3.13.2");
    // The 2.0 document is scripted too, so reading it would have succeeded. Only the zero count
    // shows that the client left it alone.
    EXPECT_EQ(fake.count("GET", "/nodeinfo/2.0"), 0);
    for (const auto& r : server.requests())
        EXPECT_EQ(r.header("accept"), "application/json");

    // Neither document a JSON object: no profile; a NodeInfo 500: none.
    fake.on("GET", "/api/v1/instance", { FakeMastodonServer::json(200, "[1,2]") });
    fake.on("GET", "/.well-known/nodeinfo", { FakeMastodonServer::json(500, "{}") });
    // An unusable 200 body and a server error both end as an empty optional, not as an exception,
    // so a caller has to test the result before using it.
    EXPECT_EQ(run(client.fetchInstance()), std::nullopt);
    EXPECT_EQ(run(client.fetchNodeInfoSoftware()), std::nullopt);
}

TEST_F(MastodonApiTest, OAuthMetadataKeepsEndpointsOnTheServer)
{
    auto client = api();
    // Missing document: the defaults, no PKCE.
    auto metadata = run(client.fetchOAuthMetadata());
    // The result is a plain value, not an optional: without a document the endpoints are built
    // from the server's own address, so a caller has something to work with either way.
    EXPECT_EQ(metadata.tokenEndpoint.toString(), QString(fake.base() + QStringLiteral("/oauth/token")));
    EXPECT_FALSE(metadata.supportsS256);
    // Each endpoint is judged by itself. Two of the three fall back to the defaults, while the
    // revocation endpoint, the scopes and the PKCE methods are still taken from the same document.
    // Accepting a foreign token endpoint would send the authorization code to that host.
    fake.on("GET", "/.well-known/oauth-authorization-server",
        { FakeMastodonServer::json(200,
            R"({"authorization_endpoint":"https://evil.example/authorize",
               "token_endpoint":"https://127.0.0.1/token","revocation_endpoint":")"
                + fake.base().toUtf8() + R"(/revoke2","scopes_supported":["read",7,"profile"],
               "code_challenge_methods_supported":["plain","S256"]})") });
    metadata = run(client.fetchOAuthMetadata());
    EXPECT_EQ(metadata.authorizationEndpoint.toString(),
        QString(fake.base() + QStringLiteral("/oauth/authorize"))); // another host
    EXPECT_EQ(
        metadata.tokenEndpoint.toString(), QString(fake.base() + QStringLiteral("/oauth/token"))); // another scheme
    EXPECT_EQ(metadata.revocationEndpoint.toString(), QString(fake.base() + QStringLiteral("/revoke2")));
    // The number 7 is dropped because it is not a string. The scopes around it survive in their
    // order, so one bad entry does not cost the whole list.
    EXPECT_EQ(metadata.scopes, (QStringList { QStringLiteral("read"), QStringLiteral("profile") }));
    EXPECT_TRUE(metadata.supportsS256);
}

TEST_F(MastodonApiTest, MediaV2ProcessingAndV1Fallback)
{
    auto client = api(QStringLiteral("tok"));
    const MediaAttachment video { .id = QStringLiteral("v"),
        .path = QStringLiteral("/v.mp4"),
        .mimeType = QStringLiteral("video/mp4"),
        .sizeBytes = 10,
        .altText = QStringLiteral("  a 👍🏽 cat  "),
        .fileName = QStringLiteral("clip.mp4") };
    // 202 without a url: polled until 200, through a 206.
    fake.on("POST", "/api/v2/media", { fake.fixture(QStringLiteral("media_202.json"), 202) });
    fake.on("GET", "/api/v1/media/22348642",
        { FakeMastodonServer::json(206, "{}"), fake.fixture(QStringLiteral("media_200.json")) });
    // The last argument is the description limit. After trimming, "a", the space and the emoji
    // with its skin tone use up the three clusters, so " cat" is lost. Cutting after three code
    // points would keep the thumb but tear off its modifier.
    EXPECT_EQ(run(client.uploadMedia(video, MastodonUploadBody { "bytes" }, std::nullopt, 3)), u"22348642");
    EXPECT_EQ(fake.count("GET", "/api/v1/media/22348642"), 2);
    // The last progress report stays in the context after the upload has returned, so stage and
    // text can still be read here.
    EXPECT_EQ(context->currentStage(), ProgressStage::serverProcessing);
    EXPECT_EQ(context->statusText(), fake.host() + u" is processing clip.mp4");
    const auto upload = fake.requestsTo("POST", "/api/v2/media").first();
    EXPECT_EQ(upload.header("authorization"), "Bearer tok");
    // The description is trimmed and cut to three grapheme clusters (the emoji with its modifier is one).
    EXPECT_TRUE(upload.body.contains("name=\"description\"\r\n\r\na \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\r\n"));
    EXPECT_TRUE(upload.body.contains("filename=\"clip.mp4\""));
    // Two polls and two waits: the 2 s pause comes before each poll, the first one included, so a
    // fresh upload is not asked about at once.
    EXPECT_EQ(retryWaits(), (std::vector<std::chrono::milliseconds> { 2s, 2s }));

    // 202 with a url: no polling. A server without v2: v1, once.
    fake.on("POST", "/api/v2/media", { FakeMastodonServer::json(404, R"({"error":"Not found"})") });
    fake.on("POST", "/api/v1/media", { fake.fixture(QStringLiteral("media_200.json"), 202) });
    // Only the copy loses its name. The original keeps clip.mp4, which the processing failure
    // further down has to quote.
    MediaAttachment unnamed = video;
    unnamed.fileName.reset();
    EXPECT_EQ(
        run(client.uploadMedia(unnamed, MastodonUploadBody { "bytes" }, std::nullopt, std::nullopt)), u"22348641");
    // Without a fileName the part is still sent with one, "upload" plus an extension that fits the
    // video. Servers commonly tell a file from a plain form field by that attribute.
    EXPECT_TRUE(fake.requestsTo("POST", "/api/v1/media").first().body.contains("filename=\"upload.mp4\""));
    EXPECT_EQ(fake.count("GET", "/api/v1/media/22348641"), 0);
    // A 404 on v1 as well fails.
    fake.on("POST", "/api/v1/media", { FakeMastodonServer::json(404, R"({"error":"Not found"})") });
    // The 404 script for v2 is still in place, so both paths refuse. What comes out is the bare
    // HttpFailure with its status, unlike the processing failures below, which arrive as an
    // already worded AdapterException.
    EXPECT_EQ(failure<HttpFailure>(client.uploadMedia(video, MastodonUploadBody { "b" }, std::nullopt, std::nullopt))
                  .response()
                  .statusCode,
        404);

    // Processing that fails, and a 2xx answer without an id.
    fake.on("POST", "/api/v2/media", { fake.fixture(QStringLiteral("media_202.json"), 202) });
    // The upload itself is accepted and the refusal comes with the first poll. It ends the
    // polling, and the server's own error text is joined to the file name in the message.
    fake.on("GET", "/api/v1/media/22348642", { FakeMastodonServer::json(422, R"({"error":"Unsupported codec"})") });
    auto e
        = failure<AdapterException>(client.uploadMedia(video, MastodonUploadBody { "b" }, std::nullopt, std::nullopt));
    EXPECT_EQ(e.error().kind, PublishErrorKind::validation);
    EXPECT_EQ(e.error().message, u"The server could not process clip.mp4: Unsupported codec");
    // The url alone is not enough: a status refers to its media by id, so a success answer without
    // one has to count as a failure.
    fake.on("POST", "/api/v2/media", { FakeMastodonServer::json(200, R"({"url":"x"})") });
    e = failure<AdapterException>(client.uploadMedia(video, MastodonUploadBody { "b" }, std::nullopt, std::nullopt));
    EXPECT_EQ(e.error().message, u"The server accepted the upload but returned no media id");
}

TEST_F(MastodonApiTest, ProcessingThatNeverEndsGivesUpAfter90Polls)
{
    auto client = api(QStringLiteral("tok"));
    const MediaAttachment video { .id = QStringLiteral("v"),
        .path = QStringLiteral("/v.mp4"),
        .mimeType = QStringLiteral("video/mp4"),
        .sizeBytes = 10 };
    fake.on("POST", "/api/v2/media", { fake.fixture(QStringLiteral("media_202.json"), 202) });
    // The last scripted answer repeats, so the one 206 keeps the media in processing for as long
    // as the client goes on asking.
    fake.on("GET", "/api/v1/media/22348642", { FakeMastodonServer::json(206, "{}") });
    const auto e
        = failure<AdapterException>(client.uploadMedia(video, MastodonUploadBody { "b" }, std::nullopt, std::nullopt));
    EXPECT_EQ(e.error().kind, PublishErrorKind::network);
    // Running out of patience is a retryable network error, whereas media the server refuses to
    // process is a validation error. The file may be fine and the server only slow.
    EXPECT_TRUE(e.error().retryable);
    EXPECT_EQ(e.error().message, u"Media was still processing on the server after 180 s; try again later");
    // The poll limit and the message belong together: 90 polls with a 2 s wait before each make
    // the 180 s quoted above. Changing the interval or the limit changes that text as well.
    EXPECT_EQ(fake.count("GET", "/api/v1/media/22348642"), 90);
    EXPECT_EQ(context->waitPolls(), 90);
}

TEST_F(MastodonApiTest, RemovingHeldStatuses)
{
    auto client = api(QStringLiteral("tok"));
    fake.on("DELETE", "/api/v1/scheduled_statuses/3221", { FakeMastodonServer::json(200, "{}") });
    fake.on("DELETE", "/api/v1/scheduled_statuses/gone", { FakeMastodonServer::json(410, "{}") });
    // The id "a/b" has to travel as a single path segment. Sent unescaped it would ask for another
    // path, get the fake server's 404 and return false, so the 500 expected below also proves the
    // escaping.
    fake.on("DELETE", "/api/v1/scheduled_statuses/a%2Fb", { FakeMastodonServer::json(500, R"({"error":"boom"})") });
    // True means this call removed the status. False means there was nothing left to remove, be it
    // a 410 or a 404, so a repeated deletion does no harm. Other refusals, such as the 500, are
    // thrown.
    EXPECT_TRUE(run(client.deleteScheduledStatus(QStringLiteral("3221"))));
    EXPECT_FALSE(run(client.deleteScheduledStatus(QStringLiteral("gone"))));
    EXPECT_FALSE(run(client.deleteScheduledStatus(QStringLiteral("missing")))); // 404
    EXPECT_EQ(failure<HttpFailure>(client.deleteScheduledStatus(QStringLiteral("a/b"))).response().statusCode, 500);
}

// The address is part of what is tested: the 404 message quotes its path and host, and the
// rate-limit messages quote its host.
const testing::AnswersAt answerOfCase { QUrl(QStringLiteral("https://social.example/api/v1/statuses")) };

TEST(MastodonMapFailure, TableOfRefusals)
{
    // A fixed time makes the waits predictable, since x-ratelimit-reset names a moment and the
    // result holds a duration.
    const DateTime now = DateTime::utc(2026, 3, 1, 12);
    // Several rows share a status on purpose, because the error text decides as well. A 403 about
    // an empty status is a validation error but one about scopes is an auth error, and a 422 about
    // the daily limit is a retryable quota error while a blank text is not.
    const struct {
        int status;
        QByteArray body;
        QMap<QString, QString> headers;
        PublishErrorKind kind;
        bool retryable;
        QString message;
        // This and the next member have defaults and come last, so rows can leave them out. The
        // scopes row must write nullopt here to reach notAllowed behind it.
        std::optional<std::chrono::milliseconds> retryAfter = std::nullopt;
        bool notAllowed = false;
    } cases[] = {
        { 400, R"({"error":"Duplicate request: Idempotency-Key already used"})", {}, PublishErrorKind::validation,
            false,
            QStringLiteral("Posting: The server says this post was already submitted in the last hour. Check your "
                           "profile before retrying.") },
        { 400, R"({"error":"Bad"})", {}, PublishErrorKind::validation, false, QStringLiteral("Posting: Bad") },
        { 401, R"({"error":"The access token is invalid"})", {}, PublishErrorKind::auth, false,
            QStringLiteral("Posting: The server rejected the access token (The access token is invalid). Reconnect the "
                           "account.") },
        { 403, R"({"error":"Empty status is not allowed"})", {}, PublishErrorKind::validation, false,
            QStringLiteral("Posting: This server (Pixelfed) only accepts posts with at least one image") },
        { 403, R"({"error":"This action is outside the authorized scopes"})", {}, PublishErrorKind::auth, false,
            QStringLiteral("Posting: This action is outside the authorized scopes. The app may lack permission or the "
                           "account is restricted; try reconnecting."),
            std::nullopt, true },
        { 404, "", {}, PublishErrorKind::platform, false,
            QStringLiteral("Posting: /api/v1/statuses does not exist on social.example (HTTP 404)") },
        { 413, "<html>too large</html>", {}, PublishErrorKind::validation, false,
            QStringLiteral("Posting: The file is larger than the server accepts") },
        { 422,
            R"({"error":"Validation failed: Scheduled at The number of scheduled statuses per day exceeded the limit"})",
            {}, PublishErrorKind::quota, true,
            QStringLiteral("Posting: Validation failed: Scheduled at The number of scheduled statuses per day exceeded "
                           "the limit") },
        { 422, R"({"error":"Validation failed: Text can't be blank"})", {}, PublishErrorKind::validation, false,
            QStringLiteral("Posting: Validation failed: Text can't be blank") },
        { 429, R"({"error":"Too many requests"})", { { QStringLiteral("retry-after"), QStringLiteral("30") } },
            PublishErrorKind::quota, true, QStringLiteral("Posting: Rate limited by social.example: Too many requests"),
            30s },
        { 429, "", { { QStringLiteral("x-ratelimit-reset"), QStringLiteral("2026-03-01T12:05:00.000Z") } },
            PublishErrorKind::quota, true, QStringLiteral("Posting: Rate limited by social.example: HTTP 429"), 300s },
        { 429, "", { { QStringLiteral("x-ratelimit-reset"), QStringLiteral("2026-03-01T11:00:00Z") } },
            PublishErrorKind::quota, true, QStringLiteral("Posting: Rate limited by social.example: HTTP 429"), 0s },
        { 503, R"({"error":"  Maintenance  "})", {}, PublishErrorKind::network, true,
            QStringLiteral("Posting: Maintenance") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const PublishError e = MastodonApi::mapFailure(
            HttpFailure(answerOfCase(c.status, c.body, c.headers)), QStringLiteral("Posting"), now);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.retryable, c.retryable);
        EXPECT_EQ(e.message.toStdString(), c.message.toStdString());
        EXPECT_EQ(e.statusCode, c.status);
        // Retry-After "30" gives 30 s. A reset at 12:05 with now at 12:00 gives 300 s. A reset at
        // 11:00 has already passed and gives 0 s, not minus an hour.
        EXPECT_EQ(e.retryAfter, c.retryAfter);
        // The field is optional and an unset one counts as false here, so only the scopes row
        // demands that it is really set.
        EXPECT_EQ(e.notAllowed.value_or(false), c.notAllowed);
        if (!c.body.isEmpty()) {
            // The raw body is kept as received, even where the message is tidied: the 503 row
            // shows "Maintenance", but raw still has the spaces around it.
            EXPECT_EQ(e.raw, QString::fromUtf8(c.body));
        }
    }
    // The error text: the first non-blank of three keys.
    EXPECT_EQ(MastodonApi::errorText(answerOfCase(400, R"({"error_description":" ","error":"x","message":"y"})")),
        QStringLiteral("x"));
    // This is valid JSON containing the word "error", but as an array element. Only the members of
    // an object are looked up, so there is no text.
    EXPECT_EQ(MastodonApi::errorText(answerOfCase(400, R"(["error"])")), std::nullopt);
}

TEST(MastodonConnectFailure, TheFunnelWordsWhatConnectingMet)
{
    const DateTime now = DateTime::utc(2026, 3, 1, 12);
    // The first string is the place named within messages, as in "Sign-in on social.example
    // failed". The second is the action put in front of a mapped HTTP failure.
    const FailureScene scene { QStringLiteral("social.example"), QStringLiteral("Connecting to social.example") };
    // Taking the argument by value with its own type keeps that type inside the exception_ptr.
    // Passing it as a base class would slice it, and the funnel could no longer tell the cases
    // apart.
    const auto failure = [](auto e) { return std::make_exception_ptr(std::move(e)); };
    const struct {
        std::exception_ptr failure;
        // For a refused sign-in the description is quoted when there is one, otherwise the code,
        // here "access_denied". The exception's own text, "Authorization refused", does not appear
        // in either row.
        QString message;
        // Each row is called with the field "instance", but only the timeout and the failed
        // connection keep it, since a mistyped address can cause those. A rejected token or a
        // refused sign-in points at no input.
        std::optional<QString> field;
    } cases[] = {
        { failure(HttpFailure(answerOfCase(401, R"({"error":"The access token is invalid"})"))),
            QStringLiteral("Connecting to social.example: The server rejected the access token (The access token is "
                           "invalid). Reconnect "
                           "the account."),
            std::nullopt },
        { failure(OAuthException(QStringLiteral("Authorization refused"), QStringLiteral("access_denied"),
              QStringLiteral("The user denied access"))),
            QStringLiteral("Sign-in on social.example failed: The user denied access"), std::nullopt },
        { failure(OAuthException(QStringLiteral("Authorization refused"), QStringLiteral("access_denied"))),
            QStringLiteral("Sign-in on social.example failed: access_denied"), std::nullopt },
        { failure(RequestTimedOut(
              QStringLiteral("The server did not answer in time."), 60s, QStringLiteral("no answer"), std::nullopt)),
            QStringLiteral("social.example did not answer in time. Check the address and your connection."),
            QStringLiteral("instance") },
        { failure(ConnectionFailed(QStringLiteral("The connection failed."),
              QUrl(QStringLiteral("https://social.example")), QStringLiteral("reset"), false)),
            QStringLiteral("Could not reach social.example: The connection failed."), QStringLiteral("instance") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // A failure that can be worded comes back as a value, for the caller to throw or show. The
        // exceptions after the loop leave the same function by being thrown.
        const ConnectException e
            = connectFailure(c.failure, mastodonConnectErrors(), scene, now, { .field = QStringLiteral("instance") });
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.field(), c.field);
    }
    // What is decided already, a cancellation and a bug go on as they are.
    EXPECT_THROW(connectFailure(failure(ConnectException(
                                    QStringLiteral("Enter the client secret too"), QStringLiteral("client_secret"))),
                     mastodonConnectErrors(), scene, now),
        ConnectException);
    EXPECT_THROW(connectFailure(failure(OperationCancelledException()), mastodonConnectErrors(), scene, now),
        OperationCancelledException);
    EXPECT_THROW(
        connectFailure(failure(std::logic_error("bug")), mastodonConnectErrors(), scene, now), std::logic_error);
}

} // namespace
} // namespace pelmora
