#include "adapters/misskey/misskey_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/own_posts.h"

#include "audio/audio_attachment.h"
#include "auth/oauth2.h"
#include "auth/sign_in_policies.h"
#include "text/rules_validator.h"
#include "text/text_counter.h"
#include "util/redaction.h"
#include "util/uuid.h"

#include <QUrlQuery>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace pelmora {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

const QStringList MisskeyAdapter::permissions = { u"write:notes"_s, u"write:drive"_s, u"read:account"_s };
const QString MisskeyAdapter::homepage = u"https://misskey-hub.net"_s;

namespace {

const QString exampleHost = QString::fromLatin1(misskeyExampleHost);
const QString secondExampleHost = u"misskey.design"_s;

[[noreturn]] void refuse(PublishErrorKind kind, QString message)
{
    throw AdapterException(PublishError::of(kind, std::move(message)));
}

using answer::member;

QString authorityOf(const QUrl& base)
{
    return base.port() >= 0 ? base.host() + u':' + QString::number(base.port()) : base.host();
}

QString baseText(const QUrl& base)
{
    return base.toString(QUrl::StripTrailingSlash);
}

/// An option's text value; only a non-empty string counts.
std::optional<QString> textOption(const PostVariant& variant, const char* key)
{
    return answer::nonEmptyText(member(variant.extra, key));
}

bool optionOn(const PostVariant& variant, const char* key)
{
    return answer::flag(member(variant.extra, key)).value_or(false);
}

QStringList notesOf(const PostVariant& variant)
{
    return variant.isThread() ? variant.threadParts : QStringList { variant.text };
}

QString trimmedWarning(const PostVariant& variant)
{
    return variant.contentWarning.value_or(QString()).trimmed();
}

/// The first `limit` code points of the text.
QString clip(const QString& text, int limit)
{
    qsizetype at = 0;
    int points = 0;
    while (at < text.size() && points < limit) {
        at += text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate() ? 2 : 1;
        ++points;
    }
    return text.left(at);
}

/// The file extension of a MIME type for an upload name.
QString extensionOf(const QString& mimeType)
{
    if (const auto audio = canonicalAudioMimeType(mimeType))
        return audioExtensionFor(*audio);
    const QString sub = mimeType.mid(mimeType.lastIndexOf(u'/') + 1);
    if (sub == u"jpeg")
        return u"jpg"_s;
    if (sub == u"quicktime")
        return u"mov"_s;
    if (sub == u"x-m4v")
        return u"m4v"_s;
    return sub;
}

/// The server's settings kept in the account's config: the meta, and the role policies of the server with
/// the user's own laid over them.
Json configFrom(const QUrl& base, const Json& meta, const Json* user, const QString& method)
{
    Json policies = Json::object();
    if (const Json* server = member(meta, "policies"); server && server->is_object())
        policies = *server;
    if (user)
        if (const Json* own = member(*user, "policies"); own && own->is_object())
            for (auto it = own->begin(); it != own->end(); ++it)
                policies[it.key()] = it.value();

    Json config = Json::object();
    config["instance"] = toStd(baseText(base));
    config["host"] = toStd(base.host());
    config["authMethod"] = toStd(method);
    if (const auto name = answer::nonEmptyText(meta, "name"))
        config["instanceName"] = toStd(*name);
    if (const auto version = answer::nonEmptyText(meta, "version"))
        config["version"] = toStd(*version);
    const auto putInteger = [&](const char* key, const Json& from) {
        if (const auto n = answer::integer(member(from, key)))
            config[key] = *n;
    };
    putInteger("maxNoteTextLength", meta);
    putInteger("maxFileSize", meta);
    putInteger("maxFileSizeMb", policies);
    putInteger("driveCapacityMb", policies);
    if (const auto canPublic = answer::flag(member(policies, "canPublicNote")))
        config["canPublicNote"] = *canPublic;
    if (const Json* types = member(policies, "uploadableFileTypes"); types && types->is_array()) {
        Json kept = Json::array();
        for (const Json& t : *types)
            if (t.is_string())
                kept.push_back(t);
        config["uploadableFileTypes"] = kept;
    }
    if (const Json* features = member(meta, "features"))
        if (const auto miauth = answer::flag(member(*features, "miauth")))
            config["miauth"] = *miauth;
    return config;
}

/// The smaller of the server's two file limits, or whichever it gave.
std::optional<std::int64_t> maxFileBytes(const Json& config)
{
    const auto megabytes = answer::integer(member(config, "maxFileSizeMb"));
    const auto bytes = answer::integer(member(config, "maxFileSize"));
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

QString errorCodeOf(const HttpFailure& failure)
{
    const auto error = MisskeyApiError::fromResponse(failure.response());
    return error ? error->code.value_or(QString()) : QString();
}

bool isProgrammingError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::logic_error&) {
        return true;
    } catch (...) {
        return false;
    }
}

[[noreturn]] void unreachable(const QString& host, const std::exception_ptr& error)
{
    if (isProgrammingError(error))
        std::rethrow_exception(error);
    throw ConnectException(u"Could not reach "_s + host + u": "_s + transportMessage(error));
}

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
    const auto textLimit = answer::integer(member(account.config, "maxNoteTextLength"));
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
    const QString instance = baseText(base);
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
        const Json* features = member(meta, "features");
        if (features && features->is_object() && answer::flag(member(*features, "miauth")) == false)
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
        const auto present = [&](const char* key) {
            const Json* v = member(meta, key);
            return v && !v->is_null();
        };
        if (!present("version") && !present("maxNoteTextLength"))
            throw MisskeyFormatException(u"The meta answer has no version"_s);
        co_return meta;
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        std::rethrow_exception(failure);
    } catch (const HttpFailure& e) {
        const int status = e.response().statusCode;
        if (status == 404)
            throw ConnectException(host
                + u" does not offer the Misskey API. Iceshrimp.NET and Mastodon servers need the "
                  "Mastodon option."_s);
        throw ConnectException(
            host + u" answered HTTP "_s + QString::number(status) + u". Check the address and try again."_s);
    } catch (const MisskeyFormatException&) {
        throw ConnectException(host + u" does not look like a Misskey, Sharkey or Firefish server."_s);
    } catch (const JsonReadException&) {
        throw ConnectException(host + u" does not look like a Misskey, Sharkey or Firefish server."_s);
    } catch (...) { }
    unreachable(host, failure);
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
        try {
            std::rethrow_exception(failure);
        } catch (const HttpFailure& e) {
            throw ConnectException(
                host + u" refused the sign-in (HTTP "_s + QString::number(e.response().statusCode) + u")."_s);
        } catch (...) { }
        unreachable(host, failure);
    }
    const auto token = answer::nonEmptyText(check, "token");
    if (answer::flag(member(check, "ok")) != true || !token)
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
    try {
        std::rethrow_exception(failure);
    } catch (const HttpFailure& e) {
        const int status = e.response().statusCode;
        const QString code = errorCodeOf(e);
        if (code == u"PERMISSION_DENIED")
            throw ConnectException(u"The token is missing the read:account permission. Generate a new one with "
                                   "write:notes, write:drive and read:account."_s,
                u"token"_s);
        if (status == 401 || status == 403 || code == u"AUTHENTICATION_FAILED")
            throw ConnectException(
                u"The server rejected this access token. Copy it again or generate a new one."_s, u"token"_s);
        throw ConnectException(host + u" answered HTTP "_s + QString::number(status) + u" while checking the token."_s);
    } catch (const ConnectException&) {
        throw;
    } catch (...) { }
    unreachable(host, failure);
}

// ---- validation ----

ValidationIssues MisskeyAdapter::validate(const PostVariant& variant, const ConnectedAccount& account) const
{
    ValidationIssues issues = RulesValidator::validate(variant, descriptorFor(account), account.tier);
    const auto add = [&](IssueSeverity severity, const char* code, QString message, const char* fieldName) {
        issues.append(ValidationIssue {
            severity, QString::fromLatin1(code), std::move(message), QString::fromLatin1(fieldName) });
    };

    for (const MediaList& group : variant.mediaGroups())
        if (group.size() > maxFilesPerNote)
            add(IssueSeverity::error, "media.too_many",
                QString::number(group.size()) + u" files; Misskey allows "_s + QString::number(maxFilesPerNote)
                    + u" per note"_s,
                "media");

    const qint64 warningLength = TextCounter::codePoints(trimmedWarning(variant));
    if (warningLength > contentWarningLimit)
        add(IssueSeverity::error, "cw.too_long",
            u"Content warning is "_s + QString::number(warningLength) + u'/' + QString::number(contentWarningLimit)
                + u" characters"_s,
            "contentWarning");

    const bool longAlt = std::any_of(variant.media.cbegin(), variant.media.cend(),
        [](const MediaAttachment& m) { return m.altText && TextCounter::codePoints(*m.altText) > altTextLimit; });
    if (longAlt)
        add(IssueSeverity::warning, "media.alt_too_long", u"Alt text longer than 512 characters will be shortened"_s,
            "media");

    if (const Json* types = member(account.config, "uploadableFileTypes");
        types && types->is_array() && !types->empty()) {
        QStringList allowed;
        for (const Json& t : *types)
            if (t.is_string())
                allowed << toQString(t.get_ref<const std::string&>());
        for (const MediaAttachment& m : variant.media)
            if (!misskeyMimeAllowed(m.mimeType, allowed))
                add(IssueSeverity::error, "media.type_not_allowed",
                    m.fileName.value_or(m.id) + u": your server does not accept "_s + m.mimeType + u" uploads"_s,
                    "media");
    }

    const bool publicBarred = answer::flag(member(account.config, "canPublicNote")) == false;
    if (account.tier == PlatformTier::openApi && variant.visibility == Visibility::public_ && publicBarred)
        add(IssueSeverity::warning, "visibility.public_not_allowed",
            u"Your server does not let this account post publicly; the note will be Home-only"_s, "visibility");

    if (account.tier == PlatformTier::handoff && !variant.media.isEmpty())
        add(IssueSeverity::warning, "media.handoff",
            u"The Misskey share page cannot take files; attach them yourself in the composer"_s, "media");
    return issues;
}

// ---- publishing ----

QString MisskeyAdapter::visibilityFor(const PostVariant& variant, const ConnectedAccount& account)
{
    if (const auto chosen = textOption(variant, "visibility");
        chosen && (*chosen == u"public" || *chosen == u"home" || *chosen == u"followers" || *chosen == u"specified"))
        return *chosen;
    switch (variant.visibility) {
    case Visibility::public_:
        break;
    case Visibility::unlisted:
        return u"home"_s;
    case Visibility::followers:
        return u"followers"_s;
    case Visibility::private_:
        return u"specified"_s;
    }
    if (answer::flag(member(account.config, "canPublicNote")) == false)
        return u"home"_s;
    return u"public"_s;
}

const NetworkErrors& MisskeyAdapter::networkErrors() const
{
    return misskeyErrors();
}

QCoro::Task<PublishResult> MisskeyAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        refuse(PublishErrorKind::unsupported, u"Hand-off accounts publish through the share page"_s);
    const QString stored = account.configString(u"instance"_s);
    if (stored.trimmed().isEmpty())
        refuse(PublishErrorKind::configuration, u"This Misskey account has no instance; reconnect it"_s);
    QUrl base;
    try {
        base = parseMisskeyInstance(stored);
    } catch (const ConnectException& e) {
        refuse(PublishErrorKind::configuration, e.message());
    }
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    const QString token = tokens ? tokens->accessToken : secrets.value(u"token"_s);
    if (token.isEmpty())
        refuse(PublishErrorKind::auth, u"No Misskey access token stored; reconnect the account"_s);

    const QString instance = baseText(base);
    const QStringList notes = notesOf(variant);
    const int n = static_cast<int>(notes.size());
    QStringList live = variant.postedThreadIds;
    const int k = std::min(static_cast<int>(live.size()), n);
    MisskeyApi api(context, base, token);
    const Clock clock = m_clock;

    // Every file first, so that a refused file leaves nothing half-posted.
    int total = 0;
    for (int part = k; part < n; ++part)
        total += static_cast<int>(variant.mediaOfPart(part).size());
    QList<QStringList> fileIds;
    int position = 0;
    for (int part = k; part < n; ++part) {
        QStringList ids;
        for (const MediaAttachment& media : variant.mediaOfPart(part)) {
            ++position;
            const QString counted = QString::number(position) + u" of "_s + QString::number(total);
            context.uploading(media, u"Uploading "_s + noun(media) + u' ' + counted);
            const QByteArray bytes = co_await context.readMedia(media);

            QString comment = media.altText.value_or(QString()).trimmed();
            if (comment.isEmpty() && media.isAudio())
                comment = AudioTagsOfAttachment::audioCaption(media).value_or(QString());
            comment = clip(comment, altTextLimit);
            QString fileName = AudioTagsOfAttachment::audioTaggedFileName(media).value_or(QString());
            if (fileName.isEmpty())
                fileName = media.fileName.value_or(QString());
            if (fileName.isEmpty())
                fileName = media.id + u'.' + extensionOf(media.mimeType);

            const std::optional<QString> note = comment.isEmpty() ? std::nullopt : std::optional<QString>(comment);
            const QString type = media.mimeType;
            const bool sensitive = variant.sensitive;
            auto upload = [&api, bytes, note, type, fileName, sensitive]() -> QCoro::Task<Json> {
                co_return co_await api.uploadDriveFile(bytes, note, type, fileName, sensitive);
            };
            const QString label = u"Misskey upload "_s + QString::number(position) + u'/' + QString::number(total);
            const FailureScene scene { descriptor().name, label };
            const Json file = co_await funnelled(misskeyErrors(), scene, clock, upload);
            const auto id = answer::nonEmptyText(file, "id");
            if (!id)
                refuse(PublishErrorKind::platform, u"Misskey did not return a Drive file id"_s);
            ids << *id;
        }
        fileIds << ids;
    }

    Json shared = Json::object();
    const QString visibility = visibilityFor(variant, account);
    std::optional<QString> replyTo
        = live.isEmpty() ? textOption(variant, "replyId") : std::optional<QString>(live.last());
    for (int part = k; part < n; ++part) {
        const QString text = notes[part];
        Json request = Json::object();
        request["text"] = text.trimmed().isEmpty() ? Json() : Json(toStd(text));
        request["visibility"] = toStd(visibility);
        if (const QString cw = trimmedWarning(variant); !cw.isEmpty())
            request["cw"] = toStd(cw);
        if (const QStringList& ids = fileIds[part - k]; !ids.isEmpty()) {
            Json list = Json::array();
            for (const QString& id : ids)
                list.push_back(toStd(id));
            request["fileIds"] = list;
        }
        if (replyTo)
            request["replyId"] = toStd(*replyTo);
        if (optionOn(variant, "localOnly"))
            request["localOnly"] = true;
        if (const Json* users = member(variant.extra, "visibleUserIds");
            visibility == u"specified" && users && users->is_array()) {
            Json list = Json::array();
            for (const Json& u : *users)
                if (u.is_string())
                    list.push_back(u);
            request["visibleUserIds"] = list;
        }
        if (const auto reactions = textOption(variant, "reactionAcceptance"))
            request["reactionAcceptance"] = toStd(*reactions);
        if (const auto channel = textOption(variant, "channelId"))
            request["channelId"] = toStd(*channel);

        const bool single = n == 1;
        const QString label
            = single ? u"Misskey note"_s : u"Misskey note "_s + QString::number(part + 1) + u'/' + QString::number(n);
        const QString stage = single ? u"Posting note"_s
                                     : u"Posting part "_s + QString::number(part + 1) + u" of "_s + QString::number(n);
        AdapterContext* ctx = &context;
        auto create = [&api, request]() -> QCoro::Task<Json> {
            const QString name = u"notes/create"_s;
            const Json body = request;
            co_return co_await api.callMap(name, body);
        };
        auto guarded = [ctx, stage, create]() -> QCoro::Task<Json> { co_return co_await ctx->creating(stage, create); };

        std::exception_ptr failure;
        std::optional<QString> id;
        try {
            const FailureScene scene { descriptor().name, label };
            const Json answer = co_await funnelled(misskeyErrors(), scene, clock, guarded);
            const Json* created = member(answer, "createdNote");
            if (created && created->is_object())
                id = answer::nonEmptyText(*created, "id");
            if (!id) {
                const QString raw
                    = JsonApi::rawText(toQString(answer.dump(-1, ' ', false, Json::error_handler_t::replace)));
                throw AdapterException(PublishError::of(
                    PublishErrorKind::platform, u"Misskey did not return the created note"_s, false, raw));
            }
        } catch (const AdapterException&) {
            failure = std::current_exception();
        } catch (const OperationCancelledException&) {
            // Stopped between notes: what is live must still be recorded.
            if (live.isEmpty())
                throw;
            failure = std::make_exception_ptr(
                AdapterException(PublishError::of(PublishErrorKind::cancelled, u"Cancelled before it was posted"_s)));
        }
        if (failure) {
            if (live.isEmpty())
                std::rethrow_exception(failure);
            PublishError error;
            try {
                std::rethrow_exception(failure);
            } catch (const AdapterException& e) {
                error = e.error();
            }
            PublishResult::PartialDetails details;
            details.threadRemoteIds = live;
            co_return PublishResult::partialFailure(
                error.asResumableThread(live, n), live.first(), instance + u"/notes/"_s + live.first(), details);
        }
        live << *id;
        replyTo = *id;
    }

    context.log().info(u"Posted "_s + QString::number(live.size()) + u" note(s) to "_s + base.host());
    PublishResult::OkDetails details;
    details.remoteUrl = instance + u"/notes/"_s + live.first();
    if (live.size() >= 2)
        details.threadRemoteIds = live;
    co_return PublishResult::ok(m_clock(), live.first(), details);
}

// ---- hand-off ----

namespace {

std::optional<OwnPost> ownNoteOf(const Json& note)
{
    if (!note.is_object())
        return std::nullopt;
    const auto id = answer::nonEmptyText(note, "id");
    const auto created = answer::nonEmptyText(note, "createdAt");
    const auto at = created ? DateTime::tryParse(*created) : std::nullopt;
    if (!id || !at)
        return std::nullopt;
    OwnPost post;
    post.id = *id;
    post.replyTo = answer::nonEmptyText(note, "replyId");
    post.createdAt = *at;
    post.text = comparableText(answer::nonEmptyText(note, "text").value_or(QString()));
    if (const Json* files = member(note, "fileIds"); files && files->is_array())
        post.mediaCount = static_cast<int>(files->size());
    return post;
}

} // namespace

QCoro::Task<std::optional<PublishResult>> MisskeyAdapter::findPublished(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, CreateAttempt attempt, AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        refuse(PublishErrorKind::unsupported, u"Hand-off accounts publish through the share page"_s);
    const QString stored = account.configString(u"instance"_s);
    if (stored.trimmed().isEmpty())
        refuse(PublishErrorKind::configuration, u"This Misskey account has no instance; reconnect it"_s);
    QUrl base;
    try {
        base = parseMisskeyInstance(stored);
    } catch (const ConnectException& e) {
        refuse(PublishErrorKind::configuration, e.message());
    }
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    const QString token = tokens ? tokens->accessToken : secrets.value(u"token"_s);
    if (token.isEmpty())
        refuse(PublishErrorKind::auth, u"No Misskey access token stored; reconnect the account"_s);
    const QString network = base.host();
    const QString instance = baseText(base);
    MisskeyApi api(context, base, token);

    const QStringList texts = notesOf(variant);
    const int n = static_cast<int>(texts.size());
    QList<OwnPostPart> parts;
    for (int k = 0; k < n; ++k)
        parts.append({comparableText(texts[k]), static_cast<int>(variant.mediaOfPart(k).size())});
    const QStringList live = variant.postedThreadIds;
    const int k0 = static_cast<int>(live.size());
    auto resultFor = [&](const QStringList& ids) {
        return foundOwnPost(ids, instance + u"/notes/"_s + ids.first(), n, m_clock());
    };
    if (k0 >= n)
        co_return resultFor(live);
    const OwnPostWindow window = OwnPostWindow::around(attempt);

    auto userId = std::make_shared<QString>(account.configString(u"userId"_s));
    auto* client = &api;
    OwnPostPage page = [client, userId, network](int, std::optional<QString> before) -> QCoro::Task<Json> {
        if (userId->isEmpty())
            *userId = answer::nonEmptyText(co_await client->callMap(u"i"_s), "id").value_or(QString());
        if (userId->isEmpty())
            throw AdapterException(unreadableOwnPosts(network, u"the server did not say which account this is"_s));
        Json answer = co_await client->userNotes(*userId, notePageSize, before);
        if (!answer.is_array())
            throw AdapterException(unreadableOwnPosts(network, u"the answer was not a list of notes"_s));
        co_return answer;
    };
    const auto idOf = [](const Json& note) { return answer::nonEmptyText(note, "id"); };
    const OwnPostListing listing
        = co_await readOwnPosts(network, notePageSize, notePages, window, std::move(page), idOf, ownNoteOf);

    const std::optional<QString> replyTo = k0 > 0 ? std::optional<QString>(live.last()) : textOption(variant, "replyId");
    const std::optional<QList<OwnPost>> found = lookForOwnThread(listing, parts, k0, replyTo, window, network);
    if (!found)
        co_return std::nullopt;
    QStringList ids = live;
    for (const OwnPost& post : *found)
        ids << post.id;
    co_return resultFor(ids);
}

std::optional<HandoffPlan> MisskeyAdapter::buildHandoff(
    const PostVariant& variant, const ConnectedAccount& account) const
{
    const QString stored = answer::nonEmptyText(member(account.config, "instance")).value_or(QString());
    const QUrl base(stored.isEmpty() ? homepage : stored);
    const QString visibility = visibilityFor(variant, account);
    const bool hasMedia = !variant.media.isEmpty();
    const QString warning = trimmedWarning(variant);

    QUrl compose = base;
    compose.setPath(u"/share"_s);
    QString query = u"text="_s + percentEncodeComponent(variant.text, false);
    if (visibility != u"public")
        query += u"&visibility="_s + visibility;
    if (optionOn(variant, "localOnly"))
        query += u"&localOnly=1"_s;
    compose.setQuery(query, QUrl::StrictMode);

    const QString place = stored.isEmpty() ? u"the Misskey Hub page (pick your server there)"_s : base.host();
    QStringList steps;
    steps << u"1. PELMORA opens the share page on "_s + place
            + u" with your text filled in (sign in there if asked)."_s;
    if (hasMedia)
        steps << u"2. Attach your media with the paperclip button in the composer."_s;
    if (!warning.isEmpty())
        steps << QString::number(hasMedia ? 3 : 2) + u". Turn on the content warning and paste: \""_s + warning
                + u"\"."_s;
    steps << QString::number(2 + (hasMedia ? 1 : 0) + (warning.isEmpty() ? 0 : 1))
            + u". Check the text and press **Note**."_s;

    HandoffPlan plan;
    plan.platformId = descriptor().id;
    plan.instructions = steps.join(u'\n');
    plan.composeUri = compose;
    plan.copyText = variant.isThread() ? variant.threadParts.join(u"\n\n"_s) : variant.text;
    plan.shareText = plan.copyText;
    plan.media = variant.media;
    plan.webUrl = compose.toString(QUrl::FullyEncoded);
    plan.method = hasMedia ? HandoffMethod::shareSheet : HandoffMethod::webIntent;
    if (hasMedia)
        plan.note
            = u"Misskey's share page cannot receive files. Your text is on the clipboard; attach the media in the "
              "composer, or share it to a Misskey app such as Milktea."_s;
    return plan;
}

} // namespace pelmora
