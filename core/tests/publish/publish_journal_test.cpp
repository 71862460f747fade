#include "publish/publish_journal.h"

#include "storage/json_file.h"

#include "faulty_file_system.h"
#include "manual_clock.h"
#include "recording_delay.h"
#include "wait_for.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::FaultyFileSystem;
using testing::ManualClock;
using testing::waitForTask;

struct PublishJournalTest : ::testing::Test {
    QTemporaryDir dir;
    ManualClock clock{DateTime::utc(2026, 12, 16, 9, 0)};
    std::shared_ptr<FaultyFileSystem> fs = std::make_shared<FaultyFileSystem>();
    testing::RecordingDelay delay;
    std::shared_ptr<JsonFile> file = std::make_shared<JsonFile>(dir.filePath(QStringLiteral("publish-journal.json")), 3,
                                                                JsonFileOptions{fs, delay.delay()});

    std::unique_ptr<PublishJournal> journal(std::optional<QString> process = QStringLiteral("4242"))
    {
        return std::make_unique<PublishJournal>(std::move(process), JsonDocumentAccess::over(file), clock.clock());
    }
    Json stored() { return waitForTask(file->read()).value_or(Json()); }
};

TEST_F(PublishJournalTest, RecordWritesTheEntryAndKeepsItsStartForTheSameOwner)
{
    auto j = journal();
    waitForTask(j->record(QStringLiteral("p1")));
    clock.advance(60s);
    waitForTask(j->record(QStringLiteral("p1")));
    const Json expected = {{"p1",
                            {{"owner", toStd(j->owner())},
                             {"startedAt", "2026-12-16T09:00:00.000Z"},
                             {"heartbeatAt", "2026-12-16T09:01:00.000Z"},
                             {"process", "4242"}}}};
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(j->owner().size(), 36);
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
    EXPECT_EQ(e.createdUnsaved, QStringList{QStringLiteral("a1")});
    EXPECT_EQ(e.outcomeUnknownAccounts(), (QStringList{QStringLiteral("a2"), QStringLiteral("a1")}));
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
    EXPECT_EQ(fs->calls(FaultyFileSystem::Op::write), 0);

    waitForTask(j->record(QStringLiteral("p1")));
    waitForTask(j->beginCreate(QStringLiteral("p1"), QStringLiteral("a1")));
    waitForTask(j->endCreate(QStringLiteral("p1"), QStringLiteral("a1"), false));
    auto e = waitForTask(j->entries()).value(QStringLiteral("p1"));
    EXPECT_EQ(e.inFlightCreate, std::nullopt);
    EXPECT_TRUE(e.createdUnsaved.isEmpty());
    const int writes = fs->calls(FaultyFileSystem::Op::write);
    waitForTask(j->endCreate(QStringLiteral("p1"), QStringLiteral("a1"), false));
    waitForTask(j->clearCreate(QStringLiteral("p1")));
    EXPECT_EQ(fs->calls(FaultyFileSystem::Op::write), writes);

    waitForTask(j->beginCreate(QStringLiteral("p1"), QStringLiteral("a2")));
    waitForTask(j->endCreate(QStringLiteral("p1"), QStringLiteral("a2"), true));
    EXPECT_EQ(stored()["p1"]["createdUnsaved"], Json::array({"a2"}));
    EXPECT_FALSE(stored()["p1"].contains("inFlightCreate"));
    waitForTask(j->clearCreate(QStringLiteral("p1")));
    EXPECT_FALSE(stored()["p1"].contains("createdUnsaved"));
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
    waitForTask(a->remove({QStringLiteral("p2"), QStringLiteral("p3"), QStringLiteral("nope")}));
    EXPECT_EQ(waitForTask(a->entries()).keys(), QStringList{QStringLiteral("p1")});
}

TEST_F(PublishJournalTest, ReadingSkipsDamagedEntriesOneByOne)
{
    const Json doc = {
        {"good", {{"owner", "o"}, {"startedAt", "2026-12-16T08:00:00Z"}, {"heartbeatAt", "2026-12-16T08:01:00.000Z"},
                  {"inFlightCreate", "x"}, {"createdUnsaved", {"a", 3, "b"}}}},
        {"badList", {{"owner", "o"}, {"startedAt", "2026-12-16T08:00:00Z"}, {"heartbeatAt", "2026-12-16T08:00:00Z"},
                     {"createdUnsaved", "x"}}},
        {"badTime", {{"owner", "o"}, {"startedAt", "yesterday"}, {"heartbeatAt", "2026-12-16T08:00:00Z"}}},
        {"noOwner", {{"startedAt", "2026-12-16T08:00:00Z"}, {"heartbeatAt", "2026-12-16T08:00:00Z"}}},
        {"badProcess", {{"owner", "o"}, {"startedAt", "2026-12-16T08:00:00Z"}, {"heartbeatAt", "2026-12-16T08:00:00Z"},
                        {"process", 12}}},
        {"notObject", 5},
    };
    waitForTask(file->write(doc));
    auto j = journal();
    const auto entries = waitForTask(j->entries());
    ASSERT_EQ(entries.keys(), QStringList{QStringLiteral("good")});
    EXPECT_EQ(entries.first().inFlightCreate, std::nullopt);
    EXPECT_EQ(entries.first().createdUnsaved, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // A damaged document reads as empty and the next change replaces it.
    waitForTask(file->write(Json::array({1})));
    EXPECT_TRUE(waitForTask(j->entries()).isEmpty());
    waitForTask(j->record(QStringLiteral("p1")));
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(PublishJournalTest, AFileSystemErrorWhileReadingFailsTheChangeInsteadOfDroppingEntries)
{
    auto j = journal();
    waitForTask(j->record(QStringLiteral("p1")));
    fs->failFrom(FaultyFileSystem::Op::read, fs->calls(FaultyFileSystem::Op::read) + 1);
    EXPECT_THROW(waitForTask(j->record(QStringLiteral("p2"))), FileSystemException);
    EXPECT_TRUE(waitForTask(j->entries()).isEmpty()); // unreadable reads as none, never fails
    fs->heal();
    EXPECT_EQ(waitForTask(j->entries()).keys(), QStringList{QStringLiteral("p1")});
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
    EXPECT_EQ(delay.waits(), (std::vector<std::chrono::milliseconds>{100ms, 200ms}));
    fs->heal();
    waitForTask(j->record(QStringLiteral("p1")));
    EXPECT_EQ(waitForTask(j->entries()).size(), 1);
}

TEST_F(PublishJournalTest, AbandonmentByProcessOrSilence)
{
    auto j = journal(QStringLiteral("100"));
    PublishJournalEntry e;
    e.heartbeatAt = clock.now();
    e.process = QStringLiteral("200");
    EXPECT_TRUE(j->isAbandoned(e));
    e.process = QStringLiteral("100");
    EXPECT_FALSE(j->isAbandoned(e, clock.now() + 600s));
    EXPECT_TRUE(j->isAbandoned(e, clock.now() + 600s + 1us));
    e.process.reset();
    EXPECT_FALSE(j->isAbandoned(e, clock.now() + 599s));
    auto memory = PublishJournal::inMemory(clock.clock());
    e.process = QStringLiteral("200");
    EXPECT_FALSE(memory->isAbandoned(e)); // no identity of its own: the heartbeat decides
    clock.advance(11min);
    EXPECT_TRUE(memory->isAbandoned(e));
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

TEST_F(PublishJournalTest, InMemoryJournalWorksWithoutAFile)
{
    auto j = PublishJournal::inMemory(clock.clock());
    EXPECT_EQ(j->process(), std::nullopt);
    waitForTask(j->record(QStringLiteral("p1")));
    EXPECT_EQ(waitForTask(j->entries()).value(QStringLiteral("p1")).process, std::nullopt);
    waitForTask(j->release(QStringLiteral("p1")));
    EXPECT_TRUE(waitForTask(j->entries()).isEmpty());
}

} // namespace
} // namespace pelmora
