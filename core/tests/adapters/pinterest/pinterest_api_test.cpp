// The Pinterest client against the fake API v5 (tests/fixtures/pinterest): how every refusal is worded, the
// board pages, the image types, the video's registration, its upload streamed from disk to the storage with
// the slot's fields and no sign-in, and the processing polls.

#include "adapters/pinterest/pinterest_api.h"

#include "pinterest_fixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;
using K = PublishErrorKind;

class PinterestApiTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        hosts.api = QUrl(fake.base());
        hosts.sandbox = QUrl(fake.base());
        hosts.web = QUrl(fake.base());
        context = contextFor(QStringLiteral("Pinterest"));
    }
    PinterestApi api(bool sandbox = false, int maxPolls = 60)
    {
        // The polls' waits end at once: only their number matters here.
        const Delay immediate = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        return PinterestApi(*context, hosts, QStringLiteral("pin-access-1"), sandbox, 5s, maxPolls, immediate);
    }
    /// A video of `size` bytes on disk, its bytes counting up.
    MediaAttachment videoFile(qint64 size)
    {
        MediaAttachment m = media(QStringLiteral("clip"), QStringLiteral("video/mp4"), size);
        m.path = dir.filePath(QStringLiteral("clip.mp4"));
        QFile f(m.path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i % 251);
        f.write(bytes);
        written = bytes;
        return m;
    }
    static PelmoraResponse answer(int status, const QByteArray& body, QMap<QString, QString> headers = {})
    {
        PelmoraResponse r;
        r.statusCode = status;
        r.bodyBytes = body;
        r.headers = std::move(headers);
        r.uri = QUrl(QStringLiteral("https://api.pinterest.com/v5/pins"));
        return r;
    }

    QTemporaryDir dir;
    QByteArray written;
    PinterestHosts hosts;
    FakePinterest fake { server, [this] { return time.now(); } };
    std::shared_ptr<AdapterContext> context;
};

TEST_F(PinterestApiTest, EveryRefusalIsWordedByItsStatusCodeAndMessage)
{
    const QString note = QStringLiteral("Sandbox Pins are test Pins: only you can see them, on your own profile. "
                                        "Public Pins need Standard access: click Upgrade on your app card at "
                                        "developers.pinterest.com/apps.");
    const struct {
        int status;
        const char* body;
        bool trial;
        bool video;
        K kind;
        bool retryable;
        QString message;
        bool notAllowed = false;
    } cases[] = {
        { 403, R"({"code": 29, "message": "Trial access only"})", true, false, K::auth, false,
            QStringLiteral(
                "Creating the Pin: your Pinterest app has Trial access, and Pinterest lets Trial apps create "
                "Pins only in its API Sandbox. Reconnect Pinterest to move this account to the sandbox. ")
                + note },
        { 401, R"({"code": "29", "message": ""})", false, false, K::configuration, false,
            QStringLiteral("Creating the Pin: Pinterest says your app has Trial access, but this account was added as "
                           "Standard access. In Accounts, remove this Pinterest account and add it again with Access "
                           "level \"trial\" (or paste a sandbox token). ")
                + note },
        { 403, R"({"code": 1, "message": "Apps with Trial access cannot do this in production"})", true, false, K::auth,
            false,
            QStringLiteral(
                "Creating the Pin: your Pinterest app has Trial access, and Pinterest lets Trial apps create "
                "Pins only in its API Sandbox. Reconnect Pinterest to move this account to the sandbox. ")
                + note },
        { 401, R"({"code": 3, "message": "Not approved"})", true, false, K::configuration, false,
            QStringLiteral("Your Pinterest developer app is not approved yet (Trial access pending or denied). "
                           "Pinterest reviews apps on business days; check developers.pinterest.com/apps and try again "
                           "later.") },
        { 403, R"({"code": 7, "message": "Wrong Consumer Type"})", true, false, K::configuration, false,
            QStringLiteral("Your Pinterest developer app is not approved yet (Trial access pending or denied). "
                           "Pinterest reviews apps on business days; check developers.pinterest.com/apps and try again "
                           "later.") },
        { 400, R"({"code": 1, "message": " Invalid title "})", true, false, K::validation, false,
            QStringLiteral("Creating the Pin: Pinterest rejected the Pin (Invalid title)") },
        { 422, R"({})", true, false, K::validation, false,
            QStringLiteral("Creating the Pin: Pinterest rejected the Pin (HTTP 422)") },
        { 401, R"({"code": 2, "message": "Authentication failed."})", true, true, K::auth, false,
            QStringLiteral("Creating the Pin: Pinterest refused the video Pin (Authentication failed.). Pinterest "
                           "answers 401 when a video Pin has no usable cover image; if reconnecting does not help, set "
                           "a cover image URL for the video.") },
        { 401, R"({"code": 2, "message": "Authentication failed."})", true, false, K::auth, false,
            QStringLiteral("Creating the Pin: your Pinterest sign-in expired or was revoked (Authentication failed.). "
                           "Reconnect Pinterest.") },
        { 403, R"({"code": 403, "message": "Missing scope: pins:write"})", true, false, K::auth, false,
            QStringLiteral("Creating the Pin: PELMORA lacks a Pinterest permission (Missing scope: pins:write). "
                           "Reconnect Pinterest and allow every permission."),
            true },
        { 403, R"({"code": 403, "message": "Forbidden"})", true, false, K::platform, false,
            QStringLiteral("Creating the Pin: Pinterest refused the request (Forbidden)") },
        { 404, R"({"code": 2, "message": "Board not found."})", true, false, K::configuration, false,
            QStringLiteral("Creating the Pin: Pinterest could not find the board or media (Board not found.). "
                           "Reconnect Pinterest and choose an existing board.") },
        { 429, R"({"code": 8, "message": "Too many requests"})", true, false, K::quota, true,
            QStringLiteral("Creating the Pin: Pinterest rate limit reached (Too many requests)") },
        { 503, R"(<html>down</html>)", true, false, K::network, true,
            QStringLiteral("Creating the Pin: Pinterest is having trouble (HTTP 503)") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const PublishError e = PinterestApi::mapFailure(HttpFailure(answer(c.status, c.body)),
            QStringLiteral("Creating the Pin"), PinterestHosts {}, time.now(), c.trial, c.video);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.retryable, c.retryable);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.statusCode, c.status);
        EXPECT_EQ(e.notAllowed.value_or(false), c.notAllowed);
        EXPECT_EQ(e.raw, QString::fromUtf8(c.body));
    }
}

TEST_F(PinterestApiTest, ARateLimitWaitsAsItsHeadsSay)
{
    const struct {
        QMap<QString, QString> headers;
        std::optional<std::chrono::milliseconds> wait;
    } cases[] = {
        { { { QStringLiteral("x-ratelimit-reset"), QStringLiteral("12, 60") } }, 12s },
        { { { QStringLiteral("x-ratelimit-reset"), QStringLiteral("12") },
              { QStringLiteral("retry-after"), QStringLiteral("3") } },
            3s },
        { { { QStringLiteral("x-ratelimit-reset"), QStringLiteral("soon") } }, std::nullopt },
        { {}, std::nullopt },
    };
    for (const auto& c : cases) {
        const PublishError e = PinterestApi::mapFailure(
            HttpFailure(answer(429, "{}", c.headers)), QStringLiteral("Pinterest"), PinterestHosts {}, time.now());
        EXPECT_EQ(e.retryAfter, c.wait);
    }
}

TEST_F(PinterestApiTest, BoardPagesAreReadUntilTheBookmarkEnds)
{
    fake.on("GET", "/boards",
        { fake.fixture(QStringLiteral("boards-list.json"), 200, { { "bookmark", "b2" } }),
            fake.fixture(QStringLiteral("boards-list-last.json")) });
    auto client = api();
    const QList<PinterestBoard> boards = run(client.boards());
    ASSERT_EQ(boards.size(), 3);
    EXPECT_EQ(boards[0].id, u"549755885175");
    EXPECT_EQ(boards[0].name, u"My Recipes!");
    EXPECT_EQ(boards[1].id, u"549755885176"); // a numeric id as its text
    EXPECT_EQ(boards[2].name, u"549755885177"); // no name: named by its id
    const auto requests = fake.requestsTo("/boards", "GET");
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].target, "/v5/boards?page_size=250");
    EXPECT_EQ(requests[1].target, "/v5/boards?page_size=250&bookmark=b2");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer pin-access-1");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
}

TEST_F(PinterestApiTest, ProductionListsTenPagesAtMostAndAnEmptyBookmarkEnds)
{
    fake.on("GET", "/boards", { fake.fixture(QStringLiteral("boards-list.json"), 200, { { "bookmark", "again" } }) });
    auto production = api(false);
    EXPECT_EQ(run(production.boards()).size(), 20);
    EXPECT_EQ(fake.count("/boards", "GET"), 10);

    fake.on("GET", "/boards", { fake.fixture(QStringLiteral("boards-list.json"), 200, { { "bookmark", "" } }) });
    auto sandbox = api(true);
    EXPECT_EQ(run(sandbox.boards()).size(), 2);
    EXPECT_EQ(fake.count("/boards", "GET"), 11);
}

TEST_F(PinterestApiTest, OnlyJpegAndPngAreSentAndWebpIsRefusedBeforeAnyRequest)
{
    const struct {
        const char* type;
        const char* sent;
    } cases[] = { { "image/JPG", "image/jpeg" }, { "image/pjpeg", "image/jpeg" }, { "IMAGE/PNG", "image/png" },
        { "image/webp", nullptr } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const MediaAttachment m = media(QStringLiteral("pic"), QString::fromLatin1(c.type));
        if (c.sent) {
            EXPECT_EQ(PinterestApi::contentTypeOf(m), QString::fromLatin1(c.sent));
            continue;
        }
        try {
            PinterestApi::contentTypeOf(m);
            ADD_FAILURE() << "webp was taken";
        } catch (const AdapterException& e) {
            EXPECT_EQ(e.error().kind, K::validation);
            EXPECT_EQ(e.error().message, u"pic.jpg is image/webp; Pinterest only accepts JPEG or PNG uploads");
        }
    }
    EXPECT_EQ(server.requests().size(), 0);
}

TEST_F(PinterestApiTest, AVideoGoesFromItsFileToTheStorageWithTheSlotsFieldsAndNoSignIn)
{
    const MediaAttachment video = videoFile(300'000);
    // The context's reader is never asked: the file goes as the connection takes it.
    readMedium = [](const MediaAttachment&) -> QByteArray {
        ADD_FAILURE() << "the video was read into memory";
        return {};
    };
    auto client = api();
    const QString id = run(client.uploadVideo(video));
    EXPECT_EQ(id, u"12345");

    const auto registered = fake.bodiesOf("/media");
    ASSERT_EQ(registered.size(), 1);
    EXPECT_EQ(registered[0], (Json { { "media_type", "video" } }));
    const auto stored = fake.storageRequests();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored[0].header("Authorization").isEmpty());
    EXPECT_FALSE(stored[0].body.contains("pin-access-1"));
    const QList<FormPart> parts = multipartOf(stored[0]);
    QStringList names;
    for (const FormPart& p : parts)
        names << p.name;
    EXPECT_EQ(names,
        (QStringList { QStringLiteral("x-amz-date"), QStringLiteral("x-amz-signature"),
            QStringLiteral("x-amz-security-token"), QStringLiteral("x-amz-algorithm"), QStringLiteral("key"),
            QStringLiteral("policy"), QStringLiteral("x-amz-credential"), QStringLiteral("Content-Type"),
            QStringLiteral("file") }));
    ASSERT_FALSE(parts.isEmpty());
    EXPECT_EQ(parts.last().fileName, u"clip.mp4");
    EXPECT_EQ(parts.last().contentType, "video/mp4");
    EXPECT_EQ(parts.last().content, written);
    EXPECT_EQ(fake.count("/media/12345", "GET"), 1);
}

TEST_F(PinterestApiTest, AnUploadAddressThatIsNotSecureNeverGetsTheFile)
{
    fake.on("POST", "/media",
        { fake.FakeNetwork::fixture(
            QStringLiteral("media-create.json"), 201, { { "upload_url", "http://storage.example.com/upload" } }) });
    auto client = api();
    const AdapterException e = failure<AdapterException>(client.uploadVideo(videoFile(1000)));
    EXPECT_EQ(e.error().kind, K::platform);
    EXPECT_TRUE(e.error().message.contains(u"not secure")) << e.error().message.toStdString();
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(PinterestApiTest, TheStoragesRefusalsAreRetryableAndWordedByStatus)
{
    const struct {
        int status;
        K kind;
        const char* message;
    } cases[] = { { 403, K::platform, "Video upload to Pinterest storage was refused (HTTP 403)" },
        { 500, K::network, "Video upload to Pinterest storage failed (HTTP 500)" } };
    for (const auto& c : cases) {
        fake.onStorage({ Behaviour::reply(c.status, "<Error/>") });
        auto client = api();
        const AdapterException e = failure<AdapterException>(client.uploadVideo(videoFile(1000)));
        EXPECT_EQ(e.error().kind, c.kind);
        EXPECT_TRUE(e.error().retryable);
        EXPECT_EQ(e.error().message, QString::fromLatin1(c.message));
        EXPECT_EQ(e.error().statusCode, c.status);
    }
}

TEST_F(PinterestApiTest, ProcessingFailsAfterItsThirdAnswerOrGivesUpAfterSixtyWaits)
{
    fake.on("GET", "/media/12345",
        { fake.FakeNetwork::fixture(QStringLiteral("media-get.json"), 200, { { "status", "registered" } }),
            fake.FakeNetwork::fixture(QStringLiteral("media-get.json"), 200, { { "status", "processing" } }),
            fake.FakeNetwork::fixture(QStringLiteral("media-get.json"), 200, { { "status", "failed" } }) });
    auto client = api();
    const AdapterException failed = failure<AdapterException>(client.uploadVideo(videoFile(1000)));
    EXPECT_EQ(failed.error().kind, K::validation);
    EXPECT_FALSE(failed.error().retryable);
    EXPECT_EQ(failed.error().message,
        u"Pinterest could not process the video (use MP4, H.264/H.265, 4 seconds to 5 minutes)");
    EXPECT_EQ(fake.count("/media/12345", "GET"), 3);

    fake.on("GET", "/media/12345",
        { fake.FakeNetwork::fixture(QStringLiteral("media-get.json"), 200, { { "status", "processing" } }) });
    auto patient = api();
    const AdapterException late = failure<AdapterException>(patient.uploadVideo(videoFile(1000)));
    EXPECT_EQ(late.error().kind, K::platform);
    EXPECT_TRUE(late.error().retryable);
    EXPECT_EQ(late.error().message, u"Pinterest is still processing the video; try publishing again in a few minutes");
    EXPECT_EQ(fake.count("/media/12345", "GET"), 63);
    EXPECT_EQ(context->waitPolls(), 60);
}

TEST_F(PinterestApiTest, APinTakenWithoutAnIdIsAnOutcomeToCheckNotAFailureToRetry)
{
    fake.on("POST", "/pins", { FakePinterest::json(201, R"({"board_id": "549755885175"})") });
    auto client = api();
    const AdapterException e = failure<AdapterException>(client.createPin(Json { { "board_id", "1" } }, true));
    EXPECT_FALSE(e.error().retryable);
    EXPECT_TRUE(e.error().outcomeUnknown.value_or(false));
    EXPECT_EQ(e.error().message,
        u"Pinterest did not return a Pin id. PELMORA could not confirm this. Check Pinterest before retrying.");
}

TEST_F(PinterestApiTest, TheReadersTakeWhatEachAnswerHolds)
{
    const PinterestUser user
        = PinterestApi::userOf(Json::parse(fake.recorded(QStringLiteral("user_account-get.json"))));
    EXPECT_EQ(user.username, u"pelmora_kitchen");
    EXPECT_EQ(user.id, u"549755885175");
    EXPECT_EQ(user.accountType, u"BUSINESS");
    EXPECT_EQ(user.businessName, u"Pelmora Kitchen");
    EXPECT_EQ(PinterestApi::userOf(Json::array()).username, QString());
    const auto slot = PinterestApi::uploadSlotOf(
        Json::parse(fake.recorded(QStringLiteral("media-create.json"), { { "upload_url", "https://s.test/u" } })));
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->mediaId, u"12345");
    EXPECT_EQ(slot->parameters.size(), 8);
    EXPECT_FALSE(PinterestApi::uploadSlotOf(Json { { "media_id", 1 } }));
    // Pinterest writes a Pin's time in UTC without a zone.
    const PinterestPinPage page = PinterestApi::pinPageOf(Json::parse(fake.recorded(
        QStringLiteral("boards-list_pins.json"),
        { { "created_at", "2026-12-30T15:00:00+01:00" }, { "title", "t" }, { "description", "d" }, { "link", "l" } })));
    ASSERT_EQ(page.pins.size(), 2);
    ASSERT_TRUE(page.pins[0].createdAt && page.pins[1].createdAt);
    EXPECT_EQ(
        page.pins[0].createdAt->microsecondsSinceEpoch(), DateTime::utc(2026, 12, 30, 14).microsecondsSinceEpoch());
    EXPECT_EQ(
        page.pins[1].createdAt->microsecondsSinceEpoch(), DateTime::utc(2020, 3, 14, 15).microsecondsSinceEpoch());
    EXPECT_EQ(page.pins[1].link, QString());
    EXPECT_FALSE(page.bookmark);
}

} // namespace
} // namespace pelmora::testing
