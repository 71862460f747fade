/*
 * Checks that a JsonFileStore leaves the disk alone until something is written, gives each
 * document its own number of save attempts, sets a damaged journal aside and keeps journal changes
 * in the order asked when two stores share a folder. Each test works in its own temporary folder
 * and runs the asynchronous calls to their end with waitForTask. Failing saves come from a
 * FaultyFileSystem handed to the store in its options.
 */
#include "data_folder/json_file_store.h"

#include "faulty_file_system.h"
#include "recording_delay.h"
#include "wait_for.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::FaultyFileSystem;
using testing::waitForTask;

TEST(JsonFileStore, BuildsNothingUntilUsedAndEachDocumentHasItsAttempts)
{
    QTemporaryDir dir;
    // Neither level of "not/yet" exists, so the folder can appear only if the store makes it;
    // building the store and reading from it must not.
    const QString folder = dir.filePath(QStringLiteral("not/yet"));
    auto fs = std::make_shared<FaultyFileSystem>();
    testing::RecordingDelay delay;
    JsonFileStore store(folder, QStringLiteral("4242"), JsonFileOptions { fs, delay.delay() });
    EXPECT_FALSE(QDir(folder).exists());
    EXPECT_TRUE(waitForTask(store.signInStatus->all()).isEmpty());
    EXPECT_TRUE(waitForTask(store.journal->entries()).isEmpty());
    EXPECT_EQ(store.journal->process(), QStringLiteral("4242"));
    EXPECT_FALSE(QDir(folder).exists());

    // Every rename fails: 20 attempts for the record lists, 3 for the small documents.
    fs->failFrom(FaultyFileSystem::Op::rename, 1);
    // The rename counter runs on across the saves, so a save's attempts are the difference before
    // and after it. The save must also throw, which shows that it gave up rather than succeeded on
    // its last attempt.
    const auto attemptsOf = [&](auto run) {
        const int before = fs->calls(FaultyFileSystem::Op::rename);
        EXPECT_THROW(run(), FileSystemException);
        return fs->calls(FaultyFileSystem::Op::rename) - before;
    };
    ConnectedAccount a;
    a.id = QStringLiteral("a1");
    a.platformId = QStringLiteral("mastodon");
    Post p;
    p.id = QStringLiteral("p1");
    EXPECT_EQ(attemptsOf([&] { waitForTask(store.accounts->upsert(a)); }), 20);
    EXPECT_EQ(attemptsOf([&] { waitForTask(store.posts->upsert(std::make_shared<const Post>(p))); }), 20);
    EXPECT_EQ(attemptsOf([&] {
        waitForTask(store.quota->record({ QStringLiteral("a1"), QStringLiteral("r"), DateTime::utc(2026, 1, 1), 1 }));
    }),
        20);
    EXPECT_EQ(attemptsOf([&] { waitForTask(store.journal->record(QStringLiteral("p1"))); }), 3);
    EXPECT_EQ(attemptsOf([&] {
        waitForTask(store.signInStatus->change(QStringLiteral("a1"), [](const SignInStatusPtr&) {
            SignInStatus s;
            s.accountId = QStringLiteral("a1");
            return std::make_shared<const SignInStatus>(s);
        }));
    }),
        3);
    EXPECT_EQ(attemptsOf([&] { waitForTask(store.signInWarnings->clear()); }), 3);
    fs->heal();
    // The same store object must work again once renames succeed, and this first good save also
    // creates the missing folder.
    waitForTask(store.accounts->upsert(a));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("accounts.json"))));
    // A second store over the same folder (the background task's) sees what the first wrote.
    JsonFileStore other(folder, QStringLiteral("77"));
    EXPECT_EQ(waitForTask(other.accounts->all()).size(), 1);
    // The only sign-in change asked for above failed at every rename, so nothing of it may be
    // found on disk.
    EXPECT_TRUE(waitForTask(JsonFileStore::openSignInStatus(folder)->all()).isEmpty());
}

// The data folder's journal keeps a damaged document beside it rather than reading it as empty.
TEST(JsonFileStore, TheJournalKeepsADamagedDocumentInTheFolder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("publish-journal.json"));
    {
        // The inner block destroys the QFile, which flushes and closes it before the journal reads
        // the path.
        QFile damaged(path);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("{\"p1\": ");
    }
    const auto journal = JsonFileStore::openPublishJournal(dir.path(), QStringLiteral("4242"));
    std::optional<QString> kept;
    try {
        waitForTask(journal->entries());
    } catch (const PublishJournalDamaged& e) {
        kept = e.keptAs();
    }
    // Empty if entries() did not throw, so this checks the exception and the path it carries at
    // once.
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->startsWith(path + QStringLiteral(".damaged-")));
    QFile keptFile(*kept);
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), QByteArray("{\"p1\": "));
    // After the damaged document is set aside the same journal object starts afresh: p2 is there
    // and p1 is not.
    waitForTask(journal->record(QStringLiteral("p2")));
    EXPECT_EQ(waitForTask(journal->entries()).keys(), QStringList { QStringLiteral("p2") });
}

// The foreground's container and a background task's in one process: a create the background task notes
// right after the foreground recorded the run is kept, whichever file object runs first.
TEST(JsonFileStore, TwoContainersOfOneProcessKeepTheOrderOfJournalChanges)
{
    QTemporaryDir dir;
    JsonFileStore foreground(dir.path(), QStringLiteral("4242"));
    JsonFileStore background(dir.path(), QStringLiteral("4242"));
    // QCoro tasks start when called, so all 24 changes (8 posts, 3 each) are asked for before the
    // first is waited on.
    std::vector<QCoro::Task<void>> asked;
    for (int i = 0; i < 8; ++i) {
        const QString postId = QStringLiteral("p%1").arg(i);
        asked.push_back(foreground.journal->record(postId));
        asked.push_back(background.journal->beginCreate(postId, QStringLiteral("a1")));
        asked.push_back(foreground.journal->endCreate(postId, QStringLiteral("a1"), true));
    }
    for (auto& t : asked)
        waitForTask(std::move(t));
    const auto entries = waitForTask(background.journal->entries());
    ASSERT_EQ(entries.size(), 8);
    // Each post ends with a1 only if its three changes took effect in the order record,
    // beginCreate, endCreate.
    for (const PublishJournalEntry& e : entries)
        EXPECT_EQ(e.createdUnsaved, QStringList { QStringLiteral("a1") }) << e.postId.toStdString();
}

} // namespace
} // namespace pelmora
