// The change log beside a large "posts.json": what each step of a write leaves on disk, what a reader
// makes of a log cut short, written for other content or damaged, and how a store notices another's log.

#include "storage/json_file.h"
#include "storage/post_repository.h"

#include "faulty_file_system.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>

namespace pelmora {
namespace {

using testing::FaultyFileSystem;
using testing::waitForTask;
using Op = FaultyFileSystem::Op;

PostPtr post(const QString& id, int minute, const QString& text = {})
{
    Post p;
    p.id = id;
    p.text = text.isEmpty() ? QStringLiteral("Text of ") + id : text;
    p.createdAt = DateTime::utc(2026, 12, 1);
    p.updatedAt = DateTime::utc(2026, 12, 1, 10, minute);
    return std::make_shared<const Post>(p);
}

// Every file counts as large, so that each change goes to the log until it holds four times the file.
constexpr PostLogPolicy logEverything { 1, 4.0 };

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The file system of a process that dies at one step: from the nth change of the disk on, nothing more
// reaches it and every call fails as the stopped process would never return.
class DyingFileSystem final : public FileSystem {
public:
    explicit DyingFileSystem(int dieAt)
        : m_dieAt(dieAt)
    { }

    int steps() const { return m_steps; }

    std::optional<FileStamp> stamp(const QString& path) override
    {
        alive();
        return m_real->stamp(path);
    }
    std::optional<QByteArray> readAll(const QString& path) override
    {
        alive();
        return m_real->readAll(path);
    }
    void createFolders(const QString& path) override
    {
        step();
        m_real->createFolders(path);
    }
    void writeDurably(const QString& path, const QByteArray& bytes) override
    {
        step();
        m_real->writeDurably(path, bytes);
    }
    void appendDurably(const QString& path, const QByteArray& bytes) override
    {
        step();
        m_real->appendDurably(path, bytes);
    }
    void rename(const QString& from, const QString& to) override
    {
        step();
        m_real->rename(from, to);
    }
    void remove(const QString& path) override
    {
        step();
        m_real->remove(path);
    }
    QStringList fileNames(const QString& folder) override
    {
        alive();
        return m_real->fileNames(folder);
    }
    void restrictToOwner(const QString& path) override
    {
        step();
        m_real->restrictToOwner(path);
    }

private:
    void alive() const
    {
        if (m_dieAt > 0 && m_steps >= m_dieAt)
            throw std::runtime_error("the process is gone");
    }
    void step()
    {
        alive();
        if (++m_steps == m_dieAt)
            throw std::runtime_error("the process is gone");
    }

    const int m_dieAt;
    std::atomic<int> m_steps { 0 };
    std::shared_ptr<FileSystem> m_real = localFileSystem();
};

// The real file system, handing a file read a piece at a time in pieces of 1 to 17 bytes in turn (smaller
// than asked for, as a reading may), so that every element, string and escape of a file is cut somewhere;
// it counts the whole reads of each file, and the pieces its reader still held two pieces later.
class SmallPiecesFileSystem final : public FileSystem {
public:
    int wholeReads(const QString& path) const
    {
        const std::lock_guard guard(m_mutex);
        return m_wholeReads.count(path);
    }
    int piecesHeldOn() const { return m_heldOn; }

    std::optional<FileStamp> stamp(const QString& path) override { return m_real->stamp(path); }
    std::optional<QByteArray> readAll(const QString& path) override
    {
        {
            const std::lock_guard guard(m_mutex);
            m_wholeReads.append(path);
        }
        return m_real->readAll(path);
    }
    std::unique_ptr<FileReading> readInPieces(const QString& path, qsizetype pieceSize) override
    {
        std::unique_ptr<FileReading> real = m_real->readInPieces(path, pieceSize);
        return real ? std::make_unique<Pieces>(std::move(real), m_heldOn) : nullptr;
    }
    void createFolders(const QString& path) override { m_real->createFolders(path); }
    void writeDurably(const QString& path, const QByteArray& bytes) override { m_real->writeDurably(path, bytes); }
    void appendDurably(const QString& path, const QByteArray& bytes) override { m_real->appendDurably(path, bytes); }
    void rename(const QString& from, const QString& to) override { m_real->rename(from, to); }
    void remove(const QString& path) override { m_real->remove(path); }
    QStringList fileNames(const QString& folder) override { return m_real->fileNames(folder); }
    void restrictToOwner(const QString& path) override { m_real->restrictToOwner(path); }

private:
    class Pieces final : public FileReading {
    public:
        Pieces(std::unique_ptr<FileReading> real, std::atomic<int>& heldOn)
            : m_real(std::move(real))
            , m_heldOn(heldOn)
        { }
        ~Pieces() override { countHeldOn(0); }
        QByteArray next() override
        {
            // The piece handed out last may still be taken in; the ones before it are the reader's no more.
            countHeldOn(1);
            while (m_held.isEmpty()) {
                m_held = m_real->next();
                if (m_held.isEmpty())
                    return {};
            }
            m_size = m_size % 17 + 1;
            // A block of its own, which only this reading and its reader hold.
            const QByteArray piece(m_held.constData(), std::min(m_size, m_held.size()));
            m_held.remove(0, piece.size());
            m_handedOut.append(piece);
            return piece;
        }

    private:
        void countHeldOn(qsizetype spared)
        {
            while (m_handedOut.size() > spared) {
                if (!m_handedOut.front().isDetached())
                    ++m_heldOn;
                m_handedOut.removeFirst();
            }
        }

        std::unique_ptr<FileReading> m_real;
        std::atomic<int>& m_heldOn;
        QByteArray m_held;
        qsizetype m_size = 0;
        QList<QByteArray> m_handedOut;
    };

    std::shared_ptr<FileSystem> m_real = localFileSystem();
    mutable std::mutex m_mutex;
    QStringList m_wholeReads;
    std::atomic<int> m_heldOn { 0 };
};

struct PostLogTest : ::testing::Test {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("posts.json"));
    QString logPath = path + QStringLiteral(".log");

    PostLogPolicy policy = logEverything;

    std::unique_ptr<JsonPostRepository> open(std::shared_ptr<FileSystem> fs = localFileSystem())
    {
        return std::make_unique<JsonPostRepository>(
            std::make_shared<JsonFile>(path, 20, JsonFileOptions { std::move(fs), defaultDelay() }), policy);
    }
    // What a fresh reader of the folder finds.
    QList<PostPtr> readBack() { return waitForTask(open()->all()); }
    QString textOf(const QString& id)
    {
        const PostPtr p = waitForTask(open()->get(id));
        return p ? p->text : QStringLiteral("(none)");
    }
    // A file of eight posts as a writer without a log leaves it.
    void seed()
    {
        JsonPostRepository repo(
            std::make_shared<JsonFile>(path, 20), PostLogPolicy { std::numeric_limits<qint64>::max(), 0.5 });
        for (int i = 0; i < 8; ++i)
            waitForTask(repo.upsert(post(QStringLiteral("p%1").arg(i), i)));
        ASSERT_FALSE(QFile::exists(logPath));
    }
};

TEST_F(PostLogTest, AFileWithoutALogLoadsAndItsChangesGoToTheLogUntilItIsFolded)
{
    seed();
    const QByteArray before = contents(path);
    auto repo = open();
    ASSERT_EQ(waitForTask(repo->all()).size(), 8);
    waitForTask(repo->upsert(post(QStringLiteral("p3"), 30, QStringLiteral("changed"))));
    waitForTask(repo->delete_(QStringLiteral("p5")));
    waitForTask(repo->upsert(post(QStringLiteral("new"), 40)));
    // The file is as it was; the log holds the three changes after the line naming the file.
    EXPECT_EQ(contents(path), before);
    EXPECT_EQ(contents(logPath).count('\n'), 4);
    EXPECT_EQ(textOf(QStringLiteral("p3")), QStringLiteral("changed"));
    EXPECT_EQ(textOf(QStringLiteral("p5")), QStringLiteral("(none)"));
    EXPECT_EQ(readBack().size(), 8);
    // Changes go on until the log would pass half the file, which is then written whole in its own form.
    for (int n = 0; QFile::exists(logPath); ++n) {
        ASSERT_LT(n, 100);
        waitForTask(repo->upsert(post(QStringLiteral("p1"), n, QStringLiteral("round %1").arg(n))));
    }
    const QList<PostPtr> all = waitForTask(repo->all());
    Json expected = Json::array();
    for (const QString& id :
        QStringList { QStringLiteral("p0"), QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3"),
            QStringLiteral("p4"), QStringLiteral("p6"), QStringLiteral("p7"), QStringLiteral("new") })
        expected.push_back(waitForTask(repo->get(id))->toJson());
    EXPECT_EQ(contents(path), encodeJsonBytes(expected));
    EXPECT_EQ(readBack().size(), 8);
    // The next change begins a log naming the file just written, which a fresh reader applies.
    waitForTask(repo->upsert(post(QStringLiteral("p2"), 50, QStringLiteral("after the fold"))));
    EXPECT_EQ(contents(path), encodeJsonBytes(expected));
    EXPECT_EQ(contents(logPath).count('\n'), 2);
    EXPECT_EQ(textOf(QStringLiteral("p2")), QStringLiteral("after the fold"));
}

TEST_F(PostLogTest, AnAppendCutShortAtAnyByteReadsAsTheOldOrTheNewPostAndIsFoldedByTheNextChange)
{
    seed();
    {
        auto repo = open();
        waitForTask(repo->upsert(post(QStringLiteral("p1"), 20, QStringLiteral("first"))));
        waitForTask(repo->upsert(post(QStringLiteral("p2"), 21, QStringLiteral("second"))));
    }
    const QByteArray whole = contents(logPath);
    const qsizetype lastLine = whole.lastIndexOf('\n', whole.size() - 2) + 1;
    for (qsizetype cut = lastLine; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        put(logPath, whole.left(cut));
        auto reader = open();
        EXPECT_EQ(waitForTask(reader->get(QStringLiteral("p1")))->text, QStringLiteral("first"));
        EXPECT_EQ(waitForTask(reader->get(QStringLiteral("p2")))->text,
            cut == whole.size() ? QStringLiteral("second") : QStringLiteral("Text of p2"));
        EXPECT_EQ(waitForTask(reader->all()).size(), 8);
    }
    // Nothing is appended after a cut line: the next change writes the file whole and the log goes.
    put(logPath, whole.left(whole.size() - 3));
    auto repo = open();
    waitForTask(repo->upsert(post(QStringLiteral("p4"), 22, QStringLiteral("third"))));
    EXPECT_FALSE(QFile::exists(logPath));
    EXPECT_EQ(textOf(QStringLiteral("p1")), QStringLiteral("first"));
    EXPECT_EQ(textOf(QStringLiteral("p4")), QStringLiteral("third"));
}

TEST_F(PostLogTest, AProcessDyingAtAnyStepOfAWriteLeavesTheOldOrTheNewPost)
{
    // A log of the file's size at most, so that few changes bring it to its fold.
    policy = { 1, 1.0 };
    // Texts of one length, so that every change takes a line of the same size.
    const auto changed = [](int n) {
        return post(QStringLiteral("p1"), n % 60, QStringLiteral("text %1").arg(n, 3, 10, QLatin1Char('0')));
    };
    // How many changes from the seed it takes until one folds the log into the file.
    int toFold = 0;
    {
        seed();
        auto repo = open();
        while (toFold == 0 || QFile::exists(logPath)) {
            ASSERT_LT(toFold, 1000);
            waitForTask(repo->upsert(changed(toFold++)));
        }
    }
    // The change that begins the log, one that appends to it, and the one that folds it.
    struct Case {
        const char* name;
        int changesBefore;
    };
    const Case cases[] = { { "begins the log", 0 }, { "appends", 1 }, { "folds", toFold - 1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int dieAt = 1;; ++dieAt) {
            SCOPED_TRACE(dieAt);
            QFile::remove(path);
            QFile::remove(logPath);
            seed();
            // Brought to the state before the change by a process that lives.
            QString before = QStringLiteral("Text of p1");
            {
                auto repo = open();
                for (int n = 0; n < c.changesBefore; ++n) {
                    waitForTask(repo->upsert(changed(n)));
                    before = changed(n)->text;
                }
            }
            const QByteArray fileBefore = contents(path);
            auto dying = std::make_shared<DyingFileSystem>(dieAt);
            auto repo = open(dying);
            waitForTask(repo->all());
            const PostPtr change = changed(999);
            bool finished = true;
            try {
                waitForTask(repo->upsert(change));
            } catch (const std::runtime_error&) {
                finished = false;
            }
            repo.reset();
            const QString text = textOf(QStringLiteral("p1"));
            if (finished)
                EXPECT_EQ(text, change->text);
            else
                EXPECT_TRUE(text == change->text || text == before) << text.toStdString();
            EXPECT_EQ(readBack().size(), 8);
            if (finished) {
                // The steps were those of the case.
                EXPECT_EQ(contents(path) != fileBefore, c.changesBefore == toFold - 1);
                EXPECT_EQ(QFile::exists(logPath), c.changesBefore != toFold - 1);
                break;
            }
        }
    }
}

// A large file is read a piece at a time, each post as its text comes, never whole: whatever the pieces cut
// (a string, an escape, a brace inside a text), the posts are those a whole read gives, and its log applies.
// A file written in another layout, or damaged, is read whole as before, with the same outcome.
TEST_F(PostLogTest, ALargeFileReadAPieceAtATimeGivesWhatAWholeReadGives)
{
    const QStringList texts = {
        QStringLiteral("plain"),
        QStringLiteral("a \"quoted\" {brace} [bracket] } ] and a backslash \\"),
        QStringLiteral("ends in a backslash \\"),
        QStringLiteral("\\\"\\\\\""),
        QStringLiteral("lines\nand\ttabs, \u00e9t\u00e9 \U0001F600 and ,\n  { the frame's own bytes"),
        QStringLiteral("one \"{\" brace, a lone \" quote and a ["),
        QString(3000, QLatin1Char('}')),
    };
    QList<PostPtr> written;
    for (qsizetype i = 0; i < texts.size(); ++i)
        written.append(post(QStringLiteral("p%1").arg(i), int(i), texts[i]));
    const auto jsonOf = [](const QList<PostPtr>& posts) {
        std::map<QString, QByteArray> out;
        for (const PostPtr& p : posts)
            out.emplace(p->id, QByteArray::fromStdString(p->toJson().dump()));
        return out;
    };
    const auto readWith = [&](std::shared_ptr<SmallPiecesFileSystem> fs) -> std::optional<QList<PostPtr>> {
        try {
            return waitForTask(open(std::move(fs))->all());
        } catch (const PelmoraException&) {
            return std::nullopt;
        }
    };
    const auto readWhole = [&]() -> std::optional<QList<PostPtr>> {
        const PostLogPolicy large = std::exchange(policy, PostLogPolicy { std::numeric_limits<qint64>::max(), 0.5 });
        auto fs = std::make_shared<SmallPiecesFileSystem>();
        auto posts = readWith(fs);
        policy = large;
        return posts;
    };

    {
        JsonPostRepository repo(
            std::make_shared<JsonFile>(path, 20), PostLogPolicy { std::numeric_limits<qint64>::max(), 0.5 });
        for (const PostPtr& p : written)
            waitForTask(repo.upsert(p));
    }
    const QByteArray framed = contents(path);
    ASSERT_TRUE(framed.startsWith("[\n  {"));
    struct Case {
        const char* name;
        QByteArray file;
        int wholeReads; // of the file, by the piece-at-a-time read
    };
    Json compact = Json::array();
    for (const PostPtr& p : written)
        compact.push_back(p->toJson());
    const Case cases[] = {
        { "the stored form", framed, 0 },
        { "one line", QByteArray::fromStdString(compact.dump()), 1 },
        { "cut in its last post", framed.left(framed.size() - 40), 1 },
        { "cut after its last post", framed.left(framed.size() - 2), 1 },
        { "something after the array", framed + " []", 1 },
        { "a post without an id", QByteArray(framed).replace("\"id\": \"p3\"", "\"di\": \"p3\""), 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(path, c.file);
        const std::optional<QList<PostPtr>> whole = readWhole();
        auto fs = std::make_shared<SmallPiecesFileSystem>();
        const std::optional<QList<PostPtr>> inPieces = readWith(fs);
        ASSERT_EQ(inPieces.has_value(), whole.has_value());
        if (whole) {
            EXPECT_EQ(jsonOf(*inPieces), jsonOf(*whole));
        }
        EXPECT_EQ(fs->wholeReads(path), c.wholeReads);
        // The read holds the piece it takes in and the element that piece cuts, not the pieces before.
        EXPECT_EQ(fs->piecesHeldOn(), 0);
    }
    put(path, framed);
    ASSERT_EQ(jsonOf(*readWhole()), jsonOf(written));

    // A change goes to the log, which names the file by the digest the reading took as the bytes passed.
    auto fs = std::make_shared<SmallPiecesFileSystem>();
    waitForTask(open(fs)->upsert(post(QStringLiteral("p1"), 30, QStringLiteral("changed"))));
    ASSERT_TRUE(QFile::exists(logPath));
    EXPECT_EQ(contents(path), framed);
    const std::optional<QList<PostPtr>> after = readWith(std::make_shared<SmallPiecesFileSystem>());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size(), written.size());
    EXPECT_EQ(textOf(QStringLiteral("p1")), QStringLiteral("changed"));
    EXPECT_EQ(fs->wholeReads(path), 0);
}

TEST_F(PostLogTest, ALogForOtherContentIsIgnoredAndReplaced)
{
    seed();
    waitForTask(open()->upsert(post(QStringLiteral("p1"), 30, QStringLiteral("logged"))));
    // A writer that knows no log replaces the file: the log's changes were made to another file.
    put(path, encodeJsonBytes(Json::array({ post(QStringLiteral("other"), 1)->toJson() })));
    const QList<PostPtr> all = readBack();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first()->id, QStringLiteral("other"));
    waitForTask(open()->upsert(post(QStringLiteral("mine"), 2)));
    EXPECT_EQ(readBack().size(), 2);
    EXPECT_EQ(contents(logPath).count('\n'), 2);
}

TEST_F(PostLogTest, ADamagedLineInsideTheLogIsNeverWrittenOver)
{
    seed();
    {
        auto repo = open();
        waitForTask(repo->upsert(post(QStringLiteral("p1"), 30)));
        waitForTask(repo->upsert(post(QStringLiteral("p2"), 31)));
    }
    QByteArray log = contents(logPath);
    const qsizetype second = log.indexOf('\n') + 1;
    log[second + 2] = '#';
    put(logPath, log);
    const QByteArray file = contents(path);
    auto repo = open();
    EXPECT_THROW(waitForTask(repo->all()), JsonReadException);
    EXPECT_THROW(waitForTask(repo->upsert(post(QStringLiteral("p3"), 32))), JsonReadException);
    EXPECT_EQ(contents(logPath), log);
    EXPECT_EQ(contents(path), file);
}

TEST_F(PostLogTest, AnotherStoresChangesAreSeenAndAnUnchangedFolderIsNotReadAgain)
{
    seed();
    auto fs = std::make_shared<FaultyFileSystem>();
    auto repo = open(fs);
    int events = 0;
    QObject::connect(&repo->changes(), &ChangeStream::changed, [&] { ++events; });
    const PostPtr kept = waitForTask(repo->get(QStringLiteral("p0")));
    const int reads = fs->calls(Op::read);
    waitForTask(repo->reload());
    EXPECT_EQ(fs->calls(Op::read), reads);
    EXPECT_EQ(waitForTask(repo->get(QStringLiteral("p0"))), kept);

    // The background task's store appends; a reload sees it and announces it once.
    waitForTask(open()->upsert(post(QStringLiteral("theirs"), 50)));
    waitForTask(repo->reload());
    EXPECT_TRUE(waitForTask(repo->get(QStringLiteral("theirs"))));
    testing::drainEvents();
    EXPECT_EQ(events, 1);
    // A change of ours under the lock keeps theirs.
    waitForTask(repo->upsert(post(QStringLiteral("mine"), 51)));
    waitForTask(open()->upsert(post(QStringLiteral("theirs too"), 52)));
    waitForTask(repo->upsert(post(QStringLiteral("mine too"), 53)));
    EXPECT_EQ(readBack().size(), 12);
}

} // namespace
} // namespace pelmora
