/*
 * Builds a library of generated posts as JSON, loads it through a real repository and store, and
 * checks that the digest's facts match facts worked out afresh from the posts. The main test sends
 * the same list of changes through the repository one at a time, waits for the store to take each
 * in, and compares both readings after it. It does this for a small and a ten times larger library
 * and compares how many rows were walked. The second test pins the facts of single posts, which
 * the comparison alone would not do, since both of its sides rest on the same per-post rules.
 */
#include "ui/posts/activity_digest.h"

#include "model/publish_result.h"
#include "state/post_store.h"
#include "storage/json_file.h"
#include "storage/post_repository.h"
#include "util/json.h"
#include "util/work_counts.h"

#include "stored_library.h"
#include "wait_for.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace pelmora {
namespace {

// The post depends on `i` alone, so a test can name a stored post by its number and build the same
// one again. The status goes by `i % 4`: 4 is a draft, 5 is published, 2 is partial and 3 is
// scheduled.
Post postOf(int i)
{
    Post post;
    post.id = QStringLiteral("stored-%1").arg(i);
    post.text = QStringLiteral("Stored post number %1").arg(i);
    // Each post is created one minute after the one before it, so no two share a creation time.
    post.createdAt = DateTime::utc(2026, 1, 1).add(std::chrono::minutes(i));
    post.updatedAt = post.createdAt;
    switch (i % 4) {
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
    default:
        post.status = PostStatus::scheduled;
        post.scheduledAt = DateTime::utc(2027, 1, 1).add(std::chrono::minutes(i));
        post.targets = { testing::storedTarget(QStringLiteral("a"), TargetStatus::pending) };
        break;
    }
    return post;
}

QByteArray libraryOf(int count)
{
    Json doc = Json::array();
    for (int i = 0; i < count; ++i)
        doc.push_back(postOf(i).toJson());
    return encodeJsonBytes(doc);
}

// The yardstick for the digest: nothing is kept between calls, and the facts come in the order of
// `posts`.
QList<ActivityPostFacts> factsWorkedOutAgain(const QList<PostPtr>& posts)
{
    QList<ActivityPostFacts> facts;
    for (const PostPtr& post : posts)
        facts.append(activityPostFacts(*post));
    return facts;
}

// The activity list reads the digest instead of the posts: after every kind of change a publish and the
// person make, the digest must say what working every post out again says, and it must follow those
// changes at a cost that does not grow with the library.
TEST(ActivityDigest, FollowsEveryChangeAsAWholeReadingWouldAndAtTheSameCostWhateverTheLibrary)
{
    const DateTime now = DateTime::utc(2026, 6, 1);
    using Change = std::function<QCoro::Task<void>(PostRepository&, const PostStore&)>;
    // The returned change keeps its own copy of the post. The inner lambda is a coroutine, and its
    // captures live in the lambda and not in the coroutine's frame, so the change must outlive the
    // task it starts. Here `steps` holds it until the end of the test.
    const auto upsert = [](Post post) -> Change {
        return [post](PostRepository& repository, const PostStore&) -> QCoro::Task<void> {
            co_await repository.upsert(std::make_shared<const Post>(post));
        };
    };
    // An edit starts from the generated post, not from what earlier steps stored, so it must set
    // all that should differ. `second` rises from step to step, which makes each `updatedAt` later
    // than the last.
    const auto edited = [now](int i, std::function<void(Post&)> edit, int second) {
        Post post = postOf(i);
        edit(post);
        post.updatedAt = now.add(std::chrono::seconds(second));
        return post;
    };
    struct Step {
        const char* what;
        Change change;
    };
    // The steps run in this order. Number 9001 is outside both libraries, so the first step adds a
    // post and the next two replace it. Numbers 2 to 5 are in both libraries, so the same posts
    // change whatever the size.
    const Step steps[] = {
        { "a new post starts publishing",
            upsert(edited(
                9001,
                [](Post& p) {
                    p.status = PostStatus::publishing;
                    p.targets = { testing::storedTarget(QStringLiteral("a"), TargetStatus::publishing) };
                },
                1)) },
        { "a network waits for its hand-off",
            upsert(edited(
                9001,
                [](Post& p) {
                    p.status = PostStatus::partial;
                    p.targets = { testing::storedTarget(QStringLiteral("a"), TargetStatus::awaitingHandoff) };
                },
                2)) },
        { "the app closed mid-run",
            upsert(edited(
                9001,
                [](Post& p) {
                    p.status = PostStatus::failed;
                    p.targets = { testing::storedTarget(QStringLiteral("a"), TargetStatus::failed,
                        QStringLiteral("PELMORA was closed before this was posted. Retry it.")) };
                },
                3)) },
        { "a draft becomes published",
            upsert(edited(
                4,
                [](Post& p) {
                    p.status = PostStatus::published;
                    p.targets = { testing::storedTarget(QStringLiteral("a"), TargetStatus::published) };
                },
                4)) },
        { "a scheduled post is partly out",
            upsert(edited(
                3,
                [](Post& p) { p.targets.append(testing::storedTarget(QStringLiteral("b"), TargetStatus::published)); },
                5)) },
        { "a failed post is retried and goes out",
            upsert(edited(
                2,
                [](Post& p) {
                    p.status = PostStatus::published;
                    p.targets[1].status = TargetStatus::published;
                    // The failure text goes together with the failed status, or the target would
                    // be published and still carry an error.
                    p.targets[1].result.reset();
                },
                6)) },
        { "a post is deleted",
            [](PostRepository& repository, const PostStore&) -> QCoro::Task<void> {
                co_await repository.delete_(QStringLiteral("stored-5"));
            } },
    };

    std::map<int, std::int64_t> walkedBySize;
    for (const int size : { 300, 3000 }) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("posts.json"));
        {
            // The inner block closes the file, and so writes it out, before the repository reads
            // the same path.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(libraryOf(size));
        }
        auto repository = std::make_shared<JsonPostRepository>(std::make_shared<JsonFile>(path, 20));
        PostStore store(repository);
        ASSERT_TRUE(testing::waitUntil([&] { return store.loaded(); }));
        // The digest is read once before the counter is taken, so what the first reading of the
        // library walks is not counted as the cost of a change.
        EXPECT_EQ(ActivityDigest::factsOf(&store), factsWorkedOutAgain(store.posts()));

        const WorkCounts before = workCounts();
        for (const Step& step : steps) {
            // Taken before the change starts: the wait below ends when the revision differs from
            // this one, and a value read later could already include the change.
            const quint64 from = store.revision().value_or(0);
            testing::waitForTask(step.change(*repository, store));
            ASSERT_TRUE(testing::waitUntil([&] { return store.revision().value_or(0) != from; })) << step.what;
            testing::drainEvents();
            EXPECT_EQ(ActivityDigest::factsOf(&store), factsWorkedOutAgain(store.posts())) << step.what;
        }
        walkedBySize[size] = (workCounts() - before).rowsWalked;
    }
    // Exact equality is possible because both runs apply the same steps to the same post numbers;
    // only the 2700 untouched posts differ.
    EXPECT_EQ(walkedBySize[300], walkedBySize[3000]) << "the changes cost what they move, not the library";
}

TEST(ActivityDigest, FactsOfAPost)
{
    const ActivityPostFacts draft = activityPostFacts(postOf(0));
    EXPECT_FALSE(draft.history);
    const ActivityPostFacts partial = activityPostFacts(postOf(2));
    EXPECT_TRUE(partial.history);
    // Of the two targets "a" is out and "b" failed, so one needs a retry. The post counts as
    // history but not as published.
    EXPECT_EQ(partial.needingRetry, 1);
    EXPECT_FALSE(partial.closedRun);
    EXPECT_FALSE(partial.published);
    Post closed = postOf(2);
    // Only the result of the failed target is replaced, and that alone turns `closedRun` on.
    closed.targets[1].result = PublishResult::failure(PublishError::of(
        PublishErrorKind::network, QStringLiteral("You stopped PELMORA while it was posting. Retry it.")));
    EXPECT_TRUE(activityPostFacts(closed).closedRun);
    const ActivityPostFacts scheduled = activityPostFacts(postOf(3));
    EXPECT_FALSE(scheduled.history) << "scheduled and nowhere out yet";
    Post waiting = postOf(1);
    // The status is left at published, so the one waiting hand-off can only be counted from the
    // targets.
    waiting.targets.append(testing::storedTarget(QStringLiteral("b"), TargetStatus::awaitingHandoff));
    EXPECT_EQ(activityPostFacts(waiting).awaitingHandoff, 1);
    EXPECT_TRUE(activityPostFacts(postOf(1)).published);
}

} // namespace
} // namespace pelmora
