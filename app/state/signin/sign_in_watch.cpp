/*
 * Keeps the latest sign-in statuses and warning ledger in memory and signals when either is read
 * or a minute passes. Two LiveListDrivers each run a read coroutine against a store; the read
 * returns a closure, and running that closure hands the value to takeStatuses or takeLedger, which
 * store it and emit. The minute tick runs apart from the reads, on the given delay or on a QTimer.
 * A shared token tells the delay loop when the object is gone.
 */
#include "state/signin/sign_in_watch.h"

#include "state/live_list.h"

#include <QPointer>
#include <QTimer>

namespace pelmora {

// Tells the minute loop that its state is gone.
struct SignInWatch::Token {
    bool alive = true;
};

namespace {

// The coroutine holds its own reference to the store, so the store outlives the wait. It returns
// the delivery instead of calling take itself, which leaves the driver to decide whether the
// result still reaches the watch.
QCoro::Task<LiveListDriver::Deliver> readStatuses(
    std::shared_ptr<SignInStatusStore> store, std::function<void(SignInStatusMap)> take)
{
    SignInStatusMap statuses = co_await store->all();
    co_return [take = std::move(take), statuses = std::move(statuses)] { take(statuses); };
}

QCoro::Task<LiveListDriver::Deliver> readLedger(
    std::shared_ptr<SignInWarningStore> store, std::function<void(SignInWarningLedger)> take)
{
    SignInWarningLedger ledger = co_await store->read();
    co_return [take = std::move(take), ledger = std::move(ledger)] { take(ledger); };
}

// The loop keeps its own share of the token, since the watch may be destroyed while it waits.
QCoro::Task<void> tickEveryMinute(Delay delay, std::shared_ptr<SignInWatch::Token> alive, QPointer<SignInWatch> state,
    std::function<void(SignInWatch&)> tick)
{
    while (alive->alive) {
        auto waiting = delay(SignInWatch::minuteLength);
        co_await std::move(waiting);
        // Checked again after the wait and before the pointer is used, because the watch may have
        // gone during that minute.
        if (!alive->alive || !state)
            co_return;
        tick(*state);
    }
}

} // namespace

SignInWatch::SignInWatch(std::shared_ptr<SignInStatusStore> statuses, std::shared_ptr<SignInWarningStore> warnings,
    Clock clock, Delay delay, QObject* parent)
    : QObject(parent)
    , m_statusStore(std::move(statuses))
    , m_warningStore(std::move(warnings))
    , m_clock(std::move(clock))
    , m_alive(std::make_shared<Token>())
{
    // The deliveries run only while the drivers live, and the drivers go with this object.
    std::function<void(SignInStatusMap)> takeStatuses
        = [this](SignInStatusMap map) { this->takeStatuses(std::move(map)); };
    // The drivers are the last members declared, so they are destroyed first, while the fields
    // their deliveries write to still exist.
    m_statusReads = std::make_unique<LiveListDriver>(
        [store = m_statusStore, takeStatuses] { return readStatuses(store, takeStatuses); }, m_statusStore->changes(),
        delay, [] {});
    std::function<void(SignInWarningLedger)> takeLedger
        = [this](SignInWarningLedger ledger) { this->takeLedger(std::move(ledger)); };
    m_ledgerReads = std::make_unique<LiveListDriver>(
        [store = m_warningStore, takeLedger] { return readLedger(store, takeLedger); }, m_warningStore->changes(),
        delay, [] {});
    if (delay) {
        // A QCoro task starts at once and runs on after its handle is dropped, so the loop
        // outlives this scope and ends through the token.
        auto ticking
            = tickEveryMinute(delay, m_alive, QPointer<SignInWatch>(this), [](SignInWatch& watch) { watch.tick(); });
        Q_UNUSED(ticking);
    } else {
        auto* timer = new QTimer(this);
        timer->setInterval(minuteLength);
        connect(timer, &QTimer::timeout, this, &SignInWatch::tick);
        timer->start();
    }
}

SignInWatch::~SignInWatch()
{
    // A loop waiting at this moment cannot be called back; it sees the flag when its delay ends
    // and returns.
    m_alive->alive = false;
}

void SignInWatch::takeStatuses(SignInStatusMap statuses)
{
    m_statuses = std::move(statuses);
    // Set before the signal, so a slot that asks statusesLoaded already gets true.
    m_statusesLoaded = true;
    Q_EMIT statusesChanged();
}

void SignInWatch::takeLedger(SignInWarningLedger ledger)
{
    m_ledger = std::move(ledger);
    m_ledgerLoaded = true;
    Q_EMIT ledgerChanged();
}

void SignInWatch::tick()
{
    ++m_minute;
    Q_EMIT minuteChanged();
}

} // namespace pelmora

#include "moc_sign_in_watch.cpp"
