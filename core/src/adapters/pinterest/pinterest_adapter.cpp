// The Pinterest adapter's connection: the person's own app through the browser sign-in (HTTP Basic at the
// token endpoint, no PKCE) or a pasted sandbox token, the board chosen or made in the sandbox, the
// environment each access level posts to, and the renewal of the sign-in.

#include "adapters/pinterest/pinterest_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/browser_sign_in.h"
#include "adapters/failure_funnel.h"
#include "util/text_values.h"

#include <QRegularExpression>

#include <exception>
#include <utility>

namespace pelmora {

namespace {

using K = PublishErrorKind;

const QString notSignedIn = QStringLiteral("Pinterest is not signed in. Reconnect Pinterest in Accounts.");
const QString signInExpired = QStringLiteral(
    "Your Pinterest sign-in has expired (it lapses 60 days after its last renewal). Reconnect Pinterest in Accounts.");
// Takes the place of the mapped failure text when a pasted token is answered with 401 (see
// `userAndBoard`).
const QString tokenRefused = QStringLiteral(
    "Pinterest did not accept this sandbox token. On your app's page open Configure > Generate access token, choose "
    "Sandbox, generate a new token and paste it. A production token does not work in the sandbox.");

/// The refusals that mean a pasted token was not taken.
const ErrorTable& tokenRefusals()
{
    // Only 401 blames the token; another status keeps the sentence that `mapFailure` gives it.
    static const ErrorTable table = { { .statuses = { 401 }, .kind = K::auth } };
    return table;
}

QString configText(const ConnectedAccount& account, const char* key)
{
    return account.configString(QString::fromLatin1(key));
}

// Written in UTC, so that a stored time does not depend on the device's time zone.
QString isoUtc(const DateTime& at)
{
    return at.toUtc().toIso8601();
}

bool hasSchemeAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return url.isValid() && !url.scheme().isEmpty() && scheme.match(text).hasMatch();
}

bool digitsOnly(const QString& text)
{
    // `\z` matches only at the very end, where `$` would also accept a trailing line break. An
    // empty text has no digit and does not match.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+\\z"));
    return digits.match(text).hasMatch();
}

} // namespace

// Built once and shared by all adapters, so it works with default hosts rather than those of one
// adapter. A failure without a step is described as "Posting to Pinterest".
const NetworkErrors& pinterestErrors()
{
    static const NetworkErrors errors(
        [](const HttpFailure& failure, const FailureScene& scene, const DateTime& now) {
            return PinterestApi::mapFailure(
                failure, scene.step.value_or(QStringLiteral("Posting to Pinterest")), PinterestHosts {}, now);
        },
        ReachWording { .timedOut = QStringLiteral("Could not reach Pinterest ({reason})"),
            .transport = QStringLiteral("Could not reach Pinterest ({reason})") });
    return errors;
}

const QStringList PinterestAdapter::scopes = { QStringLiteral("boards:read"), QStringLiteral("boards:write"),
    QStringLiteral("pins:read"), QStringLiteral("pins:write"), QStringLiteral("user_accounts:read") };

// The poll settings and the delay are not used here; `apiFor` hands them to each API object it
// makes.
PinterestAdapter::PinterestAdapter(std::chrono::milliseconds pollInterval, int maxPolls, Delay delay)
    : m_pollInterval(pollInterval)
    , m_maxPolls(maxPolls)
    , m_delay(std::move(delay))
{ }

// ---- the account's state ----

bool PinterestAdapter::isTrial(const ConnectedAccount& account)
{
    // An account without a stored level counts as trial; a stored level other than "trial" does
    // not.
    const Json* level = account.config.is_object() ? answer::member(account.config, "accessLevel") : nullptr;
    return !level || answer::text(level) == QStringLiteral("trial");
}

bool PinterestAdapter::isSandbox(const ConnectedAccount& account)
{
    return configText(account, "environment") == u"sandbox";
}

bool PinterestAdapter::usesSandboxToken(const ConnectedAccount& account)
{
    return configText(account, "authMethod") == u"token";
}

// Recognises a trial account stored without an environment. Unlike `isTrial`, it needs the level
// to be written down. Both connect paths store an environment, so an account they made never
// matches.
bool PinterestAdapter::movesToSandbox(const ConnectedAccount& account)
{
    const bool hasEnvironment = account.config.is_object() && answer::member(account.config, "environment");
    return account.tier == PlatformTier::byokApi && configText(account, "accessLevel") == u"trial" && !hasEnvironment;
}

// The environment is fixed per API object: `sandbox` goes in here, and `userAndBoard` later asks
// the object itself which rules apply to the board.
PinterestApi PinterestAdapter::apiFor(AdapterContext& context, const QString& token, bool sandbox) const
{
    return PinterestApi(context, m_hosts.hosts, token, sandbox, m_pollInterval, m_maxPolls, m_delay);
}

QString PinterestAdapter::expiredSandboxToken() const
{
    return QStringLiteral("Your Pinterest sandbox token has run out (they last 30 days). On ")
        + m_hosts.hosts.developerSite
        + QStringLiteral(" open your app > Configure > Generate access token, choose Sandbox, generate a new token and "
                         "paste it when you reconnect Pinterest in Accounts.");
}

// ---- boards ----

QString PinterestAdapter::slug(const QString& name)
{
    // Straight and curly apostrophes go before the slug is made, so "Mum's" typed with either one
    // becomes "Mums" and gives the same slug.
    QString unquoted = name;
    unquoted.remove(u'\'');
    unquoted.remove(QChar(0x2019));
    return asciiSlug(unquoted);
}

// Tries the id, then the name without regard to case, then the slug, each over the whole list. An
// exact id therefore wins over a board that merely has that text as its name, and a looser match
// counts only when no stricter one exists.
std::optional<PinterestBoard> PinterestAdapter::findBoard(const QList<PinterestBoard>& boards, const QString& typed)
{
    QString wanted = typed;
    if (hasSchemeAddress(wanted)) {
        const QStringList segments = QUrl(wanted).path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
        if (!segments.isEmpty())
            wanted = QUrl::fromPercentEncoding(segments.last().toUtf8());
    }
    for (const PinterestBoard& board : boards)
        if (board.id == wanted)
            return board;
    for (const PinterestBoard& board : boards)
        if (board.name.toLower() == wanted.toLower())
            return board;
    // The slug pass serves text taken from a board's address, and names that differ only in what a
    // slug drops.
    const QString wantedSlug = slug(wanted);
    for (const PinterestBoard& board : boards)
        if (slug(board.name) == wantedSlug)
            return board;
    return std::nullopt;
}

QString PinterestAdapter::boardList(const QList<PinterestBoard>& boards) const
{
    // Names at most ten boards to keep the message short; an account with twelve sees the first
    // ten.
    QStringList names;
    for (const PinterestBoard& board : boards.mid(0, 10))
        names << u'"' + board.name + u'"';
    return names.join(QStringLiteral(", "));
}

// Picks among existing boards and never makes one. Its refusals name the "board" field, so that
// they belong to that input.
PinterestBoard PinterestAdapter::resolveBoard(const QList<PinterestBoard>& boards, const QString& wanted) const
{
    const QString field = QStringLiteral("board");
    if (boards.isEmpty()) {
        QString website = m_hosts.hosts.web.host();
        if (website.startsWith(QStringLiteral("www.")))
            website.remove(0, 4);
        throw ConnectException(QStringLiteral("Your Pinterest account has no boards yet. Create one on ") + website
                + QStringLiteral(", then connect again."),
            field);
    }
    // A typed board that matches nothing is refused even when the account has a single board, so
    // that posts do not land on a board the person did not mean.
    if (!wanted.isEmpty()) {
        if (auto found = findBoard(boards, wanted))
            return *found;
        throw ConnectException(
            QStringLiteral("No board called \"") + wanted + QStringLiteral("\". Your boards: ") + boardList(boards),
            field);
    }
    if (boards.size() == 1)
        return boards.first();
    throw ConnectException(QStringLiteral("Type the board to post to. Your boards: ") + boardList(boards), field);
}

// Gives the name for a board to be made. Text of digits alone is taken as an id and an address is
// no name, so "12345", a link and an empty text all give "PELMORA", while " Garden " gives
// "Garden".
QString PinterestAdapter::sandboxBoardNameFor(const QString& wanted)
{
    const QString name = wanted.trimmed();
    if (name.isEmpty() || digitsOnly(name) || hasSchemeAddress(name))
        return QStringLiteral("PELMORA");
    return name;
}

// Chooses an existing sandbox board where it can and makes one otherwise. `api` is held by
// reference across the suspension, so the caller must keep it alive until the task ends; the list
// and the text are the task's own copies.
QCoro::Task<PinterestBoard> PinterestAdapter::sandboxBoard(
    PinterestApi& api, QList<PinterestBoard> boards, QString wanted)
{
    // With several boards and none typed the choice is the person's: `resolveBoard` throws and
    // lists them.
    if (wanted.isEmpty() && boards.size() >= 2)
        co_return resolveBoard(boards, wanted);
    if (wanted.isEmpty() && boards.size() == 1)
        co_return boards.first();
    // Looked up before anything is made, so that connecting again with the same name reuses the
    // board.
    if (!wanted.isEmpty())
        if (auto found = findBoard(boards, wanted))
            co_return *found;
    // Reached in two cases: nothing was typed and there are no boards, or the typed one was not
    // found.
    const QString name = sandboxBoardNameFor(wanted);
    std::exception_ptr failure;
    PinterestBoard made;
    try {
        made = co_await api.createBoard(name);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return made;
    // Only an answer in which Pinterest refused is reworded as a board problem; any other failure
    // passes on as it came.
    const auto refusal = refusalOf(failure);
    if (!refusal)
        std::rethrow_exception(failure);
    throw ConnectException(QStringLiteral("Signed in, but Pinterest would not make the sandbox board \"") + name
            + QStringLiteral("\" (")
            + PinterestApi::mapFailure(*refusal, QStringLiteral("Pinterest"), m_hosts.hosts, m_clock()).message + u')',
        QStringLiteral("board"));
}

// Reads the account and its boards, then settles the board by the rules of the environment `api`
// works in. `tokenRefusal` is given only for a pasted token and replaces the message for a 401.
QCoro::Task<PinterestAdapter::UserAndBoard> PinterestAdapter::userAndBoard(
    PinterestApi& api, QString wanted, std::optional<QString> tokenRefusal, AdapterContext& context)
{
    context.progress(QStringLiteral("Reading your Pinterest account and boards"));
    std::exception_ptr failure;
    PinterestUser user;
    QList<PinterestBoard> boards;
    try {
        user = co_await api.userAccount();
        boards = co_await api.boards();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const auto refusal = refusalOf(failure);
        // Without a refusal there is no answer to map, so the shared connect wording describes the
        // failure.
        if (!refusal)
            throw connectFailure(
                failure, pinterestErrors(), FailureScene { .network = QStringLiteral("Pinterest") }, m_clock());
        // Attached to the token's field, since a pasted token is the one input that a 401 can
        // blame here.
        if (tokenRefusal && tokenRefusals().match(std::nullopt, refusal->response().statusCode))
            throw ConnectException(*tokenRefusal, QStringLiteral("sandboxToken"));
        throw ConnectException(QStringLiteral("Signed in, but ")
            + PinterestApi::mapFailure(*refusal, QStringLiteral("Pinterest"), m_hosts.hosts, m_clock()).message);
    }
    // The username is required: it becomes the handle and the profile address, and the account's
    // id when the user has none.
    if (user.username.isEmpty())
        throw ConnectException(QStringLiteral("Pinterest did not return your username; try again"));
    // Only logged; the account is connected all the same.
    if (user.accountType && *user.accountType != u"BUSINESS")
        context.log().warn(QStringLiteral("Pinterest account ") + user.username + QStringLiteral(" is ")
            + *user.accountType + QStringLiteral(", not a business account"));
    PinterestBoard board;
    // A board may be made only in the sandbox. In production the person must have one already.
    if (api.sandbox()) {
        auto choosing = sandboxBoard(api, boards, wanted);
        board = co_await std::move(choosing);
    } else {
        board = resolveBoard(boards, wanted);
    }
    co_return UserAndBoard { user, board };
}

ConnectedAccount PinterestAdapter::accountOf(const PinterestUser& user, const PinterestBoard& board, Json config) const
{
    ConnectedAccount account;
    // The board is not part of the id, so connecting the same user with another board gives the
    // same id.
    account.id = QStringLiteral("pinterest:") + user.id.value_or(user.username);
    account.platformId = descriptor().id;
    account.tier = PlatformTier::byokApi;
    const QString business = user.businessName.value_or(QString()).trimmed();
    // A business name of blanks counts as none. Business "Green Shop" with board "Garden" shows as
    // "Green Shop (Garden)"; without a business name the username stands in front.
    account.displayName = (business.isEmpty() ? user.username : business) + QStringLiteral(" (") + board.name + u')';
    account.handle = user.username;
    account.avatarUrl = user.profileImage;
    QUrl profile = m_hosts.hosts.web;
    profile.setPath(u'/' + user.username + u'/');
    account.profileUrl = profile.toString();
    account.createdAt = m_clock();
    // Makes sure the keys below have an object to go into, whatever was handed in.
    if (!config.is_object())
        config = Json::object();
    // Written after the caller's entries, so these values win over entries of the same key.
    config["boardId"] = toStd(board.id);
    config["boardName"] = toStd(board.name);
    config["username"] = toStd(user.username);
    if (user.accountType)
        config["accountType"] = toStd(*user.accountType);
    account.config = std::move(config);
    account.enabled = true;
    return account;
}

// Turns a token answer into the secrets to store, on top of `base`, and adds when the refresh
// token ends and whether that time was reported or computed. `refreshSecrets` reads that end
// before it tries a renewal.
SecretMap PinterestAdapter::secretsFrom(const OAuthTokens& tokens, const SecretMap& base, const DateTime& now) const
{
    SecretMap secrets = tokens.toSecrets(base);
    const Json* at = answer::member(tokens.raw, "refresh_token_expires_at");
    const Json* in = answer::member(tokens.raw, "refresh_token_expires_in");
    std::optional<DateTime> ends;
    // The absolute time is in seconds, so 1700000000 becomes 1700000000000000 microseconds. It
    // wins over the relative one, which is counted from `now`. A value that is not a whole number
    // is treated as absent.
    if (at && at->is_number_integer())
        ends = DateTime::fromMicrosecondsSinceEpoch(at->get<std::int64_t>() * 1'000'000, true);
    else if (in && in->is_number_integer())
        ends = now.add(std::chrono::seconds(in->get<std::int64_t>()));
    secrets.insert(
        QStringLiteral("refresh_expires_source"), ends ? QStringLiteral("serverReported") : QStringLiteral("computed"));
    // Without a reported end the full sign-in life is counted from `now`, so each renewal moves it
    // on.
    secrets.insert(QStringLiteral("refresh_expires_at"), isoUtc(ends.value_or(now.add(signInLife))));
    return secrets;
}

// ---- connecting ----

OAuth2Client PinterestAdapter::oauthClient(
    const QString& appId, const QString& appSecret, bool sandbox, bool continuous) const
{
    // The token endpoint depends on the environment, so sign-in and renewal must pass the same
    // `sandbox` value for an account.
    OAuth2Client client = signInClient(m_hosts.signIn, PinterestApi::authorizationEndpoint(m_hosts.hosts),
        PinterestApi::tokenEndpointFor(m_hosts.hosts, sandbox));
    client.clientId = appId;
    client.clientSecret = appSecret;
    client.scopes = scopes;
    client.scopeSeparator = QStringLiteral(",");
    client.usePkce = false;
    client.clientAuth = ClientAuth::basic;
    // Asked for only when the code is exchanged at sign-in; `refreshSecrets` passes false.
    if (continuous)
        client.extraTokenParameters = { { QStringLiteral("continuous_refresh"), QStringLiteral("true") } };
    return client;
}

QUrl PinterestAdapter::redirectFor(AuthBroker& broker, const QString& redirectHost) const
{
    QUrl redirect = broker.chooseRedirectUri(false, true, std::nullopt);
    const QString host = redirect.host();
    if (redirect.scheme() == u"http" && (host == u"127.0.0.1" || host == u"localhost"))
        redirect.setHost(
            redirectHost.trimmed() == u"127.0.0.1" ? QStringLiteral("127.0.0.1") : QStringLiteral("localhost"));
    return redirect;
}

// Turns a sign-in refusal into advice by looking for words in its code and description together,
// in lower case. The first match decides, so a text with both "redirect" and "client" gets the
// redirect advice.
QString PinterestAdapter::oauthMessage(const OAuthException& refusal, const QUrl& redirect)
{
    const QString error = refusal.error().value_or(QString());
    const QString description = refusal.description().value_or(QString());
    const QString test = (error + u' ' + description).toLower();
    const QString developer = PinterestHosts {}.developerSite;
    if (test.contains(u"redirect")) {
        QUrl https = redirect;
        https.setScheme(QStringLiteral("https"));
        QUrl local = redirect;
        local.setHost(QStringLiteral("localhost"));
        // When localhost was already sent, only the registration in the app can be missing.
        // Otherwise the advice is to register the localhost form and to choose that host in the
        // form too.
        const QString advice = redirect.host() == u"localhost" ? QStringLiteral("add ") + redirect.toString()
                + QStringLiteral(" there (Pinterest accepts http for localhost)")
                                                               : QStringLiteral("add ") + local.toString()
                + QStringLiteral(" there (Pinterest accepts http only for localhost) and choose \"localhost\" below");
        return QStringLiteral("Pinterest says the redirect URI does not match the one registered in your app. PELMORA "
                              "sent exactly ")
            + redirect.toString() + QStringLiteral(". Pinterest compares every character, so ") + https.toString()
            + QStringLiteral(" (https instead of http) does not match, nor does 127.0.0.1 in place of localhost. On ")
            + developer + QStringLiteral(" open your app > Configure > Redirect URIs, ") + advice
            + QStringLiteral(", and try again.");
    }
    if (test.contains(u"scope"))
        return QStringLiteral(
            "Pinterest refused a permission. Connect again and allow every permission PELMORA asks for.");
    // "client" also matches codes such as invalid_client and unauthorized_client.
    if (test.contains(u"client") || test.contains(u"unauthorized") || test.contains(u"401"))
        return QStringLiteral("Pinterest did not accept the App ID / App secret key. Copy both again from ") + developer
            + QStringLiteral("/apps.");
    // Joins what is there: code "access_denied" with description "Denied" ends as "(access_denied:
    // Denied)", and with neither the brackets are left out.
    QStringList parts;
    if (!error.isEmpty())
        parts << error;
    if (!description.isEmpty())
        parts << description;
    const QString joined = parts.join(QStringLiteral(": "));
    return QStringLiteral("Pinterest sign-in failed")
        + (joined.isEmpty() ? QString() : QStringLiteral(" (") + joined + u')');
}

QCoro::Task<ConnectResult> PinterestAdapter::connectApi(ConnectInput input, AdapterContext& context)
{
    const QString appId = input.value(QStringLiteral("appId")).trimmed();
    const QString appSecret = input.value(QStringLiteral("appSecret")).trimmed();
    const QString board = input.value(QStringLiteral("board")).trimmed();
    const QString token = input.value(QStringLiteral("sandboxToken")).trimmed();
    // Anything but "standard", an empty field included, is taken as trial and so leads to the
    // sandbox.
    const QString level = input.value(QStringLiteral("accessLevel")).trimmed().toLower() == u"standard"
        ? QStringLiteral("standard")
        : QStringLiteral("trial");
    if (appId.isEmpty())
        throw ConnectException(QStringLiteral("Enter the App ID of your Pinterest app"), QStringLiteral("appId"));
    // Decided before the app secret is checked, because a pasted token works without one.
    if (!token.isEmpty()) {
        auto connecting = connectWithSandboxToken(appId, appSecret, level, board, token, context);
        co_return co_await std::move(connecting);
    }
    if (appSecret.isEmpty())
        throw ConnectException(QStringLiteral("Enter the App secret key of your Pinterest app (it is shown once "
                                              "Pinterest approved Trial access), or paste a sandbox token"),
            QStringLiteral("appSecret"));
    const bool sandbox = level == u"trial";
    const auto broker = browserFor(context);
    const QUrl redirect = redirectFor(*broker, input.value(QStringLiteral("redirectHost")));
    const OAuth2Client oauth = oauthClient(appId, appSecret, sandbox, true);
    // The same `redirect` is used for the sign-in and stored below, so that `reconnectInput` can
    // offer its host again.
    const OAuthTokens tokens = co_await codeSignIn(oauth, broker, redirect, oauthMessage, context, m_clock);

    PinterestApi api = apiFor(context, tokens.accessToken, sandbox);
    auto reading = userAndBoard(api, board, std::nullopt, context);
    const UserAndBoard found = co_await std::move(reading);
    Json config { { "appId", toStd(appId) }, { "accessLevel", toStd(level) },
        { "environment", sandbox ? "sandbox" : "production" }, { "redirectUri", toStd(redirect.toString()) } };
    // The app secret is stored with the tokens, as `refreshSecrets` cannot renew without it.
    const SecretMap base { { QStringLiteral("app_secret"), appSecret } };
    co_return ConnectResult { accountOf(found.user, found.board, std::move(config)),
        secretsFrom(tokens, base, m_clock()) };
}

QCoro::Task<ConnectResult> PinterestAdapter::connectWithSandboxToken(
    QString appId, QString appSecret, QString accessLevel, QString board, QString token, AdapterContext& context)
{
    // A pasted token always works against the sandbox, even when the access level is "standard";
    // the level is only stored.
    PinterestApi api = apiFor(context, token, true);
    auto reading = userAndBoard(api, board, tokenRefused, context);
    const UserAndBoard found = co_await std::move(reading);
    // "authMethod" is what `usesSandboxToken` looks for. It keeps this account out of the renewal
    // paths.
    Json config { { "appId", toStd(appId) }, { "accessLevel", toStd(accessLevel) }, { "environment", "sandbox" },
        { "authMethod", "token" } };
    // The token comes without an end, so one is computed from the moment of connecting and marked
    // as such. `refreshSecrets` later tells from it that the token has run out.
    SecretMap secrets { { QStringLiteral("access_token"), token },
        { QStringLiteral("token_type"), QStringLiteral("bearer") },
        { QStringLiteral("expires_at"), isoUtc(m_clock().add(sandboxTokenLife)) },
        { QStringLiteral("expires_at_source"), QStringLiteral("computed") } };
    if (!appSecret.isEmpty())
        secrets.insert(QStringLiteral("app_secret"), appSecret);
    co_return ConnectResult { accountOf(found.user, found.board, std::move(config)), secrets };
}

// ---- the sign-in's lifetime ----

bool PinterestAdapter::renewalIsOld(const SecretMap& secrets, const OAuthTokens& tokens, const DateTime& now) const
{
    // Without a stored renewal time, the time of issue is worked out backwards from the token's
    // end, taking the sandbox token life as its length. With neither known the sign-in counts as
    // old, so that a renewal is tried.
    std::optional<DateTime> reference = DateTime::tryParse(secrets.value(QStringLiteral("last_renewed_at")));
    if (!reference && tokens.expiresAt)
        reference = tokens.expiresAt->subtract(sandboxTokenLife);
    if (!reference)
        return true;
    return now > reference->add(renewalAge);
}

// Gives new secrets when the sign-in was renewed and none when the stored ones stay in use. It
// throws only if the token is due and cannot be renewed, or if the failure is a cancellation or a
// programming error.
QCoro::Task<std::optional<SecretMap>> PinterestAdapter::refreshSecrets(
    ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier != PlatformTier::byokApi)
        co_return std::nullopt;
    const OAuthTokens tokens = storedTokens(secrets, notSignedIn);
    const DateTime now = m_clock();
    if (usesSandboxToken(account)) {
        // No margin here: a pasted token cannot be renewed, so it is used up to its end.
        if (tokens.isExpired(now, std::chrono::seconds(0)))
            throw AdapterException(PublishError::of(K::auth, expiredSandboxToken()));
        co_return std::nullopt;
    }
    // Two reasons to renew: the token is about to end (`due`), or the last renewal is old. Only
    // the first makes a failed renewal an error.
    const bool due = tokens.isExpired(now, renewMargin);
    if (!due && !renewalIsOld(secrets, tokens, now))
        co_return std::nullopt;
    const QString refreshToken = tokens.refreshToken.value_or(QString());
    const QString appSecret = secrets.value(QStringLiteral("app_secret"));
    const QString appId = configText(account, "appId");
    const auto refreshEnds = DateTime::tryParse(secrets.value(QStringLiteral("refresh_expires_at")));
    // An unknown end of the refresh token does not stop the attempt; only a known one that has
    // passed does.
    const bool possible
        = !refreshToken.isEmpty() && !appSecret.isEmpty() && !appId.isEmpty() && (!refreshEnds || *refreshEnds > now);
    if (!possible) {
        // An early renewal that cannot be made is simply left out, since the current token still
        // has time.
        if (due)
            throw AdapterException(PublishError::of(K::auth, signInExpired));
        co_return std::nullopt;
    }
    const OAuth2Client oauth = oauthClient(appId, appSecret, isSandbox(account), false);
    std::exception_ptr failure;
    try {
        const std::shared_ptr<PelmoraHttp> http = context.http();
        auto renewing = oauth.refresh(http, now, refreshToken);
        const OAuthTokens renewed = co_await std::move(renewing);
        // The old secrets are the base, so that entries the answer does not carry, such as the app
        // secret, stay stored.
        co_return secretsFrom(renewed, secrets, now);
    } catch (...) {
        failure = std::current_exception();
    }
    // These pass on even during an early renewal, which otherwise swallows its failures.
    if (isCancellation(failure) || isProgrammingError(failure))
        std::rethrow_exception(failure);
    const auto refused = failureOf<OAuthException>(failure);
    if (!due) {
        // Keeps the log line short: a refusal with status 503 gives "(503)", one without a status
        // gives its error code or "refused", and any other failure gives the name of its type.
        const QString why = refused ? (refused->statusCode() ? QString::number(*refused->statusCode())
                                                             : refused->error().value_or(QStringLiteral("refused")))
                                    : failureTypeName(failure);
        context.log().warn(
            QStringLiteral("The early Pinterest renewal failed; the current token still works (") + why + u')');
        co_return std::nullopt;
    }
    // No refusal came from the token endpoint, so the failure does not prove that the sign-in has
    // ended and passes on as it is.
    if (!refused)
        std::rethrow_exception(failure);
    PublishError error = refused->toRefreshError(QStringLiteral("Pinterest"));
    // Only a refusal of the sign-in itself becomes "expired"; other kinds keep their own error, so
    // that the person is not told to reconnect needlessly.
    if (error.kind != K::auth)
        throw AdapterException(error);
    // The person reads the fixed sentence, while the refusal's own text and status stay on the
    // error.
    PublishError expired = PublishError::of(K::auth, signInExpired, false, refused->toString());
    expired.statusCode = refused->statusCode();
    throw AdapterException(expired);
}

QCoro::Task<std::optional<SecretMap>> PinterestAdapter::renewSignInNow(
    ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    // Checked first: renewing would only prolong a production sign-in, and this account needs a
    // new one for the sandbox.
    if (movesToSandbox(account))
        throw AdapterException(PublishError::of(K::auth,
            QStringLiteral("Pinterest lets apps with Trial access create Pins only in its API Sandbox, and this "
                           "account still signs in to production. Sign in again to move it to the sandbox. ")
                + PinterestApi::sandboxNote(m_hosts.hosts)));
    if (usesSandboxToken(account))
        throw AdapterException(PublishError::of(K::auth,
            QStringLiteral("A pasted Pinterest sandbox token cannot be renewed. Generate a new one on your app's page "
                           "(Configure > Generate access token, Sandbox) and paste it when you reconnect Pinterest in "
                           "Accounts.")));
    // The remaining accounts take the base class's way.
    co_return co_await PlatformAdapter::renewSignInNow(std::move(account), std::move(secrets), context);
}

// Adds to the base class's input what this sign-in needs to run as before. When the base gives
// none, none is given here either.
std::optional<ConnectInput> PinterestAdapter::reconnectInput(
    const ConnectedAccount& account, const SecretMap& secrets, const QUrl& redirect) const
{
    std::optional<ConnectInput> input = PlatformAdapter::reconnectInput(account, secrets, redirect);
    if (!input)
        return input;
    // Offers the loopback host used last time, so that `redirectFor` sends the form registered in
    // the app. Any other host is left out, as `redirectFor` does not rewrite it.
    const QString host = QUrl(configText(account, "redirectUri")).host();
    if (host == u"localhost" || host == u"127.0.0.1")
        input->insert(QStringLiteral("redirectHost"), host);
    const QString boardName = configText(account, "boardName").trimmed();
    // The name is passed on rather than the stored board id, because the sandbox is another
    // environment: `sandboxBoard` can find a board by this name there or make one.
    if (movesToSandbox(account) && !boardName.isEmpty())
        input->insert(QStringLiteral("board"), boardName);
    return input;
}

} // namespace pelmora
