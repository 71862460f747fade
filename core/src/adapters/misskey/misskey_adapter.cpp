// The contract of the Misskey adapter: the descriptor and the server's limits, connecting (the meta, MiAuth
// through the browser or a pasted token, and the token check).

#include "adapters/misskey/misskey_adapter.h"

#include "adapters/answer_reader.h"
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

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

const QStringList MisskeyAdapter::permissions = { u"write:notes"_s, u"write:drive"_s, u"read:account"_s };
const QString MisskeyAdapter::homepage = u"https://misskey-hub.net"_s;

namespace {

const QString exampleHost = QString::fromLatin1(misskeyExampleHost);
const QString secondExampleHost = u"misskey.design"_s;

using answer::member;

QString authorityOf(const QUrl& base)
{
    return base.port() >= 0 ? base.host() + u':' + QString::number(base.port()) : base.host();
}

/// The server's settings kept in the account's config: the meta, and the role policies of the server with
/// the user's own laid over them.
Json configFrom(const QUrl& base, const Json& meta, const Json* user, const QString& method)
{
    Json policies = answer::object(meta, "policies");
    const Json own = user ? answer::object(*user, "policies") : Json::object();
    for (auto it = own.begin(); it != own.end(); ++it)
        policies[it.key()] = it.value();

    Json config = Json::object();
    config["instance"] = toStd(misskeyInstanceText(base));
    config["host"] = toStd(base.host());
    config["authMethod"] = toStd(method);
    if (const auto name = answer::nonEmptyText(meta, "name"))
        config["instanceName"] = toStd(*name);
    if (const auto version = answer::nonEmptyText(meta, "version"))
        config["version"] = toStd(*version);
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
    const std::optional<std::int64_t> fromMegabytes
        = megabytes ? std::optional<std::int64_t>(*megabytes * 1'048'576) : std::nullopt;
    if (fromMegabytes && bytes)
        return std::min(*fromMegabytes, *bytes);
    return fromMegabytes ? fromMegabytes : bytes;
}

PostOption option(QString key, QString label, PostOptionKind kind)
{
    PostOption o;
    o.key = std::move(key);
    o.label = std::move(label);
    o.kind = kind;
    o.apiField = o.key;
    return o;
}

PlatformDescriptor makeDescriptor()
{
    PlatformDescriptor d;
    d.id = u"misskey"_s;
    d.name = u"Misskey"_s;
    d.iconKey = u"misskey"_s;
    d.homepage = MisskeyAdapter::homepage;
    d.tiers = { PlatformTier::openApi, PlatformTier::handoff };
    d.defaultTier = PlatformTier::openApi;
    d.personalAccounts = true;
    d.apiFamily = u"misskey-api"_s;
    d.docsPath = u"docs/platforms/misskey.md"_s;
    d.accountHelp = u"Any ordinary account on a Misskey, Sharkey, CherryPick, Firefish or Iceshrimp-JS server. No "
                    "developer account or app review is needed."_s;
    d.costNote = u"Free. Your server allows about 300 notes and 120 file uploads per hour, and sets its own file-size "
                 "and storage limits."_s;

    TextRules& t = d.text;
    t.limit = MisskeyAdapter::defaultTextLimit;
    t.countingRule = CountingRule::utf16;
    t.supportsThreads = true;
    t.supportsContentWarning = true;
    t.rendersEmphasis = true;
    t.hashtagsInText = true;
    t.countsFullMentions = true;
    t.linkInText = true;
    t.notes = u"Limit is per instance (3000 on "_s + exampleHost
        + u", up to 100000 on some Sharkey servers); PELMORA reads it when you connect. Text is MFM "
          "(Markdown-like). URLs count at full length. Content warning max 100 characters."_s;

    MediaRules& m = d.media;
    m.maxImages = MisskeyAdapter::maxFilesPerNote;
    m.maxVideos = MisskeyAdapter::maxFilesPerNote;
    m.maxAudios = MisskeyAdapter::maxFilesPerNote;
    m.mixesImagesAndVideos = true;
    m.imageMaxBytes = MisskeyAdapter::defaultFileBytes;
    m.videoMaxBytes = MisskeyAdapter::defaultFileBytes;
    m.audioMaxBytes = MisskeyAdapter::defaultFileBytes;
    m.imageTypes = { u"image/jpeg"_s, u"image/png"_s, u"image/gif"_s, u"image/webp"_s, u"image/avif"_s, u"image/apng"_s,
        u"image/bmp"_s, u"image/tiff"_s };
    m.videoTypes = { u"video/mp4"_s, u"video/quicktime"_s, u"video/webm"_s, u"video/ogg"_s, u"video/mpeg"_s,
        u"video/x-m4v"_s, u"video/3gpp"_s };
    m.audioTypes
        = { u"audio/mpeg"_s, u"audio/mp4"_s, u"audio/wav"_s, u"audio/flac"_s, u"audio/aiff"_s, u"audio/ogg"_s };
    m.supportsAltText = true;
    m.mediaInLaterParts = true;
    m.playsAudioAsUploaded = true;
    m.audioWithVisuals = true;
    m.paragraphMediaStyle = ParagraphMediaStyle::none;
    m.notes = u"Up to 16 files per note, images, videos and sound files mixed. Per-file size and Drive capacity are "
              "set by your instance (default 30 MB per file, 100 MB Drive). Alt text max 512 characters."_s;

    d.quotaRules = { QuotaRule { u"misskey.notes_per_hour"_s, 300, std::chrono::seconds(3600),
        u"notes per hour (upstream Misskey default; instances can scale it)"_s, PlatformTier::openApi } };

    PostOption visibility = option(u"visibility"_s, u"Who can see it"_s, PostOptionKind::choice);
    visibility.choices = { { u"public"_s, u"Public"_s }, { u"home"_s, u"Home (not on the public timelines)"_s },
        { u"followers"_s, u"Followers"_s }, { u"specified"_s, u"Direct (the people you mention)"_s } };
    visibility.unsetLabel = u"From the post's visibility"_s;
    visibility.scope = PostOptionScope::postOrAccount;
    visibility.surface = PostOptionSurface::main;

    PostOption localOnly = option(u"localOnly"_s, u"This server only"_s, PostOptionKind::toggle);
    localOnly.help = u"The note is not sent to other servers: only people on yours see it."_s;
    localOnly.defaultValue = Json(false);
    localOnly.scope = PostOptionScope::postOrAccount;
    localOnly.surface = PostOptionSurface::main;

    PostOption reactions = option(u"reactionAcceptance"_s, u"Reactions"_s, PostOptionKind::choice);
    reactions.choices = {
        { u"likeOnly"_s, u"Likes only"_s }, { u"likeOnlyForRemote"_s, u"Likes only from other servers"_s },
        { u"nonSensitiveOnly"_s, u"No sensitive reactions"_s },
        { u"nonSensitiveOnlyForLocalLikeOnlyForRemote"_s, u"No sensitive reactions, likes only from other servers"_s }
    };
    reactions.unsetLabel = u"All reactions"_s;
    reactions.scope = PostOptionScope::postOrAccount;
    reactions.surface = PostOptionSurface::more;
    reactions.tiers = { PlatformTier::openApi };

    PostOption channel = option(u"channelId"_s, u"Channel ID"_s, PostOptionKind::text);
    channel.help = u"Posts the note in a Misskey channel. The ID is the last part of the channel's address."_s;
    channel.placeholder = u"e.g. 9xyz1abc2d"_s;
    channel.scope = PostOptionScope::postOrAccount;
    channel.surface = PostOptionSurface::more;
    channel.tiers = { PlatformTier::openApi };

    PostOption visibleUsers = option(u"visibleUserIds"_s, u"Visible to (user IDs)"_s, PostOptionKind::text);
    visibleUsers.help = u"Not offered: a Direct note reaches the people it mentions, which needs no IDs."_s;
    visibleUsers.scope = PostOptionScope::post;
    visibleUsers.surface = PostOptionSurface::internal;
    visibleUsers.tiers = { PlatformTier::openApi };

    PostOption reply = option(u"replyId"_s, u"Reply to (note ID)"_s, PostOptionKind::text);
    reply.help = u"Posts the note (or the first note of a thread) as a reply to this note. The ID is the last part "
                 "of the note's address."_s;
    reply.placeholder = u"e.g. 9xyz1abc2d"_s;
    reply.scope = PostOptionScope::post;
    reply.surface = PostOptionSurface::more;
    reply.tiers = { PlatformTier::openApi };

    d.options = { visibility, localOnly, reactions, channel, visibleUsers, reply };
    return d;
}

ConnectField field(QString key, QString label, FieldKind kind, bool required, QString help,
    std::optional<QString> placeholder = std::nullopt, bool secret = false)
{
    ConnectField f;
    f.key = std::move(key);
    f.label = std::move(label);
    f.kind = kind;
    f.required = required;
    f.help = std::move(help);
    f.placeholder = std::move(placeholder);
    f.secret = secret;
    return f;
}

/// What a refused token check means, first match first: the code decides before the status.
const ErrorTable& tokenRefusals()
{
    static const ErrorTable table = {
        { .codes = { u"PERMISSION_DENIED"_s }, .kind = PublishErrorKind::auth,
            .message = u"The token is missing the read:account permission. Generate a new one with write:notes, "
                       "write:drive and read:account."_s },
        { .codes = { u"AUTHENTICATION_FAILED"_s }, .statuses = { 401, 403 }, .kind = PublishErrorKind::auth,
            .message = u"The server rejected this access token. Copy it again or generate a new one."_s },
    };
    return table;
}

/// A failed step of connecting as the person reads it: an answer of the wrong shape as `malformed` says
/// (none: as an unreachable server), a time-out or a transport failure "Could not reach <host>: …".
class ConnectStepErrors final : public NetworkErrors {
public:
    explicit ConnectStepErrors(std::optional<QString> malformed = std::nullopt)
        : m_malformed(std::move(malformed))
    {
    }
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
    , m_clock(systemClock)
{ }

const PlatformDescriptor& MisskeyAdapter::descriptor() const
{
    static const PlatformDescriptor constant = makeDescriptor();
    return constant;
}

PlatformDescriptor MisskeyAdapter::descriptorForAccount(const ConnectedAccount& account) const
{
    return descriptorFor(account);
}

PlatformDescriptor MisskeyAdapter::descriptorFor(const ConnectedAccount& account) const
{
    const auto textLimit = answer::integer(account.config, "maxNoteTextLength");
    const auto fileLimit = maxFileBytes(account.config);
    if (!textLimit && !fileLimit)
        return descriptor();
    PlatformDescriptor d = descriptor();
    d.text.limit
        = textLimit ? static_cast<int>(std::clamp<std::int64_t>(*textLimit, INT_MIN, INT_MAX)) : defaultTextLimit;
    const std::int64_t bytes = fileLimit.value_or(defaultFileBytes);
    d.media.imageMaxBytes = bytes;
    d.media.videoMaxBytes = bytes;
    d.media.audioMaxBytes = bytes;
    return d;
}

SignInPolicy MisskeyAdapter::signInPolicyFor(const ConnectedAccount& account) const
{
    return SignInPolicies::misskey(account);
}

// ---- connecting ----

QList<ConnectSpec> MisskeyAdapter::connectSpecs() const
{
    const ConnectField instance = field(u"instance"_s, u"Instance"_s, FieldKind::url, true,
        u"The server your account lives on, e.g. `"_s + exampleHost + u"`, `"_s + secondExampleHost
            + u"` or a Sharkey server. You can also paste your handle (`@you@"_s + exampleHost + u"`)."_s,
        exampleHost);
    const ConnectField token = field(u"token"_s, u"Access token (optional)"_s, FieldKind::password, false,
        u"Leave empty to sign in through the browser. Otherwise: Settings > API > Generate access token, with the "
        "permissions write:notes, write:drive and read:account."_s,
        std::nullopt, true);

    ConnectSpec open;
    open.tier = PlatformTier::openApi;
    open.fields = { instance, token };
    open.usesBrowser = true;
    open.allowsLoopback = true;
    open.allowsCustomScheme = true;
    open.redirectNote = u"Nothing to register: Misskey has no developer portal. The browser sign-in returns to "
                        "http://127.0.0.1:52771/callback on desktop and pelmora://callback on mobile automatically."_s;
    open.intro = u"**Misskey needs no developer account.** Choose one way to sign in:\n\n"
                 "1. **Browser sign-in (MiAuth, easiest):** enter your instance and leave the token empty. PELMORA "
                 "opens your server in the browser; check that it asks for *Compose or delete notes*, *Edit or delete "
                 "your Drive files* and *View your account information*, then tap **Allow**.\n\n"
                 "2. **Paste a token:** on your server open **Settings > API > Generate access token**, name it "
                 "`PELMORA`, tick **write:notes**, **write:drive** and **read:account**, create it and paste the token "
                 "below.\n\n"
                 "Works with Misskey, Sharkey, CherryPick and older Firefish / Iceshrimp-JS servers. Iceshrimp.NET "
                 "servers: use the Mastodon option instead."_s;

    ConnectSpec handoff;
    handoff.tier = PlatformTier::handoff;
    handoff.fields = { instance };
    handoff.allowsLoopback = true;
    handoff.allowsCustomScheme = true;
    handoff.intro = u"PELMORA opens your server's share page with the text filled in; you check it and press "
                    "**Note**. You must be signed in to your server in the browser. Media cannot be attached "
                    "automatically."_s;
    return { open, handoff };
}

QCoro::Task<ConnectResult> MisskeyAdapter::connect(PlatformTier tier, ConnectInput input, AdapterContext& context)
{
    const QUrl base = parseMisskeyInstance(input.value(u"instance"_s));
    const QString host = base.host();
    const QString instance = misskeyInstanceText(base);
    const QString authority = authorityOf(base);
    const Json meta = co_await fetchMeta(base, context);

    if (tier == PlatformTier::handoff) {
        ConnectedAccount account;
        account.id = u"misskey-handoff:"_s + authority;
        account.platformId = descriptor().id;
        account.tier = PlatformTier::handoff;
        account.displayName = answer::nonEmptyText(meta, "name").value_or(host) + u" (hand-off)"_s;
        account.profileUrl = instance;
        account.createdAt = m_clock();
        account.config = configFrom(base, meta, nullptr, u"handoff"_s);
        co_return ConnectResult { account, SecretMap {} };
    }

    QString token = input.value(u"token"_s).trimmed();
    QString method = u"token"_s;
    if (token.isEmpty()) {
        if (answer::flag(answer::field(meta, "features"), "miauth") == false)
            throw ConnectException(
                u"This server does not support browser sign-in. Paste an access token instead."_s, u"token"_s);
        token = co_await miauth(base, context);
        method = u"miauth"_s;
    }

    const Json user = co_await verifyToken(base, token, context);
    const auto userId = answer::nonEmptyText(user, "id");
    const auto username = answer::nonEmptyText(user, "username");
    if (!userId || !username)
        throw ConnectException(u"The server answered, but not with a user. Is this a Misskey-API server?"_s);

    ConnectedAccount account;
    account.id = u"misskey:"_s + *userId + u'@' + authority;
    account.platformId = descriptor().id;
    account.tier = PlatformTier::openApi;
    account.displayName = answer::nonEmptyText(user, "name").value_or(*username) + u" ("_s + host + u')';
    account.handle = u'@' + *username + u'@' + host;
    account.avatarUrl = answer::nonEmptyText(user, "avatarUrl");
    account.profileUrl = instance + u"/@"_s + *username;
    account.createdAt = m_clock();
    Json config = configFrom(base, meta, &user, method);
    config["userId"] = toStd(*userId);
    config["username"] = toStd(*username);
    account.config = config;

    OAuthTokens tokens;
    tokens.accessToken = token;
    tokens.tokenType = u"Misskey"_s;
    tokens.scope = permissions.join(u',');
    co_return ConnectResult { account, tokens.toSecrets() };
}

QCoro::Task<Json> MisskeyAdapter::fetchMeta(QUrl base, AdapterContext& context)
{
    const QString host = base.host();
    context.progress(u"Contacting "_s + host);
    std::exception_ptr failure;
    try {
        MisskeyApi api(context, base);
        const QString name = u"meta"_s;
        const Json request = { { "detail", true } };
        const Json meta = co_await api.callMap(name, request);
        if (answer::field(meta, "version").is_null() && answer::field(meta, "maxNoteTextLength").is_null())
            throw MisskeyFormatException(u"The meta answer has no version"_s);
        co_return meta;
    } catch (...) {
        failure = std::current_exception();
    }
    const auto refused = [&host](const HttpFailure& e, const DateTime&) {
        const int status = e.response().statusCode;
        if (status == 404)
            return ConnectException(host
                + u" does not offer the Misskey API. Iceshrimp.NET and Mastodon servers need the "
                  "Mastodon option."_s);
        return ConnectException(
            host + u" answered HTTP "_s + QString::number(status) + u". Check the address and try again."_s);
    };
    const ConnectStepErrors errors(host + u" does not look like a Misskey, Sharkey or Firefish server."_s);
    throw connectFailure(failure, errors, FailureScene{host}, context.clock()(), {.refused = refused});
}

QCoro::Task<QString> MisskeyAdapter::miauth(QUrl base, AdapterContext& context)
{
    const QString host = base.host();
    const std::shared_ptr<AuthBroker> broker = context.authBroker();
    if (!broker)
        throw ConnectException(u"Signing in through the browser is not available here"_s);
    const QString session = m_sessionIds();
    const QUrl redirect = broker->chooseRedirectUri(true, true, std::nullopt);

    QUrl page = base;
    page.setPath(u"/miauth/"_s + session);
    QString query = u"name=PELMORA"_s;
    if (redirect.scheme() != u"urn")
        query += u"&callback="_s + percentEncodeComponent(redirect.toString(), false);
    query += u"&permission="_s + percentEncodeComponent(permissions.join(u','), false);
    page.setQuery(query, QUrl::StrictMode);

    const std::chrono::milliseconds approvalWait = 300s;
    const QUrl returned = co_await broker->authorize(page, redirect, approvalWait);
    const QUrlQuery answer(returned);
    if (answer.hasQueryItem(u"session"_s) && answer.queryItemValue(u"session"_s, QUrl::FullyDecoded) != session)
        throw ConnectException(u"The browser returned a different sign-in session. Please try again."_s);

    context.progress(u"Fetching the token from "_s + host);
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
            return ConnectException(
                host + u" refused the sign-in (HTTP "_s + QString::number(e.response().statusCode) + u")."_s);
        };
        throw connectFailure(failure, ConnectStepErrors(), FailureScene{host}, context.clock()(), {.refused = refused});
    }
    const auto token = answer::nonEmptyText(check, "token");
    if (answer::flag(check, "ok") != true || !token)
        throw AuthCancelled(u"The sign-in was not approved on the server. Press Allow on the Misskey page and try "
                            "again."_s);
    co_return *token;
}

QCoro::Task<Json> MisskeyAdapter::verifyToken(QUrl base, QString token, AdapterContext& context)
{
    const QString host = base.host();
    context.progress(u"Checking the token"_s);
    std::exception_ptr failure;
    try {
        MisskeyApi api(context, base, token);
        const QString name = u"i"_s;
        const Json empty = Json::object();
        co_return co_await api.callMap(name, empty);
    } catch (...) {
        failure = std::current_exception();
    }
    const auto refused = [&host](const HttpFailure& e, const DateTime&) {
        const PelmoraResponse& response = e.response();
        const std::optional<MisskeyApiError> error = MisskeyApiError::fromResponse(response);
        if (const ErrorRow* row = tokenRefusals().match(error ? error->code : std::nullopt, response.statusCode))
            return ConnectException(row->message, u"token"_s);
        return ConnectException(
            host + u" answered HTTP "_s + QString::number(response.statusCode) + u" while checking the token."_s);
    };
    throw connectFailure(failure, ConnectStepErrors(), FailureScene{host}, context.clock()(), {.refused = refused});
}

} // namespace pelmora
