#include "adapters/x/x_adapter.h"

#include "adapters/x/x_family.h"

#include "adapters/answer_reader.h"
#include "adapters/browser_sign_in.h"
#include "adapters/failure_funnel.h"
#include "adapters/family_adapter.h"
#include "auth/sign_in_policies.h"
#include "text/text_counter.h"
#include "text/url_detector.h"
#include "util/uuid.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

bool usesKeys(const ConnectedAccount& account)
{
    return account.configString(QStringLiteral("authMode")) == u"oauth1";
}

const PlatformDescriptor& baseDescriptor()
{
    static const PlatformDescriptor d = xFamily(XHosts {}).descriptor;
    return d;
}

const PlatformDescriptor& descriptorOf(bool paid, bool large)
{
    static const PlatformDescriptor largeD = baseDescriptor().copyWith({ .media = XMediaCapacity::largeMedia() });
    static const PlatformDescriptor paidD = baseDescriptor().copyWith(
        { .media = XSubscription::paidMedia(XMediaCapacity::classicMedia()), .text = xPaidText() });
    static const PlatformDescriptor paidLargeD = baseDescriptor().copyWith(
        { .media = XSubscription::paidMedia(XMediaCapacity::largeMedia()), .text = xPaidText() });
    if (paid)
        return large ? paidLargeD : paidD;
    return large ? largeD : baseDescriptor();
}

QString trimmedInput(const ConnectInput& input, const char* key)
{
    return input.value(QString::fromLatin1(key)).trimmed();
}

/// The four pasted keys; none when all four are empty (the browser sign-in is meant).
std::optional<OAuth1Credentials> pastedKeys(const ConnectInput& input)
{
    const std::array<std::pair<const char*, const char*>, 4> keys
        = { { { "api_key", "API Key" }, { "api_key_secret", "API Key Secret" }, { "access_token", "Access Token" },
            { "access_token_secret", "Access Token Secret" } } };
    QStringList values;
    for (const auto& [key, label] : keys)
        values << trimmedInput(input, key);
    if (std::all_of(values.cbegin(), values.cend(), [](const QString& v) { return v.isEmpty(); }))
        return std::nullopt;
    for (int i = 0; i < 4; ++i)
        if (values[i].isEmpty())
            throw ConnectException(QStringLiteral("Paste the ") + QString::fromLatin1(keys[i].second)
                    + QStringLiteral(" too: the keys only work as a set of four. To sign in with the browser instead, "
                                     "clear all four."),
                QString::fromLatin1(keys[i].first));
    // App-only Bearer Tokens start with a run of one repeated capital letter.
    static const QRegularExpression bearer(QStringLiteral("\\A([A-Z])\\1{9,}"));
    if (bearer.match(values[2]).hasMatch())
        throw ConnectException(
            QStringLiteral("That is the Bearer Token. Paste the Access Token instead (Keys and tokens "
                           "> Access Token and Secret)."),
            QStringLiteral("access_token"));
    return OAuth1Credentials { values[0], values[1], values[2], values[3] };
}

QString oauthHint(const OAuthException& refusal, const QUrl& redirect)
{
    const QString reason = refusal.description().value_or(refusal.error().value_or(refusal.message()));
    const QString probe = (reason + u' ' + refusal.error().value_or(QString())).toLower();
    const QString start = QStringLiteral("X refused the sign-in: ") + reason;
    if (probe.contains(u"redirect") || probe.contains(u"callback"))
        return start + QStringLiteral(". Add ") + redirect.toString()
            + QStringLiteral(" to the Callback URLs of your X app (exact match).");
    if (probe.contains(u"client"))
        return start
            + QStringLiteral(". Check the Client ID, and that the app type is Native App (or paste the Client Secret "
                             "for Web App / Bot apps).");
    return start;
}

/// A profile read while connecting failed: the keys' own sentence for a 401, else X's error.
ConnectException profileRefusal(const std::exception_ptr& failure, const QString& lead, const DateTime& now)
{
    if (const auto refusal = refusalOf(failure))
        return ConnectException(lead + XApi::mapError(*refusal, now).message);
    if (const auto decided = failureOf<AdapterException>(failure))
        return ConnectException(decided->error().message);
    std::rethrow_exception(failure);
}

/// Whether a failure is one a profile read words: a refusal or a decided error.
bool refusedOrDecided(const std::exception_ptr& failure)
{
    return refusalOf(failure) || failedWith<AdapterException>(failure);
}

QString partText(const PostVariant& variant, int index)
{
    return variant.isThread() ? variant.threadParts[index] : variant.text;
}

} // namespace

const QStringList XAdapter::scopes = { QStringLiteral("tweet.read"), QStringLiteral("tweet.write"),
    QStringLiteral("users.read"), QStringLiteral("media.write"), QStringLiteral("offline.access") };

// ---- identity and limits ----

PlatformDescriptor XAdapter::descriptorForAccount(const ConnectedAccount& account) const
{
    return descriptorOf(
        XSubscription::isPaid(subscriptionTierOf(account)), XMediaCapacity::usesLarge(account, m_clock()));
}

ProgressShape XAdapter::progressShape(const PostVariant& variant) const
{
    const bool processed = std::any_of(variant.media.cbegin(), variant.media.cend(),
        [](const MediaAttachment& m) { return m.isVideo() || m.kind() == MediaKind::gif; });
    return ProgressShape::forVariant(variant, processed ? ProgressFamily::waitReported : ProgressFamily::direct);
}

std::optional<SubscriptionPlans> XAdapter::subscriptionPlansFor(PlatformTier tier) const
{
    if (tier == PlatformTier::byokApi)
        return XSubscription::detectedPlans();
    if (tier == PlatformTier::handoff)
        return XSubscription::chosenPlans();
    return std::nullopt;
}

bool XAdapter::canReadSubscriptionTier(const ConnectedAccount& account) const
{
    return account.tier == PlatformTier::byokApi;
}

QCoro::Task<std::optional<SubscriptionTier>> XAdapter::readSubscriptionTier(
    ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier != PlatformTier::byokApi)
        co_return std::nullopt;
    auto client = api(account, secrets, context);
    if (!client)
        throw AdapterException(PublishError::of(
            PublishErrorKind::auth, QStringLiteral("No X sign-in stored for this account; reconnect it")));
    XApi* x = &*client;
    // Named first: GCC 12 destroys a braced temporary twice when the awaited call throws.
    FailureScene scene { QStringLiteral("X") };
    const auto reading = [x]() -> QCoro::Task<XUser> { co_return co_await x->me(); };
    const XUser user = co_await funnelled(xErrors(), std::move(scene), m_clock, reading);
    const auto id = XSubscription::tierIdFromProfile(user.subscriptionType, user.verifiedType);
    co_return id ? XSubscription::detectedPlans().tierWithId(*id) : std::nullopt;
}

// ---- the client of an account ----

std::optional<XApi> XAdapter::api(
    const ConnectedAccount& account, const SecretMap& secrets, AdapterContext& context) const
{
    if (usesKeys(account)) {
        auto keys = OAuth1Credentials::fromSecrets(secrets);
        if (!keys)
            return std::nullopt;
        return XApi(context, m_hosts, std::nullopt, OAuth1Signer(*keys, m_clock), m_pollDelay);
    }
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    if (!tokens)
        return std::nullopt;
    return XApi(context, m_hosts, tokens->accessToken, std::nullopt, m_pollDelay);
}

OAuth2Client XAdapter::oauthClient(const QString& clientId, const QString& clientSecret) const
{
    OAuth2Client client;
    client.authorizationEndpoint = XEndpoints::authorize(m_hosts);
    client.tokenEndpoint = XEndpoints::token(m_hosts);
    client.clientId = clientId;
    if (!clientSecret.isEmpty())
        client.clientSecret = clientSecret;
    client.scopes = scopes;
    client.usePkce = true;
    client.clientAuth = clientSecret.isEmpty() ? ClientAuth::body : ClientAuth::basicAndBodyClientId;
    return client;
}

QString XAdapter::postUrl(const QString& handle, const QString& id) const
{
    QUrl url = m_hosts.web;
    url.setPath(handle.isEmpty() ? QString(QStringLiteral("/i/web/status/") + id)
                                 : QString(u'/' + handle + QStringLiteral("/status/") + id));
    return url.toString();
}

// ---- connecting ----

QCoro::Task<ConnectResult> XAdapter::connectApi(ConnectInput input, AdapterContext& context)
{
    if (const auto keys = pastedKeys(input))
        co_return co_await connectKeys(*keys, context);
    co_return co_await connectBrowser(input, context);
}

ConnectedAccount XAdapter::signedInAccount(const XUser& user, Json config) const
{
    const DateTime now = m_clock();
    ConnectedAccount account;
    account.id = QStringLiteral("x-") + user.id;
    account.platformId = descriptor().id;
    account.tier = PlatformTier::byokApi;
    account.displayName = user.name + QStringLiteral(" (@") + user.username + u')';
    account.createdAt = now;
    account.handle = u'@' + user.username;
    account.avatarUrl = user.profileImageUrl;
    QUrl profile = m_hosts.web;
    profile.setPath(u'/' + user.username);
    account.profileUrl = profile.toString();
    config["userId"] = toStd(user.id);
    if (const auto plan = XSubscription::tierIdFromProfile(user.subscriptionType, user.verifiedType)) {
        const Json entries = AccountSubscription::entries(*plan, now, SubscriptionSource::detected);
        for (auto it = entries.begin(); it != entries.end(); ++it)
            config[it.key()] = it.value();
    }
    account.config = std::move(config);
    return account;
}

QCoro::Task<ConnectResult> XAdapter::connectKeys(OAuth1Credentials keys, AdapterContext& context)
{
    XApi client(context, m_hosts, std::nullopt, OAuth1Signer(keys, m_clock), m_pollDelay);
    std::exception_ptr failure;
    XUser user;
    try {
        user = co_await client.me();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !refusedOrDecided(failure))
        std::rethrow_exception(failure);
    if (const auto refusal = refusalOf(failure)) {
        static const ErrorTable refusedKeys = { { .statuses = { 401 } } };
        if (!refusedKeys.match(std::nullopt, refusal->response().statusCode))
            throw ConnectException(QStringLiteral("X refused to read your profile with these keys: ")
                + XApi::mapError(*refusal, m_clock()).message);
        const QString said = XApi::errorMessage(refusal->response().jsonMap()).value_or(QStringLiteral("HTTP 401"));
        throw ConnectException(QStringLiteral("X did not accept the keys (X said: ") + said
            + QStringLiteral("). Copy all four again from Keys and tokens (regenerating a key replaces the old one), "
                             "and check that this device's date and time are right: X refuses signed requests from a "
                             "clock that is off by more than a few minutes."));
    }
    if (const auto decided = failureOf<AdapterException>(failure))
        throw ConnectException(decided->error().message);
    if (const QString level = user.accessLevel.value_or(QString());
        !level.isEmpty() && !level.toLower().contains(u"write"))
        throw ConnectException(QStringLiteral("These keys can only read (X reports \"") + level
                + QStringLiteral(
                    "\"), so PELMORA could not post. In the app's User authentication settings choose "
                    "\"Read and write\", save, then regenerate the Access Token and Secret and paste the new "
                    "pair."),
            QStringLiteral("access_token"));
    const ConnectedAccount account = signedInAccount(user, Json { { "authMode", "oauth1" } });
    co_return ConnectResult { account, keys.toSecrets() };
}

QCoro::Task<ConnectResult> XAdapter::connectBrowser(ConnectInput input, AdapterContext& context)
{
    const QString clientId = trimmedInput(input, "client_id");
    const QString clientSecret = trimmedInput(input, "client_secret");
    if (clientId.isEmpty())
        throw ConnectException(
            QStringLiteral("Paste the four keys (API Key and Secret, Access Token and Secret), or the "
                           "OAuth 2.0 Client ID to sign in with the browser"),
            QStringLiteral("client_id"));
    const auto broker = browserFor(context);
    const QUrl redirect = broker->chooseRedirectUri(true, true, std::nullopt);

    const OAuthTokens tokens
        = co_await codeSignIn(oauthClient(clientId, clientSecret), broker, redirect, oauthHint, context, m_clock);

    context.progress(QStringLiteral("Reading your profile"));
    XApi client(context, m_hosts, tokens.accessToken, std::nullopt, m_pollDelay);
    std::exception_ptr failure;
    XUser user;
    try {
        user = co_await client.me();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !refusedOrDecided(failure))
        std::rethrow_exception(failure);
    if (failure)
        throw profileRefusal(failure, QStringLiteral("Signed in, but X refused to read your profile: "), m_clock());

    Json config = { { "authMode", "oauth2" }, { "clientId", toStd(clientId) } };
    if (!clientSecret.isEmpty())
        config["confidentialClient"] = true;
    const ConnectedAccount account = signedInAccount(user, std::move(config));
    SecretMap base;
    if (!clientSecret.isEmpty())
        base.insert(QStringLiteral("client_secret"), clientSecret);
    co_return ConnectResult { account, tokens.toSecrets(base) };
}

ConnectResult XAdapter::connectHandoff(const ConnectInput& input) const
{
    QString handle = trimmedInput(input, "handle");
    if (handle.startsWith(u'@'))
        handle.remove(0, 1);
    static const QRegularExpression valid(QStringLiteral("\\A[A-Za-z0-9_]{1,15}\\z"));
    if (!handle.isEmpty() && !valid.match(handle).hasMatch())
        throw ConnectException(
            QStringLiteral("X usernames have 1-15 letters, digits or underscores"), QStringLiteral("handle"));
    ConnectedAccount account;
    account.id = QStringLiteral("x-handoff-") + uuidV4();
    account.platformId = descriptor().id;
    account.tier = PlatformTier::handoff;
    account.displayName
        = handle.isEmpty() ? QStringLiteral("X (hand-off)") : u'@' + handle + QStringLiteral(" (hand-off)");
    account.createdAt = m_clock();
    if (!handle.isEmpty()) {
        account.handle = u'@' + handle;
        QUrl profile = m_hosts.web;
        profile.setPath(u'/' + handle);
        account.profileUrl = profile.toString();
    }
    return withChosenSubscription(PlatformTier::handoff, input, ConnectResult { account, {} });
}

// ---- sign-in lifetime ----

bool XAdapter::rotatesRefreshTokensFor(const ConnectedAccount& account) const
{
    return account.tier == PlatformTier::byokApi && !usesKeys(account);
}

QCoro::Task<std::optional<SecretMap>> XAdapter::refreshSecrets(
    ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier != PlatformTier::byokApi || usesKeys(account))
        co_return std::nullopt;
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    const auto refuse = [](const char* message) {
        return AdapterException(PublishError::of(PublishErrorKind::auth, QString::fromUtf8(message)));
    };
    if (!tokens)
        throw refuse("No X sign-in stored for this account; reconnect it");
    if (!tokens->isExpired(m_clock()))
        co_return std::nullopt;
    if (!tokens->refreshToken || tokens->refreshToken->isEmpty())
        throw refuse("The X sign-in expired and cannot be renewed; reconnect the account");
    const QString clientId = account.configString(QStringLiteral("clientId"));
    if (clientId.isEmpty())
        throw refuse("This X account has no Client ID stored; reconnect it");
    context.log().debug(QStringLiteral("Refreshing X access token for ") + account.displayName);
    const OAuth2Client oauth = oauthClient(clientId, secrets.value(QStringLiteral("client_secret")));
    const QString refreshToken = *tokens->refreshToken;
    const OAuthTokens renewed = co_await oauth.refresh(context.http(), m_clock(), refreshToken);
    co_return renewed.toSecrets(secrets);
}

QCoro::Task<void> XAdapter::disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    if (account.tier != PlatformTier::byokApi || usesKeys(account) || !tokens)
        co_return;
    const QString clientId = account.configString(QStringLiteral("clientId"));
    const QString secret = secrets.value(QStringLiteral("client_secret"));
    XApi client(context, m_hosts, std::nullopt, std::nullopt, m_pollDelay);
    const auto revoke
        = [&]() -> QCoro::Task<void> { co_await client.revokeToken(clientId, secret, tokens->accessToken); };
    if (co_await bestEffort(revoke, OnCancel::swallow))
        context.log().warn(QStringLiteral("Could not revoke the X sign-in; it ends when it expires"));
}

// ---- validation ----

void xMediaCapacity(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    const ConnectedAccount& account = scene.account;
    if (variant.media.isEmpty() || xGoesAsArticle(variant))
        return;
    const auto days = XMediaCapacity::daysUntilRetry(account, scene.now);
    if (!days) {
        QList<MediaList> large;
        for (const MediaList& group : variant.mediaGroups())
            if (!XMediaCapacity::fitsClassicPost(group))
                large << group;
        if (large.isEmpty())
            return;
        const QString clause = large.size() == 1
            ? QStringLiteral("these ") + QString::number(large.first().size()) + QStringLiteral(" go in one post")
            : QStringLiteral("each post of the thread carries its own");
        const auto record = XLargeMediaRecord::fromConfig(account);
        const QString twenty = QString::number(XMediaCapacity::largeItems);
        const QString message = record && record->accepted
            ? QString(QStringLiteral("X takes up to ") + twenty
                + QStringLiteral(" photos and videos in one post for this account: ") + clause + u'.')
            : QStringLiteral("X now takes up to ") + twenty + QStringLiteral(" photos and videos in one post: ")
                + clause
                + QStringLiteral(". If X refuses them for this account, PELMORA sends them as a thread right away.");
        issues.append({ IssueSeverity::info, QStringLiteral("x.media_one_post"), message, QStringLiteral("media") });
        return;
    }
    if (XMediaCapacity::fitsClassicPost(variant.media))
        return;
    issues.append({ IssueSeverity::info, QStringLiteral("x.media_thread"),
        QStringLiteral(
            "X refused more than 4 photos, more than one video, or photos with a video, in one post for this "
            "account; sent as a thread. PELMORA tries one post again in ")
            + QString::number(*days) + QStringLiteral(" day") + (*days == 1 ? QString() : QStringLiteral("s")) + u'.',
        QStringLiteral("media") });
}

void xLongPost(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    const auto plan = scene.adapter->subscriptionTierOf(scene.account);
    if (!XSubscription::isPaid(plan))
        return;
    const int parts = variant.isThread() ? static_cast<int>(variant.threadParts.size()) : 1;
    const TextRules rules = baseDescriptor().text;
    for (int i = 0; i < parts; ++i)
        if (TextCounter::count(partText(variant, i), rules) > XAdapter::classicTextLimit) {
            issues.append({ IssueSeverity::info, QStringLiteral("x.long_post"),
                QStringLiteral("One long post: this account has ") + plan->name
                    + QStringLiteral(", which takes up to 25,000 characters. Timelines show the first 280 before "
                                     "\"Show more\"."),
                QStringLiteral("text") });
            return;
        }
}

void xGifAlone(const ValidationScene& scene, ValidationIssues& issues)
{
    if (xGoesAsArticle(scene.variant))
        return;
    for (const MediaList& group : scene.variant.mediaGroups())
        if (group.size() >= 2 && std::any_of(group.cbegin(), group.cend(), [](const MediaAttachment& m) {
                return m.kind() == MediaKind::gif;
            })) {
            issues.append({ IssueSeverity::error, QStringLiteral("x.gif_alone"),
                QStringLiteral("An animated GIF must be the only media in an X post"), QStringLiteral("media") });
            return;
        }
}

void xPhotoBytes(const ValidationScene&, const MediaAttachment& m, ValidationIssues& issues)
{
    if (m.mimeType != u"image/gif" && !m.mimeType.startsWith(u"video/") && !m.mimeType.startsWith(u"audio/")
        && m.sizeBytes > XAdapter::photoLimit)
        issues.append({ IssueSeverity::error, QStringLiteral("media.image_too_large"),
            attachmentName(m) + QStringLiteral(" is over the 5 MB X allows for photos"), QStringLiteral("media") });
}

void xVideoAspect(const ValidationScene&, const MediaAttachment& m, ValidationIssues& issues)
{
    if (!m.isVideo() || !m.width || !m.height || *m.width < 1 || *m.height < 1)
        return;
    const double ratio = static_cast<double>(*m.width) / static_cast<double>(*m.height);
    if (ratio < 1.0 / 3.0 || ratio > 3.0)
        issues.append({ IssueSeverity::warning, QStringLiteral("x.video_aspect"),
            QStringLiteral("X expects videos between 1:3 and 3:1; ") + attachmentName(m)
                + QStringLiteral(" may be refused"),
            QStringLiteral("media") });
}

void xClientId(const ValidationScene& scene, ValidationIssues& issues)
{
    if (!usesKeys(scene.account) && scene.account.configString(QStringLiteral("clientId")).isEmpty())
        issues.append({ IssueSeverity::error, QStringLiteral("account.not_configured"),
            QStringLiteral("This X account has no Client ID; reconnect it"), QStringLiteral("account") });
}

void xLinkCost(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    const int parts = variant.isThread() ? static_cast<int>(variant.threadParts.size()) : 1;
    int linked = 0;
    for (int i = 0; i < parts; ++i)
        if (!UrlDetector::find(partText(variant, i)).isEmpty())
            ++linked;
    if (linked >= 1)
        issues.append({ IssueSeverity::info, QStringLiteral("x.link_cost"),
            QStringLiteral("X charges $0.20 instead of $0.015 for ")
                + (linked == 1 && parts == 1 ? QStringLiteral("a post")
                                             : QString::number(linked) + QStringLiteral(" post(s)"))
                + QStringLiteral(" containing a link"),
            QStringLiteral("text") });
}

} // namespace pelmora
