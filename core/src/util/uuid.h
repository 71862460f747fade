#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace pelmora {

/// A random (version 4) UUID in its lowercase text form.
QString uuidV4();

/// A time-ordered (version 7) UUID for the current time.
QString uuidV7();

/// A version 7 UUID from a Unix time in milliseconds and ten random bytes: 48 bits of time, the version,
/// 12 bits of rand_a, the variant and 62 bits of rand_b, in that order.
QString uuidV7(std::uint64_t unixMillis, const std::array<std::uint8_t, 10>& random);

} // namespace pelmora
