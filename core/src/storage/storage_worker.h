#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QFutureInterface>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace pelmora {

/// The threads that encode documents and do their file work. Apart from the shared pool, so that a
/// long CPU job elsewhere never holds up a save and a waiting fsync never takes a CPU job's thread.
QThreadPool* storageThreadPool();

/// A job running on a storage thread. The job takes and gives plain values only: it shares nothing
/// with the loop. Its result is handed over once, moved rather than copied (a decoded document is big).
/// The job is reported done as soon as it has returned; what it captured is destroyed after that, on its
/// thread, so that a waiter never waits for a large capture to be freed.
template<typename T> class StorageJob {
public:
    template<typename Job>
    explicit StorageJob(Job job)
        : m_outcome(std::make_shared<Outcome>())
    {
        QFutureInterface<void> done;
        done.reportStarted();
        m_done = done.future();
        // Shared, as the pool takes only a job it can copy; the one copy there lets go of it.
        auto work = std::make_shared<std::optional<Job>>(std::move(job));
        storageThreadPool()->start([work = std::move(work), outcome = m_outcome, done]() mutable {
            // Caught on the thread, so that it is rethrown to the waiter as it was thrown.
            try {
                if constexpr (std::is_void_v<T>)
                    (**work)();
                else
                    outcome->value.emplace((**work)());
            } catch (...) {
                outcome->error = std::current_exception();
            }
            done.reportFinished();
            work->reset();
        });
    }

    /// Waits on the loop for the job, then gives its result or rethrows what it threw, as it was thrown.
    QCoro::Task<T> result() const { return awaitOutcome(m_done, m_outcome); }

private:
    struct Value {
        std::optional<T> value;
    };
    struct Outcome : std::conditional_t<std::is_void_v<T>, std::monostate, Value> {
        std::exception_ptr error;
    };

    static QCoro::Task<T> awaitOutcome(QFuture<void> done, std::shared_ptr<Outcome> outcome)
    {
        co_await done;
        if (outcome->error)
            std::rethrow_exception(outcome->error);
        if constexpr (!std::is_void_v<T>)
            co_return std::move(*outcome->value);
    }

    QFuture<void> m_done;
    std::shared_ptr<Outcome> m_outcome;
};

/// Runs the job on a storage thread and gives its result back on the loop.
template<typename Job> auto onStorageThread(Job job) -> QCoro::Task<std::invoke_result_t<Job&>>
{
    return StorageJob<std::invoke_result_t<Job&>>(std::move(job)).result();
}

/// The one thread that lets go of what the storage no longer needs (memory, the files a rename replaced),
/// apart from the storage threads, so that the writes and lock releases that follow never queue behind it.
QThreadPool* storageReleasePool();

/// Hands the value to the storage's release thread to be destroyed there: what a large change lets go of (a
/// sweep's many posts and their stored forms) takes longer to free than the file takes to write.
template<typename T> void freeOnStorageThread(T value)
{
    auto job = std::make_shared<T>(std::move(value));
    storageReleasePool()->start([job = std::move(job)]() mutable { job.reset(); });
}

/// Gives the pages that freed blocks leave empty back to the system, in every heap of the process: after a
/// document of many small blocks (a year of events) went, the process would otherwise keep them.
void returnFreedPages();

/// As freeOnStorageThread, then gives back the pages it left empty: for a value of many small blocks.
template<typename T> void freeManyOnStorageThread(T value)
{
    auto job = std::make_shared<T>(std::move(value));
    storageReleasePool()->start([job = std::move(job)]() mutable {
        job.reset();
        returnFreedPages();
    });
}

} // namespace pelmora
