/*
 * Runs the JSON account repository against a real file in a temporary folder, through a file
 * system that counts calls and fails chosen ones. The tests change accounts through the
 * repository, then compare what it lists, what it announces and what the file holds. A second
 * repository on the same path plays another process or a restart, since the two share nothing but
 * the file. Change events arrive in a later turn of the event loop, so a count that expects one is
 * taken after the loop is drained.
 */
#include "storage/account_repository.h"
#include "storage/json_file.h"
#include "storage/secret_store.h"

#include "faulty_file_system.h"
#include "recording_delay.h"
#include "wait_for.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::FaultyFileSystem;
using testing::waitForTask;
using Op = FaultyFileSystem::Op;

// The day becomes the creation time, which decides the place in the listing: account("old", 1) is
// listed before account("new", 20) whichever was stored first. It has to be a valid day of
// January.
ConnectedAccount account(const char* id, int day, const char* name = "Someone")
{
    ConnectedAccount a;
    a.id = QString::fromLatin1(id);
    a.platformId = QStringLiteral("mastodon");
    a.displayName = QString::fromLatin1(name);
    a.createdAt = DateTime::utc(2026, 1, day);
    return a;
}

QStringList idsOf(const QList<ConnectedAccount>& accounts)
{
    QStringList out;
    for (const auto& a : accounts)
        out.push_back(a.id);
    return out;
}

// Counts from its construction on. Events still queued from earlier calls would be counted too, so
// a test that has already changed something drains the loop before making one.
struct Counter {
    int events = 0;
    explicit Counter(ChangeStream& stream)
    {
        QObject::connect(&stream, &ChangeStream::changed, [this] { ++events; });
    }
};

// The members are built in the order they are declared, and later ones use earlier ones: the path
// needs the folder, the file needs the path, file system and delay, and the repository needs the
// file. Reordering them would read members not yet constructed.
struct AccountRepositoryTest : ::testing::Test {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("data/accounts.json"));
    std::shared_ptr<FaultyFileSystem> fs = std::make_shared<FaultyFileSystem>();
    testing::RecordingDelay delay;
    std::shared_ptr<JsonFile> file = std::make_shared<JsonFile>(path, 20, JsonFileOptions { fs, delay.delay() });
    JsonAccountRepository repo { file };

    // Reads through a JsonFile of its own, so it sees what is on disk instead of what the
    // repository holds in memory, and its reads do not add to the counts in `fs`. A document that
    // does not exist comes back as a null Json of size 0.
    Json stored() { return waitForTask(JsonFile(path, 20).read()).value_or(Json()); }
};

TEST_F(AccountRepositoryTest, StartsEmptyAndTheFirstUpsertCreatesTheFolder)
{
    EXPECT_TRUE(waitForTask(repo.all()).isEmpty());
    Counter counter(repo.changes());
    waitForTask(repo.upsert(account("a1", 5)));
    EXPECT_EQ(counter.events, 0); // delivered in a later turn
    testing::drainEvents();
    EXPECT_EQ(counter.events, 1);
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0]["id"], "a1");
}

TEST_F(AccountRepositoryTest, ListsOldestFirstAndKeepsMapOrderInTheFile)
{
    waitForTask(repo.upsert(account("new", 20)));
    waitForTask(repo.upsert(account("old", 1)));
    waitForTask(repo.upsert(account("new", 20, "Renamed"))); // keeps its place
    EXPECT_EQ(idsOf(waitForTask(repo.all())), (QStringList { QStringLiteral("old"), QStringLiteral("new") }));
    // The array keeps the order of insertion while the listing sorts by date: "new" was stored
    // first and stays at index 0, though "old" is listed before it.
    EXPECT_EQ(stored()[0]["id"], "new");
    EXPECT_EQ(waitForTask(repo.get(QStringLiteral("new")))->displayName, QStringLiteral("Renamed"));
    // Deleting an id that is not stored still saves and still sends an event.
    testing::drainEvents();
    Counter counter(repo.changes());
    const int writes = fs->calls(Op::write);
    waitForTask(repo.delete_(QStringLiteral("nobody")));
    testing::drainEvents();
    EXPECT_EQ(counter.events, 1);
    EXPECT_EQ(fs->calls(Op::write), writes + 1);
}

TEST_F(AccountRepositoryTest, TwoCallsBeforeTheFirstLoadReadTheFileOnce)
{
    // Both tasks are created before either is waited for, so the second call arrives while nothing
    // is loaded yet. Waiting for the first before making the second would no longer test that they
    // share one load.
    auto a = repo.all();
    auto b = repo.get(QStringLiteral("x"));
    waitForTask(std::move(a));
    waitForTask(std::move(b));
    EXPECT_EQ(fs->calls(Op::read), 1);
}

TEST_F(AccountRepositoryTest, AWriteFailingEveryAttemptIsUndoneWithoutAnEvent)
{
    waitForTask(repo.upsert(account("a1", 1, "Before")));
    testing::drainEvents();
    Counter counter(repo.changes());
    // The upsert above used rename 1, so failures start at rename 2 and go on without end.
    fs->failFrom(Op::rename, fs->calls(Op::rename) + 1, FileSystemErrorKind::accessDenied);
    delay = {};
    EXPECT_THROW(waitForTask(repo.upsert(account("a1", 1, "After"))), FileSystemException);
    EXPECT_THROW(waitForTask(repo.upsert(account("a2", 2))), FileSystemException);
    testing::drainEvents();
    EXPECT_EQ(counter.events, 0);
    // The change has to be undone in memory as well: the replaced account gets its old name back,
    // and the added one is gone.
    EXPECT_EQ(waitForTask(repo.get(QStringLiteral("a1")))->displayName, QStringLiteral("Before"));
    EXPECT_EQ(waitForTask(repo.get(QStringLiteral("a2"))), std::nullopt);
    // One rename for the first upsert, then two failing upserts of 20 attempts each: 1 + 2 * 20 =
    // 41.
    EXPECT_EQ(fs->calls(Op::rename), 1 + 40);
}

TEST_F(AccountRepositoryTest, AFailedWriteNeverReachesTheFileThroughALaterOne)
{
    // The first upsert's write fails on all 20 attempts; the second is asked while the first still
    // retries. Were the writes not serialised with their changes, the second would save the first's
    // account, which would come back after a restart although its caller saw a failure.
    for (int n = 1; n <= 20; ++n)
        fs->failNth(Op::rename, n);
    // Both upserts are started before either is waited for. Renames 1 to 20 belong to "ghost" and
    // fail; rename 21 is the first one for "kept" and succeeds.
    auto failing = repo.upsert(account("ghost", 1));
    auto next = repo.upsert(account("kept", 2));
    EXPECT_THROW(waitForTask(std::move(failing)), FileSystemException);
    waitForTask(std::move(next));
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0]["id"], "kept");
    JsonAccountRepository afterRestart(std::make_shared<JsonFile>(path, 20));
    EXPECT_EQ(idsOf(waitForTask(afterRestart.all())), QStringList { QStringLiteral("kept") });
}

TEST_F(AccountRepositoryTest, AListWrittenByAnotherProcessIsKeptByTheNextChange)
{
    waitForTask(repo.upsert(account("mine", 1)));
    // The background task adds an account through its own store.
    JsonAccountRepository other(std::make_shared<JsonFile>(path, 20));
    waitForTask(other.upsert(account("theirs", 2)));
    // This repository last saw a list holding only "mine". Saving that list plus "mine2" would
    // drop "theirs", so the change has to be applied to what the file holds now.
    waitForTask(repo.upsert(account("mine2", 3)));
    EXPECT_EQ(stored().size(), 3u);
    EXPECT_EQ(idsOf(waitForTask(repo.all())),
        (QStringList { QStringLiteral("mine"), QStringLiteral("theirs"), QStringLiteral("mine2") }));
}

// Two processes keep the upload sessions of their own attempts in one account's config at once: each change
// goes into the entry as the file holds it, so neither undoes the other's key, which it never read.
TEST_F(AccountRepositoryTest, AConfigChangeKeepsTheKeysAnotherProcessSetMeanwhile)
{
    ConnectedAccount shared = account("yt", 1);
    shared.config = Json { { "clientId", "c" } };
    waitForTask(repo.upsert(shared));
    JsonAccountRepository other(std::make_shared<JsonFile>(path, 20));
    ASSERT_TRUE(waitForTask(other.get(QStringLiteral("yt"))));
    EXPECT_TRUE(waitForTask(other.updateConfig(QStringLiteral("yt"), Json { { "upload:a", "session-a" } })));
    EXPECT_TRUE(waitForTask(repo.updateConfig(QStringLiteral("yt"), Json { { "upload:b", "session-b" } })));
    // A null value removes the key. The file's config goes from clientId and upload:a, to those
    // two and upload:b, to clientId and upload:b, although the two repositories take turns writing
    // it.
    EXPECT_TRUE(waitForTask(other.updateConfig(QStringLiteral("yt"), Json { { "upload:a", nullptr } })));
    const Json expected { { "clientId", "c" }, { "upload:b", "session-b" } };
    EXPECT_EQ(stored()[0]["config"], expected);
    // The last write came from `other`, so this repository must return a config it did not write
    // itself.
    EXPECT_EQ(waitForTask(repo.get(QStringLiteral("yt")))->config, expected);
    EXPECT_EQ(waitForTask(other.get(QStringLiteral("yt")))->config, expected);
    EXPECT_EQ(stored()[0]["displayName"], "Someone");

    struct Case {
        const char* name;
        const char* id;
        Json learned;
    };
    // None of these alters the stored config, so the call has to answer false, send no event and
    // leave the file's content alone.
    const std::vector<Case> nothing {
        { "an account that is not stored", "gone", Json { { "k", 1 } } },
        { "the same value again", "yt", Json { { "upload:b", "session-b" } } },
        { "removing a key that is not there", "yt", Json { { "upload:z", nullptr } } },
        { "no object", "yt", Json::array({ 1 }) },
    };
    for (const Case& c : nothing) {
        SCOPED_TRACE(c.name);
        Counter events(repo.changes());
        EXPECT_FALSE(waitForTask(repo.updateConfig(QString::fromLatin1(c.id), c.learned)));
        EXPECT_EQ(events.events, 0);
        EXPECT_EQ(stored().size(), 1u);
        EXPECT_EQ(stored()[0]["config"], expected);
    }
}

TEST_F(AccountRepositoryTest, AMalformedFileIsNeverOverwritten)
{
    // In turn: an object where a list belongs, an element that is no object, a numeric id, text
    // cut off before its end, and a numeric platformId. The last one is valid JSON with a valid
    // id, so checking the id alone would let it through.
    for (const QByteArray& bad : { QByteArray("{\"not\": \"a list\"}"), QByteArray("[1]"), QByteArray("[{\"id\": 3}]"),
             QByteArray("[{\"id\": \"a\""), QByteArray("[{\"id\": \"a\", \"platformId\": 4}]") }) {
        SCOPED_TRACE(bad.toStdString());
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bad);
        f.close();
        // A new repository for each text, so that nothing loaded in an earlier round can answer
        // for the file.
        JsonAccountRepository fresh(std::make_shared<JsonFile>(path, 20));
        EXPECT_THROW(waitForTask(fresh.all()), JsonReadException);
        // The upsert needs the stored list first and fails with the same read error. Treating an
        // unreadable file as an empty list would replace the user's accounts with this single one.
        EXPECT_THROW(waitForTask(fresh.upsert(account("a1", 1))), JsonReadException);
        QFile check(path);
        ASSERT_TRUE(check.open(QIODevice::ReadOnly));
        EXPECT_EQ(check.readAll(), bad);
    }
}

// The in-memory stores have to behave like the stored ones where callers can tell: deleting an
// unknown id still sends an event, which makes three, and accounts are listed by date, so "a" of
// day 1 precedes "b" of day 9.
TEST(InMemoryStores, AccountsAndSecrets)
{
    InMemoryAccountRepository accounts;
    Counter counter(accounts.changes());
    waitForTask(accounts.upsert(account("b", 9)));
    waitForTask(accounts.upsert(account("a", 1)));
    waitForTask(accounts.delete_(QStringLiteral("none")));
    testing::drainEvents();
    EXPECT_EQ(counter.events, 3);
    EXPECT_EQ(idsOf(waitForTask(accounts.all())), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));

    InMemorySecretStore secrets;
    SecretMap keys { { QStringLiteral("access_token"), QStringLiteral("t") } };
    waitForTask(secrets.write(QStringLiteral("a"), keys));
    // Changes the caller's map after the write; the store must have kept the value it was given,
    // not a view of this map.
    keys.insert(QStringLiteral("access_token"), QStringLiteral("changed"));
    EXPECT_EQ(
        waitForTask(secrets.read(QStringLiteral("a")))->value(QStringLiteral("access_token")), QStringLiteral("t"));
    waitForTask(secrets.delete_(QStringLiteral("a")));
    EXPECT_EQ(waitForTask(secrets.read(QStringLiteral("a"))), std::nullopt);
}

} // namespace
} // namespace pelmora
