#include "util/serial_queue.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace pelmora {

void SerialQueue::handOver(const std::shared_ptr<State>& state)
{
    if (state->waiting.empty()) {
        state->busy = false;
        return;
    }
    const auto next = state->waiting.front();
    state->waiting.pop_front();
    // Resume from the event loop rather than from inside the finishing job, so that long queues do not
    // nest one job's stack in another's. The turn stays taken until the next job runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
}

} // namespace pelmora
