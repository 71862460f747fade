#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>
#include <memory>
#include <utility>

namespace pelmora {

/// Runs asynchronous jobs one after another, in the order they were handed in.
///
/// A job starts only when the one before it has finished, whether it succeeded or failed. A failing job
/// does not hold up the next one; its caller still receives its own exception. The queue never wedges:
/// after any failure the next job runs as usual.
class SerialQueue {
public:
    SerialQueue()
        : m_state(std::make_shared<State>())
    { }

    /// Runs `job()` (a callable returning a QCoro::Task) once every earlier job has finished.
    template<typename Job> auto run(Job job) -> decltype(job())
    {
        // The state lives as long as any job does, even if the queue itself goes away first.
        auto state = m_state;
        co_await Turn { state.get() };
        Release release { state };
        co_return co_await job();
    }

    /// Whether a job is running or waiting.
    bool isBusy() const { return m_state->busy; }

private:
    struct State {
        bool busy = false;
        std::deque<std::coroutine_handle<>> waiting;
    };

    struct Turn {
        State* state;
        bool await_ready() noexcept
        {
            if (state->busy)
                return false;
            state->busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> h) { state->waiting.push_back(h); }
        void await_resume() noexcept { }
    };

    // Hands the turn to the next waiting job when the current one finishes.
    struct Release {
        std::shared_ptr<State> state;
        ~Release() { handOver(state); }
    };

    static void handOver(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
};

} // namespace pelmora
