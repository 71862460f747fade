/*
 * Reads the wall clock in microseconds, so successive values can go backwards when system time is
 * adjusted.
 */
#include "util/clock.h"

#include <chrono>

namespace pelmora {

DateTime systemClock()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return DateTime::fromMicrosecondsSinceEpoch(
        std::chrono::duration_cast<std::chrono::microseconds>(now).count(), false);
}

} // namespace pelmora
