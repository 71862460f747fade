/*
 * Runs the loads of a live list one at a time in a coroutine, over a state block it shares with
 * the driver and the signal handlers. Each change raises a pending count and starts the pump if
 * none runs; the pump loads, retries after a pause, and delivers until the count is zero. The
 * handlers hold the state weakly and the pump holds it strongly, so a suspended pump outlives the
 * driver and stops at its next check of `alive`.
 */
#include "state/live_list.h"

#include <QPointer>

namespace pelmora {

struct LiveListDriver::State {
    Attempt attempt;
    Delay delay;
    std::function<void()> onEnd;
    QPointer<ChangeStream> changes;
    QMetaObject::Connection changed;
    QMetaObject::Connection destroyed;
    /// Loads asked for and not yet delivered, the one under way included.
    int pending = 1;
    bool running = false;
    bool alive = true;
    bool ended = false;
};

namespace {

using State = LiveListDriver::State;

void finishIfEnded(const std::shared_ptr<State>& state)
{
    if (!state->alive || !state->ended || state->running || !state->onEnd)
        return;
    // Taken out and cleared before the call, so that onEnd runs at most once even if it leads back
    // here.
    auto onEnd = std::move(state->onEnd);
    state->onEnd = {};
    onEnd();
}

QCoro::Task<void> pump(std::shared_ptr<State> state)
{
    while (state->alive && state->pending > 0) {
        LiveListDriver::Deliver deliver;
        for (;;) {
            try {
                auto task = state->attempt();
                deliver = co_await std::move(task);
                break;
            } catch (...) {
                // Never shown: the list stays as it was until a load succeeds.
            }
            // Checked after each suspension, since the driver may have been destroyed meanwhile.
            if (!state->alive)
                co_return;
            const auto pause = LiveListDriver::retryPause;
            auto wait = state->delay(pause);
            co_await std::move(wait);
            if (!state->alive)
                co_return;
        }
        if (!state->alive)
            co_return;
        // Counted down only after a load succeeded, so a failure does not use up a request. Two
        // changes during the first load raise the count from 1 to 3, and three loads are
        // delivered.
        --state->pending;
        // Delivering may destroy the list's owner, and with it the driver.
        deliver();
    }
    // Must be cleared before finishIfEnded, which does nothing while a pump runs. When the stream
    // ended during a load, this call is the one that runs onEnd.
    state->running = false;
    finishIfEnded(state);
}

void start(const std::shared_ptr<State>& state)
{
    if (state->running || !state->alive)
        return;
    // Set before pump begins, so that a change arriving during a load only raises the count and no
    // second pump delivers out of order.
    state->running = true;
    pump(state);
}

} // namespace

LiveListDriver::LiveListDriver(Attempt attempt, ChangeStream& changes, Delay delay, std::function<void()> onEnd)
    : m_state(std::make_shared<State>())
{
    m_state->attempt = std::move(attempt);
    m_state->delay = delay ? std::move(delay) : defaultDelay();
    m_state->onEnd = std::move(onEnd);
    m_state->changes = &changes;
    std::weak_ptr<State> weak = m_state;
    m_state->changed = QObject::connect(&changes, &ChangeStream::changed, [weak] {
        auto state = weak.lock();
        if (!state || !state->alive || state->ended)
            return;
        ++state->pending;
        start(state);
    });
    m_state->destroyed = QObject::connect(&changes, &QObject::destroyed, [weak] {
        auto state = weak.lock();
        if (!state || !state->alive)
            return;
        state->ended = true;
        finishIfEnded(state);
    });
    // The first load starts from the loop, so that its value never reaches an owner still being built.
    QMetaObject::invokeMethod(
        &changes,
        [weak] {
            if (auto state = weak.lock())
                start(state);
        },
        Qt::QueuedConnection);
}

LiveListDriver::~LiveListDriver()
{
    m_state->alive = false;
    QObject::disconnect(m_state->changed);
    QObject::disconnect(m_state->destroyed);
}

bool LiveListDriver::ended() const
{
    return m_state->ended;
}

} // namespace pelmora
