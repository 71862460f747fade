#include "state/app_services.h"

#include "platform/app_storage.h"
#include "platform/debug_console.h"
#include "platform/notification_service.h"
#include "state/results/unseen_results.h"
#include "storage/secret_store.h"

#include "manual_clock.h"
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

const DateTime settleNow = DateTime::utc(2026, 12, 16, 9);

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
        ConnectedAccount account;
        account.id = QStringLiteral("m1");
        account.platformId = QStringLiteral("mastodon");
        account.displayName = QStringLiteral("Me");
        account.createdAt = DateTime::utc(2026, 1, 1);
        waitForTask(services->accounts()->upsert(account));
    }
    void TearDown() override { services->dispose(); }

    PostTarget target(const char* accountId, TargetStatus status, std::optional<DateTime> lastAttemptAt = {})
    {
        PostTarget t;
        t.accountId = QString::fromUtf8(accountId);
        t.status = status;
        t.lastAttemptAt = lastAttemptAt;
        if (status == TargetStatus::published)
            t.result = PublishResult::ok(settleNow, QStringLiteral("r"));
        return t;
    }

    PostPtr store(const char* id, PostStatus status, QList<PostTarget> targets, DateTime updatedAt = settleNow,
        MediaList media = {}, QString text = {})
    {
        Post post;
        post.id = QString::fromUtf8(id);
        post.text = text.isEmpty() ? QStringLiteral("Words") : text;
        post.createdAt = DateTime::utc(2026, 12, 1);
        post.updatedAt = updatedAt;
        post.status = status;
        post.targets = std::move(targets);
        post.media = std::move(media);
        auto ptr = std::make_shared<const Post>(std::move(post));
        waitForTask(services->posts()->upsert(ptr));
        return ptr;
    }

    PostPtr stored(const char* id) { return waitForTask(services->posts()->get(QString::fromUtf8(id))); }

    /// Journal entries as another run wrote them.
    void journalOf(const Json& entries)
    {
        waitForTask(storage->writeJson(QStringLiteral("publish-journal.json"), entries));
    }
    static Json entry(const QString& owner, DateTime heartbeatAt, std::optional<QString> process = {},
        QStringList unsaved = {})
    {
        PublishJournalEntry e;
        e.owner = owner;
        e.startedAt = heartbeatAt;
        e.heartbeatAt = heartbeatAt;
        e.process = process;
        e.createdUnsaved = unsaved;
        return e.toJson();
    }
    QStringList journalIds()
    {
        return waitForTask(services->journal()->entries()).keys();
    }

    QString mediaFile(const QString& name, DateTime modified)
    {
        const QString path = folder.filePath(QStringLiteral("media/") + name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
        file.close();
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(modified.toQDateTime(), QFileDevice::FileModificationTime));
        return path;
    }
    bool exists(const QString& path) { return QFile::exists(path); }

    void retention(PublishedPostRetention value)
    {
        AppSettings settings = services->settings();
        settings.publishedPostRetention = value;
        waitForTask(services->saveSettings(settings));
    }

    const PublishError& errorOf(const PostPtr& post, int index)
    {
        return *post->targets[index].result->error;
    }

    QTemporaryDir folder;
    testing::ManualClock clock { settleNow };
    std::shared_ptr<RefusingStorage> storage;
    std::shared_ptr<NoticeRecorder> notices = std::make_shared<NoticeRecorder>();
    std::shared_ptr<AppServices> services;
};

TEST_F(SettlementTest, AStoppedRunWhoseSaveFailedIsWrittenWithItsOutcome)
{
    store("p1", PostStatus::publishing, { target("m1", TargetStatus::publishing) });
    waitForTask(services->journal()->record(QStringLiteral("p1")));
    Post outcome = *stored("p1");
    outcome.status = PostStatus::published;
    outcome.targets[0] = target("m1", TargetStatus::published);
    const auto error = std::make_exception_ptr(PublishOutcomeNotSaved(outcome, nullptr));

    waitForTask(services->concludeStoppedRun(QStringLiteral("p1"), error));
    EXPECT_EQ(stored("p1")->toJson(), outcome.toJson());
    EXPECT_TRUE(services->pendingOutcomes().isEmpty());
    EXPECT_TRUE(journalIds().isEmpty());

    // Settled by someone else meanwhile: nothing is written, the entry still goes.
    store("p2", PostStatus::failed, { target("m1", TargetStatus::failed) });
    waitForTask(services->journal()->record(QStringLiteral("p2")));
    Post late = *stored("p2");
    late.status = PostStatus::published;
    waitForTask(services->concludeStoppedRun(
        QStringLiteral("p2"), std::make_exception_ptr(PublishOutcomeNotSaved(late, nullptr))));
    EXPECT_EQ(stored("p2")->status, PostStatus::failed);
    EXPECT_TRUE(journalIds().isEmpty());
}

TEST_F(SettlementTest, AStoppedRunFailsItsUnfinishedTargets)
{
    store("p1", PostStatus::publishing,
        { target("m1", TargetStatus::publishing), target("gone", TargetStatus::pending),
            target("other", TargetStatus::published) },
        settleNow - 1h);
    journalOf({ { "p1", entry(services->journal()->owner(), settleNow, std::nullopt, { QStringLiteral("m1") }) } });
    clock.advance(5s);
    waitForTask(services->concludeStoppedRun(
        QStringLiteral("p1"), std::make_exception_ptr(std::runtime_error("The network went away"))));

    const auto post = stored("p1");
    EXPECT_EQ(post->status, PostStatus::partial);
    EXPECT_TRUE(post->updatedAt.isAtSameMomentAs(settleNow + 5s));
    const QString network = services->registry()->descriptor(QStringLiteral("mastodon"))->name;
    EXPECT_EQ(errorOf(post, 0).message,
        QStringLiteral("PELMORA could not confirm this. Check %1 before retrying.").arg(network));
    EXPECT_EQ(errorOf(post, 0).outcomeUnknown, true);
    EXPECT_EQ(errorOf(post, 0).kind, PublishErrorKind::network);
    EXPECT_EQ(errorOf(post, 1).message,
        QStringLiteral("Posting stopped before this was posted (The network went away). Retry it."));
    EXPECT_FALSE(errorOf(post, 1).outcomeUnknown.value_or(false));
    EXPECT_EQ(post->targets[1].status, TargetStatus::failed);
    EXPECT_EQ(post->targets[2].status, TargetStatus::published);
    EXPECT_TRUE(journalIds().isEmpty());
}

TEST_F(SettlementTest, AStoppedRunThatAnotherLiveOwnerRunsIsLeftAlone)
{
    const auto before = store("p1", PostStatus::publishing, { target("m1", TargetStatus::publishing) });
    // Process 1 always exists; its heartbeat is fresh.
    journalOf({ { "p1", entry(QStringLiteral("elsewhere"), settleNow - 600s, QStringLiteral("1")) } });
    waitForTask(services->concludeStoppedRun(QStringLiteral("p1"), std::make_exception_ptr(std::runtime_error("x"))));
    EXPECT_EQ(stored("p1")->toJson(), before->toJson());
    EXPECT_EQ(journalIds(), QStringList { QStringLiteral("p1") });

    // Once it has been silent for more than 600 s the run is settled.
    clock.advance(1ms);
    waitForTask(services->concludeStoppedRun(QStringLiteral("p1"), std::make_exception_ptr(std::runtime_error("x"))));
    EXPECT_EQ(stored("p1")->status, PostStatus::failed);
}

TEST_F(SettlementTest, RecoverySettlesRunsSilentForMoreThanTenMinutes)
{
    store("fresh", PostStatus::publishing, { target("m1", TargetStatus::publishing) });
    store("dead", PostStatus::publishing, { target("m1", TargetStatus::publishing) });
    store("done", PostStatus::published, { target("m1", TargetStatus::published) });
    store("excluded", PostStatus::publishing, { target("m1", TargetStatus::publishing) });
    journalOf({
        { "fresh", entry(QStringLiteral("o1"), settleNow - 600s) },
        { "dead", entry(QStringLiteral("o2"), settleNow - 600s - 1ms) },
        { "done", entry(QStringLiteral("o3"), settleNow - 1h) },
        { "excluded", entry(QStringLiteral("o4"), settleNow - 1h) },
    });
    QStringList settled;
    RecoveryOptions options;
    options.exclude = { QStringLiteral("excluded") };
    options.onSettled = [&settled](const Post& post) { settled.append(post.id); };
    EXPECT_EQ(waitForTask(services->recoverInterruptedPublishing(options)), 1);

    EXPECT_EQ(settled, QStringList { QStringLiteral("dead") });
    EXPECT_EQ(stored("fresh")->status, PostStatus::publishing);
    EXPECT_EQ(stored("excluded")->status, PostStatus::publishing);
    const auto dead = stored("dead");
    EXPECT_EQ(dead->status, PostStatus::failed);
    EXPECT_EQ(errorOf(dead, 0).message, AppServices::defaultInterruptedMessage);
    EXPECT_TRUE(dead->updatedAt.isAtSameMomentAs(settleNow));
    EXPECT_EQ(stored("done")->status, PostStatus::published);
    auto left = journalIds();
    left.sort();
    EXPECT_EQ(left, (QStringList { QStringLiteral("excluded"), QStringLiteral("fresh") }));

    // Announced, and kept for the "While you were away" prompt.
    ASSERT_EQ(notices->shown.size(), 1);
    EXPECT_EQ(notices->shown[0].id, QStringLiteral("result:dead"));
    EXPECT_EQ(notices->shown[0].title, QStringLiteral("Posting stopped"));
    EXPECT_EQ(notices->shown[0].body, AppServices::defaultInterruptedMessage);
    const auto unseen = waitForTask(UnseenResults(storage).read());
    ASSERT_EQ(unseen.entries.size(), 1);
    EXPECT_EQ(unseen.entries[0],
        (UnseenResult { QStringLiteral("dead"), settleNow, QStringLiteral("Posting stopped"),
            { AppServices::defaultInterruptedMessage } }));
}

// What a cut-off run may have created is settled as unknown, with the attempt it journalled, whatever
// the target's stored status: a retry run works a failed target without saving it first, so a failed
// target that the run was making again is as unknown as an unfinished one.
TEST_F(SettlementTest, WhatACutOffRunMayHaveCreatedKeepsItsAttemptWhateverItsStoredStatus)
{
    ConnectedAccount second;
    second.id = QStringLiteral("m2");
    second.platformId = QStringLiteral("mastodon");
    second.displayName = QStringLiteral("Other");
    second.createdAt = DateTime::utc(2026, 1, 2);
    waitForTask(services->accounts()->upsert(second));
    PostTarget earlier = target("m1", TargetStatus::failed);
    earlier.result = PublishResult::failure(PublishError::of(PublishErrorKind::network, QStringLiteral("Timed out")));
    store("retried", PostStatus::publishing, { earlier, target("m2", TargetStatus::failed) });
    PublishJournalEntry e;
    e.owner = QStringLiteral("o1");
    e.startedAt = settleNow - 1h;
    e.heartbeatAt = settleNow - 1h;
    e.inFlightCreate = QStringLiteral("m1");
    const CreateAttempt attempt { QStringLiteral("k1"), settleNow - 1h };
    e.attempts.insert(QStringLiteral("m1"), attempt);
    journalOf({ { "retried", e.toJson() } });

    EXPECT_EQ(waitForTask(services->recoverInterruptedPublishing({})), 1);
    const auto settled = stored("retried");
    const PublishError& remade = errorOf(settled, 0);
    EXPECT_TRUE(remade.outcomeUnknown.value_or(false));
    EXPECT_EQ(remade.attempt, attempt);
    EXPECT_EQ(remade.message, PublishError::unconfirmedMessage(QStringLiteral("Mastodon")));
    // The target the run did not touch keeps what it had.
    EXPECT_EQ(settled->targets[1].status, TargetStatus::failed);
    EXPECT_FALSE(settled->targets[1].result.has_value());
    EXPECT_TRUE(journalIds().isEmpty());
}

TEST_F(SettlementTest, AtStartUpAPostStuckInPublishingForTwoHoursIsSettled)
{
    services->setInterruptedMessage(QStringLiteral("Closed early."));
    store("recent", PostStatus::publishing, { target("m1", TargetStatus::publishing, settleNow - 7199s) },
        settleNow - 3h);
    store("stuck", PostStatus::publishing, { target("m1", TargetStatus::publishing, settleNow - 7200s) },
        settleNow - 3h);
    store("edited", PostStatus::publishing, { target("m1", TargetStatus::publishing, settleNow - 3h) },
        settleNow - 7199s);

    EXPECT_EQ(waitForTask(services->recoverInterruptedPublishing()), 0);
    EXPECT_EQ(stored("stuck")->status, PostStatus::publishing);

    RecoveryOptions options;
    options.atStartup = true;
    options.announce = false;
    EXPECT_EQ(waitForTask(services->recoverInterruptedPublishing(options)), 1);
    EXPECT_EQ(stored("recent")->status, PostStatus::publishing);
    EXPECT_EQ(stored("edited")->status, PostStatus::publishing);
    EXPECT_EQ(stored("stuck")->status, PostStatus::failed);
    EXPECT_EQ(errorOf(stored("stuck"), 0).message, QStringLiteral("Closed early."));
    EXPECT_TRUE(notices->shown.isEmpty());
}

TEST_F(SettlementTest, OnePostThatCannotBeSettledDoesNotStopTheOthers)
{
    store("a", PostStatus::publishing, { target("m1", TargetStatus::publishing) });
    store("b", PostStatus::publishing, { target("m1", TargetStatus::publishing) });
    journalOf({ { "a", entry(QStringLiteral("o1"), settleNow - 1h) }, { "b", entry(QStringLiteral("o2"), settleNow - 1h) } });
    RecoveryOptions options;
    options.announce = false;
    options.onSettled = [](const Post& post) {
        if (post.id == u"a")
            throw std::runtime_error("The screen went away");
    };
    DebugConsoleCapture console;
    waitForTask(services->recoverInterruptedPublishing(options));
    EXPECT_EQ(stored("b")->status, PostStatus::failed);
    EXPECT_TRUE(console.printed(QStringLiteral("Could not settle the interrupted run of a: The screen went away")));
    // The run that failed keeps its entry for the next recovery.
    EXPECT_EQ(journalIds(), QStringList { QStringLiteral("a") });
}

TEST_F(SettlementTest, AnOutcomeThatCouldNotBeSavedIsSavedByTheNextRecovery)
{
    store("p1", PostStatus::publishing, { target("m1", TargetStatus::publishing) });
    Post outcome = *stored("p1");
    outcome.status = PostStatus::published;
    outcome.targets[0] = target("m1", TargetStatus::published);
    services->pendingOutcomes().insert(QStringLiteral("p1"), std::make_shared<const Post>(outcome));
    journalOf({ { "p1", entry(QStringLiteral("o1"), settleNow - 1h) } });
    EXPECT_EQ(waitForTask(services->recoverInterruptedPublishing()), 1);
    EXPECT_EQ(stored("p1")->toJson(), outcome.toJson());
    EXPECT_TRUE(services->pendingOutcomes().isEmpty());
    EXPECT_TRUE(notices->shown.isEmpty());
}

TEST_F(SettlementTest, SevenDaysOfRetentionCountFromTheLastChangeOfACompletePost)
{
    retention(PublishedPostRetention::retainSevenDays);
    const auto held = [](std::optional<DateTime> at) {
        PostTarget t;
        t.accountId = QStringLiteral("m1");
        t.status = TargetStatus::heldByPlatform;
        t.result = PublishResult::scheduled(QStringLiteral("r"), at.value_or(settleNow));
        if (!at)
            t.result->scheduledFor.reset();
        return t;
    };
    store("week", PostStatus::published, { target("m1", TargetStatus::published) }, settleNow - 604800s);
    store("almost", PostStatus::published, { target("m1", TargetStatus::published) }, settleNow - 604799s);
    store("skipped", PostStatus::published, { target("m1", TargetStatus::skipped) }, settleNow - 30 * 24h);
    store("heldLater", PostStatus::published, { held(settleNow + 1s) }, settleNow - 30 * 24h);
    store("heldPast", PostStatus::published, { held(settleNow) }, settleNow - 30 * 24h);
    store("heldNoTime", PostStatus::published, { held(std::nullopt) }, settleNow - 30 * 24h);
    store("failed", PostStatus::partial,
        { target("m1", TargetStatus::published), target("m2", TargetStatus::failed) }, settleNow - 30 * 24h);

    EXPECT_EQ(waitForTask(services->applyRetention()), 3);
    EXPECT_FALSE(stored("week"));
    EXPECT_TRUE(stored("almost"));
    EXPECT_TRUE(stored("skipped"));
    EXPECT_TRUE(stored("heldLater"));
    EXPECT_FALSE(stored("heldPast"));
    EXPECT_FALSE(stored("heldNoTime"));
    EXPECT_TRUE(stored("failed"));

    // A day later, the same call with its own time.
    const QList<Json> nothingInUse;
    EXPECT_EQ(waitForTask(services->applyRetention(nothingInUse, settleNow + 1s)), 2);
    EXPECT_FALSE(stored("almost"));
    EXPECT_FALSE(stored("heldLater"));
}

TEST_F(SettlementTest, DiscardingOnCompletion)
{
    store("all", PostStatus::published, { target("m1", TargetStatus::published) });
    store("withSkip", PostStatus::published,
        { target("m1", TargetStatus::published), target("m2", TargetStatus::skipped) });
    store("draft", PostStatus::draft, { target("m1", TargetStatus::published) });
    EXPECT_EQ(waitForTask(services->applyRetention()), 1);
    EXPECT_FALSE(stored("all"));
    EXPECT_TRUE(stored("withSkip"));
    EXPECT_TRUE(stored("draft"));

    // Right after a run, skipped targets count as finished.
    EXPECT_TRUE(waitForTask(services->discardIfComplete(QStringLiteral("withSkip"))));
    EXPECT_FALSE(stored("withSkip"));
    EXPECT_FALSE(waitForTask(services->discardIfComplete(QStringLiteral("draft"))));
    EXPECT_FALSE(waitForTask(services->discardIfComplete(QStringLiteral("missing"))));

    retention(PublishedPostRetention::retainIndefinitely);
    store("kept", PostStatus::published, { target("m1", TargetStatus::published) }, settleNow - 3650 * 24h);
    EXPECT_FALSE(waitForTask(services->discardIfComplete(QStringLiteral("kept"))));
    EXPECT_EQ(waitForTask(services->applyRetention()), 0);
}

MediaAttachment mediaAt(const QString& path)
{
    MediaAttachment m;
    m.id = QFileInfo(path).baseName();
    m.path = path;
    m.mimeType = QStringLiteral("image/jpeg");
    return m;
}

TEST_F(SettlementTest, ADiscardedPostsFilesGoUnlessSomethingElseNamesThem)
{
    const QString own = mediaFile(QStringLiteral("own.jpg"), settleNow);
    const QString shared = mediaFile(QStringLiteral("Shared.JPG"), settleNow);
    const QString drafted = mediaFile(QStringLiteral("drafted.png"), settleNow);
    const QString editing = mediaFile(QStringLiteral("editing.png"), settleNow);
    const QString cover = mediaFile(QStringLiteral("cover.png"), settleNow);
    MediaAttachment sound = mediaAt(folder.filePath(QStringLiteral("media/song.mp3")));
    sound.mimeType = QStringLiteral("audio/mpeg");
    sound.audioTags = AudioTags {};
    sound.audioTags->coverPath = cover;
    const auto gone = store("gone", PostStatus::published, { target("m1", TargetStatus::published) }, settleNow,
        { mediaAt(own), mediaAt(shared), mediaAt(drafted), mediaAt(editing), sound });
    // Another post names the shared file in its text, with another case and Windows separators.
    store("other", PostStatus::draft, {}, settleNow, {}, QStringLiteral("see C:\\pics\\shared.jpg"));
    waitForTask(storage->writeJson(QStringLiteral("composer.json"), Json::parse(R"({"media": [{"path": "x/drafted.png"}]})")));

    const QList<PostPtr> discarded { gone };
    const QList<Json> inUse { Json("editing.png") };
    waitForTask(services->discardPosts(discarded, inUse));
    EXPECT_FALSE(stored("gone"));
    EXPECT_FALSE(exists(own));
    EXPECT_FALSE(exists(cover));
    EXPECT_TRUE(exists(shared));
    EXPECT_TRUE(exists(drafted));
    EXPECT_TRUE(exists(editing));
}

TEST_F(SettlementTest, TheSweepSparesFilesTenMinutesOldAndGoesOnPastAFailure)
{
    const QString atGrace = mediaFile(QStringLiteral("a.jpg"), settleNow - 600s);
    const QString older = mediaFile(QStringLiteral("b.jpg"), settleNow - 601s);
    const QString stuck = mediaFile(QStringLiteral("c.jpg"), settleNow - 1h);
    const QString last = mediaFile(QStringLiteral("d.jpg"), settleNow - 1h);
    const QString named = mediaFile(QStringLiteral("e.jpg"), settleNow - 1h);
    store("p", PostStatus::draft, {}, settleNow, { mediaAt(named) });
    storage->refused = { QStringLiteral("c.jpg") };

    DebugConsoleCapture console;
    EXPECT_EQ(waitForTask(services->deleteUnreferencedMedia()), 2);
    EXPECT_TRUE(exists(atGrace));
    EXPECT_FALSE(exists(older));
    EXPECT_TRUE(exists(stuck));
    EXPECT_FALSE(exists(last));
    EXPECT_TRUE(exists(named));
    EXPECT_TRUE(console.printed(QStringLiteral("Could not delete ") + stuck + QStringLiteral(": The file is in use")));

    const QList<Json> nothingInUse;
    EXPECT_EQ(waitForTask(services->deleteUnreferencedMedia(0s, nothingInUse, settleNow)), 1);
    EXPECT_FALSE(exists(atGrace));
}

TEST_F(SettlementTest, SkippedHandoffsBecomeSkippedAndCanFinishThePost)
{
    store("p1", PostStatus::partial,
        { target("m1", TargetStatus::published), target("h1", TargetStatus::awaitingHandoff),
            target("h2", TargetStatus::awaitingHandoff) },
        settleNow - 1h);
    store("p2", PostStatus::partial, { target("h1", TargetStatus::awaitingHandoff) });
    services->skippedHandoffs() = { QStringLiteral("p1|h1"), QStringLiteral("p1|h2"), QStringLiteral("p1|absent"),
        QStringLiteral("p2x|h1") };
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
    waitForTask(AppServices::runMaintenanceSteps(steps));
    // The last step runs on after the call.
    EXPECT_TRUE(testing::waitUntil([&] { return !exists(unused); }));
    EXPECT_EQ(stored("stuck")->status, PostStatus::failed);
    EXPECT_FALSE(stored("done"));
    EXPECT_EQ(notices->shown.size(), 1);
}

} // namespace settlement_test
} // namespace pelmora
