// The Reddit adapter's description and account connection: the installed app's browser sign-in (a client id
// and no secret, HTTP Basic with an empty password at the token endpoint), the hand-off account, the token
// renewal and the revocation on disconnect.

#include "adapters/reddit/reddit_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/browser_sign_in.h"
#include "adapters/failure_funnel.h"
#include "adapters/reddit/reddit_socket.h"
#include "util/uuid.h"

#include <exception>
#include <utility>

namespace pelmora {

namespace {

// The reader used when the constructor is given none. The lambda captures nothing and takes its
// arguments by value, so the coroutine holds its own copies while it is suspended.
RedditAdapter::MediaStatusReader socketReader()
{
    return [](QUrl socket, std::chrono::milliseconds limit) -> QCoro::Task<QString> {
        co_return co_await redditSocketFirstMessage(std::move(socket), limit);
    };
}

} // namespace

const QStringList RedditAdapter::scopes = { QStringLiteral("identity"), QStringLiteral("submit"),
    QStringLiteral("read"), QStringLiteral("mysubreddits"), QStringLiteral("flair") };
const QString RedditAdapter::androidPackage = QStringLiteral("com.reddit.frontpage");

// An empty `mediaStatusReader` is replaced by the real socket reader, so the member can be called
// without a check.
RedditAdapter::RedditAdapter(MediaStatusReader mediaStatusReader, std::chrono::milliseconds mediaWait)
    : m_mediaStatusReader(mediaStatusReader ? std::move(mediaStatusReader) : socketReader())
    , m_mediaWait(mediaWait)
{ }

// Both API tiers share one spec, so a caller asking for `openApi` gets the `byokApi` form; other
// tiers pass through unchanged.
std::optional<ConnectSpec> RedditAdapter::specFor(PlatformTier tier) const
{
    return PlatformAdapter::specFor(usesApi(tier) ? PlatformTier::byokApi : tier);
}

// ---- names ----

QString RedditAdapter::userAgent(const QString& platform, const QString& username)
{
    // A blank platform becomes "cross-platform". With "android" and "example_user" the result is
    // "android:org.pelmora.app:v0.1.0 (by /u/example_user)"; without a name the bracketed part is
    // left out.
    QString word = platform.trimmed();
    if (word.isEmpty())
        word = QStringLiteral("cross-platform");
    QString agent = word + QStringLiteral(":org.pelmora.app:v") + QStringLiteral("0.1.0");
    if (!username.isEmpty())
        agent += QStringLiteral(" (by /u/") + username + u')';
    return agent;
}

// Reads the keys `connectInstalledApp` writes into the config; renaming them there changes the
// User-Agent of existing accounts.
QString RedditAdapter::userAgentFor(const ConnectedAccount& account)
{
    return userAgent(
        account.configString(QStringLiteral("uaPlatform")), account.configString(QStringLiteral("username")));
}

// The colon has to be inside the encoded text, since Basic credentials are "user:password" even
// with an empty password: "abc" becomes "Basic YWJjOg==".
QString RedditAdapter::basicAuth(const QString& clientId)
{
    return QStringLiteral("Basic ") + QString::fromLatin1((clientId + u':').toUtf8().toBase64());
}

OAuth2Client RedditAdapter::oauthClient(
    const RedditSites& sites, const QString& clientId, const QString& agent, bool compact)
{
    const RedditEndpoints endpoints = RedditEndpoints::at(sites.hosts);
    OAuth2Client client
        = signInClient(sites.signIn, compact ? endpoints.authorizeCompact : endpoints.authorize, endpoints.token);
    client.clientId = clientId;
    client.clientSecret = QString();
    client.scopes = scopes;
    client.usePkce = false;
    client.clientAuth = ClientAuth::basic;
    // Reddit issues a refresh token only for a permanent grant; without this the sign-in would end
    // when the first access token expires.
    client.extraAuthorizationParameters = { { QStringLiteral("duration"), QStringLiteral("permanent") } };
    client.extraTokenHeaders = { { QStringLiteral("User-Agent"), agent } };
    return client;
}

// The message is built from the most specific text available: the description, else the error
// code, else the exception's own message. The checks run in order and the first match wins.
QString RedditAdapter::oauthHint(const OAuthException& refusal, const QUrl& redirect)
{
    const QString code = refusal.error().value_or(QString());
    QString detail = refusal.description().value_or(QString());
    if (detail.isEmpty())
        detail = code;
    if (detail.isEmpty())
        detail = refusal.message();
    const QString test = (detail + u' ' + code).toLower();
    const QString refused = QStringLiteral("Reddit refused the sign-in: ") + detail;
    if (code == u"access_denied")
        return QStringLiteral("You did not allow PELMORA on Reddit; press Connect to try again.");
    // Tested before "client", so a refusal that mentions both the redirect and the client gets the
    // redirect advice, with the exact address to register.
    if (test.contains(u"redirect"))
        return refused + QStringLiteral(". Set the redirect uri of your installed app to exactly ")
            + redirect.toString() + u'.';
    if (test.contains(u"401") || test.contains(u"client") || test.contains(u"unauthorized"))
        return refused
            + QStringLiteral(". Check the client ID, that the app type is \"installed app\", and that your app is "
                             "approved for API access (Reddit requires approval for new apps since November 2025).");
    return refused;
}

std::optional<QString> RedditAdapter::normalizeSubreddit(const std::optional<QString>& text)
{
    QString rest = text.value_or(QString()).trimmed();
    if (rest.isEmpty())
        return std::nullopt;
    static const QRegularExpression site(
        QStringLiteral("^https?://(www\\.|old\\.)?reddit\\.com"), QRegularExpression::CaseInsensitiveOption);
    rest.remove(site);
    // Must come before the profile match, whose pattern allows no slash after the user name.
    while (rest.endsWith(u'/'))
        rest.chop(1);
    static const QRegularExpression user(
        QStringLiteral("^/?(u|user)/([^/]+)$"), QRegularExpression::CaseInsensitiveOption);
    if (const auto m = user.match(rest); m.hasMatch())
        return QStringLiteral("u_") + m.captured(2);
    static const QRegularExpression prefix(QStringLiteral("^/?r/"), QRegularExpression::CaseInsensitiveOption);
    rest.remove(prefix);
    if (rest.isEmpty())
        return std::nullopt;
    return rest;
}

// The pattern is built once, on first use, and the returned reference stays valid for later
// callers.
const QRegularExpression& RedditAdapter::subredditName()
{
    static const QRegularExpression pattern(QStringLiteral("^(u_[A-Za-z0-9_-]{3,20}|[A-Za-z0-9][A-Za-z0-9_]{1,20})$"));
    return pattern;
}

bool RedditAdapter::isSubredditName(const QString& name)
{
    return subredditName().match(name).hasMatch();
}

QUrl RedditAdapter::webPage(const QString& path) const
{
    return endpointAt(m_hosts.hosts.web, path);
}

// ---- connecting ----

QCoro::Task<ConnectResult> RedditAdapter::connect(PlatformTier tier, ConnectInput input, AdapterContext& context)
{
    // Checked ahead of the tier, so hand-off and API accounts follow the same rule and a bad name
    // is reported before any browser opens. Blank input means no default subreddit and passes.
    const auto subreddit = normalizeSubreddit(input.value(QStringLiteral("default_subreddit")));
    if (subreddit && !isSubredditName(*subreddit))
        throw ConnectException(QStringLiteral("That is not a valid subreddit name (3-21 letters, digits or _)"),
            QStringLiteral("default_subreddit"));
    if (tier == PlatformTier::handoff)
        co_return connectHandoffWith(input, subreddit);
    if (!usesApi(tier))
        throw ConnectException(
            QStringLiteral("Reddit does not support the ") + tierLabel(tier) + QStringLiteral(" tier in PELMORA"));
    co_return co_await connectInstalledApp(std::move(input), subreddit, context);
}

// Makes the account from the form alone, without signing in. The user name is optional; when it is
// blank, the handle, profile address and config entry are left unset.
ConnectResult RedditAdapter::connectHandoffWith(
    const ConnectInput& input, const std::optional<QString>& defaultSubreddit) const
{
    QString name = input.value(QStringLiteral("username")).trimmed();
    if (name.startsWith(QStringLiteral("/u/")))
        name.remove(0, 3);
    else if (name.startsWith(QStringLiteral("u/")))
        name.remove(0, 2);
    static const QRegularExpression username(QStringLiteral("^[A-Za-z0-9_-]{3,20}$"));
    if (!name.isEmpty() && !username.match(name).hasMatch())
        throw ConnectException(
            QStringLiteral("Reddit usernames have 3-20 letters, digits, - or _"), QStringLiteral("username"));

    ConnectedAccount account;
    // A fresh random id for each connect, as there is no Reddit user id to build on; connecting
    // again therefore makes a separate account.
    account.id = QStringLiteral("reddit-handoff-") + uuidV4();
    account.platformId = descriptor().id;
    account.tier = PlatformTier::handoff;
    account.displayName = name.isEmpty() ? QStringLiteral("Reddit (hand-off)")
                                         : QStringLiteral("u/") + name + QStringLiteral(" (hand-off)");
    if (!name.isEmpty()) {
        account.handle = QStringLiteral("u/") + name;
        account.profileUrl = webPage(QStringLiteral("/user/") + name).toString();
    }
    account.createdAt = m_clock();
    // Starts as an empty object, so an account with neither name nor subreddit still has a config
    // that can be searched by key.
    account.config = Json::object();
    if (!name.isEmpty())
        account.config["username"] = toStd(name);
    if (defaultSubreddit)
        account.config["defaultSubreddit"] = toStd(*defaultSubreddit);
    account.enabled = true;
    return ConnectResult { account, SecretMap {} };
}

// Signs in, reads the profile, then builds the account from the two results. A failure at either
// step throws, so no account is returned half filled.
QCoro::Task<ConnectResult> RedditAdapter::connectInstalledApp(
    ConnectInput input, std::optional<QString> defaultSubreddit, AdapterContext& context)
{
    const QString clientId = input.value(QStringLiteral("client_id")).trimmed();
    if (clientId.isEmpty())
        throw ConnectException(
            QStringLiteral("Paste the client ID of your Reddit installed app"), QStringLiteral("client_id"));
    const QString platform = input.value(QStringLiteral("ua_platform")).trimmed();
    const auto broker = browserFor(context);
    const QUrl redirect = broker->chooseRedirectUri(true, true, std::nullopt);
    // The user name is not known until the profile is read, so this agent goes without it;
    // `userAgentFor` adds it for the stored account.
    const QString agent = userAgent(platform);
    // A plain http redirect gets the normal sign-in page; any other scheme gets the compact one.
    const OAuth2Client oauth = oauthClient(m_hosts, clientId, agent, redirect.scheme() != u"http");
    const OAuthTokens tokens = co_await codeSignIn(oauth, broker, redirect, oauthHint, context, m_clock);

    context.progress(QStringLiteral("Reading your profile"));
    RedditApi api(context, m_hosts.hosts, tokens.accessToken, agent);
    // Keeps the exception beyond the catch block so that it can be tested for one kind after
    // another below.
    std::exception_ptr failure;
    RedditUser user;
    try {
        user = co_await api.me();
    } catch (...) {
        failure = std::current_exception();
    }
    // An HTTP refusal is turned into Reddit's mapped message and an adapter error keeps its own
    // text, both as connect errors the form can show. Anything else is rethrown unchanged.
    if (failure) {
        if (const auto refusal = refusalOf(failure))
            throw ConnectException(QStringLiteral("Signed in, but Reddit refused to read your profile: ")
                + RedditApi::mapHttpError(*refusal, m_clock()).message);
        if (const auto decided = failureOf<AdapterException>(failure))
            throw ConnectException(decided->error().message);
        std::rethrow_exception(failure);
    }

    ConnectedAccount account;
    // Built from Reddit's user id, so connecting the same person again gives the same account id,
    // even with another client id.
    account.id = QStringLiteral("reddit-") + user.id;
    account.platformId = descriptor().id;
    // Stored as `byokApi` even when the caller asked for `openApi`, so the account matches the
    // spec that `specFor` returns.
    account.tier = PlatformTier::byokApi;
    account.displayName = QStringLiteral("u/") + user.name;
    account.handle = QStringLiteral("u/") + user.name;
    account.avatarUrl = user.iconUrl;
    account.profileUrl = webPage(QStringLiteral("/user/") + user.name).toString();
    account.createdAt = m_clock();
    // `disconnect` needs "clientId" to authorize the revocation. These names also match the form's
    // keys once case and "_" are ignored, e.g. "client_id", which is how a reconnect finds the
    // answers.
    account.config
        = Json { { "clientId", toStd(clientId) }, { "username", toStd(user.name) }, { "userId", toStd(user.id) } };
    if (defaultSubreddit)
        account.config["defaultSubreddit"] = toStd(*defaultSubreddit);
    if (!platform.isEmpty())
        account.config["uaPlatform"] = toStd(platform);
    account.enabled = true;
    // The tokens travel in the secrets and are kept out of the config.
    co_return ConnectResult { account, tokens.toSecrets() };
}

// ---- sign-in lifetime ----

QCoro::Task<void> RedditAdapter::disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    const QString clientId = account.configString(QStringLiteral("clientId"));
    // Nothing to revoke for a hand-off account or one without tokens, and without the client id
    // the request could not be authorized; these cases end quietly.
    if (!usesApi(account.tier) || !tokens || clientId.isEmpty())
        co_return;
    // The refresh token is preferred because revoking it also ends the access tokens issued from
    // it; revoking just an access token would leave the grant renewable. The same flag picks the
    // type hint, so the two stay in agreement.
    const bool refresh = tokens->refreshToken && !tokens->refreshToken->isEmpty();
    const QUrl revoke = RedditEndpoints::at(m_hosts.hosts).revoke;
    const TextPairs form { { QStringLiteral("token"), refresh ? *tokens->refreshToken : tokens->accessToken },
        { QStringLiteral("token_type_hint"),
            refresh ? QStringLiteral("refresh_token") : QStringLiteral("access_token") } };
    const TextPairs headers { { QStringLiteral("Authorization"), basicAuth(clientId) },
        { QStringLiteral("User-Agent"), userAgentFor(account) } };
    AdapterContext* ctx = &context;
    // The captures live in the lambda object, not in the coroutine, so `step` has to stay a named
    // local until the await below finishes.
    const auto step = [ctx, revoke, form, headers]() -> QCoro::Task<void> {
        co_await RedditApi::revoke(*ctx, revoke, form, headers);
    };
    // A failed revocation is logged as a warning and not thrown, so the account can still be
    // disconnected when Reddit cannot be reached.
    if (const auto failure = co_await bestEffort(step, OnCancel::swallow))
        context.log().warn(
            QStringLiteral("Could not revoke the Reddit token for ") + account.displayName, failure.error);
}

} // namespace pelmora
