// The Reddit client: its error mapping as one table of cases, and its calls against a fake Reddit API on
// 127.0.0.1 answering with the recorded answers of tests/fixtures/reddit.

#include "adapters/adapter_context.h"
#include "adapters/reddit/reddit_api.h"

#include "../recorded_answer.h"
#include "reddit_fixture.h"
#include "util/form_encoding.h"

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;
using K = PublishErrorKind;

// Every case is answered from this one address, so the status, body and headers are all that
// differ between cases.
const AnswersAt answerOfCase { QUrl(QStringLiteral("https://oauth.reddit.com/api/submit")) };

// A fixed time handed to the mapping, so the expected waits do not depend on when the test runs.
const DateTime now = DateTime::utc(2026, 3, 1, 12);

// ---- refusals outside 2xx ----

TEST(RedditErrors, MapsEveryRefusalOutside2xx)
{
    // Cases are filled by position, so a new field must go last with a default or every row has to
    // change. Two rows differ only in their reason: a bare 403 is an auth refusal with notAllowed
    // set, while a 403 whose body carries a "reason" is a platform refusal without it.
    struct Case {
        int status;
        QByteArray body;
        // For a 429 the reset header comes first and is rounded up, so 12.2 becomes 13s and no
        // retry starts early. A reset that is no number, such as "soon", gives way to retry-after,
        // here 7s.
        QMap<QString, QString> headers;
        K kind;
        bool retryable;
        // The detail in the sentence comes from the body. An empty body leaves "HTTP 429" or "HTTP
        // 403" in its place, which is why the bare 403 reads "HTTP 403: HTTP 403". The HTML body
        // of the 503 is not quoted at all.
        QString message;
        std::optional<std::chrono::milliseconds> wait;
        bool notAllowed = false;
    } cases[] = {
        { 429, R"({"message":"Too Many Requests"})",
            { { QStringLiteral("x-ratelimit-reset"), QStringLiteral("12.2") } }, K::quota, true,
            QStringLiteral("Reddit rate limit reached (100 requests per minute per app). (Too Many Requests)"), 13s },
        { 429, "", { { QStringLiteral("retry-after"), QStringLiteral("30") } }, K::quota, true,
            QStringLiteral("Reddit rate limit reached (100 requests per minute per app). (HTTP 429)"), 30s },
        { 429, "",
            { { QStringLiteral("x-ratelimit-reset"), QStringLiteral("soon") },
                { QStringLiteral("retry-after"), QStringLiteral("7") } },
            K::quota, true, QStringLiteral("Reddit rate limit reached (100 requests per minute per app). (HTTP 429)"),
            7s },
        // A 401 never reads an error list.
        { 401, R"({"json":{"errors":[["SUBREDDIT_NOEXIST","no such","sr"]]},"message":"Unauthorized"})", {}, K::auth,
            false,
            QStringLiteral("Reddit rejected the sign-in (token expired or revoked); reconnect the account. "
                           "(Unauthorized)"),
            std::nullopt },
        { 403, "", {}, K::auth, false,
            QStringLiteral("Reddit refused access (HTTP 403: HTTP 403). The sign-in may lack a permission, the account "
                           "may be suspended, or your Reddit app is not approved for API access. Reconnect the "
                           "account; if that fails, use hand-off."),
            std::nullopt, true },
        { 403, R"({"reason":"private","message":"Forbidden"})", {}, K::platform, false,
            QStringLiteral("Reddit refused the post: Forbidden"), std::nullopt },
        { 400, R"({"reason":"BAD_SR_NAME","explanation":"that name is not allowed","fields":["sr"]})", {},
            K::validation, false, QStringLiteral("Reddit refused the post: that name is not allowed [sr]"),
            std::nullopt },
        { 400, R"({"json":{"errors":[["NO_TEXT","we need something here","title"]]}})", {}, K::validation, false,
            QStringLiteral("Reddit refused the post: we need something here [title]"), std::nullopt },
        { 404, R"({"message":"Not Found","error":404})", {}, K::validation, false,
            QStringLiteral("Reddit rejected the request (HTTP 404): Not Found"), std::nullopt },
        { 413, R"({"error":"too big"})", {}, K::validation, false,
            QStringLiteral("Reddit rejected the request (HTTP 413): too big"), std::nullopt },
        { 503, "<html>down</html>", { { QStringLiteral("retry-after"), QStringLiteral("5") } }, K::network, true,
            QStringLiteral("Reddit is having trouble (HTTP 503)"), 5s },
    };
    for (const auto& c : cases) {
        // Several cases share a status, so the body is traced as well. The two 429 cases with an
        // empty body still look alike in the trace; their expected waits, 30s and 7s, tell them
        // apart.
        SCOPED_TRACE(c.status);
        SCOPED_TRACE(c.body.toStdString());
        // The mapping is called on a hand-built failure, so this test needs no server, context or
        // client.
        const PublishError e = RedditApi::mapHttpError(HttpFailure(answerOfCase(c.status, c.body, c.headers)), now);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.retryable, c.retryable);
        EXPECT_EQ(e.message, c.message);
        // Both sides are optional: a case with std::nullopt fails if the mapping makes up a wait,
        // not only if it gets the length wrong.
        EXPECT_EQ(e.retryAfter, c.wait);
        EXPECT_EQ(e.statusCode, c.status);
        // An unset notAllowed counts the same as false here.
        EXPECT_EQ(e.notAllowed.value_or(false), c.notAllowed);
        // Raw has to be set even where the body is empty; its content is not checked.
        EXPECT_TRUE(e.raw.has_value());
    }
}

// ---- Reddit's error lists ----

TEST(RedditErrors, ClassifiesErrorListsByCode)
{
    // This must stay equal to the sentence in the JSON of the first two cases, because their
    // expected messages are built from it.
    const QString wait = QStringLiteral("Take a break for 3 minutes before trying again.");
    struct Case {
        // Entries come as arrays of code, text and field, or as objects. The message shows the
        // first entry's text, then its field in brackets if it has one, then how many more there
        // are. With no text the code stands in, as "BAD_URL" or 403 do. A JSON text that contains
        // a closing parenthesis followed by a quote needs a raw string with its own delimiter, as
        // the TOO_LONG case has.
        Json errors;
        // Seconds to wait, as a number beside the list. It wins over the sentence: 155.3 gives
        // 156s although the text says 3 minutes. When it is null or no number, the wait is read
        // from the sentence: "3 minutes" gives 180s, "900 milliseconds" gives 900ms, and "later"
        // gives none.
        Json ratelimit;
        K kind;
        QString message;
        std::optional<std::chrono::milliseconds> wait;
    } cases[] = {
        { Json::parse(R"([["RATELIMIT","Take a break for 3 minutes before trying again.","ratelimit"]])"), 155.3,
            K::quota, QStringLiteral("Reddit refused the post: ") + wait + QStringLiteral(" [ratelimit]"), 156s },
        { Json::parse(R"([["RATELIMIT","Take a break for 3 minutes before trying again.","ratelimit"]])"), Json(),
            K::quota, QStringLiteral("Reddit refused the post: ") + wait + QStringLiteral(" [ratelimit]"), 180s },
        { Json::parse(R"([["RATELIMIT","try again in 900 milliseconds",null]])"), "soon", K::quota,
            QStringLiteral("Reddit refused the post: try again in 900 milliseconds"), 900ms },
        { Json::parse(R"([["RATELIMIT","later"]])"), Json(), K::quota, QStringLiteral("Reddit refused the post: later"),
            std::nullopt },
        { Json::parse(R"([["SUBREDDIT_NOEXIST","that community doesn't exist","sr"],["NO_TEXT","x","title"]])"), Json(),
            K::validation, QStringLiteral("Reddit refused the post: that community doesn't exist [sr] (and 1 more)"),
            std::nullopt },
        { Json::parse(R"([["BAD_URL"]])"), Json(), K::validation, QStringLiteral("Reddit refused the post: BAD_URL"),
            std::nullopt },
        { Json::parse(R"([{"error":403}])"), Json(), K::platform, QStringLiteral("Reddit refused the post: 403"),
            std::nullopt },
        { Json::parse(R"([{"code":"SUBMIT_VALIDATION_FLAIR_REQUIRED","message":"needs flair","field":"flair"}])"),
            Json(), K::validation, QStringLiteral("Reddit refused the post: needs flair [flair]"), std::nullopt },
        { Json::parse(R"([["BAD_CAPTCHA","care to try these again?","captcha"]])"), Json(), K::platform,
            QStringLiteral("Reddit wants a CAPTCHA for this account (common for new accounts); post this one via "
                           "hand-off. (care to try these again?)"),
            std::nullopt },
        { Json::parse(R"([["USER_REQUIRED","Please log in to do that.",null]])"), Json(), K::auth,
            QStringLiteral("Reddit says you are not signed in; reconnect the account. (Please log in to do that.)"),
            std::nullopt },
        { Json::parse(R"([["LINK_FLAIR_NOT_ALLOWED","no flair here","flair"]])"), Json(), K::validation,
            QStringLiteral("Reddit refused the post: no flair here [flair]"), std::nullopt },
        { Json::parse(R"J([["TOO_LONG","this is too long (max: 300)","title"]])J"), Json(), K::validation,
            QStringLiteral("Reddit refused the post: this is too long (max: 300) [title]"), std::nullopt },
        { Json::parse(R"([["SOMETHING_NEW","{message} is not a placeholder"]])"), Json(), K::platform,
            QStringLiteral("Reddit refused the post: {message} is not a placeholder"), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errors.dump());
        const PublishError e = RedditApi::mapApiErrors(c.errors, QStringLiteral("raw"), c.ratelimit);
        EXPECT_EQ(e.kind, c.kind);
        // Among error lists only a rate limit may be retried; the other kinds need the post or the
        // account changed first.
        EXPECT_EQ(e.retryable, c.kind == K::quota);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.retryAfter, c.wait);
        // A list carries no HTTP status of its own, so none may be reported.
        EXPECT_FALSE(e.statusCode.has_value());
        EXPECT_EQ(e.raw, QStringLiteral("raw"));
    }
}

// ---- the client against the fake API ----

class RedditApiTest : public AdapterTest {
protected:
    // T has to be named at each call, as in call<RedditUser>, because a lambda cannot be deduced
    // to a std::function. Each call gets a context of its own, so two calls in one test share only
    // the fake.
    template<typename T> T call(std::function<QCoro::Task<T>(RedditApi&)> f)
    {
        auto context = contextFor(QStringLiteral("Reddit"));
        return run(callIn<T>(context, f));
    }
    // The counterpart of call for requests that must fail: it gives back the exception of type E
    // so the test can look into its error. E comes first, and T must be named as well.
    template<typename E, typename T> E refusal(std::function<QCoro::Task<T>(RedditApi&)> f)
    {
        auto context = contextFor(QStringLiteral("Reddit"));
        return failure<E>(callIn<T>(context, f));
    }
    // Both parameters are taken by value because a coroutine keeps its own copies of them: the
    // context and the function then live as long as the task, however often it is suspended.
    template<typename T>
    QCoro::Task<T> callIn(std::shared_ptr<AdapterContext> ctx, std::function<QCoro::Task<T>(RedditApi&)> body)
    {
        // Both hosts point at the fake, so a call to either one stays on this machine.
        const RedditHosts hosts { .api = QUrl(fake.base()), .web = QUrl(fake.base()) };
        // The client lives in this coroutine's frame and refers to the context held there. The
        // token and the user agent are the values the header checks in the first test expect.
        RedditApi api(*ctx, hosts, QStringLiteral("tok-123"), QStringLiteral("desktop:pelmora:1.0 (by /u/alice)"));
        // The body's task works on a reference to the local client, so it has to be awaited here;
        // handing it back unawaited would leave it with a destroyed client.
        co_return co_await body(api);
    }

    // As a member of the derived class it is built after the AdapterTest base and destroyed before
    // it. Each test gets a new fixture object, so answers set in one test do not reach the next.
    FakeReddit fake { server };
};

TEST_F(RedditApiTest, MeReadsTheUserAndSendsRedditsHeaders)
{
    // The answer has to be in place before the call is made.
    fake.on("GET", "/api/v1/me", { fake.fixture(QStringLiteral("GET_api_v1_me.json")) });
    const RedditUser user = call<RedditUser>([](RedditApi& api) { return api.me(); });
    EXPECT_EQ(user.id, QStringLiteral("1w72"));
    EXPECT_EQ(user.name, QStringLiteral("alice_pelmora"));
    EXPECT_EQ(user.iconUrl, QStringLiteral("https://styles.redditmedia.com/t5_2/profileIcon.png?width=256&s=9f2"));
    const auto requests = fake.requestsTo("GET", "/api/v1/me");
    // ASSERT rather than EXPECT, because the lines below index the first request and must not run
    // on an empty list.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("Authorization"), "bearer tok-123");
    EXPECT_EQ(requests[0].header("User-Agent"), "desktop:pelmora:1.0 (by /u/alice)");
}

TEST_F(RedditApiTest, MeWithoutANameFails)
{
    // A 200 with an id but no name still has to fail: a user without a name is not accepted as
    // signed in.
    fake.on("GET", "/api/v1/me", { FakeReddit::json(200, R"({"id":"1w72"})") });
    const auto e = refusal<AdapterException, RedditUser>([](RedditApi& api) { return api.me(); });
    EXPECT_EQ(e.error().message, QStringLiteral("Reddit did not return the signed-in user"));
}

TEST_F(RedditApiTest, SubmitReadsThePostAndSendsTheForm)
{
    fake.on("POST", "/api/submit", { fake.fixture(QStringLiteral("POST_api_submit.json")) });
    // The text holds "&" and "=", the separators of a form. Sent unescaped, it would split into
    // other pairs and the comparison of the decoded body below would fail.
    const TextPairs form { { QStringLiteral("api_type"), QStringLiteral("json") },
        { QStringLiteral("sr"), QStringLiteral("pelmora_test") }, { QStringLiteral("kind"), QStringLiteral("self") },
        { QStringLiteral("text"), QStringLiteral("a & b = c") } };
    const RedditSubmission s = call<RedditSubmission>([form](RedditApi& api) { return api.submit(form); });
    EXPECT_EQ(s.postId, QStringLiteral("1abc2d"));
    EXPECT_EQ(s.url, QStringLiteral("https://www.reddit.com/r/pelmora_test/comments/1abc2d/hello_reddit/"));
    const auto requests = fake.requestsTo("POST", "/api/submit");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(decodeForm(QString::fromUtf8(requests[0].body)), form);
}

TEST_F(RedditApiTest, SubmitReadsThePostIdFromItsFullnameAndTheSocket)
{
    // The data has neither an id nor a url. The id must come from the fullname by dropping its
    // "t3_" prefix, so "t3_9zz" gives "9zz", and the url stays unset instead of being made up.
    fake.on("POST", "/api/submit",
        { FakeReddit::json(200,
            R"({"json":{"errors":[],"data":{"name":"t3_9zz","websocket_url":"wss://ws.redditmedia.com/x?m=1"}}})") });
    const RedditSubmission s = call<RedditSubmission>([](RedditApi& api) { return api.submit(TextPairs {}); });
    EXPECT_EQ(s.postId, QStringLiteral("9zz"));
    EXPECT_EQ(s.websocketUrl, QUrl(QStringLiteral("wss://ws.redditmedia.com/x?m=1")));
    EXPECT_FALSE(s.url.has_value());
}

// Reddit took the post but named none: most likely live, so it is no plain failure that invites a Retry.
TEST_F(RedditApiTest, SubmitWithOnlyASubmittedPageIsAnUnconfirmedOutcome)
{
    // The error list is empty, so this is no refusal, yet there is no id, name or post url to
    // report. The page it does name goes into the message, so the person knows where to look.
    fake.on("POST", "/api/submit",
        { FakeReddit::json(200,
            R"({"json":{"errors":[],"data":{"user_submitted_page":"https://www.reddit.com/user/a/submitted/"}}})") });
    const auto e = refusal<AdapterException, RedditSubmission>([](RedditApi& api) { return api.submit(TextPairs {}); });
    EXPECT_EQ(e.error().message,
        QStringLiteral("Reddit accepted the request but returned no post. PELMORA could not confirm this. Check your "
                       "submitted posts on Reddit (https://www.reddit.com/user/a/submitted/) before retrying."));
    // The two flags belong together: the outcome is marked unknown, and a retry is not offered
    // since it could post twice.
    EXPECT_FALSE(e.error().retryable);
    EXPECT_TRUE(e.error().outcomeUnknown.value_or(false));
}

TEST_F(RedditApiTest, RefusalsInside200AnswersAreClearErrors)
{
    // Each fixture is a refusal that arrives with status 200, so it must be found in the body. The
    // rate limit case expects 156s, not the 180s its "3 minutes" would give. The private community
    // is a validation error here, whereas a 403 with the reason "private" maps to platform.
    struct Case {
        QString fixture;
        K kind;
        QString message;
        std::optional<std::chrono::milliseconds> wait;
    } cases[] = {
        { QStringLiteral("POST_api_submit_ratelimit.json"), K::quota,
            QStringLiteral("Reddit refused the post: Looks like you've been doing that a lot. Take a break for 3 "
                           "minutes before trying again. [ratelimit]"),
            156s },
        { QStringLiteral("POST_api_submit_no_subreddit.json"), K::validation,
            QStringLiteral(
                "Reddit refused the post: Hmm, that community doesn't exist. Try checking the spelling. [sr]"),
            std::nullopt },
        { QStringLiteral("POST_api_submit_private.json"), K::validation,
            QStringLiteral("Reddit refused the post: This community only allows trusted members to post here [sr]"),
            std::nullopt },
        { QStringLiteral("POST_api_submit_flair_required.json"), K::validation,
            QStringLiteral("Reddit refused the post: Your post must contain post flair. [flair]"), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture.toStdString());
        // All cases use the same path, so its answer is set anew before each call.
        fake.on("POST", "/api/submit", { fake.fixture(c.fixture) });
        const auto e
            = refusal<AdapterException, RedditSubmission>([](RedditApi& api) { return api.submit(TextPairs {}); });
        EXPECT_EQ(e.error().kind, c.kind);
        EXPECT_EQ(e.error().message, c.message);
        EXPECT_EQ(e.error().retryAfter, c.wait);
        // The HTTP status was 200, which would mislead in an error, so it is left out.
        EXPECT_FALSE(e.error().statusCode.has_value());
    }
}

TEST_F(RedditApiTest, GallerySendsJsonAndCommentReadsTheNewId)
{
    // The gallery call is answered with the same recording as a plain submit, so both must read
    // the post from the same shape of answer.
    fake.on("POST", "/api/submit_gallery_post.json", { fake.fixture(QStringLiteral("POST_api_submit.json")) });
    fake.on("POST", "/api/comment", { fake.fixture(QStringLiteral("POST_api_comment.json")) });
    Json body = Json::object();
    body["sr"] = "pelmora_test";
    // Json::array keeps the outer list an array, while the inner pairs become one object. The
    // empty caption and link are part of the expected body and must not be dropped.
    body["items"] = Json::array({ Json { { "media_id", "m1" }, { "caption", "" }, { "outbound_url", "" } } });
    const RedditSubmission s = call<RedditSubmission>([body](RedditApi& api) { return api.submitGallery(body); });
    EXPECT_EQ(s.postId, QStringLiteral("1abc2d"));
    const auto gallery = fake.requestsTo("POST", "/api/submit_gallery_post.json");
    ASSERT_EQ(gallery.size(), 1);
    // Compared as parsed JSON, so key order and spacing do not matter.
    EXPECT_EQ(Json::parse(gallery[0].body.toStdString()), body);

    const auto id = call<std::optional<QString>>(
        [](RedditApi& api) { return api.comment(QStringLiteral("t3_1abc2d"), QStringLiteral("first comment")); });
    // The result is optional, so an empty one fails here too.
    EXPECT_EQ(id, QStringLiteral("kx9q2"));
    const auto comments = fake.requestsTo("POST", "/api/comment");
    ASSERT_EQ(comments.size(), 1);
    // The test passes only the parent's fullname and the text; api_type is added by the client. In
    // submit, by contrast, the caller's form goes out exactly as given, api_type included.
    const TextPairs expected { { QStringLiteral("api_type"), QStringLiteral("json") },
        { QStringLiteral("thing_id"), QStringLiteral("t3_1abc2d") },
        { QStringLiteral("text"), QStringLiteral("first comment") } };
    EXPECT_EQ(decodeForm(QString::fromUtf8(comments[0].body)), expected);
}

TEST_F(RedditApiTest, ARefusalOutside2xxIsWordedByTheErrorTable)
{
    // This 403 has a message but no "reason", so it counts as an auth refusal, like the bare 403
    // in the table of cases.
    fake.on("POST", "/api/submit", { FakeReddit::json(403, R"({"message": "Forbidden", "error": 403})") });
    auto context = contextFor(QStringLiteral("Reddit"));
    // This lambda is a coroutine that uses its captured this, so the lambda object must outlive
    // the task. Keeping it in a named variable does that; a temporary called on the spot could be
    // gone before the task resumes.
    auto step = [this](std::shared_ptr<AdapterContext> ctx) -> QCoro::Task<RedditSubmission> {
        // The call is wrapped in a function so that funnelled starts it itself and can turn its
        // failure into an error by the table. The references it captures point into the frame of
        // step, which stays alive during the co_await.
        auto submit = [&]() { return callIn<RedditSubmission>(ctx, [](RedditApi& api) { return api.submit({}); }); };
        const FailureScene scene { QStringLiteral("Reddit") };
        co_return co_await funnelled(redditErrors(), scene, systemClock, submit);
    };
    // Here the task is built by step instead of refusal, since refusal calls the client without
    // funnelled.
    const auto e = failure<AdapterException>(step(context));
    EXPECT_EQ(e.error().kind, K::auth);
    EXPECT_EQ(e.error().statusCode, 403);
    EXPECT_TRUE(e.error().notAllowed.value_or(false));
}

} // namespace
} // namespace pelmora::testing
