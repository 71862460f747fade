#include "adapters/mastodon/mastodon_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/failure_funnel.h"
#include "adapters/reconnect_input.h"
#include "auth/sign_in_policies.h"
#include "util/uuid.h"

#include <QUrlQuery>

namespace pelmora {

namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

std::optional<QUrl> parsedWithHost(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty())
        return url;
    return std::nullopt;
}

ConnectField connectField(QString key, QString label, FieldKind kind, bool required, QString help,
                          std::optional<QString> placeholder = std::nullopt, bool secret = false)
{
    return ConnectField{.key = std::move(key), .label = std::move(label), .kind = kind, .required = required,
                        .help = std::move(help), .placeholder = std::move(placeholder), .defaultValue = std::nullopt,
                        .choices = std::nullopt, .secret = secret};
}

} // namespace

// ---- identity ----

MastodonAdapter::MastodonAdapter()
    : m_clock(systemClock)
{
}

const PlatformDescriptor& MastodonAdapter::descriptor() const
{
    return mastodonDescriptor();
}

PlatformDescriptor MastodonAdapter::descriptorForProfile(const MastodonInstanceProfile& profile) const
{
    return mastodonDescriptorFor(profile);
}

PlatformDescriptor MastodonAdapter::descriptorForAccount(const ConnectedAccount& account) const
{
    return descriptorForProfile(MastodonInstanceProfile::fromConfig(account.config));
}

SignInPolicy MastodonAdapter::signInPolicyFor(const ConnectedAccount& account) const
{
    return SignInPolicies::mastodon(account);
}

// ---- connecting ----

QList<ConnectSpec> MastodonAdapter::connectSpecs() const
{
    const ConnectField instance = connectField(
        u"instance"_s, u"Server address"_s, FieldKind::url, true,
        u"The server your account lives on, such as mastodon.social, fosstodon.org or hachyderm.io. You may paste "
        "your full handle (@you@server) instead."_s,
        u"https://mastodon.social"_s);
    const ConnectField clientId = connectField(
        u"client_id"_s, u"Client ID (advanced, optional)"_s, FieldKind::text, false,
        u"Only needed if your server blocks automatic app registration. Create an app under Preferences > "
        "Development > New application on your server with the scopes `write:statuses write:media profile` (other "
        "servers: `read write`) and the redirect URI shown above, then paste its Client key here."_s);
    const ConnectField clientSecret = connectField(
        u"client_secret"_s, u"Client secret (advanced, optional)"_s, FieldKind::password, false,
        u"The \"Client secret\" of the app you created yourself. Leave empty to let PELMORA register itself."_s,
        std::nullopt, true);

    ConnectSpec open;
    open.tier = PlatformTier::openApi;
    open.usesBrowser = true;
    open.allowsLoopback = true;
    open.allowsCustomScheme = true;
    open.fields = {instance, clientId, clientSecret};
    open.intro = u"**No developer account needed.** Type the address of your server and press Connect. PELMORA "
                 "registers itself on that server as an app called \"PELMORA\", opens your browser, and you approve "
                 "it there (sign in first if asked).\n\n"
                 "On Mastodon PELMORA asks only to publish posts and upload media (`write:statuses write:media "
                 "profile`; `read:accounts` instead of `profile` before Mastodon 4.3). Pixelfed, GoToSocial, "
                 "Pleroma/Akkoma, Friendica and Mitra get the broad `read write` permission, because Pixelfed only "
                 "accepts that; PELMORA uses it only to publish and to manage the posts it scheduled.\n\n"
                 "Works with Mastodon, Pleroma, Akkoma, GoToSocial, Friendica, Pixelfed and Mitra."_s;
    open.redirectNote = u"Registered automatically: http://127.0.0.1:52771/callback on Windows and Linux, "
                        "pelmora://callback on Android, iOS and macOS. If you enter your own client ID, register "
                        "that same address in the app you created under Preferences > Development on your server."_s;

    const ConnectField handoffInstance =
        connectField(u"instance"_s, u"Server address"_s, FieldKind::url, true,
                     u"The server your account lives on; its share page opens with your text."_s,
                     u"https://mastodon.social"_s);
    const ConnectField handle = connectField(u"handle"_s, u"Your handle (optional)"_s, FieldKind::text, false,
                                             u"Only used in the account's name, such as @you@mastodon.social."_s);
    ConnectSpec handoff;
    handoff.tier = PlatformTier::handoff;
    handoff.fields = {handoffInstance, handle};
    handoff.intro = u"PELMORA will not sign in. When you publish, it opens your server's share page "
                    "(`https://mastodon.social/share?text=...`) with the text filled in, or the Mastodon app's share "
                    "sheet with your images attached, and you press **Publish** yourself.\n\n"
                    "The web share page exists only on Mastodon itself; on GoToSocial, Pixelfed and the others "
                    "PELMORA copies the text so you can paste it."_s;
    return {open, handoff};
}

QString MastodonAdapter::scopesFor(const MastodonInstanceProfile& profile, const MastodonOAuthMetadata& metadata)
{
    if (profile.software != u"mastodon")
        return u"read write"_s;
    if (metadata.scopes.contains(u"profile"_s))
        return u"write:statuses write:media profile"_s;
    if (!profile.apiVersion || *profile.apiVersion < 2)
        return u"read:accounts write:statuses write:media"_s;
    return u"write:statuses write:media profile"_s;
}

QCoro::Task<MastodonClientCredentials> MastodonAdapter::registerOnServer(MastodonApi& api, QUrl redirect,
                                                                         QString scopes, QString host)
{
    std::exception_ptr failure;
    try {
        co_return co_await api.registerApp(redirect, scopes);
    } catch (...) {
        failure = std::current_exception();
    }
    throw connectFailure(failure, mastodonRegistrationErrors(), {host, u"Registering PELMORA on "_s + host},
                                 m_clock(), {.field = u"instance"_s});
}

QCoro::Task<ConnectResult> MastodonAdapter::connect(PlatformTier tier, ConnectInput input, AdapterContext& context)
{
    // A FormatException is the connect form's own refusal of the address.
    const QUrl address = MastodonInstanceProfile::normalizeInstance(input.value(u"instance"_s));
    const QString host = address.host();
    std::exception_ptr failure;
    try {
        MastodonApi api(context, address);
        context.progress(u"Looking up "_s + host);
        const auto found = co_await api.fetchInstance();
        if (!found)
            throw ConnectException(host + u" does not look like a Mastodon-compatible server (no /api/v2/instance or "
                                          "/api/v1/instance)."_s,
                                   u"instance"_s);
        MastodonInstanceProfile profile = *found;
        const auto software = co_await api.fetchNodeInfoSoftware();
        if (software)
            profile = profile.withSoftware(software->name, software->version);
        if (tier == PlatformTier::handoff) {
            const QString handle = input.value(u"handle"_s).trimmed();
            ConnectedAccount account;
            account.id = uuidV4();
            account.platformId = descriptor().id;
            account.tier = PlatformTier::handoff;
            account.displayName = handle.isEmpty() ? QString(u"Hand-off ("_s + profile.domain + u')')
                                                   : QString(handle + u" (hand-off)"_s);
            if (!handle.isEmpty())
                account.handle = handle;
            account.createdAt = m_clock();
            account.config = profile.toConfig();
            co_return ConnectResult{account, {}};
        }
        co_return co_await connectOAuth(api, profile, input, context);
    } catch (...) {
        failure = std::current_exception();
    }
    throw connectFailure(failure, mastodonConnectErrors(), {host, u"Connecting to "_s + host}, m_clock(),
                                 {.field = u"instance"_s});
}

QCoro::Task<ConnectResult> MastodonAdapter::connectOAuth(MastodonApi& api, MastodonInstanceProfile profile,
                                                         ConnectInput input, AdapterContext& context)
{
    const MastodonOAuthMetadata metadata = co_await api.fetchOAuthMetadata();
    const QString scopes = scopesFor(profile, metadata);
    const ConnectSpec spec = specFor(PlatformTier::openApi).value_or(ConnectSpec{});
    if (!context.authBroker())
        throw ConnectException(u"Signing in through the browser is not available here"_s);
    const QUrl redirect = context.authBroker()->chooseRedirectUri(spec.allowsCustomScheme, spec.allowsLoopback,
                                                                   spec.fixedRedirect);
    MastodonClientCredentials client{input.value(u"client_id"_s).trimmed(), input.value(u"client_secret"_s).trimmed()};
    if (!client.clientId.isEmpty()) {
        if (client.clientSecret.isEmpty())
            throw ConnectException(u"Enter the client secret too (Mastodon needs both)"_s, u"client_secret"_s);
    } else {
        context.progress(u"Registering PELMORA on "_s + profile.domain);
        const QString host = api.base().host();
        client = co_await registerOnServer(api, redirect, scopes, host);
    }

    OAuth2Client oauth;
    oauth.authorizationEndpoint = metadata.authorizationEndpoint;
    oauth.tokenEndpoint = metadata.tokenEndpoint;
    oauth.clientId = client.clientId;
    oauth.clientSecret = client.clientSecret;
    oauth.scopes = scopes.split(u' ', Qt::SkipEmptyParts);
    oauth.scopeSeparator = u" "_s;
    oauth.usePkce = metadata.supportsS256 || profile.software == u"mastodon";
    oauth.clientAuth = ClientAuth::body;

    const AuthorizationRequest request = oauth.buildAuthorizationUrl(redirect);
    context.progress(u"Waiting for you to approve PELMORA in the browser"_s);
    const QUrl page = request.url;
    const auto broker = context.authBroker();
    const std::chrono::milliseconds approvalWait = 300s;
    const QUrl returned = co_await broker->authorize(page, redirect, approvalWait);

    QString code;
    const QUrlQuery query(returned);
    if (redirect.toString() == outOfBandRedirect && !query.hasQueryItem(u"error"_s) && !query.hasQueryItem(u"state"_s)
        && !query.queryItemValue(u"code"_s, QUrl::FullyDecoded).isEmpty())
        code = query.queryItemValue(u"code"_s, QUrl::FullyDecoded);
    else
        code = oauth.extractCode(returned, request);

    const std::optional<DateTime> now = m_clock();
    const auto http = context.http();
    const std::optional<PkcePair> pkce = request.pkce;
    const OAuthTokens tokens = co_await oauth.exchangeCode(http, code, redirect, pkce, now);
    context.progress(u"Reading your profile"_s);
    MastodonApi signedIn(context, api.base(), tokens.accessToken);
    const Json me = co_await signedIn.verifyCredentials();

    const auto text = [&](const char* key) { return answer::nonEmptyText(me, key); };
    const QString userName = text("username").value_or(text("acct").value_or(u"unknown"_s));
    const QString shownName = text("display_name").value_or(QString()).trimmed();
    ConnectedAccount account;
    account.id = uuidV4();
    account.platformId = descriptor().id;
    account.tier = PlatformTier::openApi;
    account.displayName = (shownName.isEmpty() ? userName : shownName) + u" ("_s + profile.domain + u')';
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
    const SecretMap base{{u"client_id"_s, client.clientId}, {u"client_secret"_s, client.clientSecret}};
    co_return ConnectResult{account, tokens.toSecrets(base)};
}

QCoro::Task<SecretMap> MastodonAdapter::renewToken(ConnectedAccount account, SecretMap secrets, OAuthTokens tokens,
                                                   AdapterContext& context)
{
    const QString clientId = secrets.value(u"client_id"_s);
    if (!tokens.refreshToken || tokens.refreshToken->isEmpty() || clientId.isEmpty())
        throw AdapterException(
            PublishError::of(PublishErrorKind::auth, u"Your sign-in on this server expired. Reconnect the account."_s));
    const auto profile = MastodonInstanceProfile::fromConfig(account.config);
    OAuth2Client oauth;
    oauth.tokenEndpoint = parsedWithHost(account.configString(u"tokenEndpoint"_s)).value_or(profile.endpoint(u"/oauth/token"_s));
    oauth.authorizationEndpoint = profile.endpoint(u"/oauth/authorize"_s);
    oauth.clientId = clientId;
    oauth.clientSecret = secrets.value(u"client_secret"_s);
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
        const QString domain = answer::nonEmptyText(account.config, "domain").value_or(u"Your server"_s);
        const auto renewalRefusal = [](const OAuthException& refusal, const FailureScene& scene) {
            return refusal.toRefreshError(scene.network);
        };
        if (const auto refusal = describeSignInRefusal(failure, {domain}, renewalRefusal))
            throw AdapterException(*refusal);
        std::rethrow_exception(failure);
    }
    SecretMap out = renewed->toSecrets(secrets);
    if (!renewed->expiresAt)
        out.remove(u"expires_at"_s);
    co_return out;
}

QCoro::Task<std::optional<SecretMap>> MastodonAdapter::refreshSecrets(ConnectedAccount account, SecretMap secrets,
                                                                      AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        co_return std::nullopt;
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    if (!tokens)
        throw AdapterException(
            PublishError::of(PublishErrorKind::auth, u"No access token stored for this account. Reconnect it."_s));
    if (!tokens->isExpired(m_clock()))
        co_return std::nullopt;
    const OAuthTokens current = *tokens;
    co_return co_await renewToken(account, secrets, current, context);
}

QCoro::Task<void> MastodonAdapter::disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const QString token = secrets.value(u"access_token"_s);
    const QString clientId = secrets.value(u"client_id"_s);
    const QString clientSecret = secrets.value(u"client_secret"_s);
    if (token.isEmpty() || clientId.isEmpty() || clientSecret.isEmpty())
        co_return;
    const auto profile = MastodonInstanceProfile::fromConfig(account.config);
    const QUrl endpoint =
        parsedWithHost(account.configString(u"revocationEndpoint"_s)).value_or(profile.endpoint(u"/oauth/revoke"_s));
    std::exception_ptr failed;
    try {
        MastodonApi api(context, profile.base());
        co_await api.revoke(endpoint, clientId, clientSecret, token);
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed)
        context.log().warn(u"Revoking the Mastodon token failed"_s, failed);
}

std::optional<ConnectInput> MastodonAdapter::reconnectInput(const ConnectedAccount& account, const SecretMap& secrets,
                                                            const QUrl& redirect) const
{
    auto input = PlatformAdapter::reconnectInput(account, secrets, redirect);
    if (input && account.configString(u"redirectUri"_s) != redirect.toString()) {
        input->remove(u"client_id"_s);
        input->remove(u"client_secret"_s);
    }
    return input;
}

const NetworkErrors& MastodonAdapter::networkErrors() const
{
    return mastodonErrors();
}

} // namespace pelmora
