// The TikTok adapter's accounts: the hand-off account, the browser sign-in of the person's own developer
// app (TikTok's "client_key", a hexadecimal PKCE challenge, loopback redirects only), the token renewal,
// the revocation on disconnect, the checks a post gets and the hand-off to TikTok's app or TikTok Studio.

#include "adapters/tiktok/tiktok_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/browser_sign_in.h"
#include "adapters/failure_funnel.h"
#include "adapters/handoff_recipe.h"
#include "util/uuid.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace pelmora {

namespace {

using K = PublishErrorKind;
using namespace std::chrono_literals;

const QString noToken = QStringLiteral("No TikTok token stored; reconnect the account");
// Ten minutes, shared by refreshSecrets and renewsEarly so that both agree on when a token is
// close to its end.
constexpr std::chrono::seconds renewalWindow { 600 };

// The accepted spellings for a post's privacy level; tiktokChecks compares exactly, case included.
const QStringList privacyLevels = { QStringLiteral("PUBLIC_TO_EVERYONE"), QStringLiteral("MUTUAL_FOLLOW_FRIENDS"),
    QStringLiteral("FOLLOWER_OF_CREATOR"), QStringLiteral("SELF_ONLY") };

// True when a known side lies outside 360 to 4096, both ends allowed: 360 passes and 359 does not.
// An unknown size counts as in range, so missing metadata does not block a post.
bool outOfRange(const std::optional<int>& side)
{
    return side && (*side < 360 || *side > 4096);
}

/// The reason of a refused sign-in: its description, else its error code, else its sentence.
QString reasonOf(const OAuthException& refusal)
{
    if (refusal.description() && !refusal.description()->isEmpty())
        return *refusal.description();
    if (refusal.error() && !refusal.error()->isEmpty())
        return *refusal.error();
    return refusal.message();
}

// The stored end of the refresh token, or nothing when none was stored. Both callers treat a
// missing end as not yet over and let the renewal go ahead.
std::optional<DateTime> refreshEnd(const SecretMap& secrets)
{
    const auto it = secrets.constFind(QStringLiteral("refresh_expires_at"));
    if (it == secrets.cend())
        return std::nullopt;
    return DateTime::tryParse(*it);
}

} // namespace

const QString TikTokAdapter::androidPackage = QStringLiteral("com.zhiliaoapp.musically");

TikTokAdapter::TikTokAdapter(std::chrono::milliseconds pollInterval, int maxPolls)
    : m_pollInterval(pollInterval)
    , m_maxPolls(maxPolls)
{ }

// Gives each publishing attempt a key of its own, so "abc" becomes "pendingPublish.abc".
QString TikTokAdapter::pendingKey(const QString& attemptKey)
{
    return QStringLiteral("pendingPublish.") + attemptKey;
}

bool TikTokAdapter::isLoopback(const QUrl& redirect)
{
    const QString scheme = redirect.scheme();
    const QString host = redirect.host();
    return (scheme == u"http" || scheme == u"https") && (host == u"127.0.0.1" || host == u"localhost")
        && redirect.port() != -1;
}

// Fills a client with the configured endpoints and the person's own app credentials. Connecting
// uses it for the sign-in and the token address; renewal takes just the token address from it.
OAuth2Client TikTokAdapter::oauthClient(const QString& clientKey, const QString& secret) const
{
    const TikTokEndpoints endpoints = TikTokEndpoints::at(m_hosts.hosts);
    OAuth2Client client = signInClient(m_hosts.signIn, endpoints.authorize, endpoints.token);
    client.clientId = clientKey;
    client.clientSecret = secret;
    return client;
}

// ---- connecting ----

QCoro::Task<ConnectResult> TikTokAdapter::connectApi(ConnectInput input, AdapterContext& context)
{
    // Both inputs are read before the browser opens, so that a missing one is noticed before the
    // person goes through the approval.
    const QString clientKey
        = requiredInput(input, QStringLiteral("client_key"), QStringLiteral("Enter the client key of your TikTok app"));
    const QString secret = requiredInput(
        input, QStringLiteral("client_secret"), QStringLiteral("Enter the client secret of your TikTok app"));
    const auto broker = browserFor(context);
    const QUrl redirect = broker->chooseRedirectUri(false, true, std::nullopt);
    // Checked before the authorization request is built, because a redirect TikTok will not accept
    // would otherwise come to light only in the browser.
    if (!isLoopback(redirect))
        throw ConnectException(
            QStringLiteral("TikTok only accepts http://127.0.0.1:PORT redirects for apps like PELMORA (got ")
            + redirect.toString() + QStringLiteral("). Connect this account from PELMORA on Windows or macOS."));

    const OAuth2Client oauth = oauthClient(clientKey, secret);
    const AuthorizationRequest request
        = buildTikTokAuthorizationRequest(clientKey, redirect, oauth.authorizationEndpoint);
    context.progress(QStringLiteral("Waiting for you to approve PELMORA in the browser"));
    const QUrl returned = co_await broker->authorize(request.url, redirect, 300s);
    QString code;
    try {
        // The request is passed along with the returned address so that the answer is read against
        // the sign-in that was started.
        code = oauth.extractCode(returned, request);
    } catch (const OAuthException& refusal) {
        throw ConnectException(QStringLiteral("TikTok sign-in failed: ") + reasonOf(refusal));
    }

    const DateTime now = m_clock();
    // The form is built by hand because TikTok names the app "client_key". The redirect must be
    // the same one the authorization used, and the verifier is the counterpart of the challenge
    // sent with it.
    const TextPairs form { { QStringLiteral("client_key"), clientKey }, { QStringLiteral("client_secret"), secret },
        { QStringLiteral("code"), code }, { QStringLiteral("grant_type"), QStringLiteral("authorization_code") },
        { QStringLiteral("redirect_uri"), redirect.toString() },
        { QStringLiteral("code_verifier"), request.pkce ? request.pkce->verifier : QString() } };
    const QUrl tokenEndpoint = oauth.tokenEndpoint;
    const TikTokHosts hosts = m_hosts.hosts;
    OAuthTokens tokens;
    Json user = Json::object();
    AdapterContext* ctx = &context;
    // Token exchange and profile reading form one step, so a failure in either ends the connection
    // before an account is built. tokens and user are captured by reference and filled in here;
    // they live in this coroutine, which awaits the step.
    const auto signIn = [ctx, tokenEndpoint, form, now, hosts, &tokens, &user]() -> QCoro::Task<void> {
        tokens = co_await TikTokApi::tokenRequest(*ctx, tokenEndpoint, form, now);
        ctx->progress(QStringLiteral("Reading your TikTok profile"));
        TikTokApi api(*ctx, hosts, tokens.accessToken);
        const Json data
            = co_await api.call(QStringLiteral("GET"), api.endpoints().userInfo, QStringLiteral("TikTok user info"));
        user = answer::object(data, "user");
    };
    if (const auto failure = co_await bestEffort(signIn)) {
        // An adapter failure is passed on as a ConnectException with its message; anything else is
        // rethrown unchanged.
        if (const auto decided = failureOf<AdapterException>(failure.error))
            throw ConnectException(decided->error().message);
        std::rethrow_exception(failure.error);
    }

    // The profile's id comes first, then the one in the token answer. If both lack it, openId
    // stays empty and is left out of the account's config below.
    const QString openId = answer::nonEmptyText(user, "open_id")
                               .value_or(answer::nonEmptyText(tokens.raw, "open_id").value_or(QString()));
    ConnectedAccount account;
    account.id = uuidV4();
    account.platformId = descriptor().id;
    account.tier = PlatformTier::byokApi;
    account.displayName = answer::nonEmptyText(user, "display_name").value_or(QStringLiteral("TikTok"));
    account.avatarUrl = answer::nonEmptyText(user, "avatar_url");
    account.createdAt = now;
    // The client key goes into the account's config and the client secret into the secrets.
    // refreshSecrets and disconnect need both and look for them in these two places.
    account.config = Json { { "clientKey", toStd(clientKey) } };
    if (!openId.isEmpty())
        account.config["openId"] = toStd(openId);
    account.enabled = true;
    // The client secret goes in as the base of the stored secrets, because later renewals and the
    // revocation cannot be made without it.
    const SecretMap base { { QStringLiteral("client_secret"), secret } };
    co_return ConnectResult { account, tiktokTokensToSecrets(tokens, base, now) };
}

// ---- sign-in lifetime ----

QCoro::Task<std::optional<SecretMap>> TikTokAdapter::refreshSecrets(
    ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    if (account.tier != PlatformTier::byokApi)
        co_return std::nullopt;
    const OAuthTokens tokens = storedTokens(secrets, noToken);
    const DateTime now = m_clock();
    // At 12:00:00 a token ending at 12:10:00 is renewed and one ending at 12:10:01 is left alone.
    // A token without a known end is left alone too.
    if (!tokens.expiresAt || *tokens.expiresAt > now + renewalWindow)
        co_return std::nullopt;
    const auto refreshEndsAt = refreshEnd(secrets);
    // A refresh token that ends exactly now already counts as over, and the request is not
    // attempted.
    if (!tokens.refreshToken || tokens.refreshToken->isEmpty() || (refreshEndsAt && *refreshEndsAt <= now))
        throw AdapterException(
            PublishError::of(K::auth, QStringLiteral("TikTok sign-in expired; reconnect the account")));
    const QString clientKey = account.configString(QStringLiteral("clientKey"));
    const QString secret = secrets.value(QStringLiteral("client_secret"));
    if (clientKey.isEmpty() || secret.isEmpty())
        throw AdapterException(
            PublishError::of(K::auth, QStringLiteral("TikTok client key/secret missing; reconnect the account")));
    context.log().info(QStringLiteral("Refreshing TikTok access token"));
    const TextPairs form { { QStringLiteral("client_key"), clientKey }, { QStringLiteral("client_secret"), secret },
        { QStringLiteral("grant_type"), QStringLiteral("refresh_token") },
        { QStringLiteral("refresh_token"), *tokens.refreshToken } };
    const OAuthTokens renewed
        = co_await TikTokApi::tokenRequest(context, oauthClient(clientKey, secret).tokenEndpoint, form, now);
    // The old secrets serve as the base here, in the place where connectApi hands over the client
    // secret.
    co_return tiktokTokensToSecrets(renewed, secrets, now);
}

// Tells whether a token that still works could be renewed now. It asks the same questions as
// refreshSecrets but answers false where that method would throw, so the two must be changed
// together.
bool TikTokAdapter::renewsEarly(const ConnectedAccount& account, const SecretMap& secrets, const DateTime& now) const
{
    if (account.tier != PlatformTier::byokApi)
        return false;
    const auto tokens = OAuthTokens::fromSecrets(secrets);
    // A token already past its end is not early, so the answer is false, although refreshSecrets
    // would still try to renew it.
    if (!tokens || tokens->isExpired(now) || !tokens->expiresAt || *tokens->expiresAt > now + renewalWindow)
        return false;
    if (!tokens->refreshToken || tokens->refreshToken->isEmpty())
        return false;
    if (const auto end = refreshEnd(secrets); end && *end <= now)
        return false;
    return !account.configString(QStringLiteral("clientKey")).isEmpty()
        && !secrets.value(QStringLiteral("client_secret")).isEmpty();
}

// Asks TikTok to revoke the access token. Without the token or the app's credentials there is
// nothing to send, and hand-off accounts leave at once.
QCoro::Task<void> TikTokAdapter::disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const QString token = secrets.value(QStringLiteral("access_token"));
    const QString secret = secrets.value(QStringLiteral("client_secret"));
    const QString clientKey = account.configString(QStringLiteral("clientKey"));
    if (account.tier != PlatformTier::byokApi || token.isEmpty() || secret.isEmpty() || clientKey.isEmpty())
        co_return;
    const QUrl revoke = TikTokEndpoints::at(m_hosts.hosts).revoke;
    const TextPairs form { { QStringLiteral("client_key"), clientKey }, { QStringLiteral("client_secret"), secret },
        { QStringLiteral("token"), token } };
    AdapterContext* ctx = &context;
    const auto step = [ctx, revoke, form]() -> QCoro::Task<void> { co_await TikTokApi::revoke(*ctx, revoke, form); };
    // A failed or cancelled revocation ends as a warning in the log, so it does not keep the
    // person from disconnecting.
    if (const auto failure = co_await bestEffort(step, OnCancel::swallow))
        context.log().warn(QStringLiteral("TikTok token revoke failed: ") + errorText(failure.error), failure.error);
}

// ---- checks ----

void tiktokChecks(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    const ConnectedAccount& account = scene.account;
    const bool hasVideo
        = std::any_of(variant.media.cbegin(), variant.media.cend(), [](const auto& m) { return m.isVideo(); });
    // Each video out of range adds its own issue, so two such videos give two errors.
    for (const MediaAttachment& m : variant.media)
        if (m.isVideo() && (outOfRange(m.width) || outOfRange(m.height)))
            issues.append(issueOf(IssueSeverity::error, "tiktok.video_resolution",
                QStringLiteral("TikTok needs videos between 360 and 4096 pixels on each side"), "media"));
    if (account.tier != PlatformTier::byokApi)
        return;
    const auto level = variant.extraAs<QString>("privacyLevel");
    if (level && !privacyLevels.contains(*level))
        issues.append(issueOf(IssueSeverity::error, "tiktok.privacy_invalid",
            QStringLiteral("Unknown TikTok privacy level \"") + *level + u'"', "account"));
    // No chosen level is treated like SELF_ONLY, so the notice about private posts and the
    // paid-partnership error cover it as well. An unknown level gets the error above but not this
    // notice.
    if (!level || *level == u"SELF_ONLY") {
        issues.append(issueOf(IssueSeverity::info, "tiktok.private_only",
            QStringLiteral("Posts from an unaudited TikTok app are private (\"Only me\"); your TikTok account must be "
                           "private too"),
            "account"));
        if (variant.extraAs<bool>("brandContent").value_or(false))
            issues.append(issueOf(IssueSeverity::error, "tiktok.branded_private",
                QStringLiteral("TikTok does not allow paid-partnership posts to be private"), "account"));
    }
    if (std::any_of(variant.media.cbegin(), variant.media.cend(), [](const auto& m) { return m.isImage(); }))
        issues.append(issueOf(IssueSeverity::warning, "tiktok.photo_needs_host",
            QStringLiteral("TikTok photo posts need a media host on a domain verified in your TikTok developer app"),
            "media"));
    if (hasVideo && !variant.title.value_or(QString()).trimmed().isEmpty())
        issues.append(issueOf(IssueSeverity::info, "tiktok.title_ignored",
            QStringLiteral("TikTok videos have no separate title; only the caption is used"), "title"));
    // An absent postMode does not equal "draft", so the warning needs the mode to be set and a
    // caption that is more than blanks.
    if (hasVideo && variant.extraAs<QString>("postMode") == QStringLiteral("draft")
        && !variant.text.trimmed().isEmpty())
        issues.append(issueOf(IssueSeverity::warning, "tiktok.draft_no_caption",
            QStringLiteral(
                "TikTok video drafts carry no caption; PELMORA cannot prefill it, type it in the TikTok app"),
            "text"));
}

// ---- hand-off ----

std::optional<HandoffPlan> tiktokHandoff(
    const TikTokSites& sites, const PostVariant& variant, const ConnectedAccount&, const PlatformDescriptor& descriptor)
{
    const QString caption = variant.text.trimmed();
    const bool media = !variant.media.isEmpty();
    // The media test matters because all_of is true for an empty list; without it a post with no
    // media would count as photos and open the photo tab.
    const bool photosOnly
        = media && std::all_of(variant.media.cbegin(), variant.media.cend(), [](const auto& m) { return m.isImage(); });
    const qsizetype count = variant.media.size();
    // Mixed media is worded as video, matching the tab chosen further down. One picture gives
    // "photo" and three give "photos".
    const QString word
        = photosOnly ? (count == 1 ? QStringLiteral("photo") : QStringLiteral("photos")) : QStringLiteral("video");
    // A computer gets the same steps in its own words: no share sheet, no tapping.
    QString steps;
    if (!media) {
        steps = QStringLiteral("1. TikTok posts need a video or photos; add one in PELMORA or in TikTok.\n"
                               "2. Your caption is on the clipboard: paste it into the caption box.\n")
            + handoffWording(QStringLiteral("3. Tap **Post**."), QStringLiteral("3. Click **Post**."));
    } else {
        const QString studio = QStringLiteral("TikTok Studio's ")
            + (photosOnly ? QStringLiteral("photo") : QStringLiteral("video"))
            + QStringLiteral(" upload: use **Save media to Downloads** and drag the ") + word
            + QStringLiteral(" onto it (or click **Select** and pick ")
            + (count == 1 ? QStringLiteral("it") : QStringLiteral("them")) + QStringLiteral(").\n");
        // handoffWording takes two versions of the text, the first covering phones and computers,
        // the second computers alone. The last step reads the same in both, so it is added
        // outside.
        steps = handoffWording(
                    QStringLiteral("1. On a phone pick **TikTok** in the share sheet. On a computer PELMORA opens ")
                        + studio
                        + QStringLiteral("2. Your caption is on the clipboard: click the caption box and press Ctrl+V "
                                         "(⌘V on a Mac; on a phone long-press and paste).\n"),
                    QStringLiteral("1. PELMORA opens ") + studio
                        + QStringLiteral("2. Your caption is on the clipboard: click the caption box and press Ctrl+V "
                                         "(⌘V on a Mac).\n"))
            + QStringLiteral("3. Choose who can watch, then **Post**.");
    }
    // Starts from a copy of the configured web address and replaces path, query and fragment, so
    // scheme and host still follow the configuration.
    QUrl studio = sites.hosts.web;
    studio.setPath(QStringLiteral("/tiktokstudio/upload"));
    studio.setQuery(photosOnly ? QStringLiteral("tab=photo") : QStringLiteral("tab=video"));
    studio.setFragment(QString());

    HandoffPlan plan;
    plan.platformId = descriptor.id;
    plan.instructions = steps;
    // A blank caption leaves both texts unset instead of passing on an empty string.
    if (!caption.isEmpty()) {
        plan.copyText = caption;
        plan.shareText = caption;
    }
    plan.media = variant.media;
    plan.androidPackage = TikTokAdapter::androidPackage;
    plan.appUrl = QStringLiteral("snssdk1233://");
    plan.webUrl = studio.toString(QUrl::FullyEncoded);
    // With no media there is no file to share, so the plan falls back to the manual method.
    plan.method = media ? HandoffMethod::shareSheet : HandoffMethod::manual;
    plan.note = QStringLiteral("TikTok ignores text passed with shared files, so the caption is copied to your "
                               "clipboard. TikTok has no web link that prefills a post.");
    return plan;
}

} // namespace pelmora
