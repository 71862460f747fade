/*
 * Covers the path from an Admin API key to a finished request: parsing the key, making a token
 * from it, building the endpoint address, sending, and turning a failure into a PublishError. The
 * GhostKey and GhostErrors tests call plain functions on values built in the test and need no
 * server. The GhostApiTest tests build a GhostApi on an adapter context, drive its coroutines with
 * run or failure, and then read back the requests the fixture's server recorded. Tokens are taken
 * apart by partOf wherever their claims matter, so both groups judge the encoded text and not the
 * code that made it.
 */
#include "ghost_fixture.h"

#include <QFile>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;

// Decodes one dot-separated section of a token: index 0 is the header, index 1 the claims. The
// final false turns off parse exceptions, so a section that is empty or not JSON comes back as a
// discarded value instead of throwing here.
Json partOf(const QString& token, int index)
{
    return Json::parse(
        QByteArray::fromBase64(token.section(u'.', index, index).toLatin1(), QByteArray::Base64UrlEncoding)
            .toStdString(),
        nullptr, false);
}

TEST(GhostKey, ParsesTheAdminKeyAndRefusesOtherShapes)
{
    // The two halves are treated differently: outer white space goes, the secret is lowered from
    // "A1B2c3D4" to "a1b2c3d4", but the id keeps its case as "64F0aB". text() therefore gives the
    // normalised key, not the string that was typed.
    const GhostAdminKey spaced = GhostAdminKey::parse(q("  64F0aB:A1B2c3D4 \n"));
    EXPECT_EQ(spaced.id, q("64F0aB"));
    EXPECT_EQ(spaced.secret, q("a1b2c3d4"));
    EXPECT_EQ(spaced.text(), q("64F0aB:a1b2c3d4"));
    struct Case {
        const char* text;
        const char* message;
    };
    // The first four cases lack a colon or one of the halves; the others have both halves but fail
    // on their content. "64f0:a1b" has only valid digits but an odd number of them, which cannot
    // form whole bytes. "64f0:a1:b2" gets the message about digits, not the one about shape,
    // because a second colon counts as a bad character inside a half.
    for (const Case& c : {
             Case { "5fac45d203634b273cb51fdb7c", "expected id:secret" }, // the Content API key
             Case { ":a1b2", "expected id:secret" },
             Case { "64f0:", "expected id:secret" },
             Case { "", "expected id:secret" },
             Case { "64f0:a1b", "id and secret must be hexadecimal" },
             Case { "64f0:a1g2", "id and secret must be hexadecimal" },
             Case { "64x0:a1b2", "id and secret must be hexadecimal" },
             Case { "64f0:a1:b2", "id and secret must be hexadecimal" },
         }) {
        SCOPED_TRACE(c.text);
        try {
            GhostAdminKey::parse(q(c.text));
            // Reached only if parse returns normally. It records the failure without leaving the
            // loop, so the remaining keys are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const GhostKeyFormatError& e) {
            EXPECT_EQ(e.message(), q(c.message));
        }
    }
    try {
        // The connect form needs a different error from the same bad key: a ConnectException that
        // names the input field, with help for the person in place of the parser's short wording.
        parseGhostKeyForConnect(q("5fac45d203634b273cb51fdb7c"));
        ADD_FAILURE() << "accepted";
    } catch (const ConnectException& e) {
        EXPECT_EQ(e.field(), q("adminKey"));
        EXPECT_EQ(e.message(),
            QStringLiteral("That is not a Ghost Admin API key. Copy the \"Admin API key\" (it looks like "
                           "`64f0\u2026:a1b2\u2026` with a colon in the middle) from Settings > Integrations > your "
                           "custom integration."));
    }
}

TEST(GhostKey, TokensAreMadeOfTheSecondTheyAreFor)
{
    // Tokens count whole seconds. The start is at 250 ms, so 700 ms later is still the same second
    // (950 ms) and must give an identical token, while one second later must not. The equality
    // also rules out any random part in the token.
    const GhostAdminKey key { ghostKeyId, ghostSecret };
    const DateTime at = DateTime::utc(2026, 3, 1, 12, 0, 0, 250);
    EXPECT_EQ(key.token(at), key.token(at + 700ms));
    EXPECT_NE(key.token(at), key.token(at + 1s));
    // The second date sits at 999 ms, where rounding to the nearest second would give an "iat" one
    // too high; the integer division below expects the fraction to be cut off.
    for (const DateTime& when : { at, DateTime::utc(2030, 12, 31, 23, 59, 59, 999) }) {
        const QString token = key.token(when);
        EXPECT_EQ(token.count(u'.'), 2);
        // These three characters belong to ordinary Base64. A JWT uses the URL alphabet and leaves
        // out the padding.
        EXPECT_FALSE(token.contains(u'=') || token.contains(u'+') || token.contains(u'/')) << token.toStdString();
        const Json header = partOf(token, 0);
        const Json claims = partOf(token, 1);
        // Comparing the whole header as text also catches an additional member, which separate
        // checks of the three values would let through.
        EXPECT_EQ(header.dump(), R"({"alg":"HS256","kid":"6489a5d5b6f2a00001c4d3e2","typ":"JWT"})");
        EXPECT_EQ(claims["iat"].get<std::int64_t>(), when.microsecondsSinceEpoch() / 1'000'000);
        // A token lives for five minutes: one made at 12:00:00 expires at 12:05:00.
        EXPECT_EQ(claims["exp"].get<std::int64_t>() - claims["iat"].get<std::int64_t>(), 300);
        EXPECT_EQ(claims["aud"], "/admin/");
    }
    // The sixteen set-up bits split into 111110, 111111 and 1111 filled up with two zeros, which
    // are 62, 63 and 60, hence "-", "_" and "8". Two bytes thus cover both characters that differ
    // from ordinary Base64 and the dropped "=".
    EXPECT_EQ(ghostBase64Url(QByteArray("\xfb\xff", 2)), q("-_8"));
}

TEST(GhostErrors, MapsEveryRuleInOrder)
{
    const DateTime now = DateTime::utc(2026, 3, 1, 12);
    // Builds a failed response. Passed headers are set after the JSON content type, so a case can
    // replace it. The address matters too: the message for a missing Admin API quotes its host and
    // path.
    const auto answer = [](int status, const std::string& body, QList<std::pair<QString, QString>> headers = {}) {
        PelmoraResponse r;
        r.statusCode = status;
        r.bodyBytes = QByteArray::fromStdString(body);
        r.uri = QUrl(q("https://blog.example/news/ghost/api/admin/posts/"));
        r.headers[q("content-type")] = q("application/json");
        for (const auto& [k, v] : headers)
            r.headers[k] = v;
        return r;
    };
    // Makes an error body with a single entry. "context" is written even when there is none, as
    // JSON null, so the mapping has to cope with a null there and not add it to the message.
    const auto errors = [](const char* type, const char* message, const char* context = nullptr) {
        Json e = { { "type", type }, { "message", message } };
        e["context"] = context ? Json(context) : Json();
        return Json { { "errors", Json::array({ e }) } }.dump();
    };
    using K = PublishErrorKind;
    // The defaults describe the common case: not retryable, and not a refused right. The status
    // flag tells whether the mapped error is expected to carry a status code and the raw answer;
    // both are checked against it.
    struct Case {
        const char* what;
        PelmoraResponse response;
        K kind;
        QString message;
        bool retryable = false;
        bool status = true;
        bool notAllowed = false;
    };
    const QString label = q("Ghost post");
    // Status and error type can each lead to a rule: 429 with an empty object and 400 with
    // TooManyRequestsError both end as quota. Among the 401 answers, only the expired token adds
    // the advice about the clock. Where Ghost sent a context, it follows the message after a
    // space, as in the 413 and 422 cases. The 415 answer has no words of its own, so its message
    // is the bare label. The 404 page is not Ghost's JSON and becomes a configuration error
    // without a status.
    const std::vector<Case> cases = {
        { "a rate limit", answer(429, "{}", { { q("retry-after"), q("30") } }), K::quota,
            q("Ghost post: Ghost is rate limiting requests"), true },
        { "a rate limit by its type", answer(400, errors("TooManyRequestsError", "Too many attempts.")), K::quota,
            q("Ghost post: Ghost is rate limiting requests: Too many attempts."), true },
        { "an unknown key", answer(401, errors("UnauthorizedError", "Unknown Admin API Key")), K::auth,
            q("Ghost post: Ghost rejected the Admin API key: Unknown Admin API Key. If you deleted or regenerated the "
              "integration key, reconnect with the new one.") },
        { "an expired token names the clock", answer(401, errors("UnauthorizedError", "Invalid token: JWT expired")),
            K::auth,
            q("Ghost post: Ghost rejected the Admin API key: Invalid token: JWT expired. Make sure this device's clock "
              "is correct. If you deleted or regenerated the integration key, reconnect with the new one.") },
        { "a refused right",
            answer(403,
                errors("NoPermissionError",
                    "You do not have permission to perform this "
                    "action")),
            K::auth,
            q("Ghost post: this Admin API key is not allowed to do that: You do not have permission to perform "
              "this action"),
            false, true, true },
        { "no Admin API at the address", answer(404, "<html>Not found</html>"), K::configuration,
            q("Ghost post: blog.example has no Ghost Admin API at /news/ghost/api/admin/posts/. Reconnect with the API "
              "URL shown on the integration page."),
            false, false },
        { "a file too large",
            answer(413,
                errors("RequestEntityTooLargeError",
                    "Request is larger than the maximum "
                    "file size",
                    "limit 5MB")),
            K::validation,
            q("Ghost post: the file is too large for this Ghost site: Request is larger than the maximum file size "
              "limit 5MB") },
        { "a refused value",
            answer(422,
                errors("ValidationError", "Validation error, cannot save post.",
                    "Value in [posts.title] exceeds maximum length of 255 characters.")),
            K::validation,
            q("Ghost post: Validation error, cannot save post. Value in [posts.title] exceeds maximum length of 255 "
              "characters.") },
        { "an unsupported file", answer(415, "{}"), K::validation, q("Ghost post") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PublishError e = mapGhostFailure(HttpFailure(c.response), label, now);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.retryable, c.retryable);
        // notAllowed is optional, and an unset value counts as false here, so a case need not tell
        // the two apart.
        EXPECT_EQ(e.notAllowed.value_or(false), c.notAllowed);
        EXPECT_EQ(e.statusCode.has_value(), c.status);
        EXPECT_EQ(e.raw.has_value(), c.status);
        // Only the 429 case sends a retry-after header. Its "30" is read as seconds, which makes
        // 30,000 ms; the quota case with status 400 has no wait to compare.
        if (c.kind == K::quota && c.response.statusCode == 429) {
            EXPECT_EQ(e.retryAfter, std::chrono::milliseconds(30s));
        }
    }
    // Anything else falls to the generic rule, with the label and the error's own words.
    const PelmoraResponse server = answer(500, errors("InternalServerError", "Knex: Timeout acquiring a connection"));
    // The expected text is made by calling the generic rule with the label and Ghost's words
    // already joined. The test therefore pins what is handed to that rule and stays valid if the
    // rule's own wording changes.
    const PublishError e = mapGhostFailure(HttpFailure(server), label, now);
    EXPECT_EQ(e.message,
        HttpFailure(server).toPublishError(q("Ghost post: Knex: Timeout acquiring a connection"), now).message);
    EXPECT_EQ(e.kind, HttpFailure(server).toPublishError(label, now).kind);
    // The error's type and message: "errorType" stands in for a missing "type".
    const GhostErrorDetails details = ghostErrorOf(answer(401, R"({"errors":[{"errorType":"TokenExpiredError"}]})"));
    EXPECT_EQ(details.type, q("TokenExpiredError"));
    EXPECT_FALSE(details.message);
}

class GhostApiTest : public GhostTest { };

TEST_F(GhostApiTest, EndpointsKeepTheFolderAndNeverDoubleTheSlash)
{
    auto context = makeContext();
    for (const char* base : { "https://blog.example", "https://blog.example/", "https://blog.example/news/" }) {
        GhostApi api(QUrl(q(base)), *context, std::nullopt);
        const QString folder = QString(q(base)).contains(u"news") ? q("/news") : QString();
        EXPECT_EQ(api.endpoint(q("posts/"), QMap<QString, QString> { { q("limit"), q("1") } }).toString(),
            q("https://blog.example") + folder + q("/ghost/api/admin/posts/?limit=1"));
    }
}

// Ghost's own client is the judge of what a request is: the same paths and methods, the same version header, a
// token with the same claims; and jose takes each of ours (the fixture's tear-down checks every one).
TEST_F(GhostApiTest, SendsWhatGhostsOwnClientSends)
{
    PELMORA_NEEDS_NPM(q("@tryghost/admin-api"), q("jose"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The files are on disk for the oracle, which is given their paths. The calls on GhostApi
    // below pass the bytes directly and use only the names.
    for (const char* name : { "a.png", "a.mp3" }) {
        QFile file(dir.filePath(q(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    const Json oracle = ghostOracle(Json { { "do", "requests" }, { "url", toStd(apiUrl()) }, { "key", toStd(key()) },
        { "files", { { "image", toStd(dir.filePath(q("a.png"))) }, { "sound", toStd(dir.filePath(q("a.mp3"))) } } } });
    ASSERT_EQ(oracle.size(), 6u) << oracle.dump();

    auto context = makeContext();
    // Built without a key, so its request must go out with no authorization header. The second
    // object differs only in having the key.
    GhostApi unsigned_(QUrl(apiUrl()), *context, std::nullopt);
    GhostApi api(QUrl(apiUrl()), *context, GhostAdminKey::parse(key()));
    run(unsigned_.get(q("site/")));
    run(api.get(q("posts/"), QMap<QString, QString> { { q("limit"), q("1") } }));
    run(api.postJson(Json { { "posts", Json::array({ Json { { "title", "T" } } }) } },
        QMap<QString, QString> { { q("source"), q("html") } }));
    // Read between the add and the delete: the post has to exist on the fake first, and the delete
    // below needs its id.
    const QString id = toQString(fake.posts().last()["id"].get<std::string>());
    HttpFilePart thumbnail { q("thumbnail"), QByteArray("x"), q("a.png"), q("image/png") };
    run(api.uploadImage(QByteArray("x"), q("image/png"), q("a.png")));
    run(api.uploadMedia(QByteArray("x"), q("audio/mpeg"), q("a.mp3"), thumbnail));
    run(api.deleteRoute(q("posts/") + id + u'/'));

    const QList<ReceivedRequest> sent = server.requests();
    ASSERT_EQ(sent.size(), 6);
    // Ours in the oracle's order: site, browse, add, upload image, upload media, delete.
    const std::vector<int> order { 0, 1, 2, 4, 5, 3 };
    for (int i = 0; i < 6; ++i) {
        const Json& want = oracle[order[i]];
        const ReceivedRequest& got = sent[i];
        SCOPED_TRACE(want.dump());
        const QUrl wanted(toQString(want["url"].get<std::string>()));
        EXPECT_EQ(QString::fromLatin1(got.method), toQString(want["method"].get<std::string>()));
        QString path = wanted.path();
        // The oracle deletes a fixed id, while ours is the id the fake gave the new post, so the
        // expected path takes ours before the comparison.
        if (want["method"] == "DELETE")
            path.replace(q("5ddc9141c35e7700383b2937"), id);
        EXPECT_EQ(QString::fromLatin1(FakeGhost::pathOf(got)), path);
        EXPECT_EQ(got.header("accept-version").toStdString(), want["acceptVersion"].get<std::string>());
        const QUrlQuery query(QUrl(QString::fromLatin1(got.target)));
        // Looks only for the client's parameters in our query; an additional one of ours would
        // pass unnoticed. Values that are not strings are compared by their JSON text, so a number
        // 1 matches "1".
        for (auto it = want["params"].begin(); it != want["params"].end(); ++it)
            EXPECT_EQ(query.queryItemValue(toQString(it.key())).toStdString(),
                it->is_string() ? it->get<std::string>() : it->dump());
        const QByteArray auth = got.header("authorization");
        if (i == 0) {
            // The public site information goes unsigned.
            EXPECT_TRUE(auth.isEmpty());
            continue;
        }
        ASSERT_TRUE(auth.startsWith("Ghost "));
        // "Ghost " is six characters long, so mid(6) leaves the bare token on both sides.
        const QString theirs = toQString(want["authorization"].get<std::string>()).mid(6);
        const QString ours = QString::fromLatin1(auth.mid(6));
        const Json theirHeader = partOf(theirs, 0);
        const Json ourHeader = partOf(ours, 0);
        for (const char* member : { "alg", "kid", "typ" })
            EXPECT_EQ(ourHeader[member], theirHeader[member]) << member;
        // The two tokens are made at different moments, so the times themselves cannot be equal.
        // The audience and the lifetime, "exp" minus "iat", can be compared.
        const Json theirClaims = partOf(theirs, 1);
        const Json ourClaims = partOf(ours, 1);
        EXPECT_EQ(ourClaims["aud"], theirClaims["aud"]);
        EXPECT_EQ(ourClaims["exp"].get<std::int64_t>() - ourClaims["iat"].get<std::int64_t>(),
            theirClaims["exp"].get<std::int64_t>() - theirClaims["iat"].get<std::int64_t>());
        QStringList fields;
        for (const FormPart& part : multipartOf(got))
            fields << part.name;
        // Works in one direction: every field name the client sends must be among ours, apart from
        // the exception below. Field contents are not compared.
        for (const Json& field : want["fields"]) {
            // The client's media upload also names a purpose of "image", which a sound file has not.
            if (want["url"].get<std::string>().find("/media/") != std::string::npos && field == "purpose")
                continue;
            EXPECT_TRUE(fields.contains(toQString(field.get<std::string>()))) << field.dump();
        }
    }
}

TEST_F(GhostApiTest, ARetryAfterALongWaitCarriesAFreshToken)
{
    // The clock of the tokens: the first attempt is refused, and six minutes pass before the second.
    DateTime now = DateTime::utc(2026, 3, 1, 12);
    // Holds a reference to now, so the server's handler can move the time the adapter context
    // reads simply by assigning to it.
    const auto clock = [&now] { return now; };
    AdapterContextOptions timed;
    timed.clock = clock;
    auto tokens = std::make_shared<AdapterContext>(nullptr, http, nullptr, StatusCallback {}, MediaReader {}, timed);
    int attempts = 0;
    server.handlerOfWholeRequests([&](const ReceivedRequest&) {
        // The time moves while the first request is being answered, so it has changed before the
        // client can see the 503 and try again. Six minutes is longer than the 300 seconds a token
        // lives, so sending the first token again would mean sending an expired one.
        if (++attempts == 1) {
            now = now + 6min;
            return Behaviour::reply(503, "{}", { { "Content-Type", "application/json" } });
        }
        return FakeGhost::json(200, R"({"posts":[],"meta":{}})");
    });
    GhostApi api(QUrl(apiUrl()), *tokens, GhostAdminKey::parse(key()));
    // One call, two requests: the retry happens inside get, and the test does nothing to start it.
    run(api.get(q("posts/")));
    const QList<ReceivedRequest> sent = server.requests();
    ASSERT_EQ(sent.size(), 2);
    const auto iat = [](const ReceivedRequest& r) {
        return partOf(QString::fromLatin1(r.header("authorization").mid(6)), 1)["iat"].get<std::int64_t>();
    };
    EXPECT_EQ(iat(sent[1]) - iat(sent[0]), 360);
    // A token for every attempt, each made at its own time (the tear-down has jose check both).
    EXPECT_EQ(fake.tokens().size(), 2);
}

TEST_F(GhostApiTest, RefusalsAndTransportFailuresBecomeTheAdaptersErrors)
{
    auto context = makeContext();
    GhostApi api(QUrl(apiUrl()), *context, GhostAdminKey::parse(key()));
    // Sets the fake's answer for the posts request, makes that request inside guardGhost, and
    // hands back the PublishError held by the AdapterException that must come out. The lambda in
    // call is a coroutine that reaches api through its closure object, so it is a named local that
    // lives until failure has returned.
    const auto guarded = [&](Behaviour answer) {
        fake.on("GET", "posts/", { std::move(answer) });
        auto call = [&api]() -> QCoro::Task<PelmoraResponse> { co_return co_await api.get(q("posts/")); };
        return failure<AdapterException>(guardGhost(q("Ghost post"), time.clock(), call)).error();
    };
    const PublishError refused = guarded(fake.error(401, "UnauthorizedError", "Unknown Admin API Key"));
    EXPECT_EQ(refused.kind, PublishErrorKind::auth);
    EXPECT_TRUE(refused.message.startsWith(q("Ghost post: Ghost rejected the Admin API key: Unknown Admin API Key.")));
    // The connection breaks during the body, so there is no complete answer for the Ghost rules to
    // judge. The error is of the network kind, may be retried, and starts with the label and
    // "failed".
    const PublishError cut = guarded(Behaviour::of(Behaviour::Mode::resetMidBody));
    EXPECT_EQ(cut.kind, PublishErrorKind::network);
    EXPECT_TRUE(cut.retryable);
    EXPECT_TRUE(cut.message.startsWith(q("Ghost post failed: "))) << cut.message.toStdString();
    // Neither the secret nor a token is left in what the person or the log sees.
    for (const QString& text : everyLogLine()
            + QStringList {
                refused.message, refused.raw.value_or(QString()), cut.message, cut.raw.value_or(QString()) }) {
        EXPECT_FALSE(text.contains(ghostSecret)) << text.toStdString();
        // Section 2 of a token is its signature, the part computed with the secret. The header and
        // claims are not searched for.
        for (const QString& token : fake.tokens())
            EXPECT_FALSE(text.contains(token.section(u'.', 2))) << text.toStdString();
    }
}

} // namespace
} // namespace pelmora::testing
