// HTTP dates and Retry-After as servers send them: a date read from any of its three forms reads the same
// when written as an IMF-fixdate, and the wait Retry-After gives is the seconds it names or the time from
// now to the date it names (never less than nothing).

#include "support/fuzz_support.h"

#include "http/pelmora_response.h"
#include "util/date_time.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>

using namespace pelmora;
using fuzz::check;

namespace {

QString imfFixdate(const DateTime& at)
{
    return QLocale::c().toString(at.toQDateTime().toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = fuzz::textOf(data, size);
    const DateTime now = DateTime::utc(2026, 3, 1, 12);
    const auto date = parseHttpDate(text);
    if (date) {
        check(date->microsecondsSinceEpoch() % 1000000 == 0, "an HTTP date falls on a whole second");
        const QString written = imfFixdate(*date);
        const auto again = parseHttpDate(written);
        check(again == date, "an HTTP date reads the same written as an IMF-fixdate", written);
    }
    const auto wait = parseRetryAfter(text, now);
    static const QRegularExpression whole(QStringLiteral("^[+-]?\\d+\\z"));
    if (whole.match(text.trimmed()).hasMatch()) {
        check(wait.has_value(), "a whole number of seconds is a wait");
        check(wait->count() >= 0 && *wait <= std::chrono::seconds(1000000000LL), "a wait in seconds is bounded");
    } else if (date) {
        check(wait.has_value(), "a date is a wait");
        const auto expected = std::max<std::int64_t>(0, date->difference(now).count() / 1000);
        check(wait->count() == expected, "a date's wait is the time from now to it");
    } else {
        check(!wait.has_value(), "anything else is no wait");
    }
    PelmoraResponse response;
    response.headers.insert(QStringLiteral("retry-after"), text);
    check(response.retryAfter(now) == wait, "an answer's Retry-After is read as its value is");
    return 0;
}
