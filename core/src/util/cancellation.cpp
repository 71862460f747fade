/*
 * Implements a run's stop and hold signals. Pausing opens a Completion and resuming completes and
 * drops it; a waiter races it against the cancellation, then throws if the run was cancelled.
 */
#include "util/cancellation.h"

#include "util/race.h"

namespace pelmora {

bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OperationCancelledException&) {
        return true;
    } catch (...) {
        return false;
    }
}

void CancellationSignal::throwIfCancelled() const
{
    if (isCancelled())
        throw OperationCancelledException(false);
}

void PublishPauseSignal::pause()
{
    if (!m_pause)
        m_pause = std::make_shared<Completion>();
}

void PublishPauseSignal::resume()
{
    // Taken out and cleared before completing, so a callback that calls pause() opens a fresh
    // pause instead of keeping the completed one.
    if (auto open = std::move(m_pause)) {
        m_pause.reset();
        open->complete();
    }
}

namespace {

// Holds the pause while it is awaited, so that a resume that clears it does not pull it away.
QCoro::Task<void> waitFor(std::shared_ptr<Completion> pause)
{
    co_await pause->wait();
}

} // namespace

QCoro::Task<void> PublishPauseSignal::waitWhilePaused(std::shared_ptr<CancellationSignal> cancellation) const
{
    if (auto open = m_pause) {
        if (!cancellation || !cancellation->isCancelled()) {
            auto resumed = waitFor(open);
            Completion* cancelled = cancellation ? &cancellation->completion() : nullptr;
            co_await race(std::move(resumed), cancelled);
        }
    }
    // Runs without a pause too, so a cancelled run throws even when nothing was waited for.
    if (cancellation)
        cancellation->throwIfCancelled();
}

} // namespace pelmora
