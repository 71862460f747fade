// Many changes of the posts stored as one: what a batch stores, what a failed one leaves, a process
// killed mid-batch, and two processes storing batches over one file.

#include "storage/json_file.h"
#include "storage/post_repository.h"

#include "faulty_file_system.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <iostream>
#include <limits>
#include <optional>
#include <random>

#include <signal.h>

namespace pelmora {
namespace {

using testing::FaultyFileSystem;
using testing::waitForTask;
using Op = FaultyFileSystem::Op;

PostPtr batchPost(const QString& id, int minute, const QString& text = {})
{
    Post p;
    p.id = id;
    p.text = text.isEmpty() ? QStringLiteral("Text of ") + id : text;
    p.createdAt = DateTime::utc(2026, 12, 1);
    p.updatedAt = DateTime::utc(2026, 12, 1, 10, minute);
    return std::make_shared<const Post>(p);
}

QStringList batchIdsOf(const QList<PostPtr>& posts)
{
    QStringList ids;
    for (const PostPtr& p : posts)
        ids.push_back(p->id);
    return ids;
}

// The events sent so far, delivered.
void deliverEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// "a b c" as a list of ids.
QStringList spaced(const char* ids)
{
    return QString::fromLatin1(ids).split(u' ');
}

PostBatch fixedBatch(QList<PostChange> changes)
{
    return [changes](const PostLookup&) { return changes; };
}

// Every file counts as large, so that a single change goes to the log.
constexpr PostLogPolicy batchLogs { 1, 4.0 };

TEST(PostBatch, StoresEveryChangeInOneReplaceOfTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("posts.json"));
    auto fs = std::make_shared<FaultyFileSystem>();
    auto file = std::make_shared<JsonFile>(path, 1, JsonFileOptions { fs, defaultDelay() });
    JsonPostRepository posts(file, batchLogs);
    waitForTask(posts.upsert(batchPost(QStringLiteral("a"), 1)));
    waitForTask(posts.upsert(batchPost(QStringLiteral("b"), 2)));
    waitForTask(posts.upsert(batchPost(QStringLiteral("c"), 3))); // to the log
    ASSERT_TRUE(QFile::exists(path + QStringLiteral(".log")));
    deliverEvents();
    int notified = 0;
    QObject::connect(&posts.changes(), &ChangeStream::changed, [&notified] { ++notified; });
    const int writesBefore = fs->calls(Op::write);
    const int appendsBefore = fs->calls(Op::append);

    const QList<PostChange> stored = waitForTask(posts.changeMany(fixedBatch({
        { QStringLiteral("d"), batchPost(QStringLiteral("d"), 4) },
        { QStringLiteral("a"), nullptr },
        { QStringLiteral("b"), batchPost(QStringLiteral("b"), 5, QStringLiteral("b again")) },
        { QStringLiteral("e"), batchPost(QStringLiteral("e"), 6) },
        { QStringLiteral("e"), nullptr }, // a later change of an id wins
        { QStringLiteral("missing"), nullptr },
    })));

    EXPECT_EQ(stored.size(), 6);
    EXPECT_EQ(fs->calls(Op::write) - writesBefore, 1);
    EXPECT_EQ(fs->calls(Op::append) - appendsBefore, 0);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".log"))) << "the log is folded into the file";
    deliverEvents();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(batchIdsOf(waitForTask(posts.all())), spaced("b d c"));
    JsonPostRepository reopened(std::make_shared<JsonFile>(path, 1));
    const QList<PostPtr> read = waitForTask(reopened.all());
    EXPECT_EQ(batchIdsOf(read), spaced("b d c"));
    EXPECT_EQ(read.front()->text, QStringLiteral("b again"));
}

// A join or an import: many new posts at once, encoded in parts side by side, land in the file in the
// batch's order and read back as they were given, and a later change keeps the forms just written.
TEST(PostBatch, ManyNewPostsAreStoredInOrderAndReadBackWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("posts.json"));
    JsonPostRepository posts(std::make_shared<JsonFile>(path, 1));
    waitForTask(posts.upsert(batchPost(QStringLiteral("first"), 0)));
    QList<PostChange> arriving;
    for (int i = 0; i < 1500; ++i) {
        const QString id = QStringLiteral("p%1").arg(i);
        arriving.push_back({ id, batchPost(id, i % 60, QStringLiteral("Post \u00e9 \"%1\"").arg(i)) });
    }
    waitForTask(posts.changeMany(fixedBatch(arriving)));
    const QList<PostChange> later { { QStringLiteral("p7"),
                                        batchPost(QStringLiteral("p7"), 1, QStringLiteral("p7 again")) },
        { QStringLiteral("p8"), nullptr } };
    waitForTask(posts.changeMany(fixedBatch(later)));

    QFile stored(path);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const Json doc = Json::parse(stored.readAll().toStdString());
    ASSERT_TRUE(doc.is_array());
    ASSERT_EQ(doc.size(), 1500u);
    EXPECT_EQ(doc[0]["id"], "first");
    std::size_t at = 1;
    for (int i = 0; i < 1500; ++i) {
        if (i == 8)
            continue;
        const PostChange& change = i == 7 ? later.front() : arriving[i];
        ASSERT_EQ(doc[at], change.post->toJson()) << "post " << i;
        ++at;
    }
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A library read from the disk and changed in batches (a sweep of most of it, changes with removals, a
// sweep again with the forms the first batch kept) is written byte for byte as the same changes made one
// at a time write it.
TEST(PostBatch, WritesTheLibraryByteForByteAsChangesOneAtATimeDo)
{
    QTemporaryDir dir;
    const QString seeded = dir.filePath(QStringLiteral("seed/posts.json"));
    const QString batched = dir.filePath(QStringLiteral("batched/posts.json"));
    const QString single = dir.filePath(QStringLiteral("single/posts.json"));
    {
        JsonPostRepository seed(std::make_shared<JsonFile>(seeded, 1));
        QList<PostChange> library;
        for (int i = 0; i < 400; ++i) {
            const QString id = QStringLiteral("post-%1").arg(i);
            Post p = *batchPost(id, i % 60, QStringLiteral("Line \u00e9 \"%1\"\\n\tand \U0001F600 %1").arg(i));
            if (i % 7 == 0)
                p.tags = { QStringLiteral("tag%1").arg(i), QStringLiteral("\u00fcber") };
            library.push_back({ id, std::make_shared<const Post>(p) });
        }
        waitForTask(seed.changeMany(fixedBatch(library)));
    }
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("batched"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("single"))));
    ASSERT_TRUE(QFile::copy(seeded, batched));
    ASSERT_TRUE(QFile::copy(seeded, single));
    JsonPostRepository inBatches(std::make_shared<JsonFile>(batched, 1));
    // Every change rewrites the whole file, as a batch does.
    JsonPostRepository oneAtATime(
        std::make_shared<JsonFile>(single, 1), PostLogPolicy { std::numeric_limits<qint64>::max(), 0.5 });
    ASSERT_EQ(waitForTask(inBatches.all()).size(), 400);
    ASSERT_EQ(waitForTask(oneAtATime.all()).size(), 400);

    const auto removals = [](int from, int to, int step) {
        QList<PostChange> changes;
        for (int i = from; i < to; i += step)
            changes.push_back({ QStringLiteral("post-%1").arg(i), nullptr });
        return changes;
    };
    struct Step {
        const char* name;
        QList<PostChange> changes;
    };
    QList<PostChange> mixed = removals(300, 370, 1);
    for (int i : { 5, 17, 399 })
        mixed.push_back({ QStringLiteral("post-%1").arg(i),
            batchPost(QStringLiteral("post-%1").arg(i), 59, QStringLiteral("changed %1").arg(i)) });
    for (int i = 0; i < 5; ++i)
        mixed.push_back({ QStringLiteral("new-%1").arg(i), batchPost(QStringLiteral("new-%1").arg(i), i) });
    QList<PostChange> sweep = removals(0, 250, 1);
    sweep.push_back({ QStringLiteral("not-held"), nullptr });
    const QList<Step> steps {
        { "a sweep of most", sweep },
        { "changes and removals", mixed },
        { "a sweep again", removals(250, 300, 1) + removals(370, 400, 2) },
    };
    for (const Step& step : steps) {
        // The batch names its removals by the stored posts' own ids, as the sweep does.
        PostBatch decide = [changes = step.changes](const PostLookup& stored) {
            QList<PostChange> out;
            for (const PostChange& change : changes) {
                const PostPtr held = change.post ? nullptr : stored(change.id);
                out.push_back({ held ? held->id : change.id, change.post });
            }
            return out;
        };
        waitForTask(inBatches.changeMany(std::move(decide)));
        for (const PostChange& change : step.changes) {
            if (change.post)
                waitForTask(oneAtATime.upsert(change.post));
            else
                waitForTask(oneAtATime.delete_(change.id));
        }
        const QByteArray written = bytesOf(batched);
        ASSERT_FALSE(written.isEmpty()) << step.name;
        EXPECT_EQ(written, bytesOf(single)) << step.name;
        JsonPostRepository reopened(std::make_shared<JsonFile>(batched, 1));
        EXPECT_EQ(batchIdsOf(waitForTask(reopened.all())), batchIdsOf(waitForTask(oneAtATime.all()))) << step.name;
    }
}

// Removals named by the stored posts' own ids, as the sweep names them, with the ids given as they are
// for any not held.
PostBatch sweepOf(QStringList ids)
{
    return [ids](const PostLookup& stored) {
        QList<PostChange> out;
        for (const QString& id : ids) {
            const PostPtr held = stored(id);
            out.push_back({ held ? held->id : id, nullptr });
        }
        return out;
    };
}

QStringList numbered(const QList<int>& numbers)
{
    QStringList ids;
    for (int i : numbers)
        ids.push_back(QStringLiteral("post-%1").arg(i));
    return ids;
}

QList<int> range(int from, int to)
{
    QList<int> out;
    for (int i = from; i < to; ++i)
        out.push_back(i);
    return out;
}

// After a sweep the store holds exactly the posts left, as the very objects it held before; the file
// reads back as them, and the next rewrite writes each as it is (the stored form kept for a post is its
// own). Whether most go or few, an id is named twice or not held, every post goes, or some had no stored
// form yet (changed one at a time, through the log).
TEST(PostBatch, ASweepLeavesExactlyThePostsLeftAndTheirOwnForms)
{
    struct Case {
        const char* name;
        int posts;
        QList<int> gone;
        QList<int> logged; // changed one at a time after the library was written
    };
    const QList<Case> cases {
        { "most go", 300, range(0, 250), {} },
        { "a few, one named twice", 300, { 3, 150, 150, 299 }, {} },
        { "many, under half", 300, range(100, 200), {} },
        { "every post", 100, range(0, 100), {} },
        { "some without a stored form", 300, range(0, 200), range(190, 210) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("posts.json"));
        JsonPostRepository posts(std::make_shared<JsonFile>(path, 1), batchLogs);
        QList<PostChange> library;
        for (int i = 0; i < c.posts; ++i) {
            const QString id = QStringLiteral("post-%1").arg(i);
            library.push_back({ id, batchPost(id, i % 60, QStringLiteral("Post \u00e9 \"%1\"").arg(i)) });
        }
        waitForTask(posts.changeMany(fixedBatch(library)));
        for (int i : c.logged) {
            const QString id = QStringLiteral("post-%1").arg(i);
            waitForTask(posts.upsert(batchPost(id, i % 60, QStringLiteral("changed %1").arg(i))));
        }
        const QList<PostPtr> before = waitForTask(posts.all());
        const QStringList named = numbered(c.gone);
        const QSet<QString> gone(named.cbegin(), named.cend());
        QList<PostPtr> left;
        for (const PostPtr& p : before) {
            if (!gone.contains(p->id))
                left.push_back(p);
        }

        waitForTask(posts.changeMany(sweepOf(named + QStringList { QStringLiteral("not-held") })));

        const QList<PostPtr> after = waitForTask(posts.all());
        ASSERT_EQ(after.size(), left.size());
        for (qsizetype i = 0; i < left.size(); ++i)
            EXPECT_EQ(after.at(i), left.at(i)) << "place " << i;
        for (const PostPtr& p : left)
            EXPECT_EQ(waitForTask(posts.get(p->id)), p) << p->id.toStdString();
        for (const QString& id : gone)
            EXPECT_EQ(waitForTask(posts.get(id)), nullptr) << id.toStdString();
        const QList<PostPtr> read = waitForTask(JsonPostRepository(std::make_shared<JsonFile>(path, 1)).all());
        ASSERT_EQ(batchIdsOf(read), batchIdsOf(left));
        for (qsizetype i = 0; i < read.size(); ++i)
            EXPECT_EQ(read.at(i)->toJson(), left.at(i)->toJson()) << "place " << i;

        // A batch of two rewrites the file from the forms the sweep kept.
        const PostPtr added = batchPost(QStringLiteral("added"), 59);
        waitForTask(posts.changeMany(fixedBatch({ { added->id, added }, { QStringLiteral("not-held"), nullptr } })));
        QMap<QString, Json> expected;
        for (const PostPtr& p : left + QList<PostPtr> { added })
            expected.insert(p->id, p->toJson());
        const Json doc = Json::parse(bytesOf(path).toStdString());
        ASSERT_TRUE(doc.is_array());
        ASSERT_EQ(doc.size(), static_cast<std::size_t>(expected.size()));
        for (const Json& element : doc)
            EXPECT_EQ(element, expected.value(QString::fromStdString(element["id"].get<std::string>())));
    }
}

// A sweep whose write fails keeps every post as it was, in the store and the file, and the same sweep
// stores as usual next.
TEST(PostBatch, AFailedSweepKeepsEveryPostAndTheNextOneStores)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("posts.json"));
    auto fs = std::make_shared<FaultyFileSystem>();
    JsonPostRepository posts(std::make_shared<JsonFile>(path, 1, JsonFileOptions { fs, defaultDelay() }));
    QList<PostChange> library;
    for (int i = 0; i < 200; ++i) {
        const QString id = QStringLiteral("post-%1").arg(i);
        library.push_back({ id, batchPost(id, i % 60) });
    }
    waitForTask(posts.changeMany(fixedBatch(library)));
    const QList<PostPtr> before = waitForTask(posts.all());
    const QByteArray file = bytesOf(path);

    fs->failNth(Op::write, fs->calls(Op::write) + 1);
    EXPECT_THROW(waitForTask(posts.changeMany(sweepOf(numbered(range(0, 150))))), FileSystemException);
    EXPECT_EQ(waitForTask(posts.all()), before);
    EXPECT_EQ(waitForTask(posts.get(QStringLiteral("post-3"))), library.at(3).post);
    EXPECT_EQ(bytesOf(path), file);

    waitForTask(posts.changeMany(sweepOf(numbered(range(0, 150)))));
    QList<PostPtr> left = before;
    left.removeIf([](const PostPtr& p) { return p->id.mid(5).toInt() < 150; });
    EXPECT_EQ(waitForTask(posts.all()), left);
    EXPECT_EQ(batchIdsOf(waitForTask(JsonPostRepository(std::make_shared<JsonFile>(path, 1)).all())),
        batchIdsOf(waitForTask(posts.all())));
}

TEST(PostBatch, DecidesOnThePostsAsStoredUnderTheLock)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("posts.json"));
    JsonPostRepository posts(std::make_shared<JsonFile>(path, 1));
    waitForTask(posts.upsert(batchPost(QStringLiteral("a"), 1)));
    // Another process's change, which the batch must see.
    JsonPostRepository other(std::make_shared<JsonFile>(path, 1));
    waitForTask(other.upsert(batchPost(QStringLiteral("b"), 2)));

    QStringList seen;
    PostBatch decide = [&seen](const PostLookup& stored) {
        QList<PostChange> out;
        for (const QString& id : { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }) {
            if (stored(id))
                seen.push_back(id);
            else
                out.push_back({ id, batchPost(id, 3) });
        }
        return out;
    };
    const QList<PostChange> stored = waitForTask(posts.changeMany(decide));
    EXPECT_EQ(seen, spaced("a b"));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.front().id, QStringLiteral("c"));

    // Nothing to change writes nothing and tells no one.
    deliverEvents();
    int notified = 0;
    QObject::connect(&posts.changes(), &ChangeStream::changed, [&notified] { ++notified; });
    EXPECT_TRUE(waitForTask(posts.changeMany(fixedBatch({}))).isEmpty());
    deliverEvents();
    EXPECT_EQ(notified, 0);
}

TEST(PostBatch, AFailedWriteStoresNoneOfTheBatch)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("posts.json"));
    auto fs = std::make_shared<FaultyFileSystem>();
    JsonPostRepository posts(std::make_shared<JsonFile>(path, 1, JsonFileOptions { fs, defaultDelay() }));
    waitForTask(posts.upsert(batchPost(QStringLiteral("a"), 1)));
    waitForTask(posts.upsert(batchPost(QStringLiteral("b"), 2)));
    const QByteArray before = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    fs->failNth(Op::write, fs->calls(Op::write) + 1);
    EXPECT_THROW(waitForTask(posts.changeMany(fixedBatch({
                     { QStringLiteral("a"), nullptr },
                     { QStringLiteral("c"), batchPost(QStringLiteral("c"), 3) },
                 }))),
        FileSystemException);

    EXPECT_EQ(batchIdsOf(waitForTask(posts.all())), spaced("b a"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // The next change stores as usual.
    waitForTask(posts.upsert(batchPost(QStringLiteral("c"), 3)));
    EXPECT_EQ(batchIdsOf(waitForTask(posts.all())), spaced("c b a"));
}

TEST(PostBatch, TheDemoStoreTellsOfABatchOnce)
{
    InMemoryPostRepository posts;
    waitForTask(posts.upsert(batchPost(QStringLiteral("a"), 1)));
    deliverEvents();
    int notified = 0;
    QObject::connect(&posts.changes(), &ChangeStream::changed, [&notified] { ++notified; });
    PostBatch decide = [](const PostLookup& stored) {
        return QList<PostChange> { { QStringLiteral("a"),
                                       stored(QStringLiteral("a")) ? nullptr : batchPost(QStringLiteral("x"), 1) },
            { QStringLiteral("b"), batchPost(QStringLiteral("b"), 2) } };
    };
    EXPECT_EQ(waitForTask(posts.changeMany(decide)).size(), 2);
    EXPECT_EQ(batchIdsOf(waitForTask(posts.all())), spaced("b"));
    deliverEvents();
    EXPECT_EQ(notified, 1);
}

QProcess* startWriter(QObject* parent, const QStringList& args)
{
    auto* p = new QProcess(parent);
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->start(QStringLiteral(PELMORA_STORAGE_WRITER_HELPER), args);
    EXPECT_TRUE(p->waitForStarted(testing::processHangLimitMs));
    return p;
}

// The last line the writer printed, reading what it has printed so far.
QByteArray lastLine(QProcess* p, QByteArray& pending)
{
    pending += p->readAllStandardOutput();
    const QList<QByteArray> lines = pending.trimmed().split('\n');
    return lines.isEmpty() ? QByteArray() : lines.back();
}

// What a reader finds after a writer was killed: every post of the last finished batch, none of a part
// of one. Answers the round the file holds (none with a failure recorded).
int checkRounds(const QString& path, int count)
{
    JsonPostRepository posts(std::make_shared<JsonFile>(path, 1));
    const QList<PostPtr> all = waitForTask(posts.all());
    const PostPtr first = waitForTask(posts.get(QStringLiteral("p0")));
    if (!first) {
        ADD_FAILURE() << "no batch landed";
        return -1;
    }
    const int round = first->text.mid(6).toInt();
    const QString text = QStringLiteral("round-") + QString::number(round);
    QSet<QString> expected;
    for (int i = 0; i < count; ++i)
        expected.insert(u'p' + QString::number(i));
    if (round % 2 == 1)
        expected.insert(QStringLiteral("extra"));
    expected.insert(QStringLiteral("gone-") + QString::number(round));
    for (const PostPtr& p : all) {
        if (p->id == QStringLiteral("solo")) {
            const QString before = QStringLiteral("round-") + QString::number(round - 1);
            EXPECT_TRUE(p->text == text || p->text == before) << "solo holds " << p->text.toStdString();
            continue;
        }
        EXPECT_TRUE(expected.remove(p->id)) << p->id.toStdString() << " is not of round " << round;
        EXPECT_EQ(p->text, text) << p->id.toStdString() << " is of another round than p0";
    }
    EXPECT_TRUE(expected.isEmpty()) << expected.size() << " posts of round " << round << " are missing";
    return round;
}

TEST(PostBatch, AWriterKilledMidBatchLeavesTheOldPostsOrTheNew)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("posts.json"));
    constexpr int posts = 150;
    constexpr int kills = 40;
    std::mt19937 random(72);
    std::uniform_int_distribution<int> wait(0, 20000);
    QObject parent;
    int round = 0;
    int inBatch = 0;
    for (int k = 0; k < kills; ++k) {
        QProcess* writer = startWriter(&parent, { QStringLiteral("batch"), path, QString::number(posts) });
        // At least one round of its own first, so that every start moves the file on.
        QByteArray pending;
        while (!lastLine(writer, pending).startsWith("round")) {
            ASSERT_TRUE(writer->waitForReadyRead(testing::processHangLimitMs))
                << writer->readAllStandardError().toStdString();
        }
        QThread::usleep(static_cast<unsigned long>(wait(random)));
        ::kill(static_cast<pid_t>(writer->processId()), SIGKILL);
        ASSERT_TRUE(writer->waitForFinished(testing::processHangLimitMs));
        if (lastLine(writer, pending).startsWith("begin"))
            ++inBatch;
        const int now = checkRounds(path, posts);
        ASSERT_GT(now, round) << "a finished round was lost";
        round = now;
        delete writer;
    }
    std::cout << kills << " kills, " << inBatch << " inside a round, " << round << " rounds stored\n";
}

// What a reader finds after a sweeping writer was killed: the drafts, and whole rounds only: the last one
// stored, with the one before it when the kill came before its removal finished. Answers the newest round.
int checkSweeps(const QString& path, int count)
{
    JsonPostRepository posts(std::make_shared<JsonFile>(path, 1));
    const QList<PostPtr> all = waitForTask(posts.all());
    QMap<int, int> byRound;
    int drafts = 0;
    for (const PostPtr& p : all) {
        if (p->id.startsWith(u'd')) {
            ++drafts;
            continue;
        }
        const int round = p->text.mid(6).toInt();
        EXPECT_TRUE(p->id.startsWith(u'k' + QString::number(round) + u'-')) << p->id.toStdString();
        ++byRound[round];
    }
    EXPECT_EQ(drafts, 10) << "a sweep took a post it was not given";
    if (byRound.isEmpty()) {
        ADD_FAILURE() << "no round landed";
        return -1;
    }
    EXPECT_LE(byRound.size(), 2) << "a removal of an old round was lost";
    if (byRound.size() == 2) {
        EXPECT_EQ(byRound.firstKey() + 1, byRound.lastKey());
    }
    for (auto it = byRound.cbegin(); it != byRound.cend(); ++it)
        EXPECT_EQ(it.value(), count) << "round " << it.key() << " is in the file in part";
    return byRound.lastKey();
}

// A batch of removals only (the retention sweep's) cut off by a kill leaves every post it removes or none.
TEST(PostBatch, ASweepKilledMidBatchLeavesTheOldPostsOrTheNew)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("posts.json"));
    constexpr int posts = 400;
    constexpr int kills = 30;
    std::mt19937 random(27);
    std::uniform_int_distribution<int> wait(0, 30000);
    QObject parent;
    int round = 0;
    int inSweep = 0;
    for (int k = 0; k < kills; ++k) {
        QProcess* writer = startWriter(&parent, { QStringLiteral("sweep"), path, QString::number(posts) });
        QByteArray pending;
        while (!lastLine(writer, pending).startsWith("round")) {
            ASSERT_TRUE(writer->waitForReadyRead(testing::processHangLimitMs))
                << writer->readAllStandardError().toStdString();
        }
        QThread::usleep(static_cast<unsigned long>(wait(random)));
        ::kill(static_cast<pid_t>(writer->processId()), SIGKILL);
        ASSERT_TRUE(writer->waitForFinished(testing::processHangLimitMs));
        if (lastLine(writer, pending).startsWith("stored"))
            ++inSweep;
        const int now = checkSweeps(path, posts);
        ASSERT_GT(now, round) << "a finished round was lost";
        round = now;
        delete writer;
    }
    std::cout << kills << " kills, " << inSweep << " inside a sweep, " << round << " rounds stored\n";
}

TEST(PostBatch, BatchesOfTwoProcessesExcludeEachOther)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("posts.json"));
    constexpr int count = 40;
    QObject parent;
    QProcess* one
        = startWriter(&parent, { QStringLiteral("count"), path, QStringLiteral("one"), QString::number(count) });
    QProcess* two
        = startWriter(&parent, { QStringLiteral("count"), path, QStringLiteral("two"), QString::number(count) });
    for (QProcess* p : { one, two }) {
        ASSERT_TRUE(p->waitForFinished(testing::processHangLimitMs));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    JsonPostRepository posts(std::make_shared<JsonFile>(path, 1));
    const PostPtr counter = waitForTask(posts.get(QStringLiteral("counter")));
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->text.toInt(), 2 * count) << "a batch was decided on posts another batch replaced";
    EXPECT_EQ(waitForTask(posts.all()).size(), 2 * count + 1);
}

// A sweep decided on the posts as this process last read them is stored only while the file still holds
// them: another process's changes made in between are never undone by it.
TEST(PostBatch, ASweepNeverUndoesAnotherProcesssChange)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("posts.json"));
    constexpr int count = 40;
    QObject parent;
    // The counting begins once the sweeps have; each sweep waits for a change of the other's first.
    QProcess* sweeping
        = startWriter(&parent, { QStringLiteral("sweeps"), path, QStringLiteral("two"), QString::number(count) });
    QByteArray pending;
    while (!lastLine(sweeping, pending).startsWith("swept")) {
        ASSERT_TRUE(sweeping->waitForReadyRead(testing::processHangLimitMs))
            << sweeping->readAllStandardError().toStdString();
    }
    QProcess* counting
        = startWriter(&parent, { QStringLiteral("count"), path, QStringLiteral("one"), QString::number(count) });
    for (QProcess* p : { counting, sweeping }) {
        ASSERT_TRUE(p->waitForFinished(testing::processHangLimitMs));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    JsonPostRepository posts(std::make_shared<JsonFile>(path, 1));
    const PostPtr counter = waitForTask(posts.get(QStringLiteral("counter")));
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->text.toInt(), count) << "a sweep wrote the posts as they were before another's change";
    const QList<PostPtr> left = waitForTask(posts.all());
    EXPECT_EQ(left.size(), count + 1);
    for (const PostPtr& post : left)
        EXPECT_FALSE(post->id.startsWith(QStringLiteral("two-"))) << post->id.toStdString();
}

// A batch's own way to the file, before the lock (a sweep's removals, and an import's new posts): a lock
// held makes it wait its turn, a file another writer replaced in the moment between its decision and its
// lock has it decide again on that file, and a write that fails is tried again under the lock taken.
TEST(PostBatch, ABatchDecidedBeforeTheLockWaitsDecidesAgainOrRetriesUnderIt)
{
    enum class Case { lockHeld, replacedInBetween, firstAttemptFails };
    const struct {
        const char* what;
        Case which;
    } cases[] = {
        { "the lock held by another", Case::lockHeld },
        { "the file replaced between the decision and the lock", Case::replacedInBetween },
        { "the first attempt failing", Case::firstAttemptFails },
    };
    for (const bool importing : { false, true })
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(importing ? "an import" : "a sweep");
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("posts.json"));
            auto fs = std::make_shared<FaultyFileSystem>();
            JsonPostRepository posts(std::make_shared<JsonFile>(path, 3, JsonFileOptions { fs, defaultDelay() }));
            waitForTask(posts.changeMany(fixedBatch({ { QStringLiteral("a"), batchPost(QStringLiteral("a"), 1) },
                { QStringLiteral("b"), batchPost(QStringLiteral("b"), 2) },
                { QStringLiteral("c"), batchPost(QStringLiteral("c"), 3) } })));
            // What another writer leaves: the same posts and one more of its own.
            QByteArray others;
            {
                QTemporaryDir elsewhere;
                JsonPostRepository other(
                    std::make_shared<JsonFile>(elsewhere.filePath(QStringLiteral("posts.json")), 1));
                waitForTask(other.changeMany(fixedBatch({ { QStringLiteral("a"), batchPost(QStringLiteral("a"), 1) },
                    { QStringLiteral("b"), batchPost(QStringLiteral("b"), 2) },
                    { QStringLiteral("c"), batchPost(QStringLiteral("c"), 3) },
                    { QStringLiteral("x"), batchPost(QStringLiteral("x"), 4) } })));
                others = bytesOf(elsewhere.filePath(QStringLiteral("posts.json")));
            }
            int decisions = 0;
            PostBatch batch = [&decisions, importing](const PostLookup&) {
                ++decisions;
                if (importing)
                    return QList<PostChange> { { QStringLiteral("n1"), batchPost(QStringLiteral("n1"), 10) },
                        { QStringLiteral("n2"), batchPost(QStringLiteral("n2"), 11) } };
                return QList<PostChange> { { QStringLiteral("a"), nullptr }, { QStringLiteral("b"), nullptr } };
            };
            std::optional<QLockFile> held;
            if (c.which == Case::lockHeld) {
                held.emplace(path + QStringLiteral(".lock"));
                ASSERT_TRUE(held->tryLock(0));
            } else if (c.which == Case::replacedInBetween) {
                // The loop looks at both files before it decides; the storage job looks again once it holds the lock.
                fs->beforeNth(Op::stamp, fs->calls(Op::stamp) + 3, [path, others] {
                    localFileSystem()->writeDurably(path + QStringLiteral(".other"), others);
                    localFileSystem()->rename(path + QStringLiteral(".other"), path);
                });
            } else {
                fs->failNth(Op::write, fs->calls(Op::write) + 1);
            }
            auto storing = posts.changeMany(batch);
            if (held) {
                // However long it is held, nothing is written meanwhile.
                for (int turn = 0; turn < 20; ++turn) {
                    deliverEvents();
                    QThread::msleep(1);
                }
                EXPECT_FALSE(storing.isReady());
                EXPECT_EQ(batchIdsOf(waitForTask(JsonPostRepository(std::make_shared<JsonFile>(path, 1)).all())),
                    spaced("c b a"));
                held->unlock();
            }
            EXPECT_EQ(waitForTask(std::move(storing)).size(), 2);
            const QString theirs = c.which == Case::replacedInBetween ? QStringLiteral("x ") : QString();
            const QString left = importing ? QString(QStringLiteral("n2 n1 ") + theirs + QStringLiteral("c b a"))
                                           : QString(theirs + u'c');
            EXPECT_EQ(batchIdsOf(waitForTask(posts.all())).join(u' '), left);
            EXPECT_EQ(batchIdsOf(waitForTask(JsonPostRepository(std::make_shared<JsonFile>(path, 1)).all())).join(u' '),
                left);
            EXPECT_EQ(decisions, c.which == Case::replacedInBetween ? 2 : 1);
            EXPECT_FALSE(QFile::exists(path + QStringLiteral(".lock")));
        }
}

} // namespace
} // namespace pelmora
