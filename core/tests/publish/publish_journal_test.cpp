#include "publish/publish_journal.h"

#include "publish/journal_create_recorder.h"
#include "storage/json_file.h"

#include "faulty_file_system.h"
#include "manual_clock.h"
#include "recording_delay.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::FaultyFileSystem;
using testing::ManualClock;
using testing::waitForTask;

struct PublishJournalTest : ::testing::Test {
    QTemporaryDir dir;
    ManualClock clock { DateTime::utc(2026, 12, 16, 9, 0) };
    std::shared_ptr<FaultyFileSystem> fs = std::make_shared<FaultyFileSystem>();
    testing::RecordingDelay delay;
    std::shared_ptr<JsonFile> file = std::make_shared<JsonFile>(
        dir.filePath(QStringLiteral("publish-journal.json")), 3, JsonFileOptions { fs, delay.delay() });

    std::vector<LogRecord> logs;
    Logger logger { QStringLiteral("publish-journal"), [this](const LogRecord& r) { logs.push_back(r); } };

    std::unique_ptr<PublishJournal> journal(std::optional<QString> process = QStringLiteral("4242"))
    {
        return std::make_unique<PublishJournal>(
            std::move(process), JsonDocumentAccess::over(file), clock.clock(), PublishJournal::KeepAside {}, logger);
    }
    /// A journal that keeps a damaged document aside, as the data folder's does.
    std::unique_ptr<PublishJournal> keeping()
    {
        return std::make_unique<PublishJournal>(QStringLiteral("4242"), JsonDocumentAccess::over(file), clock.clock(),
            PublishJournal::keepAsideByRenaming(file->path(), fs, clock.clock()), logger);
    }
    /// The document the file stands for, with the changes appended after it.
    Json stored()
    {
        QFile f(file->path());
        if (!f.open(QIODevice::ReadOnly))
            return Json();
        return PublishJournal::decodeText(f.readAll()).value_or(Json());
    }
    /// The journal's durable writes: whole documents and appended changes.
    int durableWrites() const
    {
        return fs->calls(FaultyFileSystem::Op::write) + fs->calls(FaultyFileSystem::Op::append);
    }
};

TEST_F(PublishJournalTest, RecordWritesTheEntryAndKeepsItsStartForTheSameOwner)
{
    auto j = journal();
    waitForTask(j->record(QStringLiteral("p1")));
    clock.advance(60s);
    waitForTask(j->record(QStringLiteral("p1")));
    const Json expected = { { "p1",
        { { "owner", toStd(j->owner()) }, { "startedAt", "2026-12-16T09:00:00.000Z" },
            { "heartbeatAt", "2026-12-16T09:01:00.000Z" }, { "process", "4242" } } } };
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(j->owner().size(), 36);
}

TEST_F(PublishJournalTest, AnAttemptIsWrittenWithTheCreateThatFollowsIt)
{
    auto j = journal();
    const QString p = QStringLiteral("p1");
    const CreateAttempt attempt { QStringLiteral("k1"), clock.now() };
    waitForTask(j->record(p));
    const int writes = durableWrites();
    waitForTask(j->noteAttempt(p, QStringLiteral("a1"), attempt));
    EXPECT_EQ(durableWrites(), writes);
    EXPECT_FALSE(stored()["p1"].contains("attempts"));
    // This process sees it at once, whichever journal over the file it asks.
    EXPECT_EQ(
        waitForTask(journal(QStringLiteral("7"))->entries()).value(p).attempts.value(QStringLiteral("a1")), attempt);
    // The create's record, which goes to disk before the call, takes the attempt with it in one write.
    waitForTask(j->beginCreate(p, QStringLiteral("a1")));
    EXPECT_EQ(durableWrites(), writes + 1);
    EXPECT_EQ(CreateAttempt::fromJson(stored()["p1"]["attempts"]["a1"]), attempt);
    EXPECT_EQ(stored()["p1"]["inFlightCreate"]["accountId"], "a1");
    // A write that fails keeps the attempt for the next one.
    waitForTask(j->noteAttempt(p, QStringLiteral("a2"), attempt));
    fs->failFrom(FaultyFileSystem::Op::append, fs->calls(FaultyFileSystem::Op::append) + 1);
    fs->failFrom(FaultyFileSystem::Op::write, fs->calls(FaultyFileSystem::Op::write) + 1);
    EXPECT_THROW(waitForTask(j->beginCreate(p, QStringLiteral("a2"))), FileSystemException);
    fs->heal();
    waitForTask(j->beginCreate(p, QStringLiteral("a2")));
    EXPECT_TRUE(stored()["p1"]["attempts"].contains("a2"));
}

// Two targets' creates, as a run makes them: each begin is on disk before its call, and what changes in
// between goes with the next write. At every step the disk counts as possibly created at least the
// accounts this process knows to be.
TEST_F(PublishJournalTest, EndsAndClearsGoWithTheNextWriteAndTheDiskNeverKnowsLess)
{
    auto j = journal();
    const QString p = QStringLiteral("p1");
    const CreateAttempt attempt { QStringLiteral("k1"), clock.now() };
    const auto writes = [&] { return durableWrites(); };
    const auto onDisk = [&] { return PublishJournalEntry::fromJson(p, stored()[toStd(p)]); };
    waitForTask(j->record(p));
    struct Step {
        const char* name;
        std::function<QCoro::Task<void>()> change;
        int writes;
        std::optional<QString> inFlightOnDisk;
        QStringList unknownHere;
    };
    const QString a1 = QStringLiteral("a1");
    const QString a2 = QStringLiteral("a2");
    const Step steps[] = {
        { "note a1", [&] { return j->noteAttempt(p, a1, attempt); }, 0, std::nullopt, {} },
        { "begin a1", [&] { return j->beginCreate(p, a1); }, 1, a1, { a1 } },
        { "a1 took effect", [&] { return j->endCreate(p, a1, true); }, 0, a1, { a1 } },
        { "a1 saved", [&] { return j->clearCreate(p); }, 0, a1, {} },
        { "note a2", [&] { return j->noteAttempt(p, a2, attempt); }, 0, a1, {} },
        { "begin a2", [&] { return j->beginCreate(p, a2); }, 1, a2, { a2 } },
        { "a2 took effect", [&] { return j->endCreate(p, a2, true); }, 0, a2, { a2 } },
        // The next part of a thread: the disk counts a2 already, with this attempt.
        { "begin a2 again", [&] { return j->beginCreate(p, a2); }, 0, a2, { a2 } },
        { "a2 failed", [&] { return j->endCreate(p, a2, false); }, 1, std::nullopt, { a2 } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const int before = writes();
        waitForTask(step.change());
        EXPECT_EQ(writes() - before, step.writes);
        const PublishJournalEntry disk = onDisk();
        EXPECT_EQ(disk.inFlightCreate, step.inFlightOnDisk);
        const PublishJournalEntry here = waitForTask(j->entries()).value(p);
        EXPECT_EQ(here.outcomeUnknownAccounts(), step.unknownHere);
        for (const QString& id : here.outcomeUnknownAccounts()) {
            EXPECT_TRUE(disk.outcomeUnknownAccounts().contains(id)) << id.toStdString();
            EXPECT_EQ(disk.attempts.value(id), attempt) << id.toStdString();
        }
    }
    // The first begin took a1's attempt along, the second wrote the clear of a1 with a2's.
    EXPECT_EQ(onDisk().attempts.keys(), QStringList { a2 });
    EXPECT_EQ(onDisk().createdUnsaved, QStringList { a2 });
    // A begin under another attempt than the one on disk is written.
    const CreateAttempt other { QStringLiteral("k2"), clock.now() };
    waitForTask(j->noteAttempt(p, a2, other));
    const int noted = writes();
    waitForTask(j->beginCreate(p, a2));
    EXPECT_EQ(writes() - noted, 1);
    EXPECT_EQ(onDisk().attempts.value(a2), other);
    // The release writes what waited and removes the entry, in one write that is not waited for on the
    // storage (the post holds the run's end by then).
    const int before = writes();
    const int unsyncedBefore = fs->calls(FaultyFileSystem::Op::appendUnsynced);
    waitForTask(j->release(p));
    EXPECT_EQ(writes() - before, 0);
    EXPECT_EQ(fs->calls(FaultyFileSystem::Op::appendUnsynced) - unsyncedBefore, 1);
    EXPECT_EQ(stored(), Json::object());
    EXPECT_TRUE(waitForTask(j->entries()).isEmpty());
}

// The save of one target's outcome can end after the next target's attempt was noted (that target uploads
// while the save runs): clearing the saved account keeps the noted attempt, which the next create writes.
TEST_F(PublishJournalTest, ClearingTheSavedAccountsKeepsTheAttemptOfTheNextOne)
{
    auto j = journal();
    const QString p = QStringLiteral("p1");
    const QString a1 = QStringLiteral("a1");
    const QString a2 = QStringLiteral("a2");
    const CreateAttempt first { QStringLiteral("k1"), clock.now() };
    const CreateAttempt second { QStringLiteral("k2"), clock.now() };
    const auto onDisk = [&] { return PublishJournalEntry::fromJson(p, stored()[toStd(p)]); };
    waitForTask(j->record(p));
    waitForTask(j->noteAttempt(p, a1, first));
    waitForTask(j->beginCreate(p, a1));
    waitForTask(j->endCreate(p, a1, true));
    waitForTask(j->noteAttempt(p, a2, second));
    const int before = durableWrites();
    waitForTask(j->clearCreates(p, {}));
    waitForTask(j->clearCreates(p, { a1 }));
    EXPECT_EQ(durableWrites(), before);
    EXPECT_TRUE(waitForTask(j->entries()).value(p).outcomeUnknownAccounts().isEmpty());
    waitForTask(j->beginCreate(p, a2));
    EXPECT_EQ(durableWrites(), before + 1);
    EXPECT_EQ(onDisk().inFlightCreate, a2);
    EXPECT_TRUE(onDisk().createdUnsaved.isEmpty());
    EXPECT_EQ(onDisk().attempts.keys(), QStringList { a2 });
    EXPECT_EQ(onDisk().attempts.value(a2), second);
}

// A change that leaves the document as it stands is not written: nothing to sync.
TEST_F(PublishJournalTest, ChangesThatLeaveTheDocumentAsItIsAreNotWritten)
{
    auto j = journal();
    const QString p = QStringLiteral("p1");
    waitForTask(j->record(p));
    const Json before = stored();
    const int writes = durableWrites();
    // The clock has not moved: the heartbeat and the record find the entry as the disk holds it.
    waitForTask(j->heartbeat(p));
    waitForTask(j->record(p));
    EXPECT_EQ(durableWrites(), writes);
    EXPECT_EQ(stored(), before);
    // A real change is written as before.
    clock.advance(1s);
    waitForTask(j->heartbeat(p));
    EXPECT_EQ(durableWrites(), writes + 1);
    EXPECT_EQ(stored()["p1"]["heartbeatAt"], "2026-12-16T09:00:01.000Z");
}

// The recorder an attempt's creates go through: an end that took effect waits for the next write (the
// begin on disk already counts the account), one without effect is written at once.
TEST_F(PublishJournalTest, TheRecorderWritesOnlyAnEndWithoutEffect)
{
    auto j = std::shared_ptr<PublishJournal>(journal());
    const QString p = QStringLiteral("p1");
    waitForTask(j->record(p));
    struct Case {
        bool tookEffect;
        int writes;
        QStringList unsavedOnDisk;
        std::optional<QString> inFlightOnDisk;
    };
    const Case cases[] = {
        { true, 0, {}, QStringLiteral("a1") },
        { false, 1, {}, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tookEffect ? "took effect" : "without effect");
        waitForTask(j->clearCreate(p));
        JournalCreateRecorder recorder(j, p, QStringLiteral("a1"), logger);
        waitForTask(recorder.begin());
        const int writes = durableWrites();
        waitForTask(recorder.end(c.tookEffect));
        EXPECT_EQ(durableWrites() - writes, c.writes);
        const PublishJournalEntry disk = PublishJournalEntry::fromJson(p, stored()["p1"]);
        EXPECT_EQ(disk.createdUnsaved, c.unsavedOnDisk);
        EXPECT_EQ(disk.inFlightCreate, c.inFlightOnDisk);
        EXPECT_EQ(waitForTask(j->entries()).value(p).createdUnsaved,
            c.tookEffect ? QStringList { QStringLiteral("a1") } : QStringList {});
    }
}

TEST_F(PublishJournalTest, AnotherOwnerRestartsTheRunButKeepsTheCreateRecords)
{
    auto first = journal();
    waitForTask(first->record(QStringLiteral("p1")));
    waitForTask(first->beginCreate(QStringLiteral("p1"), QStringLiteral("a1")));
    waitForTask(first->endCreate(QStringLiteral("p1"), QStringLiteral("a1"), true));
    waitForTask(first->beginCreate(QStringLiteral("p1"), QStringLiteral("a2")));
    clock.advance(5min);
    auto second = journal(QStringLiteral("7"));
    waitForTask(second->record(QStringLiteral("p1")));
    const auto e = waitForTask(second->entries()).value(QStringLiteral("p1"));
    EXPECT_EQ(e.owner, second->owner());
    EXPECT_EQ(e.startedAt, clock.now().toUtc());
    EXPECT_EQ(e.inFlightCreate, QStringLiteral("a2"));
    EXPECT_EQ(e.createdUnsaved, QStringList { QStringLiteral("a1") });
    EXPECT_EQ(e.outcomeUnknownAccounts(), (QStringList { QStringLiteral("a2"), QStringLiteral("a1") }));
    // The first owner can no longer release it.
    waitForTask(first->release(QStringLiteral("p1")));
    EXPECT_TRUE(waitForTask(second->entries()).contains(QStringLiteral("p1")));
    waitForTask(second->release(QStringLiteral("p1")));
    EXPECT_EQ(stored(), Json::object());
}

TEST_F(PublishJournalTest, CreateRecordsWriteOnlyWhatChanges)
{
    auto j = journal();
    // No entry: nothing is written at all.
    waitForTask(j->beginCreate(QStringLiteral("p1"), QStringLiteral("a1")));
    EXPECT_EQ(durableWrites(), 0);

    waitForTask(j->record(QStringLiteral("p1")));
    waitForTask(j->beginCreate(QStringLiteral("p1"), QStringLiteral("a1")));
    waitForTask(j->endCreate(QStringLiteral("p1"), QStringLiteral("a1"), false));
    auto e = waitForTask(j->entries()).value(QStringLiteral("p1"));
    EXPECT_EQ(e.inFlightCreate, std::nullopt);
    EXPECT_TRUE(e.createdUnsaved.isEmpty());
    const int writes = durableWrites();
    waitForTask(j->endCreate(QStringLiteral("p1"), QStringLiteral("a1"), false));
    waitForTask(j->clearCreate(QStringLiteral("p1")));
    EXPECT_EQ(durableWrites(), writes);

    waitForTask(j->beginCreate(QStringLiteral("p1"), QStringLiteral("a2")));
    waitForTask(j->endCreate(QStringLiteral("p1"), QStringLiteral("a2"), true));
    e = waitForTask(j->entries()).value(QStringLiteral("p1"));
    EXPECT_EQ(e.createdUnsaved, QStringList { QStringLiteral("a2") });
    EXPECT_EQ(e.inFlightCreate, std::nullopt);
    // On disk the begin still counts a2: the end that took effect goes with the next write.
    EXPECT_EQ(stored()["p1"]["inFlightCreate"]["accountId"], "a2");
    waitForTask(j->clearCreate(QStringLiteral("p1")));
    EXPECT_TRUE(waitForTask(j->entries()).value(QStringLiteral("p1")).createdUnsaved.isEmpty());
    waitForTask(j->record(QStringLiteral("p1")));
    EXPECT_FALSE(stored()["p1"].contains("createdUnsaved"));
    EXPECT_FALSE(stored()["p1"].contains("inFlightCreate"));
}

TEST_F(PublishJournalTest, RemoveTakesAnyOwnersEntriesAndAnEmptyListTouchesNothing)
{
    auto a = journal();
    auto b = journal(QStringLiteral("9"));
    waitForTask(a->record(QStringLiteral("p1")));
    waitForTask(b->record(QStringLiteral("p2")));
    waitForTask(a->record(QStringLiteral("p3")));
    const int reads = fs->calls(FaultyFileSystem::Op::read);
    waitForTask(a->remove({}));
    EXPECT_EQ(fs->calls(FaultyFileSystem::Op::read), reads);
    waitForTask(a->remove({ QStringLiteral("p2"), QStringLiteral("p3"), QStringLiteral("nope") }));
    EXPECT_EQ(waitForTask(a->entries()).keys(), QStringList { QStringLiteral("p1") });
}

TEST_F(PublishJournalTest, ReadingSkipsDamagedEntriesOneByOne)
{
    const Json doc = {
        { "good",
            { { "owner", "o" }, { "startedAt", "2026-12-16T08:00:00Z" }, { "heartbeatAt", "2026-12-16T08:01:00.000Z" },
                { "inFlightCreate", "x" }, { "createdUnsaved", { "a", 3, "b" } } } },
        { "badList",
            { { "owner", "o" }, { "startedAt", "2026-12-16T08:00:00Z" }, { "heartbeatAt", "2026-12-16T08:00:00Z" },
                { "createdUnsaved", "x" } } },
        { "badTime", { { "owner", "o" }, { "startedAt", "yesterday" }, { "heartbeatAt", "2026-12-16T08:00:00Z" } } },
        { "noOwner", { { "startedAt", "2026-12-16T08:00:00Z" }, { "heartbeatAt", "2026-12-16T08:00:00Z" } } },
        { "badProcess",
            { { "owner", "o" }, { "startedAt", "2026-12-16T08:00:00Z" }, { "heartbeatAt", "2026-12-16T08:00:00Z" },
                { "process", 12 } } },
        { "notObject", 5 },
    };
    waitForTask(file->write(doc));
    auto j = journal();
    const auto entries = waitForTask(j->entries());
    ASSERT_EQ(entries.keys(), QStringList { QStringLiteral("good") });
    EXPECT_EQ(entries.first().inFlightCreate, std::nullopt);
    EXPECT_EQ(entries.first().createdUnsaved, (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    // Each skipped entry is logged.
    QStringList skipped;
    for (const LogRecord& r : logs)
        skipped << r.message;
    skipped.sort();
    EXPECT_EQ(skipped,
        (QStringList { QStringLiteral("Skipped the damaged publish journal entry of badList"),
            QStringLiteral("Skipped the damaged publish journal entry of badProcess"),
            QStringLiteral("Skipped the damaged publish journal entry of badTime"),
            QStringLiteral("Skipped the damaged publish journal entry of noOwner"),
            QStringLiteral("Skipped the damaged publish journal entry of notObject") }));
}

// The journal is what says a post may already be live: a damaged one is neither read as "no runs" nor
// written over. It is kept beside the journal, logged, and reported to the next reader.
TEST_F(PublishJournalTest, ADamagedJournalIsKeptAsideAndReportedNeverReadAsEmpty)
{
    const QString path = file->path();
    const QString kept = path + QStringLiteral(".damaged-20261216T090000Z");
    const auto readFile = [](const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    };
    const auto damage = [&](const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    // (A document of JSON null is none, hence empty, not damaged.) A number out of range and nesting past
    // the limit are damage too.
    const QByteArray tooDeep = "{\"p1\": {\"owner\": " + QByteArray(127, '[') + QByteArray(127, ']') + "}}";
    const QByteArray damaged[] = { "{\"p1\": {\"owner\": \"o\", \"startedAt\"", "[1e400]",
        "{\"p1\": {\"owner\": \"o\", \"startedAt\": \"2026-12-16T09:00:00.000Z\", \"n\": -1e400}}", tooDeep, "[1]",
        "\"runs\"" };
    for (const QByteArray& text : damaged) {
        SCOPED_TRACE(text.toStdString());
        QFile::remove(kept);
        logs.clear();
        // Without a way to keep it, the damaged journal stays as it is: reads fail, changes fail unwritten.
        damage(text);
        auto bare = journal();
        EXPECT_THROW(waitForTask(bare->entries()), PublishJournalDamaged);
        EXPECT_THROW(waitForTask(bare->record(QStringLiteral("p2"))), PublishJournalDamaged);
        EXPECT_EQ(readFile(path), text);

        // A reader finds it: kept aside, reported, logged; then a new journal begins.
        auto reader = keeping();
        try {
            waitForTask(reader->entries());
            ADD_FAILURE() << "a damaged journal was read";
        } catch (const PublishJournalDamaged& e) {
            EXPECT_EQ(e.keptAs(), kept);
            EXPECT_EQ(e.message(),
                QStringLiteral("The publish journal was damaged and was kept as "
                               "\"publish-journal.json.damaged-20261216T090000Z\"; the posts it "
                               "recorded as being published are not known."));
        }
        EXPECT_EQ(readFile(kept), text);
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_TRUE(waitForTask(reader->entries()).isEmpty());
        ASSERT_FALSE(logs.empty());
        EXPECT_EQ(logs.back().level, LogLevel::warn);
        EXPECT_EQ(
            logs.back().message, u"The publish journal is damaged; it was kept as " + kept + u" and a new one begins");

        // A change finds it first: kept aside before the change writes, and the next read reports it once.
        QFile::remove(kept);
        damage(text);
        auto writer = keeping();
        waitForTask(writer->record(QStringLiteral("p1")));
        EXPECT_EQ(readFile(kept), text);
        EXPECT_THROW(waitForTask(writer->entries()), PublishJournalDamaged);
        EXPECT_EQ(waitForTask(writer->entries()).keys(), QStringList { QStringLiteral("p1") });
    }
    // A second damaged journal in the same second does not replace the first one kept.
    damage("{");
    EXPECT_THROW(waitForTask(keeping()->entries()), PublishJournalDamaged);
    EXPECT_EQ(readFile(kept + QStringLiteral("-2")), QByteArray("{"));
    EXPECT_EQ(readFile(kept), damaged[std::size(damaged) - 1]);
}

TEST_F(PublishJournalTest, AFileSystemErrorWhileReadingFailsTheChangeInsteadOfDroppingEntries)
{
    auto j = journal();
    waitForTask(j->record(QStringLiteral("p1")));
    fs->failFrom(FaultyFileSystem::Op::read, fs->calls(FaultyFileSystem::Op::read) + 1);
    EXPECT_THROW(waitForTask(j->record(QStringLiteral("p2"))), FileSystemException);
    // Unreadable is not empty: the reader learns that the runs are not known now, and nothing is moved.
    EXPECT_THROW(waitForTask(j->entries()), FileSystemException);
    EXPECT_EQ(logs.back().message, QStringLiteral("Could not read the publish journal"));
    fs->heal();
    EXPECT_EQ(waitForTask(j->entries()).keys(), QStringList { QStringLiteral("p1") });
    // The chain goes on after the failure.
    waitForTask(j->record(QStringLiteral("p2")));
    EXPECT_EQ(waitForTask(j->entries()).size(), 2);
}

TEST_F(PublishJournalTest, AFailedWriteFailsOnlyItsChangeAfterThreeAttempts)
{
    auto j = journal();
    fs->failFrom(FaultyFileSystem::Op::rename, 1);
    EXPECT_THROW(waitForTask(j->record(QStringLiteral("p1"))), FileSystemException);
    EXPECT_EQ(fs->calls(FaultyFileSystem::Op::rename), 3);
    EXPECT_EQ(delay.waits(), (std::vector<std::chrono::milliseconds> { 100ms, 200ms }));
    fs->heal();
    waitForTask(j->record(QStringLiteral("p1")));
    EXPECT_EQ(waitForTask(j->entries()).size(), 1);
}

// A run is over when its process is gone or its heartbeat stopped; a live process, another journal
// object of this very process included, keeps its run while it beats. Settling a live run would tell
// the person to retry what a background task is still posting.
TEST_F(PublishJournalTest, AbandonmentByProcessGoneOrSilence)
{
    QStringList asked;
    const QSet<QString> alive { QStringLiteral("300"), QStringLiteral("worker-7") };
    const auto j = std::make_unique<PublishJournal>(QStringLiteral("100"), JsonDocumentAccess::over(file),
        clock.clock(), PublishJournal::KeepAside {}, logger, [&](const QString& process) {
            asked << process;
            return alive.contains(process);
        });
    struct Case {
        std::optional<QString> process;
        std::chrono::microseconds silence;
        bool abandoned;
    };
    const Case cases[] = {
        { QStringLiteral("200"), 0s, true }, // another process, gone: abandoned at once
        { QStringLiteral("300"), 0s, false }, // another process, alive: its heartbeat decides
        { QStringLiteral("300"), 600s, false },
        { QStringLiteral("300"), 600s + 1us, true },
        { QStringLiteral("worker-7"), 599s, false },
        { QStringLiteral("100"), 0s, false }, // this process, whichever owner
        { QStringLiteral("100"), 600s, false },
        { QStringLiteral("100"), 600s + 1us, true },
        { std::nullopt, 599s, false },
        { std::nullopt, 601s, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.process.value_or(QStringLiteral("(none)")).toStdString() + " after "
            + std::to_string(c.silence.count()) + " us");
        PublishJournalEntry e;
        e.owner = QStringLiteral("someone else");
        e.heartbeatAt = clock.now();
        e.process = c.process;
        EXPECT_EQ(j->isAbandoned(e, clock.now().add(c.silence)), c.abandoned);
    }
    // Its own identity is never asked about.
    EXPECT_FALSE(asked.contains(QStringLiteral("100")));

    // Without a time of its own the clock's is taken.
    PublishJournalEntry e;
    e.heartbeatAt = clock.now();
    e.process = QStringLiteral("300");
    clock.advance(601s);
    EXPECT_TRUE(j->isAbandoned(e));

    // A journal without an identity of its own (in memory) goes by the heartbeat only.
    e.heartbeatAt = clock.now();
    e.process = QStringLiteral("200");
    auto memory = PublishJournal::inMemory(clock.clock());
    EXPECT_FALSE(memory->isAbandoned(e));
    clock.advance(11min);
    EXPECT_TRUE(memory->isAbandoned(e));
}

// The machine's answer: a process id is asked of the system, any other identity is not known to be gone.
TEST_F(PublishJournalTest, ProcessesAreAskedOfTheSystem)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const QString gone = QString::number(child);
    const QString self = QString::number(::getpid());

    EXPECT_TRUE(PublishJournal::isProcessAlive(self));
    EXPECT_TRUE(PublishJournal::isProcessAlive(QStringLiteral("1")));
    EXPECT_FALSE(PublishJournal::isProcessAlive(gone));
    for (const QString& unknown : { QStringLiteral(""), QStringLiteral("host-12"), QStringLiteral("-5"),
             QStringLiteral("0"), QStringLiteral("99999999999") }) {
        SCOPED_TRACE(unknown.toStdString());
        EXPECT_TRUE(PublishJournal::isProcessAlive(unknown));
    }

    // A journal built without a check of its own uses the machine's.
    auto j = journal(QStringLiteral("4242"));
    PublishJournalEntry e;
    e.heartbeatAt = clock.now();
    e.process = gone;
    EXPECT_TRUE(j->isAbandoned(e));
    e.process = self;
    EXPECT_FALSE(j->isAbandoned(e));
    e.process = QStringLiteral("host-12");
    EXPECT_FALSE(j->isAbandoned(e));
}

TEST_F(PublishJournalTest, TwoJournalsOverOneFileKeepEachOthersEntries)
{
    auto a = journal(QStringLiteral("1"));
    auto b = journal(QStringLiteral("2"));
    std::vector<QCoro::Task<void>> tasks;
    for (int i = 0; i < 6; ++i) {
        tasks.push_back(a->record(QStringLiteral("a%1").arg(i)));
        tasks.push_back(b->record(QStringLiteral("b%1").arg(i)));
    }
    for (auto& t : tasks)
        waitForTask(std::move(t));
    EXPECT_EQ(waitForTask(a->entries()).size(), 12);
}

// A run is taken by one claimant at a time: a run held in this process, or a live entry of another
// process, refuses the claim; a dead or silent one is taken over with what it says may be live; and the
// heartbeat of a run that was taken over does not take it back.
TEST_F(PublishJournalTest, ClaimsRefuseLiveRunsAndTakeOverDeadOnes)
{
    bool otherAlive = true;
    auto make = [&](const QString& process) {
        return std::make_unique<PublishJournal>(process, JsonDocumentAccess::over(file), clock.clock(),
            PublishJournal::KeepAside {}, logger, [&](const QString&) { return otherAlive; });
    };
    auto other = make(QStringLiteral("100"));
    auto mine = make(QStringLiteral("200"));
    const QString p = QStringLiteral("p1");
    const CreateAttempt attempt { QStringLiteral("k1"), clock.now() };

    ASSERT_EQ(waitForTask(other->claim(p)).verdict, RunClaim::taken);
    waitForTask(other->noteAttempt(p, QStringLiteral("a1"), attempt));
    waitForTask(other->beginCreate(p, QStringLiteral("a1")));
    // Both journals live in this test's process, so the hold refuses first.
    EXPECT_EQ(waitForTask(mine->claim(p)).verdict, RunClaim::runningHere);
    EXPECT_TRUE(mine->runsHere(p));

    // As if `other` lived in a process of its own: only its entry speaks for it now.
    other->endRun(p);
    EXPECT_EQ(waitForTask(mine->claim(p)).verdict, RunClaim::runningElsewhere);
    clock.advance(PublishJournal::abandonmentAge);
    EXPECT_EQ(waitForTask(mine->claim(p)).verdict, RunClaim::runningElsewhere) << "exactly the age is not yet silent";
    waitForTask(other->heartbeat(p));
    clock.advance(PublishJournal::abandonmentAge + 1s);

    const RunClaimed taken = waitForTask(mine->claim(p));
    ASSERT_EQ(taken.verdict, RunClaim::taken);
    ASSERT_TRUE(taken.previous);
    EXPECT_EQ(taken.previous->owner, other->owner());
    EXPECT_EQ(taken.previous->outcomeUnknownAccounts(), QStringList { QStringLiteral("a1") });
    const PublishJournalEntry now = waitForTask(mine->entries()).value(p);
    EXPECT_EQ(now.owner, mine->owner());
    EXPECT_EQ(now.process, QStringLiteral("200"));
    EXPECT_EQ(now.inFlightCreate, QStringLiteral("a1"));
    EXPECT_EQ(now.attempts.value(QStringLiteral("a1")), attempt);

    // The silent run wakes: its heartbeat and release leave the new owner's entry alone.
    waitForTask(other->heartbeat(p));
    waitForTask(other->release(p));
    EXPECT_EQ(waitForTask(mine->entries()).value(p).owner, mine->owner());

    // A gone process's entry is taken over at once, whatever its heartbeat says.
    mine->endRun(p);
    waitForTask(mine->release(p));
    auto third = make(QStringLiteral("300"));
    ASSERT_EQ(waitForTask(other->claim(p)).verdict, RunClaim::taken);
    other->endRun(p);
    otherAlive = false;
    EXPECT_EQ(waitForTask(third->claim(p)).verdict, RunClaim::taken);
}

// Which changes wait for the storage. A claim's line is in the file at once (another process reading it
// is refused) and its sync runs beside the caller's work, its end there to be waited for; a release is
// not waited for at all. Every other change is durable when it completes.
TEST_F(PublishJournalTest, AClaimIsSyncedBesideTheCallersWorkAndAReleaseIsNotWaitedFor)
{
    using Op = FaultyFileSystem::Op;
    auto j = journal();
    // The first change writes the file whole, which is durable by itself.
    const RunClaimed first = waitForTask(j->claim(QStringLiteral("p0")));
    ASSERT_EQ(first.verdict, RunClaim::taken);
    EXPECT_FALSE(first.durable);
    EXPECT_EQ(fs->calls(Op::write), 1);

    struct Step {
        const char* name;
        std::function<void()> change;
        int synced;
        int unsynced;
    };
    std::optional<RunClaimed> claimed;
    const Step steps[] = {
        { "claim", [&] { claimed = waitForTask(j->claim(QStringLiteral("p1"))); }, 0, 1 },
        { "begin a create", [&] { waitForTask(j->beginCreate(QStringLiteral("p1"), QStringLiteral("a1"))); }, 1, 0 },
        { "heartbeat",
            [&] {
                clock.advance(1s);
                waitForTask(j->heartbeat(QStringLiteral("p1")));
            },
            1, 0 },
        { "release", [&] { waitForTask(j->release(QStringLiteral("p1"))); }, 0, 1 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const int synced = fs->calls(Op::append) + fs->calls(Op::write);
        const int unsynced = fs->calls(Op::appendUnsynced);
        step.change();
        EXPECT_EQ(fs->calls(Op::append) + fs->calls(Op::write) - synced, step.synced);
        EXPECT_EQ(fs->calls(Op::appendUnsynced) - unsynced, step.unsynced);
    }
    ASSERT_TRUE(claimed && claimed->durable);
    waitForTask(claimed->durable->result());
    EXPECT_EQ(fs->calls(Op::sync), 1);
    EXPECT_FALSE(stored().contains("p1"));
    EXPECT_TRUE(stored().contains("p0"));

    // A sync that fails says so to whoever waits for it: the run must not go on to a network.
    fs->failNth(Op::sync, fs->calls(Op::sync) + 1);
    const RunClaimed unsure = waitForTask(j->claim(QStringLiteral("p2")));
    ASSERT_TRUE(unsure.durable);
    EXPECT_THROW(waitForTask(unsure.durable->result()), FileSystemException);
}

// An entry this process left (its run ended without a release) is taken over at once: nothing here
// holds the post.
TEST_F(PublishJournalTest, AnEntryLeftByThisProcessIsTakenOverAtOnce)
{
    auto j = journal(QStringLiteral("4242"));
    const QString p = QStringLiteral("p1");
    ASSERT_EQ(waitForTask(j->claim(p)).verdict, RunClaim::taken);
    waitForTask(j->beginCreate(p, QStringLiteral("a1")));
    j->endRun(p);
    const RunClaimed again = waitForTask(journal(QStringLiteral("4242"))->claim(p));
    EXPECT_EQ(again.verdict, RunClaim::taken);
    ASSERT_TRUE(again.previous);
    EXPECT_EQ(again.previous->inFlightCreate, QStringLiteral("a1"));
}

// The foreground's and a background task's journal in one process, each over a file object of its own
// (one through another spelling of the path): their changes, asked for without waiting, end exactly as
// they would one after another in the order asked. Separate chains let a create record overtake the
// record of its run and vanish.
TEST_F(PublishJournalTest, TwoJournalsOfOneProcessKeepTheOrderOfTheirChanges)
{
    enum class Op { record, beginCreate, endCreate, endCreateUnsure, clearCreate, release };
    struct Step {
        int journal;
        Op op;
        QString postId;
        QString accountId;
    };
    std::vector<Step> steps;
    std::mt19937 random(20261216);
    for (int i = 0; i < 160; ++i) {
        const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        steps.push_back(
            { pick(2), Op(pick(6)), QStringLiteral("p%1").arg(pick(4)), QStringLiteral("a%1").arg(pick(3)) });
    }
    const auto apply = [](PublishJournal& j, const Step& step) {
        switch (step.op) {
        case Op::record:
            return j.record(step.postId);
        case Op::beginCreate:
            return j.beginCreate(step.postId, step.accountId);
        case Op::endCreate:
            return j.endCreate(step.postId, step.accountId, true);
        case Op::endCreateUnsure:
            return j.endCreate(step.postId, step.accountId, false);
        case Op::clearCreate:
            return j.clearCreate(step.postId);
        case Op::release:
            return j.release(step.postId);
        }
        throw std::logic_error("unknown step");
    };
    // The journals' entries with the owners named by journal.
    const auto outcome = [](PublishJournal& j, const std::array<QString, 2>& owners) {
        QStringList out;
        for (const PublishJournalEntry& e : waitForTask(j.entries())) {
            out << e.postId + u' ' + (e.owner == owners[0] ? u'A' : u'B') + u' '
                    + e.inFlightCreate.value_or(QStringLiteral("-")) + u' ' + e.createdUnsaved.join(u',');
        }
        return out;
    };
    const auto open = [&](const QString& path) {
        return std::make_unique<PublishJournal>(
            QStringLiteral("4242"), JsonDocumentAccess::over(std::make_shared<JsonFile>(path, 3)), clock.clock());
    };

    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("one")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("two/sub")));
    auto oneA = open(dir.filePath(QStringLiteral("one/publish-journal.json")));
    auto oneB = open(dir.filePath(QStringLiteral("one/publish-journal.json")));
    for (const Step& step : steps)
        waitForTask(apply(step.journal == 0 ? *oneA : *oneB, step));
    const QStringList expected = outcome(*oneA, { oneA->owner(), oneB->owner() });
    ASSERT_FALSE(expected.isEmpty());

    auto twoA = open(dir.filePath(QStringLiteral("two/publish-journal.json")));
    auto twoB = open(dir.filePath(QStringLiteral("two/sub/../publish-journal.json")));
    std::vector<QCoro::Task<void>> asked;
    for (const Step& step : steps)
        asked.push_back(apply(step.journal == 0 ? *twoA : *twoB, step));
    for (auto& t : asked)
        waitForTask(std::move(t));
    EXPECT_EQ(outcome(*twoB, { twoA->owner(), twoB->owner() }), expected);
}

// A change after the first is one line appended after the document and synced; the file is written whole
// again once it has grown past its share, and reads the same before and after.
TEST_F(PublishJournalTest, ChangesAreLinesAfterTheDocumentUntilTheFileIsWrittenWhole)
{
    auto j = journal();
    const auto text = [&] {
        QFile f(file->path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    waitForTask(j->record(QStringLiteral("p1")));
    EXPECT_EQ(fs->calls(FaultyFileSystem::Op::write), 1);
    const QByteArray whole = text();
    clock.advance(1s);
    waitForTask(j->heartbeat(QStringLiteral("p1")));
    waitForTask(j->record(QStringLiteral("p2")));
    waitForTask(j->release(QStringLiteral("p1")));
    EXPECT_EQ(fs->calls(FaultyFileSystem::Op::write), 1);
    // The heartbeat and the record synced, the release appended without a sync.
    EXPECT_EQ(fs->calls(FaultyFileSystem::Op::append), 2);
    EXPECT_EQ(fs->calls(FaultyFileSystem::Op::appendUnsynced), 1);
    // The document as it was written, then one line per change: the entry that changed or null.
    const QByteArray grown = text();
    ASSERT_TRUE(grown.startsWith(whole));
    const QList<QByteArray> lines = grown.mid(whole.size()).split('\n');
    ASSERT_EQ(lines.size(), 5); // a line break after the document, three lines, the end
    EXPECT_EQ(lines[3], QByteArray(R"({"p1":null})"));
    EXPECT_EQ(stored().size(), 1);
    EXPECT_EQ(stored()["p2"]["owner"], toStd(j->owner()));
    EXPECT_EQ(waitForTask(journal(QStringLiteral("7"))->entries()).keys(), QStringList { QStringLiteral("p2") });

    // Past its share the file is written whole, and the lines begin again after the new document. An
    // entry of another run with many attempts brings the file near its share.
    Json doc = stored();
    PublishJournalEntry big = PublishJournalEntry::fromJson(QStringLiteral("p2"), doc["p2"]);
    big.owner = QStringLiteral("o9");
    for (int i = 0; encodeJsonBytes(doc).size() < 31 * 1024;) {
        for (const int end = i + 10; i < end; ++i)
            big.attempts.insert(
                QStringLiteral("a%1").arg(i), CreateAttempt { QStringLiteral("k%1").arg(i), clock.now() });
        doc["big"] = big.toJson();
    }
    waitForTask(file->write(doc));
    int writes = fs->calls(FaultyFileSystem::Op::write);
    const int first = writes;
    for (int i = 0; writes == first; ++i) {
        ASSERT_LT(i, 100) << "the file was never written whole";
        clock.advance(1s);
        const Json before = stored();
        waitForTask(j->heartbeat(QStringLiteral("p2")));
        writes = fs->calls(FaultyFileSystem::Op::write);
        EXPECT_NE(stored(), before);
    }
    const QByteArray compacted = text();
    EXPECT_EQ(
        decodeJson(std::string_view(compacted.constData(), size_t(compacted.size())), QStringLiteral("j")), stored());
    const int appends = fs->calls(FaultyFileSystem::Op::append);
    clock.advance(1s);
    waitForTask(j->heartbeat(QStringLiteral("p2")));
    EXPECT_EQ(fs->calls(FaultyFileSystem::Op::append), appends + 1);
    EXPECT_EQ(PublishJournalEntry::fromJson(QStringLiteral("p2"), stored()["p2"]).heartbeatAt, clock.now().toUtc());
}

// A journal as the whole-document writer left it (two-space indentation, no line after it) is read as it
// was, and its next change is a line added after it: nothing is lost across the update.
TEST_F(PublishJournalTest, AJournalWrittenWholeIsReadAsItWasAndChangedByALine)
{
    const CreateAttempt attempt { QStringLiteral("k1"), clock.now() };
    PublishJournalEntry left;
    left.postId = QStringLiteral("p1");
    left.owner = QStringLiteral("o1");
    left.startedAt = clock.now().toUtc();
    left.heartbeatAt = clock.now().toUtc();
    left.inFlightCreate = QStringLiteral("a2");
    left.createdUnsaved = { QStringLiteral("a1") };
    left.process = QStringLiteral("999999999");
    left.attempts.insert(QStringLiteral("a1"), attempt);
    left.attempts.insert(QStringLiteral("a2"), attempt);
    const Json doc = { { "p1", left.toJson() } };
    for (const QByteArray& end : { QByteArray(), QByteArray("\n") }) {
        SCOPED_TRACE(end.isEmpty() ? "without a final line break" : "with a final line break");
        QFile f(file->path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray old = encodeJsonBytes(doc) + end;
        ASSERT_TRUE(old.contains("\n  \"p1\": {"));
        f.write(old);
        f.close();
        auto j = journal();
        EXPECT_EQ(waitForTask(j->entries()).value(QStringLiteral("p1")), left);
        const RunClaimed claimed = waitForTask(j->claim(QStringLiteral("p1")));
        ASSERT_EQ(claimed.verdict, RunClaim::taken);
        EXPECT_EQ(claimed.previous, left);
        const PublishJournalEntry now
            = waitForTask(journal(QStringLiteral("7"))->entries()).value(QStringLiteral("p1"));
        EXPECT_EQ(now.owner, j->owner());
        EXPECT_EQ(now.outcomeUnknownAccounts(), left.outcomeUnknownAccounts());
        EXPECT_EQ(now.attempts, left.attempts);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().startsWith(old));
        j->endRun(QStringLiteral("p1"));
    }
    EXPECT_EQ(fs->calls(FaultyFileSystem::Op::write), 0);
}

// A crash in the middle of an append leaves a last line without its line break: that change never took
// effect (its caller was still waiting for the sync), so it is left out, and the next change writes the
// file whole rather than joining a line to it.
TEST_F(PublishJournalTest, ALastLineCutShortIsLeftOutAndTheNextChangeWritesTheFileWhole)
{
    auto j = journal();
    waitForTask(j->record(QStringLiteral("p1")));
    clock.advance(1s);
    waitForTask(j->beginCreate(QStringLiteral("p1"), QStringLiteral("a1")));
    QFile f(file->path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();
    ASSERT_TRUE(good.endsWith('\n'));
    const Json before = stored();
    const QByteArray cut = R"({"p1":null})";
    const QByteArray tails[] = { cut.left(5), cut, QByteArray(7, '\0'), R"({"p2":{"owner":"o","sta)" };
    for (const QByteArray& tail : tails) {
        SCOPED_TRACE(tail.toStdString());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(good + tail);
        f.close();
        EXPECT_EQ(stored(), before);
        auto other = journal(QStringLiteral("7"));
        const auto entries = waitForTask(other->entries());
        EXPECT_EQ(entries.keys(), QStringList { QStringLiteral("p1") });
        EXPECT_EQ(entries.value(QStringLiteral("p1")).inFlightCreate, QStringLiteral("a1"));
        const int writes = fs->calls(FaultyFileSystem::Op::write);
        const int appends = fs->calls(FaultyFileSystem::Op::append);
        waitForTask(other->record(QStringLiteral("p3")));
        EXPECT_EQ(fs->calls(FaultyFileSystem::Op::write), writes + 1);
        EXPECT_EQ(fs->calls(FaultyFileSystem::Op::append), appends);
        EXPECT_EQ(waitForTask(j->entries()).keys(), (QStringList { QStringLiteral("p1"), QStringLiteral("p3") }));
        EXPECT_EQ(waitForTask(j->entries()).value(QStringLiteral("p1")).inFlightCreate, QStringLiteral("a1"));
        waitForTask(other->remove({ QStringLiteral("p3") }));
    }
}

// A whole line after the document that is not a change is damage, as a damaged document is: the runs it
// may have named are not known. It is kept aside, never read as fewer runs.
TEST_F(PublishJournalTest, AWholeLineThatIsNoChangeIsDamage)
{
    auto j = journal();
    waitForTask(j->record(QStringLiteral("p1")));
    clock.advance(1s);
    waitForTask(j->heartbeat(QStringLiteral("p1")));
    for (const QByteArray& line :
        { QByteArray("{\"p1\":nul"), QByteArray("[1]"), QByteArray("\"p1\""), QByteArray(3, '\0') }) {
        SCOPED_TRACE(line.toStdString());
        QFile f(file->path());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(line + "\n" + R"({"p9":null})" + "\n");
        f.close();
        EXPECT_THROW(waitForTask(journal()->entries()), PublishJournalDamaged);
        EXPECT_THROW(waitForTask(journal()->record(QStringLiteral("p2"))), PublishJournalDamaged);
        EXPECT_THROW(
            PublishJournal::decodeStored(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray()), JsonReadException);
        f.close();
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(encodeJsonBytes(Json::object()));
        f.close();
        waitForTask(j->record(QStringLiteral("p1")));
        clock.advance(1s);
        waitForTask(j->heartbeat(QStringLiteral("p1")));
    }
}

// An append that fails (full disk, a sync that reports an error) may have left a part of its line: the
// change is then written whole, which replaces that part, with the retries of a whole write.
TEST_F(PublishJournalTest, AFailedAppendIsWrittenWhole)
{
    auto j = journal();
    waitForTask(j->record(QStringLiteral("p1")));
    fs->failNth(FaultyFileSystem::Op::append, fs->calls(FaultyFileSystem::Op::append) + 1);
    waitForTask(j->beginCreate(QStringLiteral("p1"), QStringLiteral("a1")));
    EXPECT_EQ(fs->calls(FaultyFileSystem::Op::write), 2);
    EXPECT_EQ(stored()["p1"]["inFlightCreate"]["accountId"], "a1");
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back().message, QStringLiteral("Could not add to the publish journal; it is written anew"));
    EXPECT_EQ(logs.back().level, LogLevel::warn);
}

TEST_F(PublishJournalTest, InMemoryJournalWorksWithoutAFile)
{
    auto j = PublishJournal::inMemory(clock.clock());
    EXPECT_EQ(j->process(), std::nullopt);
    waitForTask(j->record(QStringLiteral("p1")));
    EXPECT_EQ(waitForTask(j->entries()).value(QStringLiteral("p1")).process, std::nullopt);
    waitForTask(j->release(QStringLiteral("p1")));
    EXPECT_TRUE(waitForTask(j->entries()).isEmpty());
}

// The page the extension is sent to post on by itself: on disk before the page opens, carried through a
// takeover, gone once the outcome is saved; refused while another process's run is alive.
TEST_F(PublishJournalTest, AnAutomaticHandOffIsDurableBeforeItsPageOpensAndOutlivesATakeover)
{
    bool otherAlive = true;
    auto make = [&](const QString& process) {
        return std::make_unique<PublishJournal>(process, JsonDocumentAccess::over(file), clock.clock(),
            PublishJournal::KeepAside {}, logger, [&](const QString&) { return otherAlive; });
    };
    auto dead = make(QStringLiteral("100"));
    auto mine = make(QStringLiteral("200"));
    const QString p = QStringLiteral("p1");
    const QString a = QStringLiteral("a1");
    const AutomaticHandoffJob job { QStringLiteral("job-1"), QStringLiteral("x.com") };

    const int before = durableWrites();
    ASSERT_TRUE(waitForTask(dead->beginAutomaticHandoff(p, a, job)));
    EXPECT_EQ(durableWrites() - before, 1) << "written and synced before the caller opens the page";
    EXPECT_EQ(stored()[toStd(p)]["automaticHandoffs"][toStd(a)], (Json { { "jobId", "job-1" }, { "host", "x.com" } }));
    EXPECT_EQ(waitForTask(mine->entries()).value(p).automaticHandoffs.value(a), job);

    // Another process's live run holds the post: nothing is written, the caller does not open the page.
    EXPECT_FALSE(waitForTask(mine->beginAutomaticHandoff(p, QStringLiteral("b1"), job)));
    EXPECT_FALSE(waitForTask(mine->entries()).value(p).automaticHandoffs.contains(QStringLiteral("b1")));

    // Its process died: the claim that takes the entry over hands the job on and keeps it on disk.
    otherAlive = false;
    const RunClaimed taken = waitForTask(mine->claim(p));
    ASSERT_EQ(taken.verdict, RunClaim::taken);
    ASSERT_TRUE(taken.previous);
    EXPECT_EQ(taken.previous->automaticHandoffs.value(a), job);
    EXPECT_EQ(waitForTask(mine->entries()).value(p).automaticHandoffs.value(a), job);
    waitForTask(mine->record(p));
    EXPECT_EQ(waitForTask(mine->entries()).value(p).automaticHandoffs.value(a), job);
    mine->endRun(p);

    // Ended once saved: an entry that says nothing else goes; another account's job keeps it.
    waitForTask(mine->beginAutomaticHandoff(p, QStringLiteral("b1"), job));
    waitForTask(mine->endAutomaticHandoff(p, a));
    EXPECT_EQ(waitForTask(mine->entries()).value(p).automaticHandoffs.keys(), QStringList { QStringLiteral("b1") });
    waitForTask(mine->endAutomaticHandoff(p, QStringLiteral("b1")));
    EXPECT_FALSE(waitForTask(mine->entries()).contains(p));
    EXPECT_FALSE(stored().contains(toStd(p)));
}

TEST(InterruptedAutomaticHandoff, OnlyAWaitingTargetWithoutANoteAsksThePerson)
{
    const auto target = [](const QString& id, TargetStatus status, std::optional<QString> note = std::nullopt) {
        PostTarget t;
        t.accountId = id;
        t.status = status;
        t.handoffNote = std::move(note);
        return t;
    };
    Post post;
    post.id = QStringLiteral("p1");
    post.targets = { target(QStringLiteral("waits"), TargetStatus::awaitingHandoff),
        target(QStringLiteral("done"), TargetStatus::handedOff),
        target(QStringLiteral("noted"), TargetStatus::awaitingHandoff, QStringLiteral("Earlier note.")),
        target(QStringLiteral("unnamed"), TargetStatus::awaitingHandoff) };
    QMap<QString, AutomaticHandoffJob> jobs;
    for (const char* id : { "waits", "done", "noted", "gone" })
        jobs.insert(QString::fromLatin1(id), { QStringLiteral("j"), QStringLiteral("threads.net") });
    const Post noted = notedInterruptedAutomaticHandoffs(post, jobs);
    EXPECT_EQ(noted.targetFor(QStringLiteral("waits"))->handoffNote,
        QStringLiteral("PELMORA stopped while the PELMORA extension may have been posting this on threads.net. Check "
                       "the page before you post it again; if it is there, mark it as posted."));
    EXPECT_EQ(noted.targetFor(QStringLiteral("waits"))->status, TargetStatus::awaitingHandoff);
    EXPECT_FALSE(noted.targetFor(QStringLiteral("done"))->handoffNote);
    EXPECT_EQ(noted.targetFor(QStringLiteral("noted"))->handoffNote, QStringLiteral("Earlier note."));
    EXPECT_FALSE(noted.targetFor(QStringLiteral("unnamed"))->handoffNote);
}

} // namespace
} // namespace pelmora
