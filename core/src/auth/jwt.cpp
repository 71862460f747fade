/*
 * Reads the end of a token's validity from its payload, without judging whether the token is
 * genuine. jwtExpiry cuts out the second dot-separated part, decodes it, parses the JSON and
 * range-checks "exp"; any step that fails gives none. jwtSignInEnd builds on it and also gives
 * none for an expiry too distant to matter.
 */
#include "auth/jwt.h"

#include "util/json.h"

#include <QByteArray>

#include <cmath>

namespace pelmora {

namespace {

// The range of moments the system can hold: 100,000,000 days on either side of the epoch.
constexpr double kLimitMillis = 8.64e15;

} // namespace

std::optional<DateTime> jwtExpiry(const QString& token)
{
    const QStringList parts = token.split(u'.');
    if (parts.size() < 2)
        return std::nullopt;
    QByteArray payload = parts[1].toLatin1();
    // JWT parts come without "=" padding: one of 38 characters gets two, to reach 40.
    while (payload.size() % 4 != 0)
        payload.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(
        payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const std::optional<Json> json
        = parseJson(std::string_view(decoded.decoded.constData(), static_cast<std::size_t>(decoded.decoded.size())));
    if (!json || !json->is_object())
        return std::nullopt;
    const auto exp = json->find("exp");
    if (exp == json->end() || !exp->is_number())
        return std::nullopt;
    double millis = 0;
    // The unsigned limit is tested before the conversion to signed, because 2^64 − 1 would turn
    // into −1 and pass. The bound in seconds also keeps the multiplication by 1000 from
    // overflowing.
    if (exp->is_number_integer() || exp->is_number_unsigned()) {
        // Whole seconds stay exact: no trip through a double.
        if (exp->is_number_unsigned() && exp->get<std::uint64_t>() > 8640000000000ULL)
            return std::nullopt;
        const std::int64_t seconds = exp->is_number_unsigned() ? static_cast<std::int64_t>(exp->get<std::uint64_t>())
                                                               : exp->get<std::int64_t>();
        if (seconds > 8640000000000LL || seconds < -8640000000000LL)
            return std::nullopt;
        return DateTime::fromMillisecondsSinceEpoch(seconds * 1000, true);
    }
    millis = std::round(exp->get<double>() * 1000.0);
    // Must precede the cast, which is undefined for a double that does not fit the integer.
    if (!std::isfinite(millis) || std::fabs(millis) > kLimitMillis)
        return std::nullopt;
    return DateTime::fromMillisecondsSinceEpoch(static_cast<std::int64_t>(millis), true);
}

std::optional<DateTime> jwtSignInEnd(const QString& token, const DateTime& now)
{
    const auto expiry = jwtExpiry(token);
    if (!expiry)
        return std::nullopt;
    constexpr std::int64_t kHundredYears = 3155760000LL;
    // An expiry exactly at the limit is still returned.
    if (expiry->isAfter(now.add(std::chrono::seconds(kHundredYears))))
        return std::nullopt;
    return expiry;
}

} // namespace pelmora
