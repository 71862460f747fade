#pragma once

#include "adapters/adapter_context.h"
#include "http/http_errors.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelmora {

/// What the instance's image service answered for one upload. Older instances give a file name and a
/// delete token; newer ones only the image's address, so there is nothing to delete later.
struct LemmyUpload {
    std::optional<QString> deleteToken;
    std::optional<QString> file;
    QUrl url;
};

/// A thin client of one Lemmy instance: the HTTP API v3 under "/api/v3/" and the image service under
/// "/pictrs/image". Refusals come back as HttpFailure and transport failures as the HTTP client throws
/// them; callers translate them (`guardLemmy`). Built for one operation and dropped after it.
class LemmyApi {
public:
    /// `jwt`: the login token; none before the login and for hand-off accounts.
    LemmyApi(AdapterContext& context, QUrl instance, std::optional<QString> jwt = std::nullopt);

    const QUrl& instance() const { return m_instance; }
    const std::optional<QString>& jwt() const { return m_jwt; }

    /// The instance address with the path "/api/v3/<path>" and the query, if any.
    QUrl endpoint(const QString& path, const TextPairs& query = {}) const;

    QCoro::Task<Json> get(QString path, TextPairs query = {});
    QCoro::Task<Json> post(QString path, Json body);

    /// The login itself never carries a token.
    QCoro::Task<Json> login(QString usernameOrEmail, QString password, QString totp);
    /// Ends the token's session on the instance; the answer is ignored.
    QCoro::Task<void> logout();
    /// The community object of GET community?name=<name>; a format error when the answer has none.
    QCoro::Task<Json> getCommunity(QString name);
    /// The community object of resolve_object?q=!<name>, which makes the instance fetch a remote one.
    QCoro::Task<Json> resolveCommunity(QString name);

    QCoro::Task<LemmyUpload> uploadMedia(QByteArray bytes, QString mimeType, QString fileName);
    /// True when the image service removed the file; false on any failure (never throws, except when the
    /// run is cancelled).
    QCoro::Task<bool> deleteUpload(QString deleteToken, QString file);

private:
    TextPairs authorization() const;
    TextPairs imageHeaders() const;
    QUrl at(const QString& path) const;

    AdapterContext& m_context;
    QUrl m_instance;
    std::optional<QString> m_jwt;
};

/// Reading the instance's JSON answers and the adapter's stored config.
namespace lemmy_json {
/// The member of an object; null for a missing member or a value that is not an object.
Json member(const Json& object, const char* key);
/// The value when it is a non-empty text.
std::optional<QString> text(const Json& value);
/// A number as a whole number (a fraction is cut off); none for anything else.
std::optional<std::int64_t> wholeNumber(const Json& value);
} // namespace lemmy_json

/// The words of a failure in a log line or message: the transport's sentence, else the exception's own.
QString lemmyFailureText(const std::exception_ptr& error);

/// The canonical name of a community ("name" on the home instance, "name@host" elsewhere, lower case), or
/// none when the input is not a community. Takes "!name@host", "name@host", "c/name", "/m/name" and pasted
/// web addresses ("https://host/c/name").
std::optional<QString> normalizeLemmyCommunity(const QString& input, const QString& homeHost);

/// The instance address of what the person typed (an address, a host or a handle): scheme, lower-case host
/// and the port when one was named. Throws ConnectException on the field "instance".
QUrl parseLemmyInstance(const QString& input);

/// The instance's error code: the answer's "error" when it is a non-empty text.
std::optional<QString> lemmyErrorCode(const PelmoraResponse& response);

/// The publish error of an instance's refusal; `step` ("Lemmy post", "Lemmy image upload", "Community
/// lookup") opens the message.
PublishError lemmyPublishError(const HttpFailure& failure, const QString& step, const DateTime& now = systemClock());

/// Throws what `guardLemmy` makes of a failure: an AdapterException for what it understands, the failure
/// itself otherwise.
[[noreturn]] void rethrowGuardedLemmy(std::exception_ptr failure, const QString& step);

/// The call's result, with every failure it understands turned into an AdapterException: refusals through
/// `lemmyPublishError`, time-outs and connection failures as retryable network errors, malformed answers as
/// platform errors. AdapterExceptions, cancellation and everything else pass on unchanged.
template<typename T> QCoro::Task<T> guardLemmy(QString step, QCoro::Task<T> call)
{
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(call);
            co_return;
        } else {
            co_return co_await std::move(call);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowGuardedLemmy(failure, step);
}

} // namespace pelmora
