// A second writer of one document, started by the storage tests:
//   storage_writer_helper <path> <tag> <count> rmw|plain
// "rmw" appends "<tag>-<i>" to the document's array under the cross-process lock, count times;
// "plain" writes a large document of its own count times without the lock.
//   storage_writer_helper crash|hold <path>
// Both write ["<mode>"] through a JsonFile. "crash" dies just before the rename, leaving its temporary;
// "hold" prints "written" once its temporary is written and waits, mid-write, until its input closes.
//   storage_writer_helper batch <posts.json> <posts>
// Stores round after round of the posts "p0".."p<posts - 1>" as one batch of the post store, each with
// the text "round-<r>" (r: one after the round the file holds), with "extra" stored in odd rounds and
// removed in even ones and "gone-<r>" in place of "gone-<r - 1>"; then "solo" alone with the same text.
// Prints "begin <r>" before each round's batch and "round <r>" once "solo" is stored, until it is killed.
//   storage_writer_helper sweep <posts.json> <posts>
// Round after round, stores the posts "k<r>-0".."k<r>-<posts - 1>" with the text "round-<r>" as one batch,
// then removes those of every earlier round as one batch of removals only (as the retention sweep does); ten
// drafts "d0".."d9" stored at the first start stay throughout. Prints "begin <r>", "stored <r>" once the
// round's posts are stored and "round <r>" once the old ones are removed, until it is killed.
//   storage_writer_helper count <posts.json> <tag> <count>
// count batches, each adding one to the number in the text of the post "counter" (as stored under the
// lock) and storing "<tag>-<i>" with it.
//   storage_writer_helper lock <lock file> native|bare
// Takes a QLockFile on exactly that file, prints "locked" and holds it until its input closes; then it
// makes "<lock file>.released" and only after that lets go of the lock. "bare"
// then lets go of the file's native locks, as a holder whose native locks do not reach the other side
// (another machine over a network file system, or a file system that ignores them).

#include "storage/json_file.h"
#include "storage/post_repository.h"
#include "util/delay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace pelmora;

namespace {

QCoro::Task<void> appendUnderLock(JsonFile& file, QString tag, int count)
{
    for (int i = 0; i < count; ++i) {
        // Named, not a temporary of the co_await expression: GCC 12 destroys such temporaries twice.
        std::function<QCoro::Task<void>()> body = [&file, tag, i]() -> QCoro::Task<void> {
            std::optional<Json> doc = co_await file.read();
            Json list = doc ? *doc : Json::array();
            list.push_back(toStd(tag + u'-' + QString::number(i)));
            co_await file.write(list);
        };
        co_await file.exclusive(std::move(body));
    }
}

QCoro::Task<void> writePlain(JsonFile& file, QString tag, int count)
{
    for (int i = 0; i < count; ++i) {
        Json doc = Json::array();
        for (int k = 0; k < 2000; ++k)
            doc.push_back(
                { { "writer", toStd(tag) }, { "round", i }, { "item", k }, { "text", "é — a line of filler text" } });
        co_await file.write(doc);
    }
}

// The machine's file system, stopped at the rename.
class StoppingFileSystem final : public FileSystem {
public:
    explicit StoppingFileSystem(bool crash)
        : m_crash(crash)
    { }

    std::optional<FileStamp> stamp(const QString& path) override { return m_real->stamp(path); }
    std::optional<QByteArray> readAll(const QString& path) override { return m_real->readAll(path); }
    void createFolders(const QString& path) override { m_real->createFolders(path); }
    void writeDurably(const QString& path, const QByteArray& bytes) override { m_real->writeDurably(path, bytes); }
    void appendDurably(const QString& path, const QByteArray& bytes) override { m_real->appendDurably(path, bytes); }
    void rename(const QString& from, const QString& to) override
    {
        if (m_crash)
            std::_Exit(3); // as a process that is killed: nothing is tidied up
        std::printf("written\n");
        std::fflush(stdout);
        while (std::getchar() != EOF) { }
        m_real->rename(from, to);
    }
    void remove(const QString& path) override { m_real->remove(path); }
    QStringList fileNames(const QString& folder) override { return m_real->fileNames(folder); }
    void restrictToOwner(const QString& path) override { m_real->restrictToOwner(path); }

private:
    bool m_crash;
    std::shared_ptr<FileSystem> m_real = localFileSystem();
};

QCoro::Task<void> stopMidWrite(int* status)
{
    const QStringList args = QCoreApplication::arguments();
    const bool crash = args.value(1) == QStringLiteral("crash");
    JsonFile file(args.value(2), 1, JsonFileOptions { std::make_shared<StoppingFileSystem>(crash), defaultDelay() });
    Json doc = Json::array();
    doc.push_back(toStd(args.value(1)));
    try {
        co_await file.write(doc);
        *status = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        *status = 1;
    }
    QCoreApplication::exit(*status);
}

QCoro::Task<void> run(int* status)
{
    const QStringList args = QCoreApplication::arguments();
    JsonFile file(args.value(1), 20);
    try {
        if (args.value(4) == QStringLiteral("rmw"))
            co_await appendUnderLock(file, args.value(2), args.value(3).toInt());
        else
            co_await writePlain(file, args.value(2), args.value(3).toInt());
        *status = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        *status = 1;
    }
    QCoreApplication::exit(*status);
}

// Large for the store after a few posts, so that "solo" goes to the log between the batches.
constexpr PostLogPolicy smallFileLogs { 4096, 0.5 };

PostPtr roundPost(const QString& id, const QString& text, int round)
{
    Post p;
    p.id = id;
    p.text = text;
    p.createdAt = DateTime::utc(2026, 12, 1);
    p.updatedAt = DateTime::utc(2026, 12, 1).add(std::chrono::seconds(round));
    return std::make_shared<const Post>(p);
}

QCoro::Task<void> batchRounds(QString path, int count)
{
    auto file = std::make_shared<JsonFile>(path, 20);
    JsonPostRepository posts(file, smallFileLogs);
    const PostPtr first = co_await posts.get(QStringLiteral("p0"));
    int round = first ? first->text.mid(6).toInt() : 0;
    for (;;) {
        ++round;
        std::printf("begin %d\n", round);
        std::fflush(stdout);
        const QString text = QStringLiteral("round-") + QString::number(round);
        QList<PostChange> changes;
        for (int i = 0; i < count; ++i) {
            const QString id = u'p' + QString::number(i);
            changes.push_back({ id, roundPost(id, text, round) });
        }
        const QString extra = QStringLiteral("extra");
        changes.push_back({ extra, round % 2 == 1 ? roundPost(extra, text, round) : nullptr });
        changes.push_back({ QStringLiteral("gone-") + QString::number(round - 1), nullptr });
        const QString gone = QStringLiteral("gone-") + QString::number(round);
        changes.push_back({ gone, roundPost(gone, text, round) });
        PostBatch decide = [changes](const PostLookup&) { return changes; };
        co_await posts.changeMany(std::move(decide));
        co_await posts.upsert(roundPost(QStringLiteral("solo"), text, round));
        std::printf("round %d\n", round);
        std::fflush(stdout);
    }
}

// The ids of the posts stored in `round` of the sweeps.
QString sweptId(int round, int i)
{
    return u'k' + QString::number(round) + u'-' + QString::number(i);
}

QCoro::Task<void> sweepRounds(QString path, int count)
{
    auto file = std::make_shared<JsonFile>(path, 20);
    JsonPostRepository posts(file);
    const QList<PostPtr> stored = co_await posts.all();
    int round = 0;
    for (const PostPtr& post : stored) {
        if (post->id.startsWith(u'k'))
            round = std::max(round, post->text.mid(6).toInt());
    }
    if (stored.isEmpty()) {
        // Drafts that no sweep touches.
        QList<PostChange> drafts;
        for (int i = 0; i < 10; ++i) {
            const QString id = u'd' + QString::number(i);
            drafts.push_back({ id, roundPost(id, QStringLiteral("draft"), 0) });
        }
        PostBatch decide = [drafts](const PostLookup&) { return drafts; };
        co_await posts.changeMany(std::move(decide));
    }
    for (;;) {
        ++round;
        std::printf("begin %d\n", round);
        std::fflush(stdout);
        const QString text = QStringLiteral("round-") + QString::number(round);
        QList<PostChange> added;
        for (int i = 0; i < count; ++i)
            added.push_back({ sweptId(round, i), roundPost(sweptId(round, i), text, round) });
        PostBatch adding = [added](const PostLookup&) { return added; };
        co_await posts.changeMany(std::move(adding));
        std::printf("stored %d\n", round);
        std::fflush(stdout);
        // Every post of an earlier round, as the retention sweep finds them in the store's list and hands
        // them over: removals only.
        const QList<PostPtr> listed = co_await posts.all();
        QList<PostChange> swept;
        for (const PostPtr& post : listed) {
            if (post->id.startsWith(u'k') && post->text != text)
                swept.push_back({ post->id, nullptr });
        }
        PostBatch sweeping = [swept](const PostLookup&) { return swept; };
        co_await posts.changeMany(std::move(sweeping));
        std::printf("round %d\n", round);
        std::fflush(stdout);
    }
}

QCoro::Task<void> countInBatches(QString path, QString tag, int count)
{
    auto file = std::make_shared<JsonFile>(path, 20);
    JsonPostRepository posts(file, smallFileLogs);
    for (int i = 0; i < count; ++i) {
        const QString mine = tag + u'-' + QString::number(i);
        PostBatch decide = [mine, i](const PostLookup& stored) {
            const PostPtr counter = stored(QStringLiteral("counter"));
            const int next = (counter ? counter->text.toInt() : 0) + 1;
            return QList<PostChange> { { QStringLiteral("counter"),
                                           roundPost(QStringLiteral("counter"), QString::number(next), next) },
                { mine, roundPost(mine, mine, i) } };
        };
        co_await posts.changeMany(std::move(decide));
    }
}

// Rounds of a few posts of its own added in one batch and swept away in another (removals only, as the
// retention sweep hands them over), while another process changes the file in between.
QCoro::Task<void> addAndSweep(QString path, QString tag, int count)
{
    auto file = std::make_shared<JsonFile>(path, 20);
    JsonPostRepository posts(file, smallFileLogs);
    for (int i = 0; i < count; ++i) {
        QList<PostChange> added;
        QList<PostChange> swept;
        for (int n = 0; n < 3; ++n) {
            const QString id = tag + QStringLiteral("-s") + QString::number(i) + u'-' + QString::number(n);
            added.push_back({ id, roundPost(id, id, i) });
            swept.push_back({ id, nullptr });
        }
        PostBatch adding = [added](const PostLookup&) { return added; };
        co_await posts.changeMany(std::move(adding));
        // The other process's turn to change the file (waited for a while), which the sweep must then find.
        const std::optional<FileStamp> seen = file->stamp();
        for (int turn = 0; turn < 25 && file->stamp() == seen; ++turn)
            co_await realDelay(std::chrono::milliseconds(2));
        co_await realDelay(std::chrono::milliseconds(1));
        PostBatch sweeping = [swept](const PostLookup&) { return swept; };
        co_await posts.changeMany(std::move(sweeping));
        std::printf("swept %d\n", i);
        std::fflush(stdout);
    }
}

QCoro::Task<void> runBatches(int* status)
{
    const QStringList args = QCoreApplication::arguments();
    try {
        if (args.value(1) == QStringLiteral("batch"))
            co_await batchRounds(args.value(2), args.value(3).toInt());
        else if (args.value(1) == QStringLiteral("sweep"))
            co_await sweepRounds(args.value(2), args.value(3).toInt());
        else if (args.value(1) == QStringLiteral("sweeps"))
            co_await addAndSweep(args.value(2), args.value(3), args.value(4).toInt());
        else
            co_await countInBatches(args.value(2), args.value(3), args.value(4).toInt());
        *status = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        *status = 1;
    }
    QCoreApplication::exit(*status);
}

// Lets go of the native locks on every descriptor of this process that is open on `path`.
void dropNativeLocks(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& name : descriptors.entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(descriptors.filePath(name)).symLinkTarget() != target)
            continue;
        const int fd = name.toInt();
        ::flock(fd, LOCK_UN);
        struct flock unlock { };
        unlock.l_type = F_UNLCK;
        unlock.l_whence = SEEK_SET;
        ::fcntl(fd, F_SETLK, &unlock);
    }
}

int holdLock(const QString& path, bool bare)
{
    QLockFile lock(path);
    if (!lock.tryLock(0))
        return 5;
    if (bare)
        dropNativeLocks(path);
    std::printf("locked\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) { }
    QFile released(path + QStringLiteral(".released"));
    if (!released.open(QIODevice::WriteOnly))
        return 6;
    released.close();
    lock.unlock();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::string_view(argv[1]) == "lock")
        return holdLock(QString::fromLocal8Bit(argv[2]), std::string_view(argv[3]) == "bare");
    const std::string_view mode = argc > 1 ? std::string_view(argv[1]) : std::string_view();
    if ((argc == 4 && (mode == "batch" || mode == "sweep")) || (argc == 5 && (mode == "count" || mode == "sweeps"))) {
        int status = 4;
        std::optional<QCoro::Task<void>> task;
        QTimer::singleShot(0, [&status, &task] { task.emplace(runBatches(&status)); });
        app.exec();
        return status;
    }
    const bool stopping = argc == 3 && (std::string_view(argv[1]) == "crash" || std::string_view(argv[1]) == "hold");
    if (argc != 5 && !stopping)
        return 2;
    int status = 4;
    // The task is kept until the loop ends: the coroutine frames live in it.
    std::optional<QCoro::Task<void>> task;
    QTimer::singleShot(
        0, [&status, &task, stopping] { task.emplace(stopping ? stopMidWrite(&status) : run(&status)); });
    app.exec();
    return status;
}
