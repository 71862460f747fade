#pragma once

#include "util/date_time.h"
#include "util/json.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace pelmora {

/// An answer as the client hands it back.
struct PelmoraResponse {
    int statusCode = 0;
    /// Every name lower-cased; a header sent several times holds its values joined with ", ".
    QMap<QString, QString> headers;
    QByteArray bodyBytes;
    /// The address the request was sent to.
    QUrl uri;

    /// The body as UTF-8, a malformed sequence becoming U+FFFD.
    QString body() const;
    /// The body as JSON; none for an empty body or one that is not JSON (parseJson: too deep is not JSON).
    std::optional<Json> json() const;
    /// The body's JSON object, or an empty object for anything else.
    Json jsonMap() const;
    /// The wait the server asked for in "retry-after", reckoned from `now` for a date; none when missing
    /// or unreadable.
    std::optional<std::chrono::milliseconds> retryAfter(const DateTime& now) const;
};

/// Reads a Retry-After value: whole seconds, or an HTTP date in any of its three forms (a date in the past
/// gives zero). None for anything else.
std::optional<std::chrono::milliseconds> parseRetryAfter(const QString& value, const DateTime& now);

/// Reads an HTTP date: IMF-fixdate, the obsolete RFC 850 form or the asctime form, in UTC.
std::optional<DateTime> parseHttpDate(const QString& value);

} // namespace pelmora
