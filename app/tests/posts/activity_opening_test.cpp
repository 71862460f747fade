// Opening the activity list over a long library: it shows what reading every post says, under every filter
// and after every kind of change, and an opening over a library that did not change since walks the same
// rows whatever the library's length.
#include "ui/posts/activity_screen.h"

#include "model/publish_result.h"
#include "state/post_store.h"
#include "storage/post_repository.h"
#include "util/work_counts.h"

#include "model_roles.h"
#include "stored_library.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace pelmora {
namespace {

/// Drafts, published posts, posts with a failed network, posts waiting for a hand-off and scheduled posts
/// in turn, a minute apart.
Post openingPost(int i)
{
    Post post;
    post.id = QStringLiteral("kept-%1").arg(i);
    post.text = QStringLiteral("Kept post number %1").arg(i);
    post.createdAt = DateTime::utc(2026, 1, 1).add(std::chrono::minutes(i));
    post.updatedAt = post.createdAt;
    switch (i % 5) {
    case 0:
        post.status = PostStatus::draft;
        break;
    case 1:
        post.status = PostStatus::published;
        post.targets = { testing::storedTarget(QStringLiteral("a"), TargetStatus::published) };
        break;
    case 2:
        post.status = PostStatus::partial;
        post.targets = { testing::storedTarget(QStringLiteral("a"), TargetStatus::published),
            testing::storedTarget(
                QStringLiteral("b"), TargetStatus::failed, QStringLiteral("The network did not answer.")) };
        break;
    case 3:
        post.status = PostStatus::partial;
        post.targets = { testing::storedTarget(QStringLiteral("a"), TargetStatus::published),
            testing::storedTarget(QStringLiteral("b"), TargetStatus::awaitingHandoff) };
        break;
    default:
        post.status = PostStatus::scheduled;
        post.scheduledAt = DateTime::utc(2027, 1, 1).add(std::chrono::minutes(i));
        post.targets = { testing::storedTarget(QStringLiteral("a"), TargetStatus::pending) };
        break;
    }
    return post;
}

/// The rows as a view reads them.
QStringList shownIds(ActivityPostsModel& model)
{
    QStringList ids;
    const int role = testing::roleOf<ActivityPostsModel>("postId");
    for (int row = 0; row < model.rowCount(); ++row)
        ids.append(model.data(model.index(row), role).toString());
    return ids;
}

/// What reading every post says the list shows under the filter.
QStringList wholeReading(const QList<PostPtr>& posts, ActivityFilter filter)
{
    QStringList ids;
    for (const PostPtr& post : posts) {
        if (isHistoryPost(*post) && activityMatches(*post, filter))
            ids.append(post->id);
    }
    return ids;
}

void expectShowsWhatAWholeReadingSays(ActivityScreenController& screen, const PostStore& store, const char* when)
{
    EXPECT_EQ(shownIds(*screen.posts()), wholeReading(store.posts(), screen.filter())) << when;
    const QList<PostPtr> history = historyPosts(store.posts());
    EXPECT_EQ(screen.hasHistory(), !history.isEmpty()) << when;
    EXPECT_EQ(screen.hasFailed(), !failedPosts(store.posts()).isEmpty()) << when;
    const QList<ActivitySegment> segments = activitySegments(awaitingHandoffCount(history), needsRetryCount(history));
    QVariantList expected;
    for (const ActivitySegment& segment : segments) {
        expected.append(QVariantMap {
            { QStringLiteral("filter"), enumName(segment.filter) }, { QStringLiteral("label"), segment.label } });
    }
    EXPECT_EQ(screen.segments(), expected) << when;
}

TEST(ActivityOpening, ShowsWhatAWholeReadingSaysAndOpensAtTheSameCostWhateverTheLibrary)
{
    const DateTime now = DateTime::utc(2026, 6, 1);
    PostScreenSeams seams;
    seams.clock = [now] { return now; };
    using Change = std::function<QCoro::Task<void>(PostRepository&)>;
    const auto upsert = [now](int i, std::function<void(Post&)> edit, int second) -> Change {
        Post post = openingPost(i);
        edit(post);
        post.updatedAt = now.add(std::chrono::seconds(second));
        return [post](PostRepository& repository) -> QCoro::Task<void> {
            co_await repository.upsert(std::make_shared<const Post>(post));
        };
    };
    struct Step {
        const char* what;
        ActivityFilter filter;
        Change change;
    };
    const Step steps[] = {
        { "a new post fails on a network", ActivityFilter::failed,
            upsert(
                9001,
                [](Post& p) {
                    p.status = PostStatus::failed;
                    p.targets = { testing::storedTarget(
                        QStringLiteral("a"), TargetStatus::failed, QStringLiteral("The network did not answer.")) };
                },
                1) },
        { "an old failed post is retried and goes out", ActivityFilter::failed,
            upsert(
                2,
                [](Post& p) {
                    p.status = PostStatus::published;
                    p.targets[1].status = TargetStatus::published;
                    p.targets[1].result.reset();
                },
                2) },
        { "an old hand-off is finished", ActivityFilter::attention,
            upsert(
                3,
                [](Post& p) {
                    p.status = PostStatus::published;
                    p.targets[1].status = TargetStatus::handedOff;
                },
                3) },
        { "an old draft is published", ActivityFilter::published,
            upsert(
                5,
                [](Post& p) {
                    p.status = PostStatus::published;
                    p.targets = { testing::storedTarget(QStringLiteral("a"), TargetStatus::published) };
                },
                4) },
        { "a post is deleted", ActivityFilter::all,
            [](PostRepository& repository) -> QCoro::Task<void> {
                co_await repository.delete_(QStringLiteral("kept-11"));
            } },
    };

    std::map<int, std::int64_t> walkedBySize;
    for (const int size : { 300, 3000 }) {
        testing::StoredLibrary library(size, openingPost);
        ASSERT_TRUE(library.loaded());
        PostStore& store = library.store();
        const PostScreenStores& stores = library.stores();
        {
            // The first opening over the library gathers what the next ones read.
            ActivityScreenController first(seams);
            first.setStores(stores);
        }

        const WorkCounts before = workCounts();
        ActivityScreenController screen(seams);
        screen.setStores(stores);
        walkedBySize[size] = (workCounts() - before).rowsWalked;
        ASSERT_GT(screen.posts()->rowCount(), size / 2);
        for (const ActivityFilter filter :
            { ActivityFilter::attention, ActivityFilter::failed, ActivityFilter::published, ActivityFilter::all }) {
            screen.setFilter(filter);
            expectShowsWhatAWholeReadingSays(screen, store, enumName(filter).toUtf8().constData());
        }

        // The open list follows each change as a whole reading would, under the filter the change bears on.
        for (const Step& step : steps) {
            screen.setFilter(step.filter);
            ASSERT_TRUE(library.change(step.change)) << step.what;
            expectShowsWhatAWholeReadingSays(screen, store, step.what);
        }
    }
    EXPECT_EQ(walkedBySize[300], walkedBySize[3000]) << "an opening reads what is kept, not the library";
}

} // namespace
} // namespace pelmora
