// The YouTube adapter's description and account connection: the person's own Google OAuth client with a
// loopback browser sign-in and PKCE, the channel read after it, the hand-off account, the renewal of the
// access token and the revocation on disconnect.

#include "adapters/youtube/youtube_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/browser_sign_in.h"
#include "adapters/failure_funnel.h"
#include "util/uuid.h"

#include <exception>
#include <utility>

namespace pelmora {

namespace {

using K = PublishErrorKind;

const QString notSignedIn = QStringLiteral("YouTube is not signed in. Reconnect YouTube in Accounts.");
const QString signInEnded = QStringLiteral(
    "Your Google sign-in for YouTube expired or was revoked. Reconnect YouTube in Accounts. (If your Google Cloud app "
    "is still in \"Testing\", Google ends sign-ins after 7 days: publish it to \"In production\" under Google Auth "
    "Platform > Audience.)");

bool isLoopbackRedirect(const QUrl& redirect)
{
    const QString host = redirect.host();
    return redirect.scheme() == u"http" && (host == u"127.0.0.1" || host == u"::1" || host == u"localhost")
        && redirect.port() > 0;
}

/// "refresh_token_expires_in" of a token answer, as a number or an integer text.
std::optional<std::int64_t> refreshLifetime(const Json& raw)
{
    const Json* value = answer::member(raw, "refresh_token_expires_in");
    if (!value)
        return std::nullopt;
    if (const auto n = answer::integer(value))
        return n;
    // The text form has to be a whole integer: " 604800 " gives 604800, while "7 days" gives
    // nothing, as if the field were absent.
    if (value->is_string()) {
        bool ok = false;
        const qint64 n = toQString(value->get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

// Turns the lifetime into a fixed UTC time, which refreshSecrets later compares with the clock:
// 604800 seconds is seven days after `now`. When the answer names no lifetime, an entry already in
// `secrets` stays as it is.
SecretMap withRefreshExpiry(SecretMap secrets, const OAuthTokens& tokens, const DateTime& now)
{
    if (const auto seconds = refreshLifetime(tokens.raw))
        secrets.insert(
            QStringLiteral("refresh_expires_at"), now.toUtc().add(std::chrono::seconds(*seconds)).toTimestamp());
    return secrets;
}

// Builds an auth error that is not retryable, since only a new sign-in helps. An empty `raw` is
// passed on as none.
PublishError authError(const QString& message, std::optional<int> status = std::nullopt, QString raw = {})
{
    PublishError error = PublishError::of(K::auth, message, false, raw.isEmpty() ? std::nullopt : std::optional(raw));
    error.statusCode = status;
    return error;
}

/// What a channel answer gives the account.
struct Channel {
    QString id;
    QString title;
    std::optional<QString> handle {};
    std::optional<QString> avatar {};
    std::optional<QString> plan {};
};

// Reads the first channel of the answer and throws a ConnectException when there is no usable one.
// The caller has to rule out a refused request first, because an error body has no items and would
// be reported as an account without a channel.
Channel channelOf(const PelmoraResponse& response, const QString& createChannel)
{
    const Json body = response.jsonMap();
    const Json& items = answer::field(body, "items");
    if (!items.is_array() || items.empty() || !items[0].is_object())
        throw ConnectException(QStringLiteral("This Google account has no YouTube channel. Create one at ")
            + createChannel + QStringLiteral(" (or pick the right account when signing in) and connect again."));
    const Json& item = items[0];
    const auto id = answer::nonEmptyText(item, "id");
    if (!id)
        throw ConnectException(QStringLiteral("YouTube returned a channel without an id"));
    const Json snippet = answer::object(item, "snippet");
    const Json thumbnails = answer::object(snippet, "thumbnails");
    Channel channel { .id = *id, .title = answer::text(snippet, "title").value_or(QString()).trimmed() };
    channel.handle = answer::nonEmptyText(snippet, "customUrl");
    channel.avatar = answer::nonEmptyText(answer::object(thumbnails, "default"), "url");
    // The medium picture stands in only when there is no default one; without either, the account
    // has no avatar.
    if (!channel.avatar)
        channel.avatar = answer::nonEmptyText(answer::object(thumbnails, "medium"), "url");
    // "allowed" means the channel may upload long videos. With a missing or other status the plan
    // stays unset, so connectApi stores no plan for the account.
    const auto status = answer::text(answer::object(item, "status"), "longUploadsStatus");
    if (status == u"allowed")
        channel.plan = QStringLiteral("long_uploads");
    else if (status == u"eligible" || status == u"disallowed")
        channel.plan = QStringLiteral("free");
    return channel;
}

} // namespace

const QString YouTubeAdapter::clientIdSuffix = QStringLiteral(".apps.googleusercontent.com");

YouTubeAdapter::YouTubeAdapter(int uploadRetries, std::chrono::milliseconds retryDelay)
    : m_uploadRetries(uploadRetries)
    , m_retryDelay(retryDelay)
{ }

QUrl YouTubeAdapter::webPage(const QString& path) const
{
    return endpointAt(m_hosts.hosts.web, path);
}

PlatformDescriptor YouTubeAdapter::descriptorForAccount(const ConnectedAccount& account) const
{
    // Only an account known to be on the free plan gets the standard limits. An account without a
    // known plan gets the full descriptor, so a missing status does not restrict it.
    const auto plan = subscriptionTierOf(account);
    if (plan && plan->id == u"free")
        return youtubeStandardDescriptor();
    return descriptor();
}

std::optional<SubscriptionPlans> YouTubeAdapter::subscriptionPlansFor(PlatformTier tier) const
{
    if (tier != PlatformTier::byokApi)
        return std::nullopt;
    return youtubePlans();
}

// Builds the client for both the first sign-in and the later renewals, so both use the same
// endpoints and the same way of sending the client's credentials.
OAuth2Client YouTubeAdapter::oauthClient(const QString& clientId, const QString& clientSecret) const
{
    const YouTubeEndpoints endpoints = YouTubeEndpoints::at(m_hosts.hosts);
    OAuth2Client client = signInClient(m_hosts.signIn, endpoints.authorize, endpoints.token);
    client.clientId = clientId;
    // Without a secret the field stays unset rather than holding an empty text.
    if (!clientSecret.isEmpty())
        client.clientSecret = clientSecret;
    client.scopes = { YouTubeScopes::upload(), YouTubeScopes::readonly(), YouTubeScopes::forceSsl() };
    client.usePkce = true;
    client.clientAuth = ClientAuth::body;
    // Google gives a refresh token only for offline access, and asking for consent each time makes
    // it give one again to a person who had already allowed this client. Without it refreshSecrets
    // could not renew the sign-in.
    client.extraAuthorizationParameters = { { QStringLiteral("access_type"), QStringLiteral("offline") },
        { QStringLiteral("prompt"), QStringLiteral("consent") } };
    return client;
}

// Picks the advice by the error code and by words in the description, first match first. The
// description matters because Google can report a missing secret under a general code such as
// "invalid_request".
QString YouTubeAdapter::oauthMessage(const OAuthException& refusal)
{
    const QString code = refusal.error().value_or(QString());
    const QString description = refusal.description().value_or(QString());
    const QString lower = (code + u' ' + description).toLower();
    if (code == u"access_denied")
        return QStringLiteral("You declined the Google sign-in. Connect again and allow access.");
    if (lower.contains(u"redirect_uri"))
        return QStringLiteral("Google rejected the sign-in address. Make sure the OAuth client type is \"Desktop "
                              "app\" (Web or Android clients do not accept http://127.0.0.1:52771/callback).");
    if (code == u"invalid_client" || code == u"unauthorized_client" || lower.contains(u"client_secret"))
        return QStringLiteral("Google did not accept the Client ID / Client secret. Copy both again from Google "
                              "Auth Platform > Clients.");
    // What is left shows Google's own words: "invalid_grant" with "Bad Request" gives "Google
    // sign-in failed (invalid_grant: Bad Request)". Empty parts are left out, and with none the
    // brackets go too.
    QStringList parts;
    for (const QString& part : { code, description })
        if (!part.isEmpty())
            parts << part;
    return QStringLiteral("Google sign-in failed") + (parts.isEmpty() ? QString() : u" (" + parts.join(u": ") + u')');
}

// ---- connecting ----

QCoro::Task<ConnectResult> YouTubeAdapter::connectApi(ConnectInput input, AdapterContext& context)
{
    // The checks that need no network come first, so a mistyped Client ID is reported at its field
    // before a browser opens.
    const QString clientId = requiredInput(
        input, QStringLiteral("client_id"), QStringLiteral("Enter the Client ID of your Google OAuth client"));
    const QString clientSecret = input.value(QStringLiteral("client_secret")).trimmed();
    if (!clientId.endsWith(clientIdSuffix))
        throw ConnectException(
            QStringLiteral("A Google Client ID ends in \"") + clientIdSuffix + QStringLiteral("\"; copy it again"),
            QStringLiteral("client_id"));
    const auto broker = browserFor(context);
    const QUrl redirect = broker->chooseRedirectUri(false, true, std::nullopt);
    // Checked before the sign-in starts, because a "Desktop app" client would have Google refuse
    // another kind of address only after the person is in the browser.
    if (!isLoopbackRedirect(redirect))
        throw ConnectException(QStringLiteral("Google only accepts http://127.0.0.1 sign-ins for \"Desktop app\" "
                                              "clients (this device offered ")
            + redirect.toString() + QStringLiteral("). Connect YouTube from PELMORA on Windows or macOS."));

    const OAuth2Client oauth = oauthClient(clientId, clientSecret);
    // Read before the browser opens, so the time spent signing in is not counted: the stored end
    // of the refresh token comes out a little early rather than late.
    const DateTime now = m_clock();
    std::exception_ptr failure;
    OAuthTokens tokens;
    try {
        const SignInRefusalWording wording
            = [](const OAuthException& refusal, const QUrl&) { return oauthMessage(refusal); };
        auto signingIn = codeSignIn(oauth, broker, redirect, wording, context, m_clock);
        tokens = co_await std::move(signingIn);
    } catch (...) {
        failure = std::current_exception();
    }
    // A transport failure becomes advice about the connection; anything else passes on unchanged.
    // After this block `failure` is empty again for the second request, because every set one has
    // thrown.
    if (failure) {
        if (isTransportError(failure))
            throw ConnectException(QStringLiteral("Could not reach Google (") + transportMessage(failure)
                + QStringLiteral("); check your connection and try again"));
        std::rethrow_exception(failure);
    }
    // The person can untick single permissions on Google's consent screen, so a successful sign-in
    // does not prove that uploads are allowed. An answer without a scope is taken as granting all
    // that was asked, here and for "canDeleteVideos" below.
    if (tokens.scope && !tokens.scope->split(u' ').contains(YouTubeScopes::upload()))
        throw ConnectException(QStringLiteral("Google did not grant the YouTube upload permission. Connect again and "
                                              "tick every YouTube box on the consent screen."));

    context.progress(QStringLiteral("Reading your YouTube channel"));
    YouTubeApi api(context, m_hosts.hosts, tokens.accessToken);
    PelmoraResponse channels;
    try {
        channels = co_await api.channelsMine();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isTransportError(failure))
            throw ConnectException(QStringLiteral("Signed in, but could not reach YouTube (")
                + transportMessage(failure) + QStringLiteral("); try again"));
        std::rethrow_exception(failure);
    }
    // channelsMine returns a refused answer instead of throwing, so the status has to be checked
    // here before channelOf reads the body.
    if (!JsonApi::succeeded(channels))
        throw ConnectException(QStringLiteral("Signed in, but YouTube refused to show your channel: ")
            + mapYouTubeError(channels, QStringLiteral("Reading your YouTube channel"), m_clock()).message);
    const Channel channel = channelOf(channels, webPage(QStringLiteral("/create_channel")).toString());

    ConnectedAccount account;
    // The id comes from the channel and not from the sign-in, so connecting the same channel again
    // gives the same account id.
    account.id = QStringLiteral("youtube:") + channel.id;
    account.platformId = descriptor().id;
    account.tier = PlatformTier::byokApi;
    account.displayName = channel.title.isEmpty() ? QStringLiteral("YouTube channel") : channel.title;
    account.handle = channel.handle;
    account.avatarUrl = channel.avatar;
    account.profileUrl = webPage(QStringLiteral("/channel/") + channel.id).toString();
    account.createdAt = now;
    // refreshSecrets reads "clientId" back from here, and a renewal fails without it. The client
    // secret and the tokens go into the SecretMap and not into this config.
    account.config = Json { { "clientId", toStd(clientId) }, { "channelId", toStd(channel.id) },
        { "redirectUri", toStd(redirect.toString()) },
        { "canDeleteVideos", !tokens.scope || scopesAllowDelete(*tokens.scope) } };
    // The plan's entries are added key by key, so the config set above is kept.
    if (channel.plan) {
        const Json plan = AccountSubscription::entries(*channel.plan, now, SubscriptionSource::detected);
        for (auto it = plan.begin(); it != plan.end(); ++it)
            account.config[it.key()] = *it;
    }
    account.enabled = true;
    SecretMap secrets;
    if (!clientSecret.isEmpty())
        secrets.insert(QStringLiteral("client_secret"), clientSecret);
    // The client secret is already in the map when the tokens are added, as a renewal has to send
    // it again.
    secrets = withRefreshExpiry(tokens.toSecrets(secrets), tokens, now);
    co_return ConnectResult { account, secrets };
}

// ---- sign-in lifetime ----

QCoro::Task<std::optional<SecretMap>> YouTubeAdapter::refreshSecrets(
    ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier != PlatformTier::byokApi)
        co_return std::nullopt;
    const OAuthTokens tokens = storedTokens(secrets, notSignedIn);
    const DateTime now = m_clock();
    // Renews once fewer than 300 seconds are left: at 12:00 a token that ends at 12:04 is renewed,
    // one that ends at 12:10 is kept. None tells the caller that the secrets did not change.
    if (!tokens.isExpired(now, std::chrono::seconds(300)))
        co_return std::nullopt;
    const QString clientId = account.configString(QStringLiteral("clientId"));
    const auto refreshEnds = DateTime::tryParse(secrets.value(QStringLiteral("refresh_expires_at")));
    // Without a refresh token or client id, or past the stored end, a request could not succeed,
    // so the person is asked to reconnect at once. A missing or unreadable end does not block the
    // attempt; Google then decides.
    if (!tokens.refreshToken || tokens.refreshToken->isEmpty() || clientId.isEmpty()
        || (refreshEnds && !refreshEnds->isAfter(now)))
        throw AdapterException(authError(signInEnded));

    context.log().info(QStringLiteral("Refreshing Google access token"));
    const OAuth2Client oauth = oauthClient(clientId, secrets.value(QStringLiteral("client_secret")));
    const QString refreshToken = *tokens.refreshToken;
    std::exception_ptr failure;
    std::optional<PublishError> refusal;
    try {
        const OAuthTokens renewed = co_await oauth.refresh(context.http(), now, refreshToken);
        // Starts from the stored secrets, so entries such as the client secret are still there for
        // the next renewal.
        co_return withRefreshExpiry(renewed.toSecrets(secrets), renewed, now);
    } catch (const OAuthException& refused) {
        refusal = refused.toRefreshError(QStringLiteral("Google"));
        // Only an auth refusal means the sign-in is over and gets the reconnect text, with
        // Google's status and words kept as details. Other refusals keep the kind and message
        // toRefreshError gave them.
        if (refusal->kind == K::auth)
            refusal = authError(signInEnded, refused.statusCode(), refused.toString());
    } catch (...) {
        failure = std::current_exception();
    }
    if (refusal)
        throw AdapterException(*refusal);
    // Success has already returned and a refusal has thrown, so `failure` is set here. A lost
    // connection is marked retryable, because the stored sign-in may still be good.
    if (isTransportError(failure))
        throw AdapterException(PublishError::of(K::network,
            QStringLiteral("Could not reach Google to refresh the sign-in (") + transportMessage(failure) + u')', true,
            transportDetails(failure)));
    std::rethrow_exception(failure);
}

QCoro::Task<void> YouTubeAdapter::disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier != PlatformTier::byokApi)
        co_return;
    // The refresh token is preferred because revoking it also ends the access tokens made from it.
    // The access token is used only when no refresh token is stored.
    QString token = secrets.value(QStringLiteral("refresh_token"));
    if (token.isEmpty())
        token = secrets.value(QStringLiteral("access_token"));
    if (token.isEmpty())
        co_return;
    const QUrl revoke = YouTubeEndpoints::at(m_hosts.hosts).revoke;
    AdapterContext* ctx = &context;
    // The step holds its own copies of the address and the token, and bestEffort starts the
    // request by calling it.
    const auto step = [ctx, revoke, token]() { return YouTubeApi::revoke(*ctx, revoke, token); };
    // A failed revoke is only logged, so disconnecting still completes when Google cannot be
    // reached.
    if (const auto failure = co_await bestEffort(step, OnCancel::swallow))
        context.log().warn(QStringLiteral("Google token revoke failed: ") + errorText(failure.error));
}

} // namespace pelmora
