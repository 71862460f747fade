/*
 * Drives a DataFolderLifecycle over a real temporary folder: settling interrupted publishing runs,
 * saving outcomes whose save failed, applying retention to completed posts and deleting media
 * files that nothing names. The fixture joins a JsonFileStore, a manual clock and a host that
 * reads the same folder and records what it is told. A test stores posts, writes journal entries
 * or media files of a chosen age, waits for a lifecycle call to end, then reads back posts,
 * journal ids and files. Ages count from settleNow, where the clock starts, so limits can be
 * tested to the second or millisecond.
 */
#include "data_folder/data_folder_lifecycle.h"

#include "adapters/builtin_adapters.h"
#include "data_folder/json_file_store.h"
#include "publish/publish_engine.h"
#include "storage/json_file.h"

#include "faulty_file_system.h"
#include "manual_clock.h"
#include "recording_delay.h"
#include "settling_fixture.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace data_folder_lifecycle_test {

using namespace std::chrono_literals;
using testing::waitForTask;

using testing::settleNow;

// The data folder's files as they lie on disk, except that deleting the named media files fails; keeps
// what it is told to announce and print.
class FolderHost final : public DataFolderHost {
public:
    // The root has to be the folder the store writes to, since the host looks at the disk and not
    // at the store.
    explicit FolderHost(QString root)
        : m_root(std::move(root))
    { }
    // Bare file names, without a folder, compared exactly.
    QStringList refused;
    // The posts as they were when announced, in that order, so a test can check the status that
    // was told as well as the id.
    QList<Post> announced;
    QStringList printed;

    // A file that does not open, text that does not parse and a top level that is no object all
    // give nullopt; the caller cannot tell them apart.
    QCoro::Task<std::optional<Json>> readDocument(QString name) override
    {
        QFile file(QDir(m_root).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            co_return std::nullopt;
        auto json = parseJson(file.readAll().toStdString());
        if (!json || !json->is_object())
            co_return std::nullopt;
        co_return json;
    }
    QCoro::Task<QList<MediaFileEntry>> mediaFiles() override
    {
        QList<MediaFileEntry> files;
        const QDir media(QDir(m_root).filePath(QStringLiteral("media")));
        // Subfolders and symbolic links are left out, and a media folder that does not exist gives
        // an empty list. The modification time handed over is what the sweep's ten-minute limit is
        // measured from.
        for (const QFileInfo& info : media.entryInfoList(QDir::Files | QDir::NoSymLinks))
            files.append({ DateTime::fromQDateTime(info.lastModified()), info.absoluteFilePath() });
        co_return files;
    }
    QCoro::Task<void> deleteMedia(QString path) override
    {
        // The refusal comes before the removal, so the file is still on disk when the test looks.
        // The exception's text is what the sweep test expects to find in the printed line.
        if (refused.contains(QFileInfo(path).fileName()))
            throw std::runtime_error("The file is in use");
        QFile::remove(path);
        co_return;
    }
    QCoro::Task<void> announceInterrupted(Post post) override
    {
        announced.append(std::move(post));
        co_return;
    }
    void print(const QString& line) override { printed.append(line); }

private:
    QString m_root;
};

// Each test gets its own folder, store, journal, clock and lifecycle. Members are built in the
// order they are declared, and that order matters: `files` takes the folder's path, the disk and
// the retry delay, and `host` takes the folder's path.
class DataFolderLifecycleTest : public ::testing::Test {
protected:
    // One test also calls this halfway through to get a second lifecycle over the same store, host
    // and clock, as after a restart. So it has to work when the media folder and the account are
    // already there.
    void SetUp() override
    {
        // A fatal failure here keeps the test's body from running with a null `lifecycle`.
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("media")));
        DataFolderLifecycleSetup setup;
        setup.posts = files.posts;
        setup.accounts = files.accounts;
        setup.registry = registry;
        setup.journal = files.journal;
        // A factory rather than an engine: it captures the fixture and reads its members when it
        // is called, so the fixture has to outlive that call. The engine gets the same accounts,
        // posts, journal and clock as the lifecycle, so both work on one state.
        setup.publisher = [this] {
            PublishServiceSetup engine;
            engine.registry = registry;
            engine.accounts = files.accounts;
            engine.posts = files.posts;
            engine.journal = files.journal;
            engine.clock = clock.clock();
            return std::make_shared<PublishEngine>(std::move(engine));
        };
        setup.host = host;
        setup.clock = clock.clock();
        lifecycle = std::make_shared<DataFolderLifecycle>(std::move(setup));
        const ConnectedAccount account = testing::settlingAccount();
        waitForTask(files.accounts->upsert(account));
    }

    PostTarget target(const char* accountId, TargetStatus status, std::optional<DateTime> lastAttemptAt = {})
    {
        return testing::settlingTarget(accountId, status, lastAttemptAt);
    }

    // Storing an id again replaces the post, which the sweep tests use as an edit. The write has
    // ended when this returns. A post's age is zero unless a test gives `updatedAt`, the time from
    // which retention counts.
    PostPtr store(const char* id, PostStatus status, QList<PostTarget> targets, DateTime updatedAt = settleNow,
        MediaList media = {}, QString text = {})
    {
        auto ptr = testing::settlingPost(id, status, std::move(targets), updatedAt, std::move(media), std::move(text));
        waitForTask(files.posts->upsert(ptr));
        return ptr;
    }

    // Empty when the store has no such post, which the checks for deleted posts rely on.
    PostPtr stored(const char* id) { return waitForTask(files.posts->get(QString::fromUtf8(id))); }

    // Writes through a JsonFile of its own, past `files` and its counting disk, as another process
    // would. Tests that replace posts.json this way call reload() on the posts before they go on.
    void writeDocument(const QString& name, const Json& document)
    {
        JsonFile file(folder.filePath(name), 1);
        waitForTask(file.write(document));
    }
    /// Journal entries as another run wrote them.
    void journalOf(const Json& entries) { writeDocument(QStringLiteral("publish-journal.json"), entries); }
    static Json entry(
        const QString& owner, DateTime heartbeatAt, std::optional<QString> process = {}, QStringList unsaved = {})
    {
        return testing::journalEntryOf(owner, heartbeatAt, std::move(process), std::move(unsaved));
    }
    QStringList journalIds() { return waitForTask(files.journal->entries()).keys(); }

    // The age decides whether a sweep may take the file: one hour is past the ten-minute limit,
    // settleNow is within it. Discarding a post deletes its files whatever their age.
    QString mediaFile(const QString& name, DateTime modified)
    {
        return testing::writeMediaFile(folder.filePath(QStringLiteral("media/") + name), modified);
    }
    bool exists(const QString& path) { return QFile::exists(path); }

    void setRetention(PublishedPostRetention value) { retention = value; }

    // Needs a target whose result holds an error. The reference points into the post, so the
    // PostPtr has to stay alive as long as it is used.
    const PublishError& errorOf(const PostPtr& post, int index) { return *post->targets[index].result->error; }

    // Declared first so that it is destroyed last: the store, the host and the lifecycle work in
    // this folder until they are gone.
    QTemporaryDir folder;
    testing::ManualClock clock { settleNow };
    // Counts what reaches the disk, and fails when a test says so; retries at once.
    std::shared_ptr<testing::FaultyFileSystem> disk = std::make_shared<testing::FaultyFileSystem>();
    testing::RecordingDelay retries;
    JsonFileStore files { folder.path(), QString::number(QCoreApplication::applicationPid()),
        JsonFileOptions { disk, retries.delay() } };
    std::shared_ptr<AdapterRegistry> registry = builtinRegistry();
    std::shared_ptr<FolderHost> host = std::make_shared<FolderHost>(folder.path());
    std::shared_ptr<DataFolderLifecycle> lifecycle;
    // The tests pass this to each call; it is not part of the lifecycle's set-up, so a change
    // counts from the next call on.
    PublishedPostRetention retention = PublishedPostRetention::discardOnCompletion;
};

// PublishOutcomeNotSaved carries the post as the run left it. The stored p1 is still publishing,
// so that outcome is written field for field instead of its target being failed, and neither a
// pending outcome nor a journal entry is left behind.
TEST_F(DataFolderLifecycleTest, AStoppedRunWhoseSaveFailedIsWrittenWithItsOutcome)
{
    store("p1", PostStatus::publishing, { target("m1", TargetStatus::publishing) });
    waitForTask(files.journal->record(QStringLiteral("p1")));
    Post outcome = *stored("p1");
    outcome.status = PostStatus::published;
    outcome.targets[0] = target("m1", TargetStatus::published);
    const auto error = std::make_exception_ptr(PublishOutcomeNotSaved(outcome, nullptr));

    waitForTask(lifecycle->concludeStoppedRun(QStringLiteral("p1"), error));
    EXPECT_EQ(stored("p1")->toJson(), outcome.toJson());
    EXPECT_TRUE(lifecycle->pendingOutcomes().isEmpty());
    EXPECT_TRUE(journalIds().isEmpty());

    // Settled by someone else meanwhile: nothing is written, the entry still goes.
    store("p2", PostStatus::failed, { target("m1", TargetStatus::failed) });
    waitForTask(files.journal->record(QStringLiteral("p2")));
    Post late = *stored("p2");
    late.status = PostStatus::published;
    waitForTask(lifecycle->concludeStoppedRun(
        QStringLiteral("p2"), std::make_exception_ptr(PublishOutcomeNotSaved(late, nullptr))));
    EXPECT_EQ(stored("p2")->status, PostStatus::failed);
    EXPECT_TRUE(journalIds().isEmpty());
}

// Three fates in one post. m1, in the entry's unsaved list, fails as unconfirmed; `gone`, still
// pending, fails with the reason of the stop and is not marked as unknown; `other` was published
// and is kept. Two failures beside one success make the post partial.
TEST_F(DataFolderLifecycleTest, AStoppedRunFailsItsUnfinishedTargets)
{
    store("p1", PostStatus::publishing,
        { target("m1", TargetStatus::publishing), target("gone", TargetStatus::pending),
            target("other", TargetStatus::published) },
        settleNow - 1h);
    // The entry belongs to this store's own owner, so its heartbeat, 5 s old at the call, does not
    // protect the run. The next test has an entry of another owner, which does.
    journalOf({ { "p1", entry(files.journal->owner(), settleNow, std::nullopt, { QStringLiteral("m1") }) } });
    // Moves the clock so that `updatedAt` shows the moment of settling, settleNow + 5 s, and not
    // the hour-old time stored above.
    clock.advance(5s);
    waitForTask(lifecycle->concludeStoppedRun(
        QStringLiteral("p1"), std::make_exception_ptr(std::runtime_error("The network went away"))));

    const auto post = stored("p1");
    EXPECT_EQ(post->status, PostStatus::partial);
    EXPECT_TRUE(post->updatedAt.isAtSameMomentAs(settleNow + 5s));
    const QString network = registry->descriptor(QStringLiteral("mastodon"))->name;
    EXPECT_EQ(errorOf(post, 0).message,
        QStringLiteral("PELMORA could not confirm this. Check %1 before retrying.").arg(network));
    EXPECT_EQ(errorOf(post, 0).outcomeUnknown, true);
    EXPECT_EQ(errorOf(post, 0).kind, PublishErrorKind::network);
    EXPECT_EQ(errorOf(post, 1).message,
        QStringLiteral("Posting stopped before this was posted (The network went away). Retry it."));
    // Unset and false count the same: the failure must not be marked as unknown, however that is
    // stored.
    EXPECT_FALSE(errorOf(post, 1).outcomeUnknown.value_or(false));
    EXPECT_EQ(post->targets[1].status, TargetStatus::failed);
    EXPECT_EQ(post->targets[2].status, TargetStatus::published);
    EXPECT_TRUE(journalIds().isEmpty());
}

TEST_F(DataFolderLifecycleTest, AStoppedRunThatAnotherLiveOwnerRunsIsLeftAlone)
{
    // Kept whole for the comparison below, so that a change to any field, even `updatedAt` alone,
    // would show.
    const auto before = store("p1", PostStatus::publishing, { target("m1", TargetStatus::publishing) });
    // Process 1 always exists; its heartbeat is fresh.
    journalOf({ { "p1", entry(QStringLiteral("elsewhere"), settleNow - 600s, QStringLiteral("1")) } });
    waitForTask(lifecycle->concludeStoppedRun(QStringLiteral("p1"), std::make_exception_ptr(std::runtime_error("x"))));
    EXPECT_EQ(stored("p1")->toJson(), before->toJson());
    EXPECT_EQ(journalIds(), QStringList { QStringLiteral("p1") });

    // Once it has been silent for more than 600 s the run is settled.
    clock.advance(1ms);
    // The silence is now 600.001 s against a limit of 600 s. Process 1 still exists, so the old
    // heartbeat alone is enough to end the owner's claim.
    waitForTask(lifecycle->concludeStoppedRun(QStringLiteral("p1"), std::make_exception_ptr(std::runtime_error("x"))));
    EXPECT_EQ(stored("p1")->status, PostStatus::failed);
}

// Only `dead` is settled: it has been silent for 600 s and 1 ms, while `fresh` stands at exactly
// 600 s. `excluded` keeps its status and its entry although it has been silent for an hour. `done`
// has nothing left to settle, so it is neither counted nor announced, but its leftover entry goes.
TEST_F(DataFolderLifecycleTest, RecoverySettlesRunsSilentForMoreThanTenMinutes)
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
    EXPECT_EQ(waitForTask(lifecycle->recoverInterruptedPublishing(options)), 1);

    EXPECT_EQ(settled, QStringList { QStringLiteral("dead") });
    EXPECT_EQ(stored("fresh")->status, PostStatus::publishing);
    EXPECT_EQ(stored("excluded")->status, PostStatus::publishing);
    const auto dead = stored("dead");
    EXPECT_EQ(dead->status, PostStatus::failed);
    // No message was set on this lifecycle, so the default one is expected.
    EXPECT_EQ(errorOf(dead, 0).message, DataFolderLifecycle::defaultInterruptedMessage);
    EXPECT_TRUE(dead->updatedAt.isAtSameMomentAs(settleNow));
    EXPECT_EQ(stored("done")->status, PostStatus::published);
    // The order in which the journal gives its ids is not part of the check.
    auto left = journalIds();
    left.sort();
    EXPECT_EQ(left, (QStringList { QStringLiteral("excluded"), QStringLiteral("fresh") }));

    // Announced once, as settled.
    ASSERT_EQ(host->announced.size(), 1);
    EXPECT_EQ(host->announced[0].id, QStringLiteral("dead"));
    EXPECT_EQ(host->announced[0].status, PostStatus::failed);
}

// What a cut-off run may have created is settled as unknown, with the attempt it journalled, whatever
// the target's stored status: a retry run works a failed target without saving it first, so a failed
// target that the run was making again is as unknown as an unfinished one.
TEST_F(DataFolderLifecycleTest, WhatACutOffRunMayHaveCreatedKeepsItsAttemptWhateverItsStoredStatus)
{
    // A second connected account, so that both targets belong to accounts that exist and only the
    // journal tells them apart.
    ConnectedAccount second;
    second.id = QStringLiteral("m2");
    second.platformId = QStringLiteral("mastodon");
    second.displayName = QStringLiteral("Other");
    second.createdAt = DateTime::utc(2026, 1, 2);
    waitForTask(files.accounts->upsert(second));
    // m1 failed with a timeout before the retry began. That stored error says nothing about the
    // attempt now cut off, so it has to give way to one marked as unknown.
    PostTarget earlier = target("m1", TargetStatus::failed);
    earlier.result = PublishResult::failure(PublishError::of(PublishErrorKind::network, QStringLiteral("Timed out")));
    store("retried", PostStatus::publishing, { earlier, target("m2", TargetStatus::failed) });
    PublishJournalEntry e;
    e.owner = QStringLiteral("o1");
    e.startedAt = settleNow - 1h;
    e.heartbeatAt = settleNow - 1h;
    // The entry marks m1 as in flight and holds its attempt; the settled error has to carry that
    // same attempt, equal in every part. m2 is not mentioned at all.
    e.inFlightCreate = QStringLiteral("m1");
    const CreateAttempt attempt { QStringLiteral("k1"), settleNow - 1h };
    e.attempts.insert(QStringLiteral("m1"), attempt);
    journalOf({ { "retried", e.toJson() } });

    // The post counts as settled although both of its targets were stored as failed: its own
    // status was still publishing.
    EXPECT_EQ(waitForTask(lifecycle->recoverInterruptedPublishing({})), 1);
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

// A run that died while the browser extension may have been posting a hand-off by itself: the waiting
// target asks the person with a note (so it is never posted automatically again); one whose outcome was
// saved keeps it; the entry goes.
TEST_F(DataFolderLifecycleTest, AHandOffTheExtensionMayHaveBeenPostingWhenItsRunDiedAsksThePerson)
{
    // The two journal entries differ in the job id alone, so it is the stored status of m1,
    // waiting here and handed off below, that decides whether a note is added.
    store("waits", PostStatus::partial, { target("m1", TargetStatus::awaitingHandoff) });
    store("saved", PostStatus::published, { target("m1", TargetStatus::handedOff) });
    const auto entryWith = [](const char* jobId) {
        PublishJournalEntry e;
        e.owner = QStringLiteral("o1");
        e.startedAt = settleNow - 1min;
        // Eleven minutes of silence is past the ten that an owner is allowed, so recovery takes
        // the run for dead.
        e.heartbeatAt = settleNow - 11min;
        e.automaticHandoffs.insert(QStringLiteral("m1"), { QString::fromLatin1(jobId), QStringLiteral("x.com") });
        return e.toJson();
    };
    journalOf({ { "waits", entryWith("j1") }, { "saved", entryWith("j2") } });

    waitForTask(lifecycle->recoverInterruptedPublishing({}));
    const auto waits = stored("waits");
    EXPECT_EQ(waits->targets[0].status, TargetStatus::awaitingHandoff);
    EXPECT_EQ(waits->targets[0].handoffNote, interruptedAutomaticHandoffNote(QStringLiteral("x.com")));
    EXPECT_EQ(waits->status, PostStatus::partial);
    const auto saved = stored("saved");
    EXPECT_EQ(saved->targets[0].status, TargetStatus::handedOff);
    EXPECT_FALSE(saved->targets[0].handoffNote);
    EXPECT_TRUE(journalIds().isEmpty());
    // The post stays partial and gains a note on its target; that is not announced as an
    // interrupted run.
    EXPECT_TRUE(host->announced.isEmpty());
}

// With no journal entry there is no heartbeat, so the post's own times are used, and the later one
// counts. The limit is 7200 s. `stuck` was attempted exactly that long ago and is settled;
// `recent` was attempted 7199 s ago; `edited` was attempted three hours ago but changed 7199 s
// ago. Unlike the 600 s of a heartbeat, this limit is reached at its exact value.
TEST_F(DataFolderLifecycleTest, AtStartUpAPostStuckInPublishingForTwoHoursIsSettled)
{
    // Replaces the default text in the errors that the recovery below writes.
    lifecycle->setInterruptedMessage(QStringLiteral("Closed early."));
    store("recent", PostStatus::publishing, { target("m1", TargetStatus::publishing, settleNow - 7199s) },
        settleNow - 3h);
    store(
        "stuck", PostStatus::publishing, { target("m1", TargetStatus::publishing, settleNow - 7200s) }, settleNow - 3h);
    store("edited", PostStatus::publishing, { target("m1", TargetStatus::publishing, settleNow - 3h) },
        settleNow - 7199s);

    // Without `atStartup` the two-hour rule is not applied, so even `stuck` is left as it is.
    EXPECT_EQ(waitForTask(lifecycle->recoverInterruptedPublishing()), 0);
    EXPECT_EQ(stored("stuck")->status, PostStatus::publishing);

    RecoveryOptions options;
    options.atStartup = true;
    // Posts are settled as usual, but the host is not told.
    options.announce = false;
    EXPECT_EQ(waitForTask(lifecycle->recoverInterruptedPublishing(options)), 1);
    EXPECT_EQ(stored("recent")->status, PostStatus::publishing);
    EXPECT_EQ(stored("edited")->status, PostStatus::publishing);
    EXPECT_EQ(stored("stuck")->status, PostStatus::failed);
    EXPECT_EQ(errorOf(stored("stuck"), 0).message, QStringLiteral("Closed early."));
    EXPECT_TRUE(host->announced.isEmpty());
}

// A run that ended with a target waiting for its automatic retry leaves the post scheduled; the process
// that would have retried it is gone. At start-up what it left undone is settled as cut off: the post is
// part-live (or failed), announced, and no later sweep sends the rest unasked.
TEST_F(DataFolderLifecycleTest, AtStartUpTargetsLeftWaitingForARetryAreSettledAsCutOff)
{
    // A pending target that was tried before: it has one attempt and a retryable failure. That
    // sets it apart from the target of `first time`, which is pending too but was not tried yet
    // and must be left alone.
    const auto awaitingRetry = [](const char* accountId) {
        PostTarget t = testing::settlingTarget(accountId, TargetStatus::pending, settleNow - 20s);
        t.attempts = 1;
        t.result = PublishResult::failure(
            PublishError::of(PublishErrorKind::network, QStringLiteral("The relay did not answer"), true));
        return t;
    };
    // store() takes no `scheduledAt`, so these posts are completed here. Their time is 20 s past,
    // which means they are due. The stored value is returned so that a test can compare with it
    // later.
    const auto scheduled = [this](const char* id, QList<PostTarget> targets) {
        Post post = *testing::settlingPost(id, PostStatus::scheduled, std::move(targets), settleNow - 20s);
        post.scheduledAt = settleNow - 20s;
        const auto ptr = std::make_shared<const Post>(std::move(post));
        waitForTask(files.posts->upsert(ptr));
        return ptr;
    };
    PostTarget later = target("m3", TargetStatus::pending);
    // A time of the target's own, an hour ahead, while the post's time has passed.
    later.overrides.edit().scheduledAt = settleNow + 1h;
    scheduled("cut", { target("m1", TargetStatus::published), awaitingRetry("m2") });
    scheduled("alone", { awaitingRetry("m2") });
    scheduled("more later", { target("m1", TargetStatus::published), awaitingRetry("m2"), later });
    scheduled("running", { target("m1", TargetStatus::published), awaitingRetry("m2") });
    const auto untouched = scheduled("first time", { target("m1", TargetStatus::pending) });
    // The background task is retrying "running" now: process 1 always exists.
    journalOf({ { "running", entry(QStringLiteral("elsewhere"), settleNow - 10s, QStringLiteral("1")) } });

    // The scheduler's periodic recovery leaves a retry of this process alone.
    EXPECT_EQ(waitForTask(lifecycle->recoverInterruptedPublishing()), 0);
    EXPECT_EQ(stored("cut")->status, PostStatus::scheduled);

    RecoveryOptions options;
    options.atStartup = true;
    // The three are `cut`, `alone` and `more later`. `running` is held by the entry of a live
    // owner, and `first time` has no attempt that could have been cut off.
    EXPECT_EQ(waitForTask(lifecycle->recoverInterruptedPublishing(options)), 3);

    const auto cut = stored("cut");
    EXPECT_EQ(cut->status, PostStatus::partial);
    EXPECT_EQ(cut->targets[0].status, TargetStatus::published);
    EXPECT_EQ(cut->targets[1].status, TargetStatus::failed);
    // Settling is no attempt, so the count stays at 1.
    EXPECT_EQ(cut->targets[1].attempts, 1);
    EXPECT_EQ(errorOf(cut, 1).message, DataFolderLifecycle::defaultInterruptedMessage);
    // The error of the last attempt moves to `raw`, the message about the interruption takes its
    // place, and the failure stops being retryable.
    EXPECT_EQ(errorOf(cut, 1).raw, QStringLiteral("The relay did not answer"));
    EXPECT_FALSE(errorOf(cut, 1).retryable);
    // None of its targets was published, so the post is failed, where `cut` with one published
    // target is partial.
    EXPECT_EQ(stored("alone")->status, PostStatus::failed);
    // A target with a time of its own still to come keeps the post scheduled for it.
    const auto more = stored("more later");
    EXPECT_EQ(more->status, PostStatus::scheduled);
    EXPECT_EQ(more->targets[1].status, TargetStatus::failed);
    EXPECT_EQ(more->targets[2].status, TargetStatus::pending);
    EXPECT_EQ(stored("running")->status, PostStatus::scheduled);
    EXPECT_EQ(stored("first time")->toJson(), untouched->toJson());
    EXPECT_EQ(journalIds(), QStringList { QStringLiteral("running") });

    QStringList announced;
    for (const Post& post : host->announced)
        announced.append(post.id);
    // Sorted because the order of the announcements is not part of the check.
    announced.sort();
    EXPECT_EQ(
        announced, (QStringList { QStringLiteral("alone"), QStringLiteral("cut"), QStringLiteral("more later") }));
}

TEST_F(DataFolderLifecycleTest, OnePostThatCannotBeSettledDoesNotStopTheOthers)
{
    store("a", PostStatus::publishing, { target("m1", TargetStatus::publishing) });
    store("b", PostStatus::publishing, { target("m1", TargetStatus::publishing) });
    journalOf(
        { { "a", entry(QStringLiteral("o1"), settleNow - 1h) }, { "b", entry(QStringLiteral("o2"), settleNow - 1h) } });
    RecoveryOptions options;
    options.announce = false;
    options.onSettled = [](const Post& post) {
        // Comes from the caller's own callback, and for one post alone. The recovery has to catch
        // it, print it with the post's id and go on to the other post.
        if (post.id == u"a")
            throw std::runtime_error("The screen went away");
    };
    waitForTask(lifecycle->recoverInterruptedPublishing(options));
    EXPECT_EQ(stored("b")->status, PostStatus::failed);
    EXPECT_TRUE(
        host->printed.contains(QStringLiteral("Could not settle the interrupted run of a: The screen went away")));
    // The run that failed keeps its entry for the next recovery.
    EXPECT_EQ(journalIds(), QStringList { QStringLiteral("a") });
}

TEST_F(DataFolderLifecycleTest, AnOutcomeThatCouldNotBeSavedIsSavedByTheNextRecovery)
{
    store("p1", PostStatus::publishing, { target("m1", TargetStatus::publishing) });
    Post outcome = *stored("p1");
    outcome.status = PostStatus::published;
    outcome.targets[0] = target("m1", TargetStatus::published);
    // Placed by hand, as a failed save would have left it. The recovery has to prefer this outcome
    // to its own judgement: after an hour of silence it would otherwise fail m1 and announce the
    // post, but here the post ends as published and nothing is announced.
    lifecycle->pendingOutcomes().insert(QStringLiteral("p1"), std::make_shared<const Post>(outcome));
    journalOf({ { "p1", entry(QStringLiteral("o1"), settleNow - 1h) } });
    EXPECT_EQ(waitForTask(lifecycle->recoverInterruptedPublishing()), 1);
    EXPECT_EQ(stored("p1")->toJson(), outcome.toJson());
    EXPECT_TRUE(lifecycle->pendingOutcomes().isEmpty());
    EXPECT_TRUE(host->announced.isEmpty());
}

// Seven days are 604800 s: `week` is exactly that old and goes, `almost` lacks one second and
// stays. Age is not enough by itself, as a skipped or a failed target keeps a post that is 30 days
// old. A target held by the platform counts as complete once its time has come: settleNow is
// enough, one second later is not, and a target with no known time counts as complete too.
TEST_F(DataFolderLifecycleTest, SevenDaysOfRetentionCountFromTheLastChangeOfACompletePost)
{
    setRetention(PublishedPostRetention::retainSevenDays);
    // PublishResult::scheduled takes a time, so the case without one is built with settleNow and
    // cleared afterwards.
    const auto held = [](std::optional<DateTime> at) {
        PostTarget t;
        t.accountId = QStringLiteral("m1");
        t.status = TargetStatus::heldByPlatform;
        t.result = PublishResult::scheduled(QStringLiteral("r"), at.value_or(settleNow));
        if (!at)
            t.result->extras.edit().scheduledFor.reset();
        return t;
    };
    store("week", PostStatus::published, { target("m1", TargetStatus::published) }, settleNow - 604800s);
    store("almost", PostStatus::published, { target("m1", TargetStatus::published) }, settleNow - 604799s);
    store("skipped", PostStatus::published, { target("m1", TargetStatus::skipped) }, settleNow - 30 * 24h);
    store("heldLater", PostStatus::published, { held(settleNow + 1s) }, settleNow - 30 * 24h);
    store("heldPast", PostStatus::published, { held(settleNow) }, settleNow - 30 * 24h);
    store("heldNoTime", PostStatus::published, { held(std::nullopt) }, settleNow - 30 * 24h);
    store("failed", PostStatus::partial, { target("m1", TargetStatus::published), target("m2", TargetStatus::failed) },
        settleNow - 30 * 24h);

    // These are `week`, `heldPast` and `heldNoTime`.
    EXPECT_EQ(waitForTask(lifecycle->applyRetention(retention)), 3);
    EXPECT_FALSE(stored("week"));
    EXPECT_TRUE(stored("almost"));
    EXPECT_TRUE(stored("skipped"));
    EXPECT_TRUE(stored("heldLater"));
    EXPECT_FALSE(stored("heldPast"));
    EXPECT_FALSE(stored("heldNoTime"));
    EXPECT_TRUE(stored("failed"));

    // A day later, the same call with its own time.
    const QList<Json> nothingInUse;
    // The time passed in is used in place of the clock's, which has not moved. One second on,
    // `almost` reaches 604800 s and the time of `heldLater` has come, which makes 2.
    EXPECT_EQ(waitForTask(lifecycle->applyRetention(retention, nothingInUse, settleNow + 1s)), 2);
    EXPECT_FALSE(stored("almost"));
    EXPECT_FALSE(stored("heldLater"));
}

TEST_F(DataFolderLifecycleTest, RetentionDeletesThePostsItDiscardsInOneWrite)
{
    for (const char* id : { "a", "b", "c", "d", "e" })
        store(id, PostStatus::published, { target("m1", TargetStatus::published) });
    store("draft", PostStatus::draft, {});
    using Op = testing::FaultyFileSystem::Op;
    // Writes and appends are added up, since either one is a change that reaches the disk. Taking
    // the sum here leaves out what storing the posts cost.
    const int writes = disk->calls(Op::write) + disk->calls(Op::append);
    EXPECT_EQ(waitForTask(lifecycle->applyRetention(retention)), 5);
    // One write for all five posts; deleting them one by one would make this 5.
    EXPECT_EQ(disk->calls(Op::write) + disk->calls(Op::append) - writes, 1);
    EXPECT_FALSE(stored("c"));
    EXPECT_TRUE(stored("draft"));
}

TEST_F(DataFolderLifecycleTest, DiscardingOnCompletion)
{
    store("all", PostStatus::published, { target("m1", TargetStatus::published) });
    store("withSkip", PostStatus::published,
        { target("m1", TargetStatus::published), target("m2", TargetStatus::skipped) });
    // Its only target is published, yet a draft is kept: the status of the post counts as well as
    // those of its targets.
    store("draft", PostStatus::draft, { target("m1", TargetStatus::published) });
    EXPECT_EQ(waitForTask(lifecycle->applyRetention(retention)), 1);
    EXPECT_FALSE(stored("all"));
    EXPECT_TRUE(stored("withSkip"));
    EXPECT_TRUE(stored("draft"));

    // Right after a run, skipped targets count as finished.
    EXPECT_TRUE(waitForTask(lifecycle->discardIfComplete(retention, QStringLiteral("withSkip"))));
    EXPECT_FALSE(stored("withSkip"));
    EXPECT_FALSE(waitForTask(lifecycle->discardIfComplete(retention, QStringLiteral("draft"))));
    // An id that the store does not know gives false and not an exception.
    EXPECT_FALSE(waitForTask(lifecycle->discardIfComplete(retention, QStringLiteral("missing"))));

    setRetention(PublishedPostRetention::retainIndefinitely);
    // 3650 days is far past the seven-day limit, so only the setting can be what keeps this post.
    store("kept", PostStatus::published, { target("m1", TargetStatus::published) }, settleNow - 3650 * 24h);
    EXPECT_FALSE(waitForTask(lifecycle->discardIfComplete(retention, QStringLiteral("kept"))));
    EXPECT_EQ(waitForTask(lifecycle->applyRetention(retention)), 0);
}

// The id is the file name up to its first dot, so own.jpg gets `own`. Files of one post need names
// that differ before the dot if their ids are to differ. The type is image/jpeg whatever the
// ending, and a caller changes it where it matters.
MediaAttachment mediaAt(const QString& path)
{
    MediaAttachment m;
    m.id = QFileInfo(path).baseName();
    m.path = path;
    m.mimeType = QStringLiteral("image/jpeg");
    return m;
}

// Whether the post is deleted with its files, or was removed already (a run's final save that was its
// discard) and only its files are left to go.
TEST_F(DataFolderLifecycleTest, ADiscardedPostsFilesGoUnlessSomethingElseNamesThem)
{
    for (const bool removedFirst : { false, true }) {
        SCOPED_TRACE(removedFirst ? "removed by the run" : "discarded here");
        // Made anew in each pass, as the one before deleted two of them. `own` is named by nothing
        // but the discarded post, `shared` also by another post's text, `drafted` by
        // composer.json, `editing` by the caller's list, and `cover` just by the audio tags of the
        // discarded post. So `own` and `cover` go, although all five are new: discarding has no
        // ten-minute grace.
        const QString own = mediaFile(QStringLiteral("own.jpg"), settleNow);
        const QString shared = mediaFile(QStringLiteral("Shared.JPG"), settleNow);
        const QString drafted = mediaFile(QStringLiteral("drafted.png"), settleNow);
        const QString editing = mediaFile(QStringLiteral("editing.png"), settleNow);
        const QString cover = mediaFile(QStringLiteral("cover.png"), settleNow);
        // song.mp3 itself is not on disk. The attachment is there to carry the cover's path, and
        // the discard has to get by without the file.
        MediaAttachment sound = mediaAt(folder.filePath(QStringLiteral("media/song.mp3")));
        sound.mimeType = QStringLiteral("audio/mpeg");
        sound.extras.edit().audioTags = AudioTags {};
        sound.extras.edit().audioTags->coverPath = cover;
        const auto gone = store("gone", PostStatus::published, { target("m1", TargetStatus::published) }, settleNow,
            { mediaAt(own), mediaAt(shared), mediaAt(drafted), mediaAt(editing), sound });
        // Another post names the shared file in its text, with another case and Windows separators.
        store("other", PostStatus::draft, {}, settleNow, {}, QStringLiteral("see C:\\pics\\shared.jpg"));
        // The path here is x/drafted.png and the caller's list has a bare name, while the files
        // lie in media/. So it is the file name that has to match, not the whole path.
        writeDocument(QStringLiteral("composer.json"), (Json::parse(R"({"media": [{"path": "x/drafted.png"}]})")));

        const QList<PostPtr> discarded { gone };
        const QList<Json> inUse { Json("editing.png") };
        if (removedFirst) {
            // With the post already out of the store, the value held in `gone` is what still tells
            // which files it named.
            waitForTask(files.posts->delete_(QStringLiteral("gone")));
            waitForTask(lifecycle->discardRemoved(discarded, inUse));
        } else {
            waitForTask(lifecycle->discardPosts(discarded, inUse));
        }
        EXPECT_FALSE(stored("gone"));
        EXPECT_FALSE(exists(own));
        EXPECT_FALSE(exists(cover));
        EXPECT_TRUE(exists(shared));
        EXPECT_TRUE(exists(drafted));
        EXPECT_TRUE(exists(editing));
    }
}

// The limit is 600 s: a.jpg is exactly that old and is spared, b.jpg at 601 s goes. c.jpg refuses
// to go, and d.jpg shows that the sweep went on after it. e.jpg is old enough but a draft names
// it. That leaves b.jpg and d.jpg, so the count is 2.
TEST_F(DataFolderLifecycleTest, TheSweepSparesFilesTenMinutesOldAndGoesOnPastAFailure)
{
    const QString atGrace = mediaFile(QStringLiteral("a.jpg"), settleNow - 600s);
    const QString older = mediaFile(QStringLiteral("b.jpg"), settleNow - 601s);
    const QString stuck = mediaFile(QStringLiteral("c.jpg"), settleNow - 1h);
    const QString last = mediaFile(QStringLiteral("d.jpg"), settleNow - 1h);
    const QString named = mediaFile(QStringLiteral("e.jpg"), settleNow - 1h);
    store("p", PostStatus::draft, {}, settleNow, { mediaAt(named) });
    host->refused = { QStringLiteral("c.jpg") };

    EXPECT_EQ(waitForTask(lifecycle->deleteUnreferencedMedia()), 2);
    EXPECT_TRUE(exists(atGrace));
    EXPECT_FALSE(exists(older));
    EXPECT_TRUE(exists(stuck));
    EXPECT_FALSE(exists(last));
    EXPECT_TRUE(exists(named));
    EXPECT_TRUE(
        host->printed.contains(QStringLiteral("Could not delete ") + stuck + QStringLiteral(": The file is in use")));

    const QList<Json> nothingInUse;
    // With a grace of 0 s a.jpg goes as well. c.jpg is still refused and e.jpg still named, so the
    // count is 1.
    EXPECT_EQ(waitForTask(lifecycle->deleteUnreferencedMedia(0s, nothingInUse, settleNow)), 1);
    EXPECT_FALSE(exists(atGrace));
}

TEST_F(DataFolderLifecycleTest, TheSweepReadsAgainEveryPostChangedOrGoneSinceTheLastOne)
{
    // All three are an hour old, so age spares none of them and the names alone decide.
    const QString kept = mediaFile(QStringLiteral("kept.jpg"), settleNow - 1h);
    const QString dropped = mediaFile(QStringLiteral("dropped.jpg"), settleNow - 1h);
    const QString orphaned = mediaFile(QStringLiteral("orphaned.jpg"), settleNow - 1h);
    store("steady", PostStatus::draft, {}, settleNow, { mediaAt(kept) });
    store("edited", PostStatus::draft, {}, settleNow, { mediaAt(dropped) });
    store("deleted", PostStatus::draft, {}, settleNow, { mediaAt(orphaned) });
    // Deletes nothing, but it reads the three posts, and what it learned about two of them is out
    // of date at the next sweep.
    EXPECT_EQ(waitForTask(lifecycle->deleteUnreferencedMedia()), 0);

    // The edit drops its file and the other post goes: the next sweep must not trust what it read before.
    store("edited", PostStatus::draft, {}, settleNow, {}, QStringLiteral("no pictures now"));
    waitForTask(files.posts->delete_(QStringLiteral("deleted")));
    EXPECT_EQ(waitForTask(lifecycle->deleteUnreferencedMedia()), 2);
    EXPECT_TRUE(exists(kept));
    EXPECT_FALSE(exists(dropped));
    EXPECT_FALSE(exists(orphaned));

    // A file named again by a changed post is kept again.
    const QString back = mediaFile(QStringLiteral("back.jpg"), settleNow - 1h);
    store("edited", PostStatus::draft, {}, settleNow, { mediaAt(back) });
    EXPECT_EQ(waitForTask(lifecycle->deleteUnreferencedMedia()), 0);
    EXPECT_TRUE(exists(back));
}

TEST_F(DataFolderLifecycleTest, AFileTwoPostsNameStaysUntilNeitherNamesIt)
{
    const QString shared = mediaFile(QStringLiteral("shared.jpg"), settleNow - 1h);
    store("first", PostStatus::draft, {}, settleNow, { mediaAt(shared) });
    // Named in the text alone, in another folder and another case: pictures/Shared.jpg still
    // stands for shared.jpg.
    store("second", PostStatus::draft, {}, settleNow, {}, QStringLiteral("pictures/Shared.jpg"));
    EXPECT_EQ(waitForTask(lifecycle->deleteUnreferencedMedia()), 0);

    // One post lets go of it, then the other names it once more in another way: still named.
    store("first", PostStatus::draft, {}, settleNow, {}, QStringLiteral("nothing"));
    // If a name were remembered without regard to how many posts hold it, the change of `first`
    // would drop it here and the file would be deleted although `second` names it.
    EXPECT_EQ(waitForTask(lifecycle->deleteUnreferencedMedia()), 0);
    // The old value of `second` lets go of the name while its new one takes it up, this time as an
    // attachment. The file has to survive that exchange.
    store("second", PostStatus::draft, {}, settleNow, { mediaAt(shared) });
    EXPECT_EQ(waitForTask(lifecycle->deleteUnreferencedMedia()), 0);
    EXPECT_TRUE(exists(shared));

    waitForTask(files.posts->delete_(QStringLiteral("second")));
    EXPECT_EQ(waitForTask(lifecycle->deleteUnreferencedMedia()), 1);
    EXPECT_FALSE(exists(shared));
}

// A library read at once in parts side by side: every post's names count, whichever part read it.
TEST_F(DataFolderLifecycleTest, TheNamesOfAManyPostLibraryAreAllRead)
{
    constexpr int count = 1100;
    QStringList named;
    Json posts = Json::array();
    for (int i = 0; i < count; ++i) {
        // The index ties the lists together: post p<i> names f<i>.jpg, whose path is named[i]. The
        // checks on odd and even indexes below depend on it.
        named.append(mediaFile(QStringLiteral("f%1.jpg").arg(i), settleNow - 1h));
        const std::string id = "p" + std::to_string(i);
        posts.push_back(
            testing::settlingPost(id.c_str(), PostStatus::draft, {}, settleNow, { mediaAt(named.last()) })->toJson());
    }
    // Written as another process writes the file, and read again at once.
    writeDocument(QStringLiteral("posts.json"), posts);
    waitForTask(files.posts->reload());
    const QString orphan = mediaFile(QStringLiteral("orphan.jpg"), settleNow - 1h);
    EXPECT_EQ(waitForTask(lifecycle->deleteUnreferencedMedia()), 1);
    EXPECT_FALSE(exists(orphan));
    // ASSERT ends the test at the first missing file, where EXPECT could report 1100 of them.
    for (const QString& file : std::as_const(named))
        ASSERT_TRUE(exists(file)) << file.toStdString();

    // Leaves p0 to p1098, which is why the loops below stop before count - 1 = 1099 and pass over
    // the last file.
    waitForTask(files.posts->delete_(QStringLiteral("p1099")));
    EXPECT_EQ(waitForTask(lifecycle->deleteUnreferencedMedia()), 1);
    EXPECT_FALSE(exists(named.last()));
    EXPECT_TRUE(exists(named.first()));

    // Another process replaces the library: every post read before is gone, the even ones come back under
    // new values naming their own files and a new one each. The names the gone values counted are let go,
    // so the odd posts' files go; every file a post names now stays.
    Json replaced = Json::array();
    QStringList renamed;
    // Steps by two, so p0, p2 and so on up to p1098 come back, 550 posts, each with f<i>.jpg and a
    // new g<i>.jpg.
    for (int i = 0; i < count - 1; i += 2) {
        renamed.append(mediaFile(QStringLiteral("g%1.jpg").arg(i), settleNow - 1h));
        const std::string id = "p" + std::to_string(i);
        replaced.push_back(testing::settlingPost(
            id.c_str(), PostStatus::draft, {}, settleNow, { mediaAt(named[i]), mediaAt(renamed.last()) })
                               ->toJson());
    }
    writeDocument(QStringLiteral("posts.json"), replaced);
    waitForTask(files.posts->reload());
    // Of the indexes 0 to 1098 the odd ones have lost their post: (1100 - 1) / 2 = 549 in whole
    // numbers.
    EXPECT_EQ(waitForTask(lifecycle->deleteUnreferencedMedia()), (count - 1) / 2);
    for (int i = 0; i < count - 1; ++i)
        ASSERT_EQ(exists(named[i]), i % 2 == 0) << named[i].toStdString();
    for (const QString& file : std::as_const(renamed))
        ASSERT_TRUE(exists(file)) << file.toStdString();
}

// The names read ahead of a sweep on a worker thread: a save, a discard or a sweep meanwhile, or the
// lifecycle let go mid-read, must never cost a file that a stored post names.
TEST_F(DataFolderLifecycleTest, WhatHappensWhileTheNamesAreReadAheadKeepsEveryNamedFile)
{
    enum class Meanwhile { save, discard, dropTheLifecycle };
    for (const Meanwhile meanwhile : { Meanwhile::save, Meanwhile::discard, Meanwhile::dropTheLifecycle }) {
        SCOPED_TRACE(static_cast<int>(meanwhile));
        // Each pass starts with an empty media folder; files left by the one before would be
        // counted by the sweeps of this one.
        QDir(folder.filePath(QStringLiteral("media"))).removeRecursively();
        QDir(folder.path()).mkpath(QStringLiteral("media"));
        constexpr int count = 1100;
        QStringList named;
        Json posts = Json::array();
        for (int i = 0; i < count; ++i) {
            named.append(mediaFile(QStringLiteral("f%1.jpg").arg(i), settleNow - 1h));
            const std::string id = "p" + std::to_string(i);
            posts.push_back(testing::settlingPost(id.c_str(), PostStatus::published,
                { target("m1", TargetStatus::published) }, settleNow, { mediaAt(named.last()) })
                                ->toJson());
        }
        const QString orphan = mediaFile(QStringLiteral("orphan.jpg"), settleNow - 1h);
        // A post names this file in the save pass alone. In the last pass it is a second orphan,
        // which is why that sweep deletes 2.
        const QString late = mediaFile(QStringLiteral("late.jpg"), settleNow - 1h);
        // Written as another process writes the file, read again, and its names read ahead, not awaited.
        writeDocument(QStringLiteral("posts.json"), posts);
        waitForTask(files.posts->reload());
        // A QCoro task starts running when it is called, so the read is under way when the switch
        // is reached. The task is kept in order to be awaited at the end of the pass.
        QCoro::Task<void> preparing = lifecycle->prepareMediaSweep();

        switch (meanwhile) {
        case Meanwhile::save:
            // A post saved as the read goes on names a file the read never saw.
            store("late", PostStatus::draft, {}, settleNow, { mediaAt(late) });
            // orphan.jpg alone. The sweep has to count the name from the post saved just now,
            // although the read began before that post existed.
            EXPECT_EQ(waitForTask(lifecycle->deleteUnreferencedMedia()), 1);
            EXPECT_FALSE(exists(orphan));
            EXPECT_TRUE(exists(late));
            break;
        case Meanwhile::discard: {
            // A discarded post's file that a post saved meanwhile names stays; its own goes.
            store("late", PostStatus::draft, {}, settleNow, {}, named.first());
            // The text of the late post gives the full path of f0.jpg, the file of p0. f1.jpg, the
            // file of p1, has no other post that names it.
            const QList<PostPtr> gone { stored("p0"), stored("p1") };
            waitForTask(lifecycle->discardPosts(gone));
            EXPECT_TRUE(exists(named[0]));
            EXPECT_FALSE(exists(named[1]));
            break;
        }
        case Meanwhile::dropTheLifecycle: {
            // What was read is the lifecycle's alone: another one, as after a restart, reads the posts anew.
            lifecycle.reset();
            // Lets events still queued from the read run while there is no lifecycle, so that work
            // which outlived it meets exactly that state.
            testing::drainEvents();
            SetUp();
            EXPECT_EQ(waitForTask(lifecycle->deleteUnreferencedMedia()), 2);
            EXPECT_FALSE(exists(orphan));
            EXPECT_FALSE(exists(late));
            break;
        }
        }
        // Starts at 2 because the discard pass deletes f1.jpg and checks f0.jpg by itself.
        for (qsizetype i = 2; i < named.size(); ++i)
            ASSERT_TRUE(exists(named[i])) << named[i].toStdString();

        // Once the read ahead is done, a post let go lets its file go at the next sweep.
        waitForTask(std::move(preparing));
        // The task awaited above may belong to a lifecycle that is gone, so the present one reads
        // ahead too. In the other passes this is a second call on the same lifecycle, which has to
        // be harmless.
        waitForTask(lifecycle->prepareMediaSweep());
        waitForTask(files.posts->delete_(QStringLiteral("p1099")));
        // Not an exact count, since the passes differ: f1099.jpg goes in each of them, but after
        // the discard pass orphan.jpg and late.jpg may still be there to go as well.
        EXPECT_GE(waitForTask(lifecycle->deleteUnreferencedMedia()), 1);
        EXPECT_FALSE(exists(named.last()));
        EXPECT_TRUE(exists(named[2]));
        // Keeps the late post out of the next pass. In the last pass no such post was stored, so
        // deleting an unknown id has to be accepted.
        waitForTask(files.posts->delete_(QStringLiteral("late")));
    }
}

TEST_F(DataFolderLifecycleTest, AFailedRetentionWriteKeepsEveryPostAndItsFiles)
{
    const QString photo = mediaFile(QStringLiteral("kept.jpg"), settleNow);
    store("a", PostStatus::published, { target("m1", TargetStatus::published) }, settleNow, { mediaAt(photo) });
    store("b", PostStatus::published, { target("m1", TargetStatus::published) });
    using Op = testing::FaultyFileSystem::Op;
    // The number of writes so far plus one is the next write: the two posts above are stored, and
    // the write of the retention is the first to fail.
    disk->failFrom(Op::write, disk->calls(Op::write) + 1);
    EXPECT_EQ(waitForTask(lifecycle->applyRetention(retention)), 0);
    disk->heal();
    EXPECT_TRUE(stored("a"));
    EXPECT_TRUE(stored("b"));
    // The file may go only once its post is out of the store. Deleted earlier, it would leave post
    // a naming a file that no longer exists.
    EXPECT_TRUE(exists(photo));
    EXPECT_TRUE(host->printed.join(u'\n').contains(QStringLiteral("Could not delete the post a")));
}

// Many posts discarded at once: whether any of them names a file is looked at beside their write. A
// failed write keeps every post and file; the next sweep deletes them all in one write with the file the
// one among them names.
TEST_F(DataFolderLifecycleTest, ManyDiscardedPostsGoInOneWriteWithTheFileOneOfThemNames)
{
    const QString photo = mediaFile(QStringLiteral("many.jpg"), settleNow);
    QList<PostChange> library;
    for (int i = 0; i < 1200; ++i) {
        const QByteArray id = "p" + QByteArray::number(i);
        MediaList media;
        // One post among 1200 names a file, and it is neither the first nor the last, so looking
        // at a few of them would miss it.
        if (i == 700)
            media = { mediaAt(photo) };
        PostPtr post = testing::settlingPost(
            id.constData(), PostStatus::published, { target("m1", TargetStatus::published) }, settleNow, media);
        library.push_back({ post->id, post });
    }
    // The lookup is not needed, as the ids are all new. The list is captured by value, so the
    // batch does not depend on this local variable.
    PostBatch storing = [library](const PostLookup&) { return library; };
    // One change for all 1200 posts, where store() would save and wait for each of them in turn.
    waitForTask(files.posts->changeMany(std::move(storing)));
    store("draft", PostStatus::draft, {});
    using Op = testing::FaultyFileSystem::Op;

    // The look for names runs beside the write, so its answer may be ready by the time the write
    // fails. many.jpg has to stay all the same.
    disk->failFrom(Op::write, disk->calls(Op::write) + 1);
    EXPECT_EQ(waitForTask(lifecycle->applyRetention(retention)), 0);
    disk->heal();
    EXPECT_TRUE(stored("p0"));
    EXPECT_TRUE(stored("p700"));
    EXPECT_TRUE(exists(photo));

    // Taken after the failed round, so that its tries do not enter the difference.
    const int writes = disk->calls(Op::write) + disk->calls(Op::append);
    EXPECT_EQ(waitForTask(lifecycle->applyRetention(retention)), 1200);
    EXPECT_EQ(disk->calls(Op::write) + disk->calls(Op::append) - writes, 1);
    EXPECT_FALSE(stored("p0"));
    EXPECT_FALSE(stored("p700"));
    EXPECT_TRUE(stored("draft"));
    EXPECT_FALSE(exists(photo));
}

} // namespace data_folder_lifecycle_test
} // namespace pelmora
