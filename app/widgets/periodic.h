#pragma once

#include "util/delay.h"
#include "util/periodic.h"

namespace pelmora {

/// The delay that components made in QML wait on: the event loop's timers by default. Tests of the
/// components replace it with virtual time before they create any.
Delay& componentDelay();

} // namespace pelmora
