#include "util/periodic.h"

#include <QTimer>

namespace pelmora {

struct Periodic::State {
    std::chrono::milliseconds period;
    std::function<void()> onTick;
    /// Given by tests; without one a platform timer ticks, which leaves nothing waiting once stopped.
    Delay delay;
    std::unique_ptr<QTimer> timer;
    /// Rises at each start and stop, so that the loop of an earlier start ends at its next wake.
    int generation = 0;
    bool running = false;
};

namespace {

QCoro::Task<void> tickLoop(std::shared_ptr<Periodic::State> state, int generation)
{
    for (;;) {
        const auto period = state->period;
        auto wait = state->delay(period);
        co_await std::move(wait);
        if (state->generation != generation)
            co_return;
        state->onTick();
    }
}

} // namespace

Periodic::Periodic(std::chrono::milliseconds period, std::function<void()> onTick, Delay delay)
    : m_state(std::make_shared<State>())
{
    m_state->period = period;
    m_state->onTick = std::move(onTick);
    m_state->delay = std::move(delay);
}

Periodic::~Periodic()
{
    stop();
}

void Periodic::start()
{
    if (m_state->running)
        return;
    m_state->running = true;
    ++m_state->generation;
    if (m_state->delay) {
        tickLoop(m_state, m_state->generation);
        return;
    }
    if (!m_state->timer) {
        m_state->timer = std::make_unique<QTimer>();
        const std::weak_ptr<State> weak = m_state;
        QObject::connect(m_state->timer.get(), &QTimer::timeout, [weak] {
            if (const auto state = weak.lock())
                state->onTick();
        });
    }
    m_state->timer->start(m_state->period);
}

void Periodic::stop()
{
    if (!m_state->running)
        return;
    m_state->running = false;
    ++m_state->generation;
    if (m_state->timer)
        m_state->timer->stop();
}

bool Periodic::running() const
{
    return m_state->running;
}

std::chrono::milliseconds Periodic::period() const
{
    return m_state->period;
}

} // namespace pelmora
