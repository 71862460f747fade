// A phone photo in a scheduled post reaches Bluesky fitted, whichever way the run starts: the service
// container over a data folder, with a Bluesky account on the reference PDS on this machine, publishes a due
// post from the in-app scheduler, one from the background task and one from a reminder's publish action,
// and each photo is read back from the server: under 1,000,000 bytes, the aspect kept, the alt text kept,
// no location.
#include "adapters/bluesky/bluesky_adapter.h"
#include "platform/media_library.h"
#include "state/scheduler/app_scheduler.h"
#include "state/scheduler/background_publish.h"
#include "storage/account_repository.h"
#include "storage/post_repository.h"

#include "pds_harness.h"
#include "services_fixture.h"
#include "test_photos.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::waitForTask;

// Builds the services over the base fixture's storage, with an account already connected and its
// secrets saved, so a run finds what it needs by account id. A test then adds due posts with
// scheduleDue and reads uploads back with blob.
class ScheduledPhotoPdsTest : public testing::ServicesTest {
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        pds = std::make_unique<testing::PdsHarness>(QStringList { QStringLiteral("alice") });
        ASSERT_TRUE(pds->failure().empty()) << pds->failure();
        // Nothing but the PDS is ever asked.
        const auto bluesky = std::make_shared<BlueskyAdapter>(BlueskyAdapterOptions {
            QUrl(QStringLiteral("https://bsky.invalid")), QUrl(QStringLiteral("https://video.invalid")), {} });
        AppServices::Options options;
        options.storage = storage;
        options.keychain = std::make_shared<InMemorySecretStore>();
        options.registry = std::make_shared<AdapterRegistry>(QList<std::shared_ptr<PlatformAdapter>> { bluesky });
        services = waitForTask(AppServices::create(false, options));
        built.append(services);
        AppSettings keep = services->settings();
        // The test loads each post again after its run, so published posts must not be cleared
        // away.
        keep.publishedPostRetention = PublishedPostRetention::retainIndefinitely;
        waitForTask(services->saveSettings(keep));

        // This context serves the connection alone. Afterwards the account and its secrets are
        // stored separately under the same id, which is also the id a post's target names.
        AdapterContext context(nullptr, std::make_shared<PelmoraHttp>(), nullptr, {}, {}, AdapterContextOptions {});
        const ConnectInput input = { { QStringLiteral("identifier"), pds->account(0).handle },
            { QStringLiteral("app_password"), pds->account(0).appPassword },
            { QStringLiteral("service"), pds->url().toString() } };
        const ConnectResult connected = waitForTask(bluesky->connect(PlatformTier::openApi, input, context));
        accountId = connected.account.id;
        waitForTask(services->accounts()->upsert(connected.account));
        waitForTask(services->secrets()->write(accountId, connected.secrets));

        camera = testing::withExif(testing::jpegPhoto(6000, 4000, 90), 1, true);
        ASSERT_GT(camera.size(), 5'000'000);
    }
    void TearDown() override
    {
        // The base is torn down while the PDS still exists, so a service that is ending does not
        // lose its server first.
        ServicesTest::TearDown();
        pds.reset();
    }

    /// A post due a minute ago with the phone photo, as a person scheduled it.
    void scheduleDue(const QString& id, const QString& text)
    {
        MediaAttachment photo
            = waitForTask(services->mediaLibrary()->importBytes(camera, QStringLiteral("IMG_0001.jpg")));
        photo.altText = QStringLiteral("The harbour at noon");
        photo.width = 6000;
        photo.height = 4000;
        Post post;
        post.id = id;
        // The text doubles as the mark by which the test finds this post's record on the server.
        post.text = text;
        post.media = { photo };
        // Creation lies an hour back and the due time one minute back, so the post was created
        // before it fell due and is due already.
        post.createdAt = systemClock() - 3600s;
        post.updatedAt = post.createdAt;
        post.status = PostStatus::scheduled;
        post.scheduledAt = systemClock() - 60s;
        PostTarget target;
        target.accountId = accountId;
        post.targets = { target };
        waitForTask(services->posts()->upsert(std::make_shared<const Post>(std::move(post))));
    }

    // Fetches an uploaded file from the PDS by account and content id. If no answer comes within
    // 60 seconds the expectation fails, but the test goes on with whatever bytes have arrived.
    QByteArray blob(const QString& cid)
    {
        QUrl address = pds->url();
        address.setPath(QStringLiteral("/xrpc/com.atproto.sync.getBlob"));
        address.setQuery(QUrlQuery { { QStringLiteral("did"), pds->account(0).did }, { QStringLiteral("cid"), cid } });
        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(QNetworkRequest(address));
        EXPECT_TRUE(testing::waitUntil([&] { return reply->isFinished(); }, 60s));
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return body;
    }

    std::unique_ptr<testing::PdsHarness> pds;
    std::shared_ptr<AppServices> services;
    QString accountId;
    // The original photo, over 5 MB and so well above the 1,000,000 bytes allowed for an upload;
    // each scheduled post imports it anew.
    QByteArray camera;
};

TEST_F(ScheduledPhotoPdsTest, APhotoIsFittedHoweverTheScheduledRunStarts)
{
    // One way of starting a run. The name labels failures and becomes part of the post's text, and
    // run holds the expectation on its own entry point's result.
    struct Way {
        const char* name;
        QString postId;
        std::function<void()> run;
    };
    // It captures nothing, so the coroutine does not depend on the lambda object staying alive.
    const DeviceMayPublish always = [](PostPtr) -> QCoro::Task<bool> { co_return true; };
    const Way ways[] = {
        { "the in-app scheduler", QStringLiteral("sweep"),
            [&] {
                AppSchedulerSetup setup;
                setup.services = services;
                setup.mayPublish = always;
                AppScheduler scheduler(std::move(setup));
                EXPECT_EQ(waitForTask(scheduler.runDue()).size(), 1);
            } },
        { "the background task", QStringLiteral("background"),
            [&] { EXPECT_EQ(waitForTask(publishDueHeadless(services, HeadlessPublishing { always })), 1); } },
        { "a reminder's publish action", QStringLiteral("reminder"),
            [&] {
                // This entry point publishes one post by its id and reports success, while the
                // other two look for due posts themselves and report how many they handled.
                EXPECT_TRUE(waitForTask(
                    publishOneHeadless(services, QStringLiteral("reminder"), HeadlessPublishing { always })));
            } },
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const QString text = QStringLiteral("Published by ") + QString::fromLatin1(way.name);
        // Each post is stored just before its own run, so one post is due at a time. The
        // background task's count of 1 therefore also shows that the post published before it is
        // not taken again.
        scheduleDue(way.postId, text);
        way.run();

        const PostPtr after = waitForTask(services->posts()->get(way.postId));
        ASSERT_TRUE(after);
        ASSERT_EQ(after->targets.size(), 1);
        EXPECT_EQ(after->targets[0].status, TargetStatus::published);
        // The stored post holds the fitted copy, and the target points at it.
        ASSERT_EQ(after->media.size(), 2);
        // The original stays first and the fitted copy is added behind it.
        const MediaAttachment& copy = after->media[1];
        EXPECT_TRUE(copy.extras->generated);
        EXPECT_EQ(copy.extras->derivedFrom, after->media[0].id);
        // The target names the copy alone, which is why one image goes out although the post holds
        // two.
        EXPECT_EQ(after->targets[0].overrides->mediaIds, QStringList { copy.id });

        // The account gathers a record from each way, so the record of this run is picked by its
        // text.
        Json record;
        for (const Json& r : pds->command({ { "cmd", "listRecords" }, { "did", pds->account(0).did } })) {
            if (r["value"]["text"] == text.toStdString())
                record = r;
        }
        ASSERT_TRUE(record.is_object()) << "no record of the run";
        const Json& images = record["value"]["embed"]["images"];
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0]["alt"], "The harbour at noon");
        const QByteArray upload = blob(images[0]["image"]["ref"]["$link"].get<QString>());
        EXPECT_LE(upload.size(), 1'000'000);
        // Equal sizes tie the upload to the stored copy: the file was not fitted a second time on
        // its way out.
        EXPECT_EQ(upload.size(), copy.sizeBytes);
        const auto seen = testing::identify(upload);
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->format, QStringLiteral("JPEG"));
        // 6000 by 4000 is 1.5. Whole pixels can miss that slightly, as 2000 by 1333 gives 1.5004,
        // and the tolerance allows for it.
        EXPECT_NEAR(static_cast<double>(seen->width) / seen->height, 1.5, 0.005);
        EXPECT_TRUE(seen->exif.isEmpty()) << seen->exif.toStdString();
    }
}

} // namespace
} // namespace pelmora
