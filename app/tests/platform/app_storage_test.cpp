/*
 * Tests the application's storage layer on real files in a temporary folder, with injected
 * file-system failures and simulated time. The fixture builds a chain: calls from the opened
 * storage go first to the FaultyFileSystem, which can fail them, then to the
 * WriteLoggingFileSystem, which records finished writes, then to the local disk. Tests prepare and
 * inspect files directly on disk, outside that chain, so their own access does not disturb the
 * call counts. The media functions that take a plain path, and the IoStorage built by hand, are
 * not given the chain either. Storage work comes back as tasks, and a test must wait for a task
 * before it checks the result.
 */
#include "platform/app_storage.h"

#include "faulty_file_system.h"
#include "file_modes.h"
#include "platform/debug_console.h"
#include "platform/storage_maintenance.h"
#include "platform_test_files.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <vector>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::entryExists;
using testing::FaultyFileSystem;
using testing::fileBytes;
using testing::makeLink;
using testing::modeOf;
using testing::PermissiveUmask;
using testing::putFile;
using testing::setMode;
using testing::VirtualTime;
using testing::waitForTask;
using Op = FaultyFileSystem::Op;

// Remembers what reached the disk, in order, so a test can see the order of completed writes.
class WriteLoggingFileSystem final : public FileSystem {
public:
    std::optional<FileStamp> stamp(const QString& path) override { return m_real->stamp(path); }
    std::optional<QByteArray> readAll(const QString& path) override { return m_real->readAll(path); }
    void createFolders(const QString& path) override { m_real->createFolders(path); }
    // The one operation that does more than forward. The real write runs first, so if it throws,
    // nothing is recorded and the list holds completed writes only. The lock is taken after the
    // write, so it covers the list and not the slow disk access.
    void writeDurably(const QString& path, const QByteArray& bytes) override
    {
        m_real->writeDurably(path, bytes);
        const std::lock_guard guard(m_mutex);
        m_written.push_back(bytes);
    }
    void appendDurably(const QString& path, const QByteArray& bytes) override { m_real->appendDurably(path, bytes); }
    void rename(const QString& from, const QString& to) override { m_real->rename(from, to); }
    void remove(const QString& path) override { m_real->remove(path); }
    QStringList fileNames(const QString& folder) override { return m_real->fileNames(folder); }
    void restrictToOwner(const QString& path) override { m_real->restrictToOwner(path); }

    std::vector<QByteArray> written() const
    {
        // Returns a copy made under the lock, so the caller can examine it while later writes may
        // still be adding to the list.
        const std::lock_guard guard(m_mutex);
        return m_written;
    }

private:
    std::shared_ptr<FileSystem> m_real = localFileSystem();
    // Mutable so that the const accessor can lock it too.
    mutable std::mutex m_mutex;
    std::vector<QByteArray> m_written;
};

// The member order matters: root is derived from dir, and fs wraps disk, so each must be declared
// after what it uses. GoogleTest builds a new fixture for each test, so call counts, waits and
// files never carry over.
struct AppStorageTest : ::testing::Test {
    QTemporaryDir dir;
    // A subfolder that does not exist yet, so opening has to create it. It also leaves room in
    // dir, beside the data folder, for files that count as outside.
    QString root = dir.filePath(QStringLiteral("data"));
    VirtualTime time;
    std::shared_ptr<WriteLoggingFileSystem> disk = std::make_shared<WriteLoggingFileSystem>();
    std::shared_ptr<FaultyFileSystem> fs = std::make_shared<FaultyFileSystem>(disk);

    // The longest retry pause these tests expect is 1900 ms, below this limit, so retries run
    // through without the test having to end each pause by hand.
    AppStorageTest() { time.endWaitsUpTo(2000ms); }

    std::shared_ptr<AppStorage> open()
    {
        // Waits until opening has finished, so a test may look at the folder right after this
        // call. The storage gets the simulated delay together with the faulty file system; both
        // are needed to test retries without real waiting.
        return waitForTask(openAppStorage(root, JsonFileOptions { fs, time.delay() }));
    }
};

TEST_F(AppStorageTest, OpeningMakesTheMediaFolderAndNothingElse)
{
    const auto storage = open();
    EXPECT_EQ(storage->root(), root);
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/media")).isDir());
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { QStringLiteral("media") });
}

// Content that is not a complete JSON object gives an empty result, not an exception. The
// out-of-range case uses 1e400 because a double ends near 1.8e308. For nesting, 127 lists inside
// the outer object make 128 levels, which are still accepted, while 60000 lists must be turned
// down without exhausting the stack.
TEST_F(AppStorageTest, OnlyAWholeJsonObjectReadsAsADocument)
{
    const auto storage = open();
    const struct {
        const char* what;
        QByteArray content;
        std::optional<Json> expected;
    } cases[] = {
        { "an empty object", "{}", Json::object() },
        { "an object", R"({"b": 2, "a": [1, 2.0]})", Json::parse(R"({"b": 2, "a": [1, 2.0]})") },
        { "a list", "[]", std::nullopt },
        { "a number", "3", std::nullopt },
        { "a text", R"("x")", std::nullopt },
        { "null", "null", std::nullopt },
        { "an empty file", "", std::nullopt },
        { "text that is not JSON", "{\"a\": ", std::nullopt },
        { "bytes that are not UTF-8", "{\"a\": \"\xff\xfe\"}", std::nullopt },
        { "a number out of range", "{\"a\": 1, \"b\": 1e400}", std::nullopt },
        { "nesting at the limit", "{\"a\": " + QByteArray(127, '[') + QByteArray(127, ']') + "}",
            Json::parse("{\"a\": " + std::string(127, '[') + std::string(127, ']') + "}") },
        { "nesting past the limit", "{\"a\": " + QByteArray(60000, '[') + QByteArray(60000, ']') + "}", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        putFile(root + QStringLiteral("/doc.json"), c.content);
        const std::optional<Json> read = waitForTask(storage->readJson(QStringLiteral("doc.json")));
        // ASSERT ends the test on a mismatch, which keeps the lines below from dereferencing an
        // empty expected value.
        ASSERT_EQ(read.has_value(), c.expected.has_value());
        if (read) {
            EXPECT_EQ(*read, *c.expected);
            // Key order is kept as written.
            EXPECT_EQ(read->dump(), c.expected->dump());
        }
    }
    // A file that does not exist reads the same way as unusable content: no document and no error.
    EXPECT_FALSE(waitForTask(storage->readJson(QStringLiteral("never-written.json"))));
}

// Unlike writes, which are tried up to 20 times, a failed read is passed on at once. The single
// read call and the empty list of waits show that there was no retry, and the exception keeps an
// I/O failure distinct from a missing document.
TEST_F(AppStorageTest, AReadErrorReachesTheCallerWithoutAnotherAttempt)
{
    const auto storage = open();
    putFile(root + QStringLiteral("/settings.json"), "{}");
    fs->failNth(Op::read, 1, FileSystemErrorKind::accessDenied);
    EXPECT_THROW(waitForTask(storage->readJson(QStringLiteral("settings.json"))), FileSystemException);
    EXPECT_EQ(fs->calls(Op::read), 1);
    EXPECT_TRUE(time.waits().empty());
}

TEST_F(AppStorageTest, WritesTheObjectWithTwoSpaceIndentationAndTakesItAtTheCall)
{
    const auto storage = open();
    Json document = Json::parse(R"({"zeta": 1, "alpha": {"list": [true]}})");
    auto writing = storage->writeJson(QStringLiteral("settings.json"), document);
    // The task may not have written anything yet at this point, so the write has to work from the
    // value as it was when writeJson was called.
    document["zeta"] = 2; // changed after the call: stays out of the file
    waitForTask(std::move(writing));

    // The exact bytes matter: keys stay in the order given, with zeta before alpha, and there is
    // no newline at the end.
    EXPECT_EQ(fileBytes(root + QStringLiteral("/settings.json")),
        QByteArray("{\n  \"zeta\": 1,\n  \"alpha\": {\n    \"list\": [\n      true\n    ]\n  }\n}"));
    EXPECT_EQ(waitForTask(storage->readJson(QStringLiteral("settings.json"))),
        Json::parse(R"({"zeta": 1, "alpha": {"list": [true]}})"));
    // Nothing but the document is left beside it.
    EXPECT_EQ(QDir(root).entryList(QDir::Files), QStringList { QStringLiteral("settings.json") });
}

TEST_F(AppStorageTest, AValueThatIsNotAnObjectIsRefused)
{
    const auto storage = open();
    // Both the call and the wait are inside the expectation, so it holds whether the exception
    // comes from the call itself or from the task.
    EXPECT_THROW(waitForTask(storage->writeJson(QStringLiteral("x.json"), Json::array())), std::invalid_argument);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/x.json")));
}

// All three writes are started before the first wait, so they really queue up. The write calls
// then number 1 for the first, 2 to 21 for the second with its failed attempts, and 22 for the
// third. If the third overtook the retries, it would take one of the failing call numbers and the
// recorded order would change.
TEST_F(AppStorageTest, WritesOfOneNameRunInCallOrderAndAFailedOneDoesNotStopTheNext)
{
    const auto storage = open();
    // The second write fails at every one of its 20 attempts (write calls 2 to 21).
    for (int call = 2; call <= 21; ++call)
        fs->failNth(Op::write, call, FileSystemErrorKind::accessDenied);
    const QString name = QStringLiteral("composer.json");
    auto first = storage->writeJson(name, Json { { "n", 1 } });
    auto second = storage->writeJson(name, Json { { "n", 2 } });
    auto third = storage->writeJson(name, Json { { "n", 3 } });

    EXPECT_NO_THROW(waitForTask(std::move(first)));
    // A try block instead of EXPECT_THROW, because the kind of the exception is checked as well.
    try {
        waitForTask(std::move(second));
        ADD_FAILURE() << "the second write did not fail";
    } catch (const FileSystemException& e) {
        EXPECT_EQ(e.kind(), FileSystemErrorKind::accessDenied);
    }
    EXPECT_NO_THROW(waitForTask(std::move(third)));

    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma inside them would split the macro's arguments.
    EXPECT_EQ(waitForTask(storage->readJson(name)), (Json { { "n", 3 } }));
    const std::vector<QByteArray> written = disk->written();
    // Injected failures stop at the outer file system, so the disk saw only the first and third
    // writes. ASSERT also protects the indexing below.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_TRUE(written[0].contains("\"n\": 1"));
    EXPECT_TRUE(written[1].contains("\"n\": 3"));
    EXPECT_EQ(fs->calls(Op::write), 22);
}

// The pause after attempt n is 100 ms times n, and there is none after the last attempt. Twenty
// attempts therefore give 19 pauses, 100 ms to 1900 ms, and 100 × (1 + 2 + ... + 19) = 19000 ms,
// the 19 seconds checked on the simulated clock.
TEST_F(AppStorageTest, AWriteThatKeepsFailingWaitsLongerEachTimeAndGivesUpAfterTwentyAttempts)
{
    const auto storage = open();
    fs->failFrom(Op::write, 1);
    const DateTime start = time.now();

    EXPECT_THROW(waitForTask(storage->writeJson(QStringLiteral("settings.json"), Json::object())), FileSystemException);

    EXPECT_EQ(fs->calls(Op::write), 20);
    std::vector<std::chrono::milliseconds> expected;
    for (int n = 1; n <= 19; ++n)
        expected.push_back(std::chrono::milliseconds(100 * n));
    EXPECT_EQ(time.waits(), expected);
    EXPECT_EQ(time.now().difference(start), std::chrono::seconds(19));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/settings.json")));

    // The next write of the name runs as usual.
    fs->heal();
    waitForTask(storage->writeJson(QStringLiteral("settings.json"), Json { { "ok", true } }));
    EXPECT_EQ(waitForTask(storage->readJson(QStringLiteral("settings.json"))), (Json { { "ok", true } }));
}

TEST_F(AppStorageTest, MediaFilesAreNamedByIdAndOneDottedExtension)
{
    const auto storage = open();
    const QString plain = waitForTask(storage->saveMedia(QStringLiteral("a1"), QStringLiteral("png"), "one"));
    const QString dotted = waitForTask(storage->saveMedia(QStringLiteral("a2"), QStringLiteral(".png"), "two"));
    EXPECT_EQ(plain, root + QStringLiteral("/media/a1.png"));
    EXPECT_EQ(dotted, root + QStringLiteral("/media/a2.png"));
    // Media is read back by the full path that saveMedia returned, not by its id.
    EXPECT_EQ(waitForTask(storage->readMedia(dotted)), QByteArray("two"));

    // Saving again under the same id replaces the file.
    waitForTask(storage->saveMedia(QStringLiteral("a1"), QStringLiteral("png"), "again"));
    EXPECT_EQ(fileBytes(plain), QByteArray("again"));

    // A missing media file is an error, whereas a missing JSON document is just an empty result.
    EXPECT_THROW(waitForTask(storage->readMedia(root + QStringLiteral("/media/missing.png"))), FileSystemException);
}

// What counts is where a path leads, not how it is spelled. A path can begin with the media folder
// and still leave it through ".." or through a linked parent folder, and a path containing ".."
// can still end up inside.
TEST_F(AppStorageTest, DeleteMediaActsOnlyOnFilesReallyInsideTheMediaFolder)
{
    const auto storage = open();
    const QString media = root + QStringLiteral("/media");
    const QString outside = dir.filePath(QStringLiteral("outside.txt"));
    const QString outsideFolder = dir.filePath(QStringLiteral("elsewhere"));
    putFile(root + QStringLiteral("/settings.json"), "{}");
    putFile(outside, "keep me");
    putFile(outsideFolder + QStringLiteral("/victim.png"), "keep me too");
    putFile(media + QStringLiteral("/kept.png"), "kept");
    putFile(media + QStringLiteral("/sub/deep.png"), "deep");
    makeLink(outsideFolder, media + QStringLiteral("/linked-folder"));
    // This link leads from the media folder back to the data folder, so media/up/settings.json is
    // really the settings file.
    makeLink(root, media + QStringLiteral("/up"));

    // These are the data folder's own document, the media folder in several spellings, escapes
    // through ".." and through links, a subfolder, a missing file, a file elsewhere and an empty
    // path. Folders are ignored even when they lie inside.
    const QString ignored[] = {
        root + QStringLiteral("/settings.json"),
        media,
        media + u'/',
        media + QStringLiteral("/."),
        media + QStringLiteral("/.."),
        media + QStringLiteral("/../settings.json"),
        media + QStringLiteral("/sub/../../settings.json"),
        media + QStringLiteral("/linked-folder/victim.png"),
        media + QStringLiteral("/up/settings.json"),
        media + QStringLiteral("/sub"),
        media + QStringLiteral("/missing.png"),
        outside,
        QString(),
    };
    for (const QString& path : ignored) {
        SCOPED_TRACE(qPrintable(path));
        // Refusal is silent: the task completes normally, so only the checks after the loop show
        // that nothing was removed.
        EXPECT_NO_THROW(waitForTask(storage->deleteMedia(path)));
    }
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/settings.json")));
    EXPECT_EQ(fileBytes(outside), QByteArray("keep me"));
    EXPECT_EQ(fileBytes(outsideFolder + QStringLiteral("/victim.png")), QByteArray("keep me too"));
    EXPECT_TRUE(QFileInfo(media).isDir());
    EXPECT_TRUE(QFileInfo(media + QStringLiteral("/sub")).isDir());
    EXPECT_TRUE(QFileInfo::exists(media + QStringLiteral("/kept.png")));

    // Really inside, however it is written.
    waitForTask(storage->deleteMedia(media + QStringLiteral("/sub/../kept.png")));
    EXPECT_FALSE(QFileInfo::exists(media + QStringLiteral("/kept.png")));
    waitForTask(storage->deleteMedia(media + QStringLiteral("/sub/deep.png")));
    EXPECT_FALSE(QFileInfo::exists(media + QStringLiteral("/sub/deep.png")));
}

// The counterpart to the linked folders above: links in the parent path are followed, but the last
// part of the path is not. Resolving it too would lead to the outside file instead of the entry to
// be removed.
TEST_F(AppStorageTest, DeletingALinkInTheMediaFolderRemovesTheLinkNeverItsTarget)
{
    const auto storage = open();
    const QString outside = dir.filePath(QStringLiteral("outside.png"));
    const QString link = root + QStringLiteral("/media/link.png");
    putFile(outside, "keep me");
    makeLink(outside, link);

    waitForTask(storage->deleteMedia(link));

    // QFileInfo::exists follows links and would also be false for a link left behind with its
    // target gone, so the entry itself is checked.
    EXPECT_FALSE(entryExists(link));
    EXPECT_EQ(fileBytes(outside), QByteArray("keep me"));
}

TEST_F(AppStorageTest, MediaBytesCountsOnlyThePlainFilesDirectlyInTheFolder)
{
    const auto storage = open();
    EXPECT_EQ(waitForTask(storage->mediaBytes()), 0);
    const QString media = root + QStringLiteral("/media");
    putFile(media + QStringLiteral("/a.png"), "123");
    putFile(media + QStringLiteral("/b.mp4"), "12345");
    putFile(media + QStringLiteral("/sub/c.png"), QByteArray(100, 'x'));
    putFile(dir.filePath(QStringLiteral("big.bin")), QByteArray(1000, 'x'));
    makeLink(dir.filePath(QStringLiteral("big.bin")), media + QStringLiteral("/link.bin"));
    // 3 + 5 bytes from the two plain files. The 100 bytes in the subfolder and the 1000 behind the
    // link stay out.
    EXPECT_EQ(waitForTask(storage->mediaBytes()), 8);

    // Built directly instead of through opening, so there is no media folder to measure; that
    // counts as 0, not as a failure.
    IoStorage withoutMedia(dir.filePath(QStringLiteral("nowhere")));
    EXPECT_EQ(waitForTask(withoutMedia.mediaBytes()), 0);
}

// These functions work from a path alone, without an opened storage. Here the data folder does not
// even exist at the start.
TEST_F(AppStorageTest, TheMediaFileFunctionsNameMeasureWriteAndDelete)
{
    EXPECT_EQ(
        newMediaFilePath(root, QStringLiteral("v1"), QStringLiteral("mp4")), root + QStringLiteral("/media/v1.mp4"));
    EXPECT_EQ(
        newMediaFilePath(root, QStringLiteral("v1"), QStringLiteral(".mp4")), root + QStringLiteral("/media/v1.mp4"));

    const QString path = newMediaFilePath(root, QStringLiteral("v1"), QStringLiteral("mp4"));
    // A missing file has length 0 and deleting it does nothing, so a length of 0 does not show
    // that a file is there.
    EXPECT_EQ(waitForTask(mediaFileLength(path)), 0);
    EXPECT_NO_THROW(waitForTask(deleteMediaFile(path)));

    writeMediaFileSync(path, "frames"); // the media folder does not exist yet
    EXPECT_EQ(fileBytes(path), QByteArray("frames"));
    EXPECT_EQ(waitForTask(mediaFileLength(path)), 6);
    EXPECT_EQ(waitForTask(mediaFileLength(root + QStringLiteral("/media"))), 0);
    waitForTask(deleteMediaFile(path));
    EXPECT_FALSE(QFileInfo::exists(path));
}

// Under a permissive umask, files and folders made with default modes would be open to other
// users, so the 0600 and 0700 below have to come from the storage code. The umask must be in place
// before opening, which already creates folders.
TEST_F(AppStorageTest, WhatTheApplicationWritesInItsDataFolderIsItsOwnersAlone)
{
    const PermissiveUmask umask;
    const auto storage = open();
    waitForTask(storage->writeJson(QStringLiteral("settings.json"), Json::object()));
    const QString media = waitForTask(storage->saveMedia(QStringLiteral("a1"), QStringLiteral("png"), "one"));
    // The v1 folder does not exist yet, so this also covers the mode of a folder created along the
    // way.
    const QString frames = root + QStringLiteral("/media/v1/frames.mp4");
    writeMediaFileSync(frames, "frames");
    const QString background = waitForTask(saveBackgroundImage(root, "png", QStringLiteral("png")));

    const struct {
        QString path;
        std::string mode;
    } expected[] = {
        { root, "0700" },
        { root + QStringLiteral("/media"), "0700" },
        { root + QStringLiteral("/settings.json"), "0600" },
        { media, "0600" },
        { root + QStringLiteral("/media/v1"), "0700" },
        { frames, "0600" },
        { root + QStringLiteral("/appearance"), "0700" },
        { background, "0600" },
    };
    for (const auto& e : expected)
        EXPECT_EQ(modeOf(e.path), e.mode) << qPrintable(e.path);
}

// Starts from an existing data folder with wide modes. Changing the mode through a symbolic link
// would affect its target, so links have to be passed over: the file and folder outside must keep
// 0644 and 0755.
TEST_F(AppStorageTest, OpeningNarrowsADataFolderOthersCouldReadAndLeavesWhatItsLinksPointAt)
{
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    const QString outside = elsewhere + QStringLiteral("/notes.txt");
    const QStringList files { root + QStringLiteral("/posts.json"), root + QStringLiteral("/media/a.png"), outside };
    for (const QString& path : files)
        putFile(path, "x");
    makeLink(outside, root + QStringLiteral("/media/notes.txt"));
    makeLink(elsewhere, root + QStringLiteral("/elsewhere"));
    // Modes are set explicitly, so the starting point does not depend on the umask of the machine.
    // The outside file gets the same mode as the others, which makes any change to it visible.
    for (const QString& path : files)
        setMode(path, 0644);
    for (const QString& path : QStringList { root, root + QStringLiteral("/media"), elsewhere })
        setMode(path, 0755);

    // The returned storage is not needed; opening alone does the narrowing.
    open();

    const struct {
        QString path;
        std::string mode;
    } expected[] = {
        { root, "0700" },
        { root + QStringLiteral("/posts.json"), "0600" },
        { root + QStringLiteral("/media"), "0700" },
        { root + QStringLiteral("/media/a.png"), "0600" },
        { root + QStringLiteral("/media/notes.txt"), "link" },
        { root + QStringLiteral("/elsewhere"), "link" },
        { elsewhere, "0755" },
        { outside, "0644" },
    };
    for (const auto& e : expected)
        EXPECT_EQ(modeOf(e.path), e.mode) << qPrintable(e.path);
}

// Narrowing the modes is a best effort: a failure is written to the debug console, and the storage
// stays usable for reading and writing.
TEST_F(AppStorageTest, AFolderThatCannotBeNarrowedIsReportedOnceAndStillOpens)
{
    putFile(root + QStringLiteral("/settings.json"), R"({"a": 1})");
    fs->failNth(Op::restrict, 1, FileSystemErrorKind::accessDenied);
    // Has to exist before opening, since the message is written during it.
    const DebugConsoleCapture console;

    const auto storage = open();

    // Comparing all lines joined together also proves the "once": a second message would add a
    // line and fail the check.
    EXPECT_EQ(console.lines().join(u'\n').toStdString(),
        "Making the data folder private failed: Injected file-system failure.");
    EXPECT_EQ(waitForTask(storage->readJson(QStringLiteral("settings.json"))), (Json { { "a", 1 } }));
    waitForTask(storage->writeJson(QStringLiteral("settings.json"), Json { { "a", 2 } }));
    EXPECT_EQ(waitForTask(storage->readJson(QStringLiteral("settings.json"))), (Json { { "a", 2 } }));
}

} // namespace
} // namespace pelmora
