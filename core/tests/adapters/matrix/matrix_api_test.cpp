/*
 * Checks MatrixApi over HTTP against a fake homeserver, and MatrixApiError against answers made by
 * hand. The fixture tests send real requests and then read what the fake recorded, so both the
 * result and the bytes on the wire are compared. The error tests need no server: answerOfCase
 * turns a status, a body and optional headers into an answer. From there a refusal is followed to
 * its errcode, wait and message, and on to the PublishError that toPublishError builds from them.
 */
#include "matrix_fixture.h"

#include "../recorded_answer.h"
#include "adapters/matrix/matrix_api.h"

namespace pelmora::testing {
namespace {

// All hand-made answers share this one address; the cases differ in status, body and headers.
const AnswersAt answerOfCase { QUrl(
    QStringLiteral("https://hs.test/_matrix/client/v3/rooms/x/send/m.room.message/t")) };

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class MatrixApiTest : public MatrixTest { };

TEST_F(MatrixApiTest, AddressesKeepTheBasePathAndEncodeEachSegment)
{
    auto context = makeContext();
    // Segments are given unencoded. The last case passes plain segments and still expects
    // /_matrix/client/versions, so uri() adds _matrix itself, while matrixClient() puts client and
    // v3 in front of its list.
    struct Case {
        QString base;
        QStringList segments;
        QString expected;
    } cases[] = {
        { QStringLiteral("https://hs.test"), matrixClient({ QStringLiteral("joined_rooms") }),
            QStringLiteral("https://hs.test/_matrix/client/v3/joined_rooms") },
        { QStringLiteral("https://hs.test/prefix/"), matrixClient({ QStringLiteral("login") }),
            QStringLiteral("https://hs.test/prefix/_matrix/client/v3/login") },
        { QStringLiteral("https://hs.test//prefix//"), matrixClient({ QStringLiteral("login") }),
            QStringLiteral("https://hs.test/prefix/_matrix/client/v3/login") },
        { QStringLiteral("https://hs.test:8448"),
            matrixClient({ QStringLiteral("directory"), QStringLiteral("room"), QStringLiteral("#news:hs.test") }),
            QStringLiteral("https://hs.test:8448/_matrix/client/v3/directory/room/%23news:hs.test") },
        // A segment never leaves its place: a slash or a question mark in it is encoded.
        { QStringLiteral("https://hs.test"),
            matrixClient({ QStringLiteral("rooms"), QStringLiteral("!a/b?c:hs.test"), QStringLiteral("send") }),
            QStringLiteral("https://hs.test/_matrix/client/v3/rooms/!a%2Fb%3Fc:hs.test/send") },
        { QStringLiteral("https://hs.test/base?x=1#frag"), { QStringLiteral("client"), QStringLiteral("versions") },
            QStringLiteral("https://hs.test/base/_matrix/client/versions") },
    };
    for (const auto& c : cases) {
        MatrixApi api(*context, QUrl(c.base));
        // The fully encoded form is compared because the default form of QUrl::toString() may
        // decode escapes, which would hide a wrongly encoded segment.
        EXPECT_EQ(api.uri(c.segments).toString(QUrl::FullyEncoded), c.expected) << c.base.toStdString();
    }
    MatrixApi api(*context, QUrl(QStringLiteral("https://hs.test")));
    // Query pairs keep the order in which they are given, and the "!" and ":" of a room id stay
    // unescaped in the path.
    EXPECT_EQ(api.uri(matrixClient({ QStringLiteral("join"), QStringLiteral("!r:s") }),
                     { { QStringLiteral("via"), QStringLiteral("s") },
                         { QStringLiteral("server_name"), QStringLiteral("s") } })
                  .toString(QUrl::FullyEncoded),
        QStringLiteral("https://hs.test/_matrix/client/v3/join/!r:s?via=s&server_name=s"));
}

TEST_F(MatrixApiTest, TheTokenGoesOnlyInTheAuthorizationHeader)
{
    auto context = makeContext();
    // The fake lists this room in its joined_rooms answer, which gives the single entry counted
    // below.
    fake.joined.insert(QStringLiteral("!news:localhost"));
    MatrixApi anonymous(*context, QUrl(base()));
    // A MatrixApi built without a token still sends the request. The refusal comes from the server
    // and not from a local check, so two requests are recorded further down.
    const auto refused = failure<MatrixApiError>(anonymous.get(matrixClient({ QStringLiteral("joined_rooms") })));
    EXPECT_EQ(refused.errcode(), QStringLiteral("M_MISSING_TOKEN"));
    MatrixApi api(*context, QUrl(base()), fake.pastedToken);
    const Json rooms = run(api.get(matrixClient({ QStringLiteral("joined_rooms") })));
    EXPECT_EQ(rooms.at("joined_rooms").size(), 1u);

    const auto sent = fake.requestsTo("GET", "/_matrix/client/v3/joined_rooms");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].header("authorization").isEmpty());
    EXPECT_EQ(sent[1].header("authorization"), "Bearer " + fake.pastedToken.toUtf8());
    // The target holds the path and the query. A token there could end up in the access logs of
    // servers and proxies, so each recorded request is searched, not just the two above.
    for (const auto& r : fake.requests())
        EXPECT_FALSE(r.target.contains(fake.pastedToken.toUtf8()));
}

TEST(MatrixApiError, ReadsTheErrorBodyAndTheWait)
{
    using namespace std::chrono_literals;
    // Retry-After counts seconds and retry_after_ms counts milliseconds. Here the header says 5 s
    // and the body 20 s, and the expected 5 s shows that the header wins.
    const QMap<QString, QString> header { { QStringLiteral("retry-after"), QStringLiteral("5") } };
    const QByteArray limited = R"({"errcode":"M_LIMIT_EXCEEDED","error":"Too many requests","retry_after_ms":20000})";
    const MatrixApiError both(answerOfCase(429, limited, header));
    EXPECT_EQ(both.retryAfter(), std::optional<std::chrono::milliseconds>(5s));
    // Without the header the body decides: 20000 ms becomes 20 s.
    const MatrixApiError body(answerOfCase(429, limited));
    EXPECT_EQ(body.retryAfter(), std::optional<std::chrono::milliseconds>(20s));
    EXPECT_EQ(body.errcode(), QStringLiteral("M_LIMIT_EXCEEDED"));
    EXPECT_EQ(body.errorMessage(), QStringLiteral("Too many requests"));
    EXPECT_EQ(body.toString(), QStringLiteral("MatrixApiError(429 M_LIMIT_EXCEEDED: Too many requests)"));
    // With neither source the wait is empty and not zero, so a caller can tell "no wait given"
    // from "retry now". The message falls back to the errcode when the body has no error text.
    const MatrixApiError neither(answerOfCase(429, R"({"errcode":"M_LIMIT_EXCEEDED"})"));
    EXPECT_EQ(neither.retryAfter(), std::nullopt);
    EXPECT_EQ(neither.errorMessage(), QStringLiteral("M_LIMIT_EXCEEDED"));

    // A gateway's HTML page is no JSON. That must not throw: the fields stay empty and the message
    // is made from the status.
    const MatrixApiError html(answerOfCase(502, "<html>Bad gateway</html>"));
    EXPECT_EQ(html.errcode(), std::nullopt);
    EXPECT_EQ(html.error(), std::nullopt);
    EXPECT_EQ(html.errorMessage(), QStringLiteral("HTTP 502"));
    EXPECT_FALSE(html.softLogout());
    // Only a JSON true counts as a soft logout; the string "true" does not.
    EXPECT_FALSE(
        MatrixApiError(answerOfCase(401, R"({"errcode":"M_UNKNOWN_TOKEN","soft_logout":"true"})")).softLogout());
    EXPECT_TRUE(MatrixApiError(answerOfCase(401, R"({"errcode":"M_UNKNOWN_TOKEN","soft_logout":true})")).softLogout());
}

TEST(MatrixApiError, MapsEveryRefusalToAPublishError)
{
    using K = PublishErrorKind;
    using namespace std::chrono_literals;
    struct Case {
        int status;
        QByteArray body;
        K kind;
        // Tells a temporary refusal from a final one: the 429 and 503 cases may be tried again,
        // the others may not.
        bool retryable;
        // Separates a missing right from a dead login. Both have the kind auth, but only the 403
        // cases set it, since there the sign-in itself still works.
        bool notAllowed;
        QString message;
        // Only the case with retry_after_ms sets a wait. The 429 with a plain text body is
        // retryable too, yet has none.
        std::optional<std::chrono::milliseconds> wait = std::nullopt;
    } cases[] = {
        { 401, R"({"errcode":"M_UNKNOWN_TOKEN","error":"Invalid token","soft_logout":true})", K::auth, false, false,
            QStringLiteral(
                "Matrix: the homeserver no longer accepts this login (session expired). Reconnect the account.") },
        { 401, R"({"errcode":"M_MISSING_TOKEN"})", K::auth, false, false,
            QStringLiteral("Matrix: the homeserver no longer accepts this login. Reconnect the account.") },
        // The code decides before the status.
        { 403, R"json({"errcode":"M_FORBIDDEN","error":"user_level (0) < send_level (50)"})json", K::auth, false, true,
            QStringLiteral("Matrix: not allowed (user_level (0) < send_level (50)). Check that the account may post in "
                           "this room.") },
        { 429, R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":2500})", K::quota, true, false,
            QStringLiteral("Matrix: rate limited by the homeserver"), 2500ms },
        { 413, R"({"errcode":"M_TOO_LARGE","error":"File too large"})", K::validation, false, false,
            QStringLiteral("Matrix: file too large for this homeserver") },
        { 404, R"({"errcode":"M_NOT_FOUND","error":"Unknown room"})", K::configuration, false, false,
            QStringLiteral("Matrix: room not found (Unknown room). Reconnect the account.") },
        { 429, "slow down", K::quota, true, false, QStringLiteral("Matrix: rate limited") },
        { 401, R"({"error":"Who are you"})", K::auth, false, false, QStringLiteral("Matrix: Who are you") },
        { 403, R"({"errcode":"M_GUEST_ACCESS_FORBIDDEN","error":"Guests may not"})", K::auth, false, true,
            QStringLiteral("Matrix: Guests may not") },
        { 413, "", K::validation, false, false, QStringLiteral("Matrix: too large") },
        { 503, "<html>down</html>", K::network, true, false, QStringLiteral("Matrix: homeserver error 503") },
        { 400, R"({"errcode":"M_BAD_JSON","error":"Content not JSON."})", K::validation, false, false,
            QStringLiteral("Matrix: Content not JSON.") },
        { 409, R"({"errcode":"M_UNKNOWN"})", K::platform, false, false, QStringLiteral("Matrix: M_UNKNOWN") },
    };
    for (const auto& c : cases) {
        // The argument becomes the start of the message, before the colon.
        const PublishError e = MatrixApiError(answerOfCase(c.status, c.body)).toPublishError(QStringLiteral("Matrix"));
        // Names the body in a failure report, as the expectations in this loop are the same lines
        // for each case.
        SCOPED_TRACE(c.body.toStdString());
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.retryable, c.retryable);
        // The flag is optional, and an unset one counts as false here.
        EXPECT_EQ(e.notAllowed.value_or(false), c.notAllowed);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.retryAfter, c.wait);
        EXPECT_EQ(e.statusCode, c.status);
        // For the 413 case with an empty body, a missing raw text and an empty one are both
        // accepted.
        EXPECT_EQ(e.raw.value_or(QString()), QString::fromUtf8(c.body));
    }
    // The body is valid JSON but has no errcode, so the status alone picks the wording. The longer
    // label shows that the prefix is not fixed to "Matrix".
    const PublishError refresh
        = MatrixApiError(answerOfCase(500, "{}")).toPublishError(QStringLiteral("Matrix refresh"));
    EXPECT_EQ(refresh.message, QStringLiteral("Matrix refresh: homeserver error 500"));
    // Only the first 600 characters of a long body are kept.
    const PublishError longBody
        = MatrixApiError(answerOfCase(400, QByteArray(2000, 'a'))).toPublishError(QStringLiteral("Matrix"));
    // The 2000 characters shrink to the 600 kept ones plus one more at the cut, which makes 601.
    EXPECT_EQ(longBody.raw->size(), 601);
}

TEST_F(MatrixApiTest, OptionalReadsTakeA404AsNothing)
{
    auto context = makeContext();
    MatrixApi api(*context, QUrl(base()), fake.pastedToken);
    // The room is not marked as encrypted in the fake, so this state event does not exist and the
    // answer is a 404.
    const QStringList state = matrixClient({ QStringLiteral("rooms"), QStringLiteral("!news:localhost"),
        QStringLiteral("state"), QStringLiteral("m.room.encryption") });
    // The same path is read in two ways: getOptional() turns the 404 into an empty value, while
    // get() throws it as an error. Callers choose by whether absence is a normal answer.
    EXPECT_EQ(run(api.getOptional(state)), std::nullopt);
    const auto refused = failure<MatrixApiError>(api.get(state));
    EXPECT_EQ(refused.status(), 404);
    EXPECT_EQ(refused.errcode(), QStringLiteral("M_NOT_FOUND"));
}

TEST_F(MatrixApiTest, UploadsGiveAContentAddressOrFail)
{
    auto context = makeContext();
    MatrixApi api(*context, QUrl(base()), fake.pastedToken);
    EXPECT_EQ(run(api.upload(QByteArray("png bytes"), QStringLiteral("image/png"), QStringLiteral("a b.png"))),
        QStringLiteral("mxc://localhost/media1"));
    const auto sent = fake.requestsTo("POST", "/_matrix/media/v3/upload");
    ASSERT_EQ(sent.size(), 1);
    // The space in the file name travels as a plus sign in the query. The name goes only there;
    // the body holds the bare file bytes.
    EXPECT_EQ(sent[0].target.toStdString(), "/_matrix/media/v3/upload?filename=a+b.png");
    EXPECT_EQ(sent[0].header("content-type"), "image/png");
    EXPECT_EQ(sent[0].body, "png bytes");

    fake.on("POST", "/_matrix/media/v3/upload",
        { FakeHomeserver::json(200, R"({"content_uri":"https://localhost/not-mxc"})") });
    const auto noUri
        = failure<MatrixApiError>(api.upload(QByteArray("x"), QStringLiteral("image/png"), QStringLiteral("x.png")));
    // The error keeps the real status of 200, so a status in the success range does not mean that
    // no MatrixApiError was thrown.
    EXPECT_EQ(noUri.status(), 200);
    EXPECT_EQ(noUri.error(), QStringLiteral("upload returned no content_uri"));
    EXPECT_FALSE(noUri.softLogout());
    fake.on("POST", "/_matrix/media/v3/upload", { FakeHomeserver::error(413, "M_TOO_LARGE", "Too large") });
    const auto tooLarge
        = failure<MatrixApiError>(api.upload(QByteArray("x"), QStringLiteral("image/png"), QStringLiteral("x.png")));
    // M_TOO_LARGE has a fixed wording, which replaces the server's own "Too large".
    EXPECT_EQ(tooLarge.toPublishError(QStringLiteral("Matrix")).message,
        QStringLiteral("Matrix: file too large for this homeserver"));
}

} // namespace
} // namespace pelmora::testing
