#include "lemmy_fixture.h"

#include "adapters/connect_spec.h"

namespace pelmora::testing {
namespace {

using namespace Qt::StringLiterals;

// ---- community names ----

TEST(LemmyCommunityName, NormalisesEveryWrittenForm)
{
    const QString home = u"Lemmy.World"_s;
    struct Case {
        QString input;
        std::optional<QString> expected;
    } cases[] = {
        { u"!Technology@lemmy.world"_s, u"technology"_s },
        { u"!Technology@LEMMY.world"_s, u"technology"_s },
        { u"!Technology@lemmy.ml"_s, u"technology@lemmy.ml"_s },
        { u"technology@Lemmy.ML:8536"_s, u"technology@lemmy.ml:8536"_s },
        { u"https://lemmy.ml/c/Tech_News"_s, u"tech_news@lemmy.ml"_s },
        { u"https://lemmy.world/c/Tech_News"_s, u"tech_news"_s },
        { u"https://kbin.example/m/Tech_News"_s, u"tech_news@kbin.example"_s },
        { u"https://lemmy.world/c/tech@lemmy.ml"_s, u"tech@lemmy.ml"_s },
        { u"https://lemmy.ml/post/123"_s, std::nullopt },
        { u"https://lemmy.ml/c/"_s, std::nullopt },
        { u"c/technology"_s, u"technology"_s },
        { u"/c/technology"_s, u"technology"_s },
        { u"!!technology"_s, u"technology"_s },
        { u"!/!c/technology"_s, u"technology"_s },
        { u"  Technology  "_s, u"technology"_s },
        { u"C/technology"_s, std::nullopt },
        { u"tech-news"_s, std::nullopt },
        { u"tech@lemmy .ml"_s, std::nullopt },
        { u"tech@"_s, std::nullopt },
        { u"   "_s, std::nullopt },
        { u""_s, std::nullopt },
        { u"tëch"_s, std::nullopt },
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
        { u"lemmy.world"_s, u"https://lemmy.world"_s },
        { u"  https://Lemmy.World/  "_s, u"https://lemmy.world"_s },
        { u"https://lemmy.world/c/technology?x=1#top"_s, u"https://lemmy.world"_s },
        { u"@alice@Lemmy.Example:8536"_s, u"https://lemmy.example:8536"_s },
        { u"alice@lemmy.example"_s, u"https://lemmy.example"_s },
        { u"https://user:secret@lemmy.example"_s, u"https://lemmy.example"_s },
        { u"http://localhost:8536"_s, u"http://localhost:8536"_s },
        { u"http://lemmy.test"_s, u"http://lemmy.test"_s },
        { u"http://127.0.0.1:9000/"_s, u"http://127.0.0.1:9000"_s },
        { u"http://voyager.localhost"_s, u"http://voyager.localhost"_s },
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
        { u"   "_s, u"Enter your instance, e.g. lemmy.world"_s },
        { u"http://lemmy.world"_s, u"Use an https:// address for your instance"_s },
        { u"lemmy"_s, u"\"lemmy\" is not a valid instance address"_s },
        { u" lemmy "_s, u"\" lemmy \" is not a valid instance address"_s },
        { u"ftp://lemmy.world"_s, u"\"ftp://lemmy.world\" is not a valid instance address"_s },
        { u"https://"_s, u"\"https://\" is not a valid instance address"_s },
    };
    for (const auto& c : cases) {
        try {
            parseLemmyInstance(c.input);
            ADD_FAILURE() << "accepted " << c.input.toStdString();
        } catch (const ConnectException& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.field(), u"instance"_s);
        }
    }
}

// ---- the error table ----

PelmoraResponse answer(int status, const QByteArray& body, QMap<QString, QString> headers = {})
{
    PelmoraResponse r;
    r.statusCode = status;
    r.bodyBytes = body;
    r.headers = std::move(headers);
    r.uri = QUrl(u"https://lemmy.example/api/v3/post"_s);
    return r;
}

TEST(LemmyErrors, TranslatesTheInstanceAnswers)
{
    const QString step = u"Lemmy post"_s;
    struct Case {
        int status;
        QByteArray body;
        PublishErrorKind kind;
        bool retryable;
        QString message;
        std::optional<bool> notAllowed = std::nullopt;
    } cases[] = {
        { 400, R"({"error":"rate_limit_error"})", PublishErrorKind::quota, true,
            u"Lemmy post: Your instance is rate limiting posts (by default 6 posts per 10 minutes)"_s },
        { 429, "", PublishErrorKind::quota, true, u"Lemmy post: rate limited"_s },
        { 400, R"({"error":"incorrect_login"})", PublishErrorKind::auth, false,
            u"Lemmy post: Lemmy no longer accepts the stored login. Reconnect the account"_s },
        { 401, R"({"error":"not_logged_in"})", PublishErrorKind::auth, false,
            u"Lemmy post: The stored login was signed out (password change or logout). Reconnect the account"_s },
        { 400, R"({"error":"missing_totp_token"})", PublishErrorKind::auth, false,
            u"Lemmy post: missing_totp_token"_s },
        { 400, R"({"error":"registration_denied","message":"spam"})", PublishErrorKind::auth, false,
            u"Lemmy post: Your instance denied your registration (spam)"_s, true },
        { 400, R"({"error":"email_not_verified"})", PublishErrorKind::auth, false,
            u"Lemmy post: Verify your email address on your instance first"_s, true },
        { 400, R"({"error":"site_ban"})", PublishErrorKind::platform, false,
            u"Lemmy post: Your account is banned on this instance"_s },
        { 403, R"({"error":"person_is_banned_from_community"})", PublishErrorKind::platform, false,
            u"Lemmy post: You are banned from this community"_s },
        { 400, R"({"error":"invalid_post_title"})", PublishErrorKind::validation, false,
            u"Lemmy post: Lemmy refused the title (3 to 200 characters, one line)"_s },
        { 400, R"({"error":"alt_text_length_overflow"})", PublishErrorKind::validation, false,
            u"Lemmy post: alt_text_length_overflow"_s },
        { 404, R"({"error":"couldnt_find_community"})", PublishErrorKind::validation, false,
            u"Lemmy post: Your instance cannot find that community"_s },
        // The detail is left out when it says what the friendly text says.
        { 400, R"({"error":"deleted","message":"The community was deleted"})", PublishErrorKind::validation, false,
            u"Lemmy post: The community was deleted"_s },
        { 413, "<html>Request Entity Too Large</html>", PublishErrorKind::validation, false,
            u"Lemmy post: the file is larger than your instance accepts"_s },
        { 404, "404: Not Found", PublishErrorKind::platform, false,
            u"Lemmy post: endpoint not found; is this a Lemmy instance?"_s },
        { 400, R"({"error":"post_title_too_funny","message":"try again"})", PublishErrorKind::validation, false,
            u"Lemmy post: post_title_too_funny (try again)"_s },
        // The same unknown code with 403 keeps the general kind (auth, not allowed).
        { 403, R"({"error":"post_title_too_funny","message":"try again"})", PublishErrorKind::auth, false,
            u"Lemmy post: post_title_too_funny (try again)"_s, true },
        { 409, R"({"msg":"already exists"})", PublishErrorKind::platform, false, u"Lemmy post: already exists"_s },
        { 409, R"({"msg":"ok"})", PublishErrorKind::platform, false,
            u"Lemmy post: HTTP 409 from lemmy.example/api/v3/post"_s },
        { 500, R"({"error":"invalid_post_title","message":"database down"})", PublishErrorKind::network, true,
            u"Lemmy post: HTTP 500 from lemmy.example/api/v3/post"_s },
        { 502, "", PublishErrorKind::network, true, u"Lemmy post: HTTP 502 from lemmy.example/api/v3/post"_s },
    };
    for (const auto& c : cases) {
        const HttpFailure failure(answer(c.status, c.body));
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
    const HttpFailure failure(answer(429, R"({"error":"rate_limit_error"})", { { u"retry-after"_s, u"42"_s } }));
    const PublishError e = lemmyPublishError(failure, u"Lemmy image upload"_s, DateTime::utc(2026, 3, 1, 12));
    EXPECT_EQ(e.kind, PublishErrorKind::quota);
    EXPECT_EQ(e.retryAfter, std::chrono::milliseconds(42000));
    EXPECT_EQ(
        e.message, u"Lemmy image upload: Your instance is rate limiting posts (by default 6 posts per 10 minutes)"_s);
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
    fake.on("POST", "/pictrs/image", { fake.fixture(u"pictrs_files.json"_s) });
    const LemmyUpload up = call<LemmyUpload>(
        [](LemmyApi& api) { return api.uploadMedia(QByteArray("JPEGDATA"), u"image/jpeg"_s, u"cat.jpg"_s); },
        u"tok-1"_s);
    EXPECT_EQ(up.file, u"0f3c2a9e-1b7d-4f5e-9c3a-7d2e1f0a9b8c.jpeg"_s);
    EXPECT_EQ(up.deleteToken, u"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"_s);
    EXPECT_EQ(up.url.toString(), fake.base() + u"/pictrs/image/0f3c2a9e-1b7d-4f5e-9c3a-7d2e1f0a9b8c.jpeg"_s);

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
    fake.on("POST", "/pictrs/image", { fake.fixture(u"pictrs_image_url.json"_s) });
    const LemmyUpload up = call<LemmyUpload>(
        [](LemmyApi& api) { return api.uploadMedia(QByteArray("x"), u"image/webp"_s, u"a.webp"_s); });
    EXPECT_EQ(up.file, std::nullopt);
    EXPECT_EQ(up.deleteToken, std::nullopt);
    EXPECT_EQ(up.url.toString(), fake.base() + u"/pictrs/image/6c1b0e7a-2d4f-4e8a-b3c9-5f7a1d2e3b4c.webp"_s);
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
        { fake.fixture(u"pictrs_refused.json"_s), std::nullopt,
            u"Your instance did not accept the image (Error in MagickWand, Unsupported media type)"_s },
        { FakeLemmyServer::json(200, R"({"files":[{"file":"f.png"}]})"), std::nullopt,
            u"Your instance did not accept the image"_s },
        { FakeLemmyServer::json(200, R"({"msg":"ok","files":["f.png"]})"), std::nullopt,
            u"Your instance did not accept the image (ok)"_s },
    };
    for (auto& c : cases) {
        fake.on("POST", "/pictrs/image", { c.reply });
        try {
            const LemmyUpload up = call<LemmyUpload>(
                [](LemmyApi& api) { return api.uploadMedia(QByteArray("x"), u"image/png"_s, u"f.png"_s); });
            EXPECT_TRUE(c.error.isEmpty()) << "accepted: " << c.reply.body.toStdString();
            EXPECT_EQ(up.deleteToken, c.deleteToken);
            EXPECT_EQ(up.url.toString(), fake.base() + u"/pictrs/image/f.png"_s);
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
        call<LemmyUpload>([](LemmyApi& api) { return api.uploadMedia(QByteArray("x"), u"image/png"_s, u"f.png"_s); });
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
    EXPECT_TRUE(call<bool>([](LemmyApi& api) { return api.deleteUpload(u"tok-del"_s, u"f.png"_s); }, u"jwt-1"_s));
    const ReceivedRequest r = fake.requestsTo("GET", "/pictrs/image/delete/tok-del/f.png").first();
    EXPECT_EQ(r.header("cookie"), "jwt=jwt-1");
    EXPECT_EQ(r.header("authorization"), "Bearer jwt-1");

    fake.on("GET", "/pictrs/image/delete/tok-del/f.png", { FakeLemmyServer::json(500, "{}") });
    EXPECT_FALSE(call<bool>([](LemmyApi& api) { return api.deleteUpload(u"tok-del"_s, u"f.png"_s); }));
}

TEST_F(LemmyApiTest, CommunityLookupsReadTheirAnswers)
{
    fake.on("GET", "/api/v3/community", { fake.fixture(u"community.json"_s) });
    fake.on("GET", "/api/v3/resolve_object", { fake.fixture(u"resolve_community.json"_s) });
    const Json local = call<Json>([](LemmyApi& api) { return api.getCommunity(u"technology"_s); });
    EXPECT_EQ(local["id"], 15);
    EXPECT_EQ(local["title"], "Technology");
    const Json remote
        = call<Json>([](LemmyApi& api) { return api.resolveCommunity(u"selfhosted@other.example"_s); }, u"t"_s);
    EXPECT_EQ(remote["id"], 77);
    EXPECT_EQ(
        FakeLemmyServer::queryValue(fake.requestsTo("GET", "/api/v3/community").first(), u"name"_s), u"technology"_s);
    EXPECT_EQ(FakeLemmyServer::queryValue(fake.requestsTo("GET", "/api/v3/resolve_object").first(), u"q"_s),
        u"!selfhosted@other.example"_s);
}

TEST_F(LemmyApiTest, GuardTurnsFailuresIntoPublishErrors)
{
    const QString step = u"Community lookup"_s;
    auto guarded = [&](Behaviour reply) -> PublishError {
        fake.on("GET", "/api/v3/community", { reply });
        try {
            call<Json>([step](LemmyApi& api) {
                auto lookup = [&api]() { return api.getCommunity(u"technology"_s); };
                return funnelled(lemmyErrors(), { u"Lemmy"_s, step }, systemClock, lookup);
            });
        } catch (const AdapterException& e) {
            return e.error();
        }
        ADD_FAILURE() << "no failure";
        return {};
    };
    const PublishError refused = guarded(FakeLemmyServer::error(400, "couldnt_find_community"));
    EXPECT_EQ(refused.kind, PublishErrorKind::validation);
    EXPECT_EQ(refused.message, u"Community lookup: Your instance cannot find that community"_s);

    const PublishError malformed
        = guarded(FakeLemmyServer::json(200, R"({"community_view":{"community":{"id":"15"}}})"));
    EXPECT_EQ(malformed.kind, PublishErrorKind::platform);
    EXPECT_EQ(malformed.message, u"Community lookup: unexpected response"_s);
    EXPECT_EQ(malformed.raw, u"no community in the response"_s);

    const PublishError cut = guarded(Behaviour::of(Behaviour::Mode::truncated));
    EXPECT_EQ(cut.kind, PublishErrorKind::network);
    EXPECT_TRUE(cut.retryable);
    EXPECT_EQ(cut.message, u"Community lookup: network error"_s);
}

TEST_F(LemmyApiTest, GuardReportsAnUnreachableInstance)
{
    auto context = makeContext();
    auto task = [](std::shared_ptr<AdapterContext> ctx) -> QCoro::Task<Json> {
        LemmyApi api(*ctx, QUrl(u"http://127.0.0.1:%1"_s.arg(LoopbackServer::closedPort())));
        auto lookup = [&api]() { return api.getCommunity(u"technology"_s); };
        const FailureScene scene{ u"Lemmy"_s, u"Community lookup"_s };
        co_return co_await funnelled(lemmyErrors(), scene, systemClock, lookup);
    };
    const auto e = failure<AdapterException>(task(context));
    EXPECT_EQ(e.error().kind, PublishErrorKind::network);
    EXPECT_EQ(e.error().message, u"Community lookup: network error"_s);
    EXPECT_TRUE(e.error().retryable);
}

} // namespace
} // namespace pelmora::testing
