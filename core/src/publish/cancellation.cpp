/*
 * Cancellation reaches callers as an exception thrown at checks, while a pause is one shared
 * completion that waiters sit on until resume() or a cancellation ends the wait.
 */
#include "publish/cancellation.h"

#include "util/race.h"

namespace pelmora {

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
    if (auto open = std::move(m_pause)) {
        m_pause.reset();
        open->complete();
    }
}

QCoro::Task<void> PublishPauseSignal::waitWhilePaused(std::shared_ptr<CancellationSignal> cancellation) const
{
    // This copy keeps the completion alive for the wait after resume() has emptied the member.
    if (auto open = m_pause) {
        if (!cancellation || !cancellation->isCancelled())
            co_await race(open->wait(), cancellation ? &cancellation->completion() : nullptr);
    }
    if (cancellation)
        cancellation->throwIfCancelled();
}

} // namespace pelmora
