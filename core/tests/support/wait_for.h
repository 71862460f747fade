#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace pelmora::testing {

/// How long a wait for an event may take before the test counts it as a hang. Far beyond what a slow,
/// loaded machine needs: only a wait that would never end reaches it. Time that a test is about (a time
/// limit, a retry pause) runs on virtual time instead (see virtual_time.h).
inline constexpr std::chrono::milliseconds hangLimit { std::chrono::seconds(60) };

/// The same for a child process (an oracle, a helper writer), in the milliseconds QProcess takes: it may
/// have to start an interpreter on a machine that is busy with other tests.
inline constexpr int processHangLimitMs = 120000;

namespace detail {

template<typename T> struct Outcome {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value {};
    std::exception_ptr error;
    bool done = false;
};

// Catches inside the coroutine, so that a throwing task still finishes (QCoro::waitFor hangs on one).
template<typename T> QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            out->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

template<typename T> T take(detail::Outcome<T>& out)
{
    if (out.error)
        std::rethrow_exception(out.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out.value);
}

} // namespace detail

/// Runs the event loop until `condition` holds. False when it still does not after `limit`, which only a
/// hang reaches (see hangLimit).
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = hangLimit)
{
    const QDeadlineTimer deadline(limit);
    QTimer wake; // the wait for events returns now and then, also for a condition another thread changes
    wake.start(20);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

/// Runs the event loop until the task finishes, then gives its value or rethrows its exception.
/// A task that does not finish within the limit (a hang, see hangLimit) fails with std::runtime_error.
template<typename T> T waitForTask(QCoro::Task<T>&& task, std::chrono::milliseconds limit = hangLimit)
{
    auto out = std::make_shared<detail::Outcome<T>>();
    auto runner = detail::capture<T>(std::move(task), out);
    if (!waitUntil([&] { return out->done; }, limit))
        throw std::runtime_error("The task did not finish in time.");
    return detail::take(*out);
}

namespace detail {

struct LoopTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        QTimer::singleShot(0, QCoreApplication::instance(), [handle] { handle.resume(); });
    }
    void await_resume() const noexcept { }
};

} // namespace detail

/// Awaited in a coroutine: hands the loop one turn, so that whatever else is ready runs before it goes on.
inline detail::LoopTurn nextLoopTurn()
{
    return {};
}

/// Runs the event loop until nothing is pending (queued resumptions included).
inline void drainEvents()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace pelmora::testing
