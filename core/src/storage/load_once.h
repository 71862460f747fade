#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QMetaObject>

#include <coroutine>
#include <utility>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

/// Loads a value once and holds it: callers that arrive while a load runs wait for that load; a failed
/// load holds nothing, so the next call loads again. Of two loads that overlap, the first result wins.
template<typename T> class LoadOnce {
public:
    using Loader = std::function<QCoro::Task<T>()>;

    explicit LoadOnce(Loader loader)
        : m_state(std::make_shared<State>())
    {
        m_state->loader = std::move(loader);
    }

    QCoro::Task<T> operator()() { return get(m_state); }

    /// The held value, when one is held.
    const std::optional<T>& held() const { return m_state->value; }
    T* heldPointer() { return m_state->value ? &*m_state->value : nullptr; }
    /// Replaces the held value (a store that reloaded its document under its lock).
    void hold(T value) { m_state->value = std::move(value); }

private:
    struct Load {
        bool done = false;
        std::exception_ptr error;
        std::optional<T> result;
        std::vector<std::coroutine_handle<>> waiting;
    };
    struct State {
        Loader loader;
        std::optional<T> value;
        std::shared_ptr<Load> inProgress;
    };
    struct Wait {
        std::shared_ptr<Load> load;
        bool await_ready() const noexcept { return load->done; }
        void await_suspend(std::coroutine_handle<> h) { load->waiting.push_back(h); }
        void await_resume() const noexcept { }
    };

    static QCoro::Task<void> run(std::shared_ptr<State> state, std::shared_ptr<Load> load)
    {
        try {
            load->result.emplace(co_await state->loader());
        } catch (...) {
            load->error = std::current_exception();
        }
        load->done = true;
        // Resumed from the loop, so that the load's own frame has finished before any waiter drops it.
        for (auto h : std::exchange(load->waiting, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }

    static QCoro::Task<T> get(std::shared_ptr<State> state)
    {
        // Copies made explicit: QCoro 0.8's return_value moves from any non-const lvalue it is given.
        if (state->value)
            co_return T(*state->value);
        if (!state->inProgress) {
            auto load = std::make_shared<Load>();
            state->inProgress = load;
            // Not kept: a dropped task frees its own frame when it finishes, and the frame holds the
            // load only until then (kept in the load, the two would hold each other forever).
            QCoro::Task<void> runner = run(state, load);
        }
        auto load = state->inProgress;
        // Named, not a temporary of the co_await expression: GCC 12 destroys such temporaries twice once
        // the coroutine has really suspended, which would drop the load while it is still in use.
        Wait wait { load };
        co_await wait;
        if (state->inProgress == load)
            state->inProgress.reset();
        if (load->error)
            std::rethrow_exception(load->error);
        if (!state->value)
            state->value = load->result;
        co_return T(*state->value);
    }

    std::shared_ptr<State> m_state;
};

} // namespace pelmora
