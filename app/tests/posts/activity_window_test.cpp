// The activity list and the post detail in the application's window over the demo workspace: the list
// shows the history posts with their chips, and a card's tap opens its detail.
#include "main_window_fixture.h"

#include <QDir>
#include <QImage>

void qml_register_types_Pelmora_Posts();

namespace pelmora::testing {
namespace {

class ActivityWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        qml_register_types_Pelmora_Posts();
    }

    /// Whether a shown item under `item` has a name that starts so.
    static bool hasShownPrefix(QQuickItem* item, const QString& prefix)
    {
        if (!item->isVisible())
            return false;
        if (item->objectName().startsWith(prefix) && item->width() > 0)
            return true;
        const auto children = item->childItems();
        return std::any_of(
            children.cbegin(), children.cend(), [&prefix](QQuickItem* child) { return hasShownPrefix(child, prefix); });
    }

    /// Stores a post whose one target, the demo's Mastodon account, failed with `error`.
    void storeFailed(const QString& id, const QString& text, const PublishError& error)
    {
        const DateTime now = services->clock()();
        PostTarget target;
        target.accountId = u"demo-mastodon"_s;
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

TEST_F(ActivityWindowTest, TheListShowsCardsWithChipsAndACardOpensItsDetail)
{
    open(1280, 900);
    AppState::instance()->router()->go(u"/activity"_s);
    ASSERT_TRUE(waitUntil([this] { return shownNamed(u"ActivityScreen"_s) != nullptr; }));
    // The demo's published and partly published posts; the scheduled and draft ones are not history.
    ASSERT_TRUE(waitUntil([this] { return shownNamed(u"activity-post-demo-post-1"_s) != nullptr; }));
    EXPECT_NE(shownNamed(u"activity-post-demo-post-2"_s), nullptr);
    EXPECT_EQ(shownNamed(u"activity-post-demo-post-5"_s), nullptr);
    QQuickItem* card = shownNamed(u"activity-post-demo-post-1"_s);
    EXPECT_TRUE(hasShownPrefix(card, u"target-chip-"_s));
    EXPECT_NE(shownNamed(u"activity-tile-Posts this week"_s), nullptr);
    snapshot(u"activity"_s);

    clickShown(u"post-card-excerpt"_s);
    ASSERT_TRUE(waitUntil([this] { return location().startsWith(u"/activity/post/"_s); }));
    ASSERT_TRUE(waitUntil([this] { return shownNamed(u"PostDetailScreen"_s) != nullptr; }));
    ASSERT_TRUE(waitUntil([this] { return shownNamed(u"post-detail-networks"_s) != nullptr; }));
    EXPECT_NE(shownNamed(u"post-detail-status-line"_s), nullptr);
    snapshot(u"post-detail"_s);

    clickShown(u"post-detail-back"_s);
    ASSERT_TRUE(waitUntil([this] { return location() == u"/activity"_s; }));
}

// A post the network may hold already: its card says so and offers "It's there" beside Retry, and so
// does its row in the detail; either marks it posted.
TEST_F(ActivityWindowTest, AnUnknownOutcomeOffersItsThereOnTheCardAndInTheDetail)
{
    const auto storeUnknown = [this](const QString& id) {
        PublishError error
            = PublishError::of(PublishErrorKind::network, PublishError::unconfirmedMessage(u"Mastodon"_s));
        error.outcomeUnknown = true;
        error.attempt = CreateAttempt::fresh(services->clock()());
        storeFailed(id, u"Is it there?"_s, error);
    };
    // Posted, or complete and so discarded, as the workspace keeps no completed posts.
    const auto posted = [this](const QString& id) {
        const PostPtr post = waitForTask(services->posts()->get(id));
        return !post || post->targetFor(u"demo-mastodon"_s)->status == TargetStatus::published;
    };

    storeUnknown(u"unknown-card"_s);
    open(1280, 900);
    AppState::instance()->router()->go(u"/activity"_s);
    ASSERT_TRUE(waitUntil([this] { return shownNamed(u"activity-unknown-demo-mastodon"_s) != nullptr; }));
    EXPECT_NE(shownNamed(u"activity-unknown-retry"_s), nullptr);
    snapshot(u"activity-unknown-outcome"_s);
    clickShown(u"activity-its-there"_s);
    ASSERT_TRUE(waitUntil([&] { return posted(u"unknown-card"_s); }));
    ASSERT_TRUE(waitUntil([this] { return shownNamed(u"activity-unknown-demo-mastodon"_s) == nullptr; }));

    storeUnknown(u"unknown-detail"_s);
    AppState::instance()->router()->go(u"/activity/post/unknown-detail"_s);
    ASSERT_TRUE(waitUntil([this] { return shownNamed(u"network-row-its-there"_s) != nullptr; }));
    EXPECT_NE(shownNamed(u"network-row-retry"_s), nullptr);
    snapshot(u"post-detail-unknown-outcome"_s);
    clickShown(u"network-row-its-there"_s);
    ASSERT_TRUE(waitUntil([&] { return posted(u"unknown-detail"_s); }));
    ASSERT_TRUE(waitUntil([this] { return shownNamed(u"network-row-its-there"_s) == nullptr; }));
}

// The history, a post's detail (with a server's own text in its error) and the queue draw every text as
// written: none of their texts reads markup.
TEST_F(ActivityWindowTest, ThePostPagesDrawEveryTextAsWritten)
{
    PublishError error = PublishError::of(PublishErrorKind::platform,
                                          u"<b>Refused</b> <img src=\"http://127.0.0.1:9/probe.png\">"_s);
    error.raw = u"<a href=\"https://elsewhere.example\">details</a>"_s;
    storeFailed(u"refused"_s, u"<i>as written</i>"_s, error);

    open(1280, 900);
    for (const QString& page : { u"/activity"_s, u"/activity/post/refused"_s, u"/activity/post/demo-post-1"_s,
                                 u"/queue"_s }) {
        SCOPED_TRACE(page.toStdString());
        AppState::instance()->router()->go(page);
        ASSERT_TRUE(waitUntil([&] { return location() == page && !sliding(window->contentItem()); }));
        drainEvents();
        const QStringList markup = markupTexts(window->contentItem());
        EXPECT_TRUE(markup.isEmpty()) << markup.join(u"\n"_s).toStdString();
    }
    AppState::instance()->router()->go(u"/activity/post/refused"_s);
    ASSERT_TRUE(waitUntil([this] { return shownNamed(u"PostDetailScreen"_s) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] {
        const QStringList texts = textsUnder(window->contentItem());
        return std::any_of(texts.cbegin(), texts.cend(), [](const QString& t) { return t.contains(u"<b>Refused</b>"_s); });
    })) << "the detail shows the error's own characters";
}

} // namespace
} // namespace pelmora::testing
