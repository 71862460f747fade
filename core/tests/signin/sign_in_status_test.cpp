/*
 * Checks how a SignInStatus is written to and read from JSON, and how SignInStatusStore keeps many
 * of them in one document keyed by account id. The store tests use a real file in a temporary
 * directory, reached through a file system that counts calls and can fail from a chosen call on. A
 * change is a callback that receives the stored object and returns the one to keep, or null to
 * remove it. Event counts are read only after drainEvents(), so that pending notifications have
 * been delivered.
 */
#include "signin/sign_in_status.h"

#include "storage/json_file.h"

#include "faulty_file_system.h"
#include "recording_delay.h"
#include "wait_for.h"

#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::FaultyFileSystem;
using testing::waitForTask;
using Op = FaultyFileSystem::Op;

// The state follows from the date: with an end it is endsOn, without one noDate, while the limit
// is date in both. The result is const, so a test that needs a variant copies it first.
SignInStatusPtr datedStatus(const char* id, std::optional<DateTime> end = std::nullopt)
{
    SignInStatus s;
    s.accountId = QString::fromLatin1(id);
    s.expiresAt = end;
    s.limit = SignInLimit::date;
    s.state = end ? SignInState::endsOn : SignInState::noDate;
    return std::make_shared<const SignInStatus>(s);
}

TEST(SignInStatus, StoredForm)
{
    SignInStatus s = *datedStatus("a1", DateTime::utc(2027, 1, 2));
    // Written only because it is false. A true value is left out, as the last check shows, and a
    // missing entry reads back as true.
    s.hasConnection = false;
    s.about = true;
    s.serverRead = SignInServerRead { DateTime::utc(2026, 12, 1) };
    s.note = QStringLiteral("A note.");
    const Json json = s.toJson();
    EXPECT_EQ(encodeJson(json),
        encodeJson(
            Json { { "limit", "date" }, { "source", "unknown" }, { "renewsItself", false }, { "state", "endsOn" },
                { "expiresAt", "2027-01-02T00:00:00.000Z" }, { "about", true }, { "hasConnection", false },
                { "serverRead", { { "readAt", "2026-12-01T00:00:00.000Z" } } }, { "note", "A note." } }));
    // The account id is not part of the JSON, since it is the key in the document, so the reader
    // has to be given it.
    EXPECT_EQ(SignInStatus::fromJson(QStringLiteral("a1"), json), s);
    s.hasConnection = true;
    EXPECT_FALSE(s.toJson().contains("hasConnection"));
}

TEST(SignInStatus, TolerantReading)
{
    const auto read = [](Json json) { return SignInStatus::fromJson(QStringLiteral("a"), json); };
    // Unknown words fall back to a default, and dates that are not readable times become empty, so
    // one odd value does not cost the whole entry.
    const SignInStatus lenient = read({ { "state", "sleeping" }, { "limit", "forever" }, { "source", "guess" },
        { "expiresAt", 12 }, { "lastConfirmedAt", "not a time" }, { "serverRead", "x" } });
    EXPECT_EQ(lenient.state, SignInState::noDate);
    EXPECT_EQ(lenient.limit, SignInLimit::undocumented);
    EXPECT_EQ(lenient.source, SignInDateSource::unknown);
    EXPECT_TRUE(lenient.hasConnection);
    EXPECT_EQ(lenient.expiresAt, std::nullopt);
    EXPECT_EQ(lenient.lastConfirmedAt, std::nullopt);
    EXPECT_EQ(lenient.serverRead, std::nullopt);
    EXPECT_EQ(read(Json::object()).limit, SignInLimit::undocumented);
    // Wrong types where a text or boolean is required fail the entry.
    EXPECT_THROW(read({ { "about", "yes" } }), JsonReadException);
    // An unknown word such as "forever" is tolerated, but a limit that is not text at all throws.
    EXPECT_THROW(read({ { "limit", 3 } }), JsonReadException);
    EXPECT_THROW(read({ { "note", false } }), JsonReadException);
    // A serverRead that is not an object was dropped above. One that is an object must have a
    // readable readAt.
    EXPECT_THROW(read({ { "serverRead", { { "readAt", "no" } } } }), JsonReadException);
}

TEST(SignInStatus, CopyAndTimeQuestions)
{
    const DateTime now = DateTime::utc(2026, 12, 16);
    // The end is exactly 14 days away, which does not count as soon yet; one microsecond later it
    // does. hasEnded is already true at the exact end.
    SignInStatus s = *datedStatus("a", now + 14 * 24h);
    EXPECT_FALSE(s.endsSoon(now));
    EXPECT_TRUE(s.endsSoon(now + 1us));
    EXPECT_FALSE(s.hasEnded(now));
    EXPECT_TRUE(s.hasEnded(now + 14 * 24h));
    s.lastAuthFailure = now;
    // The clear flag wins over a value given in the same call.
    const SignInStatus cleared = s.copyWith({ .lastAuthFailure = now + 1h, .clearLastAuthFailure = true });
    EXPECT_EQ(cleared.lastAuthFailure, std::nullopt);
    // A field that is not named keeps its value, and copyWith leaves the original as it was.
    EXPECT_EQ(s.copyWith({ .lastConfirmedAt = now }).lastAuthFailure, now);
}

// Declaration order matters: path needs dir, and store needs path, fs and delay.
struct StatusStoreTest : ::testing::Test {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("sign-in-status.json"));
    std::shared_ptr<FaultyFileSystem> fs = std::make_shared<FaultyFileSystem>();
    testing::RecordingDelay delay;
    SignInStatusStore store { JsonDocumentAccess::over(
        std::make_shared<JsonFile>(path, 3, JsonFileOptions { fs, delay.delay() })) };
    int events = 0;
    StatusStoreTest()
    {
        QObject::connect(&store.changes(), &ChangeStream::changed, [this] { ++events; });
    }
    // Writes with QFile directly, past the counting file system, so it neither adds to the call
    // counts nor meets a planned failure.
    void put(const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray bytes()
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Ignores the stored object and always returns the given one. It must not be null, because the
    // id is read from it.
    SignInStatusPtr set(SignInStatusPtr s)
    {
        const QString id = s->accountId;
        return waitForTask(store.change(id, [s](const SignInStatusPtr&) { return s; }));
    }
};

TEST_F(StatusStoreTest, MissingArrayOrUnreadableDocuments)
{
    // A missing file and a document that is an array both read as an empty map. Only text that
    // cannot be parsed gives nullopt, which all() turns into an empty map.
    EXPECT_TRUE(waitForTask(store.allIfReadable())->isEmpty());
    put("[1, 2]");
    EXPECT_TRUE(waitForTask(store.allIfReadable())->isEmpty());
    put("{\"a\": ");
    EXPECT_EQ(waitForTask(store.allIfReadable()), std::nullopt);
    EXPECT_TRUE(waitForTask(store.all()).isEmpty());
    // Good entries survive bad ones.
    put(R"({"a": {"state": "ended"}, "b": {"about": "x"}, "c": 4})");
    const auto map = waitForTask(store.all());
    // "b" has a wrong type for about and "c" is not an object, so only "a" is left.
    EXPECT_EQ(map.keys(), QStringList { QStringLiteral("a") });
    EXPECT_EQ((*map.value(QStringLiteral("a")))->state, SignInState::ended);
}

TEST_F(StatusStoreTest, ChangesWriteOnlyWhatChanged)
{
    set(datedStatus("a", DateTime::utc(2027, 1, 1)));
    set(datedStatus("b"));
    testing::drainEvents();
    EXPECT_EQ(events, 2);
    // Taken after both writes, as the baseline for the calls that must not write.
    const int writes = fs->calls(Op::write);
    // Handing back the stored object, or removing what is not there, changes nothing.
    waitForTask(store.change(QStringLiteral("a"), [](const SignInStatusPtr& s) { return s; }));
    EXPECT_EQ(waitForTask(store.change(QStringLiteral("zz"), [](const SignInStatusPtr&) { return SignInStatusPtr(); })),
        nullptr);
    waitForTask(store.remove(QStringLiteral("zz")));
    testing::drainEvents();
    EXPECT_EQ(fs->calls(Op::write), writes);
    EXPECT_EQ(events, 2);
    waitForTask(store.remove(QStringLiteral("a")));
    EXPECT_EQ(waitForTask(store.all()).keys(), QStringList { QStringLiteral("b") });
    waitForTask(store.clear());
    waitForTask(store.clear());
    testing::drainEvents();
    // Two sets, one removal and the first clear make four. The second clear finds nothing to
    // remove and sends no event.
    EXPECT_EQ(events, 4);
    // Clearing leaves an empty object in the file and does not delete it.
    EXPECT_EQ(bytes(), QByteArray("{}"));
}

TEST_F(StatusStoreTest, AFileSystemErrorWhileReadingFailsTheChangeAndKeepsTheOthers)
{
    set(datedStatus("a", DateTime::utc(2027, 1, 1)));
    set(datedStatus("b"));
    const QByteArray before = bytes();
    // Every read from the next one on fails until heal().
    fs->failFrom(Op::read, fs->calls(Op::read) + 1, FileSystemErrorKind::accessDenied);
    // The change has to read the document before writing it. Taking the failed read for an empty
    // document would save "c" alone and lose "a" and "b".
    EXPECT_THROW(set(datedStatus("c")), FileSystemException);
    EXPECT_EQ(waitForTask(store.allIfReadable()), std::nullopt);
    fs->heal();
    EXPECT_EQ(bytes(), before);
    // The queue goes on.
    set(datedStatus("c"));
    EXPECT_EQ(waitForTask(store.all()).size(), 3);
}

TEST_F(StatusStoreTest, ADamagedDocumentIsReplacedByTheNextChange)
{
    // Unlike a failed read, this file was read but cannot be parsed, so the next change starts
    // from an empty map and does not throw.
    put("{\"a\": ");
    set(datedStatus("b"));
    EXPECT_EQ(waitForTask(store.all()).keys(), QStringList { QStringLiteral("b") });
}

TEST_F(StatusStoreTest, AFailedWriteFailsTheChangeAfterThreeAttempts)
{
    fs->failFrom(Op::rename, 1);
    EXPECT_THROW(set(datedStatus("a")), FileSystemException);
    EXPECT_EQ(fs->calls(Op::rename), 3);
    // Three attempts have two waits between them and none after the last.
    EXPECT_EQ(delay.waits(), (std::vector<std::chrono::milliseconds> { 100ms, 200ms }));
    testing::drainEvents();
    // Listeners hear nothing of a change that was not saved.
    EXPECT_EQ(events, 0);
}

TEST_F(StatusStoreTest, ChangesAskedTogetherAreWrittenOnceAndEachCallerHearsItsOwn)
{
    set(datedStatus("a"));
    const int writes = fs->calls(Op::write);
    // Asked in one turn, as a run's sign-in notes are: one write; a change that throws fails alone.
    auto first = store.change(QStringLiteral("b"), [](const SignInStatusPtr&) { return datedStatus("b"); });
    // The exception belongs to this caller only; "b" is still added and "a" still removed.
    auto broken = store.change(
        QStringLiteral("c"), [](const SignInStatusPtr&) -> SignInStatusPtr { throw std::runtime_error("no status"); });
    // Runs before the removal asked for next, so it still receives "a" although the final document
    // lacks it.
    auto unchanged = store.change(QStringLiteral("a"), [](const SignInStatusPtr& s) { return s; });
    auto removed = store.change(QStringLiteral("a"), [](const SignInStatusPtr&) { return SignInStatusPtr(); });
    EXPECT_EQ(waitForTask(std::move(first))->accountId, QStringLiteral("b"));
    EXPECT_THROW(waitForTask(std::move(broken)), std::runtime_error);
    EXPECT_EQ(waitForTask(std::move(unchanged))->accountId, QStringLiteral("a"));
    EXPECT_EQ(waitForTask(std::move(removed)), nullptr);
    // Adding "b" and removing "a" share one write.
    EXPECT_EQ(fs->calls(Op::write), writes + 1);
    EXPECT_EQ(waitForTask(store.all()).keys(), QStringList { QStringLiteral("b") });

    // A failed write fails every change it held, and the next change is written as usual.
    fs->failFrom(Op::rename, fs->calls(Op::rename) + 1);
    auto lost = store.change(QStringLiteral("d"), [](const SignInStatusPtr&) { return datedStatus("d"); });
    // Held in the same write as "d", so it fails with it.
    auto alsoLost = store.remove(QStringLiteral("b"));
    EXPECT_THROW(waitForTask(std::move(lost)), FileSystemException);
    EXPECT_THROW(waitForTask(std::move(alsoLost)), FileSystemException);
    fs->heal();
    auto kept = store.change(QStringLiteral("e"), [](const SignInStatusPtr&) { return datedStatus("e"); });
    EXPECT_EQ(waitForTask(std::move(kept))->accountId, QStringLiteral("e"));
    // "b" is still there and "d" is not, so nothing of the failed write stayed behind in the
    // store.
    EXPECT_EQ(waitForTask(store.all()).keys(), (QStringList { QStringLiteral("b"), QStringLiteral("e") }));
}

TEST(SignInStatusStoreInMemory, KeepsWhatWasWritten)
{
    // The same store interface with no file given, starting empty.
    auto store = SignInStatusStore::inMemory();
    EXPECT_TRUE(waitForTask(store->all()).isEmpty());
    waitForTask(store->change(QStringLiteral("a"), [](const SignInStatusPtr&) { return datedStatus("a"); }));
    EXPECT_NE(waitForTask(store->get(QStringLiteral("a"))), nullptr);
    EXPECT_NE(waitForTask(store->get(QStringLiteral("a"))), nullptr); // reading twice does not empty it
}

} // namespace
} // namespace pelmora
