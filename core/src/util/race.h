#pragma once

#include "util/completion.h"
#include "util/delay.h"

#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace pelmora {

/// How a race ended: the operation finished (with a value or an error), the cancellation came first, or the
/// time ran out first.
enum class RaceEnd { finished, cancelled, timedOut };

template<typename T> struct RaceOutcome {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    RaceEnd end = RaceEnd::finished;
    /// Set when `end` is finished.
    std::optional<Stored> value;
};

/// The time allowed to an operation in a race: measured by an injected delay (tests), or, when `delay` is
/// empty, by a platform timer that is stopped as soon as the race ends, so that nothing waits on after it.
struct RaceTimeout {
    Delay delay;
    std::chrono::milliseconds duration;
};

namespace detail {

template<typename T> struct RaceState {
    Completion decided;
    RaceEnd end = RaceEnd::finished;
    std::optional<typename RaceOutcome<T>::Stored> value;
    std::exception_ptr error;
    bool done = false;

    void decide(RaceEnd how)
    {
        if (done)
            return;
        done = true;
        end = how;
        decided.complete();
    }
};

template<typename T> QCoro::Task<void> raceOperation(QCoro::Task<T> operation, std::shared_ptr<RaceState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(operation);
            if (!state->done)
                state->value.emplace();
        } else {
            auto value = co_await std::move(operation);
            if (!state->done)
                state->value.emplace(std::move(value));
        }
    } catch (...) {
        if (!state->done)
            state->error = std::current_exception();
    }
    state->decide(RaceEnd::finished);
}

template<typename T>
QCoro::Task<void> raceTimer(Delay delay, std::chrono::milliseconds duration, std::shared_ptr<RaceState<T>> state)
{
    try {
        co_await delay(duration);
    } catch (...) {
        // A delay that fails still ends the wait.
    }
    state->decide(RaceEnd::timedOut);
}

} // namespace detail

/// The one "first of" of the system: runs `operation` against a cancellation event and a time limit and
/// ends as soon as the first of them does.
///
/// Every cancellable wait goes through here. When the operation finishes first its value is returned (its
/// error rethrown). When the cancellation or the time limit comes first, `onLose` runs at once (it should
/// make the operation end soon, for example by aborting a request) and the outcome says which one won; the
/// operation itself keeps running on its own until it ends, so it must own what it touches. Either of
/// `cancel` and `timeout` may be missing.
template<typename T>
QCoro::Task<RaceOutcome<T>> race(QCoro::Task<T> operation, Completion* cancel,
    std::optional<RaceTimeout> timeout = std::nullopt, std::function<void()> onLose = {})
{
    auto state = std::make_shared<detail::RaceState<T>>();
    Completion::Token token = 0;
    if (cancel)
        token = cancel->onComplete([state] { state->decide(RaceEnd::cancelled); });
    auto running = detail::raceOperation<T>(std::move(operation), state);
    std::optional<QCoro::Task<void>> timer;
    std::unique_ptr<QTimer> platformTimer;
    if (timeout && !state->done) {
        if (timeout->delay) {
            timer.emplace(detail::raceTimer<T>(timeout->delay, timeout->duration, state));
        } else {
            platformTimer = std::make_unique<QTimer>();
            platformTimer->setSingleShot(true);
            QObject::connect(platformTimer.get(), &QTimer::timeout, [state] { state->decide(RaceEnd::timedOut); });
            platformTimer->start(timeout->duration);
        }
    }
    co_await state->decided.wait();
    platformTimer.reset();
    if (cancel && token)
        cancel->removeCallback(token);
    RaceOutcome<T> outcome;
    outcome.end = state->end;
    if (state->end != RaceEnd::finished) {
        if (onLose)
            onLose();
        co_return outcome;
    }
    if (state->error)
        std::rethrow_exception(state->error);
    outcome.value = std::move(state->value);
    co_return outcome;
}

} // namespace pelmora
