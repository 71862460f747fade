// The activity list and the post detail in the application's window over the demo workspace: the list
// shows the history posts with their chips, and a card's tap opens its detail.
#include "list_scrolling.h"
#include "main_window_fixture.h"

#include <QDir>
#include <QImage>
#include <QMetaObject>
#include <QStringList>
#include <QTest>
#include <QVariantMap>

#include <algorithm>

namespace pelmora::testing {
namespace {

class ActivityWindowTest : public MainWindowTest {
protected:
    /// The chips a card's chip row shows, by account id, each with its name and status.
    static QStringList chipsShown(QQuickItem* card)
    {
        QQuickItem* row = shownItem(card, QStringLiteral("activity-chips"));
        if (!row || row->width() <= 0)
            return {};
        QStringList shown;
        for (int i = 0; i < row->property("count").toInt(); ++i) {
            QVariantMap chip;
            QMetaObject::invokeMethod(row, "chipAt", Q_RETURN_ARG(QVariantMap, chip), Q_ARG(int, i));
            if (chip.value(QStringLiteral("width")).toDouble() > 0)
                shown.append(chip.value(QStringLiteral("accountId")).toString() + u' '
                    + chip.value(QStringLiteral("name")).toString() + u' '
                    + chip.value(QStringLiteral("status")).toString());
        }
        return shown;
    }

    /// Stores a post whose one target, the demo's Mastodon account, failed with `error` at `now` (the
    /// clock's time when not given).
    void storeFailed(
        const QString& id, const QString& text, const PublishError& error, std::optional<DateTime> at = std::nullopt)
    {
        const DateTime now = at.value_or(services->clock()());
        PostTarget target;
        target.accountId = QStringLiteral("demo-mastodon");
        target.status = TargetStatus::failed;
        target.result = PublishResult::failure(error);
        target.attempts = 1;
        target.lastAttemptAt = now;
        Post post;
        post.id = id;
        post.text = text;
        post.createdAt = now;
        post.updatedAt = now;
        post.status = PostStatus::failed;
        post.targets = { target };
        waitForTask(services->posts()->upsert(std::make_shared<const Post>(post)));
    }
};

// A history longer than the window: the list makes the cards in sight (and a few around them), scrolling
// takes it down to its oldest post, and a post changed in place keeps its card and the place scrolled to.
TEST_F(ActivityWindowTest, ALongHistoryMakesTheCardsInSightAndKeepsItsPlaceWhenAPostChanges)
{
    constexpr int posts = 60;
    const PublishError error
        = PublishError::of(PublishErrorKind::network, QStringLiteral("The network did not answer."));
    const DateTime start = services->clock()();
    for (int i = 0; i < posts; ++i)
        storeFailed(QStringLiteral("long-%1").arg(i), QStringLiteral("Post number %1 of the long history.").arg(i),
            error, start - std::chrono::minutes(i));
    open(1280, 900);
    openedWorkspace().router->go(QStringLiteral("/activity"));
    ASSERT_TRUE(waitUntil([this] { return shownNamed(QStringLiteral("activity-post-long-0")) != nullptr; }));
    ASSERT_TRUE(waitForFrame(window.get()));
    snapshot(QStringLiteral("activity-long-top"));
    EXPECT_LT(madeNamed(window->contentItem(), QStringLiteral("activity-post-long-")), posts / 2);

    QQuickItem* list = scrollerOf(shownNamed(QStringLiteral("activity-list")));
    ASSERT_NE(list, nullptr);
    const QString last = QStringLiteral("activity-post-long-%1").arg(posts - 1);
    ASSERT_TRUE(pageDownUntil(list, [&] { return list->property("atYEnd").toBool(); }));
    ASSERT_NE(shownNamed(last), nullptr);
    EXPECT_EQ(shownNamed(QStringLiteral("activity-post-long-0")), nullptr) << "a card scrolled far out of sight goes";
    snapshot(QStringLiteral("activity-long-end"));

    QQuickItem* card = shownNamed(last);
    const qreal scrolled = list->property("contentY").toReal();
    const PostPtr stored = waitForTask(services->posts()->get(QStringLiteral("long-%1").arg(posts - 1)));
    ASSERT_TRUE(stored);
    Post changed = *stored;
    changed.text = QStringLiteral("Changed in place.");
    waitForTask(services->posts()->upsert(std::make_shared<const Post>(changed)));
    ASSERT_TRUE(waitUntil([&] { return textsUnder(card).contains(QStringLiteral("Changed in place.")); }));
    EXPECT_EQ(shownNamed(last), card) << "the post keeps its card";
    EXPECT_EQ(list->property("contentY").toReal(), scrolled) << "and the list its place";
}

// The keyboard in a long history: the list takes it, the arrows and End walk the rows with a ring round the
// card, and the place survives the post changing in place and a newer post arriving above it; Return opens
// the post.
TEST_F(ActivityWindowTest, TheKeyboardWalksALongHistoryAndKeepsItsPlaceWhenPostsChange)
{
    constexpr int posts = 40;
    const PublishError error
        = PublishError::of(PublishErrorKind::network, QStringLiteral("The network did not answer."));
    const DateTime start = services->clock()();
    for (int i = 0; i < posts; ++i)
        storeFailed(QStringLiteral("key-%1").arg(i), QStringLiteral("Post number %1 for the keyboard.").arg(i), error,
            start - std::chrono::minutes(i));
    open(1280, 900);
    openedWorkspace().router->go(QStringLiteral("/activity"));
    ASSERT_TRUE(waitUntil([this] { return shownNamed(QStringLiteral("activity-post-key-0")) != nullptr; }));
    ASSERT_TRUE(waitForFrame(window.get()));
    QQuickItem* list = shownNamed(QStringLiteral("activity-list"));
    ASSERT_NE(list, nullptr);
    const auto current = [list] { return list->property("currentIndex").toInt(); };
    const auto ring = [this] { return find(QStringLiteral("list-focus-ring")); };

    list->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->hasActiveFocus());
    EXPECT_EQ(current(), -1) << "no row is current before a key";
    QTest::keyClick(window.get(), Qt::Key_Down);
    EXPECT_EQ(current(), 0);
    ASSERT_NE(ring(), nullptr);
    EXPECT_TRUE(ring()->isVisible());

    // The demo's own history posts are listed too.
    const int rows = list->property("count").toInt();
    ASSERT_GE(rows, posts);
    QTest::keyClick(window.get(), Qt::Key_End);
    drainEvents();
    EXPECT_EQ(current(), rows - 1);
    EXPECT_GT(list->property("contentY").toReal(), 0);
    QTest::keyClick(window.get(), Qt::Key_Up);
    QTest::keyClick(window.get(), Qt::Key_Up);
    drainEvents();
    EXPECT_EQ(current(), rows - 3);
    QQuickItem* card = list->property("currentItem").value<QQuickItem*>();
    ASSERT_NE(card, nullptr);
    const QString name = card->objectName();
    const QString postId = name.mid(QStringLiteral("activity-post-").size());
    ASSERT_TRUE(postId.startsWith(QStringLiteral("key-"))) << name.toStdString();
    ASSERT_TRUE(waitForFrame(window.get()));
    const auto onScreen = [&] { return card->mapToScene(QPointF(0, 0)).y(); };
    const qreal shownAt = onScreen();
    EXPECT_GE(shownAt, 0);
    EXPECT_LE(shownAt + card->height(), window->height());
    // The ring stands round the current card.
    const QPointF ringAt = ring()->mapToScene(QPointF(0, 0));
    EXPECT_NEAR(ringAt.y() + 4, shownAt, 1);
    EXPECT_NEAR(ring()->height() - 8, card->height(), 1);

    // The post changes in place: the same card, the same place, still current with the keyboard.
    const PostPtr stored = waitForTask(services->posts()->get(postId));
    ASSERT_TRUE(stored);
    Post changed = *stored;
    changed.text = QStringLiteral("Changed under the keyboard.");
    waitForTask(services->posts()->upsert(std::make_shared<const Post>(changed)));
    ASSERT_TRUE(waitUntil([&] { return textsUnder(card).contains(QStringLiteral("Changed under the keyboard.")); }));
    EXPECT_EQ(shownNamed(name), card);
    EXPECT_EQ(current(), rows - 3);
    EXPECT_TRUE(list->hasActiveFocus());
    EXPECT_NEAR(onScreen(), shownAt, 1);

    // A newer post arrives at the top, out of sight: the current row follows its post and stays in place.
    storeFailed(
        QStringLiteral("key-newest"), QStringLiteral("The newest post."), error, start + std::chrono::minutes(1));
    ASSERT_TRUE(waitUntil([&] { return current() == rows - 2; }));
    drainEvents();
    EXPECT_EQ(shownNamed(name), card);
    EXPECT_TRUE(list->hasActiveFocus());
    EXPECT_NEAR(onScreen(), shownAt, 1);
    snapshot(QStringLiteral("activity-keyboard"));

    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return location() == QStringLiteral("/activity/post/") + postId; }));
}

TEST_F(ActivityWindowTest, TheListShowsCardsWithChipsAndACardOpensItsDetail)
{
    open(1280, 900);
    openedWorkspace().router->go(QStringLiteral("/activity"));
    ASSERT_TRUE(waitUntil([this] { return shownNamed(QStringLiteral("ActivityScreen")) != nullptr; }));
    // The demo's published and partly published posts; the scheduled and draft ones are not history.
    ASSERT_TRUE(waitUntil([this] { return shownNamed(QStringLiteral("activity-post-demo-post-1")) != nullptr; }));
    EXPECT_NE(shownNamed(QStringLiteral("activity-post-demo-post-2")), nullptr);
    EXPECT_EQ(shownNamed(QStringLiteral("activity-post-demo-post-5")), nullptr);
    QQuickItem* card = shownNamed(QStringLiteral("activity-post-demo-post-1"));
    const QStringList chips = chipsShown(card);
    EXPECT_FALSE(chips.isEmpty());
    EXPECT_TRUE(std::all_of(chips.cbegin(), chips.cend(), [](const QString& chip) {
        return chip.startsWith(QStringLiteral("demo-")) && chip.split(u' ').size() >= 3;
    })) << chips.join(QStringLiteral("; ")).toStdString();
    EXPECT_NE(shownNamed(QStringLiteral("activity-tile-Posts this week")), nullptr);
    snapshot(QStringLiteral("activity"));

    ASSERT_TRUE(waitForFrame(window.get()));
    clickShown(QStringLiteral("post-card-excerpt"));
    ASSERT_TRUE(waitUntil([this] { return location().startsWith(QStringLiteral("/activity/post/")); }));
    ASSERT_TRUE(waitUntil([this] { return shownNamed(QStringLiteral("PostDetailScreen")) != nullptr; }));
    ASSERT_TRUE(waitUntil([this] { return shownNamed(QStringLiteral("post-detail-networks")) != nullptr; }));
    EXPECT_NE(shownNamed(QStringLiteral("post-detail-status-line")), nullptr);
    snapshot(QStringLiteral("post-detail"));

    clickShown(QStringLiteral("post-detail-back"));
    ASSERT_TRUE(waitUntil([this] { return location() == QStringLiteral("/activity"); }));
}

// A post the network may hold already: its card says so and offers "It's there" beside Retry, and so
// does its row in the detail; either marks it posted.
TEST_F(ActivityWindowTest, AnUnknownOutcomeOffersItsThereOnTheCardAndInTheDetail)
{
    const auto storeUnknown = [this](const QString& id) {
        PublishError error
            = PublishError::of(PublishErrorKind::network, PublishError::unconfirmedMessage(QStringLiteral("Mastodon")));
        error.outcomeUnknown = true;
        error.attempt = CreateAttempt::fresh(services->clock()());
        storeFailed(id, QStringLiteral("Is it there?"), error);
    };
    // Posted, or complete and so discarded, as the workspace keeps no completed posts.
    const auto posted = [this](const QString& id) {
        const PostPtr post = waitForTask(services->posts()->get(id));
        return !post || post->targetFor(QStringLiteral("demo-mastodon"))->status == TargetStatus::published;
    };

    storeUnknown(QStringLiteral("unknown-card"));
    open(1280, 900);
    openedWorkspace().router->go(QStringLiteral("/activity"));
    ASSERT_TRUE(waitUntil([this] { return shownNamed(QStringLiteral("activity-unknown-demo-mastodon")) != nullptr; }));
    EXPECT_NE(shownNamed(QStringLiteral("activity-unknown-retry")), nullptr);
    snapshot(QStringLiteral("activity-unknown-outcome"));
    ASSERT_TRUE(waitForFrame(window.get()));
    clickShown(QStringLiteral("activity-its-there"));
    ASSERT_TRUE(waitUntil([&] { return posted(QStringLiteral("unknown-card")); }));
    ASSERT_TRUE(waitUntil([this] { return shownNamed(QStringLiteral("activity-unknown-demo-mastodon")) == nullptr; }));

    storeUnknown(QStringLiteral("unknown-detail"));
    openedWorkspace().router->go(QStringLiteral("/activity/post/unknown-detail"));
    ASSERT_TRUE(waitUntil([this] { return shownNamed(QStringLiteral("network-row-its-there")) != nullptr; }));
    EXPECT_NE(shownNamed(QStringLiteral("network-row-retry")), nullptr);
    snapshot(QStringLiteral("post-detail-unknown-outcome"));
    clickShown(QStringLiteral("network-row-its-there"));
    ASSERT_TRUE(waitUntil([&] { return posted(QStringLiteral("unknown-detail")); }));
    ASSERT_TRUE(waitUntil([this] { return shownNamed(QStringLiteral("network-row-its-there")) == nullptr; }));
}

// The history, a post's detail (with a server's own text in its error) and the queue draw every text as
// written: none of their texts reads markup.
TEST_F(ActivityWindowTest, ThePostPagesDrawEveryTextAsWritten)
{
    PublishError error = PublishError::of(
        PublishErrorKind::platform, QStringLiteral("<b>Refused</b> <img src=\"http://127.0.0.1:9/probe.png\">"));
    error.raw = QStringLiteral("<a href=\"https://elsewhere.example\">details</a>");
    storeFailed(QStringLiteral("refused"), QStringLiteral("<i>as written</i>"), error);

    open(1280, 900);
    for (const QString& page : { QStringLiteral("/activity"), QStringLiteral("/activity/post/refused"),
             QStringLiteral("/activity/post/demo-post-1"), QStringLiteral("/queue") }) {
        SCOPED_TRACE(page.toStdString());
        openedWorkspace().router->go(page);
        ASSERT_TRUE(waitUntil([&] { return location() == page && !sliding(window->contentItem()); }));
        drainEvents();
        const QStringList markup = markupTexts(window->contentItem());
        EXPECT_TRUE(markup.isEmpty()) << markup.join(QStringLiteral("\n")).toStdString();
    }
    openedWorkspace().router->go(QStringLiteral("/activity/post/refused"));
    ASSERT_TRUE(waitUntil([this] { return shownNamed(QStringLiteral("PostDetailScreen")) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] {
        const QStringList texts = textsUnder(window->contentItem());
        return std::any_of(texts.cbegin(), texts.cend(),
            [](const QString& t) { return t.contains(QStringLiteral("<b>Refused</b>")); });
    })) << "the detail shows the error's own characters";
}

} // namespace
} // namespace pelmora::testing
