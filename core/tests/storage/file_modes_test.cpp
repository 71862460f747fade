// Who may read what the data folder holds: the modes its folders and files are made with, and what
// narrowing a folder that others could read does.

#include "storage/file_system.h"
#include "storage/json_file.h"

#include "faulty_file_system.h"
#include "file_modes.h"
#include "wait_for.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace pelmora {
namespace {

using testing::FaultyFileSystem;
using testing::modeOf;
using testing::PermissiveUmask;
using testing::setMode;
using testing::waitForTask;
using Op = FaultyFileSystem::Op;

// What a case saw of an entry: the entry in words and its mode.
using Seen = std::vector<std::pair<std::string, std::string>>;

// A failed ASSERT leaves only this helper, not the test that called it. The file is closed when
// the function returns, so the bytes are on disk before a caller changes the mode.
void placeFile(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(bytes);
}

// Both paths are passed on as given, so callers hand in absolute ones: a relative target would be
// resolved from the folder that holds the link.
void placeLink(const QString& target, const QString& link)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0)
        << qPrintable(link);
}

// Each case writes something below a fresh data folder and returns the modes it saw, in the order
// of its expected list. With a umask that lets others read, an owner-only mode can only come from
// the code that creates the entry.
TEST(FileModes, WhatIsWrittenInTheDataFolderIsItsOwnersAloneUnderAPermissiveUmask)
{
    const struct {
        const char* what;
        std::function<Seen(const QString& root)> write;
        Seen expected;
    } cases[] = {
        { "a document, replaced through a temporary of its own",
            [](const QString& root) {
                Seen seen;
                auto fs = std::make_shared<FaultyFileSystem>();
                // Looked at when it is whole and about to take the document's place.
                fs->beforeNth(Op::rename, 1, [&seen, disk = fs.get()] {
                    // Runs just before the rename, while the temporary still exists under its own
                    // name; the last recorded one belongs to this rename. The hook holds a plain
                    // pointer because a shared one, kept inside the file system it points to,
                    // would keep that object alive for good.
                    seen.push_back({ "temporary", modeOf(disk->renamedTemporaries().back()) });
                });
                JsonFile file(root + QStringLiteral("/posts/posts.json"), 1, JsonFileOptions { fs, defaultDelay() });
                waitForTask(file.write(Json { { "posts", Json::array() } }));
                seen.push_back({ "new folder", modeOf(root + QStringLiteral("/posts")) });
                seen.push_back({ "document", modeOf(root + QStringLiteral("/posts/posts.json")) });
                return seen;
            },
            { { "temporary", "0600" }, { "new folder", "0700" }, { "document", "0600" } } },
        { "the lock of a read-modify-write",
            [](const QString& root) {
                Seen seen;
                const QString path = root + QStringLiteral("/publish-journal.json");
                JsonFile file(path, 1);
                waitForTask(file.exclusive([&seen, path]() -> QCoro::Task<void> {
                    // The mode is taken inside the body, while the lock is held, so the result
                    // does not depend on whether the lock file outlives the call.
                    seen.push_back({ "lock", modeOf(path + QStringLiteral(".lock")) });
                    co_return;
                }));
                return seen;
            },
            { { "lock", "0600" } } },
        { "a media file copied in",
            [](const QString& root) {
                const QString path = root + QStringLiteral("/media/0190a1b2.png");
                localFileSystem()->createFolders(root + QStringLiteral("/media"));
                localFileSystem()->writeDurably(path, QByteArray("\x89PNG"));
                return Seen { { "media folder", modeOf(root + QStringLiteral("/media")) },
                    { "media file", modeOf(path) } };
            },
            { { "media folder", "0700" }, { "media file", "0600" } } },
        { "a file written over one that others could read",
            [](const QString& root) {
                const QString path = root + QStringLiteral("/appearance/background.png");
                placeFile(path, "old");
                // Opening and truncating an existing file leaves its mode as it was, so a plain
                // overwrite would end at 0644. The expected 0600 shows that replacing a file
                // narrows it too.
                setMode(path, 0644);
                localFileSystem()->writeDurably(path, "new");
                return Seen { { "file", modeOf(path) } };
            },
            { { "file", "0600" } } },
        { "folders made with their missing parents",
            [](const QString& root) {
                // None of the three folders exists yet. The parents made on the way must be as
                // narrow as the last one, not only the folder that was asked for.
                localFileSystem()->createFolders(root + QStringLiteral("/a/b/c"));
                return Seen { { "a", modeOf(root + QStringLiteral("/a")) },
                    { "b", modeOf(root + QStringLiteral("/a/b")) }, { "c", modeOf(root + QStringLiteral("/a/b/c")) } };
            },
            { { "a", "0700" }, { "b", "0700" }, { "c", "0700" } } },
    };
    // Declared outside the loop so that it is in force for all the cases.
    const PermissiveUmask umask;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // A folder below the temporary one, because QTemporaryDir already makes its own folder for
        // the owner alone, which would prove nothing about createFolders.
        const QString root = dir.filePath(QStringLiteral("data"));
        localFileSystem()->createFolders(root);
        EXPECT_EQ(modeOf(root), "0700");
        EXPECT_EQ(c.write(root), c.expected);
    }
}

// The counterpart to the case table: under the same umask, a file system asked for the usual modes
// gives 0755 and 0644, for a missing parent as well. It also shows that the umask does not narrow
// anything by itself.
TEST(FileModes, FilesAskedForOutsideTheDataFolderKeepTheUsualModes)
{
    const PermissiveUmask umask;
    QTemporaryDir dir;
    const auto usual = localFileSystem(FileModes::usual);
    const QString folder = dir.filePath(QStringLiteral("pelmora-share/Post"));
    usual->createFolders(folder);
    usual->writeDurably(folder + QStringLiteral("/post.txt"), "text");
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("pelmora-share"))), "0755");
    EXPECT_EQ(modeOf(folder), "0755");
    EXPECT_EQ(modeOf(folder + QStringLiteral("/post.txt")), "0644");
}

// Builds a data folder with wide modes next to an outside folder, links from the one into the
// other, narrows the first and then checks both trees.
TEST(FileModes, RestrictingAFolderNarrowsAllItHoldsAndNeverFollowsALinkOut)
{
    QTemporaryDir dir;
    const auto at = [&dir](const char* path) { return dir.filePath(QString::fromLatin1(path)); };
    // A data folder as an earlier version left it, with links that lead out of it.
    const struct {
        const char* path;
        mode_t mode;
    } files[] = {
        { "data/posts.json", 0644 },
        { "data/accounts.json", 0664 },
        { "data/media/a.png", 0644 },
        { "data/media/old/b.jpg", 0666 },
        { "data/settings.json", 0400 },
        { "outside/notes.txt", 0644 },
        { "outside/shared/c.txt", 0644 },
    };
    for (const auto& f : files)
        placeFile(at(f.path), "x");
    // Modes are set explicitly, here and for the folders below, so the starting point does not
    // depend on the umask the tests are run under.
    for (const auto& f : files)
        setMode(at(f.path), f.mode);
    for (const char* folder : { "data", "data/media", "data/media/old", "outside", "outside/shared" })
        setMode(at(folder), 0755);
    // One link to a file and one to a folder, as they could go wrong differently: changing the
    // mode through the first would alter notes.txt, and walking into the second would reach c.txt.
    placeLink(at("outside/notes.txt"), at("data/media/notes.txt"));
    placeLink(at("outside/shared"), at("data/shared"));

    localFileSystem()->restrictToOwner(at("data"));

    // The modes are set, not just masked: settings.json starts at 0400 and must end at 0600, while
    // taking bits away would leave it at 0400. Folders keep the owner's execute bit, without which
    // their content could not be reached. The outside entries are listed with the modes they
    // started with.
    const struct {
        const char* path;
        std::string mode;
    } expected[] = {
        { "data", "0700" },
        { "data/posts.json", "0600" },
        { "data/accounts.json", "0600" },
        { "data/settings.json", "0600" },
        { "data/media", "0700" },
        { "data/media/a.png", "0600" },
        { "data/media/old", "0700" },
        { "data/media/old/b.jpg", "0600" },
        // The links stay links, and what they point at stays as it was.
        { "data/media/notes.txt", "link" },
        { "data/shared", "link" },
        { "outside", "0755" },
        { "outside/notes.txt", "0644" },
        { "outside/shared", "0755" },
        { "outside/shared/c.txt", "0644" },
    };
    for (const auto& e : expected)
        EXPECT_EQ(modeOf(at(e.path)), e.mode) << e.path;
}

TEST(FileModes, RestrictingSomethingThatIsNotThereFailsAsAFileSystemError)
{
    QTemporaryDir dir;
    try {
        localFileSystem()->restrictToOwner(dir.filePath(QStringLiteral("gone")));
        // Reached only if nothing was thrown; without it the test would pass on a silent success.
        ADD_FAILURE() << "no failure";
    } catch (const FileSystemException& e) {
        EXPECT_EQ(e.kind(), FileSystemErrorKind::notFound);
        // The message names only the last part of the path, so it is the same whatever temporary
        // folder the run was given.
        EXPECT_EQ(e.message(), QStringLiteral("Could not protect \"gone\": No such file or directory."));
    }
}

} // namespace
} // namespace pelmora
