#pragma once

#include "util/completion.h"
#include "util/delay.h"
#include "util/logger.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace pelmora::testing {

namespace detail {

/// Counts the events the loop of this thread delivers, so that a test can tell when nothing is left to run.
class EventCounter : public QObject {
public:
    EventCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~EventCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent*) override
    {
        ++count;
        return false;
    }
    std::uint64_t count = 0;
};

} // namespace detail

/// Runs the event loop until a pass over it delivers no event: everything of this thread that was ready
/// to run has run. Only for work on this thread alone (no sockets, no other threads), where that is the
/// whole truth.
inline void settle()
{
    detail::EventCounter counter;
    for (int pass = 0; pass < 1000000; ++pass) {
        const std::uint64_t before = counter.count;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (counter.count == before)
            return;
    }
    throw std::runtime_error("The event loop never ran out of events.");
}

/// Time that moves only when the test moves it: a clock that stands still and a delay whose waits end when
/// the clock reaches their end. Every wait is recorded. Copies of the clock and the delay share one time.
///
/// Nothing depends on how fast the machine is: a time limit passes only when the test says so, a wait
/// that should not end does not, and the clock reads the same before and after real work.
class VirtualTime {
public:
    using Duration = std::chrono::microseconds;

    explicit VirtualTime(DateTime start = DateTime::utc(2026, 3, 1, 12))
        : m_state(std::make_shared<State>())
    {
        m_state->now = start;
    }
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;

    DateTime now() const { return m_state->now; }
    /// The clock function to inject.
    Clock clock() const
    {
        return [state = m_state] { return state->now; };
    }
    /// The delay to inject. A wait of zero or less, or of at most the length given to `endWaitsUpTo`, ends
    /// at once (the clock moving on by its length); any other ends when the clock reaches its end.
    Delay delay() const
    {
        return [state = m_state](std::chrono::milliseconds d) { return wait(state, d); };
    }

    /// Waits up to `bound` end as soon as they are asked for, the clock moving on by their length: for the
    /// pauses between attempts, when every time limit of the test is longer.
    void endWaitsUpTo(std::chrono::milliseconds bound) { m_state->endAtOnce = bound; }

    /// Moves the clock on by `d`, ending every wait that is due by then, earliest first. The waiting
    /// coroutines resume from the event loop, and read the clock as it is then.
    void advance(Duration d) { advanceTo(m_state, m_state->now + d); }
    /// Moves the clock to the end of the earliest pending wait and ends it (and any other due then).
    /// False when no wait is pending.
    bool advanceToNextWait()
    {
        if (m_state->pending.empty())
            return false;
        advanceTo(m_state, earliest(*m_state)->end);
        return true;
    }

    std::size_t pendingWaits() const { return m_state->pending.size(); }
    /// Every wait asked for, in order.
    const std::vector<std::chrono::milliseconds>& waits() const { return m_state->waits; }
    void clearWaits() { m_state->waits.clear(); }

    /// Ends every pending wait without moving the clock, so that nothing is left suspended after a test.
    void flush()
    {
        auto pending = std::move(m_state->pending);
        m_state->pending.clear();
        for (auto& p : pending)
            p.done->complete();
    }

    /// Runs the event loop until the task ends, moving the clock to the end of the next wait whenever
    /// nothing else is left to run. Only for work on this thread alone (see settle).
    template<typename T> T run(QCoro::Task<T>&& task)
    {
        auto out = std::make_shared<detail::Outcome<T>>();
        auto runner = detail::capture<T>(std::move(task), out);
        settle();
        for (int step = 0; !out->done; ++step) {
            if (step == maxSteps)
                throw std::runtime_error("The task never finished: its waits go on for ever.");
            if (!advanceToNextWait())
                throw std::runtime_error("The task is stuck: nothing is left to run and no wait is pending.");
            settle();
        }
        return detail::take(*out);
    }

    /// Lets every pending wait end in turn, and what they start run, until no wait is left (the losers of
    /// races, which end on their own). Only for work on this thread alone (see settle).
    void runOut()
    {
        settle();
        for (int step = 0; advanceToNextWait(); ++step) {
            if (step == maxSteps)
                throw std::runtime_error("The waits go on for ever.");
            settle();
        }
    }

private:
    static constexpr int maxSteps = 100000;

    struct Pending {
        DateTime end;
        std::uint64_t order = 0;
        std::shared_ptr<Completion> done;
    };
    struct State {
        DateTime now;
        std::chrono::milliseconds endAtOnce { 0 };
        std::uint64_t nextOrder = 0;
        std::vector<std::chrono::milliseconds> waits;
        std::vector<Pending> pending;
    };

    static std::vector<Pending>::iterator earliest(State& state)
    {
        return std::min_element(state.pending.begin(), state.pending.end(),
            [](const Pending& a, const Pending& b) { return a.end < b.end || (a.end == b.end && a.order < b.order); });
    }

    static void advanceTo(const std::shared_ptr<State>& state, DateTime target)
    {
        while (!state->pending.empty()) {
            auto next = earliest(*state);
            if (next->end > target)
                break;
            state->now = std::max(state->now, next->end);
            auto done = next->done;
            state->pending.erase(next);
            done->complete();
        }
        state->now = std::max(state->now, target);
    }

    static QCoro::Task<void> wait(std::shared_ptr<State> state, std::chrono::milliseconds d)
    {
        state->waits.push_back(d);
        if (d <= state->endAtOnce || d.count() <= 0) {
            advanceTo(state, state->now + std::max(d, std::chrono::milliseconds(0)));
            co_return;
        }
        auto done = std::make_shared<Completion>();
        state->pending.push_back(Pending { state->now + d, state->nextOrder++, done });
        co_await done->wait();
    }

    std::shared_ptr<State> m_state;
};

} // namespace pelmora::testing
