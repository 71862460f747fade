// The queue in the application's own window over the demo workspace.
#include "list_scrolling.h"
#include "main_window_fixture.h"

#include "state/actions/post_actions.h"
#include "state/composer/composer_notifier.h"
#include "state/post_store.h"
#include "ui/posts/queue_rules.h"

#include <QDir>
#include <QTest>
#include <algorithm>

namespace pelmora {
namespace queue_window_test {

using testing::MainWindowTest;

// Runs the queue screen in a real window and finds its parts by object names built from post ids
// and ISO days. Tests that need more posts or sign-in failures store them through `services` first
// and then call `openQueue`, which fills `scheduled` and `drafts` with the queue's own rules. From
// there they click or press keys, wait for the screen to follow, and compare it with those lists.
class QueueWindowTest : public MainWindowTest {
protected:
    // Waits for the store to load before going to the route, and for the screen before reading the
    // posts. It returns void because GoogleTest's ASSERT macros need that.
    void openQueue(int width, int height = 900)
    {
        open(width, height);
        ASSERT_TRUE(testing::waitUntil([] { return testing::openedWorkspace().posts->loaded(); }));
        testing::openedWorkspace().router->go(QStringLiteral("/queue"));
        ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("QueueScreen")); }));
        const QList<PostPtr> posts = testing::openedWorkspace().posts->posts();
        // Taken once, at the opening. A post changed afterwards does not change these lists, so a
        // test that moves a post keeps its earlier form here.
        scheduled = queueScheduledPosts(posts);
        drafts = queueDraftPosts(posts);
        ASSERT_GE(scheduled.size(), 2) << "the demo schedules posts on two days";
        ASSERT_FALSE(drafts.isEmpty());
    }
    /// Whether the card is on screen; the rows a filter removed go at the next deferred deletion, which the
    /// event loop of a test runs only when asked.
    bool cardShown(const QString& name)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return shownNamed(name) != nullptr;
    }
    // The post must have a time, which holds for those in `scheduled`. The ISO form is the ending
    // of the `queue-day-` and `queue-group-` names.
    static QString dayOfPost(const PostPtr& post) { return calendarDayOf(*post->scheduledAt).toString(Qt::ISODate); }

    QList<PostPtr> scheduled;
    QList<PostPtr> drafts;
};

TEST_F(QueueWindowTest, TheDemosScheduledPostsAndDraftsAreShown)
{
    // Above and below the width at which the layout changes: the clock beside the card must be
    // there at 1400 and absent at 420.
    for (const int width : { 1400, 420 }) {
        SCOPED_TRACE(width);
        openQueue(width);
        for (const PostPtr& post : scheduled)
            EXPECT_TRUE(testing::waitUntil([&] {
                return shownNamed(QStringLiteral("queue-card-") + post->id) != nullptr;
            })) << post->id.toStdString();
        for (const PostPtr& post : drafts)
            EXPECT_TRUE(testing::waitUntil([&] {
                return shownNamed(QStringLiteral("queue-draft-") + post->id) != nullptr;
            })) << post->id.toStdString();
        EXPECT_FALSE(shown(QStringLiteral("queue-empty")));
        // The timeline's clock stands beside the card on wide windows only.
        QQuickItem* row = shownNamed(QStringLiteral("queue-row-") + scheduled.first()->id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(shownItem(row, QStringLiteral("queue-row-clock")) != nullptr, width == 1400);
        snapshot(width == 1400 ? QStringLiteral("queue-wide") : QStringLiteral("queue-compact"));
        // The window of one width is let go, and its pending events run, before the next pass
        // opens another.
        window.reset();
        testing::drainEvents();
    }
}

// A queue longer than the window: scrolling takes it down past the agenda to its last draft, and a post
// changed in place keeps its card and the place scrolled to.
TEST_F(QueueWindowTest, ALongQueueScrollsToItsLastDraftAndKeepsItsPlaceWhenAPostChanges)
{
    // The posts are timed from the clock the services use, so they lie ahead of the same "now".
    const DateTime now = services->clock()();
    // Each post is stored and waited for before the next, and before the window opens, so the
    // drafts' stored order is the order of these calls.
    const auto store = [this, now](const QString& id, PostStatus status, std::optional<DateTime> at) {
        PostTarget target;
        target.accountId = QStringLiteral("demo-mastodon");
        Post post;
        post.id = id;
        post.text = QStringLiteral("Queued post %1, long enough to take a line of the card.").arg(id);
        post.createdAt = now;
        post.updatedAt = now;
        post.status = status;
        post.scheduledAt = at;
        post.targets = { target };
        testing::waitForTask(services->posts()->upsert(std::make_shared<const Post>(post)));
    };
    constexpr int count = 16;
    for (int i = 0; i < count; ++i) {
        // From 30 hours ahead to 30 + 7 * 15 = 135, which spreads the posts over several days and
        // gives the agenda several headings.
        store(QStringLiteral("later-%1").arg(i), PostStatus::scheduled, now + std::chrono::hours(30 + 7 * i));
        store(QStringLiteral("draft-%1").arg(i), PostStatus::draft, std::nullopt);
    }
    openQueue(1400);
    ASSERT_TRUE(testing::waitUntil([this] { return shownNamed(QStringLiteral("queue-card-later-0")) != nullptr; }));
    ASSERT_TRUE(testing::waitForFrame(window.get()));
    snapshot(QStringLiteral("queue-long-top"));

    QQuickItem* list = testing::scrollerOf(shownNamed(QStringLiteral("queue-agenda")));
    ASSERT_NE(list, nullptr);
    // The id itself starts with "draft-", hence the doubled word in the name. Drafts keep their
    // stored order, so the one stored last is expected at the very end.
    const QString last = QStringLiteral("queue-draft-draft-%1").arg(count - 1);
    ASSERT_TRUE(testing::pageDownUntil(list, [&] { return list->property("atYEnd").toBool(); }));
    EXPECT_NE(shownNamed(last), nullptr);
    snapshot(QStringLiteral("queue-long-end"));

    QQuickItem* card = shownNamed(last);
    ASSERT_NE(card, nullptr);
    // Read before the change, to be compared once the new text is on screen.
    const qreal scrolled = list->property("contentY").toReal();
    const PostPtr stored = testing::waitForTask(services->posts()->get(QStringLiteral("draft-%1").arg(count - 1)));
    ASSERT_TRUE(stored);
    // Stored posts are shared and const, so the edit is made on a copy that keeps the id. The
    // upsert then replaces the post instead of adding one.
    Post changed = *stored;
    changed.text = QStringLiteral("Changed in place.");
    testing::waitForTask(services->posts()->upsert(std::make_shared<const Post>(changed)));
    // Looks under the item found before the change. A new card built for the post would not
    // satisfy this wait.
    ASSERT_TRUE(testing::waitUntil([&] { return textsUnder(card).contains(QStringLiteral("Changed in place.")); }));
    EXPECT_EQ(shownNamed(last), card) << "the draft keeps its card";
    // Compared without tolerance: a change to one card's text must not shift the list at all.
    EXPECT_EQ(list->property("contentY").toReal(), scrolled) << "and the queue its place";
}

// The keyboard walks the agenda and the drafts' grid: Down from the heading area onto the first post, End
// onto the last line of drafts, Left and Right between the drafts of a line, the ring round the card it is
// on; Return opens that draft in the composer.
TEST_F(QueueWindowTest, TheKeyboardWalksTheAgendaAndTheDraftsGrid)
{
    const DateTime now = services->clock()();
    // Nine drafts give at least five lines of two, so there is a line above the last one for the
    // walk below.
    for (int i = 0; i < 9; ++i) {
        Post post;
        post.id = QStringLiteral("grid-%1").arg(i);
        post.text = QStringLiteral("Grid draft %1.").arg(i);
        post.createdAt = now;
        post.updatedAt = now;
        post.status = PostStatus::draft;
        PostTarget target;
        target.accountId = QStringLiteral("demo-mastodon");
        post.targets = { target };
        testing::waitForTask(services->posts()->upsert(std::make_shared<const Post>(post)));
    }
    openQueue(1400);
    ASSERT_TRUE(testing::waitUntil(
        [&] { return shownNamed(QStringLiteral("queue-card-") + scheduled.first()->id) != nullptr; }));
    ASSERT_TRUE(testing::waitForFrame(window.get()));
    QQuickItem* list = shownNamed(QStringLiteral("queue-agenda"));
    ASSERT_NE(list, nullptr);
    const auto current = [list] { return list->property("currentIndex").toInt(); };
    const auto column = [list] { return list->property("currentColumn").toInt(); };
    // The keys go to the item that has the focus, so the list takes it before the first key press.
    list->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window.get(), Qt::Key_Down);
    EXPECT_EQ(current(), 0) << "the first scheduled post";
    QTest::keyClick(window.get(), Qt::Key_Right);
    EXPECT_EQ(column(), 0) << "a post of the agenda stands alone in its row";

    QTest::keyClick(window.get(), Qt::Key_End);
    testing::drainEvents();
    const QList<PostPtr> all = testing::openedWorkspace().posts->posts();
    const QList<PostPtr> allDrafts = queueDraftPosts(all);
    // Two drafts a line on a wide window: the last line holds one when the count is odd.
    const qsizetype lines = (allDrafts.size() + 1) / 2;
    // Each scheduled post takes one row and each line of drafts another; headings take none. With
    // 3 posts and 9 drafts, the last row is 3 + 5 - 1 = 7.
    EXPECT_EQ(current(), scheduled.size() + lines - 1);
    // The last line may hold a single draft, where Right has nowhere to go. The line above it is
    // full.
    QTest::keyClick(window.get(), Qt::Key_Up);
    QTest::keyClick(window.get(), Qt::Key_Right);
    testing::drainEvents();
    EXPECT_EQ(column(), 1);
    // The second draft of the last line but one. With 9 drafts in 5 lines that is 2 * 3 + 1 = 7,
    // next to number 6.
    const PostPtr picked = allDrafts.at(2 * (lines - 2) + 1);
    QQuickItem* card = shownNamed(QStringLiteral("queue-draft-") + picked->id);
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(testing::waitForFrame(window.get()));
    QQuickItem* ring = find(QStringLiteral("list-focus-ring"));
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    // The ring stands 4 units outside the card on the left and right, so its width is 8 more than
    // the card's. Both are compared in scene coordinates, within one unit.
    EXPECT_NEAR(ring->mapToScene(QPointF(0, 0)).x() + 4, card->mapToScene(QPointF(0, 0)).x(), 1);
    EXPECT_NEAR(ring->width() - 8, card->width(), 1);
    snapshot(QStringLiteral("queue-keyboard"));

    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([this] { return location() == QStringLiteral("/compose"); }));
    // Proves that Return acts on the current column too, not just on the row.
    EXPECT_EQ(testing::openedWorkspace().composer->state().editingPostId, picked->id);
}

TEST_F(QueueWindowTest, TappingADayFiltersTheAgendaAndTappingItAgainShowsAll)
{
    openQueue(1400);
    const PostPtr picked = scheduled.last();
    // The other post has to be on a different day. One from the same day would stay listed, and
    // its card would never go.
    const auto other = std::find_if(
        scheduled.cbegin(), scheduled.cend(), [&](const PostPtr& p) { return dayOfPost(p) != dayOfPost(picked); });
    ASSERT_NE(other, scheduled.cend());
    const QString pickedCard = QStringLiteral("queue-card-") + picked->id;
    const QString otherCard = QStringLiteral("queue-card-") + (*other)->id;
    // The card must have been seen first, or its absence after the click would prove nothing about
    // the filter.
    ASSERT_TRUE(testing::waitUntil([&] { return cardShown(otherCard); }));

    ASSERT_TRUE(testing::waitForFrame(window.get()));
    clickShown(QStringLiteral("queue-day-") + dayOfPost(picked));
    // Reads the selection from the board itself, so a click that missed the day fails here and not
    // in the wait for the card below.
    EXPECT_EQ(
        find(QStringLiteral("QueueScreen"))->property("board").value<QObject*>()->property("selectedDay").toString(),
        dayOfPost(picked));
    ASSERT_TRUE(testing::waitUntil([&] { return !cardShown(otherCard); }));
    EXPECT_TRUE(cardShown(pickedCard));

    // The second tap on the same day clears the selection, as `toggledDay` decides.
    clickShown(QStringLiteral("queue-day-") + dayOfPost(picked));
    ASSERT_TRUE(testing::waitUntil([&] { return cardShown(otherCard); }));
    EXPECT_TRUE(cardShown(pickedCard));
}

// A day selected, its only post moved to drafts, then the day let go: the other day's post comes back under
// its heading.
TEST_F(QueueWindowTest, ADayComesBackWithItsHeadingAfterTheSelectedDaysPostMovedToDrafts)
{
    openQueue(1400);
    const PostPtr picked = scheduled.first();
    const auto other = std::find_if(
        scheduled.cbegin(), scheduled.cend(), [&](const PostPtr& p) { return dayOfPost(p) != dayOfPost(picked); });
    ASSERT_NE(other, scheduled.cend());
    // The day must hold this post alone, so that moving it to drafts leaves the selected day
    // empty.
    ASSERT_EQ(std::count_if(scheduled.cbegin(), scheduled.cend(),
                  [&](const PostPtr& p) { return dayOfPost(p) == dayOfPost(picked); }),
        1);
    const QString otherCard = QStringLiteral("queue-card-") + (*other)->id;
    const QString otherGroup = QStringLiteral("queue-group-") + dayOfPost(*other);
    // Gives an empty text when the group or its label is not shown, or when the label has no
    // height. A collapsed heading therefore counts as missing.
    const auto headingText = [&]() -> QString {
        QQuickItem* group = shownNamed(otherGroup);
        QQuickItem* label = group ? shownItem(group, QStringLiteral("queue-group-heading")) : nullptr;
        return label && label->height() > 0 ? label->property("text").toString() : QString();
    };
    ASSERT_TRUE(testing::waitUntil([&] { return cardShown(otherCard) && !headingText().isEmpty(); }));
    // Kept from before the filter, as the text the heading must have when it returns.
    const QString heading = headingText();

    ASSERT_TRUE(testing::waitForFrame(window.get()));
    clickShown(QStringLiteral("queue-day-") + dayOfPost(picked));
    ASSERT_TRUE(testing::waitUntil([&] { return !cardShown(otherCard); }));

    testing::waitForTask(testing::openedWorkspace().postActions->unschedule(*picked));
    // The day stays selected after losing its last post, and the screen says so instead of showing
    // the other days.
    ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("queue-nothing-on-day")); }));
    ASSERT_TRUE(testing::waitForFrame(window.get()));

    // The cell of a day with no posts can still be tapped, which is the way out of the empty
    // filter.
    clickShown(QStringLiteral("queue-day-") + dayOfPost(picked));
    ASSERT_TRUE(testing::waitUntil([&] { return cardShown(otherCard); }));
    ASSERT_TRUE(testing::waitForFrame(window.get()));
    // Positions are read below, so a frame and the waiting events come first to let the layout
    // settle.
    testing::drainEvents();
    EXPECT_EQ(headingText(), heading) << "the day's heading over " << otherCard.toStdString();
    QQuickItem* group = shownNamed(otherGroup);
    QQuickItem* card = shownNamed(otherCard);
    ASSERT_NE(group, nullptr);
    ASSERT_NE(card, nullptr);
    // Both edges are mapped to the scene to be comparable. The heading's lower edge may overlap
    // the card's top by less than one unit.
    EXPECT_LT(group->mapToScene(QPointF(0, 0)).y() + group->height() - 1, card->mapToScene(QPointF(0, 0)).y())
        << "the heading stands above its post";
    snapshot(QStringLiteral("queue-day-let-go"));
}

TEST_F(QueueWindowTest, TappingACardOpensItsPostInTheComposer)
{
    openQueue(1400);
    const PostPtr post = scheduled.first();
    ASSERT_TRUE(testing::waitForFrame(window.get()));
    clickShown(QStringLiteral("queue-card-") + post->id);
    ASSERT_TRUE(testing::waitUntil([this] { return location() == QStringLiteral("/compose"); }));
    EXPECT_EQ(testing::openedWorkspace().composer->state().editingPostId, post->id);
    // The text is checked as well as the id, so the composer must hold the post's content and not
    // just its reference.
    EXPECT_EQ(testing::openedWorkspace().composer->state().text, post->text);
}

TEST_F(QueueWindowTest, SignInRisksShowUnderQueuedPostsAndAboveTheComposersActions)
{
    // Every account of the demo's first scheduled post had its sign-in refused.
    const QList<PostPtr> posts = queueScheduledPosts(testing::waitForTask(services->posts()->all()));
    ASSERT_FALSE(posts.isEmpty());
    const PostPtr post = posts.first();
    ASSERT_FALSE(post->targets.isEmpty());
    for (const PostTarget& target : post->targets) {
        // The change is a function from the stored status to the new one. It ignores what was
        // there and returns a status with a connection whose last sign-in failed an hour ago.
        testing::waitForTask(services->signInStatusStore()->change(target.accountId, [&](const SignInStatusPtr&) {
            SignInStatus status;
            status.accountId = target.accountId;
            status.hasConnection = true;
            status.lastAuthFailure = systemClock() - std::chrono::hours(1);
            return std::make_shared<const SignInStatus>(status);
        }));
    }
    openQueue(1400);
    const QString row = QStringLiteral("queue-row-") + post->id;
    ASSERT_TRUE(testing::waitUntil([&] {
        QQuickItem* item = shownNamed(row);
        return item && shownItem(item, QStringLiteral("sign-in-risk-notes")) != nullptr;
    }));
    EXPECT_EQ(
        shownItem(shownNamed(row), QStringLiteral("sign-in-risk-line-") + QString::number(post->targets.size() - 1))
            != nullptr,
        true)
        << "a line per account";
    snapshot(QStringLiteral("queue-sign-in-notes"));

    ASSERT_TRUE(testing::waitForFrame(window.get()));
    clickShown(QStringLiteral("queue-card-") + post->id);
    ASSERT_TRUE(testing::waitUntil([this] { return location() == QStringLiteral("/compose"); }));
    ASSERT_TRUE(testing::waitUntil([&] { return shownNamed(QStringLiteral("composer-sign-in-warning")) != nullptr; }));
    const QString text = find(QStringLiteral("composer-sign-in-warning-text"))->property("text").toString();
    // The sentence with a number is expected for two accounts or more. With a single account, the
    // test checks that the strip is shown but not its wording.
    if (post->targets.size() > 1) {
        EXPECT_EQ(text,
            QStringLiteral("%1 networks have a sign-in problem with this post. Click to see them.")
                .arg(post->targets.size()));
    }
    snapshot(QStringLiteral("composer-sign-in-strip"));
    // The strip is also the way to the sign-ins page, so the click must leave the composer.
    clickShown(QStringLiteral("composer-sign-in-warning"));
    ASSERT_TRUE(testing::waitUntil([this] { return location() == QStringLiteral("/accounts/sign-ins"); }));
}

} // namespace queue_window_test
} // namespace pelmora
