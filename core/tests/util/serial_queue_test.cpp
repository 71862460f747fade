#include "util/exceptions.h"
#include "util/serial_queue.h"

#include "recording_delay.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::VirtualTime;
using testing::waitForTask;

// A job that logs its start and end around a wait on virtual time, so that overlap would show in the log.
QCoro::Task<int> step(Delay delay, std::vector<QString>* log, QString name, std::chrono::milliseconds wait, int value)
{
    log->push_back(name + QStringLiteral(" start"));
    co_await delay(wait);
    log->push_back(name + QStringLiteral(" end"));
    co_return value;
}

QCoro::Task<void> failing(Delay delay, std::vector<QString>* log)
{
    log->push_back(QStringLiteral("fail start"));
    co_await delay(1ms);
    throw PelmoraException(QStringLiteral("The job failed."));
}

TEST(SerialQueue, RunsJobsOneAfterAnotherInOrder)
{
    VirtualTime time;
    const Delay delay = time.delay();
    SerialQueue queue;
    std::vector<QString> log;
    // The first job waits longest; it must still finish before the second starts.
    auto a = queue.run([&] { return step(delay, &log, QStringLiteral("a"), 30ms, 1); });
    auto b = queue.run([&] { return step(delay, &log, QStringLiteral("b"), 1ms, 2); });
    auto c = queue.run([&] { return step(delay, &log, QStringLiteral("c"), 10ms, 3); });
    EXPECT_TRUE(queue.isBusy());
    // Time enough for the shorter jobs, were they running already, but not for the first.
    testing::settle();
    time.advance(29ms);
    testing::settle();
    EXPECT_EQ(log, std::vector<QString> { QStringLiteral("a start") });
    EXPECT_EQ(time.run(std::move(c)), 3);
    EXPECT_EQ(time.run(std::move(a)), 1);
    EXPECT_EQ(time.run(std::move(b)), 2);
    const std::vector<QString> expected = { QStringLiteral("a start"), QStringLiteral("a end"),
        QStringLiteral("b start"), QStringLiteral("b end"), QStringLiteral("c start"), QStringLiteral("c end") };
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(queue.isBusy());
}

TEST(SerialQueue, AFailureReachesItsCallerOnlyAndTheTailStaysUsable)
{
    VirtualTime time;
    const Delay delay = time.delay();
    SerialQueue queue;
    std::vector<QString> log;
    auto first = queue.run([&] { return failing(delay, &log); });
    auto second = queue.run([&] { return step(delay, &log, QStringLiteral("after"), 1ms, 7); });
    EXPECT_THROW(time.run(std::move(first)), PelmoraException);
    EXPECT_EQ(time.run(std::move(second)), 7);

    // A job handed in long after the failure runs too, and at once when the queue is idle.
    auto later = queue.run([&] { return step(delay, &log, QStringLiteral("later"), 1ms, 9); });
    EXPECT_EQ(log.back(), QStringLiteral("later start"));
    EXPECT_EQ(time.run(std::move(later)), 9);
    const std::vector<QString> expected = { QStringLiteral("fail start"), QStringLiteral("after start"),
        QStringLiteral("after end"), QStringLiteral("later start"), QStringLiteral("later end") };
    EXPECT_EQ(log, expected);
}

TEST(SerialQueue, KeepsRunningWhenTheQueueIsGoneAndCallersDropTheirTasks)
{
    VirtualTime time;
    const Delay delay = time.delay();
    std::vector<QString> log;
    QCoro::Task<int> kept = [&] {
        SerialQueue queue;
        // A dropped task still runs to its end; the one behind it still gets its turn.
        {
            auto dropped = queue.run([&] { return step(delay, &log, QStringLiteral("dropped"), 5ms, 0); });
        }
        return queue.run([&] { return step(delay, &log, QStringLiteral("kept"), 1ms, 5); });
    }();
    EXPECT_EQ(time.run(std::move(kept)), 5);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1], QStringLiteral("dropped end"));
    EXPECT_EQ(log[2], QStringLiteral("kept start"));
}

TEST(WaitFor, RethrowsTheTasksExceptionInsteadOfHanging)
{
    std::vector<QString> log;
    try {
        waitForTask(failing(testing::RecordingDelay().delay(), &log));
        FAIL() << "no exception";
    } catch (const PelmoraException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The job failed."));
    }
}

TEST(RecordingDelay, RecordsWaitsWithoutSleeping)
{
    testing::RecordingDelay recording;
    const Delay delay = recording.delay();
    waitForTask(delay(2000ms));
    waitForTask(delay(100ms));
    EXPECT_EQ(recording.waits(), (std::vector<std::chrono::milliseconds> { 2000ms, 100ms }));
}

} // namespace
} // namespace pelmora
