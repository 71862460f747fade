// The post menu: its entries by status, the run summary, the delete questions, and the flows that reach
// the real post actions over a temporary workspace.
#include "ui/posts/post_menu.h"

#include "state/post_store.h"
#include "state/posts/post_reading.h"
#include "state/results/unseen_results.h"
#include "state/run/publish_surface.h"
#include "ui/compose/schedule_sheet.h"

#include "post_screen_world.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::makePost;
using testing::makeTarget;
using testing::waitForTask;

QStringList labelsOf(const QList<PostMenuAction>& entries)
{
    QStringList labels;
    for (const PostMenuAction& e : entries)
        labels.append(e.label + (e.destructive ? QStringLiteral("!") : QString()));
    return labels;
}

TEST(PostMenuEntries, FollowThePostsStatus)
{
    const struct {
        PostStatus status;
        QStringList labels;
    } cases[] = {
        { PostStatus::draft,
            { QStringLiteral("Edit"), QStringLiteral("Publish now"), QStringLiteral("Schedule"),
                QStringLiteral("Duplicate as new post"), QStringLiteral("Delete!") } },
        { PostStatus::scheduled,
            { QStringLiteral("Edit"), QStringLiteral("Publish now"), QStringLiteral("Reschedule"),
                QStringLiteral("Move to drafts"), QStringLiteral("Duplicate as new post"),
                QStringLiteral("Delete!") } },
        { PostStatus::publishing, { QStringLiteral("Duplicate as new post"), QStringLiteral("Delete!") } },
        { PostStatus::published, { QStringLiteral("Duplicate as new post"), QStringLiteral("Delete!") } },
        { PostStatus::partial, { QStringLiteral("Duplicate as new post"), QStringLiteral("Delete!") } },
        { PostStatus::failed, { QStringLiteral("Duplicate as new post"), QStringLiteral("Delete!") } },
        { PostStatus::cancelled, { QStringLiteral("Duplicate as new post"), QStringLiteral("Delete!") } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(labelsOf(postMenuActions(*makePost(QStringLiteral("p"), c.status))), c.labels)
            << enumName(c.status).toStdString();

    const QList<PostMenuAction> scheduled = postMenuActions(*makePost(QStringLiteral("p"), PostStatus::scheduled));
    QStringList icons;
    for (const PostMenuAction& e : scheduled)
        icons.append(e.icon);
    EXPECT_EQ(icons,
        (QStringList { QStringLiteral("edit"), QStringLiteral("send"), QStringLiteral("schedule"),
            QStringLiteral("archive"), QStringLiteral("copy"), QStringLiteral("delete") }));

    // Scheduled only for what is missing: live on one network, or back in the queue after a failure. It is
    // no post to edit, publish again or move; the engine sends the rest on its own.
    const PublishResult failedOnce
        = PublishResult::failure(PublishError::of(PublishErrorKind::network, QStringLiteral("Timed out.")));
    const QList<QList<PostTarget>> underway = {
        { makeTarget(QStringLiteral("a"), TargetStatus::published),
            makeTarget(QStringLiteral("b"), TargetStatus::pending) },
        { makeTarget(QStringLiteral("a"), TargetStatus::pending, failedOnce) },
    };
    for (const QList<PostTarget>& targets : underway)
        EXPECT_EQ(labelsOf(postMenuActions(*makePost(QStringLiteral("p"), PostStatus::scheduled, targets))),
            (QStringList { QStringLiteral("Duplicate as new post"), QStringLiteral("Delete!") }));
}

TEST(PublishedToastText, CountsWhatTheRunLeft)
{
    const auto t = [](TargetStatus s) { return makeTarget(QString(), s); };
    const struct {
        QList<PostTarget> targets;
        const char* text;
        const char* icon;
    } cases[] = {
        { { t(TargetStatus::published), t(TargetStatus::handedOff), t(TargetStatus::published), t(TargetStatus::failed),
              t(TargetStatus::awaitingHandoff), t(TargetStatus::awaitingHandoff) },
            "Posted to 3 · 1 failed · 2 waiting for you", "error" },
        { { t(TargetStatus::published), t(TargetStatus::published) }, "Posted to 2", "check_circle" },
        { { t(TargetStatus::cancelled), t(TargetStatus::skipped) }, "Posted to 0 · 1 cancelled", "info" },
        { { t(TargetStatus::failed), t(TargetStatus::cancelled), t(TargetStatus::awaitingHandoff) },
            "Posted to 0 · 1 failed · 1 cancelled · 1 waiting for you", "error" },
    };
    for (const auto& c : cases) {
        const PublishedToast toast = publishedToast(*makePost(QStringLiteral("p"), PostStatus::partial, c.targets));
        EXPECT_EQ(toast.text, QString::fromUtf8(c.text));
        EXPECT_EQ(toast.icon, QString::fromUtf8(c.icon));
    }
}

// "Publish now" of a post Bluesky already has, whose Nostr target waits out its retry back-off: the run
// sends nothing, and the summary must not say it posted.
TEST(PublishedToastText, CountsAsPostedOnlyWhatTheRunSent)
{
    const auto t = [](const char* id, TargetStatus s, int attempts = 0) {
        PostTarget target = makeTarget(QString::fromUtf8(id), s);
        target.attempts = attempts;
        return target;
    };
    const struct {
        const char* name;
        QList<PostTarget> before;
        QList<PostTarget> after;
        const char* text;
        const char* icon;
    } cases[] = {
        { "nothing went out", { t("b", TargetStatus::published), t("n", TargetStatus::pending, 1) },
            { t("b", TargetStatus::published), t("n", TargetStatus::pending, 1) },
            "Posted to 0 · 1 waiting to be tried again", "info" },
        { "the retry went out", { t("b", TargetStatus::published), t("n", TargetStatus::failed, 1) },
            { t("b", TargetStatus::published), t("n", TargetStatus::published, 2) }, "Posted to 1", "check_circle" },
        { "the retry failed again", { t("b", TargetStatus::published), t("n", TargetStatus::failed, 1) },
            { t("b", TargetStatus::published), t("n", TargetStatus::failed, 2) }, "Posted to 0 · 1 failed", "error" },
        { "a first run", { t("b", TargetStatus::pending), t("n", TargetStatus::pending) },
            { t("b", TargetStatus::published, 1), t("n", TargetStatus::handedOff, 1) }, "Posted to 2", "check_circle" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PublishedToast toast = publishedToast(*makePost(QStringLiteral("p"), PostStatus::scheduled, c.before),
            *makePost(QStringLiteral("p"), PostStatus::partial, c.after));
        EXPECT_EQ(toast.text, QString::fromUtf8(c.text));
        EXPECT_EQ(toast.icon, QString::fromUtf8(c.icon));
    }
}

TEST(DeleteQuestions, SayWhatStaysOnline)
{
    EXPECT_EQ(deletePostMessage(*makePost(QStringLiteral("p"), PostStatus::partial,
                  { makeTarget(QStringLiteral("a"), TargetStatus::published),
                      makeTarget(QStringLiteral("b"), TargetStatus::failed) })),
        QStringLiteral(
            "This removes it from PELMORA only. Copies already published on your networks stay online; delete "
            "those on each network."));
    // Copies that went out by hand-off are not "published" here.
    EXPECT_EQ(deletePostMessage(*makePost(QStringLiteral("p"), PostStatus::published,
                  { makeTarget(QStringLiteral("a"), TargetStatus::handedOff) })),
        QStringLiteral("This cannot be undone."));

    const DeleteAnywayQuestion one
        = deleteAnywayQuestion(HeldCopiesException({ QStringLiteral("Mastodon") }, QStringLiteral("offline")));
    EXPECT_EQ(one.title, QStringLiteral("Still scheduled on Mastodon"));
    EXPECT_TRUE(one.message.endsWith(
        QStringLiteral("\n\nDelete it from PELMORA anyway? The copy on that site will still be published.")))
        << one.message.toStdString();
    EXPECT_TRUE(one.message.startsWith(QStringLiteral("Mastodon still holds a scheduled copy")));
    const DeleteAnywayQuestion two = deleteAnywayQuestion(
        HeldCopiesException({ QStringLiteral("Mastodon"), QStringLiteral("Bluesky") }, QStringLiteral("offline")));
    EXPECT_EQ(two.title, QStringLiteral("Still scheduled on Mastodon, Bluesky"));
    EXPECT_TRUE(two.message.endsWith(QStringLiteral("The copy on those sites will still be published.")));
}

/// The menu over a real workspace; its questions are answered by `answer` (kind, payload) → answer, or
/// left for the test when it gives none.
class PostMenuFlow : public testing::PostScreenWorld {
protected:
    void SetUp() override
    {
        PostScreenWorld::SetUp();
        menu = std::make_unique<PostMenuController>(seams);
        menu->setStores(stores());
        QObject::connect(menu.get(), &PostScreenController::promptRequested, menu.get(), [this](ShellPrompt* prompt) {
            asked.append(promptKindName(prompt->kind()) + QStringLiteral(": ")
                + prompt->payload().toMap().value(QStringLiteral("title")).toString());
            if (answer) {
                if (const std::optional<QVariant> a = answer(promptKindName(prompt->kind()), prompt->payload().toMap()))
                    prompt->respond(*a);
                else
                    prompt->dismiss();
            } else {
                pending = prompt;
            }
        });
        QObject::connect(menu.get(), &PostScreenController::toasted, menu.get(),
            [this](const QString& message, const QString&) { toasts.append(message); });
    }

    void TearDown() override
    {
        menu.reset();
        PostScreenWorld::TearDown();
    }

    /// Runs an action once the stores show what was stored.
    void run(const QString& postId, const QString& action)
    {
        catchUp();
        waitForTask(menu->runTask(postId, action));
    }

    std::unique_ptr<PostMenuController> menu;
    std::function<std::optional<QVariant>(const QString& kind, const QVariantMap& payload)> answer;
    QPointer<ShellPrompt> pending;
    QStringList asked;
    QStringList toasts;
};

TEST_F(PostMenuFlow, EditAndDuplicateOpenTheComposer)
{
    store(*makePost(QStringLiteral("d1"), PostStatus::draft, { makeTarget(A1, TargetStatus::pending) }));
    run(QStringLiteral("d1"), QStringLiteral("edit"));
    EXPECT_EQ(composer->state().editingPostId.value_or(QString()), QStringLiteral("d1"))
        << "the draft is edited in place";
    run(QStringLiteral("d1"), QStringLiteral("duplicate"));
    EXPECT_FALSE(composer->state().editingPostId.has_value()) << "the copy is a new post";
    EXPECT_EQ(router.went, (QStringList { QStringLiteral("/compose"), QStringLiteral("/compose") }));
    // A post that is gone does nothing.
    composer->reset();
    run(QStringLiteral("gone"), QStringLiteral("edit"));
    EXPECT_TRUE(composer->empty());
    EXPECT_EQ(router.went.size(), 2);
}

TEST_F(PostMenuFlow, DeletingAsksFirstAndDeclinedKeepsThePost)
{
    store(*makePost(QStringLiteral("p1"), PostStatus::published, { makeTarget(A1, TargetStatus::published) }));
    answer = [](const QString&, const QVariantMap& payload) -> std::optional<QVariant> {
        EXPECT_EQ(payload.value(QStringLiteral("confirmLabel")).toString(), QStringLiteral("Delete"));
        EXPECT_TRUE(payload.value(QStringLiteral("destructive")).toBool());
        return false;
    };
    QSignalSpy deleted(menu.get(), &PostMenuController::deleted);
    run(QStringLiteral("p1"), QStringLiteral("delete"));
    EXPECT_EQ(asked, QStringList { QStringLiteral("confirm: Delete this post?") });
    EXPECT_NE(saved(QStringLiteral("p1")), nullptr);
    EXPECT_EQ(deleted.count(), 0);

    answer = [](const QString&, const QVariantMap&) -> std::optional<QVariant> { return true; };
    run(QStringLiteral("p1"), QStringLiteral("delete"));
    EXPECT_EQ(saved(QStringLiteral("p1")), nullptr);
    EXPECT_EQ(toasts, QStringList { QStringLiteral("Post deleted") });
    EXPECT_EQ(deleted.count(), 1);
}

TEST_F(PostMenuFlow, HeldCopiesOfferDeletingHereAnyway)
{
    // The test network cannot take back its scheduled copy, so deleting meets a held-copies refusal.
    const PublishResult held
        = PublishResult::scheduled(QStringLiteral("remote-held"), clock.now() + std::chrono::hours(1));
    store(*makePost(QStringLiteral("h1"), PostStatus::scheduled, { makeTarget(A1, TargetStatus::heldByPlatform, held) },
        clock.now() + std::chrono::hours(1)));
    int asks = 0;
    answer = [&asks](const QString&, const QVariantMap& payload) -> std::optional<QVariant> {
        if (++asks == 2) {
            EXPECT_EQ(payload.value(QStringLiteral("confirmLabel")).toString(), QStringLiteral("Delete here anyway"));
            EXPECT_TRUE(payload.value(QStringLiteral("message"))
                            .toString()
                            .endsWith(QStringLiteral("The copy on that site will still be published.")));
        }
        return true;
    };
    run(QStringLiteral("h1"), QStringLiteral("delete"));
    EXPECT_EQ(asked,
        (QStringList {
            QStringLiteral("confirm: Delete this post?"), QStringLiteral("confirm: Still scheduled on Alpha") }));
    EXPECT_EQ(saved(QStringLiteral("h1")), nullptr);
    EXPECT_EQ(toasts,
        (QStringList { QStringLiteral("Deleting: taking the scheduled copies back from the networks…"),
            QStringLiteral("Post deleted") }));
}

TEST_F(PostMenuFlow, HeldCopiesOfAMoveToDraftsEndInTheNotice)
{
    const PublishResult held
        = PublishResult::scheduled(QStringLiteral("remote-held"), clock.now() + std::chrono::hours(1));
    store(*makePost(QStringLiteral("h2"), PostStatus::scheduled, { makeTarget(A1, TargetStatus::heldByPlatform, held) },
        clock.now() + std::chrono::hours(1)));
    answer = [](const QString&, const QVariantMap&) -> std::optional<QVariant> { return true; };
    run(QStringLiteral("h2"), QStringLiteral("unschedule"));
    EXPECT_EQ(asked, QStringList { QStringLiteral("heldCopies: Still scheduled on Alpha") });
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_EQ(saved(QStringLiteral("h2"))->status, PostStatus::scheduled);
}

TEST_F(PostMenuFlow, SchedulingADraftAndRemovingTheSchedule)
{
    store(*makePost(QStringLiteral("d2"), PostStatus::draft, { makeTarget(A1, TargetStatus::pending) }));
    const DateTime at = DateTime::utc(2026, 6, 3, 9, 30);
    answer = [at](const QString& kind, const QVariantMap& payload) -> std::optional<QVariant> {
        EXPECT_EQ(kind, QStringLiteral("schedule"));
        EXPECT_EQ(payload.value(QStringLiteral("postId")).toString(), QStringLiteral("d2"));
        return qint64(at.millisecondsSinceEpoch());
    };
    run(QStringLiteral("d2"), QStringLiteral("schedule"));
    ASSERT_EQ(saved(QStringLiteral("d2"))->status, PostStatus::scheduled);
    EXPECT_TRUE(
        saved(QStringLiteral("d2"))->scheduledAt && saved(QStringLiteral("d2"))->scheduledAt->isAtSameMomentAs(at));
    ASSERT_EQ(toasts.size(), 1);
    const TimeFormatting exact { true, true };
    EXPECT_EQ(toasts.first(), QStringLiteral("Scheduled for ") + exact.scheduled(at));

    // The sheet's "Remove schedule" moves the post back to the drafts.
    answer = [](const QString&, const QVariantMap& payload) -> std::optional<QVariant> {
        EXPECT_TRUE(payload.contains(QStringLiteral("current")));
        return qint64(kClearSchedule.millisecondsSinceEpoch());
    };
    run(QStringLiteral("d2"), QStringLiteral("schedule"));
    EXPECT_EQ(saved(QStringLiteral("d2"))->status, PostStatus::draft);
    EXPECT_EQ(toasts.last(), QStringLiteral("Moved to drafts"));

    // Closing the sheet changes nothing.
    answer = [](const QString&, const QVariantMap&) -> std::optional<QVariant> { return std::nullopt; };
    run(QStringLiteral("d2"), QStringLiteral("schedule"));
    EXPECT_EQ(saved(QStringLiteral("d2"))->status, PostStatus::draft);
    EXPECT_EQ(toasts.size(), 2);
}

TEST_F(PostMenuFlow, ASignInRiskIsAskedBeforeRescheduling)
{
    // The second account is gone, so the post may miss it: the person is asked, and "Go back" keeps the post.
    store(*makePost(QStringLiteral("d3"), PostStatus::draft,
        { makeTarget(A1, TargetStatus::pending), makeTarget(QStringLiteral("removed"), TargetStatus::pending) }));
    const DateTime at = DateTime::utc(2026, 6, 3, 9, 30);
    answer = [at](const QString& kind, const QVariantMap& payload) -> std::optional<QVariant> {
        if (kind == QStringLiteral("schedule"))
            return qint64(at.millisecondsSinceEpoch());
        EXPECT_EQ(payload.value(QStringLiteral("confirmLabel")).toString(), QStringLiteral("Schedule anyway"));
        EXPECT_EQ(payload.value(QStringLiteral("cancelLabel")).toString(), QStringLiteral("Go back"));
        return false;
    };
    run(QStringLiteral("d3"), QStringLiteral("schedule"));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.last(), QStringLiteral("confirm: An account may miss this post"));
    EXPECT_EQ(saved(QStringLiteral("d3"))->status, PostStatus::draft);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(PostMenuFlow, PublishingNowSummarisesTheRun)
{
    store(*makePost(QStringLiteral("d4"), PostStatus::draft,
        { makeTarget(A1, TargetStatus::pending), makeTarget(A2, TargetStatus::pending) }));
    run(QStringLiteral("d4"), QStringLiteral("publish"));
    EXPECT_EQ(toasts, QStringList { QStringLiteral("Posted to 2") });
    EXPECT_EQ(saved(QStringLiteral("d4"))->status, PostStatus::published);
}

// A thread reached the first network; the second failed for a moment and waits for its automatic retry;
// then the application was closed. The post as that run left it, before and after the next start.
TEST_F(PostMenuFlow, APostCutOffBeforeItsRetryIsSettledAsPartLiveAtTheNextStart)
{
    const DateTime ranAt = clock.now() - std::chrono::seconds(20);
    PostTarget out = makeTarget(A1, TargetStatus::published, PublishResult::ok(ranAt, QStringLiteral("remote-one")));
    out.attempts = 1;
    PostTarget retry = makeTarget(A2, TargetStatus::pending,
        PublishResult::failure(
            PublishError::of(PublishErrorKind::network, QStringLiteral("The relay did not answer"), true)));
    retry.attempts = 1;
    retry.lastAttemptAt = ranAt;
    store(*makePost(QStringLiteral("cut"), PostStatus::scheduled, { out, retry }, ranAt));

    // While its retry waits, "Publish now" sends nothing and says so.
    run(QStringLiteral("cut"), QStringLiteral("publish"));
    EXPECT_TRUE(published.isEmpty());
    EXPECT_EQ(toasts, QStringList { QStringLiteral("Posted to 0 · 1 waiting to be tried again") });

    // The next start.
    RecoveryOptions startUp;
    startUp.atStartup = true;
    EXPECT_EQ(waitForTask(services->recoverInterruptedPublishing(startUp)), 1);
    const PostPtr settled = saved(QStringLiteral("cut"));
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->status, PostStatus::partial);
    const QList<PostPtr> all = waitForTask(services->posts()->all());
    EXPECT_TRUE(scheduledPosts(all).isEmpty());
    EXPECT_EQ(historyPosts(all).size(), 1);
    // No sweep sends the rest unasked, now or once the back-off is over.
    EXPECT_TRUE(waitForTask(services->posts()->due(clock.now() + std::chrono::hours(1))).isEmpty());
    // "While you were away" names it.
    const auto unseen = waitForTask(UnseenResults(storage).read());
    ASSERT_EQ(unseen.entries.size(), 1);
    EXPECT_EQ(unseen.entries[0].postId, QStringLiteral("cut"));
    // It offers a retry of what is missing only, and no scheduling.
    EXPECT_EQ(labelsOf(postMenuActions(*settled)),
        (QStringList { QStringLiteral("Duplicate as new post"), QStringLiteral("Delete!") }));
    EXPECT_FALSE(needsRetry(settled->targets[0]));
    EXPECT_TRUE(needsRetry(settled->targets[1]));
    EXPECT_EQ(closedRunAccounts(*settled), QStringList { A2 });

    // The retry sends the missing network alone: the first keeps its one copy.
    PublishExistingOptions missing;
    missing.accountIds = QSet<QString> { A2 };
    const Post done = waitForTask(actions->publishExisting(QStringLiteral("cut"), missing));
    EXPECT_EQ(published, QStringList { A2 });
    EXPECT_EQ(done.status, PostStatus::published);
    EXPECT_EQ(done.targets[0].result->remoteId, QStringLiteral("remote-one"));
    EXPECT_EQ(publishedToast(*settled, done).text, QStringLiteral("Posted to 1"));
}

TEST_F(PostMenuFlow, AMenuGoneBeforeTheAnswerShowsNothing)
{
    store(*makePost(QStringLiteral("p5"), PostStatus::published, { makeTarget(A1, TargetStatus::published) }));
    QStringList seen;
    QObject::connect(menu.get(), &PostScreenController::toasted, [&seen](const QString& m) { seen.append(m); });
    catchUp();
    auto deleting = menu->runTask(QStringLiteral("p5"), QStringLiteral("delete"));
    ASSERT_TRUE(pending);
    menu.reset();
    // The question is dismissed once the menu is gone, and the step ends quietly.
    waitForTask(std::move(deleting));
    EXPECT_NE(saved(QStringLiteral("p5")), nullptr);
    EXPECT_TRUE(seen.isEmpty());
}

} // namespace
} // namespace pelmora
