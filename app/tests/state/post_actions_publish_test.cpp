#include "post_actions_test_support.h"

#include "platform/debug_console.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace pelmora {
namespace post_actions_publish_test {

using testing::waitForTask;

class PostActionsPublish : public testing::PostActionsWorld { };

TEST_F(PostActionsPublish, PublishNowHoldsTheHostJournalsSavesResetsAndKeepsTheBlankDraftBeforeTheRun)
{
    write();
    QString idAtSession;
    onHostSaved = [this, &idAtSession](const QString& id) {
        idAtSession = id;
        // By the time the run starts the post is saved as publishing, the journal holds the run, the
        // composer is blank and the draft file no longer holds the words.
        const auto post = saved(id);
        ASSERT_TRUE(post);
        EXPECT_EQ(post->status, PostStatus::publishing);
        EXPECT_TRUE(waitForTask(services->journal()->entries()).contains(id));
        EXPECT_TRUE(composer->state().text.isEmpty());
        ASSERT_FALSE(draftStorage->writes.isEmpty());
        // A blank composer is kept as an empty document.
        EXPECT_EQ(draftStorage->writes.last().second, Json::object());
        // The host was held from the press on, and its presentation of the run saw the claim.
        EXPECT_EQ(log.first(), QStringLiteral("hold ") + id);
        EXPECT_EQ(log.value(1), QStringLiteral("host claimed ") + id);
    };

    const Post post = waitForTask(actions->publishNow());
    EXPECT_EQ(post.id, idAtSession);
    EXPECT_EQ(post.status, PostStatus::published);
    EXPECT_EQ(published, (QStringList { A1, A2 }));
    // publishNow holds the host around the run, whose presentation holds it from the claim to the end.
    EXPECT_EQ(log.first(), QStringLiteral("hold ") + post.id);
    EXPECT_EQ(log.last(), QStringLiteral("release ") + post.id);
    EXPECT_EQ(log.value(log.size() - 2), QStringLiteral("host finished ") + post.id);
    EXPECT_EQ(log.count(QStringLiteral("hold ") + post.id), 1);
    EXPECT_EQ(log.count(QStringLiteral("release ") + post.id), 1);
    EXPECT_EQ(log.count(QStringLiteral("host claimed ") + post.id), 1);
    EXPECT_EQ(log.count(QStringLiteral("host saved ") + post.id), 1);
    EXPECT_EQ(log.count(QStringLiteral("host finished ") + post.id), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("announce ") + post.id + QLatin1Char(' ') + A1 + QLatin1Char(',') + A2));
    EXPECT_TRUE(log.contains(QStringLiteral("cancel reminders ") + post.id));
    EXPECT_FALSE(waitForTask(services->journal()->entries()).contains(post.id));
    // The run's entries are gone with it.
    EXPECT_FALSE(active->isPublishing(post.id));
    EXPECT_FALSE(progress->progressOf(post.id));
    ASSERT_TRUE(run->state());
    EXPECT_TRUE(run->state()->done);
    EXPECT_FALSE(run->state()->error);
    ASSERT_TRUE(hostRun);
    EXPECT_EQ(hostRun->settles, 1);
    EXPECT_EQ(hostRun->finishes, 1);
    EXPECT_TRUE(hostRun->sawFinalProgress);
    EXPECT_FALSE(hostRun->error);
    EXPECT_FALSE(hostRun->progressSeen.isEmpty());
    ASSERT_EQ(hostNetworksSeen.size(), 2);
    EXPECT_EQ(hostNetworksSeen[0].name, QStringLiteral("Alpha"));
    EXPECT_EQ(hostNetworksSeen[0].bytes, 0);
    EXPECT_EQ(notifications->cancelledResults.first(), (std::pair { post.id, QStringList { A1, A2 } }));
}

TEST_F(PostActionsPublish, AFailedSaveLeavesTheComposerAndPublishesNothing)
{
    write(QStringLiteral("Keep me"));
    const ComposerStatePtr before = composer->statePtr();
    // The post document cannot be replaced while a folder holds its name.
    const QString posts = folder.filePath(QStringLiteral("posts.json"));
    QFile::remove(posts);
    ASSERT_TRUE(QDir().mkpath(posts + QStringLiteral("/blocked")));

    EXPECT_ANY_THROW(waitForTask(actions->publishNow()));
    EXPECT_EQ(composer->statePtr(), before);
    EXPECT_TRUE(published.isEmpty());
    ASSERT_TRUE(run->state());
    EXPECT_TRUE(run->state()->done);
    EXPECT_TRUE(run->state()->error);
    EXPECT_TRUE(log.filter(QStringLiteral("host saved")).isEmpty());
    const auto entries = waitForTask(services->journal()->entries());
    EXPECT_TRUE(entries.isEmpty());
    // Every hold of the host was given back.
    EXPECT_EQ(log.filter(QStringLiteral("hold ")).size(), log.filter(QStringLiteral("release ")).size());
    EXPECT_EQ(log.filter(QStringLiteral("host claimed ")).size(), log.filter(QStringLiteral("host finished ")).size());
}

TEST_F(PostActionsPublish, PublishingAnEditedPostThatWentOutMeanwhileMakesANewPost)
{
    const Post post = *testing::makePost(
        QStringLiteral("old"), PostStatus::draft, { testing::makeTarget(A1, TargetStatus::pending) });
    store(post);
    composer->load(post);
    composer->setText(QStringLiteral("Second thoughts"));
    PostChanges out;
    out.status = PostStatus::published;
    store(post.copyWith(out));

    const Post fresh = waitForTask(actions->publishNow());
    EXPECT_NE(fresh.id, QStringLiteral("old"));
    EXPECT_EQ(fresh.text, QStringLiteral("Second thoughts"));
    EXPECT_EQ(saved(QStringLiteral("old"))->text, post.text);
    EXPECT_EQ(saved(QStringLiteral("old"))->status, PostStatus::published);
    // The hold moves from the old post to the new one, whose run the host presents.
    EXPECT_EQ(log.first(), QStringLiteral("hold old"));
    EXPECT_TRUE(log.contains(QStringLiteral("release old")));
    EXPECT_EQ(log.last(), QStringLiteral("release ") + fresh.id);
    EXPECT_TRUE(log.contains(QStringLiteral("host claimed ") + fresh.id));
    EXPECT_FALSE(log.contains(QStringLiteral("host claimed old")));
}

TEST_F(PostActionsPublish, PublishingAnEditedDraftPublishesItAsEdited)
{
    for (const PostStatus status : { PostStatus::draft, PostStatus::scheduled }) {
        SCOPED_TRACE(enumName(status).toStdString());
        const QString id = QStringLiteral("kept-") + enumName(status);
        Post post = *testing::makePost(id, status, { testing::makeTarget(A1, TargetStatus::pending) });
        if (status == PostStatus::scheduled)
            post = post.copyWith({ .scheduledAt = clock.now().add(std::chrono::hours(5)) });
        store(post);
        composer->load(post);
        composer->setText(QStringLiteral("Second thoughts"));
        published.clear();

        const Post out = waitForTask(actions->publishNow());
        EXPECT_EQ(out.id, id);
        EXPECT_EQ(out.status, PostStatus::published);
        EXPECT_EQ(published, QStringList { A1 });
        EXPECT_EQ(out.text, QStringLiteral("Second thoughts"));
        EXPECT_FALSE(waitForTask(services->journal()->entries()).contains(id));
    }
}

TEST_F(PostActionsPublish, AStoppedRunIsSettledAnnouncedAndPassedOn)
{
    // A post left publishing, as a run that stops before the engine settles it leaves it.
    store(*testing::makePost(QStringLiteral("p1"), PostStatus::publishing,
        { testing::makeTarget(A1, TargetStatus::pending), testing::makeTarget(A2, TargetStatus::pending) }));
    // The person cancels while the run prepares its media.
    onHostSaved = [this](const QString& id) { actions->cancelPublishing(id); };

    EXPECT_THROW(waitForTask(actions->publishExisting(QStringLiteral("p1"))), OperationCancelledException);
    EXPECT_TRUE(published.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("conclude p1: The operation was cancelled")));
    // The container failed the unfinished targets, and the announcement names the targets that changed.
    const auto settled = saved(QStringLiteral("p1"));
    ASSERT_TRUE(settled);
    EXPECT_NE(settled->status, PostStatus::publishing);
    EXPECT_EQ(settled->targetFor(A1)->status, TargetStatus::failed);
    EXPECT_EQ(log.filter(QStringLiteral("announce p1")),
        QStringList { QStringLiteral("announce p1 ") + A1 + QLatin1Char(',') + A2 });
    ASSERT_TRUE(hostRun);
    EXPECT_EQ(hostRun->error, QStringLiteral("The operation was cancelled"));
    EXPECT_EQ(hostRun->settles, 0);
    EXPECT_EQ(hostRun->finishes, 1);
    ASSERT_TRUE(run->state());
    EXPECT_EQ(run->state()->error, QStringLiteral("The operation was cancelled"));
    EXPECT_FALSE(active->isPublishing(QStringLiteral("p1")));
    EXPECT_EQ(log.filter(QStringLiteral("host claimed p1")).size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral("host finished p1")).size(), 1);
}

TEST_F(PostActionsPublish, AMissingPostFailsTheRunWithoutAnAnnouncement)
{
    EXPECT_ANY_THROW(waitForTask(actions->publishExisting(QStringLiteral("gone"))));
    ASSERT_TRUE(run->state());
    EXPECT_EQ(run->state()->error, QStringLiteral("Post gone not found"));
    EXPECT_TRUE(log.filter(QStringLiteral("announce")).isEmpty());
}

TEST_F(PostActionsPublish, ASecondPublishOfAPostWhoseRunGoesOnIsRefusedAndLeavesThatRunsEntries)
{
    store(*testing::makePost(
        QStringLiteral("p1"), PostStatus::draft, { testing::makeTarget(A1, TargetStatus::pending) }));
    // A run of the scheduler holds the post.
    const auto scheduled = std::make_shared<CancellationSignal>();
    active->begin(QStringLiteral("p1"), scheduled);

    EXPECT_THROW(waitForTask(actions->publishExisting(QStringLiteral("p1"))), PublishAlreadyRunningException);
    EXPECT_TRUE(published.isEmpty());
    EXPECT_EQ(active->state().value(QStringLiteral("p1")), scheduled);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(PostActionsPublish, ARunThatEndsLeavesTheEntriesALaterRunRegistered)
{
    store(*testing::makePost(
        QStringLiteral("p1"), PostStatus::draft, { testing::makeTarget(A1, TargetStatus::pending) }));
    const auto later = std::make_shared<CancellationSignal>();
    std::shared_ptr<PublishProgressTracker> laterTracker;
    onHostSaved = [&](const QString& id) {
        // Another run takes the post's entries over while this one is still on its way.
        active->begin(id, later);
        laterTracker = progress->begin(id, {});
    };
    waitForTask(actions->publishExisting(QStringLiteral("p1")));
    EXPECT_EQ(active->state().value(QStringLiteral("p1")), later);
    // The later run's tracker is still the post's: its progress reaches the state.
    PublishRunPlan plan;
    plan.targets = { PlannedTarget { A1, QStringLiteral("Alpha"), {} } };
    laterTracker->plan(plan);
    EXPECT_TRUE(testing::waitUntil([&] { return progress->state().contains(QStringLiteral("p1")); }));
    active->end(QStringLiteral("p1"), later);
    progress->end(QStringLiteral("p1"), laterTracker);
}

TEST_F(PostActionsPublish, TheHostHearsOnlyTheNetworksThatRun)
{
    Post post = *testing::makePost(QStringLiteral("p1"), PostStatus::scheduled,
        { testing::makeTarget(A1, TargetStatus::pending), testing::makeTarget(A2, TargetStatus::pending) },
        clock.now().add(std::chrono::hours(1)));
    // The second account was tried before: a due-only run takes it though its time lies ahead.
    post.targets[1].attempts = 1;
    post.targets[1].status = TargetStatus::failed;
    MediaAttachment photo = testing::composerMedia(QStringLiteral("m1"));
    photo.sizeBytes = 1000;
    post.media = { photo };
    store(post);

    const auto networks = waitForTask(actions->hostNetworks(QStringLiteral("p1"), std::nullopt, true));
    ASSERT_EQ(networks.size(), 1);
    EXPECT_EQ(networks[0].id, A2);
    EXPECT_EQ(networks[0].name, QStringLiteral("Beta"));
    EXPECT_EQ(networks[0].bytes, 1000);
    EXPECT_EQ(waitForTask(actions->hostNetworks(QStringLiteral("p1"), QSet<QString> { A1 }, false)).size(), 1);
    EXPECT_TRUE(waitForTask(actions->hostNetworks(QStringLiteral("none"), std::nullopt, false)).isEmpty());
}

} // namespace post_actions_publish_test
} // namespace pelmora
