#pragma once

#include "adapters/adapter_context.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "adapters/upload_body.h"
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
/// them; callers translate them (`funnelled` with `lemmyErrors`). Built for one operation and dropped after it.
class LemmyApi : public JsonApi {
public:
    /// `jwt`: the login token; none before the login and for hand-off accounts.
    LemmyApi(AdapterContext& context, QUrl instance, std::optional<QString> jwt = std::nullopt);

    const QUrl& instance() const { return base(); }
    const std::optional<QString>& jwt() const { return token(); }

    /// The instance address with the path "/api/v3/<path>" and the query, if any.
    QUrl apiUrl(const QString& path, const TextPairs& query = {}) const;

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

    /// Whether the server answers PieFed's own site call ("/api/alpha/site" with a "site"): false on any
    /// failure (never throws, except when the run is cancelled).
    QCoro::Task<bool> answersPiefedSite();

    QCoro::Task<LemmyUpload> uploadMedia(UploadBody body, QString mimeType, QString fileName);
    /// True when the image service removed the file; false on any failure (never throws, except when the
    /// run is cancelled).
    QCoro::Task<bool> deleteUpload(QString deleteToken, QString file);

private:
    TextPairs imageHeaders() const;
};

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
PublishError lemmyPublishError(const HttpFailure& failure, const QString& step, const DateTime& now);

/// How Lemmy instances word their failures: the error table for refusals, the step named in every message.
const NetworkErrors& lemmyErrors();

} // namespace pelmora
