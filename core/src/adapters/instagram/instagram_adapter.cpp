/*
 * Connects Instagram accounts, keeps their tokens alive and checks posts before they go out. An
 * API account starts from a pasted token or from a browser sign-in, which swaps a code for a short
 * token and that for a long-lived one; both ways then ask Instagram whose token it is. A hand-off
 * account is made from a typed name alone, without a request. The secrets written at sign-in,
 * above all the expiry and the time of the last refresh, are what the later renewal uses to decide
 * whether a new token is due. Times come from the adapter's own clock.
 */
#include "adapters/instagram/instagram_adapter.h"

#include "adapters/instagram/instagram_family.h"

#include "adapters/answer_reader.h"
#include "adapters/browser_sign_in.h"
#include "auth/oauth2.h"
#include "auth/sign_in_policies.h"
#include "model/post_placement.h"
#include "text/rules_validator.h"
#include "util/uuid.h"

#include <QUrlQuery>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

// 5,184,000 seconds are 60 days of 86,400 seconds, the span the expiry message below also names.
// It stands in when Instagram grants a token without saying how long it lasts.
constexpr std::chrono::seconds assumedLifetime { 5'184'000 };

} // namespace

PhotoFit InstagramAdapter::photoFit(const ConnectedAccount& account, const PostVariant& variant) const
{
    // The tier matters as well as the post, so the same post can be fitted differently for the API
    // and for hand-off.
    return InstagramRules::photoFit(account.tier, variant);
}

InstagramApi InstagramAdapter::api(AdapterContext& context) const
{
    // Each call makes a new client for the given context; only the hosts and the delay are shared
    // between them.
    return InstagramApi(context, m_hosts, m_delay);
}

ValidationIssues InstagramAdapter::validate(const PostVariant& variant, const ConnectedAccount& account) const
{
    // The rules are built on the first call and kept, as they do not depend on the account or the
    // post.
    static const QList<ValidationRule> rules = instagramFamily().rules;
    const PlatformDescriptor& d = descriptor();
    return validatePlacements(variant, [&](const PostVariant& form) {
        // The general checks against the descriptor run first, and their issues are handed to
        // Instagram's own rules. The account's tier goes into the general checks because limits
        // can differ by tier.
        return validateRules(rules, { form, account, d }, RulesValidator::validate(form, d, account.tier));
    });
}

// ---- connecting ----

QString InstagramAdapter::extractCode(const QUrl& returned, const AuthorizationRequest& request)
{
    // Nothing in the returned address is used until its state has been matched to the request, so
    // an answer to some other sign-in is refused here.
    const std::optional<TextPairs> checked = stateCheckedParams(returned, request);
    if (!checked)
        throw ConnectException(QStringLiteral("The sign-in response did not match this request; try again"));
    // In a map the last value wins if a parameter is repeated.
    QMap<QString, QString> params;
    for (const auto& [key, value] : *checked)
        params.insert(key, value);
    // A refusal is looked for before the code, so the person learns why it failed instead of that
    // the code is missing. The most telling text available is used: the description, then the
    // reason, then the bare error. With only error=access_denied the message ends in
    // "access_denied".
    if (const QString error = params.value(QStringLiteral("error")); !error.isEmpty()) {
        if (params.value(QStringLiteral("error_reason")) == u"user_denied")
            throw ConnectException(QStringLiteral("You declined the Instagram permissions"));
        QString reason = params.value(QStringLiteral("error_description"));
        if (reason.isEmpty())
            reason = params.value(QStringLiteral("error_reason"));
        if (reason.isEmpty())
            reason = error;
        throw ConnectException(QStringLiteral("Instagram refused the sign-in: ") + reason);
    }
    QString code = params.value(QStringLiteral("code")).trimmed();
    // Instagram appends "#_" to the redirect address, and it is not part of the code: "AQBx#_"
    // becomes "AQBx". The empty test comes after this, so a value of only "#_" is refused too.
    if (code.endsWith(QStringLiteral("#_")))
        code.chop(2);
    if (code.isEmpty())
        throw ConnectException(QStringLiteral("The address you pasted contains no Instagram code"));
    return code;
}

SecretMap InstagramAdapter::tokenSecrets(
    const QString& token, std::optional<std::chrono::seconds> lifetime, const DateTime& at, SecretMap base) const
{
    // The old expiry is removed first. Without this, a token of unknown lifetime would inherit the
    // date of the token it replaces.
    base.remove(QStringLiteral("expires_at"));
    OAuthTokens tokens;
    tokens.accessToken = token;
    tokens.tokenType = QStringLiteral("Bearer");
    if (lifetime)
        tokens.expiresAt = at.add(*lifetime);
    SecretMap out = tokens.toSecrets(base);
    // `refreshSecrets` measures the token's age from this time. For a pasted token it is the time
    // of pasting, since its real age is not known.
    out.insert(QStringLiteral("refreshed_at"), at.toTimestamp());
    return out;
}

SecretMap InstagramAdapter::renewedSecrets(
    const QString& token, std::optional<std::chrono::seconds> lifetime, const DateTime& at, SecretMap base) const
{
    SecretMap out = tokenSecrets(token, lifetime.value_or(assumedLifetime), at, std::move(base));
    // Always leaves an expiry, unlike `tokenSecrets` alone, and records where it came from:
    // "serverReported" for a lifetime Instagram gave, "computed" for the assumed 60 days.
    out.insert(
        QStringLiteral("expires_at_source"), lifetime ? QStringLiteral("serverReported") : QStringLiteral("computed"));
    return out;
}

// Takes `config` by reference and writes to it after a wait, so the caller must keep it alive
// until the task is done; `connect` does so by awaiting it at once. Nothing is written if the
// sign-in fails or the publishing permission is refused.
QCoro::Task<InstagramLongToken> InstagramAdapter::oauth(ConnectInput input, AdapterContext& context, Json& config) const
{
    const QString appId = input.value(QStringLiteral("app_id")).trimmed();
    if (appId.isEmpty())
        throw ConnectException(
            QStringLiteral("Enter your Instagram app ID (or paste an access token instead)"), QStringLiteral("app_id"));
    const QString appSecret = input.value(QStringLiteral("app_secret")).trimmed();
    if (appSecret.isEmpty())
        throw ConnectException(QStringLiteral("Enter your Instagram app secret"), QStringLiteral("app_secret"));
    const QUrl wanted = httpsRedirect(input.value(QStringLiteral("redirect_uri")).trimmed(), fixedRedirect,
        QStringLiteral("Instagram only accepts https:// redirect URIs"));
    const auto broker = browserFor(context);
    // This one address is used both for the approval page and for the code exchange, because OAuth
    // requires the two to match.
    const QUrl redirect = broker->chooseRedirectUri(false, false, wanted);
    const OAuth2Client client = ownAppClient(instagramAuthorizeUrl(m_hosts), instagramTokenUrl(m_hosts), appId,
        appSecret, { QStringLiteral("instagram_business_basic"), QStringLiteral("instagram_business_content_publish") },
        QStringLiteral(","));
    const AuthorizationRequest request = client.buildAuthorizationUrl(redirect);
    context.progress(QStringLiteral("Waiting for you to approve PELMORA on Instagram…"));
    const QUrl returned = co_await broker->authorize(request.url, redirect);
    const QString code = extractCode(returned, request);
    context.progress(QStringLiteral("Exchanging the Instagram code for a token…"));
    InstagramApi client2 = api(context);
    const InstagramShortToken shortToken = co_await client2.exchangeCode(appId, appSecret, code, redirect);
    // An empty permission list is let through, as it only means that Instagram did not say. A list
    // that lacks publishing stops here, before an account is made that could not post.
    if (!shortToken.permissions.isEmpty()
        && !shortToken.permissions.contains(QStringLiteral("instagram_business_content_publish")))
        throw ConnectException(QStringLiteral("Instagram did not grant permission to publish. Connect again and keep "
                                              "\"Publish content\" switched on."));
    config["appId"] = toStd(appId);
    config["redirectUri"] = toStd(redirect.toString());
    co_return co_await client2.exchangeLongLived(shortToken.token, appSecret);
}

QCoro::Task<ConnectResult> InstagramAdapter::connect(PlatformTier tier, ConnectInput input, AdapterContext& context)
{
    const DateTime now = m_clock();
    if (tier == PlatformTier::handoff) {
        // "@ana" and "ana" both give the handle "@ana" and a profile address ending in "ana/".
        // With no name the account gets a general label and has neither handle nor address.
        QString name = input.value(QStringLiteral("username")).trimmed();
        if (name.startsWith(u'@'))
            name.remove(0, 1);
        ConnectedAccount account;
        // The random part lets several hand-off accounts exist side by side, even with the same
        // name. An API account takes its id from the Instagram profile instead, so connecting it
        // again gives the same id.
        account.id = QStringLiteral("instagram-handoff-") + uuidV4();
        account.platformId = descriptor().id;
        account.tier = PlatformTier::handoff;
        account.displayName = name.isEmpty() ? QStringLiteral("Instagram (hand-off)") : u'@' + name;
        account.createdAt = now;
        account.config = Json::object();
        if (!name.isEmpty()) {
            account.handle = u'@' + name;
            account.profileUrl = descriptor().homepage + name + u'/';
            account.config["username"] = toStd(name);
        }
        co_return ConnectResult { account, {} };
    }
    if (tier != PlatformTier::byokApi)
        throw ConnectException(QStringLiteral("Instagram does not support \"") + tierLabel(tier) + u'"');

    // A pasted token takes precedence: when there is one, the app ID and secret are not looked at.
    const QString pasted = input.value(QStringLiteral("access_token")).trimmed();
    Json config = Json::object();
    SecretMap secrets;
    // Failures of either way of signing in, and of the profile request, are held here and reworded
    // in one place below.
    std::exception_ptr failure;
    InstagramProfile profile;
    try {
        if (!pasted.isEmpty()) {
            // A pasted token comes without a lifetime, so no expiry is stored and `refreshSecrets`
            // treats it as unknown.
            secrets = tokenSecrets(pasted, std::nullopt, now, {});
            config["tokenSource"] = "dashboard";
        } else {
            const InstagramLongToken token = co_await oauth(input, context, config);
            secrets = renewedSecrets(token.token, token.lifetime, m_clock(), {});
            config["tokenSource"] = "oauth";
        }
        InstagramApi client = api(context);
        // This request proves that the token works and also supplies the id and the name the
        // account is built from.
        profile = co_await client.me(secrets.value(QStringLiteral("access_token")));
    } catch (const AdapterException&) {
        failure = std::current_exception();
    } catch (const OAuthException&) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const AdapterException& e) {
            // With a pasted token the error is tied to that field and says how to get a new one.
            // After a browser sign-in there is no field to correct, so only the message is passed
            // on.
            if (!pasted.isEmpty())
                throw ConnectException(
                    e.error().message + QStringLiteral(". Generate a new token for your account and paste all of it."),
                    QStringLiteral("access_token"));
            throw ConnectException(e.error().message);
        } catch (const OAuthException& e) {
            throw ConnectException(QStringLiteral("Instagram sign-in failed: ")
                + e.description().value_or(e.error().value_or(e.message())));
        }
    }
    // The comparison ignores case, and a missing type is accepted: only a type that is given and
    // is not one of the three professional ones is refused.
    const QString type = profile.accountType.value_or(QString()).toUpper();
    if (!type.isEmpty() && type != u"BUSINESS" && type != u"MEDIA_CREATOR" && type != u"CREATOR")
        throw ConnectException(QStringLiteral(
            "This is a personal Instagram account. Switch it to a professional account (free, in the Instagram app) or "
            "connect it with Hand-off instead."));
    ConnectedAccount account;
    account.id = QStringLiteral("instagram-") + profile.id;
    account.platformId = descriptor().id;
    account.tier = PlatformTier::byokApi;
    // The name "Ana" with the username "ana" shows as "Ana (@ana)"; without a name it is "@ana".
    // Both branches are made QString explicitly so that they have one type.
    account.displayName = profile.name && !profile.name->isEmpty()
        ? QString(*profile.name + QStringLiteral(" (@") + profile.username + u')')
        : QString(u'@' + profile.username);
    account.handle = u'@' + profile.username;
    account.avatarUrl = profile.pictureUrl;
    account.profileUrl = descriptor().homepage + profile.username + u'/';
    account.createdAt = now;
    config["igUserId"] = toStd(profile.id);
    config["username"] = toStd(profile.username);
    if (profile.accountType)
        config["accountType"] = toStd(*profile.accountType);
    account.config = std::move(config);
    co_return ConnectResult { account, secrets };
}

// ---- sign-in lifetime ----

QCoro::Task<std::optional<SecretMap>> InstagramAdapter::refreshSecrets(
    ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    // Hand-off accounts hold no token, so there is nothing to renew. No value as the result means
    // that the stored secrets stay as they are.
    if (account.tier != PlatformTier::byokApi)
        co_return std::nullopt;
    const QString token = secrets.value(QStringLiteral("access_token"));
    if (token.isEmpty())
        throw AdapterException(PublishError::of(
            PublishErrorKind::auth, QStringLiteral("No Instagram token stored; reconnect the account")));
    const DateTime now = m_clock();
    const auto expires = DateTime::tryParse(secrets.value(QStringLiteral("expires_at")));
    // A token that expires exactly now already counts as expired. An unknown expiry passes, and
    // Instagram decides at the next request.
    if (expires && !(*expires > now))
        throw AdapterException(PublishError::of(PublishErrorKind::auth,
            QStringLiteral(
                "Your Instagram token expired (they last 60 days unless refreshed); reconnect the account")));
    std::optional<std::chrono::microseconds> since;
    if (const auto at = DateTime::tryParse(secrets.value(QStringLiteral("refreshed_at"))))
        since = std::chrono::microseconds(now.microsecondsSinceEpoch() - at->microsecondsSinceEpoch());
    const bool soon = expires && *expires < now.add(std::chrono::hours(24 * 7));
    // With no known refresh time a renewal is due at once. Under 24 hours it is not due, whatever
    // the expiry. From 24 hours to 7 days it is due only if the token ends within a week or its
    // end is unknown, and from 7 days on it is due regardless. Refreshed 3 days ago with 50 days
    // left: not due; with 5 days left: due.
    const bool due
        = !since || (*since >= std::chrono::hours(24) && (*since >= std::chrono::hours(24 * 7) || soon || !expires));
    if (!due)
        co_return std::nullopt;
    context.progress(QStringLiteral("Refreshing the Instagram token…"));
    InstagramApi client = api(context);
    std::optional<InstagramLongToken> renewed;
    try {
        renewed = co_await client.refresh(token);
    } catch (const AdapterException& e) {
        // Only a refusal of the sign-in itself is passed on, as the person must then reconnect.
        // Other adapter errors are logged and the current token, which has not expired as far as
        // is known, stays in use until a later try.
        if (e.error().kind == PublishErrorKind::auth)
            throw;
        context.log().warn(
            QStringLiteral("Instagram token refresh failed; keeping the current token: ") + e.error().message);
    }
    if (!renewed)
        co_return std::nullopt;
    // The old secrets are the base, so entries other than the token's own survive the renewal. The
    // clock is read again because time passed during the request.
    co_return renewedSecrets(renewed->token, renewed->lifetime, m_clock(), secrets);
}

QCoro::Task<std::optional<SecretMap>> InstagramAdapter::renewSignInNow(
    ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const DateTime now = m_clock();
    // A token refreshed less than 24 hours ago is left alone, the same minimum age that
    // `refreshSecrets` applies.
    if (const auto at = DateTime::tryParse(secrets.value(QStringLiteral("refreshed_at")));
        at && *at > now.add(-std::chrono::hours(24)))
        co_return std::nullopt;
    // Sets the last refresh back 7 days, which makes the renewal due whatever the expiry. The
    // change is made in this call's copy: a successful renewal writes the real time over it, and
    // otherwise the copy is not returned, so the false time does not reach the caller.
    secrets.insert(QStringLiteral("refreshed_at"), now.add(-std::chrono::hours(24 * 7)).toTimestamp());
    co_return co_await refreshSecrets(std::move(account), std::move(secrets), context);
}

// ---- hand-off ----

} // namespace pelmora
