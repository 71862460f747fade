// The contract of the Misskey adapter: the server's limits over the family's descriptor (misskey_family.cpp),
// connecting (the meta, MiAuth through the browser or a pasted token, and the token check).

#include "adapters/misskey/misskey_adapter.h"

#include "adapters/misskey/misskey_family.h"

#include "adapters/answer_reader.h"
#include "adapters/browser_sign_in.h"
#include "adapters/connect_spec.h"
#include "adapters/failure_funnel.h"
#include "auth/oauth2.h"
#include "auth/sign_in_policies.h"
#include "http/http_errors.h"
#include "util/form_encoding.h"
#include "util/uuid.h"

#include <QUrlQuery>

#include <algorithm>
#include <climits>
#include <exception>
#include <functional>
#include <optional>

namespace pelmora {

using namespace std::chrono_literals;

// The same list goes into the approval page's query and into the stored token scope, so both
// follow a change here. The refusal text in tokenRefusals spells the three names out by hand and
// has to be changed with it.
const QStringList MisskeyAdapter::permissions
    = { QStringLiteral("write:notes"), QStringLiteral("write:drive"), QStringLiteral("read:account") };
const QString MisskeyAdapter::homepage = QStringLiteral("https://misskey-hub.net");

namespace {

using answer::member;

// QUrl reports port -1 when the address names none, so a plain address gives "example.org" and one
// with a port gives "example.org:3000". Account ids are built on this, which keeps two servers on
// one host apart.
QString authorityOf(const QUrl& base)
{
    return base.port() >= 0 ? base.host() + u':' + QString::number(base.port()) : base.host();
}

/// The server's settings kept in the account's config: the meta, and the role policies of the server with
/// the user's own laid over them.
Json configFrom(const QUrl& base, const Json& meta, const Json* user, const QString& method)
{
    // Starts as a copy of the server's policies and is then overwritten key by key. With
    // driveCapacityMb 100 from the server and 500 from the user the result is 500, while keys the
    // user's answer lacks keep the server's value. A hand-off passes no user and keeps the
    // server's policies alone.
    Json policies = answer::object(meta, "policies");
    const Json own = user ? answer::object(*user, "policies") : Json::object();
    for (auto it = own.begin(); it != own.end(); ++it)
        policies[it.key()] = it.value();

    Json config = Json::object();
    config["instance"] = toStd(misskeyInstanceText(base));
    config["host"] = toStd(base.host());
    config["authMethod"] = toStd(method);
    // From here on a key is written only when the answer held a usable value. Readers of the
    // config rely on that: descriptorFor takes a missing key to mean that the server gave no
    // limit.
    if (const auto name = answer::nonEmptyText(meta, "name"))
        config["instanceName"] = toStd(*name);
    if (const auto version = answer::nonEmptyText(meta, "version"))
        config["version"] = toStd(*version);
    // Source and config share the key name, so renaming a key here also changes what maxFileBytes
    // and descriptorFor must look up.
    const auto putInteger = [&](const char* key, const Json& from) {
        if (const auto n = answer::integer(from, key))
            config[key] = *n;
    };
    putInteger("maxNoteTextLength", meta);
    putInteger("maxFileSize", meta);
    putInteger("maxFileSizeMb", policies);
    putInteger("driveCapacityMb", policies);
    if (const auto canPublic = answer::flag(policies, "canPublicNote"))
        config["canPublicNote"] = *canPublic;
    // Entries that are not text are dropped one by one instead of rejecting the list. An array
    // that ends up empty is still stored, which differs from a server that sent no list and gets
    // no key.
    if (const Json* types = member(policies, "uploadableFileTypes"); types && types->is_array()) {
        Json kept = Json::array();
        for (const Json& t : *types)
            if (t.is_string())
                kept.push_back(t);
        config["uploadableFileTypes"] = kept;
    }
    if (const auto miauth = answer::flag(answer::field(meta, "features"), "miauth"))
        config["miauth"] = *miauth;
    return config;
}

/// The smaller of the server's two file limits, or whichever it gave.
std::optional<std::int64_t> maxFileBytes(const Json& config)
{
    const auto megabytes = answer::integer(config, "maxFileSizeMb");
    const auto bytes = answer::integer(config, "maxFileSize");
    // Megabytes are counted as 1,048,576 bytes. With maxFileSizeMb 100 and maxFileSize 262,144,000
    // the first becomes 104,857,600 and wins as the smaller; with neither present the result is
    // empty.
    const std::optional<std::int64_t> fromMegabytes
        = megabytes ? std::optional<std::int64_t>(*megabytes * 1'048'576) : std::nullopt;
    if (fromMegabytes && bytes)
        return std::min(*fromMegabytes, *bytes);
    return fromMegabytes ? fromMegabytes : bytes;
}

/// What a refused token check means, first match first: the code decides before the status.
const ErrorTable& tokenRefusals()
{
    // Row order matters: a 403 carrying PERMISSION_DENIED would also fit the second row by its
    // status, and the person would be told to copy the token again instead of which permission is
    // missing.
    static const ErrorTable table = {
        { .codes = { QStringLiteral("PERMISSION_DENIED") },
            .kind = PublishErrorKind::auth,
            .message
            = QStringLiteral("The token is missing the read:account permission. Generate a new one with write:notes, "
                             "write:drive and read:account.") },
        { .codes = { QStringLiteral("AUTHENTICATION_FAILED") },
            .statuses = { 401, 403 },
            .kind = PublishErrorKind::auth,
            .message = QStringLiteral("The server rejected this access token. Copy it again or generate a new one.") },
    };
    return table;
}

/// A failed step of connecting as the person reads it: an answer of the wrong shape as `malformed` says
/// (none: as an unreachable server), a time-out or a transport failure "Could not reach <host>: …".
class ConnectStepErrors final : public NetworkErrors {
public:
    // fetchMeta passes a text, because a wrong-shaped answer there tells that the address is some
    // other kind of server. The later steps pass none, since the meta has by then shown the server
    // to be of the right kind.
    explicit ConnectStepErrors(std::optional<QString> malformed = std::nullopt)
        : m_malformed(std::move(malformed))
    { }
    PublishError malformed(const std::exception_ptr& error, const FailureScene& scene) const override
    {
        if (m_malformed)
            return PublishError::of(PublishErrorKind::platform, *m_malformed);
        return unreachable(error, scene);
    }

private:
    std::optional<QString> m_malformed;
};

} // namespace

// ---- identity ----

MisskeyAdapter::MisskeyAdapter(SessionIdGenerator sessionIds)
    : m_sessionIds(sessionIds ? std::move(sessionIds) : SessionIdGenerator(uuidV4))
{ }

PlatformDescriptor MisskeyAdapter::descriptorForAccount(const ConnectedAccount& account) const
{
    return descriptorFor(account);
}

// Works from the account's stored config alone and makes no request, so the limits are those read
// when the account was connected.
PlatformDescriptor MisskeyAdapter::descriptorFor(const ConnectedAccount& account) const
{
    const auto textLimit = answer::integer(account.config, "maxNoteTextLength");
    const auto fileLimit = maxFileBytes(account.config);
    if (!textLimit && !fileLimit)
        return descriptor();
    PlatformDescriptor d = descriptor();
    // One known limit is enough to get here, and the other then takes its default: a config with
    // only maxNoteTextLength 5000 gives 5000 characters and 31,457,280 bytes. The clamp keeps a
    // 64-bit value within int, so 5,000,000,000 becomes 2,147,483,647 instead of wrapping round.
    d.text.limit
        = textLimit ? static_cast<int>(std::clamp<std::int64_t>(*textLimit, INT_MIN, INT_MAX)) : defaultTextLimit;
    // The server's limit makes no difference between kinds of media, so images, video and audio
    // get the same number.
    const std::int64_t bytes = fileLimit.value_or(defaultFileBytes);
    d.media.imageMaxBytes = bytes;
    d.media.videoMaxBytes = bytes;
    d.media.audioMaxBytes = bytes;
    return d;
}

// ---- connecting ----

QCoro::Task<ConnectResult> MisskeyAdapter::connect(PlatformTier tier, ConnectInput input, AdapterContext& context)
{
    const QUrl base = parseMisskeyInstance(input.value(QStringLiteral("instance")));
    const QString host = base.host();
    const QString instance = misskeyInstanceText(base);
    const QString authority = authorityOf(base);
    // Fetched before the tier is looked at, so a hand-off account also needs a server that answers
    // as expected. The sign-in branch below reads its features from the same answer.
    const Json meta = co_await fetchMeta(base, context);

    if (tier == PlatformTier::handoff) {
        ConnectedAccount account;
        // Built from the server address only, so connecting the same server again for hand-off
        // yields the same id. No token is obtained on this path and the secrets stay empty.
        account.id = QStringLiteral("misskey-handoff:") + authority;
        account.platformId = descriptor().id;
        account.tier = PlatformTier::handoff;
        account.displayName = answer::nonEmptyText(meta, "name").value_or(host) + QStringLiteral(" (hand-off)");
        account.profileUrl = instance;
        account.createdAt = m_clock();
        account.config = configFrom(base, meta, nullptr, QStringLiteral("handoff"));
        co_return ConnectResult { account, SecretMap {} };
    }

    // A pasted token often brings spaces or a line break along. A field of nothing but blanks
    // counts as empty and leads to the browser sign-in.
    QString token = input.value(QStringLiteral("token")).trimmed();
    QString method = QStringLiteral("token");
    if (token.isEmpty()) {
        // Only an explicit false stops here. A meta without the flag gives an empty optional,
        // which does not equal false, so the browser sign-in is still tried.
        if (answer::flag(answer::field(meta, "features"), "miauth") == false)
            throw ConnectException(
                QStringLiteral("This server does not support browser sign-in. Paste an access token instead."),
                QStringLiteral("token"));
        token = co_await miauth(base, context);
        method = QStringLiteral("miauth");
    }

    // A token from the browser takes the same check as a pasted one, because this answer also
    // supplies the user id, the names and the user's own policies.
    const Json user = co_await verifyToken(base, token, context);
    const auto userId = answer::nonEmptyText(user, "id");
    const auto username = answer::nonEmptyText(user, "username");
    if (!userId || !username)
        throw ConnectException(
            QStringLiteral("The server answered, but not with a user. Is this a Misskey-API server?"));

    ConnectedAccount account;
    account.id = QStringLiteral("misskey:") + *userId + u'@' + authority;
    account.platformId = descriptor().id;
    account.tier = PlatformTier::openApi;
    account.displayName = answer::nonEmptyText(user, "name").value_or(*username) + QStringLiteral(" (") + host + u')';
    account.handle = u'@' + *username + u'@' + host;
    account.avatarUrl = answer::nonEmptyText(user, "avatarUrl");
    account.profileUrl = instance + QStringLiteral("/@") + *username;
    account.createdAt = m_clock();
    Json config = configFrom(base, meta, &user, method);
    config["userId"] = toStd(*userId);
    config["username"] = toStd(*username);
    account.config = config;

    OAuthTokens tokens;
    tokens.accessToken = token;
    tokens.tokenType = QStringLiteral("Misskey");
    // Taken from the constant list, not from an answer of the server.
    tokens.scope = permissions.join(u',');
    co_return ConnectResult { account, tokens.toSecrets() };
}

QCoro::Task<Json> MisskeyAdapter::fetchMeta(QUrl base, AdapterContext& context)
{
    const QString host = base.host();
    context.progress(QStringLiteral("Contacting ") + host);
    // Success returns from inside the try block, so the code after it runs only with a failure
    // held here. Keeping the exception lets one place below turn each kind of failure into a
    // message.
    std::exception_ptr failure;
    try {
        MisskeyApi api(context, base);
        const QString name = QStringLiteral("meta");
        const Json request = { { "detail", true } };
        const Json meta = co_await api.callMap(name, request);
        // Either field is enough to accept the server; only an answer lacking both is turned down.
        // The throw lands in the catch below and is translated like the other failures.
        if (answer::field(meta, "version").is_null() && answer::field(meta, "maxNoteTextLength").is_null())
            throw MisskeyFormatException(QStringLiteral("The meta answer has no version"));
        co_return meta;
    } catch (...) {
        failure = std::current_exception();
    }
    // Chooses the text for an HTTP error status: 404 means the API path does not exist there,
    // while a 500, for example, gives the general text with its number.
    const auto refused = [&host](const HttpFailure& e, const DateTime&) {
        static const ErrorTable noApi = { { .statuses = { 404 } } };
        const int status = e.response().statusCode;
        if (noApi.match(std::nullopt, status))
            return ConnectException(host
                + QStringLiteral(" does not offer the Misskey API. Iceshrimp.NET and Mastodon servers need the "
                                 "Mastodon option."));
        return ConnectException(host + QStringLiteral(" answered HTTP ") + QString::number(status)
            + QStringLiteral(". Check the address and try again."));
    };
    const ConnectStepErrors errors(host + QStringLiteral(" does not look like a Misskey, Sharkey or Firefish server."));
    throw connectFailure(failure, errors, FailureScene { host }, context.clock()(), { .refused = refused });
}

QCoro::Task<QString> MisskeyAdapter::miauth(QUrl base, AdapterContext& context)
{
    const QString host = base.host();
    const std::shared_ptr<AuthBroker> broker = browserFor(context);
    // One id ties the whole sign-in together: it is part of the page address, is compared with
    // what the browser brings back, and is what the token is asked for with.
    const QString session = m_sessionIds();
    const QUrl redirect = broker->chooseRedirectUri(true, true, std::nullopt);

    QUrl page = base;
    page.setPath(QStringLiteral("/miauth/") + session);
    QString query = QStringLiteral("name=PELMORA");
    // A urn redirect is no address a browser can be sent back to, so the callback is left out of
    // the query.
    if (redirect.scheme() != u"urn")
        query += QStringLiteral("&callback=") + percentEncodeComponent(redirect.toString(), false);
    query += QStringLiteral("&permission=") + percentEncodeComponent(permissions.join(u','), false);
    // The values are percent-encoded already. StrictMode makes QUrl take the text as it stands,
    // without the repairs its tolerant mode would attempt.
    page.setQuery(query, QUrl::StrictMode);

    const std::chrono::milliseconds approvalWait = 300s;
    const QUrl returned = co_await broker->authorize(page, redirect, approvalWait);
    const QUrlQuery answer(returned);
    // The session item is compared only when the returned address has one; without it the check
    // below still asks with the id made here. Full decoding is needed because the default form may
    // leave some characters encoded.
    if (answer.hasQueryItem(QStringLiteral("session"))
        && answer.queryItemValue(QStringLiteral("session"), QUrl::FullyDecoded) != session)
        throw ConnectException(QStringLiteral("The browser returned a different sign-in session. Please try again."));

    context.progress(QStringLiteral("Fetching the token from ") + host);
    Json check;
    std::exception_ptr failure;
    try {
        MisskeyApi api(context, base);
        check = co_await api.miauthCheck(session);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const auto refused = [&host](const HttpFailure& e, const DateTime&) {
            return ConnectException(host + QStringLiteral(" refused the sign-in (HTTP ")
                + QString::number(e.response().statusCode) + QStringLiteral(")."));
        };
        throw connectFailure(
            failure, ConnectStepErrors(), FailureScene { host }, context.clock()(), { .refused = refused });
    }
    const auto token = answer::nonEmptyText(check, "token");
    // A missing ok flag counts the same as false, and ok without a token is not enough either.
    // This ends as AuthCancelled, unlike the ConnectException for a refused request, so callers
    // can tell the two apart.
    if (answer::flag(check, "ok") != true || !token)
        throw AuthCancelled(
            QStringLiteral("The sign-in was not approved on the server. Press Allow on the Misskey page and try "
                           "again."));
    co_return *token;
}

QCoro::Task<Json> MisskeyAdapter::verifyToken(QUrl base, QString token, AdapterContext& context)
{
    const QString host = base.host();
    context.progress(QStringLiteral("Checking the token"));
    std::exception_ptr failure;
    try {
        MisskeyApi api(context, base, token);
        const QString name = QStringLiteral("i");
        const Json empty = Json::object();
        // The co_await has to stay inside the try block: returning the task unawaited would let
        // its failure pass by the translation below.
        co_return co_await api.callMap(name, empty);
    } catch (...) {
        failure = std::current_exception();
    }
    const auto refused = [&host](const HttpFailure& e, const DateTime&) {
        const PelmoraResponse& response = e.response();
        // The body may hold no readable API error. The match then runs on the status alone, so a
        // bare 401 still finds the row about a rejected token.
        const std::optional<MisskeyApiError> error = MisskeyApiError::fromResponse(response);
        // The second argument is the key of the token input that connect reads, which ties the
        // message to that field. Statuses outside the table get the general text without a field.
        if (const ErrorRow* row = tokenRefusals().match(error ? error->code : std::nullopt, response.statusCode))
            return ConnectException(row->message, QStringLiteral("token"));
        return ConnectException(host + QStringLiteral(" answered HTTP ") + QString::number(response.statusCode)
            + QStringLiteral(" while checking the token."));
    };
    throw connectFailure(
        failure, ConnectStepErrors(), FailureScene { host }, context.clock()(), { .refused = refused });
}

} // namespace pelmora
