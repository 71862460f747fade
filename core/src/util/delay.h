#pragma once

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace pelmora {

/// A wait of a given length. Every retry wait goes through one, so that tests can record the waits
/// without sleeping.
using Delay = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

/// Waits on the event loop for the given time.
QCoro::Task<void> realDelay(std::chrono::milliseconds duration);

/// The delay to use when none is injected.
Delay defaultDelay();

} // namespace pelmora
