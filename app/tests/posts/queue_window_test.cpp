// The queue in the application's own window over the demo workspace.
#include "main_window_fixture.h"

#include "state/composer/composer_notifier.h"
#include "state/post_store.h"
#include "ui/posts/queue_rules.h"

#include <QDir>

void qml_register_types_Pelmora_Posts();

namespace pelmora {
namespace queue_window_test {

using testing::MainWindowTest;

class QueueWindowTest : public MainWindowTest {
protected:
    void openQueue(int width, int height = 900)
    {
        qml_register_types_Pelmora_Posts();
        open(width, height);
        ASSERT_TRUE(testing::waitUntil([] { return AppState::instance()->postStore()->loaded(); }));
        AppState::instance()->router()->go(u"/queue"_s);
        ASSERT_TRUE(testing::waitUntil([this] { return shown(u"QueueScreen"_s); }));
        const QList<PostPtr> posts = AppState::instance()->postStore()->posts();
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
    static QString dayOfPost(const PostPtr& post) { return calendarDayOf(*post->scheduledAt).toString(Qt::ISODate); }

    QList<PostPtr> scheduled;
    QList<PostPtr> drafts;
};

TEST_F(QueueWindowTest, TheDemosScheduledPostsAndDraftsAreShown)
{
    for (const int width : { 1400, 420 }) {
        SCOPED_TRACE(width);
        openQueue(width);
        for (const PostPtr& post : scheduled)
            EXPECT_TRUE(testing::waitUntil([&] { return shownNamed(u"queue-card-"_s + post->id) != nullptr; }))
                << post->id.toStdString();
        for (const PostPtr& post : drafts)
            EXPECT_TRUE(testing::waitUntil([&] { return shownNamed(u"queue-draft-"_s + post->id) != nullptr; }))
                << post->id.toStdString();
        EXPECT_FALSE(shown(u"queue-empty"_s));
        // The timeline's clock stands beside the card on wide windows only.
        QQuickItem* row = shownNamed(u"queue-row-"_s + scheduled.first()->id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(shownItem(row, u"queue-row-clock"_s) != nullptr, width == 1400);
        snapshot(width == 1400 ? u"queue-wide"_s : u"queue-compact"_s);
        window.reset();
        testing::drainEvents();
    }
}

TEST_F(QueueWindowTest, TappingADayFiltersTheAgendaAndTappingItAgainShowsAll)
{
    openQueue(1400);
    const PostPtr picked = scheduled.last();
    const auto other = std::find_if(
        scheduled.cbegin(), scheduled.cend(), [&](const PostPtr& p) { return dayOfPost(p) != dayOfPost(picked); });
    ASSERT_NE(other, scheduled.cend());
    const QString pickedCard = u"queue-card-"_s + picked->id;
    const QString otherCard = u"queue-card-"_s + (*other)->id;
    ASSERT_TRUE(testing::waitUntil([&] { return cardShown(otherCard); }));

    clickShown(u"queue-day-"_s + dayOfPost(picked));
    EXPECT_EQ(find(u"QueueScreen"_s)->property("board").value<QObject*>()->property("selectedDay").toString(),
        dayOfPost(picked));
    ASSERT_TRUE(testing::waitUntil([&] { return !cardShown(otherCard); }));
    EXPECT_TRUE(cardShown(pickedCard));

    clickShown(u"queue-day-"_s + dayOfPost(picked));
    ASSERT_TRUE(testing::waitUntil([&] { return cardShown(otherCard); }));
    EXPECT_TRUE(cardShown(pickedCard));
}

TEST_F(QueueWindowTest, TappingACardOpensItsPostInTheComposer)
{
    openQueue(1400);
    const PostPtr post = scheduled.first();
    clickShown(u"queue-card-"_s + post->id);
    ASSERT_TRUE(testing::waitUntil([this] { return location() == u"/compose"_s; }));
    EXPECT_EQ(AppState::instance()->composer()->state().editingPostId, post->id);
    EXPECT_EQ(AppState::instance()->composer()->state().text, post->text);
}

TEST_F(QueueWindowTest, SignInRisksShowUnderQueuedPostsAndAboveTheComposersActions)
{
    // Every account of the demo's first scheduled post had its sign-in refused.
    const QList<PostPtr> posts = queueScheduledPosts(testing::waitForTask(services->posts()->all()));
    ASSERT_FALSE(posts.isEmpty());
    const PostPtr post = posts.first();
    ASSERT_FALSE(post->targets.isEmpty());
    for (const PostTarget& target : post->targets) {
        testing::waitForTask(services->signInStatusStore()->change(target.accountId, [&](const SignInStatusPtr&) {
            SignInStatus status;
            status.accountId = target.accountId;
            status.hasConnection = true;
            status.lastAuthFailure = systemClock() - std::chrono::hours(1);
            return std::make_shared<const SignInStatus>(status);
        }));
    }
    openQueue(1400);
    const QString row = u"queue-row-"_s + post->id;
    ASSERT_TRUE(testing::waitUntil([&] {
        QQuickItem* item = shownNamed(row);
        return item && shownItem(item, u"sign-in-risk-notes"_s) != nullptr;
    }));
    EXPECT_EQ(
        shownItem(shownNamed(row), u"sign-in-risk-line-"_s + QString::number(post->targets.size() - 1)) != nullptr,
        true)
        << "a line per account";
    snapshot(u"queue-sign-in-notes"_s);

    clickShown(u"queue-card-"_s + post->id);
    ASSERT_TRUE(testing::waitUntil([this] { return location() == u"/compose"_s; }));
    ASSERT_TRUE(testing::waitUntil([&] { return shownNamed(u"composer-sign-in-warning"_s) != nullptr; }));
    const QString text = find(u"composer-sign-in-warning-text"_s)->property("text").toString();
    if (post->targets.size() > 1) {
        EXPECT_EQ(text,
            QStringLiteral("%1 networks have a sign-in problem with this post. Tap to see them.")
                .arg(post->targets.size()));
    }
    snapshot(u"composer-sign-in-strip"_s);
    clickShown(u"composer-sign-in-warning"_s);
    ASSERT_TRUE(testing::waitUntil([this] { return location() == u"/accounts/sign-ins"_s; }));
}

} // namespace queue_window_test
} // namespace pelmora
