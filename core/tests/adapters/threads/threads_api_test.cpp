/*
 * Checks how the Threads client reads refusals and failed containers, and how it paces reads,
 * publishes and token calls. The first two tests feed hand-built answers and error names to the
 * translating functions, so they need no server. The others go through ThreadsApiTest, whose
 * clients talk to the fake server while the delay given to them records each wait. A test scripts
 * the fake first, then runs the client, then compares the error, the number of requests and the
 * recorded waits.
 */
#include "../recorded_answer.h"
#include "threads_fixture.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::Behaviour;

HttpFailure refusal(int status, const QByteArray& body, QMap<QString, QString> headers = {})
{
    return HttpFailure(testing::answerFrom(
        QUrl(QStringLiteral("http://127.0.0.1:9/v1.0/1/threads")), status, body, std::move(headers)));
}

// The argument is the inside of the error object without its braces, already valid JSON: "code":24
// becomes {"error":{"code":24}}.
QByteArray graphError(const QByteArray& members)
{
    return "{\"error\":{" + members + "}}";
}

// Every row is sent with the same retry-after header, so the rows also show which errors carry the
// wait on. Code 24 may be retried yet expects no wait, while codes 2 and 17 and a plain 429 expect
// 120 seconds.
TEST(ThreadsErrors, EachCodeHasItsKindSentenceAndWait)
{
    // Rows are filled by position: one that expects a wait has to spell out notAllowed before it,
    // and one that stops at the message expects false and no wait.
    struct Case {
        int status;
        QByteArray members;
        PublishErrorKind kind;
        bool retryable;
        QString message;
        bool notAllowed = false;
        std::optional<std::chrono::milliseconds> wait {};
    };
    const QMap<QString, QString> later { { QStringLiteral("retry-after"), QStringLiteral("120") } };
    // Numbers come both bare and quoted ("17", "4279009") and must read the same. An empty message
    // falls back to the HTTP status, and the unlisted code 9999 is judged by its status 429.
    const QList<Case> cases {
        { 400,
            R"("message":"Invalid parameter","code":100,"error_user_msg":"LINK_LIMIT_EXCEEDED: too many","type":"OAuthException")",
            PublishErrorKind::validation, false, QStringLiteral("Step: Threads allows at most 5 links per post") },
        { 400, R"("message":"gone","code":24,"error_subcode":"4279009")", PublishErrorKind::network, true,
            QStringLiteral("Step: Threads hadn't finished preparing the post (it reported it as not found). PELMORA "
                           "waited and tried again; try again in a minute.") },
        { 500, R"("message":"An unknown error occurred","code":2)", PublishErrorKind::network, true,
            QStringLiteral("Step: An unknown error occurred"), false, 120s },
        { 400, R"("message":"Application request limit reached","code":"17")", PublishErrorKind::quota, true,
            QStringLiteral("Step: Threads rate limit reached (Application request limit reached)"), false, 120s },
        { 403, R"("message":"no","code":10)", PublishErrorKind::auth, false,
            QStringLiteral("Step: Threads refused the permission (no). Reconnect and allow threads_content_publish"),
            true },
        { 400, R"("message":"Error validating access token","code":190,"type":"OAuthException")",
            PublishErrorKind::auth, false,
            QStringLiteral("Step: Your Threads sign-in has expired or was revoked; reconnect the account") },
        { 400, R"("message":"blocked","code":368)", PublishErrorKind::platform, false,
            QStringLiteral("Step: Threads temporarily blocked this action (blocked)") },
        { 400, R"("message":"dup","code":506)", PublishErrorKind::validation, false,
            QStringLiteral("Step: Threads rejected this as a duplicate post") },
        { 400, R"("message":"","code":100)", PublishErrorKind::validation, false, QStringLiteral("Step: HTTP 400") },
        { 403, R"("message":"needs publish","code":250)", PublishErrorKind::auth, false,
            QStringLiteral("Step: Missing Threads permission (needs publish); reconnect the account"), true },
        { 429, R"("message":"slow down","code":9999)", PublishErrorKind::quota, true,
            QStringLiteral("Step: Threads rate limit reached"), false, 120s },
    };
    for (const Case& c : cases) {
        const PublishError e
            = threadsErrorFrom(refusal(c.status, graphError(c.members), later), QStringLiteral("Step"));
        // Names the row by its JSON when a check fails, since all rows fail on the same source
        // lines.
        SCOPED_TRACE(c.members.toStdString());
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.retryable, c.retryable);
        EXPECT_EQ(e.message, c.message);
        // An unset notAllowed and an explicit false pass alike here; what matters is that the two
        // permission rows say true.
        EXPECT_EQ(e.notAllowed.value_or(false), c.notAllowed);
        EXPECT_EQ(e.statusCode, c.status);
        // Both sides are optional, so a row without a wait demands that retryAfter is empty
        // although the answer carried 120 seconds.
        EXPECT_EQ(e.retryAfter, c.wait);
        EXPECT_TRUE(e.raw.has_value());
    }
    // No error object: the general reading of the answer.
    const HttpFailure plain = refusal(502, "bad gateway");
    // Compared with the general reading itself instead of a fixed sentence, so a change of that
    // wording does not break this test.
    EXPECT_EQ(threadsErrorFrom(plain).message, plain.toPublishError().message);
    // The title alone is enough to recognise not found, with no code at all, whereas code 24 with
    // another subcode is not taken for it.
    EXPECT_TRUE(threadsMediaNotFound(refusal(400, graphError(R"("error_user_title":"Media Not Found")"))));
    EXPECT_FALSE(threadsMediaNotFound(refusal(400, graphError(R"("code":24,"error_subcode":1)"))));
}

TEST(ThreadsErrors, FailedContainersNameTheirCause)
{
    // The second argument is the media address, which the sentence repeats so that the person can
    // see which host to check. This cause counts as configuration, not validation, because the
    // file itself was never judged.
    const PublishError download
        = containerError(QStringLiteral("FAILED_DOWNLOADING_VIDEO"), QStringLiteral("https://h/v.mp4"));
    EXPECT_EQ(download.kind, PublishErrorKind::configuration);
    EXPECT_FALSE(download.retryable);
    EXPECT_EQ(download.message,
        QStringLiteral(
            "Threads could not download the media from https://h/v.mp4. Check that your media host serves the "
            "file publicly over HTTPS without redirects or bot protection (FAILED_DOWNLOADING_VIDEO)."));
    const PublishError ratio = containerError(QStringLiteral("INVALID_ASPECT_RATIO"), std::nullopt);
    EXPECT_EQ(ratio.kind, PublishErrorKind::validation);
    EXPECT_EQ(ratio.message, QStringLiteral("Threads rejected the media: aspect ratio (INVALID_ASPECT_RATIO)"));
    // With no cause given the name becomes UNKNOWN and a retry is allowed; a named processing
    // failure, checked last, is final.
    EXPECT_TRUE(containerError(std::nullopt, std::nullopt).retryable);
    EXPECT_EQ(containerError(std::nullopt, std::nullopt).message,
        QStringLiteral("Threads could not process the media (UNKNOWN)"));
    EXPECT_FALSE(containerError(QStringLiteral("FAILED_PROCESSING_VIDEO"), std::nullopt).retryable);
}

class ThreadsApiTest : public testing::ThreadsTest {
protected:
    // The context is made on first use and kept in the fixture, so it outlives the clients that a
    // test body holds. The token is taken from the fake at the time of the call, so a client made
    // after a renewal starts with the new one.
    ThreadsApi api()
    {
        if (!apiContext)
            apiContext = makeContext();
        return ThreadsApi(*apiContext, adapter->hosts(), fake.validToken, waits.delay());
    }
    std::shared_ptr<AdapterContext> apiContext;

    // The statuses have to be set before the container is made, because the fake copies them into
    // it at creation. A later call changes the script for new TEXT containers and leaves earlier
    // ones as they were.
    QString container(QStringList statuses)
    {
        fake.statusesFor[QStringLiteral("TEXT")] = std::move(statuses);
        ThreadsApi client = api();
        return run(client.createContainer(fake.userId, { { QStringLiteral("media_type"), QStringLiteral("TEXT") } }));
    }
    std::vector<std::chrono::milliseconds> ladderWaits() const { return waits.waits(); }
};

// The one scripted status repeats for every read, so the ladder runs out. Eight reads have seven
// waits between them: 10 + 20 + 30 + 4 x 60 = 300 seconds, the 5 minutes of the message.
TEST_F(ThreadsApiTest, AContainerInProgressPastTheLadderFailsAfterEightReads)
{
    const QString id = container({ QStringLiteral("IN_PROGRESS") });
    ThreadsApi client = api();
    QStringList said;
    const auto e = failure<AdapterException>(client.waitUntilReady(id, [&](const QString& s) { said << s; }));
    EXPECT_EQ(e.error().kind, PublishErrorKind::network);
    EXPECT_TRUE(e.error().retryable);
    EXPECT_EQ(
        e.error().message, QStringLiteral("Threads is still processing the media after 5 minutes; try again later"));
    EXPECT_EQ(fake.container(id)->reads, 8);
    EXPECT_EQ(ladderWaits(), (std::vector<std::chrono::milliseconds> { 10s, 20s, 30s, 60s, 60s, 60s, 60s }));
    // The progress text names the wait that is about to start, so the first one says 10s.
    EXPECT_EQ(said.first(), QStringLiteral("Threads is processing the media (waiting 10s)"));
}

TEST_F(ThreadsApiTest, ReadyFailedAndExpiredContainers)
{
    ThreadsApi client = api();
    // Not found at first is waited for like one in progress; PUBLISHED counts as ready.
    const QString late = container({ QStringLiteral("IN_PROGRESS"), QStringLiteral("PUBLISHED") });
    // The first read says IN_PROGRESS, one wait of 2 seconds follows, and the second read ends the
    // loop. The last argument is what the messages call the thing being waited for, in place of
    // "the media".
    run(client.waitUntilReady(late, {}, ThreadsApi::textLadder, std::nullopt, QStringLiteral("the post")));
    EXPECT_EQ(ladderWaits(), (std::vector<std::chrono::milliseconds> { 2s }));

    // The container has no error of its own, so the fake answers UNKNOWN, and that name must reach
    // the message.
    const QString broken = container({ QStringLiteral("ERROR") });
    const auto e = failure<AdapterException>(client.waitUntilReady(broken, {}));
    EXPECT_EQ(e.error().message, QStringLiteral("Threads could not process the media (UNKNOWN)"));

    // Unlike a failed one, an expired container may be retried, since a fresh attempt makes a new
    // container.
    const QString expired = container({ QStringLiteral("EXPIRED") });
    const auto x = failure<AdapterException>(client.waitUntilReady(expired, {}));
    EXPECT_EQ(x.error().message, QStringLiteral("The Threads media container expired before it could be published"));
    EXPECT_TRUE(x.error().retryable);

    // The fake knows no container with this id and answers each read with not found. That is not
    // reported as such: the text ladder runs to its end and the error is the one for a post still
    // in progress.
    const auto missing = failure<AdapterException>(client.waitUntilReady(
        QStringLiteral("404404"), {}, ThreadsApi::textLadder, std::nullopt, QStringLiteral("the post")));
    EXPECT_EQ(missing.error().message,
        QStringLiteral("Threads is still processing the post after 5 minutes; try again later"));
}

TEST_F(ThreadsApiTest, APublishThatKeepsGettingNotFoundIsSentFourTimes)
{
    const QString id = container({ QStringLiteral("FINISHED") });
    const QByteArray path = "/v1.0/" + fake.userId.toUtf8() + "/threads_publish";
    // A scripted answer is given before the fake looks at the request, so its own publish step
    // never runs and the container keeps reading FINISHED. That is why the client may safely send
    // the publish again.
    fake.on("POST", path, { fake.error(QStringLiteral("media-not-found"), 400) });
    ThreadsApi client = api();
    const auto e = failure<AdapterException>(client.publishContainer(fake.userId, id));
    EXPECT_EQ(fake.requestsTo("POST", path).size(), 4);
    // Four sends have three waits between them, 43 seconds in all, on a ladder separate from the
    // one for reading containers.
    EXPECT_EQ(ladderWaits(), (std::vector<std::chrono::milliseconds> { 3s, 10s, 30s }));
    EXPECT_EQ(e.error().kind, PublishErrorKind::network);
    EXPECT_TRUE(e.error().retryable);
    EXPECT_EQ(e.error().message,
        QStringLiteral("Publishing the Threads post: Threads hadn't finished preparing the post (it reported it as not "
                       "found). PELMORA waited and tried again; try again in a minute."));
}

TEST_F(ThreadsApiTest, APublishWhoseAnswerWasLostIsNotSentAgain)
{
    const QString id = container({ QStringLiteral("FINISHED") });
    const QByteArray path = "/v1.0/" + fake.userId.toUtf8() + "/threads_publish";
    // The first publish goes through but its answer says not found; the container then shows PUBLISHED.
    fake.on("POST", path, { fake.error(QStringLiteral("media-not-found"), 400) });
    // Set by hand because the scripted answer bypasses the step that would mark it. From then on
    // the fake reads this container as PUBLISHED, whatever its scripted statuses say.
    fake.containers.back().published = true;
    ThreadsApi client = api();
    const auto e = failure<AdapterException>(client.publishContainer(fake.userId, id));
    // A second send could put the same post up twice, so the client must look at the container
    // before it repeats. For the same reason the error is not retryable and sends the person to
    // their profile.
    EXPECT_EQ(fake.requestsTo("POST", path).size(), 1);
    EXPECT_FALSE(e.error().retryable);
    EXPECT_EQ(e.error().message,
        QStringLiteral("Publishing the Threads post: Threads says the post went live but did not return its id. Check "
                       "your Threads profile before posting it again."));
}

TEST_F(ThreadsApiTest, TokenCheckAndTokenSwaps)
{
    const auto info = run(ThreadsApi::debugToken(http, adapter->hosts(), fake.validToken, log));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isValid);
    // The API counts in seconds and DateTime in milliseconds, hence the factor of 1000.
    EXPECT_EQ(info->expiresAt, DateTime::fromMillisecondsSinceEpoch(fake.tokenEnds * 1000, true));
    EXPECT_EQ(
        info->scopes, (QStringList { QStringLiteral("threads_basic"), QStringLiteral("threads_content_publish") }));
    EXPECT_EQ(info->userId, fake.userId);
    // A failed check gives none and never throws.
    EXPECT_FALSE(run(ThreadsApi::debugToken(http, adapter->hosts(), QStringLiteral("revoked"), log)));
    // The token check is optional to its callers, so its failure leaves just a line at debug
    // level.
    EXPECT_TRUE(logLines(LogLevel::debug).contains(QStringLiteral("Threads debug_token answered HTTP 400")));

    const DateTime now = time.clock()();
    // The current time is passed in, and the expiry is counted from it: 5183944 seconds, 56 short
    // of 60 days. The fake wants the right secret and any non-empty token, so "short" will do.
    const OAuthTokens swapped = run(ThreadsApi::exchangeForLongLived(
        http, adapter->hosts(), QStringLiteral("app-secret-1"), now, QStringLiteral("short")));
    EXPECT_EQ(swapped.accessToken, fake.validToken);
    EXPECT_EQ(swapped.tokenType, QStringLiteral("Bearer"));
    EXPECT_FALSE(swapped.refreshToken);
    EXPECT_EQ(swapped.expiresAt, now + std::chrono::seconds(5183944));
    const auto requests = fake.requestsTo("GET", "/access_token");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests.first().target.contains("grant_type=th_exchange_token"));
    // The token travels in the query for this call; it must not be sent in a header as well.
    EXPECT_TRUE(requests.first().header("authorization").isEmpty());

    // Keep this last: the renewal makes threads-long-2 the one token the fake accepts.
    const OAuthTokens renewed = run(ThreadsApi::refreshLongLived(http, adapter->hosts(), fake.validToken, now));
    EXPECT_EQ(renewed.accessToken, QStringLiteral("threads-long-2"));
}

TEST_F(ThreadsApiTest, MissingValidityCountsAsValidAndZeroTimesAsNone)
{
    // The answer has no is_valid, a zero expiry, an issue time in quotes and scopes that are a
    // string instead of a list. Each must be read leniently: valid, no expiry, 1779816000 seconds
    // as 1779816000000 milliseconds, and no scopes.
    fake.on("GET", "/v1.0/debug_token",
        { Behaviour::reply(200, R"({"data":{"expires_at":0,"issued_at":"1779816000","scopes":"x"}})",
            { { "Content-Type", "application/json" } }) });
    const auto info = run(ThreadsApi::debugToken(http, adapter->hosts(), fake.validToken, log));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isValid);
    EXPECT_FALSE(info->expiresAt);
    EXPECT_EQ(info->issuedAt, DateTime::fromMillisecondsSinceEpoch(1779816000000LL, true));
    EXPECT_TRUE(info->scopes.isEmpty());
}

} // namespace
} // namespace pelmora
