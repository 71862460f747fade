// The post menu: its entries by status, the run summary, the delete questions, and the flows that reach
// the real post actions over a temporary workspace.
#include "ui/posts/post_menu.h"

#include "ui/compose/schedule_sheet.h"

#include "post_actions_test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelmora {
namespace {

using testing::makePost;
using testing::makeTarget;
using testing::waitForTask;

QStringList labelsOf(const QList<PostMenuAction>& entries)
{
    QStringList labels;
    for (const PostMenuAction& e : entries)
        labels.append(e.label + (e.destructive ? u"!"_s : QString()));
    return labels;
}

TEST(PostMenuEntries, FollowThePostsStatus)
{
    const struct {
        PostStatus status;
        QStringList labels;
    } cases[] = {
        { PostStatus::draft, { u"Edit"_s, u"Publish now"_s, u"Schedule"_s, u"Duplicate as new post"_s, u"Delete!"_s } },
        { PostStatus::scheduled,
            { u"Edit"_s, u"Publish now"_s, u"Reschedule"_s, u"Move to drafts"_s, u"Duplicate as new post"_s,
                u"Delete!"_s } },
        { PostStatus::publishing, { u"Duplicate as new post"_s, u"Delete!"_s } },
        { PostStatus::published, { u"Duplicate as new post"_s, u"Delete!"_s } },
        { PostStatus::partial, { u"Duplicate as new post"_s, u"Delete!"_s } },
        { PostStatus::failed, { u"Duplicate as new post"_s, u"Delete!"_s } },
        { PostStatus::cancelled, { u"Duplicate as new post"_s, u"Delete!"_s } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(labelsOf(postMenuActions(*makePost(u"p"_s, c.status))), c.labels) << enumName(c.status).toStdString();

    const QList<PostMenuAction> scheduled = postMenuActions(*makePost(u"p"_s, PostStatus::scheduled));
    QStringList icons;
    for (const PostMenuAction& e : scheduled)
        icons.append(e.icon);
    EXPECT_EQ(icons, (QStringList { u"edit"_s, u"send"_s, u"schedule"_s, u"archive"_s, u"copy"_s, u"delete"_s }));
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
        { { t(TargetStatus::cancelled), t(TargetStatus::skipped) }, "Posted to 0 · 1 cancelled", "check_circle" },
        { { t(TargetStatus::failed), t(TargetStatus::cancelled), t(TargetStatus::awaitingHandoff) },
            "Posted to 0 · 1 failed · 1 cancelled · 1 waiting for you", "error" },
    };
    for (const auto& c : cases) {
        const PublishedToast toast = publishedToast(*makePost(u"p"_s, PostStatus::partial, c.targets));
        EXPECT_EQ(toast.text, QString::fromUtf8(c.text));
        EXPECT_EQ(toast.icon, QString::fromUtf8(c.icon));
    }
}

TEST(DeleteQuestions, SayWhatStaysOnline)
{
    EXPECT_EQ(deletePostMessage(*makePost(u"p"_s, PostStatus::partial,
                  { makeTarget(u"a"_s, TargetStatus::published), makeTarget(u"b"_s, TargetStatus::failed) })),
        u"This removes it from PELMORA only. Copies already published on your networks stay online; delete "
        "those on each network."_s);
    // Copies that went out by hand-off are not "published" here.
    EXPECT_EQ(
        deletePostMessage(*makePost(u"p"_s, PostStatus::published, { makeTarget(u"a"_s, TargetStatus::handedOff) })),
        u"This cannot be undone."_s);

    const DeleteAnywayQuestion one = deleteAnywayQuestion(HeldCopiesException({ u"Mastodon"_s }, u"offline"_s));
    EXPECT_EQ(one.title, u"Still scheduled on Mastodon"_s);
    EXPECT_TRUE(
        one.message.endsWith(u"\n\nDelete it from PELMORA anyway? The copy on that site will still be published."_s))
        << one.message.toStdString();
    EXPECT_TRUE(one.message.startsWith(u"Mastodon still holds a scheduled copy"_s));
    const DeleteAnywayQuestion two
        = deleteAnywayQuestion(HeldCopiesException({ u"Mastodon"_s, u"Bluesky"_s }, u"offline"_s));
    EXPECT_EQ(two.title, u"Still scheduled on Mastodon, Bluesky"_s);
    EXPECT_TRUE(two.message.endsWith(u"The copy on those sites will still be published."_s));
}

/// The menu over a real workspace; its questions are answered by `answer` (kind, payload) → answer, or
/// left for the test when it gives none.
class PostMenuFlow : public testing::PostActionsWorld {
protected:
    void SetUp() override
    {
        PostActionsWorld::SetUp();
        PostScreenSeams seams;
        seams.actions = [this] { return actions; };
        seams.postById = [this](const QString& id) { return saved(id); };
        seams.accounts = [this] { return accounts; };
        seams.registry = [this] { return registry; };
        seams.settings = [this] { return services->settings(); };
        seams.formatting = [] { return TimeFormatting { true, true }; };
        seams.signInStatuses = [] { return SignInStatusMap(); };
        seams.signInClock = clock.clock();
        seams.go = [this](const QString& location) { went.append(location); };
        seams.openInComposer = [this](QQuickItem*, const Post& post) { opened.append(u"open "_s + post.id); };
        seams.duplicateInComposer = [this](QQuickItem*, const Post& post) { opened.append(u"copy "_s + post.id); };
        menu = std::make_unique<PostMenuController>(seams);
        QObject::connect(menu.get(), &PostScreenController::promptRequested, menu.get(), [this](ShellPrompt* prompt) {
            asked.append(prompt->kind() + u": "_s + prompt->payload().toMap().value(u"title"_s).toString());
            if (answer) {
                if (const std::optional<QVariant> a = answer(prompt->kind(), prompt->payload().toMap()))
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
        PostActionsWorld::TearDown();
    }

    void run(const QString& postId, const QString& action) { waitForTask(menu->runTask(postId, action)); }

    std::unique_ptr<PostMenuController> menu;
    std::function<std::optional<QVariant>(const QString& kind, const QVariantMap& payload)> answer;
    QPointer<ShellPrompt> pending;
    QStringList asked;
    QStringList toasts;
    QStringList went;
    QStringList opened;
};

TEST_F(PostMenuFlow, EditAndDuplicateOpenTheComposer)
{
    store(*makePost(u"d1"_s, PostStatus::draft, { makeTarget(A1, TargetStatus::pending) }));
    run(u"d1"_s, u"edit"_s);
    run(u"d1"_s, u"duplicate"_s);
    EXPECT_EQ(opened, (QStringList { u"open d1"_s, u"copy d1"_s }));
    EXPECT_EQ(went, (QStringList { u"/compose"_s, u"/compose"_s }));
    // A post that is gone does nothing.
    run(u"gone"_s, u"edit"_s);
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(PostMenuFlow, DeletingAsksFirstAndDeclinedKeepsThePost)
{
    store(*makePost(u"p1"_s, PostStatus::published, { makeTarget(A1, TargetStatus::published) }));
    answer = [](const QString&, const QVariantMap& payload) -> std::optional<QVariant> {
        EXPECT_EQ(payload.value(u"confirmLabel"_s).toString(), u"Delete"_s);
        EXPECT_TRUE(payload.value(u"destructive"_s).toBool());
        return false;
    };
    QSignalSpy deleted(menu.get(), &PostMenuController::deleted);
    run(u"p1"_s, u"delete"_s);
    EXPECT_EQ(asked, QStringList { u"confirm: Delete this post?"_s });
    EXPECT_NE(saved(u"p1"_s), nullptr);
    EXPECT_EQ(deleted.count(), 0);

    answer = [](const QString&, const QVariantMap&) -> std::optional<QVariant> { return true; };
    run(u"p1"_s, u"delete"_s);
    EXPECT_EQ(saved(u"p1"_s), nullptr);
    EXPECT_EQ(toasts, QStringList { u"Post deleted"_s });
    EXPECT_EQ(deleted.count(), 1);
}

TEST_F(PostMenuFlow, HeldCopiesOfferDeletingHereAnyway)
{
    // The test network cannot take back its scheduled copy, so deleting meets a held-copies refusal.
    const PublishResult held = PublishResult::scheduled(u"remote-held"_s, clock.now() + std::chrono::hours(1));
    store(*makePost(u"h1"_s, PostStatus::scheduled, { makeTarget(A1, TargetStatus::heldByPlatform, held) },
        clock.now() + std::chrono::hours(1)));
    int asks = 0;
    answer = [&asks](const QString&, const QVariantMap& payload) -> std::optional<QVariant> {
        if (++asks == 2) {
            EXPECT_EQ(payload.value(u"confirmLabel"_s).toString(), u"Delete here anyway"_s);
            EXPECT_TRUE(
                payload.value(u"message"_s).toString().endsWith(u"The copy on that site will still be published."_s));
        }
        return true;
    };
    run(u"h1"_s, u"delete"_s);
    EXPECT_EQ(asked, (QStringList { u"confirm: Delete this post?"_s, u"confirm: Still scheduled on Alpha"_s }));
    EXPECT_EQ(saved(u"h1"_s), nullptr);
    EXPECT_EQ(toasts,
        (QStringList { u"Deleting: taking the scheduled copies back from the networks…"_s, u"Post deleted"_s }));
}

TEST_F(PostMenuFlow, HeldCopiesOfAMoveToDraftsEndInTheNotice)
{
    const PublishResult held = PublishResult::scheduled(u"remote-held"_s, clock.now() + std::chrono::hours(1));
    store(*makePost(u"h2"_s, PostStatus::scheduled, { makeTarget(A1, TargetStatus::heldByPlatform, held) },
        clock.now() + std::chrono::hours(1)));
    answer = [](const QString&, const QVariantMap&) -> std::optional<QVariant> { return true; };
    run(u"h2"_s, u"unschedule"_s);
    EXPECT_EQ(asked, QStringList { u"heldCopies: Still scheduled on Alpha"_s });
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_EQ(saved(u"h2"_s)->status, PostStatus::scheduled);
}

TEST_F(PostMenuFlow, SchedulingADraftAndRemovingTheSchedule)
{
    store(*makePost(u"d2"_s, PostStatus::draft, { makeTarget(A1, TargetStatus::pending) }));
    const DateTime at = DateTime::utc(2026, 6, 3, 9, 30);
    answer = [at](const QString& kind, const QVariantMap& payload) -> std::optional<QVariant> {
        EXPECT_EQ(kind, u"schedule"_s);
        EXPECT_EQ(payload.value(u"postId"_s).toString(), u"d2"_s);
        return qint64(at.millisecondsSinceEpoch());
    };
    run(u"d2"_s, u"schedule"_s);
    ASSERT_EQ(saved(u"d2"_s)->status, PostStatus::scheduled);
    EXPECT_TRUE(saved(u"d2"_s)->scheduledAt && saved(u"d2"_s)->scheduledAt->isAtSameMomentAs(at));
    ASSERT_EQ(toasts.size(), 1);
    const TimeFormatting exact { true, true };
    EXPECT_EQ(toasts.first(), u"Scheduled for "_s + exact.scheduled(at));

    // The sheet's "Remove schedule" moves the post back to the drafts.
    answer = [](const QString&, const QVariantMap& payload) -> std::optional<QVariant> {
        EXPECT_TRUE(payload.contains(u"current"_s));
        return qint64(kClearSchedule.millisecondsSinceEpoch());
    };
    run(u"d2"_s, u"schedule"_s);
    EXPECT_EQ(saved(u"d2"_s)->status, PostStatus::draft);
    EXPECT_EQ(toasts.last(), u"Moved to drafts"_s);

    // Closing the sheet changes nothing.
    answer = [](const QString&, const QVariantMap&) -> std::optional<QVariant> { return std::nullopt; };
    run(u"d2"_s, u"schedule"_s);
    EXPECT_EQ(saved(u"d2"_s)->status, PostStatus::draft);
    EXPECT_EQ(toasts.size(), 2);
}

TEST_F(PostMenuFlow, ASignInRiskIsAskedBeforeRescheduling)
{
    // The second account is gone, so the post may miss it: the person is asked, and "Go back" keeps the post.
    store(*makePost(u"d3"_s, PostStatus::draft,
        { makeTarget(A1, TargetStatus::pending), makeTarget(u"removed"_s, TargetStatus::pending) }));
    const DateTime at = DateTime::utc(2026, 6, 3, 9, 30);
    answer = [at](const QString& kind, const QVariantMap& payload) -> std::optional<QVariant> {
        if (kind == u"schedule"_s)
            return qint64(at.millisecondsSinceEpoch());
        EXPECT_EQ(payload.value(u"confirmLabel"_s).toString(), u"Schedule anyway"_s);
        EXPECT_EQ(payload.value(u"cancelLabel"_s).toString(), u"Go back"_s);
        return false;
    };
    run(u"d3"_s, u"schedule"_s);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.last(), u"confirm: An account may miss this post"_s);
    EXPECT_EQ(saved(u"d3"_s)->status, PostStatus::draft);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(PostMenuFlow, PublishingNowSummarisesTheRun)
{
    store(*makePost(
        u"d4"_s, PostStatus::draft, { makeTarget(A1, TargetStatus::pending), makeTarget(A2, TargetStatus::pending) }));
    run(u"d4"_s, u"publish"_s);
    EXPECT_EQ(toasts, QStringList { u"Posted to 2"_s });
    EXPECT_EQ(saved(u"d4"_s)->status, PostStatus::published);
}

TEST_F(PostMenuFlow, AMenuGoneBeforeTheAnswerShowsNothing)
{
    store(*makePost(u"p5"_s, PostStatus::published, { makeTarget(A1, TargetStatus::published) }));
    QStringList seen;
    QObject::connect(menu.get(), &PostScreenController::toasted, [&seen](const QString& m) { seen.append(m); });
    auto deleting = menu->runTask(u"p5"_s, u"delete"_s);
    ASSERT_TRUE(pending);
    menu.reset();
    // The question is dismissed once the menu is gone, and the step ends quietly.
    waitForTask(std::move(deleting));
    EXPECT_NE(saved(u"p5"_s), nullptr);
    EXPECT_TRUE(seen.isEmpty());
}

} // namespace
} // namespace pelmora
