#include "sync/oauth_token_source.h"

#include "http/http_errors.h"
#include "sync/sync_backend.h"
#include "util/completion.h"

#include <exception>

namespace pelmora {

const QString OAuthTokenSource::googleAuthorizationEndpoint
    = QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth");
const QString OAuthTokenSource::googleTokenEndpoint = QStringLiteral("https://oauth2.googleapis.com/token");
const QString OAuthTokenSource::googleDriveFileScope = QStringLiteral("https://www.googleapis.com/auth/drive.file");

namespace {

const QString refreshTokenKey = QStringLiteral("refresh_token");
const QString expiresAtKey = QStringLiteral("expires_at");

SyncBackendException signInGone()
{
    return SyncBackendException(
        QStringLiteral("The Google sign-in expired or was revoked: sign in again in Settings > Sync."), false);
}

} // namespace

struct OAuthTokenSource::Renewal {
    Completion done;
    QString token;
    std::exception_ptr error;
};

struct OAuthTokenSource::State {
    OAuth2Client client;
    std::shared_ptr<PelmoraHttp> http;
    Save save;
    Clock clock;
    Logger logger;
    SecretMap keys;
    std::shared_ptr<Renewal> inFlight;
};

OAuthTokenSource::OAuthTokenSource(
    OAuth2Client client, std::shared_ptr<PelmoraHttp> http, Save save, SecretMap keys, Clock clock, Logger logger)
    : m_state(std::make_shared<State>(State { std::move(client), std::move(http), std::move(save),
        clock ? std::move(clock) : Clock(systemClock), std::move(logger), std::move(keys), nullptr }))
{ }

SecretMap OAuthTokenSource::keys() const
{
    return m_state->keys;
}

QCoro::Task<QString> OAuthTokenSource::accessToken(bool forceRefresh)
{
    const std::shared_ptr<State> state = m_state;
    std::shared_ptr<Renewal> renewal = state->inFlight;
    if (!renewal) {
        if (!forceRefresh) {
            const std::optional<OAuthTokens> tokens = OAuthTokens::fromSecrets(state->keys);
            if (tokens && !tokens->isExpired(state->clock(), renewalMargin))
                co_return tokens->accessToken;
        }
        renewal = std::make_shared<Renewal>();
        state->inFlight = renewal;
        // Runs on by itself; every caller, this one included, waits for its end.
        auto running = runRenewal(state, renewal);
    }
    co_await renewal->done.wait();
    if (renewal->error)
        std::rethrow_exception(renewal->error);
    // A copy: handing the shared result to co_return as it is would move it away from the other callers.
    const QString token = renewal->token;
    co_return token;
}

QCoro::Task<void> OAuthTokenSource::runRenewal(std::shared_ptr<State> state, std::shared_ptr<Renewal> renewal)
{
    try {
        renewal->token = co_await renew(state);
    } catch (...) {
        renewal->error = std::current_exception();
    }
    if (state->inFlight == renewal)
        state->inFlight.reset();
    renewal->done.complete();
}

QCoro::Task<QString> OAuthTokenSource::renew(std::shared_ptr<State> state)
{
    const QString refreshToken = state->keys.value(refreshTokenKey);
    if (refreshToken.isEmpty())
        throw signInGone();
    state->logger.info(QStringLiteral("Renewing the Google sign-in for sync"));
    std::optional<OAuthTokens> renewed;
    std::exception_ptr failure;
    try {
        renewed = co_await state->client.refresh(state->http, state->clock(), refreshToken);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isTransportError(failure))
            throw SyncBackendException(
                QStringLiteral("Could not reach Google to renew the sign-in: ") + transportMessage(failure), true);
        try {
            std::rethrow_exception(failure);
        } catch (const OAuthException& e) {
            if (e.statusCode() == 429)
                throw SyncBackendException(
                    QStringLiteral("Google is rate limiting sign-in renewals; PELMORA tries again shortly."), true);
            if (e.isGrantRejected()) {
                state->logger.warn(QStringLiteral("Google refused to renew the sync sign-in: ") + e.toString());
                throw signInGone();
            }
            // Without a description of the server's own, the client keeps the raw answer there: the code
            // says more then.
            QString detail = e.description().value_or(QString());
            if (detail.startsWith(u'{') && e.error())
                detail.clear();
            if (detail.isEmpty())
                detail = e.error().value_or(QString());
            if (detail.isEmpty())
                detail = e.message();
            throw SyncBackendException(
                QStringLiteral("Could not renew the Google sign-in right now (%1); PELMORA tries again shortly.")
                    .arg(detail),
                true);
        }
    }
    SecretMap keys = renewed->toSecrets(state->keys);
    if (!renewed->expiresAt)
        keys.remove(expiresAtKey);
    state->keys = keys;
    if (state->save) {
        try {
            co_await state->save(keys);
        } catch (...) {
            state->logger.warn(
                QStringLiteral("Could not save the renewed Google sign-in: ") + errorText(std::current_exception()),
                std::current_exception());
        }
    }
    co_return renewed->accessToken;
}

OAuth2Client OAuthTokenSource::googleDriveClient(const QString& clientId, const std::optional<QString>& clientSecret)
{
    OAuth2Client client;
    client.authorizationEndpoint = QUrl(googleAuthorizationEndpoint);
    client.tokenEndpoint = QUrl(googleTokenEndpoint);
    client.clientId = clientId.trimmed();
    if (clientSecret && !clientSecret->trimmed().isEmpty())
        client.clientSecret = clientSecret->trimmed();
    client.scopes = QStringList { googleDriveFileScope };
    client.scopeSeparator = QStringLiteral(" ");
    client.usePkce = true;
    client.clientAuth = ClientAuth::body;
    client.extraAuthorizationParameters = { { QStringLiteral("access_type"), QStringLiteral("offline") },
        { QStringLiteral("prompt"), QStringLiteral("consent") } };
    return client;
}

} // namespace pelmora
