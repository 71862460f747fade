#include "x_fixture.h"

#include "../recorded_answer.h"
#include "util/redaction.h"

#include <QFile>
#include <QTemporaryDir>

#include <limits>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::Behaviour;

const testing::AnswersAt answerOfCase { QUrl(QStringLiteral("http://127.0.0.1:1/2/tweets")) };

const DateTime now = DateTime::utc(2026, 3, 1, 12, 0, 0);

TEST(XErrorMappingTest, MapsEveryRuleInOrder)
{
    using K = PublishErrorKind;
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        K kind;
        bool retryable;
        QString start;
        bool notAllowed = false;
    };
    const Case cases[] = {
        { "payment required", 402, R"({"title":"Payment Required","detail":"no credits"})", K::quota, true,
            QStringLiteral("Your X developer account has no API credits left. Top up at console.x.com (or post via "
                           "hand-off). X said: no credits") },
        { "credits title", 403, R"({"title":"CreditsDepleted","detail":"empty"})", K::quota, true,
            QStringLiteral("Your X developer account has no API credits left.") },
        { "rate limit", 429, R"({"title":"Too Many Requests","detail":"Too Many Requests"})", K::quota, true,
            QStringLiteral("X rate limit reached: Too Many Requests") },
        { "usage cap", 403, R"({"title":"UsageCapExceeded","detail":"Usage cap exceeded"})", K::quota, true,
            QStringLiteral("X rate limit reached: Usage cap exceeded") },
        { "revoked token", 401, R"({"title":"Unauthorized","detail":"Unauthorized"})", K::auth, false,
            QStringLiteral("X rejected the sign-in (token expired or revoked); reconnect the account. X said: "
                           "Unauthorized") },
        { "duplicate before 403 rules", 403,
            R"({"detail":"You are not allowed to create a Tweet with duplicate content.","title":"Forbidden"})",
            K::validation, false, QStringLiteral("X refused this as a duplicate of a recent post: You are not") },
        { "length", 403, R"({"detail":"Tweet text length exceeds the limit","title":"Forbidden"})", K::validation,
            false, QStringLiteral("X refused the post length (over 280 characters needs X Premium;") },
        { "oauth permission", 403, R"({"detail":"This endpoint needs an OAuth 2.0 user token","title":"Forbidden"})",
            K::auth, false,
            QStringLiteral("X does not let this app post for the account: This endpoint needs an OAuth 2.0 user token. "
                           "Check that the app has \"Read and write\" permission"),
            true },
        { "other 403", 403, R"({"detail":"Your account is locked","title":"Forbidden"})", K::platform, false,
            QStringLiteral("X refused the request: Your account is locked") },
        { "payload too large", 413, R"({"detail":"Request Entity Too Large"})", K::validation, false,
            QStringLiteral("X rejected the post: Request Entity Too Large") },
        { "unsupported media type", 415, R"({"detail":"Unsupported media type"})", K::validation, false,
            QStringLiteral("X rejected the post: Unsupported media type") },
        { "server trouble, empty body", 503, "", K::network, true,
            QStringLiteral("X is having trouble (HTTP 503): HTTP 503") },
        { "not json", 500, "<html>oops</html>", K::network, true,
            QStringLiteral("X is having trouble (HTTP 500): HTTP 500") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PublishError e = XApi::mapError(HttpFailure(answerOfCase(c.status, c.body)), now);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.retryable, c.retryable);
        EXPECT_TRUE(e.message.startsWith(c.start)) << e.message.toStdString();
        EXPECT_EQ(e.statusCode, c.status);
        EXPECT_EQ(e.notAllowed.value_or(false), c.notAllowed);
    }
}

TEST(XErrorMappingTest, WaitsFromTheRateLimitResetOrRetryAfter)
{
    const qint64 nowSeconds = now.microsecondsSinceEpoch() / 1'000'000;
    const auto reset = [](qint64 at) {
        return QMap<QString, QString> { { QStringLiteral("x-rate-limit-reset"), QString::number(at) } };
    };
    const QByteArray body = R"({"title":"Too Many Requests"})";
    EXPECT_EQ(XApi::mapError(HttpFailure(answerOfCase(429, body, reset(nowSeconds + 900))), now).retryAfter, 900'000ms);
    EXPECT_EQ(XApi::mapError(HttpFailure(answerOfCase(429, body, reset(nowSeconds - 60))), now).retryAfter, 0ms);
    EXPECT_EQ(XApi::mapError(HttpFailure(answerOfCase(429, body)), now).retryAfter, std::nullopt);
    // A reset far beyond any calendar is a very long wait, not a number that overflowed.
    for (const qint64 far : { qint64(177239998227600030), std::numeric_limits<qint64>::max() }) {
        const auto wait = XApi::mapError(HttpFailure(answerOfCase(429, body, reset(far))), now).retryAfter;
        ASSERT_TRUE(wait.has_value()) << far;
        EXPECT_GT(*wait, std::chrono::hours(24 * 365 * 1000)) << far;
    }
    EXPECT_EQ(
        XApi::mapError(
            HttpFailure(answerOfCase(429, body, { { QStringLiteral("retry-after"), QStringLiteral("30") } })), now)
            .retryAfter,
        30'000ms);
    // Credits never come back by waiting.
    EXPECT_EQ(
        XApi::mapError(
            HttpFailure(answerOfCase(402, body, { { QStringLiteral("retry-after"), QStringLiteral("30") } })), now)
            .retryAfter,
        std::nullopt);
}

TEST(XErrorMappingTest, ReadsTheMostTellingMessageAndCutsTheRawAnswer)
{
    EXPECT_EQ(
        XApi::errorMessage(Json::parse(R"({"detail":"top","errors":[{"detail":"first"}]})")), QStringLiteral("top"));
    EXPECT_EQ(
        XApi::errorMessage(Json::parse(R"({"errors":[{"message":"first"}],"title":"T"})")), QStringLiteral("first"));
    EXPECT_EQ(XApi::errorMessage(Json::parse(R"({"errors":[],"title":"T"})")), QStringLiteral("T"));
    EXPECT_EQ(XApi::errorMessage(Json::parse(R"({"error":"invalid_request","error_description":"bad"})")),
        QStringLiteral("bad"));
    EXPECT_EQ(XApi::errorMessage(Json::object()), std::nullopt);

    const QByteArray long601 = QByteArray(R"({"detail":")") + QByteArray(600, 'a') + "\"}";
    const PublishError e = XApi::mapError(HttpFailure(answerOfCase(400, long601)), now);
    ASSERT_TRUE(e.raw);
    EXPECT_EQ(e.raw->size(), 601);
    EXPECT_TRUE(e.raw->endsWith(QStringLiteral("…")));
}

TEST(XErrorMappingTest, TheServersWordsLeaveNoSecretInTheSentence)
{
    const QByteArray body = R"({"detail":"Bad request https://api.x.com/2/tweets?access_token=s3cr3t-value"})";
    const PublishError e = XApi::mapError(HttpFailure(answerOfCase(400, body)), now);
    EXPECT_EQ(e.message.toStdString(), "X rejected the post: Bad request https://api.x.com/2/tweets?…");
    EXPECT_EQ(redactSecrets(e.message), e.message);
}

class XApiTest : public testing::XTest {
protected:
    QStringList paths() const
    {
        QStringList out;
        for (const auto& r : server.requests())
            out << QString::fromUtf8(r.method + ' ' + testing::FakeXServer::pathOf(r));
        return out;
    }
    QStringList runUpload(MediaList items)
    {
        auto context = makeContext();
        XApi api(*context, adapter->hosts(), QStringLiteral("x-access-1"), std::nullopt, time.delay());
        return run(api.uploadAll(std::move(items)));
    }
};

TEST_F(XApiTest, CreatesAPostWithOnlyTheMembersGiven)
{
    fake.on("/2/tweets", { fake.post("1001"), fake.post("1002") });
    auto context = makeContext();
    XApi api(*context, adapter->hosts(), QStringLiteral("x-access-1"), std::nullopt);
    EXPECT_EQ(run(api.createPost(std::nullopt, { QStringLiteral("m1") }, std::nullopt, QString())), u"1001");
    EXPECT_EQ(
        run(api.createPost(QStringLiteral("1001"), {}, QStringLiteral("following"), QStringLiteral("hi"))), u"1002");
    EXPECT_EQ(fake.posts(),
        (QList<Json> { Json::parse(R"({"media":{"media_ids":["m1"]}})"),
            Json::parse(R"({"text":"hi","reply":{"in_reply_to_tweet_id":"1001"},"reply_settings":"following"})") }));
    EXPECT_EQ(fake.requestsTo("/2/tweets").first().header("authorization"), "Bearer x-access-1");
}

TEST_F(XApiTest, AnAcceptedPostWithoutAnIdIsAPlatformError)
{
    fake.on("/2/tweets", { testing::FakeXServer::json(201, R"({"data":{}})") });
    auto context = makeContext();
    XApi api(*context, adapter->hosts(), QStringLiteral("x-access-1"), std::nullopt);
    try {
        run(api.createPost(std::nullopt, {}, std::nullopt, QStringLiteral("hi")));
        ADD_FAILURE() << "no error";
    } catch (const AdapterException& e) {
        EXPECT_EQ(e.error().message, QStringLiteral("X accepted the post but returned no id"));
        EXPECT_EQ(e.error().raw, QStringLiteral(R"({"data":{}})"));
    }
}

TEST_F(XApiTest, SignsEveryRequestWithOAuth1Keys)
{
    fake.on("/2/users/me",
        { fake.fixture(QStringLiteral("users_get-my-user.json"), 200, { { "subscription", "Premium" } },
            { { "x-access-level", "read-write" } }) },
        "GET");
    auto context = makeContext();
    XApi api(*context, adapter->hosts(), std::nullopt,
        OAuth1Signer(
            { QStringLiteral("ck"), QStringLiteral("cs"), QStringLiteral("tk"), QStringLiteral("ts") }, time.clock()));
    const XUser user = run(api.me());
    EXPECT_EQ(user.id, u"2244994945");
    EXPECT_EQ(user.username, u"pelmora_test");
    EXPECT_EQ(user.subscriptionType, u"Premium");
    EXPECT_EQ(user.accessLevel, u"read-write");
    const testing::ReceivedRequest sent = fake.requestsTo("/2/users/me", "GET").first();
    EXPECT_TRUE(sent.header("authorization").startsWith("OAuth oauth_consumer_key=\"ck\""));
    EXPECT_TRUE(sent.target.endsWith("user.fields=profile_image_url,subscription_type,verified_type"));
}

TEST_F(XApiTest, PhotosUpToFiveMegabytesGoInOneRequestAndLargerOnesInChunks)
{
    fake.on("/2/media/upload", { fake.uploaded("501") });
    fake.on("/2/media/upload/initialize",
        { fake.fixture(QStringLiteral("media_initialize-media-upload.json"), 200, { { "id", "502" } }) });
    fake.on("/2/media/upload/502/append", { fake.fixture(QStringLiteral("media_append-media-upload.json")) });
    fake.on(
        "/2/media/upload/502/finalize", { testing::FakeXServer::json(200, R"({"data":{"media_id_string":"502"}})") });
    const MediaList items = { media(QStringLiteral("a"), QStringLiteral("image/png"), XApi::simpleUploadLimit),
        media(QStringLiteral("b"), QStringLiteral("image/png"), XApi::simpleUploadLimit + 1) };
    EXPECT_EQ(runUpload(items), (QStringList { QStringLiteral("501"), QStringLiteral("502") }));
    EXPECT_EQ(paths(),
        (QStringList { QStringLiteral("POST /2/media/upload"), QStringLiteral("POST /2/media/upload/initialize"),
            QStringLiteral("POST /2/media/upload/502/append"), QStringLiteral("POST /2/media/upload/502/append"),
            QStringLiteral("POST /2/media/upload/502/finalize") }));
    EXPECT_EQ(Json::parse(fake.requestsTo("/2/media/upload/initialize").first().body.toStdString()),
        Json::parse(R"({"media_type":"image/png","total_bytes":5242881,"media_category":"tweet_image"})"));
    const auto appends = fake.requestsTo("/2/media/upload/502/append");
    EXPECT_EQ(testing::multipartOf(appends[0])[1].content.size(), XApi::chunkSize);
    EXPECT_EQ(testing::multipartOf(appends[1])[1].content.size(), XApi::simpleUploadLimit + 1 - XApi::chunkSize);
    EXPECT_EQ(testing::multipartOf(appends[1])[0].content, "1");
    EXPECT_TRUE(statuses.contains(QStringLiteral("Uploading GIF: part 2 of 2")));
}

// A video attached from disk goes from its file, a range per APPEND; it is never read whole into memory.
TEST_F(XApiTest, AVideoOnDiskGoesFromItsFileInChunksWithoutBeingReadWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray content(XApi::chunkSize + 12345, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 13);
    MediaAttachment video = media(QStringLiteral("v"), QStringLiteral("video/mp4"), content.size());
    video.path = dir.filePath(QStringLiteral("clip.mp4"));
    QFile file(video.path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    readMedium = [](const MediaAttachment& m) {
        ADD_FAILURE() << "read whole: " << m.id.toStdString();
        return QByteArray();
    };
    fake.on("/2/media/upload/initialize",
        { fake.fixture(QStringLiteral("media_initialize-media-upload.json"), 200, { { "id", "503" } }) });
    fake.on("/2/media/upload/503/append", { fake.fixture(QStringLiteral("media_append-media-upload.json")) });
    fake.on(
        "/2/media/upload/503/finalize", { testing::FakeXServer::json(200, R"({"data":{"media_id_string":"503"}})") });
    EXPECT_EQ(runUpload({ video }), QStringList { QStringLiteral("503") });
    EXPECT_EQ(Json::parse(fake.requestsTo("/2/media/upload/initialize").first().body.toStdString())["total_bytes"],
        content.size());
    const auto appends = fake.requestsTo("/2/media/upload/503/append");
    ASSERT_EQ(appends.size(), 2);
    EXPECT_EQ(testing::multipartOf(appends[0])[1].content, content.left(XApi::chunkSize));
    EXPECT_EQ(testing::multipartOf(appends[1])[1].content, content.mid(XApi::chunkSize));
    EXPECT_EQ(testing::multipartOf(appends[1])[0].content, "1");
}

TEST_F(XApiTest, WaitsForProcessingAsXAdvisesWithinBounds)
{
    fake.on("/2/media/upload/initialize",
        { fake.fixture(QStringLiteral("media_initialize-media-upload.json"), 200, { { "id", "600" } }) });
    fake.on("/2/media/upload/600/append", { fake.fixture(QStringLiteral("media_append-media-upload.json")) });
    fake.on("/2/media/upload/600/finalize",
        { fake.fixture(
            QStringLiteral("media_finalize-media-upload.json"), 200, { { "id", "600" }, { "after", "120" } }) });
    const auto status = [&](const char* state, const char* after) {
        return fake.fixture(QStringLiteral("media_get-media-upload-status.json"), 200,
            { { "id", "600" }, { "state", state }, { "after", after }, { "percent", "50" } });
    };
    fake.on("/2/media/upload",
        { status("in_progress", "-5"), status("in_progress", "\"7\""), status("succeeded", "0") }, "GET");
    const DateTime start = time.now();
    EXPECT_EQ(runUpload({ media(QStringLiteral("v"), QStringLiteral("video/mp4"), 1000) }),
        QStringList { QStringLiteral("600") });
    // 120 s is held to 30 s, -5 s to 0 s, and a text of 7 is read as 7 s.
    EXPECT_EQ(time.now() - start, std::chrono::microseconds(37s));
    EXPECT_EQ(fake.count("/2/media/upload", "GET"), 3);
    EXPECT_TRUE(fake.requestsTo("/2/media/upload", "GET").first().target.endsWith("?command=STATUS&media_id=600"));
    EXPECT_TRUE(statuses.contains(QStringLiteral("X is processing the video (50%)")));
    EXPECT_FALSE(statuses.contains(QStringLiteral("Uploading video: part 1 of 1")));
}

TEST_F(XApiTest, ProcessingThatFailsOrNeverEndsIsAClearError)
{
    fake.on("/2/media/upload/initialize",
        { fake.fixture(QStringLiteral("media_initialize-media-upload.json"), 200, { { "id", "700" } }) });
    fake.on("/2/media/upload/700/append", { fake.fixture(QStringLiteral("media_append-media-upload.json")) });
    fake.on("/2/media/upload/700/finalize",
        { fake.fixture(
            QStringLiteral("media_finalize-media-upload.json"), 200, { { "id", "700" }, { "after", "30" } }) });
    fake.on("/2/media/upload",
        { fake.fixture(QStringLiteral("media_get-media-upload-status_failed.json"), 200, { { "id", "700" } }) }, "GET");
    const MediaList video = { media(QStringLiteral("v"), QStringLiteral("video/mp4"), 1000) };
    try {
        runUpload(video);
        ADD_FAILURE() << "no error";
    } catch (const AdapterException& e) {
        EXPECT_EQ(e.error().kind, PublishErrorKind::validation);
        EXPECT_EQ(e.error().message, QStringLiteral("X could not process the media: Unsupported video codec"));
    }

    // Still processing after 1800 s of waits: retryable, and at most 60 queries of 30 s were made.
    fake.on("/2/media/upload",
        { fake.fixture(QStringLiteral("media_get-media-upload-status.json"), 200,
            { { "id", "700" }, { "state", "in_progress" }, { "after", "30" }, { "percent", "10" } }) },
        "GET");
    const int before = fake.count("/2/media/upload", "GET");
    try {
        runUpload(video);
        ADD_FAILURE() << "no error";
    } catch (const AdapterException& e) {
        EXPECT_EQ(e.error().kind, PublishErrorKind::network);
        EXPECT_TRUE(e.error().retryable);
        EXPECT_EQ(e.error().message, QStringLiteral("X is still processing the media; try again later"));
    }
    EXPECT_EQ(fake.count("/2/media/upload", "GET") - before, 60);
}

TEST_F(XApiTest, AltTextIsCutAndOnlySomeRefusalsOfItFailTheUpload)
{
    fake.on("/2/media/upload", { fake.uploaded("801") });
    fake.on("/2/media/metadata", { fake.error(QStringLiteral("oauth-permission"), 403) });
    const QString alt(1500, u'a');
    EXPECT_EQ(runUpload({ media(QStringLiteral("a"), QStringLiteral("image/jpeg"), 1000, alt) }),
        QStringList { QStringLiteral("801") });
    const Json sent = Json::parse(fake.requestsTo("/2/media/metadata").first().body.toStdString());
    EXPECT_EQ(sent["metadata"]["alt_text"]["text"].get<std::string>().size(), 1000u);
    EXPECT_EQ(logLines(LogLevel::warn),
        QStringList { QStringLiteral("X refused the alt text for media 801 (HTTP 403); posting without it") });

    fake.on("/2/media/metadata", { fake.error(QStringLiteral("too-many-requests"), 429) });
    EXPECT_THROW(runUpload({ media(QStringLiteral("a"), QStringLiteral("image/jpeg"), 1000, QStringLiteral("cat")) }),
        HttpFailure);
}

} // namespace
} // namespace pelmora
