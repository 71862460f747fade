#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace pelmora::testing {

namespace detail {

template <typename T>
struct Outcome {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
};

// Catches inside the coroutine, so that a throwing task still finishes (QCoro::waitFor hangs on one).
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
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

} // namespace detail

/// Runs the event loop until the task finishes, then gives its value or rethrows its exception.
/// A task that does not finish within the limit fails the test with std::runtime_error.
template <typename T>
T waitForTask(QCoro::Task<T>&& task, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    auto out = std::make_shared<detail::Outcome<T>>();
    auto runner = detail::capture<T>(std::move(task), out);
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer wake; // makes sure WaitForMoreEvents returns now and then
    wake.start(20);
    while (!out->done) {
        if (elapsed.hasExpired(limit.count()))
            throw std::runtime_error("The task did not finish in time.");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    if (out->error)
        std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out->value);
}

/// Runs the event loop for a while (for work that finishes on its own, such as the loser of a race).
inline void runLoopFor(std::chrono::milliseconds duration)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer wake;
    wake.start(5);
    while (!elapsed.hasExpired(duration.count()))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

/// Runs the event loop until nothing is pending (queued resumptions included).
inline void drainEvents()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace pelmora::testing
