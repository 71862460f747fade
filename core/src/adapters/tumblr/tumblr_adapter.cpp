// The Tumblr adapter's account connection: the person's own app by browser sign-in (OAuth 2, the secret in
// the body) or by its four pasted OAuth 1.0a keys, the blog the account posts to, the hand-off account, and
// the renewal of an OAuth 2 sign-in.

#include "adapters/tumblr/tumblr_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/browser_sign_in.h"
#include "adapters/failure_funnel.h"

#include <exception>
#include <utility>

namespace pelmora {

namespace {

using K = PublishErrorKind;
using namespace std::chrono_literals;

/// The refusal of pasted keys that names them: Tumblr did not accept the signature.
const ErrorTable& keysRefused()
{
    // A local static is built on the first call and shared afterwards, so callers may hold the
    // returned reference for as long as the program runs.
    static const ErrorTable table = { { .statuses = { 401 }, .kind = K::auth } };
    return table;
}

/// " Tumblr said: "<text>"." when Tumblr's answer words its refusal; else nothing.
QString saidOf(const PelmoraResponse& response)
{
    // The text begins with a space and ends with a full stop so that it can be appended directly
    // to a finished sentence. An answer without usable error text adds nothing, not even an empty
    // pair of quotes.
    const auto text = TumblrApi::errorText(response.jsonMap());
    if (!text || text->isEmpty())
        return {};
    return QStringLiteral(" Tumblr said: \"") + *text + QStringLiteral("\".");
}

// Pasted keys often bring a stray space or line break with them. Trimming also makes a field
// holding only blanks count as empty in connectApi's checks.
QString trimmedInput(const ConnectInput& input, const char* key)
{
    return input.value(QString::fromLatin1(key)).trimmed();
}

} // namespace

// A QString built at program start: the static initializer of another source file must not read
// it, because the order between files is not fixed.
const QString TumblrAdapter::androidPackage = QStringLiteral("com.tumblr");

// ---- names ----

QString TumblrAdapter::normalizeBlogName(const QString& text) const
{
    QString name = text.trimmed().toLower();
    for (const QString& scheme : { QStringLiteral("https://"), QStringLiteral("http://") }) {
        if (name.startsWith(scheme)) {
            name.remove(0, scheme.size());
            break;
        }
    }
    // The slash makes the match cover the whole host name. If no web host is configured, the
    // prefix would be a lone "/", and the check on the next line skips it.
    const QString website = m_hosts.hosts.web.host().toLower() + u'/';
    if (!website.startsWith(u'/') && name.startsWith(website))
        name.remove(0, website.size());
    if (name.startsWith(u'@'))
        name.remove(0, 1);
    // The path has to go before the domain test: "staff.tumblr.com/post/1" ends with the blog
    // domain only once "/post/1" is cut off.
    if (const qsizetype slash = name.indexOf(u'/'); slash >= 0)
        name.truncate(slash);
    // The leading dot keeps a name that merely ends in the same letters whole; only a true
    // subdomain loses the ending.
    const QString domain = u'.' + m_hosts.hosts.blogDomain.toLower();
    if (name.endsWith(domain))
        name.chop(domain.size());
    // May be empty, for blank input or a lone "@". connected() reads that as no blog having been
    // asked for.
    return name;
}

OAuth2Client TumblrAdapter::oauthClient(
    const TumblrSites& sites, const QString& consumerKey, const QString& consumerSecret)
{
    // An address set in sites.signIn wins over the one derived from the hosts, separately for the
    // authorize page and the token endpoint, so one can be replaced without the other.
    OAuth2Client client
        = ownAppClient(sites.signIn.authorizePage.value_or(TumblrApi::authorizationEndpoint(sites.hosts)),
            sites.signIn.tokenEndpoint.value_or(TumblrApi::tokenEndpoint(sites.hosts)), consumerKey, consumerSecret,
            { QStringLiteral("basic"), QStringLiteral("write"), QStringLiteral("offline_access") });
    return client;
}

QString TumblrAdapter::oauthMessage(const OAuthException& refusal, const QUrl& redirect) const
{
    // Joins whichever of the error code and description are present, for example "invalid_client:
    // Unknown app", or just one of them without the colon.
    QStringList parts;
    for (const auto& part : { refusal.error(), refusal.description() })
        if (part && !part->isEmpty())
            parts << *part;
    const QString joined = parts.join(QStringLiteral(": "));
    const QString said
        = joined.isEmpty() ? QString() : QStringLiteral(" Tumblr said: \"") + joined + QStringLiteral("\".");
    const QString apps = m_hosts.hosts.blogDomain + QStringLiteral("/oauth/apps");
    // The tests search code and description together, so their order decides. A text such as
    // "invalid_client: redirect_uri mismatch" contains both "redirect" and "client" and must get
    // the return address advice, not the advice to copy the keys again.
    const QString test = joined.toLower();
    if (test.contains(u"redirect")) {
        QString hint;
        if (redirect.host() == u"localhost")
            hint = QStringLiteral(
                " If your app lists http://127.0.0.1:52771/callback instead, type that into \"Redirect URI "
                "(advanced)\".");
        else if (redirect.host() == u"127.0.0.1")
            hint = QStringLiteral(" Tumblr does not accept 127.0.0.1 there: register http://localhost:52771/callback "
                                  "and clear \"Redirect URI (advanced)\".");
        return QStringLiteral("Tumblr refused the return address PELMORA asked for: ") + redirect.toString()
            + QStringLiteral(". In your app at ") + apps
            + QStringLiteral(", \"OAuth2 redirect URLs\" must contain exactly that address (same host, port and "
                             "path). Save the app, then connect again.")
            + hint + said;
    }
    if (test.contains(u"access_denied"))
        return QStringLiteral("You did not allow PELMORA to access Tumblr.");
    if (test.contains(u"client") || test.contains(u"secret"))
        return QStringLiteral("Tumblr did not accept the Consumer Key / Secret Key. Copy both again from ") + apps
            + u'.' + said;
    // With no words from Tumblr to quote, the exception's own message is the only detail left to
    // show.
    if (said.isEmpty())
        return QStringLiteral("Tumblr sign-in failed. ") + refusal.message() + u'.';
    return QStringLiteral("Tumblr sign-in failed.") + said;
}

// Gives the address used both for the authorize page and for the code exchange. A typed address is
// returned as entered, without the localhost and slash adjustments made to a chosen one, since it
// has to equal what the person registered.
QUrl TumblrAdapter::redirectUri(const QString& typed, AdapterContext& context) const
{
    if (!typed.isEmpty()) {
        // Strict mode rejects malformed text instead of repairing it, so the person doesn't end up
        // with an address that differs from the one typed. The scheme is tested separately because
        // a relative address like "callback" is valid to QUrl.
        const QUrl parsed(typed, QUrl::StrictMode);
        if (!parsed.isValid() || parsed.scheme().isEmpty())
            throw ConnectException(
                QStringLiteral("The redirect URI must be a full address such as http://localhost:52771/callback"),
                QStringLiteral("redirectUri"));
        return parsed;
    }
    const auto broker
        = browserFor(context, QStringLiteral("Connecting Tumblr needs a browser sign-in, which is not available here"));
    QUrl chosen = broker->chooseRedirectUri(true, true, std::nullopt);
    const QString scheme = chosen.scheme();
    // The application's own scheme is registered with a trailing slash; Tumblr refuses 127.0.0.1 in an app.
    if (scheme != u"http" && scheme != u"https" && chosen.path().isEmpty())
        chosen.setPath(QStringLiteral("/"));
    if (scheme == u"http" && chosen.host() == u"127.0.0.1")
        chosen.setHost(QStringLiteral("localhost"));
    return chosen;
}

// ---- connecting ----

ConnectResult TumblrAdapter::connectHandoff(const ConnectInput& input) const
{
    // The family's helper builds the account; its config is then set to an empty object, so
    // nothing else may be expected in there for a hand-off account.
    ConnectResult result = handoffAccount(spec(), input, m_clock());
    result.account.config = Json::object();
    result.account.enabled = true;
    return result;
}

// The input is taken by value because a coroutine can outlive its caller's arguments. The context
// is only referenced, so the caller must keep it alive until the task ends. Missing fields are
// refused before anything is sent, and both sign-in routes end in connected().
QCoro::Task<ConnectResult> TumblrAdapter::connectApi(ConnectInput input, AdapterContext& context)
{
    const QString key = trimmedInput(input, "consumerKey");
    const QString secret = trimmedInput(input, "consumerSecret");
    if (key.isEmpty())
        throw ConnectException(
            QStringLiteral("Enter the OAuth Consumer Key of your Tumblr app"), QStringLiteral("consumerKey"));
    if (secret.isEmpty())
        throw ConnectException(
            QStringLiteral("Enter the Secret Key of your Tumblr app"), QStringLiteral("consumerSecret"));
    const QString token = trimmedInput(input, "oauthToken");
    const QString tokenSecret = trimmedInput(input, "oauthTokenSecret");
    // Left untrimmed, since normalizeBlogName trims it later and the "no blog called" message
    // quotes it as typed.
    const QString blog = input.value(QStringLiteral("blog"));
    // Filling in either token field selects OAuth 1.0a. Half a pair is refused, naming the empty
    // field, rather than quietly opening the browser: a token without its secret gives the error
    // on oauthTokenSecret.
    if (!token.isEmpty() || !tokenSecret.isEmpty()) {
        if (token.isEmpty())
            throw ConnectException(
                QStringLiteral("Paste the OAuth Token too, or clear the Token Secret to sign in with the browser"),
                QStringLiteral("oauthToken"));
        if (tokenSecret.isEmpty())
            throw ConnectException(
                QStringLiteral("Paste the OAuth Token Secret too, or clear the Token to sign in with the browser"),
                QStringLiteral("oauthTokenSecret"));
        co_return co_await connectOAuth1(key, secret, token, tokenSecret, blog, context);
    }

    const QUrl redirect = redirectUri(trimmedInput(input, "redirectUri"), context);
    // Fetched here as well because redirectUri() returns a typed address without ever asking for a
    // browser.
    const auto broker
        = browserFor(context, QStringLiteral("Connecting Tumblr needs a browser sign-in, which is not available here"));
    const OAuth2Client oauth = oauthClient(m_hosts, key, secret);
    OAuthTokens tokens;
    std::optional<QString> refused;
    try {
        // One request object serves the whole attempt: its URL is opened, extractCode reads the
        // returned address against it, and its pkce value goes into the exchange. The redirect
        // must also be identical in both steps, as OAuth 2 compares them.
        const AuthorizationRequest request = oauth.buildAuthorizationUrl(redirect);
        context.progress(QStringLiteral("Waiting for you to approve PELMORA in the browser"));
        // Five minutes for the person to log in and approve.
        const std::chrono::milliseconds patience = 300s;
        auto approving = broker->authorize(request.url, redirect, patience);
        const QUrl returned = co_await std::move(approving);
        const QString code = oauth.extractCode(returned, request);
        const std::shared_ptr<PelmoraHttp> http = context.http();
        const std::optional<DateTime> now = m_clock();
        auto exchanging = oauth.exchangeCode(http, code, redirect, request.pkce, now);
        tokens = co_await std::move(exchanging);
    } catch (const OAuthException& refusal) {
        // Only OAuthException is reworded here; other failures, such as one raised by the broker,
        // leave the coroutine unchanged.
        refused = oauthMessage(refusal, redirect);
    }
    if (refused)
        throw ConnectException(*refused);

    context.progress(QStringLiteral("Reading your blogs"));
    TumblrClient client(context, m_hosts.hosts, TumblrAuth::bearer(tokens.accessToken));
    std::exception_ptr failure;
    PelmoraResponse answer;
    try {
        auto reading = client.userInfo();
        answer = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    // An HTTP refusal is reported with its status, and a failure without an answer goes through
    // the shared error table. Either way no account is created, although the sign-in itself
    // succeeded.
    if (failure) {
        if (const auto refusal = refusalOf(failure))
            throw ConnectException(QStringLiteral("Signed in, but Tumblr refused to list your blogs (HTTP ")
                + QString::number(refusal->response().statusCode) + QStringLiteral("). Try again."));
        throw connectFailure(failure, tumblrErrors(), FailureScene { .network = QStringLiteral("Tumblr") }, m_clock());
    }
    // The redirect address is kept in the account's config, while the consumer secret travels with
    // the tokens in the secret map and never enters the config.
    const Json additions { { "authMode", "oauth2" }, { "redirectUri", toStd(redirect.toString()) } };
    SecretMap secrets { { QStringLiteral("consumer_secret"), secret } };
    co_return connected(TumblrApi::userOf(answer.jsonMap()), blog, key, additions, tokens.toSecrets(secrets));
}

QCoro::Task<ConnectResult> TumblrAdapter::connectOAuth1(QString consumerKey, QString consumerSecret, QString token,
    QString tokenSecret, QString blog, AdapterContext& context)
{
    // Kept until the end, because the same four values sign the request and are then returned as
    // the account's secrets.
    const OAuth1Credentials keys { consumerKey, consumerSecret, token, tokenSecret };
    TumblrAuth auth;
    // The signer receives the clock itself rather than a fixed time, as OAuth 1.0a signatures
    // carry a timestamp. This is why a wrong device clock can lead to the 401 explained below.
    auth.signer.emplace(keys, m_clock);
    context.progress(QStringLiteral("Reading your blogs"));
    TumblrClient client(context, m_hosts.hosts, std::move(auth));
    std::exception_ptr failure;
    PelmoraResponse answer;
    try {
        auto reading = client.userInfo();
        answer = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (const auto refusal = refusalOf(failure)) {
            const PelmoraResponse& refused = refusal->response();
            const QString said = saidOf(refused);
            // A 401 means the signature was not accepted, so the advice is about the keys and the
            // clock. Another status, say 403, is shown by number with Tumblr's own words and a
            // plain suggestion to try again.
            if (keysRefused().match(std::nullopt, refused.statusCode))
                throw ConnectException(QStringLiteral("Tumblr did not accept the keys.") + said
                    + QStringLiteral(" The OAuth Token and Token Secret must come from the API console for this same "
                                     "app (same Consumer Key and Secret Key): copy all four again. Also check that "
                                     "this device's date and time are right; Tumblr refuses signed requests from a "
                                     "clock that is off."));
            throw ConnectException(QStringLiteral("Tumblr refused to list your blogs with these keys (HTTP ")
                + QString::number(refused.statusCode) + QStringLiteral(").") + said + QStringLiteral(" Try again."));
        }
        throw connectFailure(failure, tumblrErrors(), FailureScene { .network = QStringLiteral("Tumblr") }, m_clock());
    }
    const Json additions { { "authMode", "oauth1" } };
    co_return connected(TumblrApi::userOf(answer.jsonMap()), blog, consumerKey, additions, keys.toSecrets());
}

// Last step of both sign-in routes: picks one blog from the user's answer and builds the account
// around it. It sends nothing itself and throws when there is no blog to choose.
ConnectResult TumblrAdapter::connected(const Json& user, const QString& wantedBlog, const QString& consumerKey,
    const Json& additions, SecretMap secrets) const
{
    const QList<TumblrBlog> blogs = TumblrApi::blogsOf(user);
    if (blogs.isEmpty())
        throw ConnectException(QStringLiteral("Your Tumblr account has no blogs to post to"));
    const QString wanted = normalizeBlogName(wantedBlog);
    // Points into the blogs list, so that list must stay alive and unchanged until the account is
    // filled in.
    const TumblrBlog* chosen = nullptr;
    if (wanted.isEmpty()) {
        // With no blog asked for, the first one marked primary wins, and without such a mark the
        // first in the list. The list is known not to be empty here, so this branch always finds
        // one.
        for (const TumblrBlog& b : blogs) {
            if (b.primary) {
                chosen = &b;
                break;
            }
        }
        if (!chosen)
            chosen = &blogs.first();
    } else {
        for (const TumblrBlog& b : blogs) {
            // The wanted name is already lowercase, so both sides are compared that way. A blog's
            // uuid is accepted in place of its name.
            if (b.name.toLower() == wanted || (!b.uuid.isEmpty() && b.uuid.toLower() == wanted)) {
                chosen = &b;
                break;
            }
        }
    }
    // Reached only when a blog was asked for and not found. The names are listed so that the
    // person can correct the field.
    if (!chosen) {
        QStringList names;
        for (const TumblrBlog& b : blogs)
            names << b.name;
        throw ConnectException(QStringLiteral("You have no blog called \"") + wantedBlog
                + QStringLiteral("\". Your blogs: ") + names.join(QStringLiteral(", ")),
            QStringLiteral("blog"));
    }

    ConnectedAccount account;
    // The uuid is preferred because a blog's name can be changed by its owner. Without one, the id
    // rests on the name.
    account.id = QStringLiteral("tumblr:") + (chosen->uuid.isEmpty() ? chosen->name : chosen->uuid);
    account.platformId = descriptor().id;
    account.tier = PlatformTier::byokApi;
    // Title "My Photos" and name "pics" give "My Photos (pics)"; an empty title, or one equal to
    // the name, gives just "pics".
    account.displayName = !chosen->title.isEmpty() && chosen->title != chosen->name
        ? chosen->title + QStringLiteral(" (") + chosen->name + u')'
        : chosen->name;
    account.handle = chosen->name;
    account.avatarUrl = TumblrApi::avatarUrl(m_hosts.hosts, chosen->name);
    account.profileUrl = chosen->url.isEmpty() ? TumblrApi::blogUrl(m_hosts.hosts, chosen->name) : chosen->url;
    account.createdAt = m_clock();
    Json config = Json::object();
    config["consumerKey"] = toStd(consumerKey);
    config["blogName"] = toStd(chosen->name);
    // The uuid, address and user name are left out when empty, so readers of the config must
    // expect these keys to be absent.
    if (!chosen->uuid.isEmpty())
        config["blogUuid"] = toStd(chosen->uuid);
    if (!chosen->url.isEmpty())
        config["blogUrl"] = toStd(chosen->url);
    if (const auto name = answer::nonEmptyText(user, "name"))
        config["userName"] = toStd(*name);
    // Holds the names of all the blogs, including the chosen one, in the order Tumblr listed them.
    Json names = Json::array();
    for (const TumblrBlog& b : blogs)
        names.push_back(toStd(b.name));
    config["blogNames"] = names;
    // Copied last, so an addition would replace a key of the same name set above.
    for (const auto& [k, v] : additions.items())
        config[k] = v;
    account.config = config;
    account.enabled = true;
    return ConnectResult { account, std::move(secrets) };
}

// ---- sign-in lifetime ----

bool TumblrAdapter::rotatesRefreshTokensFor(const ConnectedAccount& account) const
{
    // Hand-off accounts and accounts connected with the four pasted keys answer false, since
    // neither holds an OAuth 2 refresh token to replace.
    return account.tier == PlatformTier::byokApi && !TumblrApi::usesOAuth1(account);
}

} // namespace pelmora
