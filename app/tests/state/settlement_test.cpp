#include "state/app_services.h"

#include "platform/app_storage.h"
#include "platform/debug_console.h"
#include "platform/notification_service.h"
#include "state/results/unseen_results.h"
#include "storage/secret_store.h"

#include "data_folder.h"
#include "manual_clock.h"
#include "settling_fixture.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace settlement_test {

using namespace std::chrono_literals;
using testing::waitForTask;

using testing::settleNow;

// Keeps the notices the container shows.
class NoticeRecorder final : public NotificationService {
public:
    NoticeRecorder()
        : NotificationService(nullptr)
    { }
    QList<ResultNotice> shown;
    QCoro::Task<void> showResults(QList<ResultNotice> notices) override
    {
        shown += notices;
        co_return;
    }
    QCoro::Task<void> cancelPostNotifications(QString, QStringList) override { co_return; }
};

// The data folder, except that deleting the named media files fails.
class RefusingStorage final : public AppStorage {
public:
    RefusingStorage(std::shared_ptr<AppStorage> inner)
        : m_inner(std::move(inner))
    { }
    QStringList refused;
    QString root() const override { return m_inner->root(); }
    QCoro::Task<std::optional<Json>> readJson(QString name) override { return m_inner->readJson(name); }
    QCoro::Task<void> writeJson(QString name, Json document) override { return m_inner->writeJson(name, document); }
    QCoro::Task<QString> saveMedia(QString id, QString extension, QByteArray bytes) override
    {
        return m_inner->saveMedia(id, extension, bytes);
    }
    QCoro::Task<QByteArray> readMedia(QString path) override { return m_inner->readMedia(path); }
    QCoro::Task<void> deleteMedia(QString path) override
    {
        if (refused.contains(QFileInfo(path).fileName()))
            throw std::runtime_error("The file is in use");
        auto deleting = m_inner->deleteMedia(path);
        co_await std::move(deleting);
    }
    QCoro::Task<std::int64_t> mediaBytes() override { return m_inner->mediaBytes(); }

private:
    std::shared_ptr<AppStorage> m_inner;
};

class SettlementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        storage = std::make_shared<RefusingStorage>(waitForTask(openAppStorage(folder.path())));
        AppServices::Options o;
        o.storage = storage;
        o.keychain = std::make_shared<InMemorySecretStore>();
        o.notifications = notices;
        o.clock = clock.clock();
        services = waitForTask(AppServices::create(false, o));
        const ConnectedAccount account = testing::settlingAccount();
        waitForTask(services->accounts()->upsert(account));
    }
    void TearDown() override { services->dispose(); }

    PostTarget target(const char* accountId, TargetStatus status, std::optional<DateTime> lastAttemptAt = {})
    {
        return testing::settlingTarget(accountId, status, lastAttemptAt);
    }

    PostPtr store(const char* id, PostStatus status, QList<PostTarget> targets, DateTime updatedAt = settleNow,
        MediaList media = {}, QString text = {})
    {
        auto ptr = testing::settlingPost(id, status, std::move(targets), updatedAt, std::move(media), std::move(text));
        waitForTask(services->posts()->upsert(ptr));
        return ptr;
    }

    PostPtr stored(const char* id) { return waitForTask(services->posts()->get(QString::fromUtf8(id))); }

    /// Journal entries as another run wrote them.
    void journalOf(const Json& entries)
    {
        waitForTask(storage->writeJson(QStringLiteral("publish-journal.json"), entries));
    }
    static Json entry(
        const QString& owner, DateTime heartbeatAt, std::optional<QString> process = {}, QStringList unsaved = {})
    {
        return testing::journalEntryOf(owner, heartbeatAt, std::move(process), std::move(unsaved));
    }
    QStringList journalIds() { return waitForTask(services->journal()->entries()).keys(); }

    QString mediaFile(const QString& name, DateTime modified)
    {
        return testing::writeMediaFile(folder.filePath(QStringLiteral("media/") + name), modified);
    }
    bool exists(const QString& path) { return QFile::exists(path); }

    void retention(PublishedPostRetention value)
    {
        AppSettings settings = services->settings();
        settings.publishedPostRetention = value;
        waitForTask(services->saveSettings(settings));
    }

    const PublishError& errorOf(const PostPtr& post, int index) { return *post->targets[index].result->error; }

    testing::DataFolder folder;
    testing::ManualClock clock { settleNow };
    std::shared_ptr<RefusingStorage> storage;
    std::shared_ptr<NoticeRecorder> notices = std::make_shared<NoticeRecorder>();
    std::shared_ptr<AppServices> services;
};

// The settling itself is the data folder lifecycle's (core/tests/data_folder); these tests check what the
// container hands it: its stores and storage, its settings, its notices and the debug console.

TEST_F(SettlementTest, ARecoveredRunIsAnnouncedAndKeptForWhileYouWereAway)
{
    store("dead", PostStatus::publishing, { target("m1", TargetStatus::publishing) });
    journalOf({ { "dead", entry(QStringLiteral("o2"), settleNow - 600s - 1ms) } });
    EXPECT_EQ(waitForTask(services->recoverInterruptedPublishing()), 1);
    EXPECT_EQ(stored("dead")->status, PostStatus::failed);
    EXPECT_EQ(errorOf(stored("dead"), 0).message, AppServices::defaultInterruptedMessage);

    ASSERT_EQ(notices->shown.size(), 1);
    EXPECT_EQ(notices->shown[0].id, QStringLiteral("result:dead"));
    EXPECT_EQ(notices->shown[0].title, QStringLiteral("Posting stopped"));
    EXPECT_EQ(notices->shown[0].body, AppServices::defaultInterruptedMessage);
    const auto unseen = waitForTask(UnseenResults(storage).read());
    ASSERT_EQ(unseen.entries.size(), 1);
    EXPECT_EQ(unseen.entries[0],
        (UnseenResult { QStringLiteral("dead"), settleNow, QStringLiteral("Posting stopped"),
            { AppServices::defaultInterruptedMessage } }));

    // Without "notifyOnPublish" a settled run is not announced.
    AppSettings quiet = services->settings();
    quiet.notifyOnPublish = false;
    waitForTask(services->saveSettings(quiet));
    store("later", PostStatus::publishing, { target("m1", TargetStatus::publishing) });
    journalOf({ { "later", entry(QStringLiteral("o3"), settleNow - 1h) } });
    EXPECT_EQ(waitForTask(services->recoverInterruptedPublishing()), 1);
    EXPECT_EQ(notices->shown.size(), 1);
}

TEST_F(SettlementTest, RetentionFollowsTheCurrentSetting)
{
    store("all", PostStatus::published, { target("m1", TargetStatus::published) });
    store("old", PostStatus::published, { target("m1", TargetStatus::published) }, settleNow - 3650 * 24h);
    EXPECT_TRUE(waitForTask(services->discardIfComplete(QStringLiteral("all"))));
    EXPECT_FALSE(stored("all"));

    retention(PublishedPostRetention::retainIndefinitely);
    EXPECT_FALSE(waitForTask(services->discardIfComplete(QStringLiteral("old"))));
    EXPECT_EQ(waitForTask(services->applyRetention()), 0);
    retention(PublishedPostRetention::retainThirtyDays);
    EXPECT_EQ(waitForTask(services->applyRetention()), 1);
    EXPECT_FALSE(stored("old"));
}

TEST_F(SettlementTest, TheSweepWorksOnTheContainersDataFolder)
{
    const QString unused = mediaFile(QStringLiteral("unused.jpg"), settleNow - 1h);
    const QString drafted = mediaFile(QStringLiteral("drafted.png"), settleNow - 1h);
    const QString stuck = mediaFile(QStringLiteral("stuck.jpg"), settleNow - 1h);
    const QString young = mediaFile(QStringLiteral("young.jpg"), settleNow - 1s);
    waitForTask(
        storage->writeJson(QStringLiteral("composer.json"), Json::parse(R"({"media": [{"path": "x/drafted.png"}]})")));
    storage->refused = { QStringLiteral("stuck.jpg") };

    DebugConsoleCapture console;
    EXPECT_EQ(waitForTask(services->deleteUnreferencedMedia()), 1);
    EXPECT_FALSE(exists(unused));
    EXPECT_TRUE(exists(drafted));
    EXPECT_TRUE(exists(stuck));
    EXPECT_TRUE(exists(young));
    EXPECT_TRUE(console.printed(QStringLiteral("Could not delete ") + stuck + QStringLiteral(": The file is in use")));
}

TEST_F(SettlementTest, SkippedHandoffsBecomeSkippedAndCanFinishThePost)
{
    store("p1", PostStatus::partial,
        { target("m1", TargetStatus::published), target("h1", TargetStatus::awaitingHandoff),
            target("h2", TargetStatus::awaitingHandoff) },
        settleNow - 1h);
    store("p2", PostStatus::partial, { target("h1", TargetStatus::awaitingHandoff) });
    services->skippedHandoffs()
        = { QStringLiteral("p1|h1"), QStringLiteral("p1|h2"), QStringLiteral("p1|absent"), QStringLiteral("p2x|h1") };
    clock.advance(1min);

    const auto post = waitForTask(services->applySkips(QStringLiteral("p1")));
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, PostStatus::published);
    EXPECT_EQ(post->targets[1].status, TargetStatus::skipped);
    EXPECT_EQ(post->targets[2].status, TargetStatus::skipped);
    EXPECT_TRUE(post->updatedAt.isAtSameMomentAs(settleNow + 1min));
    EXPECT_EQ(stored("p1")->toJson(), post->toJson());
    EXPECT_EQ(services->skippedHandoffs(), QSet<QString> { QStringLiteral("p2x|h1") });

    // Without keys of its own the post comes back as stored.
    EXPECT_EQ(waitForTask(services->applySkips(QStringLiteral("p2")))->toJson(), stored("p2")->toJson());
    EXPECT_FALSE(waitForTask(services->applySkips(QStringLiteral("p2x"))));
    EXPECT_EQ(services->skippedHandoffs().size(), 1);
}

TEST_F(SettlementTest, StartUpMaintenanceRunsTheRealSteps)
{
    store("stuck", PostStatus::publishing, { target("m1", TargetStatus::publishing) }, settleNow - 3h);
    store("done", PostStatus::published, { target("m1", TargetStatus::published) });
    const QString unused = mediaFile(QStringLiteral("unused.jpg"), settleNow - 1h);
    auto steps = services->startupMaintenanceSteps();
    ASSERT_GE(steps.size(), 3);
    steps = steps.mid(0, 3);
    waitForTask(services->runMaintenanceSteps(steps));
    // The last step runs on after the call.
    EXPECT_TRUE(testing::waitUntil([&] { return !exists(unused); }));
    EXPECT_EQ(stored("stuck")->status, PostStatus::failed);
    EXPECT_FALSE(stored("done"));
    EXPECT_EQ(notices->shown.size(), 1);
}

} // namespace settlement_test
} // namespace pelmora
