#include "sync/sync_http_call.h"

#include "http/http_errors.h"
#include "http/local_host.h"
#include "http/transport.h"
#include "sync/sync_backend.h"

#include <exception>
#include <optional>

namespace pelmora {

QCoro::Task<PelmoraResponse> sendSyncRequest(
    std::shared_ptr<PelmoraHttp> http, QString method, QUrl url, SendOptions options, QString host, QString action)
{
    // The sync credentials never travel in the clear, even from a configuration stored before this rule.
    if (!carriesCredentialsSafely(url))
        throw SyncBackendException(plainHttpRefusal(QStringLiteral("Sync address"), url), false);
    options.throwOnError = false;
    if (!options.answerLimit)
        options.answerLimit = syncAnswerLimit;
    const qint64 limit = *options.answerLimit;
    std::exception_ptr failure;
    std::optional<PelmoraResponse> answer;
    try {
        answer = co_await http->send(std::move(method), std::move(url), std::move(options));
    } catch (const AnswerTooLarge&) {
        throw SyncBackendException(
            QStringLiteral("Could not %1: %2 sent more than %3 MB").arg(action, host, QString::number(limit / 1048576)),
            false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isTransportError(failure))
            throw SyncBackendException(
                QStringLiteral("Could not reach %1 to %2: %3").arg(host, action, transportMessage(failure)), true);
        std::rethrow_exception(failure);
    }
    co_return std::move(*answer);
}

std::optional<QString> answerHeader(const PelmoraResponse& answer, const QString& name)
{
    const auto it = answer.headers.constFind(name);
    if (it == answer.headers.cend())
        return std::nullopt;
    return *it;
}

bool isRetryableSyncStatus(int status)
{
    if (status == 429)
        return true;
    return status >= 500 && status <= 599 && status != 501 && status != 505 && status != 507;
}

} // namespace pelmora
