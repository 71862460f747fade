#include "util/cancellation.h"

#include "util/race.h"
#include "wait_for.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

QCoro::Task<int> valueAfter(std::chrono::milliseconds wait, int value)
{
    co_await realDelay(wait);
    co_return value;
}

QCoro::Task<int> failAfter(std::chrono::milliseconds wait)
{
    co_await realDelay(wait);
    throw std::runtime_error("boom");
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

TEST(Race, FirstOfOperationCancellationAndTimeOut)
{
    // The operation finishes first.
    {
        CancellationSignal signal;
        auto out = pelmora::testing::waitForTask(race(valueAfter(1ms, 7), &signal.completion(), RaceTimeout{realDelay, 150ms}));
        EXPECT_EQ(out.end, RaceEnd::finished);
        EXPECT_EQ(out.value, 7);
    }
    // The cancellation comes first; the loser is told at once.
    {
        auto signal = std::make_shared<CancellationSignal>();
        QTimer::singleShot(5, [signal] { signal->cancel(); });
        bool lost = false;
        auto out = pelmora::testing::waitForTask(
            race(valueAfter(100ms, 7), &signal->completion(), RaceTimeout{realDelay, 150ms}, [&] { lost = true; }));
        EXPECT_EQ(out.end, RaceEnd::cancelled);
        EXPECT_FALSE(out.value);
        EXPECT_TRUE(lost);
    }
    // The time runs out first.
    {
        auto out = pelmora::testing::waitForTask(race(valueAfter(100ms, 7), nullptr, RaceTimeout{realDelay, 5ms}));
        EXPECT_EQ(out.end, RaceEnd::timedOut);
    }
    // An operation's error passes through.
    EXPECT_THROW(pelmora::testing::waitForTask(race(failAfter(1ms), nullptr, RaceTimeout{realDelay, 150ms})), std::runtime_error);
    // Already cancelled: the race ends at once.
    {
        CancellationSignal signal;
        signal.cancel();
        auto out = pelmora::testing::waitForTask(race(valueAfter(100ms, 7), &signal.completion()));
        EXPECT_EQ(out.end, RaceEnd::cancelled);
    }
    // The losers run on by themselves until they end.
    pelmora::testing::runLoopFor(200ms);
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
    QTimer::singleShot(5, [pause] { pause->resume(); });
    EXPECT_NO_THROW(pelmora::testing::waitForTask(pause->waitWhilePaused(cancellation), 2s));

    // A wait on a pause ends with the cancellation error as soon as the run is cancelled, with no resume.
    pause->pause();
    QTimer::singleShot(5, [cancellation] { cancellation->cancel(); });
    EXPECT_THROW(pelmora::testing::waitForTask(pause->waitWhilePaused(cancellation), 2s), OperationCancelledException);
    pause->resume();
    pelmora::testing::drainEvents();
}
