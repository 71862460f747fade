#include "state/account_store.h"
#include "state/live_list.h"
#include "state/post_store.h"
#include "storage/json_file.h"
#include "util/json.h"
#include "util/work_counts.h"

#include "state_fakes.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::column;
using testing::idsOf;
using testing::makeAccount;
using testing::makePost;
using testing::makeTarget;
using testing::ScriptedPostRepository;
using testing::settle;
using testing::VirtualTime;

/// Counts resets, moves, inserts and removals of a model.
struct ModelSignals {
    explicit ModelSignals(QAbstractItemModel* model)
        : resets(model, &QAbstractItemModel::modelAboutToBeReset)
        , moves(model, &QAbstractItemModel::rowsMoved)
        , inserts(model, &QAbstractItemModel::rowsInserted)
        , removals(model, &QAbstractItemModel::rowsRemoved)
        , changes(model, &QAbstractItemModel::dataChanged)
    { }
    QSignalSpy resets, moves, inserts, removals, changes;
};

TEST(PostStore, AFailingStoreShowsItsListAfterTheRetriesWithNothingInBetween)
{
    VirtualTime time;
    auto repository = std::make_shared<ScriptedPostRepository>();
    repository->posts = { makePost(QStringLiteral("a")), makePost(QStringLiteral("b")) };
    repository->failuresLeft = 2;
    PostStore store(repository, time.delay());
    PostListModel model(&store);
    auto tester = testing::checkModel(&model);
    QSignalSpy changed(&store, &PostStore::postsChanged);

    EXPECT_FALSE(store.loaded());
    EXPECT_FALSE(model.loaded());
    EXPECT_EQ(model.rowCount(), 0);

    const DateTime start = time.now();
    settle();
    std::vector<std::int64_t> loadedAfterMs;
    for (int step = 0; step < 10 && !store.loaded(); ++step) {
        // Until the list arrives, nothing is shown: no list, no rows, no change.
        EXPECT_TRUE(store.posts().isEmpty());
        EXPECT_EQ(model.rowCount(), 0);
        EXPECT_EQ(changed.count(), 0);
        ASSERT_TRUE(time.advanceToNextWait());
        settle();
    }
    ASSERT_TRUE(store.loaded());
    EXPECT_EQ((time.now() - start), 4s);
    EXPECT_EQ(repository->loads, 3);
    EXPECT_EQ(time.waits(), (std::vector<std::chrono::milliseconds> { 2000ms, 2000ms }));
    EXPECT_TRUE(model.loaded());
    EXPECT_EQ(column(model, PostListModel::IdRole), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    EXPECT_EQ(changed.count(), 1);
}

TEST(PostStore, AFailedReloadKeepsThePreviousListUntilALoadSucceeds)
{
    VirtualTime time;
    auto repository = std::make_shared<ScriptedPostRepository>();
    repository->posts = { makePost(QStringLiteral("a")) };
    PostStore store(repository, time.delay());
    settle();
    ASSERT_TRUE(store.loaded());

    repository->posts = { makePost(QStringLiteral("b")) };
    repository->failuresLeft = 1;
    repository->changes().notify();
    settle();
    EXPECT_EQ(idsOf(store.posts()), QStringList { QStringLiteral("a") });
    EXPECT_TRUE(store.loaded());
    time.advance(2s);
    settle();
    EXPECT_EQ(idsOf(store.posts()), QStringList { QStringLiteral("b") });
}

TEST(PostStore, EveryChangeEventGetsItsOwnLoadInOrder)
{
    VirtualTime time;
    auto repository = std::make_shared<ScriptedPostRepository>();
    PostStore store(repository, time.delay());
    settle();
    ASSERT_EQ(repository->loads, 1);

    QStringList seen;
    QObject::connect(&store, &PostStore::postsChanged, [&] { seen.append(idsOf(store.posts()).join(u',')); });
    repository->gate = std::make_shared<Completion>();
    repository->posts = { makePost(QStringLiteral("one")) };
    repository->changes().notify();
    settle();
    ASSERT_EQ(repository->loads, 2); // waiting at the gate
    // Two more events arrive while that load runs: each is handled after it, one at a time.
    repository->changes().notify();
    repository->changes().notify();
    settle();
    EXPECT_EQ(repository->loads, 2);

    auto gate = repository->gate;
    repository->gate = nullptr;
    repository->posts = { makePost(QStringLiteral("two")) };
    gate->complete();
    settle();
    EXPECT_EQ(repository->loads, 4);
    EXPECT_EQ(seen, (QStringList { QStringLiteral("two"), QStringLiteral("two"), QStringLiteral("two") }));
}

TEST(LiveList, StopsWhenTheStreamEndsAndWhenDestroyed)
{
    VirtualTime time;
    int loads = 0;
    int values = 0;
    bool ended = false;
    auto stream = std::make_unique<ChangeStream>();
    auto loader = [&loads]() -> QCoro::Task<QList<int>> {
        ++loads;
        co_return QList<int> { loads };
    };
    LiveList<int> list(
        loader, *stream, [&](QList<int>) { ++values; }, time.delay(), [&] { ended = true; });
    settle();
    EXPECT_EQ(values, 1);
    stream->notify();
    settle();
    EXPECT_EQ(values, 2);
    stream.reset();
    settle();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(list.ended());
    EXPECT_EQ(loads, 2);

    // Destroyed while waiting to retry: the retry never loads, nothing is delivered.
    ChangeStream other;
    int tries = 0;
    auto failing = [&tries]() -> QCoro::Task<QList<int>> {
        ++tries;
        throw std::runtime_error("no");
        co_return QList<int> {};
    };
    auto doomed = std::make_unique<LiveList<int>>(
        failing, other, [&](QList<int>) { ++values; }, time.delay());
    settle();
    EXPECT_EQ(tries, 1);
    doomed.reset();
    time.advance(10s);
    other.notify();
    settle();
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(values, 2);
    time.flush();
}

TEST(PostListModel, RowsKeepTheirIdentityAcrossUpdates)
{
    VirtualTime time;
    auto repository = std::make_shared<InMemoryPostRepository>();
    const auto a = makePost(QStringLiteral("a"));
    const auto b = makePost(QStringLiteral("b"));
    const auto c = makePost(QStringLiteral("c"));
    for (const auto& p : { a, b, c })
        testing::waitForTask(repository->upsert(p));
    PostStore store(repository, time.delay());
    PostListModel model(&store);
    auto tester = testing::checkModel(&model);
    settle();
    ASSERT_EQ(model.rowCount(), 3);
    const int cRow = model.rowOf(QStringLiteral("c"));
    ASSERT_GE(cRow, 0);
    QPersistentModelIndex cIndex(model.index(cRow));
    QPersistentModelIndex aIndex(model.index(model.rowOf(QStringLiteral("a"))));

    ModelSignals spy(&model);
    // "c" changes, so the store (newest change first) puts it at the top.
    const auto edited = std::make_shared<const Post>(
        c->copyWith({ .text = QStringLiteral("Edited"), .updatedAt = DateTime::utc(2026, 3, 2) }));
    testing::waitForTask(repository->upsert(edited));
    settle();
    EXPECT_EQ(column(model, PostListModel::IdRole).first(), QStringLiteral("c"));
    EXPECT_EQ(cIndex.row(), 0);
    EXPECT_EQ(cIndex.data(PostListModel::TextRole).toString(), QStringLiteral("Edited"));
    EXPECT_EQ(aIndex.data(PostListModel::IdRole).toString(), QStringLiteral("a"));
    EXPECT_EQ(spy.resets.count(), 0);
    EXPECT_EQ(spy.inserts.count(), 0);
    EXPECT_EQ(spy.removals.count(), 0);
    EXPECT_EQ(spy.moves.count(), 1);
    EXPECT_EQ(spy.changes.count(), 1); // only "c": the others are the very same values

    testing::waitForTask(repository->delete_(QStringLiteral("a")));
    settle();
    EXPECT_FALSE(aIndex.isValid());
    EXPECT_EQ(cIndex.row(), 0);
    EXPECT_EQ(model.count(), 2);
    EXPECT_EQ(spy.resets.count(), 0);
}

/// A library of `count` posts as a person's looks in "posts.json": drafts, a queue and history, one a minute.
QByteArray libraryOf(int count)
{
    Json doc = Json::array();
    for (int i = 0; i < count; ++i) {
        Post post;
        post.id = QStringLiteral("stored-%1").arg(i);
        post.text = QStringLiteral("Stored post number %1").arg(i);
        post.createdAt = DateTime::utc(2026, 1, 1).add(std::chrono::minutes(i));
        post.updatedAt = post.createdAt;
        post.status = i % 3 == 0 ? PostStatus::draft : (i % 3 == 1 ? PostStatus::published : PostStatus::scheduled);
        if (post.status == PostStatus::scheduled)
            post.scheduledAt = DateTime::utc(2027, 1, 1).add(std::chrono::minutes(i));
        doc.push_back(post.toJson());
    }
    return encodeJsonBytes(doc);
}

// What a publish does to the posts (its post saved, changed as it runs, a post gone and one come back
// changed) must be followed by the store and its list at a cost that does not grow with the library.
TEST(PostStore, ChangesAreTakenAtTheSameCostWhateverTheLibraryHolds)
{
    std::map<int, std::int64_t> walkedBySize;
    for (const int size : { 300, 3000 }) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("posts.json"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(libraryOf(size));
        }
        auto repository = std::make_shared<JsonPostRepository>(std::make_shared<JsonFile>(path, 20));
        PostStore store(repository);
        PostListModel model(&store);
        auto tester = testing::checkModel(&model);
        ASSERT_TRUE(testing::waitUntil([&] { return store.loaded(); }));
        ASSERT_EQ(model.rowCount(), size);
        QPersistentModelIndex oldest(model.index(size - 1));

        const WorkCounts before = workCounts();
        const DateTime now = DateTime::utc(2026, 6, 1);
        const auto published = makePost(QStringLiteral("new"), PostStatus::publishing);
        testing::waitForTask(
            repository->upsert(std::make_shared<const Post>(published->copyWith({ .updatedAt = now }))));
        testing::waitForTask(repository->upsert(std::make_shared<const Post>(
            published->copyWith({ .updatedAt = now.add(1s), .status = PostStatus::published }))));
        // The oldest post changed: it moves from the bottom to the top.
        const PostPtr oldestPost = model.rows().back();
        testing::waitForTask(repository->upsert(std::make_shared<const Post>(
            oldestPost->copyWith({ .text = QStringLiteral("Edited"), .updatedAt = now.add(2s) }))));
        testing::waitForTask(repository->delete_(QStringLiteral("stored-5")));
        ASSERT_TRUE(testing::waitUntil([&] { return model.rowOf(QStringLiteral("stored-5")) < 0; }));
        testing::drainEvents();
        walkedBySize[size] = (workCounts() - before).rowsWalked;

        // The same rows, in the same order, as the repository's whole list.
        const QList<PostPtr> whole = testing::waitForTask(repository->all());
        EXPECT_EQ(store.posts(), whole);
        EXPECT_EQ(model.rows(), whole);
        EXPECT_EQ(
            column(model, PostListModel::IdRole).mid(0, 2), (QStringList { oldestPost->id, QStringLiteral("new") }));
        EXPECT_EQ(oldest.row(), 0);
        EXPECT_EQ(oldest.data(PostListModel::TextRole).toString(), QStringLiteral("Edited"));
        EXPECT_EQ(model.count(), size);
    }
    EXPECT_EQ(walkedBySize[300], walkedBySize[3000]);
    EXPECT_LT(walkedBySize[3000], 100);
}

/// Rows keyed by a letter whose value is a number: the diff alone, over random lists.
class LetterRows : public KeyedRows<std::pair<QString, int>> {
public:
    using KeyedRows::setRows;
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole)
            return {};
        const auto& row = rows()[index.row()];
        return QStringLiteral("%1=%2").arg(row.first).arg(row.second);
    }

protected:
    QString keyOf(const std::pair<QString, int>& row) const override { return row.first; }
    bool sameRow(const std::pair<QString, int>& a, const std::pair<QString, int>& b) const override { return a == b; }
};

TEST(KeyedRows, AnyNewListIsReachedRowByRowNeverByAReset)
{
    LetterRows model;
    auto tester = testing::checkModel(&model);
    ModelSignals spy(&model);
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        QList<std::pair<QString, int>> next;
        const QString letters = QStringLiteral("abcdefghij");
        for (const QChar letter : letters) {
            if (random() % 3 != 0)
                next.append({ QString(letter), static_cast<int>(random() % 3) });
        }
        std::shuffle(next.begin(), next.end(), random);
        if (round % 7 == 0 && !next.isEmpty())
            next.append({ next.first().first, 99 }); // a repeated key: the first stays
        // Persistent indexes follow their rows.
        QList<std::pair<QString, QPersistentModelIndex>> tracked;
        for (int r = 0; r < model.rowCount(); ++r)
            tracked.append({ model.rows()[r].first, QPersistentModelIndex(model.index(r)) });

        model.setRows(next);

        if (round % 7 == 0 && !next.isEmpty())
            next.removeLast();
        ASSERT_EQ(model.rows(), next) << "round " << round;
        for (const auto& [key, index] : tracked) {
            const int row = model.rowOf(key);
            if (row < 0)
                EXPECT_FALSE(index.isValid());
            else
                EXPECT_EQ(index.row(), row);
        }
    }
    EXPECT_EQ(spy.resets.count(), 0);
}

/// What a model announced, one line per signal.
QStringList signalLog(QAbstractItemModel* model, const std::function<void()>& change)
{
    QStringList log;
    QList<QMetaObject::Connection> connections;
    connections.append(
        QObject::connect(model, &QAbstractItemModel::rowsInserted, [&log](const QModelIndex&, int first, int last) {
            log.append(QStringLiteral("insert %1-%2").arg(first).arg(last));
        }));
    connections.append(
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&log](const QModelIndex&, int first, int last) {
            log.append(QStringLiteral("remove %1-%2").arg(first).arg(last));
        }));
    connections.append(QObject::connect(
        model, &QAbstractItemModel::rowsMoved, [&log](const QModelIndex&, int first, int, const QModelIndex&, int to) {
            log.append(QStringLiteral("move %1 to %2").arg(first).arg(to));
        }));
    connections.append(
        QObject::connect(model, &QAbstractItemModel::dataChanged, [&log](const QModelIndex& from, const QModelIndex&) {
            log.append(QStringLiteral("change %1").arg(from.row()));
        }));
    connections.append(
        QObject::connect(model, &QAbstractItemModel::modelReset, [&log] { log.append(QStringLiteral("reset")); }));
    change();
    for (const auto& connection : connections)
        QObject::disconnect(connection);
    return log;
}

QList<std::pair<QString, int>> letterRows(const QString& rows)
{
    QList<std::pair<QString, int>> out;
    for (const QString& row : rows.split(u' ', Qt::SkipEmptyParts))
        out.append({ row.left(1), row.mid(1).toInt() });
    return out;
}

TEST(KeyedRows, OneRowChangedAddedOrGoneIsAnnouncedAsTheWholeWalkWouldAnnounceIt)
{
    struct Case {
        const char* what;
        QString before;
        QString after;
        QStringList log;
        QString rows = QString(); // when not the list given
    };
    const QList<Case> cases {
        { "the same list", QStringLiteral("a0 b0 c0"), QStringLiteral("a0 b0 c0"), {} },
        { "one value changed", QStringLiteral("a0 b0 c0"), QStringLiteral("a0 b1 c0"), { QStringLiteral("change 1") } },
        { "a new first row", QStringLiteral("a0 b0 c0"), QStringLiteral("x0 a0 b0 c0"),
            { QStringLiteral("insert 0-0") } },
        { "a new row between changed ones", QStringLiteral("a0 b0 c0"), QStringLiteral("a1 x0 b0 c1"),
            { QStringLiteral("change 0"), QStringLiteral("insert 1-1"), QStringLiteral("change 3") } },
        { "a new last row", QStringLiteral("a0 b0 c0"), QStringLiteral("a0 b0 c0 x0"),
            { QStringLiteral("insert 3-3") } },
        { "the first row gone, another changed", QStringLiteral("a0 b0 c0"), QStringLiteral("b0 c1"),
            { QStringLiteral("remove 0-0"), QStringLiteral("change 1") } },
        { "a middle row gone", QStringLiteral("a0 b0 c0"), QStringLiteral("a0 c0"), { QStringLiteral("remove 1-1") } },
        { "the last row gone", QStringLiteral("a0 b0 c0"), QStringLiteral("a0 b0"), { QStringLiteral("remove 2-2") } },
        { "an added row repeating a key: the first stays", QStringLiteral("a0 b0 c0"), QStringLiteral("a0 b0 b9 c0"),
            {}, QStringLiteral("a0 b0 c0") },
        { "a repeat in place of a gone row", QStringLiteral("a0 b0 c0"), QStringLiteral("a0 a1"),
            { QStringLiteral("remove 1-2") }, QStringLiteral("a0") },
        { "a row moved to the top", QStringLiteral("a0 b0 c0"), QStringLiteral("c1 a0 b0"),
            { QStringLiteral("move 2 to 0"), QStringLiteral("change 0") } },
        { "the only row gone", QStringLiteral("a0"), QStringLiteral(""), { QStringLiteral("remove 0-0") } },
    };
    for (const Case& c : cases) {
        LetterRows model;
        auto tester = testing::checkModel(&model);
        model.setRows(letterRows(c.before));
        const QList<std::pair<QString, int>> after = letterRows(c.after);
        EXPECT_EQ(signalLog(&model, [&] { model.setRows(after); }), c.log) << c.what;
        EXPECT_EQ(model.rows(), c.rows.isNull() ? after : letterRows(c.rows)) << c.what;
        EXPECT_EQ(model.count(), model.rows().size()) << c.what;
    }
}

TEST(PostViews, EachViewTakesItsPosts)
{
    const DateTime early = DateTime::utc(2026, 4, 1);
    const DateTime late = DateTime::utc(2026, 5, 1);
    PublishResult partlyLive
        = PublishResult::failure(PublishError::of(PublishErrorKind::network, QStringLiteral("Part two failed.")));
    partlyLive.remoteId = QStringLiteral("remote-1");
    PublishResult resumable = partlyLive;
    resumable.resumable = true;
    const PublishResult failedOnce
        = PublishResult::failure(PublishError::of(PublishErrorKind::network, QStringLiteral("Timed out.")));

    const QList<PostPtr> posts = {
        makePost(QStringLiteral("draft")),
        makePost(QStringLiteral("later"), PostStatus::scheduled, {}, late),
        makePost(QStringLiteral("unset"), PostStatus::scheduled), // no time: in no view but all
        makePost(QStringLiteral("sooner"), PostStatus::scheduled, {}, early),
        makePost(
            QStringLiteral("out"), PostStatus::published, { makeTarget(QStringLiteral("x"), TargetStatus::published) }),
        makePost(
            QStringLiteral("failed"), PostStatus::failed, { makeTarget(QStringLiteral("x"), TargetStatus::failed) }),
        makePost(QStringLiteral("stuck"), PostStatus::failed,
            { makeTarget(QStringLiteral("x"), TargetStatus::failed, partlyLive) }),
        makePost(QStringLiteral("resume"), PostStatus::partial,
            { makeTarget(QStringLiteral("x"), TargetStatus::failed, resumable) }),
        makePost(QStringLiteral("stopped"), PostStatus::cancelled,
            { makeTarget(QStringLiteral("x"), TargetStatus::cancelled) }),
        makePost(QStringLiteral("running"), PostStatus::publishing,
            { makeTarget(QStringLiteral("x"), TargetStatus::publishing) }),
        // Back in the schedule after a failure, alone or beside a network that has it: they stand in
        // Activity as well as in the queue.
        makePost(QStringLiteral("retrying"), PostStatus::scheduled,
            { makeTarget(QStringLiteral("x"), TargetStatus::pending, failedOnce) }, early),
        makePost(QStringLiteral("halfway"), PostStatus::scheduled,
            { makeTarget(QStringLiteral("x"), TargetStatus::published),
                makeTarget(QStringLiteral("y"), TargetStatus::pending, failedOnce) },
            late),
    };
    const auto ids = [](const char* list) { return QString::fromLatin1(list).split(u' ', Qt::SkipEmptyParts); };
    const struct {
        PostView view;
        QStringList expected;
    } cases[] = {
        { PostView::drafts, ids("draft") },
        { PostView::scheduled, ids("sooner retrying later halfway") },
        { PostView::history, ids("out failed stuck resume stopped running retrying halfway") },
        { PostView::failed, ids("failed resume stopped") },
        { PostView::needsAttention, ids("failed stuck resume stopped") },
        { PostView::all, idsOf(posts) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(idsOf(postsInView(posts, c.view)), c.expected) << static_cast<int>(c.view);

    EXPECT_FALSE(needsRetry(makeTarget(QStringLiteral("x"), TargetStatus::failed, partlyLive)));
    EXPECT_TRUE(needsRetry(makeTarget(QStringLiteral("x"), TargetStatus::cancelled, resumable)));
    EXPECT_FALSE(needsRetry(makeTarget(QStringLiteral("x"), TargetStatus::pending)));
    EXPECT_EQ(postById(posts, QStringLiteral("stuck")), posts[6]);
    EXPECT_EQ(postById(posts, QStringLiteral("nothing")), nullptr);
}

TEST(PostListModel, AViewFollowsTheStore)
{
    VirtualTime time;
    auto repository = std::make_shared<ScriptedPostRepository>();
    repository->posts = { makePost(QStringLiteral("b"), PostStatus::scheduled, {}, DateTime::utc(2026, 5, 1)),
        makePost(QStringLiteral("d")),
        makePost(QStringLiteral("a"), PostStatus::scheduled, {}, DateTime::utc(2026, 4, 1)) };
    PostStore store(repository, time.delay());
    PostListModel scheduled(&store, PostView::scheduled);
    PostListModel drafts(&store, PostView::drafts);
    auto t1 = testing::checkModel(&scheduled);
    auto t2 = testing::checkModel(&drafts);
    settle();
    EXPECT_EQ(column(scheduled, PostListModel::IdRole), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    EXPECT_EQ(column(drafts, PostListModel::IdRole), QStringList { QStringLiteral("d") });

    // "b" moves before "a"; "d" is scheduled without a time and leaves the drafts for no view.
    repository->posts = { makePost(QStringLiteral("b"), PostStatus::scheduled, {}, DateTime::utc(2026, 3, 1)),
        makePost(QStringLiteral("d"), PostStatus::scheduled),
        makePost(QStringLiteral("a"), PostStatus::scheduled, {}, DateTime::utc(2026, 4, 1)) };
    repository->changes().notify();
    settle();
    EXPECT_EQ(column(scheduled, PostListModel::IdRole), (QStringList { QStringLiteral("b"), QStringLiteral("a") }));
    EXPECT_EQ(drafts.count(), 0);
    EXPECT_EQ(scheduled.data(scheduled.index(0), PostListModel::StatusRole).toString(), QStringLiteral("scheduled"));
}

TEST(AccountStore, LoadsAndFollowsTheAccounts)
{
    VirtualTime time;
    auto repository = std::make_shared<InMemoryAccountRepository>();
    testing::waitForTask(
        repository->upsert(makeAccount(QStringLiteral("m1"), QStringLiteral("mastodon"), QStringLiteral("Me"), 1)));
    testing::waitForTask(
        repository->upsert(makeAccount(QStringLiteral("b1"), QStringLiteral("bluesky"), QStringLiteral("Sky"), 2)));
    settle();
    AccountStore store(repository, time.delay());
    AccountListModel model(&store);
    auto tester = testing::checkModel(&model);
    EXPECT_FALSE(store.loaded());
    EXPECT_FALSE(model.loaded());
    EXPECT_TRUE(store.accounts().isEmpty());
    EXPECT_FALSE(store.accountById(QStringLiteral("m1")));
    settle();
    ASSERT_TRUE(model.loaded());
    EXPECT_EQ(column(model, AccountListModel::IdRole), (QStringList { QStringLiteral("m1"), QStringLiteral("b1") }));
    EXPECT_EQ(store.accountById(QStringLiteral("b1"))->displayName, QStringLiteral("Sky"));

    ModelSignals spy(&model);
    auto renamed = makeAccount(QStringLiteral("m1"), QStringLiteral("mastodon"), QStringLiteral("Renamed"), 1);
    testing::waitForTask(repository->upsert(renamed));
    testing::waitForTask(repository->delete_(QStringLiteral("b1")));
    settle();
    EXPECT_EQ(column(model, AccountListModel::DisplayNameRole), QStringList { QStringLiteral("Renamed") });
    EXPECT_EQ(spy.resets.count(), 0);
    EXPECT_EQ(spy.removals.count(), 1);
}

} // namespace
} // namespace pelmora
