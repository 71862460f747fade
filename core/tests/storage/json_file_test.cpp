#include "storage/json_file.h"

#include "faulty_file_system.h"
#include "recording_delay.h"
#include "wait_for.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::FaultyFileSystem;
using testing::RecordingDelay;
using testing::waitForTask;
using Op = FaultyFileSystem::Op;

std::vector<std::chrono::milliseconds> growingWaits(int count)
{
    std::vector<std::chrono::milliseconds> out;
    for (int n = 0; n < count; ++n)
        out.push_back(std::chrono::milliseconds(std::min(100 * (n + 1), 2000)));
    return out;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

void putFileIn(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

struct JsonFileTest : ::testing::Test {
    QTemporaryDir dir;
    std::shared_ptr<FaultyFileSystem> fs = std::make_shared<FaultyFileSystem>();
    RecordingDelay delay;

    QString pathOf(const QString& name) const { return dir.filePath(name); }
    std::unique_ptr<JsonFile> file(const QString& name, int attempts)
    {
        return std::make_unique<JsonFile>(pathOf(name), attempts, JsonFile::Options { fs, delay.delay() });
    }
};

TEST_F(JsonFileTest, WritesTheStoredFormIntoMissingFoldersAndReadsItBack)
{
    auto f = std::make_unique<JsonFile>(
        dir.filePath(QStringLiteral("a/b/posts.json")), 20, JsonFile::Options { fs, delay.delay() });
    Json value = Json::array({ Json { { "id", "p1" }, { "text", "Grüße 🌅" }, { "tags", Json::array() } } });
    waitForTask(f->write(value));
    EXPECT_EQ(fileBytes(f->path()),
        QByteArray("[\n  {\n    \"id\": \"p1\",\n    \"text\": \"Grüße 🌅\",\n"
                   "    \"tags\": []\n  }\n]"));
    EXPECT_EQ(waitForTask(f->read()), value);
    // Nothing but the document is left in the folder: the temporary was renamed into place.
    EXPECT_EQ(
        QDir(dir.filePath(QStringLiteral("a/b"))).entryList(QDir::Files), QStringList { QStringLiteral("posts.json") });
}

TEST_F(JsonFileTest, TheValueIsEncodedWhenTheWriteIsAsked)
{
    // The first write holds the queue (its write step fails once and waits), so the second one is queued
    // while the caller changes the value afterwards.
    auto f = file(QStringLiteral("doc.json"), 3);
    fs->failNth(Op::write, 1);
    Json value = Json { { "n", 1 } };
    auto first = f->write(value);
    value["n"] = 2;
    auto second = f->write(value);
    value["n"] = 3;
    waitForTask(std::move(first));
    waitForTask(std::move(second));
    EXPECT_EQ(waitForTask(f->read()), (Json { { "n", 2 } }));
}

// A text made where it is written: made once, on a storage thread, and written again as made when its first
// attempt fails; a maker that throws leaves the document as it was and fails the write with what it threw.
TEST_F(JsonFileTest, AWriteOfAMadeTextMakesItOnceAndRetriesItAsMade)
{
    auto f = file(QStringLiteral("posts.json"), 20);
    putFileIn(f->path(), "[]");
    const Qt::HANDLE loop = QThread::currentThreadId();
    auto makes = std::make_shared<std::atomic<int>>(0);
    auto offLoop = std::make_shared<std::atomic<bool>>(true);
    fs->failNth(Op::rename, 1);
    auto make = [makes, offLoop, loop] {
        ++*makes;
        if (QThread::currentThreadId() == loop)
            *offLoop = false;
        return QByteArray("[\n  1\n]");
    };
    waitForTask(f->writeMadeLast(make, {}));
    EXPECT_EQ(fileBytes(f->path()), QByteArray("[\n  1\n]"));
    EXPECT_EQ(makes->load(), 1);
    EXPECT_TRUE(offLoop->load());
    EXPECT_EQ(delay.waits(), growingWaits(1));

    const int writes = fs->calls(Op::write);
    EXPECT_THROW(waitForTask(f->writeMadeLast([]() -> QByteArray { throw std::runtime_error("not made"); }, {})),
        std::runtime_error);
    EXPECT_EQ(fs->calls(Op::write), writes);
    EXPECT_EQ(fileBytes(f->path()), QByteArray("[\n  1\n]"));
}

TEST_F(JsonFileTest, MissingOrBlankFilesReadAsNone)
{
    auto f = file(QStringLiteral("doc.json"), 3);
    EXPECT_EQ(waitForTask(f->read()), std::nullopt);
    EXPECT_EQ(f->stamp(), std::nullopt);
    putFileIn(f->path(), " \n\t \r\n");
    EXPECT_EQ(waitForTask(f->read()), std::nullopt);
    EXPECT_TRUE(f->stamp().has_value());
}

TEST_F(JsonFileTest, InvalidJsonFailsAtOnceWithoutAnotherAttempt)
{
    auto f = file(QStringLiteral("posts.json"), 20);
    putFileIn(f->path(), "[{\"id\": ");
    EXPECT_THROW(waitForTask(f->read()), JsonReadException);
    EXPECT_EQ(fs->calls(Op::read), 1);
    EXPECT_TRUE(delay.waits().empty());
}

// Each error kind the file system can report is retried, for each step of a write.
struct WriteFault {
    Op op;
    FileSystemErrorKind kind;
};

class JsonFileWriteFaults : public JsonFileTest, public ::testing::WithParamInterface<WriteFault> { };

TEST_P(JsonFileWriteFaults, AFailingStepIsRetriedAfterAWait)
{
    auto f = file(QStringLiteral("accounts.json"), 20);
    fs->failNth(GetParam().op, 1, GetParam().kind);
    fs->failNth(GetParam().op, 2, GetParam().kind);
    waitForTask(f->write(Json::array({ 1, 2 })));
    EXPECT_EQ(waitForTask(f->read()), Json::array({ 1, 2 }));
    EXPECT_EQ(delay.waits(), growingWaits(2));
}

INSTANTIATE_TEST_SUITE_P(EveryStepAndKind, JsonFileWriteFaults,
    ::testing::Values(WriteFault { Op::createFolders, FileSystemErrorKind::generic },
        WriteFault { Op::write, FileSystemErrorKind::generic },
        WriteFault { Op::write, FileSystemErrorKind::accessDenied },
        WriteFault { Op::write, FileSystemErrorKind::notFound },
        WriteFault { Op::rename, FileSystemErrorKind::alreadyExists },
        WriteFault { Op::rename, FileSystemErrorKind::accessDenied },
        WriteFault { Op::rename, FileSystemErrorKind::notFound }));

TEST_F(JsonFileTest, AttemptLimitsAndWaitsPerDocument)
{
    struct Case {
        int attempts;
        std::vector<std::chrono::milliseconds> waits;
    };
    // 20 attempts: 100 … 1900 ms (19 waits); 3 attempts: 100 and 200 ms.
    for (const Case& c : { Case { 20, growingWaits(19) }, Case { 3, { 100ms, 200ms } } }) {
        SCOPED_TRACE(c.attempts);
        fs->heal();
        auto f = file(QStringLiteral("doc-%1.json").arg(c.attempts), c.attempts);
        putFileIn(f->path(), "[\"old\"]");
        const int renamesBefore = fs->calls(Op::rename);
        const size_t waitsBefore = delay.waits().size();
        fs->failFrom(Op::rename, renamesBefore + 1, FileSystemErrorKind::accessDenied);
        try {
            waitForTask(f->write(Json::array({ "new" })));
            ADD_FAILURE() << "the write should fail";
        } catch (const FileSystemException& e) {
            EXPECT_EQ(e.kind(), FileSystemErrorKind::accessDenied);
        }
        EXPECT_EQ(fs->calls(Op::rename) - renamesBefore, c.attempts);
        EXPECT_EQ(std::vector(delay.waits().begin() + static_cast<long>(waitsBefore), delay.waits().end()), c.waits);
        // The document keeps its whole previous content and no temporary is left beside it.
        EXPECT_EQ(fileBytes(f->path()), QByteArray("[\"old\"]"));
        EXPECT_FALSE(QFile::exists(fs->renamedTemporaries().back()));
    }
}

TEST_F(JsonFileTest, TheWaitIsCappedAtTwoSeconds)
{
    EXPECT_EQ(JsonFile::retryWait(0), 100ms);
    EXPECT_EQ(JsonFile::retryWait(18), 1900ms);
    EXPECT_EQ(JsonFile::retryWait(19), 2000ms);
    EXPECT_EQ(JsonFile::retryWait(40), 2000ms);
}

TEST_F(JsonFileTest, AnErrorThatIsNotOfTheFileSystemFailsAtOnce)
{
    auto f = file(QStringLiteral("posts.json"), 20);
    fs->failNthWithOther(Op::write, 1);
    EXPECT_THROW(waitForTask(f->write(Json::array())), std::runtime_error);
    EXPECT_EQ(fs->calls(Op::write), 1);
    EXPECT_TRUE(delay.waits().empty());
}

TEST_F(JsonFileTest, AFailedWriteDoesNotBlockTheNext)
{
    auto f = file(QStringLiteral("sign-in-status.json"), 3);
    fs->failFrom(Op::write, 1);
    auto first = f->write(Json { { "a", 1 } });
    EXPECT_THROW(waitForTask(std::move(first)), FileSystemException);
    fs->heal();
    waitForTask(f->write(Json { { "b", 2 } }));
    EXPECT_EQ(waitForTask(f->read()), (Json { { "b", 2 } }));
}

TEST_F(JsonFileTest, WritesRunOneAtATimeInCallOrder)
{
    auto f = file(QStringLiteral("doc.json"), 20);
    // The first write's first attempt fails and waits; the second must not overtake it.
    fs->failNth(Op::rename, 1);
    auto a = f->write(Json { { "v", "a" } });
    auto b = f->write(Json { { "v", "b" } });
    waitForTask(std::move(b));
    waitForTask(std::move(a));
    EXPECT_EQ(waitForTask(f->read()), (Json { { "v", "b" } }));
    EXPECT_EQ(fs->calls(Op::rename), 3);
}

TEST_F(JsonFileTest, ReadsRetryFileSystemErrorsUpToTwentyAttempts)
{
    auto f = file(QStringLiteral("quota.json"), 3);
    putFileIn(f->path(), "[1]");
    fs->failNth(Op::read, 1, FileSystemErrorKind::accessDenied);
    fs->failNth(Op::read, 2, FileSystemErrorKind::notFound);
    EXPECT_EQ(waitForTask(f->read()), Json::array({ 1 }));
    EXPECT_EQ(delay.waits(), growingWaits(2));

    // Whatever the write attempts of the document, a read gives up after 20 attempts.
    fs->failFrom(Op::read, fs->calls(Op::read) + 1, FileSystemErrorKind::generic);
    const int before = fs->calls(Op::read);
    EXPECT_THROW(waitForTask(f->read()), FileSystemException);
    EXPECT_EQ(fs->calls(Op::read) - before, 20);
    EXPECT_EQ(delay.waits().size(), 2u + 19u);
}

TEST_F(JsonFileTest, TheStampRevealsAWriteByAnotherWriter)
{
    auto f = file(QStringLiteral("posts.json"), 20);
    waitForTask(f->write(Json::array({ 1 })));
    const auto before = f->stamp();
    ASSERT_TRUE(before);
    EXPECT_EQ(f->stamp(), before);
    // Another writer puts a document of another size in place.
    JsonFile other(f->path(), 20);
    waitForTask(other.write(Json::array({ 1, 2, 3 })));
    EXPECT_NE(f->stamp(), before);
}

TEST_F(JsonFileTest, ExclusiveBodiesOfTwoFilesOverOneDocumentDoNotOverlap)
{
    // Two JsonFiles over one path in one process (as the application and a background task's
    // container may be): each appends under the lock, so no append is lost.
    JsonFile a(pathOf(QStringLiteral("journal.json")), 3);
    JsonFile b(pathOf(QStringLiteral("journal.json")), 3);
    auto append = [](JsonFile& file, int value) {
        return file.exclusive([&file, value]() -> QCoro::Task<void> {
            std::optional<Json> doc = co_await file.read();
            Json list = doc ? *doc : Json::array();
            co_await testing::nextLoopTurn(); // give the other writer every chance to interleave
            list.push_back(value);
            co_await file.write(list);
        });
    };
    std::vector<QCoro::Task<void>> tasks;
    for (int i = 0; i < 5; ++i) {
        tasks.push_back(append(a, i));
        tasks.push_back(append(b, 100 + i));
    }
    for (auto& t : tasks)
        waitForTask(std::move(t));
    const Json doc = *waitForTask(a.read());
    EXPECT_EQ(doc.size(), 10u);
}

// A body's last write lets the lock go in its own storage job, after `then` has had its last look: another
// writer takes it while the body still runs. A write that fails keeps it until the body returns.
TEST_F(JsonFileTest, ABodysLastWriteLetsTheLockGoInItsOwnJob)
{
    const struct {
        const char* what;
        int failedWrites; // of the 3 attempts
        bool written;
    } cases[] = {
        { "written at the second attempt", 1, true },
        { "every attempt failing", 3, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString::fromLatin1(c.what).replace(u' ', u'-') + QStringLiteral(".json");
        auto a = file(name, 3);
        JsonFile b(a->path(), 3);
        const QString lock = a->path() + QStringLiteral(".lock");
        for (int n = 1; n <= c.failedWrites; ++n)
            fs->failNth(Op::write, fs->calls(Op::write) + n);
        auto thens = std::make_shared<std::atomic<int>>(0);
        auto lockedInThen = std::make_shared<std::atomic<bool>>(false);
        bool heldAfter = false;
        bool otherRan = false;
        bool failed = false;
        auto body = [&, a = a.get()]() -> QCoro::Task<void> {
            auto then = [thens, lockedInThen, lock] {
                ++*thens;
                *lockedInThen = QFile::exists(lock);
            };
            try {
                co_await a->writeMadeLast([] { return QByteArray("[\n  1\n]"); }, std::move(then));
            } catch (const FileSystemException&) {
                failed = true;
            }
            heldAfter = QFile::exists(lock);
            if (!failed) {
                // The other writer's whole read-modify-write runs inside this body.
                co_await b.exclusive([&otherRan]() -> QCoro::Task<void> {
                    otherRan = true;
                    co_return;
                });
            }
        };
        waitForTask(a->exclusive(body));
        EXPECT_EQ(failed, !c.written);
        EXPECT_EQ(thens->load(), c.written ? 1 : 0);
        EXPECT_EQ(lockedInThen->load(), c.written);
        EXPECT_EQ(heldAfter, !c.written);
        EXPECT_EQ(otherRan, c.written);
        EXPECT_FALSE(QFile::exists(lock));
        EXPECT_EQ(QFile::exists(a->path()), c.written);
    }
}

QProcess* startHelper(QObject* parent, const QString& path, const QString& tag, int count, const QString& mode)
{
    auto* p = new QProcess(parent);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QStringLiteral(PELMORA_STORAGE_WRITER_HELPER), { path, tag, QString::number(count), mode });
    EXPECT_TRUE(p->waitForStarted(testing::processHangLimitMs));
    return p;
}

TEST_F(JsonFileTest, TwoProcessesAppendingUnderTheLockLoseNothing)
{
    const QString path = pathOf(QStringLiteral("accounts.json"));
    QObject parent;
    QProcess* one = startHelper(&parent, path, QStringLiteral("one"), 40, QStringLiteral("rmw"));
    QProcess* two = startHelper(&parent, path, QStringLiteral("two"), 40, QStringLiteral("rmw"));
    ASSERT_TRUE(one->waitForFinished(testing::processHangLimitMs));
    ASSERT_TRUE(two->waitForFinished(testing::processHangLimitMs));
    EXPECT_EQ(one->exitCode(), 0);
    EXPECT_EQ(two->exitCode(), 0);
    JsonFile f(path, 20);
    const Json doc = *waitForTask(f.read());
    ASSERT_TRUE(doc.is_array());
    EXPECT_EQ(doc.size(), 80u);
    // Each writer's own items are there, in its own order.
    for (const char* tag : { "one", "two" }) {
        int next = 0;
        for (const auto& item : doc) {
            if (item.get<std::string>().starts_with(tag)) {
                EXPECT_EQ(item, std::string(tag) + "-" + std::to_string(next++));
            }
        }
        EXPECT_EQ(next, 40);
    }
}

TEST_F(JsonFileTest, TwoProcessesWritingOneDocumentLeaveAWholeValidDocument)
{
    const QString path = pathOf(QStringLiteral("posts.json"));
    QObject parent;
    QProcess* one = startHelper(&parent, path, QStringLiteral("one"), 15, QStringLiteral("plain"));
    QProcess* two = startHelper(&parent, path, QStringLiteral("two"), 15, QStringLiteral("plain"));
    // While they write, every read sees a whole document of one writer's round.
    JsonFile reader(path, 20);
    int reads = 0;
    const QDeadlineTimer hang(testing::processHangLimitMs);
    while (one->state() != QProcess::NotRunning || two->state() != QProcess::NotRunning) {
        ASSERT_FALSE(hang.hasExpired()) << "the writers did not finish";
        if (std::optional<Json> doc = waitForTask(reader.read())) {
            ASSERT_EQ(doc->size(), 2000u);
            const Json& first = doc->front();
            EXPECT_EQ(doc->back()["writer"], first["writer"]);
            EXPECT_EQ(doc->back()["round"], first["round"]);
            ++reads;
        }
        // Reads are spaced a little, so that the writers get the processor; each ends early when its writer does.
        one->waitForFinished(5);
        two->waitForFinished(5);
    }
    EXPECT_EQ(one->exitCode(), 0);
    EXPECT_EQ(two->exitCode(), 0);
    const Json doc = *waitForTask(reader.read());
    ASSERT_EQ(doc.size(), 2000u);
    EXPECT_EQ(doc.back()["round"], 14);
    // No writer's temporary is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("posts.json") });
    Q_UNUSED(reads);
}

} // namespace
} // namespace pelmora
