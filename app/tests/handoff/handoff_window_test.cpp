// A real hand-off in the application's window: the post actions show the sheet, its "Copy text" fills
// the clipboard and "I posted it" marks the target handed off.
#include "main_window_fixture.h"

#include "state/actions/post_actions.h"

#include <QClipboard>
#include <QGuiApplication>

void qml_register_types_Pelmora_Handoff();

namespace pelmora::testing {
namespace {

class HandoffWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        qml_register_types_Pelmora_Handoff();
    }

    /// A demo post waiting for a hand-off to the demo Mastodon account.
    std::pair<QString, QString> waitingPost()
    {
        const QList<ConnectedAccount> accounts = waitForTask(services->accounts()->all());
        const auto mastodon = std::find_if(accounts.cbegin(), accounts.cend(),
            [](const ConnectedAccount& a) { return a.platformId == u"mastodon"_s; });
        EXPECT_NE(mastodon, accounts.cend());
        const PostPtr demo = waitForTask(services->posts()->get(u"demo-post-1"_s));
        EXPECT_TRUE(demo);
        Post post = *demo;
        post.id = u"handoff-post"_s;
        post.text = u"Handing this one over by hand"_s;
        post.targets.clear();
        PostTarget target;
        target.accountId = mastodon->id;
        target.status = TargetStatus::awaitingHandoff;
        post.targets.append(target);
        post.status = PostStatus::partial;
        waitForTask(services->posts()->upsert(std::make_shared<const Post>(post)));
        return { post.id, mastodon->id };
    }
};

TEST_F(HandoffWindowTest, CopyTextThenIPostedItHandsTheTargetOff)
{
    open(1200, 800);
    const auto [postId, accountId] = waitingPost();
    QGuiApplication::clipboard()->setText(u"before"_s);
    auto actions = AppState::instance()->postActions();
    ASSERT_TRUE(actions);
    auto running = actions->runHandoff(postId, accountId);
    ASSERT_TRUE(waitUntil([this] { return shownNamed(u"handoffSheet"_s) != nullptr || shown(u"handoffTitle"_s); }));
    const QQuickItem* title = find(u"handoffTitle"_s);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), u"Finish on Mastodon"_s);
    // The action row carries its own label (a delegate's roles must not hide the button's).
    const QQuickItem* open = find(u"handoffAction-openApp"_s);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->property("label").toString(), u"Open Mastodon"_s);
    snapshot(u"handoff-wide"_s);
    clickShown(u"handoffCopyText"_s);
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() != u"before"_s; }));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(u"Handing this one over by hand"_s))
        << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(find(u"handoffCopyText"_s)->property("label").toString(), u"Copied"_s);
    clickShown(u"handoffPosted"_s);
    const Post handed = waitForTask(std::move(running));
    ASSERT_TRUE(handed.targetFor(accountId));
    EXPECT_EQ(handed.targetFor(accountId)->status, TargetStatus::handedOff);
    EXPECT_FALSE(shown(u"handoffTitle"_s));
}

TEST_F(HandoffWindowTest, ClosingTheSheetLeavesTheTargetWaiting)
{
    open(600, 800);
    const auto [postId, accountId] = waitingPost();
    auto running = AppState::instance()->postActions()->runHandoff(postId, accountId);
    ASSERT_TRUE(waitUntil([this] { return shown(u"handoffTitle"_s); }));
    // A compact window shows a bottom sheet across its width.
    const QQuickItem* title = find(u"handoffTitle"_s);
    EXPECT_GT(title->width(), 400);
    snapshot(u"handoff-compact"_s);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    const Post waiting = waitForTask(std::move(running));
    EXPECT_EQ(waiting.targetFor(accountId)->status, TargetStatus::awaitingHandoff);
}

} // namespace
} // namespace pelmora::testing
