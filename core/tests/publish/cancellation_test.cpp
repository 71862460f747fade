#include "util/cancellation.h"

#include "util/race.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace std::chrono_literals;
using pelmora::testing::VirtualTime;

namespace {

QCoro::Task<int> valueAfter(Delay delay, std::chrono::milliseconds wait, int value, int* ended)
{
    co_await delay(wait);
    ++*ended;
    co_return value;
}

QCoro::Task<int> failAfter(Delay delay, std::chrono::milliseconds wait, int* ended)
{
    co_await delay(wait);
    ++*ended;
    throw std::runtime_error("boom");
}

QCoro::Task<void> cancelAfter(Delay delay, std::chrono::milliseconds wait, std::shared_ptr<CancellationSignal> signal)
{
    co_await delay(wait);
    signal->cancel();
}

/// Whether a task has ended, seen from outside while it runs.
QCoro::Task<void> noteEnd(QCoro::Task<void> task, bool* ended)
{
    co_await std::move(task);
    *ended = true;
}

} // namespace

TEST(CancellationSignal, CancelsOnceAndForGood)
{
    CancellationSignal signal;
    EXPECT_FALSE(signal.isCancelled());
    EXPECT_NO_THROW(signal.throwIfCancelled());
    signal.cancel();
    signal.cancel();
    EXPECT_TRUE(signal.isCancelled());
    try {
        signal.throwIfCancelled();
        FAIL() << "expected a cancellation";
    } catch (const OperationCancelledException& e) {
        EXPECT_FALSE(e.notDelivered());
        EXPECT_STREQ(e.what(), "The operation was cancelled");
    }
}

TEST(CancellationSignal, CompletionWakesWaitersFromTheLoopNotFromCancel)
{
    CancellationSignal signal;
    bool woke = false;
    auto waiter = [](CancellationSignal& s, bool& flag) -> QCoro::Task<void> {
        co_await s.cancelled();
        flag = true;
    }(signal, woke);
    signal.cancel();
    EXPECT_FALSE(woke); // resumed later, so cancel() is not re-entered
    pelmora::testing::waitForTask(std::move(waiter));
    EXPECT_TRUE(woke);
}

// On virtual time: which of the three comes first is decided by the clock alone.
TEST(Race, FirstOfOperationCancellationAndTimeOut)
{
    VirtualTime time;
    const Delay delay = time.delay();
    int ended = 0;
    // The operation finishes first.
    {
        CancellationSignal signal;
        auto out
            = time.run(race(valueAfter(delay, 1ms, 7, &ended), &signal.completion(), RaceTimeout { delay, 150ms }));
        EXPECT_EQ(out.end, RaceEnd::finished);
        EXPECT_EQ(out.value, 7);
    }
    // The cancellation comes first; the loser is told at once.
    {
        auto signal = std::make_shared<CancellationSignal>();
        auto cancelling = cancelAfter(delay, 5ms, signal);
        bool lost = false;
        auto out = time.run(race(valueAfter(delay, 100ms, 7, &ended), &signal->completion(),
            RaceTimeout { delay, 150ms }, [&] { lost = true; }));
        EXPECT_EQ(out.end, RaceEnd::cancelled);
        EXPECT_FALSE(out.value);
        EXPECT_TRUE(lost);
        time.run(std::move(cancelling));
    }
    // The time runs out first.
    {
        auto out = time.run(race(valueAfter(delay, 100ms, 7, &ended), nullptr, RaceTimeout { delay, 5ms }));
        EXPECT_EQ(out.end, RaceEnd::timedOut);
    }
    // An operation's error passes through.
    EXPECT_THROW(
        time.run(race(failAfter(delay, 1ms, &ended), nullptr, RaceTimeout { delay, 150ms })), std::runtime_error);
    // Already cancelled: the race ends at once, before any time passes.
    {
        CancellationSignal signal;
        signal.cancel();
        const DateTime before = time.now();
        auto out = time.run(race(valueAfter(delay, 100ms, 7, &ended), &signal.completion()));
        EXPECT_EQ(out.end, RaceEnd::cancelled);
        EXPECT_EQ(time.now(), before);
    }
    EXPECT_EQ(ended, 2);
    // The losers run on by themselves until they end.
    time.runOut();
    EXPECT_EQ(ended, 5);
    EXPECT_EQ(time.pendingWaits(), 0u);
}

TEST(PublishPauseSignal, PauseIsOneObjectUntilResumed)
{
    PublishPauseSignal pause;
    EXPECT_FALSE(pause.openPause());
    pause.resume(); // nothing open: nothing happens
    pause.pause();
    const auto first = pause.openPause();
    pause.pause();
    EXPECT_EQ(pause.openPause(), first);
    pause.resume();
    EXPECT_TRUE(first->isCompleted());
    EXPECT_FALSE(pause.isPaused());
    pause.pause();
    EXPECT_NE(pause.openPause(), first);
}

TEST(PublishPauseSignal, WaitEndsOnResumeOrOnCancellation)
{
    auto pause = std::make_shared<PublishPauseSignal>();
    auto cancellation = std::make_shared<CancellationSignal>();
    pause->pause();
    pause->pause();
    bool ended = false;
    auto waiting = noteEnd(pause->waitWhilePaused(cancellation), &ended);
    pelmora::testing::drainEvents();
    EXPECT_FALSE(ended);
    pause->resume();
    EXPECT_NO_THROW(pelmora::testing::waitForTask(std::move(waiting)));
    EXPECT_TRUE(ended);

    // A wait on a pause ends with the cancellation error as soon as the run is cancelled, with no resume.
    pause->pause();
    ended = false;
    waiting = noteEnd(pause->waitWhilePaused(cancellation), &ended);
    pelmora::testing::drainEvents();
    EXPECT_FALSE(ended);
    cancellation->cancel();
    EXPECT_THROW(pelmora::testing::waitForTask(std::move(waiting)), OperationCancelledException);
    EXPECT_FALSE(ended);
    pause->resume();
    pelmora::testing::drainEvents();
}
