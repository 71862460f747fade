// The sign-in state the screens watch: whole reads of both stores after every change, and the minute tick.
#include "state/signin/sign_in_watch.h"

#include "virtual_time.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::VirtualTime;

SignInStatusPtr watchedStatus(const QString& accountId, DateTime end)
{
    auto status = std::make_shared<SignInStatus>();
    status->accountId = accountId;
    status->expiresAt = end;
    status->hasConnection = true;
    return status;
}

// Member order matters: the watch is built from the clock, the delay and both stores, so they are
// declared before it and outlive it.
struct SignInWatchWorld {
    VirtualTime time { DateTime::utc(2026, 3, 2, 9) };
    std::shared_ptr<SignInStatusStore> statuses = SignInStatusStore::inMemory();
    std::shared_ptr<SignInWarningStore> warnings = SignInWarningStore::inMemory();
    std::unique_ptr<SignInWatch> state = std::make_unique<SignInWatch>(statuses, warnings, time.clock(), time.delay());
    int statusReads = 0;
    int ledgerReads = 0;
    int ticks = 0;

    // Connecting here is early enough to count the first reads, because the watch does not deliver
    // them from its constructor but once events are processed.
    SignInWatchWorld()
    {
        QObject::connect(state.get(), &SignInWatch::statusesChanged, [this] { ++statusReads; });
        QObject::connect(state.get(), &SignInWatch::ledgerChanged, [this] { ++ledgerReads; });
        QObject::connect(state.get(), &SignInWatch::minuteChanged, [this] { ++ticks; });
    }
    // The watch goes first, so nothing can reach the counters any more. What is still waiting is
    // then flushed while the clock and the stores exist.
    ~SignInWatchWorld()
    {
        state.reset();
        time.flush();
        testing::settle();
    }
    // The callback ignores the stored status and returns the given one, so this replaces the whole
    // entry or adds it.
    void put(const SignInStatusPtr& status)
    {
        time.run(statuses->change(status->accountId, [status](const SignInStatusPtr&) { return status; }));
    }
};

TEST(SignInWatch, ReadsBothStoresOnceAtTheStartAndAgainAfterEveryChange)
{
    SignInWatchWorld w;
    EXPECT_FALSE(w.state->statusesLoaded());
    testing::settle();
    EXPECT_TRUE(w.state->statusesLoaded());
    EXPECT_TRUE(w.state->ledgerLoaded());
    EXPECT_EQ(w.statusReads, 1);
    EXPECT_EQ(w.ledgerReads, 1);
    EXPECT_TRUE(w.state->statuses().isEmpty());

    const DateTime end = DateTime::utc(2026, 3, 20, 12);
    w.put(watchedStatus(QStringLiteral("a"), end));
    testing::settle();
    // One store changed, so one counter moves: statuses go from 1 to 2 while the ledger stays at
    // 1. The ledger update below shows the reverse.
    EXPECT_EQ(w.statusReads, 2);
    EXPECT_EQ(w.ledgerReads, 1);
    // An assertion that stops the test, because the next line dereferences the entry for "a".
    ASSERT_EQ(w.state->statuses().keys(), QList<QString> { QStringLiteral("a") });
    EXPECT_EQ((*w.state->statuses().value(QStringLiteral("a")))->expiresAt, end);

    w.time.run(w.warnings->update([](const SignInWarningLedger& ledger) {
        // The ledger arrives as const, so the change is made on a copy, which is returned as the
        // complete new ledger.
        SignInWarningLedger next = ledger;
        next.bannerClosed.insert(QStringLiteral("a"), QStringLiteral("2026-03-20|14"));
        return next;
    }));
    testing::settle();
    EXPECT_EQ(w.ledgerReads, 2);
    EXPECT_EQ(w.statusReads, 2);
    EXPECT_EQ(w.state->ledger().bannerClosed.value(QStringLiteral("a")), QStringLiteral("2026-03-20|14"));
}

TEST(SignInWatch, ABurstOfChangesEndsWithTheStoreAsItLastStood)
{
    SignInWatchWorld w;
    testing::settle();
    w.put(watchedStatus(QStringLiteral("a"), DateTime::utc(2026, 3, 20, 12)));
    w.put(watchedStatus(QStringLiteral("b"), DateTime::utc(2026, 3, 21, 12)));
    w.time.run(w.statuses->remove(QStringLiteral("a")));
    testing::settle();
    // A lower bound, since several changes may share one read. What must hold is the final
    // content: "a" was added and removed, "b" remains.
    EXPECT_GE(w.statusReads, 2);
    EXPECT_EQ(w.state->statuses().keys(), QList<QString> { QStringLiteral("b") });
}

TEST(SignInWatch, TicksEveryMinuteOnTheInjectedTimeAndReadsTheInjectedClock)
{
    SignInWatchWorld w;
    testing::settle();
    EXPECT_EQ(w.state->now(), DateTime::utc(2026, 3, 2, 9));
    EXPECT_EQ(w.state->minute(), 0);
    // 59 seconds must not tick; the one second after it completes the minute.
    w.time.advance(59s);
    testing::settle();
    EXPECT_EQ(w.ticks, 0);
    w.time.advance(1s);
    testing::settle();
    EXPECT_EQ(w.state->minute(), 1);
    for (int minute = 2; minute <= 3; ++minute) {
        w.time.advance(60s);
        // Lets the tick be handled before time moves on, so that three single minutes give exactly
        // three ticks and the clock reads 9:03.
        testing::settle();
        EXPECT_EQ(w.state->minute(), minute);
        EXPECT_EQ(w.ticks, minute);
    }
    EXPECT_EQ(w.state->now(), DateTime::utc(2026, 3, 2, 9, 3));
    for (const auto wait : w.time.waits())
        EXPECT_EQ(wait, 60000ms);
}

TEST(SignInWatch, WithoutADelayTicksOnAMinuteTimerOfItsOwn)
{
    auto statuses = SignInStatusStore::inMemory();
    auto warnings = SignInWarningStore::inMemory();
    // Built without a clock or delay, so the watch falls back to a QTimer, found here as its child
    // object.
    SignInWatch watch(statuses, warnings);
    const QList<QTimer*> timers = watch.findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers[0]->intervalAsDuration(), 60000ms);
    EXPECT_TRUE(timers[0]->isActive());
    // Fires the timer's signal by name through the meta-object, as QTimer does not let outside
    // code emit it. The tick is then tested without waiting a real minute.
    ASSERT_TRUE(QMetaObject::invokeMethod(timers[0], "timeout", Qt::DirectConnection));
    EXPECT_EQ(watch.minute(), 1);
    testing::settle();
}

TEST(SignInWatch, StopsTickingOnceGone)
{
    SignInWatchWorld w;
    testing::settle();
    w.state.reset();
    // Two minutes pass: the first releases a wait begun before the watch was destroyed, the second
    // would reveal one started afterwards. No pending wait may remain.
    w.time.advance(60s);
    testing::settle();
    w.time.advance(60s);
    testing::settle();
    EXPECT_EQ(w.ticks, 0);
    EXPECT_EQ(w.time.pendingWaits(), 0u);
}

} // namespace
} // namespace pelmora
