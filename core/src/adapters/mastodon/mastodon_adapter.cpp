#include "adapters/mastodon/mastodon_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/failure_funnel.h"
#include "adapters/reconnect_input.h"
#include "auth/sign_in_policies.h"
#include "util/uuid.h"

#include <QUrlQuery>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

std::optional<QUrl> parsedWithHost(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty())
        return url;
    return std::nullopt;
}

} // namespace

// ---- identity ----

MastodonAdapter::MastodonAdapter()
    : m_clock(systemClock)
{ }

const PlatformDescriptor& MastodonAdapter::descriptor() const
{
    return mastodonDescriptor();
}

PlatformDescriptor MastodonAdapter::descriptorForProfile(const MastodonInstanceProfile& profile) const
{
    return mastodonFamily(profile).descriptor;
}

PlatformDescriptor MastodonAdapter::descriptorForAccount(const ConnectedAccount& account) const
{
    return descriptorForProfile(MastodonInstanceProfile::fromConfig(account.config));
}

PhotoFit MastodonAdapter::photoFit(const ConnectedAccount& account, const PostVariant& variant) const
{
    PhotoFit fit = PlatformAdapter::photoFit(account, variant);
    const auto matrix = MastodonInstanceProfile::fromConfig(account.config).imageMatrixLimit;
    // The server takes a picture of exactly its limit; a fit keeps below its own number.
    if (matrix && *matrix > 0) {
        PhotoFitChanges changes;
        changes.maxPixels = *matrix + 1;
        fit = fit.copyWith(changes);
    }
    return fit;
}

SignInPolicy MastodonAdapter::signInPolicyFor(const ConnectedAccount& account) const
{
    return SignInPolicies::mastodon(account);
}

// ---- connecting ----

QList<ConnectSpec> MastodonAdapter::connectSpecs() const
{
    return mastodonFamily(MastodonInstanceProfile {}).connectForms;
}

QString MastodonAdapter::scopesFor(const MastodonInstanceProfile& profile, const MastodonOAuthMetadata& metadata)
{
    if (profile.software != u"mastodon")
        return QStringLiteral("read write");
    if (metadata.scopes.contains(QStringLiteral("profile")))
        return QStringLiteral("write:statuses write:media profile");
    if (!profile.apiVersion || *profile.apiVersion < 2)
        return QStringLiteral("read:accounts write:statuses write:media");
    return QStringLiteral("write:statuses write:media profile");
}

QCoro::Task<MastodonClientCredentials> MastodonAdapter::registerOnServer(
    MastodonApi& api, QUrl redirect, QString scopes, QString host)
{
    std::exception_ptr failure;
    try {
        co_return co_await api.registerApp(redirect, scopes);
    } catch (...) {
        failure = std::current_exception();
    }
    throw connectFailure(failure, mastodonRegistrationErrors(),
        { host, QStringLiteral("Registering PELMORA on ") + host }, m_clock(), { .field = QStringLiteral("instance") });
}

QCoro::Task<ConnectResult> MastodonAdapter::connect(PlatformTier tier, ConnectInput input, AdapterContext& context)
{
    // A FormatException is the connect form's own refusal of the address.
    const QUrl address = MastodonInstanceProfile::normalizeInstance(input.value(QStringLiteral("instance")));
    const QString host = address.host();
    std::exception_ptr failure;
    try {
        MastodonApi api(context, address);
        context.progress(QStringLiteral("Looking up ") + host);
        const auto found = co_await api.fetchInstance();
        if (!found)
            throw ConnectException(host
                    + QStringLiteral(" does not look like a Mastodon-compatible server (no /api/v2/instance or "
                                     "/api/v1/instance)."),
                QStringLiteral("instance"));
        MastodonInstanceProfile profile = *found;
        const auto software = co_await api.fetchNodeInfoSoftware();
        if (software)
            profile = profile.withSoftware(software->name, software->version);
        if (tier == PlatformTier::handoff) {
            const QString handle = input.value(QStringLiteral("handle")).trimmed();
            ConnectedAccount account;
            account.id = uuidV4();
            account.platformId = descriptor().id;
            account.tier = PlatformTier::handoff;
            account.displayName = handle.isEmpty() ? QString(QStringLiteral("Hand-off (") + profile.domain + u')')
                                                   : QString(handle + QStringLiteral(" (hand-off)"));
            if (!handle.isEmpty())
                account.handle = handle;
            account.createdAt = m_clock();
            account.config = profile.toConfig();
            co_return ConnectResult { account, {} };
        }
        co_return co_await connectOAuth(api, profile, input, context);
    } catch (...) {
        failure = std::current_exception();
    }
    throw connectFailure(failure, mastodonConnectErrors(), { host, QStringLiteral("Connecting to ") + host }, m_clock(),
        { .field = QStringLiteral("instance") });
}

QCoro::Task<ConnectResult> MastodonAdapter::connectOAuth(
    MastodonApi& api, MastodonInstanceProfile profile, ConnectInput input, AdapterContext& context)
{
    const MastodonOAuthMetadata metadata = co_await api.fetchOAuthMetadata();
    const QString scopes = scopesFor(profile, metadata);
    const ConnectSpec spec = specFor(PlatformTier::openApi).value_or(ConnectSpec {});
    if (!context.authBroker())
        throw ConnectException(QStringLiteral("Signing in through the browser is not available here"));
    const QUrl redirect
        = context.authBroker()->chooseRedirectUri(spec.allowsCustomScheme, spec.allowsLoopback, spec.fixedRedirect);
    MastodonClientCredentials client { input.value(QStringLiteral("client_id")).trimmed(),
        input.value(QStringLiteral("client_secret")).trimmed() };
    if (!client.clientId.isEmpty()) {
        if (client.clientSecret.isEmpty())
            throw ConnectException(
                QStringLiteral("Enter the client secret too (Mastodon needs both)"), QStringLiteral("client_secret"));
    } else {
        context.progress(QStringLiteral("Registering PELMORA on ") + profile.domain);
        const QString host = api.base().host();
        client = co_await registerOnServer(api, redirect, scopes, host);
    }

    OAuth2Client oauth;
    oauth.authorizationEndpoint = metadata.authorizationEndpoint;
    oauth.tokenEndpoint = metadata.tokenEndpoint;
    oauth.clientId = client.clientId;
    oauth.clientSecret = client.clientSecret;
    oauth.scopes = scopes.split(u' ', Qt::SkipEmptyParts);
    oauth.scopeSeparator = QStringLiteral(" ");
    oauth.usePkce = metadata.supportsS256 || profile.software == u"mastodon";
    oauth.clientAuth = ClientAuth::body;

    const AuthorizationRequest request = oauth.buildAuthorizationUrl(redirect);
    context.progress(QStringLiteral("Waiting for you to approve PELMORA in the browser"));
    const QUrl page = request.url;
    const auto broker = context.authBroker();
    const std::chrono::milliseconds approvalWait = 300s;
    const QUrl returned = co_await broker->authorize(page, redirect, approvalWait);

    QString code;
    const QUrlQuery query(returned);
    if (redirect.toString() == outOfBandRedirect && !query.hasQueryItem(QStringLiteral("error"))
        && !query.hasQueryItem(QStringLiteral("state"))
        && !query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded).isEmpty())
        code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    else
        code = oauth.extractCode(returned, request);

    const std::optional<DateTime> now = m_clock();
    const auto http = context.http();
    const std::optional<PkcePair> pkce = request.pkce;
    const OAuthTokens tokens = co_await oauth.exchangeCode(http, code, redirect, pkce, now);
    context.progress(QStringLiteral("Reading your profile"));
    MastodonApi signedIn(context, api.base(), tokens.accessToken);
    const Json me = co_await signedIn.verifyCredentials();

    const auto text = [&](const char* key) { return answer::nonEmptyText(me, key); };
    const QString userName = text("username").value_or(text("acct").value_or(QStringLiteral("unknown")));
    const QString shownName = text("display_name").value_or(QString()).trimmed();
    ConnectedAccount account;
    account.id = uuidV4();
    account.platformId = descriptor().id;
    account.tier = PlatformTier::openApi;
    account.displayName = (shownName.isEmpty() ? userName : shownName) + QStringLiteral(" (") + profile.domain + u')';
    account.handle = u'@' + userName + u'@' + profile.domain;
    account.avatarUrl = text("avatar");
    account.profileUrl = text("url");
    account.createdAt = m_clock();
    Json config = profile.toConfig();
    config["remoteAccountId"] = toStd(answer::id(answer::member(me, "id")).value_or(QString()));
    config["scopes"] = toStd(scopes);
    config["redirectUri"] = toStd(redirect.toString());
    config["tokenEndpoint"] = toStd(metadata.tokenEndpoint.toString());
    config["revocationEndpoint"] = toStd(metadata.revocationEndpoint.toString());
    account.config = config;
    const SecretMap base { { QStringLiteral("client_id"), client.clientId },
        { QStringLiteral("client_secret"), client.clientSecret } };
    co_return ConnectResult { account, tokens.toSecrets(base) };
}

QCoro::Task<SecretMap> MastodonAdapter::renewToken(
    ConnectedAccount account, SecretMap secrets, OAuthTokens tokens, AdapterContext& context)
{
    const QString clientId = secrets.value(QStringLiteral("client_id"));
    if (!tokens.refreshToken || tokens.refreshToken->isEmpty() || clientId.isEmpty())
        throw AdapterException(PublishError::of(
            PublishErrorKind::auth, QStringLiteral("Your sign-in on this server expired. Reconnect the account.")));
    const auto profile = MastodonInstanceProfile::fromConfig(account.config);
    OAuth2Client oauth;
    oauth.tokenEndpoint = parsedWithHost(account.configString(QStringLiteral("tokenEndpoint")))
                              .value_or(profile.endpoint(QStringLiteral("/oauth/token")));
    // The config syncs between devices: the refresh token and the client secret go only where a fresh
    // sign-in would send them.
    if (!profile.isOwnEndpoint(oauth.tokenEndpoint))
        throw AdapterException(PublishError::of(PublishErrorKind::configuration, profile.signInRefusal()));
    oauth.authorizationEndpoint = profile.endpoint(QStringLiteral("/oauth/authorize"));
    oauth.clientId = clientId;
    oauth.clientSecret = secrets.value(QStringLiteral("client_secret"));
    oauth.usePkce = true;
    oauth.clientAuth = ClientAuth::body;
    const std::optional<DateTime> now = m_clock();
    const auto http = context.http();
    const QString refreshToken = *tokens.refreshToken;
    std::optional<OAuthTokens> renewed;
    std::exception_ptr failure;
    try {
        renewed = co_await oauth.refresh(http, now, refreshToken);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A refused renewal is decided here; anything else is the engine's to settle.
        const QString domain = answer::nonEmptyText(account.config, "domain").value_or(QStringLiteral("Your server"));
        const auto renewalRefusal = [](const OAuthException& refusal, const FailureScene& scene) {
            return refusal.toRefreshError(scene.network);
        };
        if (const auto refusal = describeSignInRefusal(failure, { domain }, renewalRefusal))
            throw AdapterException(*refusal);
        std::rethrow_exception(failure);
    }
    SecretMap out = renewed->toSecrets(secrets);
    if (!renewed->expiresAt)
        out.remove(QStringLiteral("expires_at"));
    co_return out;
}

QCoro::Task<std::optional<SecretMap>> MastodonAdapter::refreshSecrets(
    ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        co_return std::nullopt;
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    if (!tokens)
        throw AdapterException(PublishError::of(
            PublishErrorKind::auth, QStringLiteral("No access token stored for this account. Reconnect it.")));
    if (!tokens->isExpired(m_clock()))
        co_return std::nullopt;
    const OAuthTokens current = *tokens;
    co_return co_await renewToken(account, secrets, current, context);
}

QCoro::Task<void> MastodonAdapter::disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const QString token = secrets.value(QStringLiteral("access_token"));
    const QString clientId = secrets.value(QStringLiteral("client_id"));
    const QString clientSecret = secrets.value(QStringLiteral("client_secret"));
    if (token.isEmpty() || clientId.isEmpty() || clientSecret.isEmpty())
        co_return;
    const auto profile = MastodonInstanceProfile::fromConfig(account.config);
    const QUrl endpoint = parsedWithHost(account.configString(QStringLiteral("revocationEndpoint")))
                              .value_or(profile.endpoint(QStringLiteral("/oauth/revoke")));
    if (!profile.isOwnEndpoint(endpoint)) {
        context.log().warn(QStringLiteral("Not revoking the token at %1: it is not the server's own https address")
                               .arg(endpoint.host()));
        co_return;
    }
    std::exception_ptr failed;
    try {
        MastodonApi api(context, profile.base());
        co_await api.revoke(endpoint, clientId, clientSecret, token);
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed)
        context.log().warn(QStringLiteral("Revoking the Mastodon token failed"), failed);
}

std::optional<ConnectInput> MastodonAdapter::reconnectInput(
    const ConnectedAccount& account, const SecretMap& secrets, const QUrl& redirect) const
{
    auto input = PlatformAdapter::reconnectInput(account, secrets, redirect);
    if (input && account.configString(QStringLiteral("redirectUri")) != redirect.toString()) {
        input->remove(QStringLiteral("client_id"));
        input->remove(QStringLiteral("client_secret"));
    }
    return input;
}

const NetworkErrors& MastodonAdapter::networkErrors() const
{
    return mastodonErrors();
}

} // namespace pelmora
