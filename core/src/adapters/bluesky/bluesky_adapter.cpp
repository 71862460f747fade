// The contract side of the Bluesky adapter: its descriptor and limits, connecting with an app password to a
// hosting provider, and keeping the session alive. Publishing is in bluesky_publish.cpp.

#include "adapters/bluesky/bluesky_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/failure_funnel.h"
#include "auth/jwt.h"
#include "auth/oauth2.h"
#include "auth/sign_in_policies.h"
#include "util/exceptions.h"

#include <QRegularExpression>

#include <exception>

namespace pelmora {

using namespace Qt::StringLiterals;

const QString BlueskyAdapter::webApp = u"https://bsky.app"_s;
const QString BlueskyAdapter::androidPackage = u"xyz.blueskyweb.app"_s;
const QString BlueskyAdapter::exampleHandle = u"alice.bsky.social"_s;

namespace {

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

bool acceptedScheme(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty() && blueskySchemeAllowed(url);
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

/// Signing in: an answer of the wrong shape is "Unexpected answer from <service>: …".
class SignInErrors final : public NetworkErrors {
public:
    PublishError malformed(const std::exception_ptr& error, const FailureScene& scene) const override
    {
        return PublishError::of(PublishErrorKind::platform,
                                u"Unexpected answer from "_s + scene.place() + u": "_s + exceptionMessage(error));
    }
};

/// What a session call gave: the session, or the failure for the step to word.
struct SessionOutcome {
    std::optional<BlueskySession> session;
    std::exception_ptr failure;
};

QCoro::Task<SessionOutcome> outcomeOf(QCoro::Task<BlueskySession> call)
{
    SessionOutcome out;
    try {
        out.session = co_await std::move(call);
    } catch (...) {
        out.failure = std::current_exception();
    }
    co_return out;
}

bool isMalformed(const std::exception_ptr& failure)
{
    return failure && classifyFailure(failure) == FailureClass::malformed;
}

/// A session call of a sign-in renewal that failed without a refusal: an answer of the wrong shape is
/// "Unexpected <call> answer: …"; everything else (a time-out, a transport failure, a cancellation) passes
/// on to the renewal, which words those alike for every network.
[[noreturn]] void throwSessionFailure(const std::exception_ptr& failure, const QString& call)
{
    if (isMalformed(failure))
        throw AdapterException(PublishError::of(PublishErrorKind::platform,
                                                u"Unexpected "_s + call + u" answer: "_s + exceptionMessage(failure)));
    std::rethrow_exception(failure);
}

} // namespace

std::optional<QUrl> BlueskyAdapter::serverIn(const ConnectedAccount& account, const QString& key)
{
    const QUrl url(account.configString(key), QUrl::StrictMode);
    if (acceptedScheme(url))
        return url;
    return std::nullopt;
}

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

    auto signingIn = BlueskyApi::createSession(context, service, identifier, password);
    const SessionOutcome made = co_await outcomeOf(std::move(signingIn));
    if (made.failure) {
        // A time-out or a transport failure passes on to the connect flow, which words it for every network.
        const FailureClass kind = classifyFailure(made.failure);
        if (kind != FailureClass::refused && kind != FailureClass::malformed)
            std::rethrow_exception(made.failure);
        throw connectFailure(made.failure, SignInErrors(), FailureScene{serviceText(service)}, context.clock()(),
                             {.refused = connectError});
    }
    const std::optional<BlueskySession>& session = made.session;
    if (session->active == false)
        throw ConnectException(u"This Bluesky account is "_s + session->status.value_or(u"not active"_s) + u" and cannot post."_s);

    // A server named by the DID document is used only when it can be reached safely.
    const QUrl pds = session->pds && acceptedScheme(*session->pds) ? *session->pds : service;
    auto client = api(context, pds, session->accessJwt);
    const Json profile = co_await client.getProfile(session->did);
    const QString name = answer::text(profile, "displayName").value_or(QString()).trimmed();

    ConnectedAccount account;
    account.id = u"bluesky:"_s + session->did;
    account.platformId = u"bluesky"_s;
    account.tier = PlatformTier::openApi;
    account.displayName = name.isEmpty() ? QString(u"@"_s + session->handle) : QString(name + u" (@"_s + session->handle + u")"_s);
    account.handle = u"@"_s + session->handle;
    account.avatarUrl = answer::text(profile, "avatar");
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
        auto refreshing = BlueskyApi::refreshSession(context, service, refresh);
        const SessionOutcome refreshed = co_await outcomeOf(std::move(refreshing));
        if (refreshed.session)
            co_return sessionSecrets(*refreshed.session, secrets.value(u"app_password"_s), secrets);
        const auto refusal = refusalOf(refreshed.failure);
        if (!refusal)
            throwSessionFailure(refreshed.failure, u"refreshSession"_s);
        const PublishError error = mapBlueskyFailure(*refusal, context.clock()());
        // A suspended or deactivated account: signing in again cannot help, and the server may hide why.
        if ((error.kind != PublishErrorKind::auth && error.kind != PublishErrorKind::validation) || error.notAllowed == true)
            throw AdapterException(error);
        const QString why = xrpcErrorCode(refusal->response()).value_or(QString::number(refusal->response().statusCode));
        context.log().info(u"Bluesky refresh token rejected ("_s + why + u"); signing in again"_s);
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
    auto signingIn = BlueskyApi::createSession(context, service, identifier, password);
    const SessionOutcome made = co_await outcomeOf(std::move(signingIn));
    if (made.session)
        co_return sessionSecrets(*made.session, password, secrets);
    const auto refusal = refusalOf(made.failure);
    if (!refusal)
        throwSessionFailure(made.failure, u"createSession"_s);
    const PublishError error = mapBlueskyFailure(*refusal, context.clock()());
    if (error.notAllowed == true)
        throw AdapterException(error);
    if (refusal->response().statusCode != 401 && error.kind != PublishErrorKind::auth)
        throw AdapterException(error);
    PublishError revoked = PublishError::of(PublishErrorKind::auth,
                                   u"Bluesky no longer accepts the app password (revoked?). Create a new one and reconnect the account."_s);
    revoked.statusCode = refusal->response().statusCode;
    revoked.raw = refusal->body();
    throw AdapterException(revoked);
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

} // namespace pelmora
