#pragma once

// A network's answer as the HTTP layer hands it to a family's error table, for the tables' tests.

#include "http/pelmora_response.h"
#include "model/publish_result.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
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

/// The answers of one address, as a table's cases make them: `answer(status, body, headers)`.
struct AnswersAt {
    QUrl address;

    PelmoraResponse operator()(int status, QByteArray body, QMap<QString, QString> headers = {}) const
    {
        return answerFrom(address, status, std::move(body), std::move(headers));
    }
};

/// One case of an error table's test: the answer (`status`, `body`, `headers`) and what it becomes: its kind,
/// whether a retry may help, its sentence, the wait it asks for and whether the network refuses the post for good.
struct RefusalCase {
    const char* name;
    int status;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    PublishErrorKind kind;
    bool retryable;
    QString message;
    std::optional<std::chrono::milliseconds> wait = std::nullopt;
    bool notAllowed = false;
};

} // namespace pelmora::testing
