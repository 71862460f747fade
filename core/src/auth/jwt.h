#pragma once

#include "util/date_time.h"

#include <QString>

#include <optional>

namespace pelmora {

/// When a JSON Web Token ends, read from its "exp" claim (a number of seconds, whole or not), rounded to
/// the millisecond, in UTC. None for a token that is not a JWT, has no numeric "exp", or one out of range.
/// The signature is never checked: this only tells when a sign-in made of the token ends.
std::optional<DateTime> jwtExpiry(const QString& token);

/// The token's expiry, unless it lies more than 100 years (of 365.25 days) after `now`: such a token does
/// not end, and gives none.
std::optional<DateTime> jwtSignInEnd(const QString& token, const DateTime& now);

} // namespace pelmora
