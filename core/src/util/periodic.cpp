#include "util/periodic.h"

namespace pelmora {

struct Periodic::State {
    std::chrono::milliseconds period;
    std::function<void()> onTick;
    Delay delay;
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
    m_state->delay = delay ? std::move(delay) : defaultDelay();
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
    tickLoop(m_state, ++m_state->generation);
}

void Periodic::stop()
{
    if (!m_state->running)
        return;
    m_state->running = false;
    ++m_state->generation;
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
