/*
 * Checks the stored list of publishing results that the user has not seen yet, kept as one JSON
 * document together with the time of the latest result. The tests add, clear and delete through
 * UnseenResults and then look both at what read() returns and at the raw document in
 * MemoryStorage. Switches on that storage make reads or writes fail, or hold reads back, to cover
 * disk errors and overlapping additions.
 */
#include "state/results/unseen_results.h"

#include "platform/debug_console.h"

#include "composer_test_support.h"
#include "wait_for.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace results_unseen_test {

using testing::MemoryStorage;
using testing::waitForTask;

const QString unseenName = QStringLiteral("unseen-results.json");

// Title and time follow from the arguments, so equal arguments give equal results and a test can
// rebuild the entry it expects to read back.
UnseenResult resultOf(const QString& postId, int minute, QStringList lines = {})
{
    return { postId, DateTime::utc(2026, 3, 1, 10, minute), QStringLiteral("Title ") + postId, std::move(lines) };
}

QStringList postIdsOf(const UnseenResultsFile& file)
{
    QStringList ids;
    for (const auto& entry : file.entries)
        ids.append(entry.postId);
    return ids;
}

TEST(UnseenResults, AddingWritesTheDocumentWithTheLastTime)
{
    auto storage = std::make_shared<MemoryStorage>();
    UnseenResults unseen(storage);
    waitForTask(unseen.add(resultOf(QStringLiteral("p1"), 5, { QStringLiteral("Posted to X") })));
    // Times are written in UTC with milliseconds, and lastAt repeats the time of the added result.
    const Json expected = Json::parse(R"({"lastAt":"2026-03-01T10:05:00.000Z","entries":[
        {"postId":"p1","at":"2026-03-01T10:05:00.000Z","title":"Title p1","lines":["Posted to X"]}]})");
    EXPECT_EQ(storage->documents.at(unseenName), expected);
    // Key order is part of the file.
    EXPECT_EQ(storage->documents.at(unseenName).begin().key(), "lastAt");

    const auto file = waitForTask(unseen.read());
    ASSERT_EQ(file.entries.size(), 1);
    EXPECT_EQ(file.entries[0], resultOf(QStringLiteral("p1"), 5, { QStringLiteral("Posted to X") }));
    EXPECT_EQ(file.lastAt, DateTime::utc(2026, 3, 1, 10, 5));
}

TEST(UnseenResults, KeepsTheNewestTwentyAndMovesAPostsEntryToTheEnd)
{
    auto storage = std::make_shared<MemoryStorage>();
    UnseenResults unseen(storage);
    // Twenty entries are exactly the limit, so nothing has been dropped yet. The next one, p21,
    // pushes out p1.
    for (int i = 1; i <= 20; ++i)
        waitForTask(unseen.add(resultOf(QStringLiteral("p%1").arg(i), i)));
    EXPECT_EQ(waitForTask(unseen.read()).entries.size(), 20);

    waitForTask(unseen.add(resultOf(QStringLiteral("p21"), 21)));
    auto file = waitForTask(unseen.read());
    ASSERT_EQ(file.entries.size(), 20);
    EXPECT_EQ(file.entries.first().postId, QStringLiteral("p2"));
    EXPECT_EQ(file.entries.last().postId, QStringLiteral("p21"));

    // The old p5 has to go before the limit is applied. Counting it as well would make 21 entries
    // and push out p2, which must still be first.
    waitForTask(unseen.add(resultOf(QStringLiteral("p5"), 30)));
    file = waitForTask(unseen.read());
    ASSERT_EQ(file.entries.size(), 20);
    EXPECT_EQ(postIdsOf(file).count(QStringLiteral("p5")), 1);
    EXPECT_EQ(file.entries.last().postId, QStringLiteral("p5"));
    EXPECT_EQ(file.entries.first().postId, QStringLiteral("p2"));
}

TEST(UnseenResults, ClearingKeepsTheLastTimeAndDeletingDropsIt)
{
    auto storage = std::make_shared<MemoryStorage>();
    UnseenResults unseen(storage);
    waitForTask(unseen.add(resultOf(QStringLiteral("p1"), 7)));
    // Clearing empties the list but keeps lastAt, so the time of the latest result outlives the
    // entries.
    waitForTask(unseen.clearEntries());
    auto file = waitForTask(unseen.read());
    EXPECT_TRUE(file.entries.isEmpty());
    EXPECT_EQ(file.lastAt, DateTime::utc(2026, 3, 1, 10, 7));
    EXPECT_EQ(storage->documents.at(unseenName), Json::parse(R"({"lastAt":"2026-03-01T10:07:00.000Z","entries":[]})"));

    // Deleting leaves a document with an empty list, and the lastAt key is left out instead of
    // being written as null.
    waitForTask(unseen.deleteAll());
    file = waitForTask(unseen.read());
    EXPECT_FALSE(file.lastAt.has_value());
    EXPECT_EQ(storage->documents.at(unseenName), Json::parse(R"({"entries":[]})"));
}

TEST(UnseenResults, ReadsWhatItCanOfAnOddFile)
{
    auto storage = std::make_shared<MemoryStorage>();
    // Each part is judged by itself. An unreadable lastAt counts as missing, and the text and the
    // number among the entries are skipped, as is the 2 among the lines. The object with just a
    // bad time stays as an entry with default values, so two of the four items remain. A time
    // without milliseconds is accepted.
    storage->documents[unseenName] = Json::parse(R"({"lastAt":"yesterday","entries":[
        "a text", {"postId":"p1","at":"2026-03-01T10:00:00Z","title":"T","lines":["one", 2]}, 7,
        {"at":"soon"}]})");
    UnseenResults unseen(storage);
    const auto file = waitForTask(unseen.read());
    EXPECT_FALSE(file.lastAt.has_value());
    ASSERT_EQ(file.entries.size(), 2);
    EXPECT_EQ(file.entries[0],
        (UnseenResult {
            QStringLiteral("p1"), DateTime::utc(2026, 3, 1, 10), QStringLiteral("T"), { QStringLiteral("one") } }));
    EXPECT_EQ(file.entries[1], (UnseenResult { QString(), DateTime(), QString(), {} }));

    // Storage without the document reads as an empty list.
    EXPECT_TRUE(waitForTask(UnseenResults(std::make_shared<MemoryStorage>()).read()).entries.isEmpty());
}

TEST(UnseenResults, FailuresArePrintedAndNeverThrown)
{
    auto storage = std::make_shared<MemoryStorage>();
    UnseenResults unseen(storage);
    storage->failReads = true;
    {
        // Each failure gets its own capture, so a message from the read cannot satisfy the check
        // for the write.
        DebugConsoleCapture console;
        const auto file = waitForTask(unseen.read());
        EXPECT_TRUE(file.entries.isEmpty());
        EXPECT_TRUE(console.printed(QStringLiteral("Could not read unseen-results.json: The disk cannot be read")));
    }
    // Reads work again here, so that the addition gets as far as the failing write.
    storage->failReads = false;
    storage->failWrites = true;
    {
        DebugConsoleCapture console;
        EXPECT_NO_THROW(waitForTask(unseen.add(resultOf(QStringLiteral("p1"), 1))));
        EXPECT_TRUE(console.printed(QStringLiteral("Could not write unseen-results.json: The disk is full")));
    }
}

TEST(UnseenResults, ResultsAddedTogetherAllStay)
{
    auto storage = std::make_shared<MemoryStorage>();
    // Reads answer only once the test lets them, so that both additions are under way at once.
    storage->readGate = std::make_shared<Completion>();
    // Two separate objects share one storage, so additions have to wait for each other across
    // instances. If both read the empty document before either wrote, the later write would drop
    // the other's result.
    UnseenResults first(storage);
    UnseenResults second(storage);
    // Both additions must start before the gate opens and before either is waited for. Waiting for
    // the first here would hang, as its read cannot finish yet.
    auto a = first.add(resultOf(QStringLiteral("p1"), 1));
    auto b = second.add(resultOf(QStringLiteral("p2"), 2));
    storage->readGate->complete();
    waitForTask(std::move(a));
    waitForTask(std::move(b));
    storage->readGate.reset();
    EXPECT_EQ(postIdsOf(waitForTask(first.read())), (QStringList { QStringLiteral("p1"), QStringLiteral("p2") }));
}

} // namespace results_unseen_test
} // namespace pelmora
