/*
 * Checks how a failed Graph API answer becomes a PublishError: its kind, whether a retry makes
 * sense, how long to wait, the message and the raw body. Two small builders make the HttpFailure
 * from a status, a body and headers, and the table tests pass it to mapGraphFailure or
 * facebookGraphError. The last tests cover the helpers around a call: reading ids, signing tokens
 * and building addresses. No request is sent; the mapping receives its time as an argument.
 */
#include "../graph_error_cases.h"
#include "../recorded_answer.h"
#include "adapters/answer_reader.h"
#include "adapters/facebook/facebook_api.h"
#include "adapters/graph/graph_api.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

// Handed to each mapGraphFailure call here, so no result depends on the day the tests run.
const DateTime now = DateTime::utc(2026, 12, 20, 5, 0, 0);

// Wraps a made-up answer as the failure the HTTP layer would raise. The address is the same for
// all cases; what varies is status, body and headers.
HttpFailure answer(int status, const QByteArray& body, QMap<QString, QString> headers = {})
{
    return HttpFailure(testing::answerFrom(
        QUrl(QStringLiteral("https://graph.facebook.com/v25.0/204/feed")), status, body, std::move(headers)));
}

// Takes bare JSON members without braces, such as "code":190, and places them in the error object
// beside a fixed message.
QByteArray graphError(const QByteArray& fields)
{
    return testing::graphErrorObject("Something failed", fields);
}

TEST(GraphErrorTest, MapsTheCodesOfTheErrorObject)
{
    // After the status and fields come the kind, retryable, notAllowed and the expected message
    // part. The error object outweighs the status: code 100 under a 500 is still a validation
    // error, and code 17 under a 400 is quota. Rows 199 and 300 sit just outside the permission
    // codes that start at 200. A subcode can decide alone: 467 makes code 99 an auth error, and
    // 1390008 makes 12345 quota. Numbers and booleans sent as strings, "17" and "true", count like
    // the real ones.
    const QList<testing::GraphErrorCase> cases = {
        { 400, R"("code":190,"error_subcode":463)", PublishErrorKind::auth, false, false,
            QStringLiteral("(#190/463). Reconnect the Facebook account.") },
        { 400, R"("code":102)", PublishErrorKind::auth, false, false,
            QStringLiteral(". Reconnect the Facebook account.") },
        { 400, R"("code":99,"error_subcode":467)", PublishErrorKind::auth, false, false,
            QStringLiteral(". Reconnect the Facebook account.") },
        { 403, R"("code":200)", PublishErrorKind::auth, false, true,
            QStringLiteral("(#200). Reconnect and grant all requested Page permissions.") },
        { 403, R"("code":10)", PublishErrorKind::auth, false, true, QStringLiteral("permissions.") },
        { 400, R"("code":199)", PublishErrorKind::validation, false, false, QStringLiteral("(#199)") },
        { 400, R"("code":300)", PublishErrorKind::validation, false, false, QStringLiteral("(#300)") },
        { 400, R"("code":"17")", PublishErrorKind::quota, true, false, QStringLiteral("(#17)") },
        { 400, R"("code":4)", PublishErrorKind::quota, true, false, QStringLiteral("(#4)") },
        { 429, R"("code":32)", PublishErrorKind::quota, true, false, QStringLiteral("(#32)") },
        { 400, R"("code":12345,"error_subcode":1390008)", PublishErrorKind::quota, true, false,
            QStringLiteral("(#12345/1390008)") },
        { 400, R"("code":368)", PublishErrorKind::quota, true, false,
            QStringLiteral(". Facebook temporarily blocked posting from this Page.") },
        { 400, R"("code":506)", PublishErrorKind::validation, false, false,
            QStringLiteral(". Facebook rejects a post identical to a recent one.") },
        { 400, R"("code":1609005)", PublishErrorKind::validation, false, false,
            QStringLiteral(". Facebook would not attach this link.") },
        { 500, R"("code":1)", PublishErrorKind::network, true, false, QStringLiteral("(#1)") },
        { 500, R"("code":77,"is_transient":true)", PublishErrorKind::network, true, false, QStringLiteral("(#77)") },
        { 500, R"("code":77,"is_transient":"true")", PublishErrorKind::network, true, false, QStringLiteral("(#77)") },
        { 500, R"("code":100)", PublishErrorKind::validation, false, false, QStringLiteral("(#100)") },
        // An unlisted code keeps the HTTP layer's reading of a 403, its notAllowed included.
        { 403, R"("code":77)", PublishErrorKind::auth, false, true, QStringLiteral("(#77)") },
    };
    // The table check is shared with other tests; the lambda supplies the mapping under test and
    // checks the status code on the way. The last argument is the start common to these messages.
    testing::expectGraphErrors(
        cases,
        [](const testing::GraphErrorCase& c) {
            const PublishError e = mapGraphFailure(answer(c.status, graphError(c.fields)), std::nullopt, now);
            EXPECT_EQ(e.statusCode, c.status);
            return e;
        },
        QStringLiteral("Facebook: Something failed"));
}

TEST(GraphErrorTest, PutsTheContextFirstAndKeepsTheAnswer)
{
    const QByteArray body = graphError(R"("code":190,"error_subcode":463)");
    // The message is built in a fixed order: context, platform, Graph's message, code with
    // subcode, then advice. The raw text is the whole body, unshortened.
    const PublishError e = mapGraphFailure(answer(400, body), QStringLiteral("Removing the scheduled post"), now);
    EXPECT_EQ(e.message,
        QStringLiteral("Removing the scheduled post: Facebook: Something failed (#190/463). Reconnect the Facebook "
                       "account."));
    EXPECT_EQ(e.raw, QString::fromUtf8(body));
}

TEST(GraphErrorTest, WithoutAnErrorObjectTheStatusDecides)
{
    // Covers a body that is not JSON and, below, JSON without an error member. In both the status
    // alone sets the kind: 503 is a network error worth retrying, 401 is auth.
    const PublishError e = mapGraphFailure(answer(503, "<html>busy</html>"), std::nullopt, now);
    EXPECT_EQ(e.kind, PublishErrorKind::network);
    EXPECT_TRUE(e.retryable);
    EXPECT_EQ(mapGraphFailure(answer(401, "{}"), std::nullopt, now).kind, PublishErrorKind::auth);
}

TEST(GraphErrorTest, RateLimitsWaitAsTheHeadersSay)
{
    struct Case {
        QByteArray code;
        QMap<QString, QString> headers;
        // Empty means that the error must carry no wait, not a wait of zero.
        std::optional<std::chrono::milliseconds> wait;
    };
    // Two entries for one Page, 5 and "30", must come out as 30 minutes: the smaller value does
    // not win, and a number in a string is read. The member "other" is no list and must be passed
    // over without spoiling the rest.
    const QString usage
        = QStringLiteral(R"({"204":[{"type":"pages","call_count":100,"estimated_time_to_regain_access":5},)"
                         R"({"type":"pages","estimated_time_to_regain_access":"30"}],"other":"x"})");
    // With both headers present, retry-after decides: 120 seconds, not the 30 minutes of the usage
    // header. A usage header without a time, or one that is not JSON, leaves the wait empty, and
    // the error is still a retryable quota error.
    const QList<Case> cases = {
        { "4", { { QStringLiteral("x-app-usage"), QStringLiteral(R"({"call_count":100})") } }, std::nullopt },
        { "17", { { QStringLiteral("x-business-use-case-usage"), usage } }, 30min },
        { "32", { { QStringLiteral("x-business-use-case-usage"), usage } }, 30min },
        { "32", { { QStringLiteral("x-business-use-case-usage"), QStringLiteral("not json") } }, std::nullopt },
        { "32",
            { { QStringLiteral("retry-after"), QStringLiteral("120") },
                { QStringLiteral("x-business-use-case-usage"), usage } },
            120s },
        { "613", { { QStringLiteral("x-business-use-case-usage"), QStringLiteral(R"({"204":[{"x":1}]})") } },
            std::nullopt },
    };
    for (const Case& c : cases) {
        // The code is appended to its key, so "17" becomes the member "code":17.
        const PublishError e
            = mapGraphFailure(answer(429, graphError(R"("code":)" + c.code), c.headers), std::nullopt, now);
        EXPECT_EQ(e.kind, PublishErrorKind::quota) << c.code.toStdString();
        EXPECT_TRUE(e.retryable);
        EXPECT_EQ(e.retryAfter, c.wait) << c.code.toStdString();
    }
}

TEST(GraphErrorTest, DisplaysTheErrorLikeFacebook)
{
    struct Case {
        QByteArray error;
        QString display;
    };
    // The text is the message, then the codes in brackets, then the user message after a dash. A
    // missing message gets a stock phrase, and a code that is not a number drops the brackets
    // instead of showing a zero.
    const QList<Case> cases = {
        { R"({"error":{"message":"Bad","code":100,"error_subcode":33}})", QStringLiteral("Bad (#100/33)") },
        { R"({"error":{"message":"Bad","code":100}})", QStringLiteral("Bad (#100)") },
        { R"({"error":{"message":"Bad","code":100,"error_user_msg":"Try later"}})",
            QStringLiteral("Bad (#100) - Try later") },
        { R"({"error":{"code":1}})", QStringLiteral("Unknown Facebook error (#1)") },
        { R"({"error":{"message":"Bad","code":"not a number"}})", QStringLiteral("Bad") },
    };
    for (const Case& c : cases) {
        const auto e = facebookGraphError(answer(400, c.error));
        ASSERT_TRUE(e) << c.error.toStdString();
        EXPECT_EQ(e->display(), c.display);
    }
    // An error member that is text and not an object gives no Graph error, so the caller must be
    // ready for an empty result.
    EXPECT_FALSE(facebookGraphError(answer(400, R"({"error":"text"})")));
}

TEST(GraphErrorTest, ReadsIdsAndSignsTokens)
{
    // The function answer above does not hide the namespace of that name, because a name before ::
    // is looked up among namespaces and types only. A numeric id is returned as text.
    EXPECT_EQ(answer::graphText(Json { { "id", 123 } }, "id"), QStringLiteral("123"));
    // An empty id counts as absent; taken as a value it would end up in a later address.
    EXPECT_EQ(answer::graphText(Json { { "id", "" } }, "id"), std::nullopt);
    try {
        requireGraphString(Json { { "id", "" } }, "id", QStringLiteral("a post id"));
        // Reached only when nothing was thrown; without it the test would pass silently.
        ADD_FAILURE() << "an empty id passed";
    } catch (const AdapterException& e) {
        EXPECT_EQ(e.error().message, QStringLiteral("Facebook did not return a post id"));
        EXPECT_EQ(e.error().raw, QStringLiteral(R"({"id":""})"));
    }
    // RFC 4231-style check against the well-known HMAC-SHA256 example.
    EXPECT_EQ(appSecretProof(QStringLiteral("The quick brown fox jumps over the lazy dog"), QStringLiteral("key")),
        QStringLiteral("f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8"));
    // An empty secret adds no proof: one given pair plus the token makes 2. An absent secret
    // behaves the same, and a real one puts appsecret_proof after the token.
    const TextPairs plain
        = withToken({ { QStringLiteral("fields"), QStringLiteral("id") } }, QStringLiteral("T"), QString());
    EXPECT_EQ(plain.size(), 2);
    EXPECT_EQ(plain.last().first, QStringLiteral("access_token"));
    EXPECT_EQ(withToken({}, QStringLiteral("T"), std::nullopt).size(), 1);
    EXPECT_EQ(withToken({}, QStringLiteral("T"), QStringLiteral("s")).last().first, QStringLiteral("appsecret_proof"));
}

TEST(GraphErrorTest, AddressesCarryTheVersion)
{
    // Default hosts, so these are the public addresses. The API and the sign-in dialog carry the
    // version in their path; the login success page does not.
    FacebookHosts hosts;
    EXPECT_EQ(FacebookEndpoints::graph(hosts, QStringLiteral("/me/accounts")).toString(),
        QStringLiteral("https://graph.facebook.com/v25.0/me/accounts"));
    EXPECT_EQ(
        FacebookEndpoints::authorize(hosts).toString(), QStringLiteral("https://www.facebook.com/v25.0/dialog/oauth"));
    EXPECT_EQ(FacebookEndpoints::loginSuccess(hosts).toString(),
        QStringLiteral("https://www.facebook.com/connect/login_success.html"));
}

} // namespace
} // namespace pelmora
