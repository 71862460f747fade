#pragma once

#include "util/date_time.h"

#include <functional>

namespace pelmora {

/// A clock: a function without arguments that gives the current moment. Every part whose rules depend on
/// the time takes one at construction, defaulting to systemClock.
using Clock = std::function<DateTime()>;

/// The current local moment.
DateTime systemClock();

} // namespace pelmora
