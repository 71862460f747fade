#include "auth/sign_in_policies.h"

#include <QUrl>

namespace pelmora::SignInPolicies {

namespace {

using std::chrono::seconds;
constexpr seconds days(long n)
{
    return seconds(n * 86400);
}
constexpr seconds hours(long n)
{
    return seconds(n * 3600);
}

struct Row {
    SignInLimit limit;
    SignInRenewal renewal;
    const char* url;
    std::optional<seconds> lifetime = std::nullopt;
    std::optional<seconds> accessLifetime = std::nullopt;
    bool early = true;
    bool unverified = false;
    bool onUse = false;
    const char* note = nullptr;
};

SignInPolicy make(const Row& r)
{
    SignInPolicy p;
    p.limit = r.limit;
    p.renewal = r.renewal;
    p.documentationUrl = QString::fromUtf8(r.url);
    p.lifetime = r.lifetime;
    p.accessLifetime = r.accessLifetime;
    p.earlyRevocationPossible = r.early;
    p.unverified = r.unverified;
    p.renewsWhenUsed = r.onUse;
    if (r.note)
        p.note = QString::fromUtf8(r.note);
    p.hasConnection = true;
    return p;
}

using L = SignInLimit;
using R = SignInRenewal;

bool isHandoff(const ConnectedAccount& a)
{
    return a.tier == PlatformTier::handoff;
}

// A config value equals a text only when it is a text.
bool configEquals(const ConnectedAccount& a, const char* key, const char* text)
{
    auto it = a.config.find(key);
    return it != a.config.end() && it->is_string() && it->get<std::string>() == text;
}

// The text form of a config value: a text as it is, anything else as its JSON, absence as empty.
QString configText(const ConnectedAccount& a, const char* key)
{
    auto it = a.config.find(key);
    if (it == a.config.end() || it->is_null())
        return {};
    if (it->is_string())
        return toQString(it->get<std::string>());
    return toQString(it->dump());
}

template<typename F> SignInPolicy unlessHandoff(const ConnectedAccount& a, F row)
{
    return isHandoff(a) ? none() : row();
}

#define PELMORA_POLICY(name, ...)                                                                                      \
    SignInPolicy name(const ConnectedAccount& account)                                                                 \
    {                                                                                                                  \
        static const SignInPolicy row = make(Row { __VA_ARGS__ });                                                     \
        return unlessHandoff(account, [] { return row; });                                                             \
    }

} // namespace

const SignInPolicy& none()
{
    static const SignInPolicy policy = [] {
        SignInPolicy p;
        p.limit = SignInLimit::none;
        p.renewal = SignInRenewal::notNeeded;
        p.hasConnection = false;
        return p;
    }();
    return policy;
}

DateTime xKeysEnd()
{
    return DateTime::utc(2027, 1, 31);
}

const SignInPolicy& xKeys()
{
    static const SignInPolicy policy = [] {
        SignInPolicy p = make(Row { L::date, R::never,
            "https://docs.x.com/resources/fundamentals/authentication/oauth-1-0a/obtaining-user-access-tokens",
            std::nullopt, std::nullopt, true, false, false,
            "X stops accepting these keys on that date. Reconnect by browser sign-in before then." });
        p.fixedEnd = xKeysEnd();
        return p;
    }();
    return policy;
}

PELMORA_POLICY(deviantArt, L::date, R::onUse, "https://www.deviantart.com/developers/authentication", days(90),
    hours(1), true, true)
PELMORA_POLICY(dribbble, L::undocumented, R::notNeeded, "https://developer.dribbble.com/v2/oauth/", std::nullopt,
    std::nullopt, true, true)
PELMORA_POLICY(flickr, L::undocumented, R::notNeeded, "https://www.flickr.com/services/api/auth.oauth.html",
    std::nullopt, std::nullopt, true, true)
PELMORA_POLICY(inkbunny, L::idleUnknown, R::never, "https://wiki.inkbunny.net/wiki/API", std::nullopt, std::nullopt,
    true, false, false, "Inkbunny ends the session after several days without use. No date can be known.")
PELMORA_POLICY(emDash, L::none, R::notNeeded,
    "https://github.com/emdash-cms/emdash/blob/main/packages/core/src/api/tokens.ts", std::nullopt, std::nullopt, true,
    false, false, "Unless you gave the token an end date when you made it.")
PELMORA_POLICY(ghost, L::undocumented, R::notNeeded, "https://ghost.org/docs/admin-api/#authentication", std::nullopt,
    std::nullopt, true, true)
PELMORA_POLICY(
    wordPress, L::none, R::notNeeded, "https://developer.wordpress.org/rest-api/reference/application-passwords/")
PELMORA_POLICY(devTo, L::none, R::notNeeded, "https://github.com/forem/forem/blob/main/app/models/api_secret.rb")
PELMORA_POLICY(hashnode, L::undocumented, R::notNeeded, "https://hashnode.com/blog/introducing-hashnode-graphql-api",
    std::nullopt, std::nullopt, true, true)
PELMORA_POLICY(bluesky, L::date, R::credential,
    "https://github.com/bluesky-social/atproto/blob/main/packages/pds/src/account-manager/helpers/auth.ts")
PELMORA_POLICY(discord, L::undocumented, R::notNeeded, "https://discord.com/developers/docs/resources/webhook",
    std::nullopt, std::nullopt, true, true)
PELMORA_POLICY(telegram, L::undocumented, R::notNeeded, "https://core.telegram.org/bots/features", std::nullopt,
    std::nullopt, true, true)
PELMORA_POLICY(facebookFor, L::none, R::notNeeded,
    "https://developers.facebook.com/docs/facebook-login/guides/access-tokens/get-long-lived/", std::nullopt,
    std::nullopt, true, false, false,
    "Meta can still end it: a password change, a removed app, or a Meta app left unused for 90 days.")
PELMORA_POLICY(instagramFor, L::date, R::onUse,
    "https://developers.facebook.com/docs/instagram-platform/reference/refresh_access_token/", days(60), std::nullopt,
    true, false, true)
PELMORA_POLICY(lemmy, L::none, R::notNeeded,
    "https://github.com/LemmyNet/lemmy/blob/main/crates/api_utils/src/claims.rs", std::nullopt, std::nullopt, true,
    false, false, "Logging out or a new password ends it.")
PELMORA_POLICY(linkedInFor, L::date, R::never,
    "https://learn.microsoft.com/en-us/linkedin/shared/authentication/authorization-code-flow", std::nullopt,
    std::nullopt, true, false, false, "Reconnect before it ends to skip the consent screen.")
PELMORA_POLICY(misskey, L::none, R::notNeeded,
    "https://github.com/misskey-dev/misskey/blob/develop/packages/backend/src/models/AccessToken.ts")
PELMORA_POLICY(nostr, L::none, R::notNeeded, "https://github.com/nostr-protocol/nips/blob/master/01.md", std::nullopt,
    std::nullopt, false, false, false, "A key does not expire.")
PELMORA_POLICY(redditFor, L::undocumented, R::onUse, "https://github.com/reddit-archive/reddit/wiki/OAuth2",
    std::nullopt, std::nullopt, true, true)
PELMORA_POLICY(threadsFor, L::date, R::onUse,
    "https://developers.facebook.com/docs/threads/get-started/long-lived-tokens", days(60), std::nullopt, true, false,
    true)
PELMORA_POLICY(tikTokFor, L::date, R::onUse, "https://developers.tiktok.com/doc/oauth-user-access-token-management",
    std::nullopt, std::nullopt, true, true, false, "TikTok sets the date. Its documents give two different lengths.")
PELMORA_POLICY(youTubeFor, L::date, R::onUse, "https://developers.google.com/identity/protocols/oauth2", days(183),
    hours(1), true, false, false, "If your Google app is still in Testing, Google ends the sign-in every 7 days.")

SignInPolicy pixelfed(const ConnectedAccount& account)
{
    static const SignInPolicy token
        = make(Row { L::date, R::never, "https://github.com/laravel/passport/blob/12.x/src/Passport.php", std::nullopt,
            std::nullopt, true, false, false, "Make a new token on your server before then and reconnect with it." });
    static const SignInPolicy oauth
        = make(Row { L::date, R::onUse, "https://github.com/pixelfed/pixelfed/blob/dev/config/instance.php", days(400),
            days(365), true, true, false, "Your server can change these limits." });
    if (isHandoff(account))
        return none();
    return configEquals(account, "authMethod", "token") ? token : oauth;
}

SignInPolicy mastodon(const ConnectedAccount& account)
{
    static const SignInPolicy mastodonRow = make(Row {
        L::none, R::notNeeded, "https://github.com/mastodon/mastodon/blob/main/config/initializers/doorkeeper.rb" });
    static const SignInPolicy gotosocial = make(Row { L::none, R::notNeeded,
        "https://github.com/superseriousbusiness/gotosocial/blob/main/internal/oauth/server.go" });
    static const SignInPolicy pleroma
        = make(Row { L::date, R::onUse, "https://docs.pleroma.social/backend/configuration/cheatsheet/", std::nullopt,
            std::nullopt, true, true, false, "Your server sets how long." });
    static const SignInPolicy akkoma
        = make(Row { L::date, R::onUse, "https://docs.akkoma.dev/stable/configuration/cheatsheet/", std::nullopt,
            std::nullopt, true, true, false, "Your server sets how long." });
    static const SignInPolicy mitra = make(Row { L::date, R::never,
        "https://codeberg.org/silverpill/mitra/src/branch/main/CHANGELOG.md", std::nullopt, std::nullopt, true, true });
    static const SignInPolicy other = make(Row { L::undocumented, R::notNeeded,
        "https://github.com/friendica/friendica/blob/develop/src/Module/OAuth/Token.php", std::nullopt, std::nullopt,
        true, true, false, "Your server decides." });
    if (isHandoff(account))
        return none();
    const QString software = configText(account, "software").toLower();
    if (software == QStringLiteral("mastodon"))
        return mastodonRow;
    if (software == QStringLiteral("gotosocial"))
        return gotosocial;
    if (software == QStringLiteral("pleroma"))
        return pleroma;
    if (software == QStringLiteral("akkoma"))
        return akkoma;
    if (software == QStringLiteral("mitra"))
        return mitra;
    return other;
}

SignInPolicy writeFreely(const ConnectedAccount& account)
{
    static const SignInPolicy hosted = make(Row { L::undocumented, R::notNeeded,
        "https://developers.write.as/docs/api/", std::nullopt, std::nullopt, true, true });
    static const SignInPolicy own
        = make(Row { L::none, R::notNeeded, "https://github.com/writefreely/writefreely/blob/develop/database.go" });
    auto anonymous = account.config.find("anonymous");
    if (anonymous != account.config.end() && anonymous->is_boolean() && anonymous->get<bool>())
        return none();
    if (isHandoff(account))
        return none();
    const QString host = QUrl(configText(account, "instance")).host().toLower();
    return !host.isEmpty() && host == QString::fromLatin1(writeFreelyMainHost) ? hosted : own;
}

SignInPolicy micropub(const ConnectedAccount& account)
{
    static const SignInPolicy indieAuth = make(Row { L::undocumented, R::onUse, "https://indieauth.spec.indieweb.org/",
        std::nullopt, std::nullopt, true, false, false, "Your site decides." });
    static const SignInPolicy token = make(Row { L::undocumented, R::notNeeded,
        "https://micro.blog/docs/api/authentication", std::nullopt, std::nullopt, true, true });
    if (isHandoff(account))
        return none();
    return configEquals(account, "authMethod", "indieauth") ? indieAuth : token;
}

SignInPolicy matrix(const ConnectedAccount& account)
{
    static const SignInPolicy pasted = make(Row { L::undocumented, R::never,
        "https://element-hq.github.io/matrix-authentication-service/reference/configuration.html", std::nullopt,
        std::nullopt, true, true, false, "Your homeserver decides. A token copied from Element may end quickly." });
    static const SignInPolicy password
        = make(Row { L::undocumented, R::onUse, "https://spec.matrix.org/latest/client-server-api/#login", std::nullopt,
            std::nullopt, true, false, false, "Your homeserver decides." });
    if (isHandoff(account))
        return none();
    return configEquals(account, "authMethod", "token") ? pasted : password;
}

SignInPolicy pinterestFor(const ConnectedAccount& account)
{
    static const SignInPolicy sandbox = make(
        Row { L::date, R::never, "https://developers.pinterest.com/docs/dev-tools/sandbox/", std::nullopt, std::nullopt,
            true, false, false, "Generate a new sandbox token on your app's page and reconnect before it ends." });
    static const SignInPolicy standard = make(Row { L::date, R::onUse,
        "https://developers.pinterest.com/docs/getting-started/set-up-authentication-and-authorization/", days(60),
        days(30) });
    if (isHandoff(account))
        return none();
    return configEquals(account, "authMethod", "token") ? sandbox : standard;
}

SignInPolicy tumblr(const ConnectedAccount& account)
{
    static const SignInPolicy oauth1 = make(Row { L::undocumented, R::notNeeded,
        "https://www.tumblr.com/docs/en/api/v2#authentication", std::nullopt, std::nullopt, true, true });
    static const SignInPolicy oauth2 = make(
        Row { L::date, R::onUse, "https://github.com/tumblr/docs/issues/65", days(42), seconds(2520), true, true });
    if (isHandoff(account))
        return none();
    return configEquals(account, "authMode", "oauth1") ? oauth1 : oauth2;
}

SignInPolicy x(const ConnectedAccount& account)
{
    static const SignInPolicy oauth2 = make(Row { L::date, R::onUse,
        "https://docs.x.com/resources/fundamentals/authentication/oauth-1-0a/obtaining-user-access-tokens", days(183),
        hours(2), true, true });
    if (isHandoff(account))
        return none();
    return configEquals(account, "authMode", "oauth1") ? xKeys() : oauth2;
}

} // namespace pelmora::SignInPolicies
