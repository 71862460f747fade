#pragma once

// A network's answer as the HTTP layer hands it to a family's error table, for the tables' tests.

#include "http/pelmora_response.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <utility>

namespace pelmora::testing {

/// The answer of `address` with `status`, `body` and `headers`.
inline PelmoraResponse answerFrom(const QUrl& address, int status, QByteArray body, QMap<QString, QString> headers = {})
{
    PelmoraResponse r;
    r.statusCode = status;
    r.bodyBytes = std::move(body);
    r.headers = std::move(headers);
    r.uri = address;
    return r;
}

} // namespace pelmora::testing
