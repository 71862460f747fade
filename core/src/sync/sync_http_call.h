#pragma once

// One request of a network sync backend: error statuses come back as answers, a failure on the way
// becomes a retryable SyncBackendException naming the host and what the request was for.

#include "http/pelmora_http.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace pelmora {

/// The most bytes a sync backend takes in one answer: far above any sync file, and a bound on a server
/// that keeps sending.
inline constexpr qint64 syncAnswerLimit = 67108864;

/// Sends the request with `throwOnError` off and the answer limit above. A transport failure becomes
/// "Could not reach <host> to <action>: <error>" (retryable); an answer over the limit "Could not
/// <action>: <host> sent more than <n> MB" (not retryable). Cancellation passes on as it is.
QCoro::Task<PelmoraResponse> sendSyncRequest(
    std::shared_ptr<PelmoraHttp> http, QString method, QUrl url, SendOptions options, QString host, QString action);

inline bool isSyncSuccess(int status)
{
    return status >= 200 && status <= 299;
}

/// The answer's header (names are lower-case); none when it did not come.
std::optional<QString> answerHeader(const PelmoraResponse& answer, const QString& name);

/// Retryable statuses of both network backends: 429 and 500 to 599 except 501, 505 and 507.
bool isRetryableSyncStatus(int status);

} // namespace pelmora
