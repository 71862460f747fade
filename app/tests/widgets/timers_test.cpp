#include "virtual_time.h"
#include "widgets/progress_components.h"
#include "widgets/toast_host.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

TEST(ToastHost, ShowsOneToastForFourSeconds)
{
    testing::VirtualTime time;
    ToastHost host(time.delay());
    const int first = host.showToast(QStringLiteral("Saved"), {}, {}, {}, std::nullopt);
    time.advance(1s);
    testing::settle();
    const int second = host.showToast(QStringLiteral("Copied"), {}, {}, {}, std::nullopt);
    EXPECT_NE(first, second);
    EXPECT_EQ(host.message(), QStringLiteral("Copied")) << "the first gives way at once";

    time.advance(3s);
    testing::settle();
    EXPECT_TRUE(host.showing()) << "the first toast's time does not end the second";
    time.advance(1s);
    testing::settle();
    EXPECT_FALSE(host.showing());
}

TEST(ToastHost, PersistsWithAnActionUnlessTold)
{
    testing::VirtualTime time;
    ToastHost host(time.delay());
    int undone = 0;
    host.showToast(
        QStringLiteral("Deleted"), {}, QStringLiteral("Undo"), [&] { ++undone; }, std::nullopt);
    EXPECT_TRUE(host.persist());
    time.advance(10s);
    testing::settle();
    ASSERT_TRUE(host.showing());
    host.triggerAction();
    EXPECT_EQ(undone, 1);
    EXPECT_FALSE(host.showing());
    host.triggerAction();
    EXPECT_EQ(undone, 1);

    host.showToast(
        QStringLiteral("Deleted"), {}, QStringLiteral("Undo"), [&] { ++undone; }, false);
    time.advance(4s);
    testing::settle();
    EXPECT_FALSE(host.showing()) << "an action with persist off still goes after four seconds";
    EXPECT_EQ(undone, 1);
}

TEST(ToastHost, ADismissedControllerDoesNotHideTheNextToast)
{
    testing::VirtualTime time;
    ToastHost host(time.delay());
    const int first = host.showToast(QStringLiteral("One"), {}, {}, {}, std::nullopt);
    host.showToast(QStringLiteral("Two"), {}, {}, {}, std::nullopt);
    host.dismiss(first);
    EXPECT_TRUE(host.showing());
    {
        ToastHost gone(time.delay());
        gone.showToast(QStringLiteral("Bye"), {}, {}, {}, std::nullopt);
    }
    time.advance(4s);
    testing::settle();
    time.flush();
}

TEST(BackgroundRunNote, FollowsTheJournalEveryThirtySeconds)
{
    testing::VirtualTime time;
    bool elsewhere = false;
    int checks = 0;
    BackgroundRunCheck check = [&](QString postId) -> QCoro::Task<bool> {
        ++checks;
        co_return postId == QStringLiteral("p1") && elsewhere;
    };
    auto note = std::make_unique<BackgroundRunNote>(check, time.delay());
    note->setPostId(QStringLiteral("p1"));
    testing::settle();
    EXPECT_EQ(checks, 1) << "checked at once";
    EXPECT_FALSE(note->shown());

    elsewhere = true;
    time.advance(29s);
    testing::settle();
    EXPECT_FALSE(note->shown());
    time.advance(1s);
    testing::settle();
    EXPECT_TRUE(note->shown());

    elsewhere = false;
    time.advance(30s);
    testing::settle();
    EXPECT_FALSE(note->shown());
    EXPECT_EQ(checks, 3);

    // The note's timer ends with the note.
    note.reset();
    time.flush();
    testing::settle();
    EXPECT_EQ(time.pendingWaits(), 0u);
}

TEST(BackgroundRunNote, AnAnswerAfterTheNoteWentAwayChangesNothing)
{
    testing::VirtualTime time;
    auto slow = std::make_shared<Completion>();
    BackgroundRunCheck check = [slow](QString) -> QCoro::Task<bool> {
        auto wait = slow->wait();
        co_await std::move(wait);
        co_return true;
    };
    {
        BackgroundRunNote note(check, time.delay());
        note.setPostId(QStringLiteral("p1"));
    }
    slow->complete();
    testing::settle();
    time.advance(30s);
    testing::settle();
    EXPECT_EQ(time.pendingWaits(), 0u);
}

} // namespace
} // namespace pelmora
