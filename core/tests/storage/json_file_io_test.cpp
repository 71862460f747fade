// Where a document's file work runs, the temporaries of its writers and what opening a document does
// with those left behind, and documents that hold no value.

#include "storage/account_repository.h"
#include "storage/file_system.h"
#include "storage/json_file.h"
#include "storage/post_repository.h"
#include "storage/storage_worker.h"
#include "util/lock_file.h"

#include "faulty_file_system.h"
#include "recording_delay.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

namespace pelmora {
namespace {

using testing::FaultyFileSystem;
using testing::waitForTask;
using Op = FaultyFileSystem::Op;

void putFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QStringList filesIn(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files);
    names.sort();
    return names;
}

QProcess* startHelper(QObject* parent, const QStringList& args)
{
    auto* p = new QProcess(parent);
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->start(QStringLiteral(PELMORA_STORAGE_WRITER_HELPER), args);
    EXPECT_TRUE(p->waitForStarted());
    return p;
}

// The id of a process that has ended (and been reaped), so it stands for a writer that died.
qint64 endedProcessId(QObject* parent)
{
    QProcess* p = startHelper(parent, {});
    const qint64 pid = p->processId();
    EXPECT_TRUE(p->waitForFinished(60000));
    return pid;
}

TEST(JsonFileThreads, EveryFileStepRunsOffTheLoop)
{
    QTemporaryDir dir;
    auto fs = std::make_shared<FaultyFileSystem>();
    testing::RecordingDelay delay;
    std::mutex mutex;
    std::vector<std::pair<Op, QThread*>> steps;
    for (Op op : { Op::list, Op::createFolders, Op::write, Op::rename, Op::read }) {
        fs->beforeNth(op, 1, [&mutex, &steps, op] {
            const std::lock_guard guard(mutex);
            steps.push_back({ op, QThread::currentThread() });
        });
    }
    JsonFile file(dir.filePath(QStringLiteral("a/doc.json")), 3, JsonFileOptions { fs, delay.delay() });
    waitForTask(file.write(Json { { "a", 1 } }));
    EXPECT_EQ(waitForTask(file.read()), (Json { { "a", 1 } }));
    const std::lock_guard guard(mutex);
    EXPECT_EQ(steps.size(), 5u);
    for (const auto& [op, thread] : steps)
        EXPECT_NE(thread, QThread::currentThread()) << "step " << int(op) << " ran on the loop";
}

TEST(JsonFileThreads, TheLoopTurnsWhileAWriteIsOnTheDisk)
{
    QTemporaryDir dir;
    auto fs = std::make_shared<FaultyFileSystem>();
    std::atomic<bool> entered = false;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The write step stands for a slow disk: it holds until the test lets it go (or a minute passes).
    fs->beforeNth(Op::write, 1, [&entered, released] {
        entered = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection); // wakes the loop
        released.wait_for(std::chrono::minutes(1));
    });
    JsonFile file(dir.filePath(QStringLiteral("doc.json")), 3, JsonFileOptions { fs, defaultDelay() });
    auto writing = file.write(Json::array({ "slow" }));
    // The loop takes the write to its file step and is then free while the step holds.
    QElapsedTimer waited;
    waited.start();
    while (!entered && !waited.hasExpired(60000))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    ASSERT_TRUE(entered);
    bool turned = false;
    QTimer::singleShot(0, [&turned] { turned = true; });
    testing::drainEvents();
    EXPECT_TRUE(turned);
    EXPECT_FALSE(QFile::exists(file.path()));
    release.set_value();
    waitForTask(std::move(writing));
    EXPECT_EQ(waitForTask(file.read()), Json::array({ "slow" }));
}

struct TemporariesTest : ::testing::Test {
    QTemporaryDir dir;
    QObject processes;
    QString path = dir.filePath(QStringLiteral("posts.json"));

    QString temporaryOf(qint64 pid, const char* random = "0a1b2c3d") const
    {
        return QStringLiteral("posts.json.%1-%2.tmp").arg(pid).arg(QString::fromLatin1(random));
    }
};

TEST_F(TemporariesTest, AWritersTemporaryNamesItsProcess)
{
    auto fs = std::make_shared<FaultyFileSystem>();
    testing::RecordingDelay delay;
    JsonFile file(path, 3, JsonFileOptions { fs, delay.delay() });
    waitForTask(file.write(Json::array({ 1 })));
    ASSERT_EQ(fs->renamedTemporaries().size(), 1u);
    const QString name = QFileInfo(fs->renamedTemporaries()[0]).fileName();
    const auto match
        = QRegularExpression(QStringLiteral("\\Aposts\\.json\\.([0-9]+)-[0-9a-f]{8}\\.tmp\\z")).match(name);
    ASSERT_TRUE(match.hasMatch()) << name.toStdString();
    EXPECT_EQ(match.captured(1).toLongLong(), QCoreApplication::applicationPid());
}

TEST_F(TemporariesTest, OnlyTemporariesOfWritersThatAreGoneAreRemoved)
{
    const qint64 dead = endedProcessId(&processes);
    QProcess* live
        = startHelper(&processes, { QStringLiteral("hold"), dir.filePath(QStringLiteral("elsewhere/x.json")) });
    const qint64 self = QCoreApplication::applicationPid();
    struct Case {
        QString name;
        bool removed;
    };
    const Case cases[] = {
        { temporaryOf(dead), true },
        { temporaryOf(dead, "ffffffff"), true },
        { temporaryOf(live->processId()), false }, // a writer in the middle of its write
        { temporaryOf(self), false }, // this process's own writers
        { QStringLiteral("posts.json"), false },
        { QStringLiteral("posts.json.lock"), false },
        { QStringLiteral("posts.json.tmp"), false }, // no writer named: whose it is cannot be told
        { QStringLiteral("accounts.json.%1-0a1b2c3d.tmp").arg(dead), false }, // another document's
        { temporaryOf(dead, "0A1B2C3D"), false },
        { temporaryOf(dead, "0a1b2c3"), false },
        { temporaryOf(dead, "0a1b2c3d4"), false },
        { temporaryOf(dead) + QStringLiteral(".bak"), false },
        { QStringLiteral("posts.json.-0a1b2c3d.tmp"), false },
        { QStringLiteral("posts.json.0-0a1b2c3d.tmp"), false },
        { QStringLiteral("posts.json.-1-0a1b2c3d.tmp"), false },
        { QStringLiteral("posts.json.99999999999999999999-0a1b2c3d.tmp"), false },
        { QStringLiteral("posts.json.x%1-0a1b2c3d.tmp").arg(dead), false },
    };
    QStringList kept;
    for (const Case& c : cases) {
        putFile(dir.filePath(c.name), "half a document");
        if (!c.removed)
            kept.push_back(c.name);
    }
    kept.sort();
    FaultyFileSystem fs;
    JsonFile::removeStaleTemporaries(fs, path);
    EXPECT_EQ(filesIn(dir.path()), kept);
    live->closeWriteChannel();
    EXPECT_TRUE(live->waitForFinished(60000));
}

TEST_F(TemporariesTest, OpeningADocumentRemovesWhatACrashedWriterLeftAndSparesALiveOne)
{
    // A writer that dies between writing its temporary and the rename.
    QProcess* crashed = startHelper(&processes, { QStringLiteral("crash"), path });
    ASSERT_TRUE(crashed->waitForFinished(60000));
    ASSERT_EQ(crashed->exitCode(), 3);
    ASSERT_EQ(filesIn(dir.path()).size(), 1) << "the crashed writer's temporary";
    const QString left = filesIn(dir.path())[0];
    // A writer of the same document that is in the middle of its write.
    QProcess* live = startHelper(&processes, { QStringLiteral("hold"), path });
    ASSERT_TRUE(live->waitForReadyRead(60000));
    ASSERT_EQ(live->readLine().trimmed(), QByteArray("written"));
    QStringList during = filesIn(dir.path());
    during.removeOne(left);
    ASSERT_EQ(during.size(), 1) << "the live writer's temporary";
    const QString liveTemporary = during[0];

    // This process opens the document: the crashed writer's temporary goes, the live one's stays.
    JsonFile file(path, 3);
    waitForTask(file.write(Json::array({ "ours" })));
    EXPECT_EQ(filesIn(dir.path()), (QStringList { QStringLiteral("posts.json"), liveTemporary }));
    EXPECT_EQ(waitForTask(file.read()), Json::array({ "ours" }));

    // The live writer finishes its write as if nothing had happened.
    live->closeWriteChannel();
    ASSERT_TRUE(live->waitForFinished(60000));
    EXPECT_EQ(live->exitCode(), 0);
    EXPECT_EQ(filesIn(dir.path()), QStringList { QStringLiteral("posts.json") });
    EXPECT_EQ(waitForTask(file.read()), Json::array({ "hold" }));
}

TEST_F(TemporariesTest, ADocumentOfJustNullReadsAsNone)
{
    // Like a missing or blank one, a document holding only null has no value, and every store over it
    // starts empty; anything else that is not a list still fails.
    JsonFile file(path, 3);
    for (const char* text : { "null", "  null\n", "\tnull " }) {
        SCOPED_TRACE(text);
        putFile(path, text);
        EXPECT_EQ(waitForTask(file.read()), std::nullopt);
    }
    putFile(path, "nul");
    EXPECT_THROW(waitForTask(file.read()), JsonReadException);
    putFile(path, "[null]");
    EXPECT_EQ(waitForTask(file.read()), Json::array({ nullptr }));

    // The stores over such a document start empty, and their first change writes a list.
    putFile(path, "null");
    JsonPostRepository posts(std::make_shared<JsonFile>(path, 20));
    EXPECT_TRUE(waitForTask(posts.all()).isEmpty());
    Post p;
    p.id = QStringLiteral("p1");
    waitForTask(posts.upsert(std::make_shared<const Post>(p)));
    EXPECT_EQ(waitForTask(file.read())->size(), 1u);

    const QString accountsPath = dir.filePath(QStringLiteral("accounts.json"));
    putFile(accountsPath, "null\n");
    JsonAccountRepository accounts(std::make_shared<JsonFile>(accountsPath, 20));
    EXPECT_TRUE(waitForTask(accounts.all()).isEmpty());
}

void setModified(const QString& path, const QDateTime& when)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// The document's lock held by a process of its own, as the background task holds it, with a lock file
// that looks ten minutes old, or ten minutes ahead (the clock went back). "bare": the holder's native
// locks do not reach this process, as over a network file system.
TEST_F(TemporariesTest, ALiveHolderOfTheDocumentsLockKeepsItHoweverOldItsFileLooks)
{
    const QString lockPath = path + QStringLiteral(".lock");
    const QString releasedMark = lockPath + QStringLiteral(".released");
    const struct {
        const char* mode;
        qint64 offsetSeconds;
    } cases[] = { { "native", -600 }, { "bare", -600 }, { "bare", 600 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.offsetSeconds));
        QFile::remove(releasedMark);
        QProcess* holder = startHelper(&processes, { QStringLiteral("lock"), lockPath, QString::fromLatin1(c.mode) });
        ASSERT_TRUE(holder->waitForReadyRead(testing::processHangLimitMs));
        ASSERT_EQ(holder->readLine().trimmed(), QByteArray("locked"));
        setModified(lockPath, QDateTime::currentDateTimeUtc().addSecs(c.offsetSeconds));

        {
            QLockFile lock(lockPath);
            LockTaker taker(lock, std::chrono::hours(1));
            EXPECT_FALSE(taker.tryTake());
            EXPECT_EQ(taker.error(), QLockFile::LockFailedError);
        }

        // A read-modify-write of the document waits until the holder lets go.
        JsonFile file(path, 3);
        bool ran = false;
        bool afterRelease = false;
        std::function<QCoro::Task<void>()> body = [&]() -> QCoro::Task<void> {
            afterRelease = QFile::exists(releasedMark);
            ran = true;
            co_return;
        };
        auto running = file.exclusive(std::move(body));
        // A body that started now would have broken the lock; a correct one waits whatever this takes.
        testing::waitUntil([&] { return ran; }, std::chrono::milliseconds(300));
        holder->closeWriteChannel();
        waitForTask(std::move(running));
        EXPECT_TRUE(afterRelease) << "the body ran while the holder still held the lock";
        // The loop may have seen it end already.
        ASSERT_TRUE(holder->state() == QProcess::NotRunning || holder->waitForFinished(testing::processHangLimitMs));
        EXPECT_EQ(holder->exitCode(), 0);
    }

    // A holder that was killed leaves its file; the next read-modify-write takes over from it at once,
    // however fresh its file is.
    QProcess* killed = startHelper(&processes, { QStringLiteral("lock"), lockPath, QStringLiteral("bare") });
    ASSERT_TRUE(killed->waitForReadyRead(testing::processHangLimitMs));
    ::kill(static_cast<pid_t>(killed->processId()), SIGKILL);
    ASSERT_TRUE(killed->waitForFinished(testing::processHangLimitMs));
    ASSERT_TRUE(QFile::exists(lockPath));
    setModified(lockPath, QDateTime::currentDateTimeUtc());
    JsonFile file(path, 3);
    bool ran = false;
    std::function<QCoro::Task<void>()> body = [&ran]() -> QCoro::Task<void> {
        ran = true;
        co_return;
    };
    waitForTask(file.exclusive(std::move(body)));
    EXPECT_TRUE(ran);
}

// A file is read whole whatever its size beside the buffer the read starts with; a missing one is none.
// Whole or in pieces: a read in pieces gives the file's bytes in order, none more than the piece size,
// then an empty piece, both from the machine's file system and from one that reads only whole files.
TEST(LocalFileSystem, ReadsFilesWholeAtEverySize)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::shared_ptr<FileSystem> fs = localFileSystem();
    const std::shared_ptr<FileSystem> wholeOnly = std::make_shared<testing::FaultyFileSystem>();
    const auto inPieces = [](FileSystem& from, const QString& path, qsizetype pieceSize) -> std::optional<QByteArray> {
        const std::unique_ptr<FileReading> reading = from.readInPieces(path, pieceSize);
        if (!reading)
            return std::nullopt;
        QByteArray all;
        for (QByteArray piece = reading->next(); !piece.isEmpty(); piece = reading->next()) {
            EXPECT_LE(piece.size(), pieceSize);
            all += piece;
        }
        EXPECT_TRUE(reading->next().isEmpty());
        return all;
    };
    for (const qsizetype size : { 0, 1, 65535, 65536, 65537, 131072, (3 << 20) + 7 }) {
        SCOPED_TRACE(size);
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = static_cast<char>('a' + i % 23);
        const QString path = dir.filePath(QStringLiteral("f%1").arg(size));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), size);
        file.close();
        const std::optional<QByteArray> read = fs->readAll(path);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, bytes);
        for (const qsizetype pieceSize : { qsizetype(1) << 10, qsizetype(64) << 10, qsizetype(1) << 20 }) {
            if (size > (1 << 20) && pieceSize < (64 << 10))
                continue;
            EXPECT_EQ(inPieces(*fs, path, pieceSize), bytes);
            EXPECT_EQ(inPieces(*wholeOnly, path, pieceSize), bytes);
        }
    }
    EXPECT_FALSE(fs->readAll(dir.filePath(QStringLiteral("missing"))).has_value());
    EXPECT_FALSE(inPieces(*fs, dir.filePath(QStringLiteral("missing")), 4096).has_value());
    EXPECT_FALSE(inPieces(*wholeOnly, dir.filePath(QStringLiteral("missing")), 4096).has_value());
}

// Descriptors of this process open on files of `folder`, by what they name ("... (deleted)" for a file
// removed while open).
QStringList descriptorsInto(const QString& folder)
{
    QStringList out;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& name : descriptors.entryList(QDir::Files | QDir::System)) {
        const QString target = QFileInfo(descriptors.filePath(name)).symLinkTarget();
        if (target.startsWith(folder))
            out.push_back(target);
    }
    return out;
}

// A rename replaces whatever the target is, in one step, without ever waiting on it (a pipe), and the file
// it replaced is let go of once the storage's release thread is done: no descriptor of it is left.
TEST(LocalFileSystem, ARenameReplacesItsTargetAndLetsGoOfTheFileItReplaced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    const std::shared_ptr<FileSystem> fs = localFileSystem();
    const QString aside = folder + QStringLiteral("/aside");
    putFile(aside, "kept");
    struct Case {
        const char* name;
        std::function<void(const QString& target)> make;
    };
    const std::vector<Case> cases {
        { "missing", [](const QString&) {} },
        { "file", [](const QString& target) { putFile(target, QByteArray(1 << 20, 'o')); } },
        { "empty file", [](const QString& target) { putFile(target, QByteArray()); } },
        { "link", [aside](const QString& target) { ASSERT_TRUE(QFile::link(aside, target)); } },
        { "pipe", [](const QString& target) { ASSERT_EQ(::mkfifo(QFile::encodeName(target).constData(), 0600), 0); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = folder + u'/' + QString::fromLatin1(c.name);
        c.make(target);
        fs->writeDurably(target + QStringLiteral(".tmp"), "new");
        fs->rename(target + QStringLiteral(".tmp"), target);
        EXPECT_EQ(fs->readAll(target).value_or(QByteArray()), QByteArray("new"));
        EXPECT_FALSE(QFileInfo(target).isSymLink());
    }
    EXPECT_EQ(fs->readAll(aside).value_or(QByteArray()), QByteArray("kept"));
    storageReleasePool()->waitForDone();
    EXPECT_EQ(descriptorsInto(folder), QStringList());
}

} // namespace
} // namespace pelmora
