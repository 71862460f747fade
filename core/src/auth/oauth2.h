#pragma once

#include "auth/secret_map.h"
#include "http/pelmora_http.h"
#include "model/publish_result.h"
#include "util/date_time.h"
#include "util/exceptions.h"
#include "util/json.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// How a client authenticates at the token endpoint.
enum class ClientAuth {
    body, // client_id, and client_secret when not empty, in the form
    basic, // HTTP Basic with the id and the secret
    basicAndBodyClientId, // HTTP Basic, and client_id in the form as well
};

/// A PKCE verifier and its S256 challenge.
struct PkcePair {
    QString verifier;
    QString challenge;

    /// 32 random bytes as base64url without padding, and the SHA-256 of its ASCII as base64url.
    static PkcePair generate();
    /// The pair of a given verifier.
    static PkcePair fromVerifier(const QString& verifier);
};

/// 12 random bytes as base64url without padding (16 characters).
QString randomState();

struct AuthorizationRequest {
    QUrl url;
    QString state;
    std::optional<PkcePair> pkce;
};

/// A refusal in a sign-in: in the redirect or at the token endpoint. Its message, error and description
/// are kept redacted: they come from the server, which may echo a token, and reach texts people read.
class OAuthException : public PelmoraException {
public:
    OAuthException(QString message, std::optional<QString> error = std::nullopt,
        std::optional<QString> description = std::nullopt, std::optional<int> statusCode = std::nullopt);

    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& description() const { return m_description; }
    const std::optional<int>& statusCode() const { return m_statusCode; }

    /// "OAuthException(<message> [<error>]: <description>)"
    QString toString() const;
    /// The server refused the grant itself: renewing again will not help.
    bool isGrantRejected() const;
    /// The publish error of a failed renewal; `who` names whoever refused ("Mastodon", "Your server").
    PublishError toRefreshError(const QString& who) const;

private:
    std::optional<QString> m_error;
    std::optional<QString> m_description;
    std::optional<int> m_statusCode;
};

/// The person did not finish an interactive sign-in.
class AuthCancelled : public PelmoraException {
public:
    using PelmoraException::PelmoraException;
};

/// Tokens of an OAuth 2 sign-in.
struct OAuthTokens {
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<DateTime> expiresAt;
    QString tokenType = QStringLiteral("Bearer");
    std::optional<QString> scope;
    /// The token endpoint's whole answer; empty for tokens read back from secrets.
    Json raw = Json::object();

    static OAuthTokens fromTokenResponse(const Json& object, const std::optional<DateTime>& now = std::nullopt);
    /// None when "access_token" is missing or empty.
    static std::optional<OAuthTokens> fromSecrets(const SecretMap& secrets);
    /// The base map with the tokens' keys set; keys the tokens do not set keep their values.
    SecretMap toSecrets(const SecretMap& base = {}) const;
    bool isExpired(const DateTime& now, std::chrono::seconds leeway = std::chrono::seconds(120)) const;
    /// {"Authorization": "<type> <token>"}
    TextPairs authorizationHeader() const;
};

/// The interactive part of a sign-in, which the application implements over the platform.
class AuthBroker {
public:
    virtual ~AuthBroker() = default;
    virtual QUrl chooseRedirectUri(
        bool allowsCustomScheme, bool allowsLoopback, const std::optional<QUrl>& fixed = std::nullopt)
        = 0;
    /// The full address the authorization server sent the browser to. Throws AuthCancelled.
    virtual QCoro::Task<QUrl> authorize(
        QUrl authorizationUrl, QUrl redirectUri, std::chrono::milliseconds timeout = std::chrono::seconds(300))
        = 0;
};

/// The first check of every sign-in's answer: a state is required and must be the request's. Nothing else
/// in an answer (not even its error) is read before it passes.
bool answersRequest(const std::optional<QString>& returnedState, const AuthorizationRequest& request);
/// The parameters of a returned address (its query, else its fragment) when it answers the request, none
/// when its state is missing or another one.
std::optional<TextPairs> stateCheckedParams(const QUrl& returned, const AuthorizationRequest& request);

/// The broker in which the person pastes the redirect address, or the bare code shown by the server.
class PasteCodeAuthBroker : public AuthBroker {
public:
    using Ask = std::function<QCoro::Task<std::optional<QString>>(QUrl authorizationUrl, QUrl redirectUri)>;
    explicit PasteCodeAuthBroker(Ask ask)
        : m_ask(std::move(ask))
    { }

    /// The fixed address when given, else the out-of-band code "urn:ietf:wg:oauth:2.0:oob".
    QUrl chooseRedirectUri(
        bool allowsCustomScheme, bool allowsLoopback, const std::optional<QUrl>& fixed = std::nullopt) override;
    QCoro::Task<QUrl> authorize(QUrl authorizationUrl, QUrl redirectUri,
        std::chrono::milliseconds timeout = std::chrono::seconds(300)) override;

private:
    Ask m_ask;
};

/// One network's OAuth 2 configuration and the authorization-code flow with PKCE.
struct OAuth2Client {
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    QString clientId;
    std::optional<QString> clientSecret;
    QStringList scopes;
    QString scopeSeparator = QStringLiteral(" ");
    bool usePkce = true;
    ClientAuth clientAuth = ClientAuth::body;
    TextPairs extraAuthorizationParameters;
    TextPairs extraTokenParameters;
    TextPairs extraTokenHeaders;

    AuthorizationRequest buildAuthorizationUrl(const QUrl& redirectUri) const;
    /// The whole browser sign-in: page, redirect, checks, code exchange.
    QCoro::Task<OAuthTokens> authorize(std::shared_ptr<PelmoraHttp> http, AuthBroker& broker, QUrl redirectUri) const;
    /// The code of a redirect, after its state is checked (before anything else in it is read) and then its error.
    QString extractCode(const QUrl& returned, const AuthorizationRequest& request) const;
    QCoro::Task<OAuthTokens> exchangeCode(std::shared_ptr<PelmoraHttp> http, QString code, QUrl redirectUri,
        std::optional<PkcePair> pkce = std::nullopt, std::optional<DateTime> now = std::nullopt) const;
    QCoro::Task<OAuthTokens> refresh(
        std::shared_ptr<PelmoraHttp> http, std::optional<DateTime> now, QString refreshToken) const;

private:
    QCoro::Task<OAuthTokens> tokenRequest(
        std::shared_ptr<PelmoraHttp> http, TextPairs form, std::optional<DateTime> now) const;
};

/// The out-of-band redirect, whose code the person pastes.
inline const QString outOfBandRedirect = QStringLiteral("urn:ietf:wg:oauth:2.0:oob");

} // namespace pelmora
