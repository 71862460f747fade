// A real hand-off in the application's window: the post actions show the sheet, its "Copy text" fills
// the clipboard and "I posted it" marks the target handed off.
#include "main_window_fixture.h"

#include "state/actions/post_actions.h"
#include "state/composer/composer_notifier.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QWheelEvent>

#include <algorithm>
#include <functional>

namespace pelmora::testing {
namespace {

// Drives the hand-off sheet through the real window and checks both what it shows and what it
// leaves behind on the post's target. Most tests open the window, start runHandoff and hold its
// task unawaited, wait for the sheet's title, act on the sheet, and only then wait for the task.
// That order matters, because the run needs an answer from the sheet that the test itself gives.
// waitingPost supplies a post of its own to the tests that check the target's status, while the
// scrolling and photo tests use a demo post with media.
class HandoffWindowTest : public MainWindowTest {
protected:
    /// A demo post waiting for a hand-off to the demo Mastodon account.
    std::pair<QString, QString> waitingPost()
    {
        const QList<ConnectedAccount> accounts = waitForTask(services->accounts()->all());
        const auto mastodon = std::find_if(accounts.cbegin(), accounts.cend(),
            [](const ConnectedAccount& a) { return a.platformId == QStringLiteral("mastodon"); });
        // These two checks are EXPECT because ASSERT returns without a value, which does not
        // compile in a function that returns a pair. The demo data must hold a Mastodon account
        // and demo-post-1.
        EXPECT_NE(mastodon, accounts.cend());
        const PostPtr demo = waitForTask(services->posts()->get(QStringLiteral("demo-post-1")));
        EXPECT_TRUE(demo);
        // The stored post is shared and const, so the changes go to a copy. The new id makes
        // upsert add a separate post, and demo-post-1 keeps its own text and targets.
        Post post = *demo;
        post.id = QStringLiteral("handoff-post");
        post.text = QStringLiteral("Handing this one over by hand");
        // The demo post's own targets go first, so the one appended below is the single target the
        // hand-off can concern.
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
    // A known value on the clipboard makes the copy detectable: the wait further down ends as soon
    // as the text is no longer "before".
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    auto actions = openedWorkspace().postActions;
    ASSERT_TRUE(actions);
    // The task is held and not waited for here, since the buttons that answer the sheet are
    // clicked further down.
    auto running = actions->runHandoff(postId, accountId);
    ASSERT_TRUE(waitUntil([this] {
        return shownNamed(QStringLiteral("handoffSheet")) != nullptr || shown(QStringLiteral("handoffTitle"));
    }));
    const QQuickItem* title = find(QStringLiteral("handoffTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Finish on Mastodon"));
    // The action row carries its own label (a delegate's roles must not hide the button's).
    const QQuickItem* open = find(QStringLiteral("handoffAction-openApp"));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->property("label").toString(), QStringLiteral("Open Mastodon"));
    snapshot(QStringLiteral("handoff-wide"));
    clickShown(QStringLiteral("handoffCopyText"));
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() != QStringLiteral("before"); }));
    // A containment check, so anything the copy adds around the post's text does not fail the
    // test.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("Handing this one over by hand")))
        << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(find(QStringLiteral("handoffCopyText"))->property("label").toString(), QStringLiteral("Copied"));
    clickShown(QStringLiteral("handoffPosted"));
    const Post handed = waitForTask(std::move(running));
    // ASSERT, because the next line dereferences the target.
    ASSERT_TRUE(handed.targetFor(accountId));
    EXPECT_EQ(handed.targetFor(accountId)->status, TargetStatus::handedOff);
    EXPECT_FALSE(shown(QStringLiteral("handoffTitle")));
}

TEST_F(HandoffWindowTest, ClosingTheSheetLeavesTheTargetWaiting)
{
    open(600, 800);
    const auto [postId, accountId] = waitingPost();
    auto running = openedWorkspace().postActions->runHandoff(postId, accountId);
    ASSERT_TRUE(waitUntil([this] { return shown(QStringLiteral("handoffTitle")); }));
    // A compact window shows a bottom sheet across its width.
    const QQuickItem* title = find(QStringLiteral("handoffTitle"));
    EXPECT_GT(title->width(), 400);
    snapshot(QStringLiteral("handoff-compact"));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    const Post waiting = waitForTask(std::move(running));
    // Escape answers nothing, so the target keeps the status waitingPost gave it.
    EXPECT_EQ(waiting.targetFor(accountId)->status, TargetStatus::awaitingHandoff);
}

// A person scrolls a sheet taller than the window with the mouse wheel wherever the pointer rests on its
// body: over the title, over a text well and over a media strip that have nothing of their own to scroll.
TEST_F(HandoffWindowTest, TheWheelScrollsTheSheetsBodyWhereverThePointerRests)
{
    // The window is only 420 high, so that the sheet's body cannot show all its content and has
    // something to scroll.
    open(1200, 420);
    const QList<ConnectedAccount> accounts = waitForTask(services->accounts()->all());
    const auto instagram = std::find_if(accounts.cbegin(), accounts.cend(),
        [](const ConnectedAccount& a) { return a.platformId == QStringLiteral("instagram"); });
    ASSERT_NE(instagram, accounts.cend());
    auto running = openedWorkspace().postActions->runHandoff(QStringLiteral("demo-post-2"), instagram->id);
    ASSERT_TRUE(waitUntil([this] { return shown(QStringLiteral("handoffTitle")); }));
    QQuickItem* body = find(QStringLiteral("handoffSheetBody"));
    ASSERT_TRUE(body);
    // Waits for the layout to settle with room to spare: a body 300 high needs more than 340 of
    // content, so it can scroll past 40, well beyond the 20 checked below.
    ASSERT_TRUE(waitUntil([body] { return body->property("contentHeight").toReal() > body->height() + 40; }))
        << "the body should not fit the window";
    // Shared by all three rounds so that event time never runs backwards: the first item gets
    // 1100, 1200 and 1300, the second starts at 1400.
    ulong stamp = 1000;
    for (const QString& over :
        { QStringLiteral("handoffTitle"), QStringLiteral("handoffText"), QStringLiteral("handoffMediaStrip") }) {
        // Back to the top before each item. Otherwise the scroll left by the previous one would
        // already satisfy the check, and the item might have moved out of view.
        body->setProperty("contentY", 0);
        QQuickItem* item = find(over);
        ASSERT_TRUE(item && item->isVisible()) << over.toStdString();
        // The middle of the item across, but at most 8 below its top: an item 100 high is hit at
        // 8, one 10 high at 5. A tall item may run past the body's lower edge, and its centre
        // could then lie outside the visible part.
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, std::min(item->height() / 2, 8.0)));
        // Guards the test itself: a point outside the body's visible area would send the wheel to
        // something else.
        ASSERT_TRUE(body->contains(body->mapFromScene(at))) << over.toStdString();
        for (int notch = 0; notch < 3; ++notch) {
            // One notch towards the person: an angle delta of -120 and no pixel delta, which moves
            // the content up and raises contentY.
            QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
            // An event built by hand has a timestamp of 0, so each notch gets its own, 100 ms
            // after the last.
            wheel.setTimestamp(stamp += 100);
            // The event goes to the window and not to the item, so the window's own delivery
            // decides who receives it, as with a real wheel.
            QGuiApplication::sendEvent(window.get(), &wheel);
        }
        // Waits rather than reads at once, as the scroll may take some frames to arrive.
        EXPECT_TRUE(waitUntil([body] { return body->property("contentY").toReal() > 20; }))
            << "the wheel over " << over.toStdString() << " left the body at " << body->property("contentY").toReal();
    }
    QTest::keyClick(window.get(), Qt::Key_Escape);
    waitForTask(std::move(running));
}

// Posting from the compose screen to a hand-off network opens the progress sheet and the hand-off sheet
// together. The hand-off sheet is the one waiting for the person: it stands in front, so that the mouse wheel
// (notches as X11 sends them: angleDelta steps of 120, no pixel delta) scrolls its body and "Later" answers
// it; the run then shows nothing posted as waiting, not as a success.
class HandoffFromComposeTest : public HandoffWindowTest {
protected:
    // GoogleTest constructs the fixture before SetUp and the test body, so the flag is already set
    // when the test calls open().
    HandoffFromComposeTest() { virtualPublishing = true; }
};

TEST_F(HandoffFromComposeTest, TheHandoffSheetStandsInFrontOfTheProgressSheetAndTakesTheWheel)
{
    open(1200, 520);
    ASSERT_TRUE(waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    const QList<ConnectedAccount> accounts = waitForTask(services->accounts()->all());
    const auto handoff = std::find_if(accounts.cbegin(), accounts.cend(),
        [](const ConnectedAccount& a) { return a.platformId == QStringLiteral("youtube_posts"); });
    ASSERT_NE(handoff, accounts.cend());
    ComposerNotifier* composer = openedWorkspace().composer;
    // A single selected account gives the run exactly one target, which the headline "Posted to 0
    // of 1" below relies on.
    composer->selectAccounts({ handoff->id });
    composer->setText(QStringLiteral("Harbour at dawn. The first boats go out before the light, and the gulls "
                                     "follow them past the breakwater."));
    QQuickItem* screen = find(QStringLiteral("composeScreen"));
    ASSERT_TRUE(screen);
    QObject* state = screen->property("screenState").value<QObject*>();
    // The shortcut is pressed only once the screen reports that it can post, since the selection
    // and the text take effect through its state.
    ASSERT_TRUE(waitUntil([&] { return state->property("canPost").toBool(); }));
    // Key events sent to the window go to the item with focus, so the editor takes it before
    // Ctrl+Return.
    find(QStringLiteral("editor-text"))->forceActiveFocus();
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(advanceUntil([this] {
        return shown(QStringLiteral("handoffTitle")) && shown(QStringLiteral("publish-progress-headline"));
    }));
    QQuickItem* body = find(QStringLiteral("handoffSheetBody"));
    ASSERT_TRUE(body);
    ASSERT_TRUE(waitUntil([body] { return body->property("contentHeight").toReal() > body->height() + 40; }))
        << "the body should not fit the window";
    (void)window->grabWindow();
    // The progress sheet beneath stops holding the input while the hand-off sheet stands in front.
    QQuickItem* progressItem = find(QStringLiteral("publish-progress-headline"));
    // Climbs the visual parents from the headline to the item that carries the whole popup. The
    // class is matched by name because it is private to Qt Quick.
    while (progressItem && !progressItem->inherits("QQuickPopupItem"))
        progressItem = progressItem->parentItem();
    ASSERT_TRUE(progressItem);
    // The QObject parent, not the visual one: it is the popup object, which holds the modal
    // property.
    QObject* progress = progressItem->parent();
    EXPECT_FALSE(progress->property("modal").toBool());
    QQuickItem* handoffItem = find(QStringLiteral("handoffTitle"));
    while (handoffItem && !handoffItem->inherits("QQuickPopupItem"))
        handoffItem = handoffItem->parentItem();
    ASSERT_TRUE(handoffItem);
    EXPECT_GT(handoffItem->z(), progressItem->z()) << "whichever of the two opened last";

    const QPointF at = body->mapToScene(QPointF(body->width() / 2, body->height() / 2));
    const QPointF global = window->mapToGlobal(at);
    ulong stamp = 1000;
    for (int notch = 0; notch < 3; ++notch) {
        QWheelEvent wheel(at, global, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false,
            Qt::MouseEventNotSynthesized);
        wheel.setTimestamp(stamp += 100);
        QGuiApplication::sendEvent(window.get(), &wheel);
    }
    EXPECT_TRUE(waitUntil([body] { return body->property("contentY").toReal() > 20; }))
        << "the wheel left the hand-off sheet's body at " << body->property("contentY").toReal();

    clickShown(QStringLiteral("handoffLater"));
    ASSERT_TRUE(advanceUntil([this] { return !shown(QStringLiteral("handoffTitle")); }));
    ASSERT_TRUE(advanceUntil([this] { return shown(QStringLiteral("publish-progress-badge-waiting")); }));
    // The hand-off was put off, so the one target counts in the total but not as posted.
    EXPECT_EQ(find(QStringLiteral("publish-progress-headline"))->property("text").toString(),
        QStringLiteral("Posted to 0 of 1"));
    EXPECT_FALSE(shown(QStringLiteral("publish-progress-badge-success")));
    EXPECT_TRUE(progress->property("modal").toBool()) << "modal again once the hand-off sheet is gone";
    snapshot(QStringLiteral("handoff-later-from-compose"));
}

// The sheet shows the post's own photos: its thumbnails load the workspace's media files.
TEST_F(HandoffWindowTest, TheSheetShowsThePostsPhotos)
{
    open(1200, 800);
    const QList<ConnectedAccount> accounts = waitForTask(services->accounts()->all());
    const auto instagram = std::find_if(accounts.cbegin(), accounts.cend(),
        [](const ConnectedAccount& a) { return a.platformId == QStringLiteral("instagram"); });
    ASSERT_NE(instagram, accounts.cend());
    const QString postId = QStringLiteral("demo-post-2");
    // The count the loading check below depends on: two media, so two thumbnails.
    ASSERT_EQ(waitForTask(services->posts()->get(postId))->media.size(), 2);
    auto running = openedWorkspace().postActions->runHandoff(postId, instagram->id);
    ASSERT_TRUE(waitUntil([this] { return shown(QStringLiteral("handoffTitle")); }));
    QQuickItem* sheet = find(QStringLiteral("handoffSheetBody"));
    ASSERT_TRUE(sheet);
    QList<QQuickItem*> pictures;
    // A std::function, because the lambda calls itself by name. It follows childItems, the visual
    // tree, and skips pictures that are not visible.
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName() == QStringLiteral("media-thumb-picture") && item->isVisible())
            pictures.append(item);
        for (QQuickItem* child : item->childItems())
            collect(child);
    };
    const auto loaded = [&] {
        // The wait calls this repeatedly, so the list starts empty each time. Without that, two
        // pictures would count as four on the second try.
        pictures.clear();
        collect(sheet);
        // The size is checked first because all_of is true for an empty list, which would pass
        // before any thumbnail exists.
        return pictures.size() == 2 && std::all_of(pictures.cbegin(), pictures.cend(), [](const QQuickItem* p) {
            return p->property("status").toInt() == 1; // Image.Ready
        });
    };
    // EXPECT, so that a failure still reaches the lines that close the sheet and let the run end.
    EXPECT_TRUE(waitUntil(loaded))
        << pictures.size() << " pictures, the first from "
        << (pictures.isEmpty() ? QString() : pictures[0]->property("source").toString()).toStdString();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    waitForTask(std::move(running));
}

} // namespace
} // namespace pelmora::testing
