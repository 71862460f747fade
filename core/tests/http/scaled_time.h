#pragma once

#include "util/completion.h"
#include "util/delay.h"
#include "util/logger.h"

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <vector>

namespace pelmora::testing {

/// Time that runs `scale` times faster than the wall clock: its delay sleeps for 1/scale of what is asked
/// and its clock advances `scale` seconds per real second, so a 60 s stall takes 60 ms at scale 1000.
/// Every wait is recorded; `flush` ends the waits still pending, so nothing is left suspended after a test.
class ScaledTime {
public:
    explicit ScaledTime(double scale, DateTime start = DateTime::utc(2026, 3, 1, 12))
        : m_state(std::make_shared<State>())
    {
        m_state->scale = scale;
        m_state->start = start;
        m_state->elapsed.start();
    }

    Delay delay() const
    {
        return [state = m_state](std::chrono::milliseconds d) -> QCoro::Task<void> {
            state->waits.push_back(d);
            auto done = std::make_shared<Completion>();
            state->pending.push_back(done);
            const auto real = static_cast<int>(static_cast<double>(d.count()) / state->scale);
            QTimer::singleShot(std::max(real, 0), [done] { done->complete(); });
            co_await done->wait();
        };
    }

    Clock clock() const
    {
        return [state = m_state] {
            const auto virtualMicros = static_cast<std::int64_t>(
                static_cast<double>(state->elapsed.nsecsElapsed()) / 1000.0 * state->scale);
            return state->start.add(std::chrono::microseconds(virtualMicros));
        };
    }

    const std::vector<std::chrono::milliseconds>& waits() const { return m_state->waits; }
    void clearWaits() { m_state->waits.clear(); }

    void flush()
    {
        for (auto& c : m_state->pending)
            c->complete();
        m_state->pending.clear();
    }

private:
    struct State {
        double scale = 1;
        DateTime start;
        QElapsedTimer elapsed;
        std::vector<std::chrono::milliseconds> waits;
        std::vector<std::shared_ptr<Completion>> pending;
    };
    std::shared_ptr<State> m_state;
};

} // namespace pelmora::testing
