// TikTok's client against the fake Content Posting API (tests/fixtures/tiktok): the answer envelope and its
// error codes as one table, the token endpoint's refusals, the chunk plan, the wording of refused chunks and
// failed publishes, the hexadecimal PKCE challenge against sha256sum and RFC 7636's own vector, and the
// upload addresses a video may be sent to.

#include "adapters/tiktok/tiktok_api.h"

#include "../recorded_answer.h"
#include "tiktok_fixture.h"
#include "util/form_encoding.h"

#include <QProcess>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;
using K = PublishErrorKind;

// Fixture for the tests that talk to the fake API. The tests script answers through `fake`, send
// requests through creatorInfo() and then look at what the fake recorded. `fake` is built on the
// inherited `server`, which exists by then because base classes are constructed before derived
// members.
class TikTokApiTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        // Both hosts point at the fake, so an address derived from `hosts` ends on the loopback
        // server. A test may overwrite a host later; the next creatorInfo() picks it up.
        hosts = TikTokHosts { .api = QUrl(fake.base()), .web = QUrl(fake.base()) };
        context = contextFor(QStringLiteral("TikTok"));
    }

    // Sends one creator info request. A new client is built from the current `hosts` on each call,
    // which lets the transport test swap the API address between calls. `makesPost` is handed
    // through unchanged: it tells the client whether the request creates a post, and that changes
    // how a transport failure is reported.
    QCoro::Task<Json> creatorInfo(bool makesPost = false)
    {
        TikTokApi api(*context, hosts, QString::fromLatin1(fake.token));
        // The empty object goes out as the two bytes "{}", which the envelope test checks. Both
        // `api` and `body` are locals of the coroutine, so they stay alive until the awaited call
        // has finished.
        const Json body = Json::object();
        co_return co_await api.call(QStringLiteral("POST"), api.endpoints().creatorInfo,
            QStringLiteral("TikTok creator info"), body, makesPost);
    }

    TikTokHosts hosts;
    FakeTikTok fake { server };
    std::shared_ptr<AdapterContext> context;
};

TEST_F(TikTokApiTest, ReadsTheDataOfAnOkEnvelope)
{
    // Three answers for one route, used up in order by the three runs below: the full creator
    // fixture, an answer without "error", and an ok answer whose "data" is an array.
    fake.on("POST", FakeTikTok::creatorPath,
        { fake.creatorInfo(), FakeTikTok::json(200, R"({"data":{"a":1}})"),
            FakeTikTok::json(200, R"({"data":[1],"error":{"code":"ok"}})") });
    const Json first = run(creatorInfo());
    EXPECT_EQ(first.value("creator_username", ""), "tiktoker");
    // An answer without an "error" member is ok too; a "data" that is no object reads as empty.
    EXPECT_EQ(run(creatorInfo()), Json({ { "a", 1 } }));
    // The third answer carries "data":[1]. An array has no named members to read, so the caller
    // gets an empty object instead of a value of an unexpected type.
    EXPECT_EQ(run(creatorInfo()), Json::object());
    const auto sent = fake.requestsTo(FakeTikTok::creatorPath);
    // The size is asserted fatally because the lines below index into the list.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + fake.token);
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json; charset=UTF-8");
    EXPECT_EQ(sent[0].body, "{}");
}

// Each row is served as the answer to one creator info request, and the resulting error is
// compared field by field. The code inside the envelope decides more than the HTTP status does:
// 403 alone leads to auth, quota, platform or configuration depending on the code, and a 200 can
// still be a refusal.
TEST_F(TikTokApiTest, WordsEveryRefusalAsTikTokDocumentsIt)
{
    // Builds the envelope by plain concatenation, without escaping, so a code or message with a
    // quote or backslash in it would give broken JSON. The default message "m" turns up in no
    // expected text, which shows that the codes with their own wording drop TikTok's message.
    const auto envelope = [](const char* code, const char* message = "m") -> QByteArray {
        return QByteArray(R"({"data":{},"error":{"code":")") + code + R"(","message":")" + message
            + R"(","log_id":"1"}})";
    };
    // A row reads: name, status, body, headers, kind, retryable, message, wait, and in the scope
    // row also notAllowed. Waits come from Retry-After where it is sent (30 gives 30s, 5 gives
    // 5s); a rate limit without the header falls back to 60s. Codes without wording of their own
    // become "label failed (code: message)", and an empty message drops the colon too, as in
    // "(internal_error)".
    const std::vector<RefusalCase> cases = {
        { "token invalid inside a 200", 200, envelope("access_token_invalid"), {}, K::auth, false,
            QStringLiteral("TikTok access token is invalid or expired; reconnect the account"), std::nullopt },
        { "scope", 403, envelope("scope_not_authorized"), {}, K::auth, false,
            QStringLiteral("TikTok did not grant the video.publish / video.upload permission; reconnect and tick every "
                           "permission"),
            std::nullopt, true },
        { "rate limit with its wait", 429, envelope("rate_limit_exceeded"), { { "Retry-After", "30" } }, K::quota, true,
            QStringLiteral("TikTok rate limit hit (TikTok creator info)"), 30s },
        { "rate limit without a wait", 429, envelope("rate_limit_exceeded"), {}, K::quota, true,
            QStringLiteral("TikTok rate limit hit (TikTok creator info)"), 60s },
        { "daily cap", 403, envelope("spam_risk_too_many_posts"), {}, K::quota, true,
            QStringLiteral("This TikTok account reached its daily posting cap; try again tomorrow"), std::nullopt },
        { "pending drafts", 403, envelope("spam_risk_too_many_pending_share"), {}, K::quota, true,
            QStringLiteral("TikTok allows at most 5 pending drafts per 24 hours; finish or delete some in the TikTok "
                           "inbox"),
            std::nullopt },
        { "banned", 403, envelope("spam_risk_user_banned_from_posting"), {}, K::platform, false,
            QStringLiteral("TikTok has banned this account from posting"), std::nullopt },
        { "unaudited", 403, envelope("unaudited_client_can_only_post_to_private_accounts"), {}, K::configuration, false,
            QStringLiteral("Your TikTok app is not audited, so TikTok only accepts posts to a PRIVATE account. Switch "
                           "the TikTok account to private (Settings > Privacy) or pass TikTok's Content Posting "
                           "audit."),
            std::nullopt },
        { "privacy", 400, envelope("privacy_level_option_mismatch"), {}, K::validation, false,
            QStringLiteral("The chosen TikTok privacy level is not allowed for this account"), std::nullopt },
        { "invalid param", 400, envelope("invalid_param", "The field chunk_size is invalid."), {}, K::validation, false,
            QStringLiteral("TikTok creator info failed (invalid_param: The field chunk_size is invalid.)"),
            std::nullopt },
        { "internal error", 500, envelope("internal_error", ""), { { "Retry-After", "5" } }, K::network, true,
            QStringLiteral("TikTok creator info failed (internal_error)"), 5s },
        { "unknown code inside a 200", 200, envelope("weird_code", "odd"), {}, K::platform, false,
            QStringLiteral("TikTok creator info failed (weird_code: odd)"), std::nullopt },
        { "HTML from a gateway", 502, "<html><body>Bad Gateway</body></html>", { { "Content-Type", "text/html" } },
            K::network, true, QString(), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on("POST", FakeTikTok::creatorPath, { Behaviour::reply(c.status, c.body, c.headers) });
        // The request runs to its refusal here, and only the error carried by the exception is
        // compared.
        const auto e = failure<AdapterException>(creatorInfo()).error();
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.retryable, c.retryable);
        // An empty expected message marks the gateway row. Its body is HTML and holds no envelope,
        // so only the start of the message is compared, with the label and the HTTP status.
        if (!c.message.isEmpty()) {
            EXPECT_EQ(e.message, c.message);
        } else
            EXPECT_TRUE(e.message.startsWith(QStringLiteral("TikTok creator info: HTTP 502")))
                << e.message.toStdString();
        EXPECT_EQ(e.retryAfter, c.wait);
        // An unset flag counts as false here, so the rows need not tell "not set" from "set to
        // false"; the scope row is the one that demands true.
        EXPECT_EQ(e.notAllowed.value_or(false), c.notAllowed);
        // The status is kept as received, even when it is 200 and the refusal sat in the envelope.
        // The raw text is the whole body, so the details that the wording leaves out can still be
        // found there.
        EXPECT_EQ(e.statusCode, c.status);
        EXPECT_EQ(e.raw, QString::fromUtf8(c.body));
    }
}

// Compares two ways a connection can fail. When it is refused, nothing was sent and the failure is
// an ordinary retryable network error. When the server takes the request and stays silent, a post
// may already exist, so a create must not come back as an AdapterException that invites a second
// try.
TEST_F(TikTokApiTest, ATransportFailureOfACreateIsLeftToTheJournalledCreate)
{
    // Nothing listens on this port, so the connection is refused at once.
    hosts.api = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(LoopbackServer::closedPort()));
    // The same call without `makesPost` comes first, as the baseline for wording and retryability.
    const auto plain = failure<AdapterException>(creatorInfo()).error();
    EXPECT_EQ(plain.kind, K::network);
    EXPECT_TRUE(plain.retryable);
    EXPECT_TRUE(plain.message.startsWith(QStringLiteral("TikTok creator info: network error (")))
        << plain.message.toStdString();
    // A refused connection proves nothing was sent, so even a create is worded at once.
    const auto create = failure<AdapterException>(creatorInfo(true)).error();
    EXPECT_EQ(create.kind, K::network);

    // From here on the server is reachable but gives no answer, which leaves it open whether the
    // post was made.
    fake.on("POST", FakeTikTok::creatorPath, { Behaviour::of(Behaviour::Mode::neverAnswer) });
    hosts.api = QUrl(fake.base());
    // Keeps time moving while the call waits, so that it can end although no answer comes.
    // stopAdvancing() stands after the try block so that it runs whether or not one of these
    // exceptions was caught.
    keepAdvancing(10s);
    bool passedOn = false;
    // Clauses are tried in order, so AdapterException has to come before the general one. Only
    // another std::exception sets `passedOn`; an AdapterException or a normal return leaves it
    // false and the test fails.
    try {
        run(creatorInfo(true));
    } catch (const AdapterException&) {
        passedOn = false;
    } catch (const std::exception&) {
        passedOn = true;
    }
    stopAdvancing();
    EXPECT_TRUE(passedOn) << "a create that may have reached TikTok is not worded as a plain failure";
}

// The limit itself is still allowed: 600 units come back unchanged. At 601 the text is cut to 600
// and an ellipsis is added, so a cut snippet is 601 units long.
TEST(TikTokWording, CutsSnippetsAt600Units)
{
    const QString exact(600, u'a');
    EXPECT_EQ(tiktokSnippet(exact), exact);
    EXPECT_EQ(tiktokSnippet(exact + u'b'), exact + QChar(0x2026));
}

// Up to 64,000,000 bytes the file is one chunk of its own size. Above that, chunks are 16,777,216
// bytes, the count is rounded down and the last chunk takes what is left over, which makes it
// larger than the others instead of adding a short one.
TEST(TikTokChunks, PlansTheWholeFileOrSixteenMebibyteChunks)
{
    const auto one = planTikTokChunks(64'000'000);
    EXPECT_EQ(one.chunkCount, 1);
    EXPECT_EQ(one.chunkSize, 64'000'000);
    // 64,000,001 / 16,777,216 is a little over 3.8, rounded down to 3. Two full chunks cover
    // 33,554,432 bytes, and the third holds the remaining 30,445,569.
    const auto three = planTikTokChunks(64'000'001);
    EXPECT_EQ(three.chunkCount, 3);
    EXPECT_EQ(three.end(0) - three.start(0), 16'777'216);
    EXPECT_EQ(three.end(2) - three.start(2), 30'445'569);
    // 70,000,000 / 16,777,216 is about 4.17, so there are 4 chunks. The last starts at 3 *
    // 16,777,216 = 50,331,648 and its end is the file size, which shows that end() is exclusive.
    const auto four = planTikTokChunks(70'000'000);
    EXPECT_EQ(four.chunkCount, 4);
    EXPECT_EQ(four.start(3), 50'331'648);
    EXPECT_EQ(four.end(3), 70'000'000);
    // Compared as text, so the order of the members counts as well as their values.
    EXPECT_EQ(four.toSourceInfo().dump(),
        R"({"source":"FILE_UPLOAD","video_size":70000000,"chunk_size":16777216,"total_chunk_count":4})");
    // An empty file has no valid plan and is refused by the planner before any request is made.
    EXPECT_THROW(planTikTokChunks(0), std::invalid_argument);
}

// Calls the mapping with hand-made responses, without a server. The status alone tells the rows
// apart, since the body is "no" in each of them. An expired link (403) is worth another try, while
// 404, 416 and 400 are not.
TEST(TikTokWording, ChunkAnswers)
{
    struct Case {
        int status;
        K kind;
        bool retryable;
        const char* message;
    };
    const std::vector<Case> cases = {
        { 403, K::platform, true,
            "TikTok video upload (chunk 2 of 3): the upload link expired (1 hour limit); try again" },
        { 404, K::platform, false, "TikTok video upload (chunk 2 of 3): TikTok has no upload task for this link" },
        { 416, K::platform, false, "TikTok video upload (chunk 2 of 3): byte range out of step with TikTok" },
        { 400, K::validation, false, "TikTok video upload (chunk 2 of 3): TikTok rejected the chunk headers" },
        { 503, K::network, true, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        PelmoraResponse response;
        response.statusCode = c.status;
        response.bodyBytes = "no";
        response.uri = QUrl(QStringLiteral("https://open-upload.tiktokapis.com/video/?upload_id=1"));
        // The chunk index counts from zero and the message from one: index 1 of 3 is worded as
        // "chunk 2 of 3".
        const PublishError e = chunkUploadError(response, 1, 3);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.retryable, c.retryable);
        // Looks at the first character, so the empty string in the 503 row skips the comparison.
        // For that row only kind, retryability and status are checked.
        if (*c.message) {
            EXPECT_EQ(e.message, QString::fromUtf8(c.message));
        }
        EXPECT_EQ(e.statusCode, c.status);
    }
}

// These reasons come as bare strings with no HTTP answer around them. Only "internal" and the
// daily cap are retryable; the rows about the file, the pull, the lost permission and the
// cancelled post are final.
TEST(TikTokWording, FailReasons)
{
    struct Case {
        const char* reason;
        K kind;
        bool retryable;
    };
    const std::vector<Case> cases = { { "auth_removed", K::auth, false },
        { "spam_risk_too_many_posts", K::quota, true }, { "internal", K::network, true },
        { "file_format_check_failed", K::validation, false }, { "picture_pull_failed", K::validation, false },
        { "video_size_too_large", K::validation, false }, { "publish_cancelled", K::platform, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const PublishError e = mapFailReason(QString::fromLatin1(c.reason));
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.retryable, c.retryable);
        // The reason itself stays in `raw`, so it can still be read whatever the wording says.
        EXPECT_EQ(e.raw, QString::fromLatin1(c.reason));
    }
    EXPECT_EQ(mapFailReason(QStringLiteral("internal")).message,
        QStringLiteral("TikTok could not publish the post (internal)"));
}

TEST(TikTokSignIn, TheChallengeIsTheHexadecimalDigest)
{
    // RFC 7636, Appendix B: the verifier and its S256 challenge (base64url of the same digest).
    const QString verifier = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    // Undoes the base64url text to get the 32 digest bytes back, because toHex() has to work on
    // the bytes and not on the RFC's text. The result has 64 hexadecimal digits where the RFC's
    // form has 43 characters.
    const QByteArray rfcChallenge = QByteArray::fromBase64(
        "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM", QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    EXPECT_EQ(tiktokCodeChallenge(verifier), QString::fromLatin1(rfcChallenge.toHex()));
    // A second reference from outside the code under test; the digest must agree with both.
    EXPECT_EQ(tiktokCodeChallenge(verifier), sha256sum(verifier));

    // The page address brings a query of its own, "x=1", to see what becomes of it. The list of
    // keys below has no "x", so the request's query replaces it instead of adding to it.
    const auto request = buildTikTokAuthorizationRequest(QStringLiteral("awx3k9c2m1p7q8z4"),
        QUrl(QStringLiteral("http://127.0.0.1:52771/callback")),
        QUrl(QStringLiteral("https://www.tiktok.com/v2/auth/authorize/?x=1")));
    // Fatal on failure because the next line dereferences `pkce`.
    ASSERT_TRUE(request.pkce);
    // The request makes its own verifier, so the expected challenge is worked out from that
    // verifier at run time.
    EXPECT_EQ(request.pkce->challenge, sha256sum(request.pkce->verifier));
    QStringList keys;
    // Collects the names in the order they appear in the address; the joined text then checks
    // presence, order and the absence of extras in one comparison.
    for (const auto& [key, value] : QUrlQuery(request.url).queryItems())
        keys << key;
    EXPECT_EQ(keys.join(u','),
        QStringLiteral("client_key,response_type,scope,redirect_uri,state,code_challenge,code_challenge_method"));
    // Fully decoded, so the comparison holds whether or not the commas between the scopes were
    // percent-encoded.
    const QUrlQuery query(request.url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
        QStringLiteral("user.info.basic,video.publish,video.upload"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("state")), request.state);
    // The trailing slash of the page address has to survive the change of query.
    EXPECT_EQ(request.url.path(), QStringLiteral("/v2/auth/authorize/"));
}

// Covers the two TikTok values kept next to the usual tokens. A lifetime is accepted as a number
// or as digits in a string, and is stored as a point in time; one that cannot be read leaves the
// key out. An empty open_id is treated like a missing one.
TEST(TikTokSignIn, SecretsKeepTheRefreshLifetimeAndOpenId)
{
    // A fixed moment makes the ends exact: 86400 seconds later is 2 March at 12:00 UTC, and "3600"
    // gives 1 March at 13:00.
    const DateTime now = DateTime::utc(2026, 3, 1, 12);
    struct Case {
        Json answer;
        std::optional<QString> refreshEnd;
        std::optional<QString> openId;
    };
    const std::vector<Case> cases = {
        { Json { { "access_token", "a" }, { "refresh_expires_in", 86400 }, { "open_id", "o-1" } },
            (now + std::chrono::hours(24)).toTimestamp(), QStringLiteral("o-1") },
        { Json { { "access_token", "a" }, { "refresh_expires_in", "3600" }, { "open_id", "" } },
            (now + std::chrono::hours(1)).toTimestamp(), std::nullopt },
        { Json { { "access_token", "a" }, { "refresh_expires_in", "soon" } }, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        // The second argument holds secrets that the token answer does not contain. They must come
        // through, or the client secret would be lost with the first set of tokens.
        const SecretMap secrets = tiktokTokensToSecrets(OAuthTokens::fromTokenResponse(c.answer, now),
            { { QStringLiteral("client_secret"), QStringLiteral("s") } }, now);
        EXPECT_EQ(secrets.value(QStringLiteral("client_secret")), QStringLiteral("s"));
        // Presence is checked apart from the value, because value() on a missing key gives an
        // empty string and would hide the difference.
        EXPECT_EQ(secrets.contains(QStringLiteral("refresh_expires_at")), c.refreshEnd.has_value());
        if (c.refreshEnd) {
            EXPECT_EQ(secrets.value(QStringLiteral("refresh_expires_at")), *c.refreshEnd);
        }
        EXPECT_EQ(secrets.contains(QStringLiteral("open_id")), c.openId.has_value());
    }
}

// The token endpoint answers in OAuth's own form, where "error" is a plain string and not an
// object. Without a named error the status stands in for it, as in "http_503" or "http_200". A 200
// without an access token is a refusal too.
TEST_F(TikTokApiTest, TokenRefusals)
{
    // The two rows at 429 show that the named error goes before the status: rate_limit_exceeded is
    // a quota matter, server_error a network one. A description is added after a colon when there
    // is one.
    const std::vector<RefusalCase> cases = {
        { "refused without a description", 400, R"({"error":"invalid_grant","log_id":"1"})", {}, K::auth, false,
            QStringLiteral("TikTok refused the sign-in (invalid_grant). Reconnect the account.") },
        { "refused with one", 400, R"({"error":"invalid_client","error_description":"Client key is invalid."})", {},
            K::auth, false,
            QStringLiteral(
                "TikTok refused the sign-in (invalid_client: Client key is invalid.). Reconnect the account.") },
        { "rate limited", 429, R"({"error":"rate_limit_exceeded"})", {}, K::quota, true,
            QStringLiteral("TikTok token endpoint rate limited") },
        { "a server error at 429 is no quota", 429, R"({"error":"server_error"})", {}, K::network, true,
            QStringLiteral("TikTok token endpoint unavailable (server_error)") },
        { "unavailable", 503, "<html></html>", {}, K::network, true,
            QStringLiteral("TikTok token endpoint unavailable (http_503)") },
        { "no access token", 200, R"({"scope":"x"})", {}, K::auth, false,
            QStringLiteral("TikTok refused the sign-in (http_200). Reconnect the account.") },
    };
    const QUrl endpoint = TikTokEndpoints::at(hosts).token;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Answers whatever is asked with the current row, so the form sent below can stay empty.
        // Capturing by reference works because the rows outlive the call. Only status and body are
        // used here, which is why the rows leave their headers empty.
        server.handler([&c](const ReceivedRequest&) { return Behaviour::reply(c.status, c.body); });
        // Called on the class and not on a client, since at this point there is no access token to
        // build a client with.
        const auto e = failure<AdapterException>(TikTokApi::tokenRequest(*context, endpoint, {}, time.now())).error();
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.retryable, c.retryable);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.statusCode, c.status);
        // No Retry-After is sent, so the wait is the default of 60 seconds.
        if (c.kind == K::quota) {
            EXPECT_EQ(e.retryAfter, std::optional<std::chrono::milliseconds>(60s));
        }
    }
}

// HTTPS is accepted, and plain HTTP only for the loopback address that the fake server uses. The
// same TikTok host over plain HTTP is turned down, as are text that is no address and a path
// without scheme and host.
TEST(TikTokUploads, TheVideoGoesOnlyToASecureAddress)
{
    EXPECT_TRUE(TikTokApi::uploadAddress(QStringLiteral("https://open-upload.tiktokapis.com/video/?upload_id=1")));
    EXPECT_TRUE(TikTokApi::uploadAddress(QStringLiteral("http://127.0.0.1:4000/upload/")));
    EXPECT_FALSE(TikTokApi::uploadAddress(QStringLiteral("http://open-upload.tiktokapis.com/video/")));
    EXPECT_FALSE(TikTokApi::uploadAddress(QStringLiteral("not an address")));
    EXPECT_FALSE(TikTokApi::uploadAddress(QStringLiteral("/video/?upload_id=1")));
}

} // namespace
} // namespace pelmora::testing
