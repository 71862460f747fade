#include "lemmy_fixture.h"

#include "../recorded_answer.h"
#include "adapters/connect_spec.h"

namespace pelmora::testing {
namespace {

// ---- community names ----

TEST(LemmyCommunityName, NormalisesEveryWrittenForm)
{
    const QString home = QStringLiteral("Lemmy.World");
    struct Case {
        QString input;
        std::optional<QString> expected;
    } cases[] = {
        { QStringLiteral("!Technology@lemmy.world"), QStringLiteral("technology") },
        { QStringLiteral("!Technology@LEMMY.world"), QStringLiteral("technology") },
        { QStringLiteral("!Technology@lemmy.ml"), QStringLiteral("technology@lemmy.ml") },
        { QStringLiteral("technology@Lemmy.ML:8536"), QStringLiteral("technology@lemmy.ml:8536") },
        { QStringLiteral("https://lemmy.ml/c/Tech_News"), QStringLiteral("tech_news@lemmy.ml") },
        { QStringLiteral("https://lemmy.world/c/Tech_News"), QStringLiteral("tech_news") },
        { QStringLiteral("https://kbin.example/m/Tech_News"), QStringLiteral("tech_news@kbin.example") },
        { QStringLiteral("https://lemmy.world/c/tech@lemmy.ml"), QStringLiteral("tech@lemmy.ml") },
        { QStringLiteral("https://lemmy.ml/post/123"), std::nullopt },
        { QStringLiteral("https://lemmy.ml/c/"), std::nullopt },
        { QStringLiteral("c/technology"), QStringLiteral("technology") },
        { QStringLiteral("/c/technology"), QStringLiteral("technology") },
        { QStringLiteral("!!technology"), QStringLiteral("technology") },
        { QStringLiteral("!/!c/technology"), QStringLiteral("technology") },
        { QStringLiteral("  Technology  "), QStringLiteral("technology") },
        { QStringLiteral("C/technology"), std::nullopt },
        { QStringLiteral("tech-news"), std::nullopt },
        { QStringLiteral("tech@lemmy .ml"), std::nullopt },
        { QStringLiteral("tech@"), std::nullopt },
        { QStringLiteral("   "), std::nullopt },
        { QStringLiteral(""), std::nullopt },
        { QStringLiteral("tëch"), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeLemmyCommunity(c.input, home), c.expected) << c.input.toStdString();
}

// ---- instance addresses ----

TEST(LemmyInstance, ParsesAddressesHostsAndHandles)
{
    struct Case {
        QString input;
        QString expected;
    } cases[] = {
        { QStringLiteral("lemmy.world"), QStringLiteral("https://lemmy.world") },
        { QStringLiteral("  https://Lemmy.World/  "), QStringLiteral("https://lemmy.world") },
        { QStringLiteral("https://lemmy.world/c/technology?x=1#top"), QStringLiteral("https://lemmy.world") },
        { QStringLiteral("@alice@Lemmy.Example:8536"), QStringLiteral("https://lemmy.example:8536") },
        { QStringLiteral("alice@lemmy.example"), QStringLiteral("https://lemmy.example") },
        { QStringLiteral("https://user:secret@lemmy.example"), QStringLiteral("https://lemmy.example") },
        { QStringLiteral("http://localhost:8536"), QStringLiteral("http://localhost:8536") },
        { QStringLiteral("http://127.0.0.1:9000/"), QStringLiteral("http://127.0.0.1:9000") },
        { QStringLiteral("http://voyager.localhost"), QStringLiteral("http://voyager.localhost") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseLemmyInstance(c.input).toString(), c.expected) << c.input.toStdString();
}

TEST(LemmyInstance, RefusesWhatIsNoInstance)
{
    struct Case {
        QString input;
        QString message;
    } cases[] = {
        { QStringLiteral("   "), QStringLiteral("Enter your instance, e.g. lemmy.world") },
        { QStringLiteral("http://lemmy.world"), QStringLiteral("Use an https:// address for your instance") },
        { QStringLiteral("http://lemmy.test"), QStringLiteral("Use an https:// address for your instance") },
        { QStringLiteral("http://lemmy.local"), QStringLiteral("Use an https:// address for your instance") },
        { QStringLiteral("lemmy"), QStringLiteral("\"lemmy\" is not a valid instance address") },
        { QStringLiteral(" lemmy "), QStringLiteral("\" lemmy \" is not a valid instance address") },
        { QStringLiteral("ftp://lemmy.world"),
            QStringLiteral("\"ftp://lemmy.world\" is not a valid instance address") },
        { QStringLiteral("https://"), QStringLiteral("\"https://\" is not a valid instance address") },
    };
    for (const auto& c : cases) {
        try {
            parseLemmyInstance(c.input);
            ADD_FAILURE() << "accepted " << c.input.toStdString();
        } catch (const ConnectException& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.field(), QStringLiteral("instance"));
        }
    }
}

// ---- the error table ----

const AnswersAt answerOfCase { QUrl(QStringLiteral("https://lemmy.example/api/v3/post")) };

TEST(LemmyErrors, TranslatesTheInstanceAnswers)
{
    const QString step = QStringLiteral("Lemmy post");
    struct Case {
        int status;
        QByteArray body;
        PublishErrorKind kind;
        bool retryable;
        QString message;
        std::optional<bool> notAllowed = std::nullopt;
    } cases[] = {
        { 400, R"({"error":"rate_limit_error"})", PublishErrorKind::quota, true,
            QStringLiteral("Lemmy post: Your instance is rate limiting posts (by default 6 posts per 10 minutes)") },
        { 429, "", PublishErrorKind::quota, true, QStringLiteral("Lemmy post: rate limited") },
        { 400, R"({"error":"incorrect_login"})", PublishErrorKind::auth, false,
            QStringLiteral("Lemmy post: Lemmy no longer accepts the stored login. Reconnect the account") },
        { 401, R"({"error":"not_logged_in"})", PublishErrorKind::auth, false,
            QStringLiteral(
                "Lemmy post: The stored login was signed out (password change or logout). Reconnect the account") },
        { 400, R"({"error":"missing_totp_token"})", PublishErrorKind::auth, false,
            QStringLiteral("Lemmy post: missing_totp_token") },
        { 400, R"({"error":"registration_denied","message":"spam"})", PublishErrorKind::auth, false,
            QStringLiteral("Lemmy post: Your instance denied your registration (spam)"), true },
        { 400, R"({"error":"email_not_verified"})", PublishErrorKind::auth, false,
            QStringLiteral("Lemmy post: Verify your email address on your instance first"), true },
        { 400, R"({"error":"site_ban"})", PublishErrorKind::platform, false,
            QStringLiteral("Lemmy post: Your account is banned on this instance") },
        { 403, R"({"error":"person_is_banned_from_community"})", PublishErrorKind::platform, false,
            QStringLiteral("Lemmy post: You are banned from this community") },
        { 400, R"({"error":"invalid_post_title"})", PublishErrorKind::validation, false,
            QStringLiteral("Lemmy post: Lemmy refused the title (3 to 200 characters, one line)") },
        { 400, R"({"error":"alt_text_length_overflow"})", PublishErrorKind::validation, false,
            QStringLiteral("Lemmy post: alt_text_length_overflow") },
        { 404, R"({"error":"couldnt_find_community"})", PublishErrorKind::validation, false,
            QStringLiteral("Lemmy post: Your instance cannot find that community") },
        // The detail is left out when it says what the friendly text says.
        { 400, R"({"error":"deleted","message":"The community was deleted"})", PublishErrorKind::validation, false,
            QStringLiteral("Lemmy post: The community was deleted") },
        { 413, "<html>Request Entity Too Large</html>", PublishErrorKind::validation, false,
            QStringLiteral("Lemmy post: the file is larger than your instance accepts") },
        { 404, "404: Not Found", PublishErrorKind::platform, false,
            QStringLiteral("Lemmy post: endpoint not found; is this a Lemmy instance?") },
        { 400, R"({"error":"post_title_too_funny","message":"try again"})", PublishErrorKind::validation, false,
            QStringLiteral("Lemmy post: post_title_too_funny (try again)") },
        // The same unknown code with 403 keeps the general kind (auth, not allowed).
        { 403, R"({"error":"post_title_too_funny","message":"try again"})", PublishErrorKind::auth, false,
            QStringLiteral("Lemmy post: post_title_too_funny (try again)"), true },
        { 409, R"({"msg":"already exists"})", PublishErrorKind::platform, false,
            QStringLiteral("Lemmy post: already exists") },
        { 409, R"({"msg":"ok"})", PublishErrorKind::platform, false,
            QStringLiteral("Lemmy post: HTTP 409 from lemmy.example/api/v3/post") },
        { 500, R"({"error":"invalid_post_title","message":"database down"})", PublishErrorKind::network, true,
            QStringLiteral("Lemmy post: HTTP 500 from lemmy.example/api/v3/post") },
        { 502, "", PublishErrorKind::network, true,
            QStringLiteral("Lemmy post: HTTP 502 from lemmy.example/api/v3/post") },
    };
    for (const auto& c : cases) {
        const HttpFailure failure(answerOfCase(c.status, c.body));
        const PublishError e = lemmyPublishError(failure, step, DateTime::utc(2026, 3, 1, 12));
        SCOPED_TRACE(c.body.toStdString() + " " + std::to_string(c.status));
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.retryable, c.retryable);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.statusCode, c.status);
        EXPECT_EQ(e.notAllowed, c.notAllowed);
        EXPECT_EQ(e.raw, failure.toPublishError(step).raw);
    }
}

TEST(LemmyErrors, RateLimitCarriesTheServersWait)
{
    const HttpFailure failure(answerOfCase(
        429, R"({"error":"rate_limit_error"})", { { QStringLiteral("retry-after"), QStringLiteral("42") } }));
    const PublishError e
        = lemmyPublishError(failure, QStringLiteral("Lemmy image upload"), DateTime::utc(2026, 3, 1, 12));
    EXPECT_EQ(e.kind, PublishErrorKind::quota);
    EXPECT_EQ(e.retryAfter, std::chrono::milliseconds(42000));
    EXPECT_EQ(e.message,
        QStringLiteral("Lemmy image upload: Your instance is rate limiting posts (by default 6 posts per 10 minutes)"));
}

// ---- the client against the fake instance ----

class LemmyApiTest : public LemmyTest {
protected:
    template<typename T> T call(std::function<QCoro::Task<T>(LemmyApi&)> f, std::optional<QString> jwt = std::nullopt)
    {
        auto context = makeContext();
        auto task = [](std::shared_ptr<AdapterContext> ctx, QUrl instance, std::optional<QString> token,
                        std::function<QCoro::Task<T>(LemmyApi&)> body) -> QCoro::Task<T> {
            LemmyApi api(*ctx, instance, token);
            co_return co_await body(api);
        };
        return run(task(context, QUrl(fake.base()), jwt, f));
    }
};

TEST_F(LemmyApiTest, UploadReadsTheOlderAnswerWithItsDeleteToken)
{
    fake.on("POST", "/pictrs/image", { fake.fixture(QStringLiteral("pictrs_files.json")) });
    const LemmyUpload up = call<LemmyUpload>(
        [](LemmyApi& api) {
            return api.uploadMedia(QByteArray("JPEGDATA"), QStringLiteral("image/jpeg"), QStringLiteral("cat.jpg"));
        },
        QStringLiteral("tok-1"));
    EXPECT_EQ(up.file, QStringLiteral("0f3c2a9e-1b7d-4f5e-9c3a-7d2e1f0a9b8c.jpeg"));
    EXPECT_EQ(up.deleteToken, QStringLiteral("a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"));
    EXPECT_EQ(
        up.url.toString(), fake.base() + QStringLiteral("/pictrs/image/0f3c2a9e-1b7d-4f5e-9c3a-7d2e1f0a9b8c.jpeg"));

    const auto requests = fake.requestsTo("POST", "/pictrs/image");
    ASSERT_EQ(requests.size(), 1);
    const ReceivedRequest& r = requests.first();
    EXPECT_EQ(r.header("authorization"), "Bearer tok-1");
    EXPECT_EQ(r.header("cookie"), "jwt=tok-1");
    EXPECT_TRUE(r.header("content-type").startsWith("multipart/form-data"));
    EXPECT_TRUE(r.body.contains("name=\"images[]\"; filename=\"cat.jpg\""));
    EXPECT_TRUE(r.body.contains("Content-Type: image/jpeg"));
    EXPECT_TRUE(r.body.contains("JPEGDATA"));
}

TEST_F(LemmyApiTest, UploadReadsTheNewerAnswerWithoutDeleteData)
{
    fake.on("POST", "/pictrs/image", { fake.fixture(QStringLiteral("pictrs_image_url.json")) });
    const LemmyUpload up = call<LemmyUpload>([](LemmyApi& api) {
        return api.uploadMedia(QByteArray("x"), QStringLiteral("image/webp"), QStringLiteral("a.webp"));
    });
    EXPECT_EQ(up.file, std::nullopt);
    EXPECT_EQ(up.deleteToken, std::nullopt);
    EXPECT_EQ(
        up.url.toString(), fake.base() + QStringLiteral("/pictrs/image/6c1b0e7a-2d4f-4e8a-b3c9-5f7a1d2e3b4c.webp"));
    // Without a token no credential goes out.
    const ReceivedRequest r = fake.requestsTo("POST", "/pictrs/image").first();
    EXPECT_FALSE(r.headers.contains("authorization"));
    EXPECT_FALSE(r.headers.contains("cookie"));
}

TEST_F(LemmyApiTest, UploadAnswersOfOtherShapes)
{
    struct Case {
        Behaviour reply;
        std::optional<QString> deleteToken;
        QString error; // empty: accepted
    } cases[] = {
        { FakeLemmyServer::json(200, R"({"msg":"ok","files":[{"file":"f.png","delete_token":""}]})"), std::nullopt,
            {} },
        { fake.fixture(QStringLiteral("pictrs_refused.json")), std::nullopt,
            QStringLiteral("Your instance did not accept the image (Error in MagickWand, Unsupported media type)") },
        { FakeLemmyServer::json(200, R"({"files":[{"file":"f.png"}]})"), std::nullopt,
            QStringLiteral("Your instance did not accept the image") },
        { FakeLemmyServer::json(200, R"({"msg":"ok","files":["f.png"]})"), std::nullopt,
            QStringLiteral("Your instance did not accept the image (ok)") },
    };
    for (auto& c : cases) {
        fake.on("POST", "/pictrs/image", { c.reply });
        try {
            const LemmyUpload up = call<LemmyUpload>([](LemmyApi& api) {
                return api.uploadMedia(QByteArray("x"), QStringLiteral("image/png"), QStringLiteral("f.png"));
            });
            EXPECT_TRUE(c.error.isEmpty()) << "accepted: " << c.reply.body.toStdString();
            EXPECT_EQ(up.deleteToken, c.deleteToken);
            EXPECT_EQ(up.url.toString(), fake.base() + QStringLiteral("/pictrs/image/f.png"));
        } catch (const AdapterException& e) {
            EXPECT_EQ(e.error().message, c.error) << c.reply.body.toStdString();
            EXPECT_EQ(e.error().kind, PublishErrorKind::validation);
            EXPECT_EQ(e.error().statusCode, 200);
            EXPECT_EQ(e.error().raw, QString::fromUtf8(c.reply.body));
        }
    }
}

TEST_F(LemmyApiTest, UploadRefusalIsAnHttpFailure)
{
    fake.on("POST", "/pictrs/image", { FakeLemmyServer::json(413, "{}") });
    try {
        call<LemmyUpload>([](LemmyApi& api) {
            return api.uploadMedia(QByteArray("x"), QStringLiteral("image/png"), QStringLiteral("f.png"));
        });
        ADD_FAILURE() << "accepted";
    } catch (const HttpFailure& e) {
        EXPECT_EQ(e.response().statusCode, 413);
    }
    // The upload is never repeated on its own: a second copy would count against the upload limit.
    EXPECT_EQ(fake.count("POST", "/pictrs/image"), 1);
}

TEST_F(LemmyApiTest, DeleteUploadNamesTokenThenFileAndNeverThrows)
{
    fake.on("GET", "/pictrs/image/delete/tok-del/f.png", { Behaviour::reply(204) });
    EXPECT_TRUE(
        call<bool>([](LemmyApi& api) { return api.deleteUpload(QStringLiteral("tok-del"), QStringLiteral("f.png")); },
            QStringLiteral("jwt-1")));
    const ReceivedRequest r = fake.requestsTo("GET", "/pictrs/image/delete/tok-del/f.png").first();
    EXPECT_EQ(r.header("cookie"), "jwt=jwt-1");
    EXPECT_EQ(r.header("authorization"), "Bearer jwt-1");

    fake.on("GET", "/pictrs/image/delete/tok-del/f.png", { FakeLemmyServer::json(500, "{}") });
    EXPECT_FALSE(
        call<bool>([](LemmyApi& api) { return api.deleteUpload(QStringLiteral("tok-del"), QStringLiteral("f.png")); }));
}

TEST_F(LemmyApiTest, CommunityLookupsReadTheirAnswers)
{
    fake.on("GET", "/api/v3/community", { fake.fixture(QStringLiteral("community.json")) });
    fake.on("GET", "/api/v3/resolve_object", { fake.fixture(QStringLiteral("resolve_community.json")) });
    const Json local = call<Json>([](LemmyApi& api) { return api.getCommunity(QStringLiteral("technology")); });
    EXPECT_EQ(local["id"], 15);
    EXPECT_EQ(local["title"], "Technology");
    const Json remote
        = call<Json>([](LemmyApi& api) { return api.resolveCommunity(QStringLiteral("selfhosted@other.example")); },
            QStringLiteral("t"));
    EXPECT_EQ(remote["id"], 77);
    EXPECT_EQ(FakeLemmyServer::queryValue(fake.requestsTo("GET", "/api/v3/community").first(), QStringLiteral("name")),
        QStringLiteral("technology"));
    EXPECT_EQ(
        FakeLemmyServer::queryValue(fake.requestsTo("GET", "/api/v3/resolve_object").first(), QStringLiteral("q")),
        QStringLiteral("!selfhosted@other.example"));
}

TEST_F(LemmyApiTest, GuardTurnsFailuresIntoPublishErrors)
{
    const QString step = QStringLiteral("Community lookup");
    auto guarded = [&](Behaviour reply) -> PublishError {
        fake.on("GET", "/api/v3/community", { reply });
        try {
            call<Json>([step](LemmyApi& api) {
                auto lookup = [&api]() { return api.getCommunity(QStringLiteral("technology")); };
                return funnelled(lemmyErrors(), { QStringLiteral("Lemmy"), step }, systemClock, lookup);
            });
        } catch (const AdapterException& e) {
            return e.error();
        }
        ADD_FAILURE() << "no failure";
        return {};
    };
    const PublishError refused = guarded(FakeLemmyServer::error(400, "couldnt_find_community"));
    EXPECT_EQ(refused.kind, PublishErrorKind::validation);
    EXPECT_EQ(refused.message, QStringLiteral("Community lookup: Your instance cannot find that community"));

    const PublishError malformed
        = guarded(FakeLemmyServer::json(200, R"({"community_view":{"community":{"id":"15"}}})"));
    EXPECT_EQ(malformed.kind, PublishErrorKind::platform);
    EXPECT_EQ(malformed.message, QStringLiteral("Community lookup: unexpected response"));
    EXPECT_EQ(malformed.raw, QStringLiteral("no community in the response"));

    const PublishError cut = guarded(Behaviour::of(Behaviour::Mode::truncated));
    EXPECT_EQ(cut.kind, PublishErrorKind::network);
    EXPECT_TRUE(cut.retryable);
    EXPECT_EQ(cut.message, QStringLiteral("Community lookup: network error"));
}

TEST_F(LemmyApiTest, GuardReportsAnUnreachableInstance)
{
    auto context = makeContext();
    auto task = [](std::shared_ptr<AdapterContext> ctx) -> QCoro::Task<Json> {
        LemmyApi api(*ctx, QUrl(QStringLiteral("http://127.0.0.1:%1").arg(LoopbackServer::closedPort())));
        auto lookup = [&api]() { return api.getCommunity(QStringLiteral("technology")); };
        const FailureScene scene { QStringLiteral("Lemmy"), QStringLiteral("Community lookup") };
        co_return co_await funnelled(lemmyErrors(), scene, systemClock, lookup);
    };
    const auto e = failure<AdapterException>(task(context));
    EXPECT_EQ(e.error().kind, PublishErrorKind::network);
    EXPECT_EQ(e.error().message, QStringLiteral("Community lookup: network error"));
    EXPECT_TRUE(e.error().retryable);
}

} // namespace
} // namespace pelmora::testing
