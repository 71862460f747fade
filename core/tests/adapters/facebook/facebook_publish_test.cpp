#include "facebook_fixture.h"

#include "http/network_transport.h"
#include "model/post_placement.h"
#include "observed_transport.h"
#include "test_tls.h"

#include <QFile>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::FakeGraphServer;
using testing::operator<<;

const QByteArray pageId = "204000000000001";

class FacebookPublishTest : public testing::FacebookTest {
protected:
    testing::Behaviour created(const char* name, std::map<QByteArray, QByteArray> values) const
    {
        return fake.fixture(QString::fromLatin1(name), 200, std::move(values));
    }
    QMap<QString, QString> sent(const QByteArray& edge, int index = 0) const
    {
        const auto requests = fake.requestsTo(pageId + '/' + edge);
        if (index >= requests.size()) {
            ADD_FAILURE() << "no request " << index << " to " << edge.toStdString();
            return {};
        }
        return FakeGraphServer::fieldsOf(requests[index]);
    }
    static PostVariant scheduled(PostVariant v, const DateTime& at)
    {
        v.scheduledAt = at;
        return v;
    }
};

TEST_F(FacebookPublishTest, ATextPostKeepsItsLinkApartForThePreview)
{
    fake.on(pageId + "/feed", { created("graph-api_reference_page_feed", { { "id", pageId + "_900" } }) });
    const PublishResult r = publish(post(QStringLiteral("Hello Page"), QStringLiteral(" https://127.0.0.1:9/a ")));
    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    EXPECT_EQ(r.remoteId, QStringLiteral("204000000000001_900"));
    EXPECT_EQ(r.remoteUrl, QStringLiteral("http://127.0.0.1:1/204000000000001/posts/900"));
    const auto fields = sent("feed");
    EXPECT_EQ(fields.value(QStringLiteral("message")), QStringLiteral("Hello Page"));
    EXPECT_EQ(fields.value(QStringLiteral("link")), QStringLiteral("https://127.0.0.1:9/a"));
    EXPECT_EQ(fields.value(QStringLiteral("access_token")), QStringLiteral("EAAPageToken1"));
    EXPECT_EQ(fields.value(QStringLiteral("appsecret_proof")),
        appSecretProof(QStringLiteral("EAAPageToken1"), QStringLiteral("app-secret-1")));
}

TEST_F(FacebookPublishTest, APhotoCarriesTheLinkInItsCaption)
{
    fake.on(pageId + "/photos",
        { created("graph-api_reference_page_photos", { { "id", "777" }, { "post", pageId + "_901" } }) });
    PostVariant v = post(QStringLiteral("Look"), QStringLiteral("https://127.0.0.1:9/a"));
    v.media = { media(QStringLiteral("p1"), QStringLiteral("image/jpeg"), 1000, QStringLiteral(" A harbour ")) };
    const PublishResult r = publish(v);
    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    // Both ids come back: the post's is the one to keep.
    EXPECT_EQ(r.remoteId, QStringLiteral("204000000000001_901"));
    const auto fields = sent("photos");
    EXPECT_EQ(fields.value(QStringLiteral("caption")), QStringLiteral("Look\n\nhttps://127.0.0.1:9/a"));
    EXPECT_EQ(fields.value(QStringLiteral("alt_text_custom")), QStringLiteral("A harbour"));
    const auto parts = testing::multipartOf(fake.requestsTo(pageId + "/photos").first());
    const auto source = std::find_if(parts.cbegin(), parts.cend(), [](const auto& p) { return p.name == u"source"; });
    ASSERT_NE(source, parts.cend());
    EXPECT_EQ(source->fileName, QStringLiteral("p1.jpg"));
    EXPECT_EQ(source->content.size(), 1000);

    // A text that already holds the link gets nothing appended.
    v.text = QStringLiteral("Look at https://127.0.0.1:9/a");
    v.link = QStringLiteral("https://127.0.0.1:9/a");
    EXPECT_EQ(FacebookAdapter::withLink(v.text, v.link), v.text);
}

TEST_F(FacebookPublishTest, ScheduledPhotosAreHeldByFacebook)
{
    fake.on(pageId + "/photos",
        { created("graph-api_reference_photo", { { "id", "801" } }),
            created("graph-api_reference_photo", { { "id", "802" } }) });
    fake.on(pageId + "/feed", { created("graph-api_reference_page_feed", { { "id", pageId + "_902" } }) });
    const DateTime at = time.clock()().add(std::chrono::hours(2));
    PostVariant v = scheduled(post(QStringLiteral("Later")), at);
    v.media = { media(QStringLiteral("p1")), media(QStringLiteral("p2")) };
    const PublishResult r = publish(v);
    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    EXPECT_EQ(r.extras->scheduledFor, at);
    EXPECT_FALSE(r.publishedAt);
    for (int i = 0; i < 2; ++i) {
        const auto photo = sent("photos", i);
        EXPECT_EQ(photo.value(QStringLiteral("published")), QStringLiteral("false"));
        EXPECT_EQ(photo.value(QStringLiteral("temporary")), QStringLiteral("true"));
    }
    const auto feed = sent("feed");
    EXPECT_EQ(feed.value(QStringLiteral("attached_media[0]")), QStringLiteral(R"({"media_fbid":"801"})"));
    EXPECT_EQ(feed.value(QStringLiteral("attached_media[1]")), QStringLiteral(R"({"media_fbid":"802"})"));
    EXPECT_EQ(feed.value(QStringLiteral("published")), QStringLiteral("false"));
    EXPECT_EQ(
        feed.value(QStringLiteral("scheduled_publish_time")), QString::number(at.microsecondsSinceEpoch() / 1'000'000));
    EXPECT_EQ(feed.value(QStringLiteral("unpublished_content_type")), QStringLiteral("SCHEDULED"));
    EXPECT_EQ(fake.count(pageId + "/photos"), 2);

    // Unscheduled, the photos are not temporary.
    PostVariant now = v;
    now.scheduledAt.reset();
    ASSERT_TRUE(publish(now).success);
    EXPECT_FALSE(sent("photos", 2).contains(QStringLiteral("temporary")));
    EXPECT_FALSE(sent("feed", 1).contains(QStringLiteral("unpublished_content_type")));
}

TEST_F(FacebookPublishTest, RefusesWhatFacebookWouldRefuseBeforeSendingAnything)
{
    struct Case {
        std::function<PostVariant()> variant;
        QString message;
    };
    const DateTime now = time.clock()();
    const QList<Case> cases = {
        { [] {
             PostVariant v = post(QStringLiteral("Mixed"));
             v.media = { media(QStringLiteral("p1")), media(QStringLiteral("p2")),
                 media(QStringLiteral("v1"), QStringLiteral("video/mp4")) };
             return v;
         },
            QStringLiteral("Facebook posts take one video and no photos alongside it.") },
        { [now] { return scheduled(post(QStringLiteral("Soon")), now.add(8min)); },
            QStringLiteral("Facebook can only schedule posts at least 10 minutes ahead.") },
        { [now] { return scheduled(post(QStringLiteral("Far")), now.add(std::chrono::hours(24 * 31))); },
            QStringLiteral("Facebook schedules posts up to 30 days ahead.") },
    };
    for (const Case& c : cases) {
        const PublishResult r = publish(c.variant());
        ASSERT_FALSE(r.success);
        EXPECT_EQ(r.error->message, c.message);
        EXPECT_EQ(r.error->kind, PublishErrorKind::validation);
    }
    EXPECT_EQ(fake.count(pageId + "/photos"), 0);
    EXPECT_EQ(fake.count(pageId + "/videos"), 0);
    EXPECT_EQ(fake.count(pageId + "/feed"), 0);

    // A time already past is posted at once.
    fake.on(pageId + "/feed", { created("graph-api_reference_page_feed", { { "id", "903" } }) });
    const PublishResult late = publish(scheduled(post(QStringLiteral("Late")), now.add(-5min)));
    ASSERT_TRUE(late.success);
    EXPECT_TRUE(late.publishedAt);
    EXPECT_EQ(late.remoteUrl, QStringLiteral("http://127.0.0.1:1/903"));
    EXPECT_FALSE(sent("feed").contains(QStringLiteral("scheduled_publish_time")));
}

TEST_F(FacebookPublishTest, AVideoIsTitledByItsOptionOrThePostsTitle)
{
    fake.on(pageId + "/videos", { created("graph-api_reference_page_videos", { { "id", "555" } }) });
    PostVariant v = post(QStringLiteral("Watch"));
    v.title = QStringLiteral("The post title");
    v.media = { media(QStringLiteral("v1"), QStringLiteral("video/mp4"), 3 * 1048576) };
    const PublishResult r = publish(v);
    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    EXPECT_EQ(r.remoteUrl, QStringLiteral("http://127.0.0.1:1/204000000000001/videos/555"));
    EXPECT_EQ(sent("videos").value(QStringLiteral("title")), QStringLiteral("The post title"));
    EXPECT_EQ(sent("videos").value(QStringLiteral("description")), QStringLiteral("Watch"));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Uploading video (3.0 MB)")));

    v.extra["videoTitle"] = " Own title ";
    ASSERT_TRUE(publish(v).success);
    EXPECT_EQ(sent("videos", 1).value(QStringLiteral("title")), QStringLiteral("Own title"));
    v.extra = Json::object();
    v.title.reset();
    ASSERT_TRUE(publish(v).success);
    EXPECT_FALSE(sent("videos", 2).contains(QStringLiteral("title")));
}

// A video attached from disk is the "source" part as its file holds it, never read whole into memory.
TEST_F(FacebookPublishTest, AVideoOnDiskGoesFromItsFileWithoutBeingReadWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray content(300'000, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 11 % 253);
    MediaAttachment video = media(QStringLiteral("v2"), QStringLiteral("video/mp4"), content.size());
    video.path = dir.filePath(QStringLiteral("clip.mp4"));
    QFile file(video.path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    readMedium = [](const MediaAttachment& m) {
        ADD_FAILURE() << "read whole: " << m.id.toStdString();
        return QByteArray();
    };
    fake.on(pageId + "/videos", { created("graph-api_reference_page_videos", { { "id", "556" } }) });
    PostVariant v = post(QStringLiteral("Watch"));
    v.media = { video };
    const PublishResult r = publish(v);
    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    const auto requests = fake.requestsTo(pageId + "/videos");
    ASSERT_EQ(requests.size(), 1);
    const QList<testing::FormPart> parts = testing::multipartOf(requests.first());
    const auto source = std::find_if(parts.cbegin(), parts.cend(), [](const auto& p) { return p.name == u"source"; });
    ASSERT_NE(source, parts.cend());
    EXPECT_EQ(source->fileName, QStringLiteral("v2.mp4"));
    EXPECT_EQ(source->contentType, "video/mp4");
    EXPECT_TRUE(source->content == content) << "the Graph API got other bytes";
}

TEST_F(FacebookPublishTest, RefusalsKeepNothingHalfPostedAndSayWhatHappened)
{
    struct Case {
        QByteArray code;
        int status;
        QList<std::pair<QByteArray, QByteArray>> headers;
        PublishErrorKind kind;
        bool retryable;
        bool notAllowed;
        std::optional<std::chrono::milliseconds> wait;
    };
    const QByteArray usage = R"({"204000000000001":[{"type":"pages","estimated_time_to_regain_access":12}]})";
    const QList<Case> cases = {
        // A Page token without the right permission is a refusal of a right, not a broken sign-in.
        { "200", 403, {}, PublishErrorKind::auth, false, true, std::nullopt },
        { "190", 400, {}, PublishErrorKind::auth, false, false, std::nullopt },
        { "4", 400, { { "X-App-Usage", R"({"call_count":100})" } }, PublishErrorKind::quota, true, false,
            std::nullopt },
        { "17", 400, { { "X-Business-Use-Case-Usage", usage } }, PublishErrorKind::quota, true, false, 12min },
        { "32", 429, { { "X-Business-Use-Case-Usage", usage } }, PublishErrorKind::quota, true, false, 12min },
    };
    for (const Case& c : cases) {
        fake.on(pageId + "/feed", { fake.error(c.status, c.code, {}, "Refused", c.headers) });
        const PublishResult r = publish(post(QStringLiteral("Hello")));
        ASSERT_FALSE(r.success) << c.code.toStdString();
        EXPECT_EQ(r.error->kind, c.kind) << c.code.toStdString();
        EXPECT_EQ(r.error->retryable, c.retryable) << c.code.toStdString();
        EXPECT_EQ(r.error->notAllowed.value_or(false), c.notAllowed) << c.code.toStdString();
        EXPECT_EQ(r.error->retryAfter, c.wait) << c.code.toStdString();
        EXPECT_TRUE(r.error->message.startsWith(QStringLiteral("Facebook: Refused (#") + QString::fromLatin1(c.code)))
            << r.error->message.toStdString();
        EXPECT_FALSE(r.error->outcomeUnknown.value_or(false)) << c.code.toStdString();
    }
}

TEST_F(FacebookPublishTest, AccountsThatCannotPostSaySo)
{
    EXPECT_EQ(publish(post(QStringLiteral("x")), handoffAccount()).error->kind, PublishErrorKind::unsupported);
    const PublishResult noPage = publish(post(QStringLiteral("x")), account({ { "page_id", "" } }));
    EXPECT_EQ(noPage.error->message, QStringLiteral("No Facebook Page selected; reconnect the account."));
    EXPECT_EQ(noPage.error->kind, PublishErrorKind::configuration);
    const PublishResult noToken
        = publish(post(QStringLiteral("x")), account(), { { QStringLiteral("app_secret"), QStringLiteral("s") } });
    EXPECT_EQ(noToken.error->message, QStringLiteral("No Facebook Page token stored; reconnect the account."));
    auto context = makeContext();
    EXPECT_THROW(run(adapter->refreshSecrets(account(), {}, *context)), AdapterException);
    EXPECT_FALSE(run(adapter->refreshSecrets(account(), secrets(), *context)));
}

TEST_F(FacebookPublishTest, AFailedStoryFrameSaysWhatIsAlreadyLive)
{
    fake.on(pageId + "/feed", { created("graph-api_reference_page_feed", { { "id", pageId + "_910" } }) });
    fake.on(pageId + "/photos",
        { created("graph-api_reference_photo", { { "id", "821" } }),
            created("graph-api_reference_photo", { { "id", "822" } }) });
    fake.on(pageId + "/photo_stories",
        { created("graph-api_reference_page_photo-stories", { { "post", "931" } }),
            fake.error(500, "2", {}, "Service temporarily unavailable") });
    PostVariant v = post(QStringLiteral("Post and story"));
    v.extra = extraWithPlacement(Json::object(), PostPlacement::feedAndStory);
    v.storyMedia = { media(QStringLiteral("s1")), media(QStringLiteral("s2")) };
    const PublishResult r = publish(v);
    ASSERT_FALSE(r.success);
    EXPECT_EQ(r.remoteId, QStringLiteral("204000000000001_910"));
    EXPECT_EQ(r.remoteUrl, QStringLiteral("http://127.0.0.1:1/204000000000001/posts/910"));
    EXPECT_EQ(r.extras->additionalRemoteIds, QStringList { QStringLiteral("931") });
    EXPECT_FALSE(r.error->retryable);
    EXPECT_EQ(r.error->message.toStdString(),
        std::string("Publishing story frame 2 of 2 failed: Facebook: Service temporarily unavailable (#2). the Page "
                    "post and 1 story frame are already live on Facebook (204000000000001_910, 931); post the rest "
                    "by hand."));
    EXPECT_EQ(fake.count(pageId + "/feed"), 1);
    EXPECT_EQ(fake.count(pageId + "/photo_stories"), 2);
}

TEST_F(FacebookPublishTest, AStoryAloneNeedsNothingLiveToFailPlainly)
{
    fake.on(pageId + "/photos", { created("graph-api_reference_photo", { { "id", "841" } }) });
    fake.on(pageId + "/photo_stories", { fake.json(200, R"({"success":true})") });
    PostVariant v = post(QString());
    v.extra = extraWithPlacement(Json::object(), PostPlacement::story);
    v.media = { media(QStringLiteral("s1")) };
    const PublishResult one = publish(v, account({ { "page_url", "https://www.facebook.com/PelmoraTestPage" } }));
    ASSERT_TRUE(one.success) << one.error->message.toStdString();
    // No post id in the answer: the photo's id stands for the story.
    EXPECT_EQ(one.remoteId, QStringLiteral("841"));
    EXPECT_EQ(one.remoteUrl, QStringLiteral("https://www.facebook.com/PelmoraTestPage"));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Uploading the story")));
    EXPECT_EQ(fake.count(pageId + "/feed"), 0);

    fake.on(pageId + "/photo_stories", { fake.error(400, "100", {}, "Invalid photo") });
    const PublishResult failed = publish(v);
    ASSERT_FALSE(failed.success);
    EXPECT_FALSE(failed.remoteId);
    EXPECT_EQ(failed.error->message, QStringLiteral("Facebook: Invalid photo (#100)"));
}

TEST_F(FacebookPublishTest, AStoryVideoNeedsASecureUploadAddress)
{
    fake.on(pageId + "/video_stories",
        { created("graph-api_reference_page_video-stories_start",
            { { "id", "861" }, { "upload", "http://127.0.0.1:1/up" } }) });
    PostVariant v = post(QString());
    v.extra = extraWithPlacement(Json::object(), PostPlacement::story);
    v.media = { media(QStringLiteral("s1"), QStringLiteral("video/mp4"), 2048) };
    const PublishResult r = publish(v);
    ASSERT_FALSE(r.success);
    EXPECT_EQ(r.error->message,
        QStringLiteral("Facebook named an upload address for the story video outside its own secure addresses "
                       "(127.0.0.1), so PELMORA did not send your sign-in there."));
    EXPECT_EQ(sent("video_stories").value(QStringLiteral("upload_phase")), QStringLiteral("start"));
}

/// Facebook's video upload host on loopback, over TLS with a certificate of the test authority: keeps each
/// request whole (head and body, by its Content-Length) and answers as the upload host does.
class SecureUploadHost : public QObject {
public:
    struct Received {
        QByteArray head;
        QByteArray body;
        QByteArray header(const QByteArray& name) const
        {
            for (const QByteArray& line : head.split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                    return line.mid(colon + 1).trimmed();
            }
            return {};
        }
    };

    explicit SecureUploadHost(const testing::TestTls& tls)
    {
        m_server.setSslConfiguration(tls.serverSide());
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    Received r { buffer->left(end), buffer->mid(end + 4) };
                    if (r.body.size() < r.header("content-length").toLongLong())
                        return;
                    received.append(r);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 16\r\n"
                                  "Connection: close\r\n\r\n{\"success\":true}");
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QByteArray url(const QByteArray& path) const
    {
        return "https://127.0.0.1:" + QByteArray::number(m_server.serverPort()) + path;
    }
    QList<Received> received;

private:
    QSslServer m_server;
};

// The whole road of a video story, the upload host over real TLS included: start, the bytes to the upload
// address with the Page token, then finish inside the create step.
TEST_F(FacebookPublishTest, AStoryVideoGoesUpOverTlsAndIsPublished)
{
    const testing::TestTls tls = testing::TestTls::make();
    ASSERT_TRUE(tls.failure.empty()) << tls.failure;
    SecureUploadHost upload(tls);
    // Only this test's client trusts the test authority.
    testing::TrustingNetworkAccessManager manager(tls.authority);
    HttpClientSetup setup;
    setup.transport = std::make_shared<testing::ObservedTransport>(
        std::make_shared<NetworkTransport>(&manager, tls.clientSide()), hooks);
    setup.delay = time.delay();
    setup.clock = time.clock();
    http = std::make_shared<PelmoraHttp>(std::move(setup));

    fake.on(pageId + "/video_stories",
        { created("graph-api_reference_page_video-stories_start",
              { { "id", "871" }, { "upload", upload.url("/video-upload/v25.0/871") } }),
            created("graph-api_reference_page_video-stories_finish", { { "post", "972" } }) });
    PostVariant v = post(QString());
    v.extra = extraWithPlacement(Json::object(), PostPlacement::story);
    MediaAttachment video = media(QStringLiteral("s1"), QStringLiteral("video/mp4"), 1'572'864);
    QByteArray bytes(1'572'864, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    files[video.path] = bytes;
    v.media = { video };
    const PublishResult r = publish(v, account({ { "page_url", "https://www.facebook.com/PelmoraTestPage" } }));

    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    EXPECT_EQ(r.remoteId, QStringLiteral("972"));
    EXPECT_EQ(r.remoteUrl, QStringLiteral("https://www.facebook.com/PelmoraTestPage"));
    ASSERT_EQ(upload.received.size(), 1);
    const SecureUploadHost::Received& sentBytes = upload.received.first();
    EXPECT_TRUE(sentBytes.head.startsWith("POST /video-upload/v25.0/871 ")) << sentBytes.head.toStdString();
    EXPECT_EQ(sentBytes.header("authorization"), "OAuth EAAPageToken1");
    EXPECT_EQ(sentBytes.header("offset"), "0");
    EXPECT_EQ(sentBytes.header("file_size"), "1572864");
    EXPECT_TRUE(sentBytes.body == bytes) << "the upload host got other bytes";
    EXPECT_EQ(sent("video_stories", 0).value(QStringLiteral("upload_phase")), QStringLiteral("start"));
    EXPECT_EQ(sent("video_stories", 1).value(QStringLiteral("upload_phase")), QStringLiteral("finish"));
    EXPECT_EQ(sent("video_stories", 1).value(QStringLiteral("video_id")), QStringLiteral("871"));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Uploading the story (1.5 MB)"))) << statuses.join(u'|').toStdString();
    EXPECT_TRUE(statuses.contains(QStringLiteral("Publishing the story"))) << statuses.join(u'|').toStdString();
    http = makeClient(); // nothing is left on the manager that goes now
}

TEST_F(FacebookPublishTest, CancellingAHeldPostThatIsGoneSucceedsQuietly)
{
    PublishResult held
        = PublishResult::scheduled(QStringLiteral("204000000000001_950"), time.clock()().add(std::chrono::hours(3)));
    auto context = makeContext();
    const QList<testing::Behaviour> answers = { fake.json(200, R"({"success":true})"), fake.json(404, "{}"),
        fake.error(400, "100", "33", "Unsupported delete request") };
    for (const auto& answer : answers) {
        fake.on(pageId + "_950", { answer }, "DELETE");
        EXPECT_NO_THROW(run(adapter->cancelScheduled(held, account(), secrets(), *context)));
    }
    fake.on(pageId + "_950", { fake.error(400, "190", "463", "Session has expired") }, "DELETE");
    try {
        run(adapter->cancelScheduled(held, account(), secrets(), *context));
        ADD_FAILURE() << "an expired sign-in removed the post";
    } catch (const AdapterException& e) {
        EXPECT_TRUE(
            e.error().message.startsWith(QStringLiteral("Removing the scheduled post: Facebook: Session has expired")));
        EXPECT_EQ(e.error().kind, PublishErrorKind::auth);
    }
    PublishResult unknown = held;
    unknown.remoteId.reset();
    try {
        run(adapter->cancelScheduled(unknown, account(), secrets(), *context));
        ADD_FAILURE();
    } catch (const AdapterException& e) {
        EXPECT_TRUE(e.error().message.contains(QStringLiteral("Meta Business Suite > Planner")));
    }
}

TEST_F(FacebookPublishTest, PlansOneSlotPerMediumAndAStepPerPart)
{
    PostVariant v = post(QStringLiteral("x"));
    v.media = { media(QStringLiteral("p1")) };
    v.storyMedia = { media(QStringLiteral("s1")), media(QStringLiteral("s2")) };
    v.extra = extraWithPlacement(Json::object(), PostPlacement::feedAndStory);
    const ProgressShape both = adapter->progressShape(v);
    ASSERT_EQ(both.slots.size(), 3);
    EXPECT_EQ(both.slots[0].key, QStringLiteral("feed:p1"));
    EXPECT_EQ(both.slots[2].key, QStringLiteral("story:s2"));
    EXPECT_EQ(both.steps, 3);
    EXPECT_TRUE(both.interleaved);
    v.extra = extraWithPlacement(Json::object(), PostPlacement::story);
    EXPECT_EQ(adapter->progressShape(v).steps, 2);
    v.extra = Json::object();
    EXPECT_EQ(adapter->progressShape(v).steps, 1);
    EXPECT_EQ(adapter->progressShape(v).slots.size(), 1);
}

} // namespace
} // namespace pelmora
