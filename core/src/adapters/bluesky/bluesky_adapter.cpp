#include "adapters/bluesky/bluesky_adapter.h"

#include "adapters/bluesky/bluesky_richtext.h"
#include "auth/jwt.h"
#include "auth/oauth2.h"
#include "auth/sign_in_policies.h"
#include "text/rules_validator.h"
#include "text/text_counter.h"
#include "text/url_detector.h"
#include "util/cancellation.h"
#include "util/crypto.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstdint>

namespace pelmora {

using namespace Qt::StringLiterals;

const QString BlueskyAdapter::webApp = u"https://bsky.app"_s;
const QString BlueskyAdapter::androidPackage = u"xyz.blueskyweb.app"_s;
const QString BlueskyAdapter::exampleHandle = u"alice.bsky.social"_s;

namespace {

const QStringList selfLabels = {u"sexual"_s, u"nudity"_s, u"porn"_s, u"graphic-media"_s};

PlatformDescriptor makeDescriptor()
{
    PlatformDescriptor d;
    d.id = u"bluesky"_s;
    d.name = u"Bluesky"_s;
    d.iconKey = u"bluesky"_s;
    d.homepage = BlueskyAdapter::webApp;
    d.tiers = {PlatformTier::openApi, PlatformTier::handoff};
    d.defaultTier = PlatformTier::openApi;
    d.quotaRules = {
        QuotaRule{u"bluesky.posts_per_hour"_s, 1666, std::chrono::seconds(3600),
                  u"posts per hour (5,000 write points, 3 per post)"_s, PlatformTier::openApi},
        QuotaRule{u"bluesky.posts_per_day"_s, 11666, std::chrono::seconds(86400),
                  u"posts per day (35,000 write points, 3 per post)"_s, PlatformTier::openApi},
    };
    d.personalAccounts = true;
    d.accountHelp = u"Any free Bluesky account, including ones on a self-hosted AT Protocol server. You only need to "
                    u"create an app password in Bluesky settings; no developer account or app review."_s;
    d.costNote = u"Free with no paid tiers. Bluesky only caps how fast you post (about 1,600 posts an hour) and how "
                 u"many videos you upload per day."_s;
    d.docsPath = u"docs/platforms/bluesky.md"_s;
    d.apiFamily = u"atproto"_s;

    d.text.limit = 300;
    d.text.countingRule = CountingRule::graphemes;
    d.text.supportsThreads = true;
    d.text.hashtagsInText = true;
    d.text.countsFullMentions = true;
    d.text.linkInText = true;
    d.text.notes = u"300 graphemes and at most 3,000 UTF-8 bytes per post. URLs count in full. Links, @mentions and "
                   u"#hashtags become clickable facets."_s;

    d.media.maxImages = 4;
    d.media.maxVideos = 1;
    d.media.acceptsGif = true;
    d.media.imageMaxBytes = BlueskyAdapter::imageByteLimit;
    d.media.videoMaxBytes = BlueskyAdapter::videoByteLimit;
    d.media.videoMaxSeconds = 600;
    d.media.imageTypes = {u"image/jpeg"_s, u"image/png"_s, u"image/webp"_s, u"image/gif"_s};
    d.media.videoTypes = {u"video/mp4"_s};
    d.media.supportsAltText = true;
    d.media.mediaInLaterParts = true;
    d.media.audioAsVideo = true;
    d.media.notes = u"Up to 4 images (1,000,000 bytes each) or one MP4 video (100,000,000 bytes, 10 minutes), never both. GIFs are "
                    u"shown as still images. Video needs a verified email and has a daily upload limit."_s;

    PostOption label;
    label.key = u"bluesky.selfLabel"_s;
    label.label = u"Content label"_s;
    label.kind = PostOptionKind::choice;
    label.help = u"A label on the post's photos or video, so people who hide that content do not see them."_s;
    label.choices = {{u"sexual"_s, u"Suggestive"_s}, {u"nudity"_s, u"Nudity"_s}, {u"porn"_s, u"Adult"_s},
                     {u"graphic-media"_s, u"Graphic media"_s}};
    label.unsetLabel = u"None (Graphic media when the post is marked sensitive)"_s;
    label.surface = PostOptionSurface::main;
    label.scope = PostOptionScope::post;
    label.tiers = {PlatformTier::openApi};
    label.note = u"Posts with photos or a video only."_s;
    label.apiField = u"labels (com.atproto.label.defs#selfLabels)"_s;

    PostOption card;
    card.key = u"bluesky.linkCard"_s;
    card.label = u"Link card"_s;
    card.kind = PostOptionKind::toggle;
    card.help = u"A preview card for the post's link. Off: the link stays in the text only."_s;
    card.defaultValue = Json(true);
    card.surface = PostOptionSurface::more;
    card.scope = PostOptionScope::postOrAccount;
    card.tiers = {PlatformTier::openApi};
    card.apiField = u"embed (app.bsky.embed.external)"_s;
    d.options = {label, card};
    return d;
}

QString cleanHandle(const QString& input)
{
    QString handle = input.trimmed();
    if (handle.startsWith(u'@'))
        handle = handle.mid(1);
    if (handle.startsWith(u"at://"))
        handle = handle.mid(5);
    return handle.contains(u'@') ? handle : handle.toLower();
}

QStringList partsOf(const PostVariant& variant)
{
    return variant.isThread() ? variant.threadParts : QStringList{variant.text};
}

bool hasMedia(const PostVariant& variant)
{
    return !variant.media.isEmpty();
}

/// In bytes, not the megabytes of the shared check: the limit is a little under one megabyte, where
/// "1.0 MB; limit 1.0 MB" would say nothing.
QString imageTooLarge(const MediaAttachment& item, qint64 bytes)
{
    return u"%1 is %2 bytes; Bluesky accepts images up to %3 bytes"_s.arg(item.fileName.value_or(item.id),
                                                                         blueskyByteCount(bytes),
                                                                         blueskyByteCount(BlueskyAdapter::imageByteLimit));
}

std::optional<QString> textOption(const PostVariant& variant, const char* key)
{
    if (variant.extra.is_object() && variant.extra.contains(key) && variant.extra[key].is_string())
        return variant.extra[key].get<QString>();
    return std::nullopt;
}

std::optional<bool> flagOption(const Json& options, const char* key)
{
    if (options.is_object() && options.contains(key) && options[key].is_boolean())
        return options[key].get<bool>();
    return std::nullopt;
}

std::optional<QUrl> cardLink(const PostVariant& variant)
{
    QString link;
    if (variant.link && !variant.link->trimmed().isEmpty()) {
        link = variant.link->trimmed();
        if (!link.contains(u"://"))
            link = u"https://"_s + link;
    } else {
        for (const QString& part : partsOf(variant)) {
            const auto found = UrlDetector::find(part);
            if (!found.isEmpty()) {
                link = found.first().normalized();
                break;
            }
        }
    }
    if (link.isEmpty())
        return std::nullopt;
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"https" && scheme != u"http"))
        return std::nullopt;
    return url;
}

std::optional<QString> selfLabelOf(const PostVariant& variant)
{
    if (auto chosen = textOption(variant, "bluesky.selfLabel"))
        return chosen;
    if (variant.sensitive)
        return u"graphic-media"_s;
    return std::nullopt;
}

std::optional<QString> langOf(const PostVariant& variant)
{
    static const QRegularExpression pattern(u"^[a-zA-Z]{2,3}(-[a-zA-Z0-9]{1,8})*$"_s);
    if (!variant.language)
        return std::nullopt;
    const QString lang = variant.language->trimmed().replace(u'_', u'-');
    if (!pattern.match(lang).hasMatch())
        return std::nullopt;
    return lang;
}

QString webUrlOf(const ConnectedAccount& account, const QString& atUri)
{
    QString handle = account.configString(u"handle"_s);
    if (handle.isEmpty())
        handle = account.configString(u"did"_s);
    return BlueskyAdapter::webApp + u"/profile/"_s + handle + u"/post/"_s + atUri.section(u'/', -1);
}

QString videoNameOf(const MediaAttachment& media)
{
    QString name = media.fileName.value_or(media.id + u".mp4"_s);
    if (!name.toLower().endsWith(u".mp4"))
        name += u".mp4"_s;
    return name;
}

Json aspectOf(const MediaAttachment& media)
{
    if (media.width && media.height && *media.width > 0 && *media.height > 0)
        return {{"width", *media.width}, {"height", *media.height}};
    return nullptr;
}

/// The record key and creation time of one record of an attempt, the same on every try of it.
struct RecordStamp {
    QString rkey;
    QString createdAt;
};

/// Part `part` of series post `seriesIndex` (0: the post itself): each part one microsecond after the one
/// before, each further post of a series one second after the post before, so the keys of one attempt are
/// distinct and in order; the clock id comes from the attempt's key, so attempts made in the same
/// microsecond differ.
RecordStamp recordStampOf(const CreateAttempt& attempt, int seriesIndex, int part)
{
    constexpr std::int64_t secondMicros = 1000000;
    const std::int64_t micros = std::clamp<std::int64_t>(
        attempt.at.microsecondsSinceEpoch() + seriesIndex * secondMicros + part, 0, tidMaxMicros);
    const QByteArray digest = crypto::sha256(attempt.key.toUtf8());
    const int clockId = ((static_cast<unsigned char>(digest[0]) << 8) | static_cast<unsigned char>(digest[1])) & 0x3FF;
    return {atprotoTid(micros, clockId), DateTime::fromMicrosecondsSinceEpoch(micros, true).toIso8601()};
}

bool acceptedScheme(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty() && blueskySchemeAllowed(url);
}

/// A configuration value that names a usable server.
std::optional<QUrl> serverIn(const ConnectedAccount& account, const QString& key)
{
    const QUrl url(account.configString(key), QUrl::StrictMode);
    if (acceptedScheme(url))
        return url;
    return std::nullopt;
}

QString serviceText(const QUrl& url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::StripTrailingSlash);
}

ConnectException connectError(const HttpFailure& failure, const DateTime& now)
{
    const auto code = xrpcErrorCode(failure.response()).value_or(QString());
    const int status = failure.response().statusCode;
    if (code == u"AuthFactorTokenRequired")
        return ConnectException(u"Bluesky asked for an email sign-in code, which means this is your main password. Use an app password instead."_s,
                                u"app_password"_s);
    if (code == u"AccountTakedown")
        return ConnectException(u"Bluesky has suspended this account; it cannot be used for posting."_s);
    if (code == u"RateLimitExceeded" || status == 429)
        return ConnectException(u"Too many sign-in attempts. Wait a few minutes and try again."_s);
    if (status == 401 || code == u"AuthenticationRequired")
        return ConnectException(u"Bluesky did not accept that handle and app password. Check both and try again."_s,
                                u"app_password"_s);
    if (status == 400 && code == u"InvalidRequest")
        return ConnectException(u"Bluesky could not find that account. Check the handle (e.g. "_s + BlueskyAdapter::exampleHandle + u")."_s,
                                u"identifier"_s);
    return ConnectException(u"Could not sign in to Bluesky: "_s + mapBlueskyFailure(failure, now).message);
}

} // namespace

BlueskyAdapter::BlueskyAdapter(BlueskyAdapterOptions options)
    : m_options(std::move(options))
{
}

const PlatformDescriptor& BlueskyAdapter::descriptor() const
{
    static const PlatformDescriptor d = makeDescriptor();
    return d;
}

QList<ConnectSpec> BlueskyAdapter::connectSpecs() const
{
    const QString service = serviceText(m_options.defaultService);
    ConnectSpec open;
    open.tier = PlatformTier::openApi;
    open.fields = {
        ConnectField{u"identifier"_s, u"Handle"_s, FieldKind::text, true,
                     u"Your Bluesky handle without the @ (or the email address you sign in with)."_s, exampleHandle},
        ConnectField{u"app_password"_s, u"App password"_s, FieldKind::password, true,
                     u"Created at "_s + webApp + u" > Settings > Privacy and security > App passwords."_s,
                     u"xxxx-xxxx-xxxx-xxxx"_s, std::nullopt, std::nullopt, true},
        ConnectField{u"service"_s, u"Hosting provider"_s, FieldKind::url, false,
                     u"Leave as "_s + service + u" unless your account lives on your own AT Protocol server (PDS)."_s,
                     std::nullopt, service},
    };
    open.intro = QStringList{
        u"**Connect Bluesky with an app password** (free, takes a minute):"_s,
        QString(),
        u"1. Open "_s + webApp + u"/settings/app-passwords (Settings > Privacy and security > App passwords)."_s,
        u"2. Tap **Add App Password**, name it `PELMORA`, leave **\"Allow access to your direct messages\"** off, and create it."_s,
        u"3. Copy the password (it looks like `abcd-efgh-ijkl-mnop`) and paste it below together with your handle."_s,
        QString(),
        u"Never use your main Bluesky password here. You can revoke the app password at any time on the same page."_s,
    }.join(u'\n');

    ConnectSpec handoff;
    handoff.tier = PlatformTier::handoff;
    handoff.fields = {ConnectField{u"handle"_s, u"Handle (optional)"_s, FieldKind::text, false,
                                   u"Only used as a label in PELMORA."_s, exampleHandle}};
    handoff.intro = u"No sign-in needed: PELMORA opens the Bluesky composer with your text filled in and you tap **Post** "
                    u"yourself. Media goes through the share sheet on phones."_s;
    return {open, handoff};
}

BlueskyApi BlueskyAdapter::api(AdapterContext& context, QUrl service, std::optional<QString> accessJwt) const
{
    return BlueskyApi(context, std::move(service), std::move(accessJwt), m_options.videoService, m_options.delay);
}

QUrl BlueskyAdapter::parseService(const QString& input) const
{
    QString text = input.trimmed();
    if (text.isEmpty())
        return m_options.defaultService;
    if (!text.contains(u"://"))
        text = u"https://"_s + text;
    const QUrl url(text, QUrl::StrictMode);
    // Plain http only reaches this machine or a test host: an app password never crosses a network unencrypted.
    if (!acceptedScheme(url))
        throw ConnectException(u"Hosting provider must be a web address like "_s + serviceText(m_options.defaultService),
                               u"service"_s);
    QUrl origin;
    origin.setScheme(url.scheme().toLower());
    origin.setHost(url.host());
    origin.setPort(url.port());
    return origin;
}

QUrl BlueskyAdapter::serviceOf(const ConnectedAccount& account) const
{
    if (auto service = serverIn(account, u"service"_s))
        return *service;
    if (auto pds = serverIn(account, u"pds"_s))
        return *pds;
    return m_options.defaultService;
}

SecretMap BlueskyAdapter::sessionSecrets(const BlueskySession& session, const QString& appPassword, const SecretMap& base)
{
    OAuthTokens tokens;
    tokens.accessToken = session.accessJwt;
    tokens.refreshToken = session.refreshJwt;
    tokens.expiresAt = jwtExpiry(session.accessJwt);
    SecretMap secrets = base;
    // An end the new token does not carry must not survive from the old one.
    secrets.remove(u"expires_at"_s);
    secrets = tokens.toSecrets(secrets);
    if (!appPassword.isEmpty())
        secrets.insert(u"app_password"_s, appPassword);
    return secrets;
}

QCoro::Task<ConnectResult> BlueskyAdapter::connect(PlatformTier tier, ConnectInput input, AdapterContext& context)
{
    const DateTime now = context.clock()();
    if (tier == PlatformTier::handoff) {
        const QString handle = cleanHandle(input.value(u"handle"_s));
        ConnectedAccount account;
        account.platformId = u"bluesky"_s;
        account.tier = PlatformTier::handoff;
        account.id = u"bluesky:handoff:"_s + (handle.isEmpty() ? u"default"_s : handle);
        account.displayName = handle.isEmpty() ? u"Bluesky (hand-off)"_s : QString(u"@"_s + handle + u" (hand-off)"_s);
        if (!handle.isEmpty()) {
            account.handle = u"@"_s + handle;
            account.profileUrl = webApp + u"/profile/"_s + handle;
        }
        account.createdAt = now;
        account.enabled = true;
        co_return ConnectResult{account, {}};
    }
    if (tier != PlatformTier::openApi)
        throw ConnectException(u"Bluesky does not support the "_s + tierLabel(tier) + u" tier"_s);

    const QString identifier = cleanHandle(input.value(u"identifier"_s));
    if (identifier.isEmpty())
        throw ConnectException(u"Enter your Bluesky handle"_s, u"identifier"_s);
    const QString password = input.value(u"app_password"_s).trimmed();
    if (password.isEmpty())
        throw ConnectException(u"Enter an app password"_s, u"app_password"_s);
    static const QRegularExpression appPasswordPattern(u"^[a-z0-9]{4}-[a-z0-9]{4}-[a-z0-9]{4}-[a-z0-9]{4}$"_s,
                                                       QRegularExpression::CaseInsensitiveOption);
    if (!appPasswordPattern.match(password).hasMatch())
        throw ConnectException(u"That does not look like an app password (xxxx-xxxx-xxxx-xxxx). Create one at "_s + webApp
                                   + u" > Settings > Privacy and security > App passwords; never enter your main password."_s,
                               u"app_password"_s);
    const QUrl service = parseService(input.value(u"service"_s));
    context.progress(u"Signing in to Bluesky"_s);

    std::optional<BlueskySession> session;
    try {
        session = co_await BlueskyApi::createSession(context, service, identifier, password);
    } catch (const HttpFailure& failure) {
        throw connectError(failure, context.clock()());
    } catch (const JsonReadException& malformed) {
        throw ConnectException(u"Unexpected answer from "_s + serviceText(service) + u": "_s + malformed.message());
    }
    if (session->active == false)
        throw ConnectException(u"This Bluesky account is "_s + session->status.value_or(u"not active"_s) + u" and cannot post."_s);

    // A server named by the DID document is used only when it can be reached safely.
    const QUrl pds = session->pds && acceptedScheme(*session->pds) ? *session->pds : service;
    auto client = api(context, pds, session->accessJwt);
    const Json profile = co_await client.getProfile(session->did);
    const QString name = profile.contains("displayName") && profile["displayName"].is_string()
        ? profile["displayName"].get<QString>().trimmed()
        : QString();

    ConnectedAccount account;
    account.id = u"bluesky:"_s + session->did;
    account.platformId = u"bluesky"_s;
    account.tier = PlatformTier::openApi;
    account.displayName = name.isEmpty() ? QString(u"@"_s + session->handle) : QString(name + u" (@"_s + session->handle + u")"_s);
    account.handle = u"@"_s + session->handle;
    if (profile.contains("avatar") && profile["avatar"].is_string())
        account.avatarUrl = profile["avatar"].get<QString>();
    account.profileUrl = webApp + u"/profile/"_s + session->handle;
    account.createdAt = now;
    account.config = {{"did", session->did}, {"handle", session->handle}, {"pds", serviceText(pds)},
                      {"service", serviceText(service)}};
    account.enabled = true;
    co_return ConnectResult{account, sessionSecrets(*session, password)};
}

QCoro::Task<void> BlueskyAdapter::disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const QString refresh = secrets.value(u"refresh_token"_s);
    if (account.tier != PlatformTier::openApi || refresh.isEmpty())
        co_return;
    std::exception_ptr failure;
    try {
        const QUrl service = serviceOf(account);
        auto client = api(context, service);
        co_await client.deleteSession(service, refresh);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        context.log().warn(u"Bluesky deleteSession failed"_s, failure);
}

SignInPolicy BlueskyAdapter::signInPolicyFor(const ConnectedAccount& account) const
{
    return SignInPolicies::bluesky(account);
}

QCoro::Task<std::optional<SecretMap>> BlueskyAdapter::refreshSecrets(ConnectedAccount account, SecretMap secrets,
                                                                     AdapterContext& context)
{
    if (account.tier != PlatformTier::openApi)
        co_return std::nullopt;
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    if (tokens) {
        const auto expiry = tokens->expiresAt ? tokens->expiresAt : jwtExpiry(tokens->accessToken);
        if (!expiry)
            co_return std::nullopt;
        if (!(context.clock()().toUtc() + std::chrono::seconds(300) > *expiry))
            co_return std::nullopt;
    }
    const QUrl service = serviceOf(account);
    const QString refresh = secrets.value(u"refresh_token"_s);
    if (tokens && !refresh.isEmpty()) {
        context.log().debug(u"Refreshing Bluesky session for "_s + account.displayName);
        try {
            const BlueskySession session = co_await BlueskyApi::refreshSession(context, service, refresh);
            co_return sessionSecrets(session, secrets.value(u"app_password"_s), secrets);
        } catch (const HttpFailure& failure) {
            const PublishError error = mapBlueskyFailure(failure, context.clock()());
            // A suspended or deactivated account: signing in again cannot help, and the server may hide why.
            if ((error.kind != PublishErrorKind::auth && error.kind != PublishErrorKind::validation) || error.notAllowed == true)
                throw AdapterException(error);
            const QString why = xrpcErrorCode(failure.response()).value_or(QString::number(failure.response().statusCode));
            context.log().info(u"Bluesky refresh token rejected ("_s + why + u"); signing in again"_s);
        } catch (const JsonReadException& malformed) {
            throw AdapterException(PublishError::of(PublishErrorKind::platform, u"Unexpected refreshSession answer: "_s + malformed.message()));
        }
    }
    SecretMap renewed = co_await relogin(account, secrets, service, context);
    co_return renewed;
}

QCoro::Task<SecretMap> BlueskyAdapter::relogin(ConnectedAccount account, SecretMap secrets, QUrl service,
                                               AdapterContext& context)
{
    QString identifier = account.configString(u"did"_s);
    if (identifier.isEmpty())
        identifier = account.configString(u"handle"_s);
    const QString password = secrets.value(u"app_password"_s);
    if (identifier.isEmpty() || password.isEmpty())
        throw AdapterException(PublishError::of(PublishErrorKind::auth, u"Your Bluesky session expired. Reconnect the account."_s));
    try {
        const BlueskySession session = co_await BlueskyApi::createSession(context, service, identifier, password);
        co_return sessionSecrets(session, password, secrets);
    } catch (const HttpFailure& failure) {
        const PublishError error = mapBlueskyFailure(failure, context.clock()());
        if (error.notAllowed == true)
            throw AdapterException(error);
        if (failure.response().statusCode != 401 && error.kind != PublishErrorKind::auth)
            throw AdapterException(error);
        PublishError revoked = PublishError::of(PublishErrorKind::auth,
                                       u"Bluesky no longer accepts the app password (revoked?). Create a new one and reconnect the account."_s);
        revoked.statusCode = failure.response().statusCode;
        revoked.raw = failure.response().body();
        throw AdapterException(revoked);
    } catch (const JsonReadException& malformed) {
        throw AdapterException(PublishError::of(PublishErrorKind::platform, u"Unexpected createSession answer: "_s + malformed.message()));
    }
}

QCoro::Task<std::optional<SignInServerRead>> BlueskyAdapter::readSignIn(ConnectedAccount, SecretMap secrets,
                                                                        AdapterContext& context)
{
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    if (!tokens)
        co_return std::nullopt;
    const auto expiry = jwtExpiry(tokens->accessToken);
    if (!expiry)
        co_return std::nullopt;
    SignInServerRead read;
    read.readAt = context.clock()();
    read.accessExpiresAt = expiry;
    read.isValid = true;
    co_return read;
}

ValidationIssues BlueskyAdapter::validate(const PostVariant& variant, const ConnectedAccount& account) const
{
    ValidationIssues issues = PlatformAdapter::validate(variant, account);
    // The shared check's size issues say the same in bytes, in its place and order.
    const auto isSize = [](const ValidationIssue& issue) { return issue.code == u"media.image_too_large"; };
    if (const auto first = std::find_if(issues.cbegin(), issues.cend(), isSize); first != issues.cend()) {
        const IssueSeverity severity = first->severity;
        const std::optional<QString> field = first->field;
        qsizetype at = first - issues.cbegin();
        issues.removeIf(isSize);
        for (const MediaAttachment& m : variant.media)
            if (m.isImage() && m.sizeBytes > imageByteLimit)
                issues.insert(at++, {severity, u"media.image_too_large"_s, imageTooLarge(m, m.sizeBytes), field});
    }
    const QStringList parts = partsOf(variant);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const qint64 bytes = TextCounter::utf8Bytes(parts[i]);
        if (bytes > textByteLimit) {
            const QString subject = parts.size() > 1 ? u"Part %1"_s.arg(i + 1) : u"Text"_s;
            issues.append({IssueSeverity::error, u"bluesky.text_bytes"_s,
                           subject + u" is %1 bytes; Bluesky allows %2 UTF-8 bytes per post"_s.arg(bytes).arg(textByteLimit),
                           u"text"_s});
        }
        for (const QString& tag : BlueskyRichText::overlongTags(parts[i])) {
            const QString shown = tag.size() > 20 ? tag.left(20) + u'…' : tag;
            issues.append({IssueSeverity::warning, u"bluesky.tag_too_long"_s,
                           u"#"_s + shown + u" is longer than 64 characters and will not be clickable"_s, u"text"_s});
        }
    }
    if (variant.visibility != Visibility::public_)
        issues.append({IssueSeverity::warning, u"bluesky.always_public"_s,
                       u"Bluesky has no private or followers-only posts; this will be public"_s, u"text"_s});
    if (variant.contentWarning && !variant.contentWarning->trimmed().isEmpty())
        issues.append({IssueSeverity::warning, u"bluesky.no_cw"_s,
                       u"Bluesky has no content-warning text; only media can carry an adult/graphic label"_s, u"text"_s});
    if (variant.sensitive && !hasMedia(variant))
        issues.append({IssueSeverity::info, u"bluesky.label_media_only"_s,
                       u"Bluesky content labels only apply to images and video"_s, u"media"_s});
    if (const auto label = textOption(variant, "bluesky.selfLabel"); label && !selfLabels.contains(*label))
        issues.append({IssueSeverity::error, u"bluesky.bad_label"_s,
                       u"Unknown Bluesky label \""_s + *label + u"\"; use one of "_s + selfLabels.join(u", "_s), u"media"_s});
    if (hasMedia(variant) && cardLink(variant))
        issues.append({IssueSeverity::info, u"bluesky.no_link_card"_s,
                       u"A Bluesky post holds one attachment, so the link stays a plain link without a preview card"_s,
                       u"link"_s});
    if (account.tier == PlatformTier::handoff && hasMedia(variant))
        issues.append({IssueSeverity::info, u"bluesky.handoff_media"_s,
                       u"The Bluesky compose link cannot carry media; attach it in the composer or use the share sheet"_s,
                       u"media"_s});
    return issues;
}

ProgressShape BlueskyAdapter::progressShape(const PostVariant& variant) const
{
    const bool video = std::any_of(variant.media.begin(), variant.media.end(), [](const MediaAttachment& m) { return m.isVideo(); });
    return ProgressShape::forVariant(variant, video ? ProgressFamily::waitReported : ProgressFamily::direct);
}

QCoro::Task<PublishResult> BlueskyAdapter::publish(PostVariant variant, ConnectedAccount account, SecretMap secrets,
                                                   AdapterContext& context)
{
    if (account.tier != PlatformTier::openApi)
        co_return PublishResult::failure(PublishError::of(PublishErrorKind::unsupported, u"This Bluesky account is set up for hand-off only"_s));
    co_return co_await publishPosts(variant, account, secrets, context);
}

const NetworkErrors& BlueskyAdapter::networkErrors() const
{
    return blueskyErrors();
}

QCoro::Task<std::optional<Json>> BlueskyAdapter::mediaEmbed(MediaList media, BlueskyApi& client, QString did,
                                                            AdapterContext& context)
{
    const auto video = std::find_if(media.begin(), media.end(), [](const MediaAttachment& m) { return m.isVideo(); });
    if (video != media.end()) {
        const MediaAttachment item = *video;
        context.uploading(item, u"Uploading video to Bluesky"_s);
        const QByteArray bytes = co_await context.readMedia(item);
        if (bytes.size() > videoByteLimit)
            throw AdapterException(PublishError::of(PublishErrorKind::validation,
                                           u"%1 is %2 bytes; Bluesky videos are limited to %3 bytes"_s
                                               .arg(item.fileName.value_or(item.id)).arg(bytes.size()).arg(videoByteLimit)));
        const QString name = videoNameOf(item);
        const Json blob = co_await client.uploadVideo(bytes, did, name);
        Json embed = {{"$type", "app.bsky.embed.video"}, {"video", blob}};
        if (item.altText && !item.altText->isEmpty())
            embed["alt"] = *item.altText;
        if (const Json aspect = aspectOf(item); !aspect.is_null())
            embed["aspectRatio"] = aspect;
        co_return embed;
    }
    Json images = Json::array();
    for (qsizetype i = 0; i < media.size(); ++i) {
        const MediaAttachment item = media[i];
        context.uploading(item, u"Uploading image %1 of %2 to Bluesky"_s.arg(i + 1).arg(media.size()));
        const QByteArray bytes = co_await context.readMedia(item);
        if (bytes.size() > imageByteLimit)
            throw AdapterException(PublishError::of(PublishErrorKind::validation,
                                           imageTooLarge(item, bytes.size()) + u". Resize or compress it and try again."_s));
        const QString type = item.mimeType;
        const Json blob = co_await client.uploadBlob(bytes, type);
        Json entry = {{"alt", item.altText.value_or(QString())}, {"image", blob}};
        if (const Json aspect = aspectOf(item); !aspect.is_null())
            entry["aspectRatio"] = aspect;
        images.push_back(entry);
    }
    co_return Json{{"$type", "app.bsky.embed.images"}, {"images", images}};
}

QCoro::Task<std::optional<Json>> BlueskyAdapter::linkCardEmbed(PostVariant variant, ConnectedAccount account,
                                                               BlueskyApi& client, AdapterContext& context)
{
    const auto chosen = flagOption(variant.extra, "bluesky.linkCard");
    const auto accountDefault = flagOption(account.config, "bluesky.linkCard");
    if (chosen.value_or(accountDefault.value_or(true)) == false)
        co_return std::nullopt;
    const auto link = cardLink(variant);
    if (!link)
        co_return std::nullopt;
    context.progress(u"Building link preview"_s);
    const QUrl page = *link;
    const auto preview = co_await client.fetchLinkPreview(page);
    if (!preview) {
        context.log().info(u"Bluesky: no preview data for "_s + link->toString() + u"; posting without a link card"_s);
        co_return std::nullopt;
    }
    std::optional<Json> thumb;
    if (preview->image) {
        const QUrl image = *preview->image;
        std::optional<int> failedStatus;
        try {
            thumb = co_await client.uploadThumb(image);
        } catch (const HttpFailure& failure) {
            failedStatus = failure.response().statusCode;
        }
        if (failedStatus)
            context.log().warn(u"Bluesky: link-card image upload failed (%1); posting the card without it"_s.arg(*failedStatus));
    }
    Json external = {{"uri", preview->url}, {"title", preview->title}, {"description", preview->description}};
    if (thumb)
        external["thumb"] = *thumb;
    co_return Json{{"$type", "app.bsky.embed.external"}, {"external", external}};
}

QCoro::Task<PublishResult> BlueskyAdapter::publishPosts(PostVariant variant, ConnectedAccount account, SecretMap secrets,
                                                        AdapterContext& context)
{
    const QString did = account.configString(u"did"_s);
    const auto pds = serverIn(account, u"pds"_s);
    if (did.isEmpty() || !pds)
        co_return PublishResult::failure(PublishError::of(PublishErrorKind::configuration,
                                                 u"This Bluesky account is missing its server details; reconnect it"_s));
    const QString access = secrets.value(u"access_token"_s);
    if (access.isEmpty())
        co_return PublishResult::failure(PublishError::of(PublishErrorKind::auth, u"Not signed in to Bluesky; reconnect the account"_s));
    const ValidationIssues problems = errors(validate(variant, account));
    if (!problems.isEmpty()) {
        QStringList messages;
        for (const ValidationIssue& issue : problems)
            messages << issue.message;
        co_return PublishResult::failure(PublishError::of(PublishErrorKind::validation, messages.join(u"; "_s)));
    }

    auto client = api(context, *pds, access);
    const QStringList parts = partsOf(variant);
    const int n = static_cast<int>(parts.size());
    const int k = static_cast<int>(std::min<qsizetype>(variant.postedThreadIds.size(), n));

    // Every upload happens before the first post, so that a failed upload leaves nothing half made.
    QList<std::optional<Json>> embeds;
    for (int i = 0; i < n; ++i) {
        std::optional<Json> embed;
        const MediaList media = variant.mediaOfPart(i);
        if (i < k) {
        } else if (!media.isEmpty()) {
            embed = co_await mediaEmbed(media, client, did, context);
        } else if (i == 0) {
            embed = co_await linkCardEmbed(variant, account, client, context);
        }
        embeds.append(embed);
    }

    QHash<QString, QString> dids;
    QSet<QString> asked;
    for (int i = 0; i < n; ++i) {
        for (const QString& handle : BlueskyRichText::mentionedHandles(parts[i])) {
            if (asked.contains(handle))
                continue;
            asked.insert(handle);
            const auto resolved = co_await client.resolveHandle(handle);
            if (resolved)
                dids.insert(handle, *resolved);
            else
                context.log().info(u"Bluesky: @"_s + handle + u" does not resolve; leaving it as plain text"_s);
        }
    }

    const auto lang = langOf(variant);
    const auto label = hasMedia(variant) ? selfLabelOf(variant) : std::nullopt;

    QStringList posted = variant.postedThreadIds.mid(0, k);
    std::optional<StrongRef> root;
    std::optional<StrongRef> parent;
    if (k >= 1) {
        const QString first = posted.first();
        root = co_await client.getPostRef(first);
        if (k >= 2) {
            const QString last = posted.last();
            parent = co_await client.getPostRef(last);
        } else {
            parent = root;
        }
    }

    const auto partial = [&](const PublishError& error) {
        const PublishError rewritten = error.asResumableThread(posted, n);
        PublishResult::PartialDetails details;
        details.threadRemoteIds = posted;
        details.resumable = true;
        return PublishResult::partialFailure(rewritten, posted.first(), webUrlOf(account, posted.first()), details);
    };

    const std::optional<CreateAttempt>& attempt = context.attempt();
    for (int i = k; i < n; ++i) {
        // Within an attempt, part i has the same key and time on every try, whatever part a retry starts at.
        std::optional<RecordStamp> stamp;
        if (attempt)
            stamp = recordStampOf(*attempt, context.livePostCount(), i);
        Json record = {{"$type", "app.bsky.feed.post"}, {"text", parts[i]},
                       {"createdAt", stamp ? stamp->createdAt : context.clock()().toUtc().toIso8601()}};
        if (lang)
            record["langs"] = Json::array({*lang});
        const Json facets = BlueskyRichText::facets(parts[i], dids);
        if (!facets.empty())
            record["facets"] = facets;
        if (embeds[i])
            record["embed"] = *embeds[i];
        if (label && (i == 0 || !variant.mediaOfPart(i).isEmpty()))
            record["labels"] = {{"$type", "com.atproto.label.defs#selfLabels"}, {"values", Json::array({{{"val", *label}}})}};
        if (root && parent)
            record["reply"] = {{"root", root->toJson()}, {"parent", parent->toJson()}};

        const QString step = n == 1 ? u"Posting to Bluesky"_s : u"Posting part %1 of %2 to Bluesky"_s.arg(i + 1).arg(n);
        const std::optional<QString> rkey = stamp ? std::optional<QString>(stamp->rkey) : std::nullopt;
        const auto call = [&client, did, record, rkey]() { return client.createPost(did, record, rkey); };
        std::exception_ptr failure;
        std::optional<StrongRef> made;
        try {
            made = co_await context.creating(step, call);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && posted.isEmpty())
            std::rethrow_exception(failure);
        if (failure)
            co_return partial(describeFailure(failure, blueskyErrors(), {descriptor().name}, context.clock()()));
        posted.append(made->uri);
        if (!root)
            root = made;
        parent = made;
    }

    PublishResult::OkDetails details;
    details.remoteUrl = webUrlOf(account, posted.first());
    if (n > 1)
        details.threadRemoteIds = posted;
    co_return PublishResult::ok(context.clock()(), posted.first(), details);
}

std::optional<HandoffPlan> BlueskyAdapter::buildHandoff(const PostVariant& variant, const ConnectedAccount&) const
{
    const QStringList parts = partsOf(variant);
    const bool media = hasMedia(variant);
    const bool thread = parts.size() > 1;
    HandoffPlan plan;
    plan.platformId = u"bluesky"_s;
    const QUrl compose(webApp + u"/intent/compose?text="_s + QString::fromLatin1(QUrl::toPercentEncoding(parts.first())));
    plan.composeUri = compose;
    plan.extensionUri = compose;
    plan.copyText = thread ? parts.join(u"\n\n"_s) : parts.first();
    plan.shareText = variant.text;
    plan.media = variant.media;
    plan.androidPackage = androidPackage;
    plan.appUrl = u"bluesky://"_s;
    plan.webUrl = webApp;
    plan.method = media ? HandoffMethod::shareSheet : HandoffMethod::webIntent;
    if (media)
        plan.note = u"The Bluesky compose link cannot carry images or video. On a phone, pick Bluesky in the share sheet; "
                    u"on desktop, attach the files in the composer yourself."_s;
    QStringList steps;
    if (media) {
        steps = {u"1. Share the media to **Bluesky** from the share sheet (or open the composer on desktop)."_s,
                 u"2. If the text is missing, paste it (it is on your clipboard)."_s,
                 u"3. Check the images or video, add alt text, and tap **Post**."_s};
    } else {
        steps = {u"1. The Bluesky composer opens with your text filled in (sign in if asked)."_s,
                 u"2. Check the text and tap **Post**."_s};
        if (thread)
            steps << u"3. Only the first part is prefilled; reply to your post with the rest (copied to your clipboard)."_s;
    }
    plan.instructions = steps.join(u'\n');
    QStringList extras;
    if (media)
        extras << u"your images or video"_s;
    if (thread)
        extras << u"the other %1 posts of the thread"_s.arg(parts.size() - 1);
    if (extras.isEmpty()) {
        plan.extensionInstructions = u"1. The Bluesky composer opens with your text filled in (sign in if asked).\n"
                                     u"2. Check the text and select **Post**."_s;
    } else {
        plan.extensionInstructions =
            u"1. The Bluesky composer opens with your text filled in (sign in if asked), and the PELMORA browser extension adds "_s
            + extras.join(u" and "_s) + u".\n2. Check the post"_s + (media ? u", add alt text"_s : QString()) + u" and select **"_s
            + (thread ? u"Post all"_s : u"Post"_s) + u"**."_s;
    }
    return plan;
}

} // namespace pelmora
