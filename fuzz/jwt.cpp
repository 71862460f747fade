// JSON Web Tokens as servers hand them out: the end read from "exp", and the end of a sign-in made of one.
// The end of a sign-in is the token's end, or none; a token read twice ends at the same time.

#include "support/fuzz_support.h"

#include "auth/jwt.h"
#include "util/date_time.h"

using namespace pelmora;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString token = fuzz::textOf(data, size);
    const DateTime now = DateTime::utc(2026, 3, 1, 12);
    const auto expiry = jwtExpiry(token);
    check(expiry == jwtExpiry(token), "a token read twice ends at the same time");
    const auto end = jwtSignInEnd(token, now);
    if (end) {
        check(expiry.has_value(), "a sign-in ends only when its token does");
        check(*end == *expiry, "a sign-in ends when its token does", end->toTimestamp());
    }
    if (expiry) {
        check(expiry->isUtc(), "a token's end is in UTC");
        expiry->toTimestamp();
    }
    return 0;
}
