/*
 * Waits by suspending on a QCoro timer, finishing at once for zero or less.
 */
#include "util/delay.h"

#include <QCoro/QCoroTimer>

namespace pelmora {

QCoro::Task<void> realDelay(std::chrono::milliseconds duration)
{
    if (duration.count() > 0)
        co_await QCoro::sleepFor(duration);
}

Delay defaultDelay()
{
    return &realDelay;
}

} // namespace pelmora
