// Opening the queue over a long library: its list shows what reading every post says after every kind of
// change, and an opening over a library that did not change since walks the same rows whatever the
// library's length.
#include "ui/posts/queue_screen.h"

#include "state/post_store.h"
#include "storage/post_repository.h"
#include "util/work_counts.h"

#include "model_roles.h"
#include "stored_library.h"
#include "wait_for.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace pelmora {
namespace {

const DateTime queueOpeningNow = DateTime::utc(2026, 6, 1, 9);

/// Scheduled posts a few hours apart from tomorrow on, drafts, and published posts in turn.
Post queueOpeningPost(int i)
{
    Post post;
    post.id = QStringLiteral("queued-%1").arg(i);
    post.text = QStringLiteral("Queued post number %1").arg(i);
    post.createdAt = DateTime::utc(2026, 1, 1).add(std::chrono::minutes(i));
    post.updatedAt = post.createdAt;
    PostTarget target;
    target.accountId = QStringLiteral("a");
    switch (i % 3) {
    case 0:
        post.status = PostStatus::scheduled;
        // Some share a moment: those keep their stored order.
        post.scheduledAt = queueOpeningNow.add(std::chrono::hours(24 + 5 * (i / 6)));
        target.status = TargetStatus::pending;
        break;
    case 1:
        post.status = PostStatus::draft;
        target.status = TargetStatus::pending;
        break;
    default:
        post.status = PostStatus::published;
        target.status = TargetStatus::published;
        break;
    }
    post.targets = { target };
    return post;
}

/// The list as a view reads it: a scheduled post as "<day> <id>", a line of drafts as its ids.
QStringList queueShownRows(QueueListModel& list)
{
    const int section = testing::roleOf<QueueListModel>("section");
    const int postId = testing::roleOf<QueueListModel>("postId");
    const int draftIds = testing::roleOf<QueueListModel>("draftIds");
    QStringList rows;
    for (int row = 0; row < list.rowCount(); ++row) {
        const QModelIndex at = list.index(row);
        const QString id = list.data(at, postId).toString();
        rows.append(id.isEmpty() ? list.data(at, draftIds).toStringList().join(QLatin1Char(','))
                                 : list.data(at, section).toString() + QLatin1Char(' ') + id);
    }
    return rows;
}

/// What reading every post says the list shows, in lines of `columns` drafts.
QStringList queueWholeReading(const QList<PostPtr>& posts, int columns)
{
    QStringList rows;
    for (const QueueDayGroup& group : queueDayGroups(queueScheduledPosts(posts))) {
        for (const PostPtr& post : group.posts)
            rows.append(group.day.toString(Qt::ISODate) + QLatin1Char(' ') + post->id);
    }
    const QList<PostPtr> drafts = queueDraftPosts(posts);
    for (qsizetype first = 0; first < drafts.size(); first += columns) {
        QStringList line;
        for (qsizetype i = first; i < std::min(first + columns, drafts.size()); ++i)
            line.append(drafts[i]->id);
        rows.append(line.join(QLatin1Char(',')));
    }
    return rows;
}

TEST(QueueOpening, ShowsWhatAWholeReadingSaysAndOpensAtTheSameCostWhateverTheLibrary)
{
    const ScopedLocalZone zone(QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    PostScreenSeams seams;
    seams.clock = [] { return queueOpeningNow; };
    using Change = std::function<QCoro::Task<void>(PostRepository&)>;
    const auto upsert = [](int i, std::function<void(Post&)> edit, int second) -> Change {
        Post post = queueOpeningPost(i);
        edit(post);
        post.updatedAt = queueOpeningNow.add(std::chrono::seconds(second));
        return [post](PostRepository& repository) -> QCoro::Task<void> {
            co_await repository.upsert(std::make_shared<const Post>(post));
        };
    };
    const auto scheduleAt = [](int hours) {
        return [hours](Post& p) {
            p.status = PostStatus::scheduled;
            p.scheduledAt = queueOpeningNow.add(std::chrono::hours(hours));
            p.targets[0].status = TargetStatus::pending;
        };
    };
    const struct {
        const char* what;
        Change change;
    } steps[] = {
        { "a new post is scheduled first", upsert(9001, scheduleAt(2), 1) },
        { "a scheduled post moves to a later day", upsert(0, scheduleAt(24 * 40), 2) },
        { "a draft is scheduled on a day with posts", upsert(1, scheduleAt(24 + 5), 3) },
        { "a scheduled post goes out",
            upsert(
                6,
                [](Post& p) {
                    p.status = PostStatus::published;
                    p.targets[0].status = TargetStatus::published;
                },
                4) },
        { "a new draft",
            upsert(
                9004, [](Post&) {}, 5) },
        { "a draft is deleted",
            [](PostRepository& repository) -> QCoro::Task<void> {
                co_await repository.delete_(QStringLiteral("queued-4"));
            } },
    };

    std::map<int, std::int64_t> walkedBySize;
    for (const int size : { 300, 3000 }) {
        testing::StoredLibrary library(size, queueOpeningPost);
        ASSERT_TRUE(library.loaded());
        PostStore& store = library.store();
        const PostScreenStores& stores = library.stores();
        {
            // The first opening over the library gathers what the next ones read.
            QueueScreenController first(seams);
            first.setStores(stores);
        }

        const WorkCounts before = workCounts();
        QueueScreenController screen(seams);
        screen.setStores(stores);
        walkedBySize[size] = (workCounts() - before).rowsWalked;
        QueueListModel& list = *screen.board()->list();
        const int columns = screen.board()->draftColumns();
        ASSERT_GT(list.rowCount(), size / 3);
        EXPECT_EQ(queueShownRows(list), queueWholeReading(store.posts(), columns)) << "opened";

        // The open list follows each change as a whole reading would.
        for (const auto& step : steps) {
            ASSERT_TRUE(library.change(step.change)) << step.what;
            EXPECT_EQ(queueShownRows(list), queueWholeReading(store.posts(), columns)) << step.what;
        }
        // A list followed since it opened shows what a list opened now shows.
        QueueScreenController again(seams);
        again.setStores(stores);
        EXPECT_EQ(queueShownRows(*again.board()->list()), queueShownRows(list)) << "opened again after the changes";
    }
    EXPECT_EQ(walkedBySize[300], walkedBySize[3000]) << "an opening reads what is kept, not the library";
}

} // namespace
} // namespace pelmora
