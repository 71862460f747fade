#pragma once

// The Google access token of sync, kept fresh: the stored token while it is valid, else one renewal with
// the stored refresh token, shared by every caller that asks while it runs, and saved through a callback.

#include "auth/oauth2.h"
#include "auth/secret_map.h"
#include "http/pelmora_http.h"
#include "util/clock.h"
#include "util/logger.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class OAuthTokenSource {
public:
    /// Stores renewed tokens (the application writes them to its secret store).
    using Save = std::function<QCoro::Task<void>(SecretMap keys)>;

    /// A token is renewed once it expires within this margin.
    static constexpr std::chrono::seconds renewalMargin { 300 };

    /// `keys` holds "access_token", "refresh_token", "expires_at", "token_type" and "scope"; the source
    /// works on its own copy.
    OAuthTokenSource(OAuth2Client client, std::shared_ptr<PelmoraHttp> http, Save save, SecretMap keys,
        Clock clock = systemClock, Logger logger = Logger(QStringLiteral("sync.oauth")));

    /// The access token; renews it when it expires within the margin, or always when forced. A renewal
    /// already running is shared, forced or not. Throws SyncBackendException when the renewal fails.
    QCoro::Task<QString> accessToken(bool forceRefresh = false);

    /// The current tokens.
    SecretMap keys() const;

    /// The Google sign-in of sync: the person's own OAuth client with the per-file Drive scope, PKCE,
    /// offline access and the consent page, so that Google always hands out a refresh token.
    static OAuth2Client googleDriveClient(const QString& clientId, const std::optional<QString>& clientSecret);

    static const QString googleAuthorizationEndpoint;
    static const QString googleTokenEndpoint;
    static const QString googleDriveFileScope;

private:
    struct Renewal;
    struct State;
    static QCoro::Task<void> runRenewal(std::shared_ptr<State> state, std::shared_ptr<Renewal> renewal);
    static QCoro::Task<QString> renew(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

} // namespace pelmora
