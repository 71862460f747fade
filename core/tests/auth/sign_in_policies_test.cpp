#include "auth/sign_in_policies.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using std::chrono::seconds;
using Fn = SignInPolicy (*)(const ConnectedAccount&);

ConnectedAccount account(Json config = Json::object(), PlatformTier tier = PlatformTier::openApi)
{
    ConnectedAccount a;
    a.id = QStringLiteral("a1");
    a.platformId = QStringLiteral("net");
    a.tier = tier;
    a.config = std::move(config);
    return a;
}

constexpr long daySeconds = 86400;

struct Row {
    const char* name;
    Fn fn;
    Json config;
    SignInLimit limit;
    SignInRenewal renewal;
    long lifetime; // seconds, 0 for none
    long accessLifetime;
    bool early;
    bool unverified;
    bool onUse;
    const char* note;
};

using L = SignInLimit;
using R = SignInRenewal;
namespace P = SignInPolicies;

const Json none = Json::object();

// The policies of every network and variant, as the sign-in views and the warnings depend on them.
const Row rows[] = {
    { "deviantArt", P::deviantArt, none, L::date, R::onUse, 90 * daySeconds, 3600, true, true, false, nullptr },
    { "dribbble", P::dribbble, none, L::undocumented, R::notNeeded, 0, 0, true, true, false, nullptr },
    { "flickr", P::flickr, none, L::undocumented, R::notNeeded, 0, 0, true, true, false, nullptr },
    { "inkbunny", P::inkbunny, none, L::idleUnknown, R::never, 0, 0, true, false, false,
        "Inkbunny ends the session after several days without use. No date can be known." },
    { "pixelfed token", P::pixelfed, { { "authMethod", "token" } }, L::date, R::never, 0, 0, true, false, false,
        "Make a new token on your server before then and reconnect with it." },
    { "pixelfed oauth", P::pixelfed, none, L::date, R::onUse, 400 * daySeconds, 365 * daySeconds, true, true, false,
        "Your server can change these limits." },
    { "mastodon", P::mastodon, { { "software", "mastodon" } }, L::none, R::notNeeded, 0, 0, true, false, false,
        nullptr },
    { "gotosocial", P::mastodon, { { "software", "GoToSocial" } }, L::none, R::notNeeded, 0, 0, true, false, false,
        nullptr },
    { "pleroma", P::mastodon, { { "software", "Pleroma" } }, L::date, R::onUse, 0, 0, true, true, false,
        "Your server sets how long." },
    { "akkoma", P::mastodon, { { "software", "akkoma" } }, L::date, R::onUse, 0, 0, true, true, false,
        "Your server sets how long." },
    { "mitra", P::mastodon, { { "software", "mitra" } }, L::date, R::never, 0, 0, true, true, false, nullptr },
    { "mastodon other", P::mastodon, none, L::undocumented, R::notNeeded, 0, 0, true, true, false,
        "Your server decides." },
    { "mastodon number", P::mastodon, { { "software", 4 } }, L::undocumented, R::notNeeded, 0, 0, true, true, false,
        "Your server decides." },
    { "emDash", P::emDash, none, L::none, R::notNeeded, 0, 0, true, false, false,
        "Unless you gave the token an end date when you made it." },
    { "ghost", P::ghost, none, L::undocumented, R::notNeeded, 0, 0, true, true, false, nullptr },
    { "wordPress", P::wordPress, none, L::none, R::notNeeded, 0, 0, true, false, false, nullptr },
    { "writeFreely hosted", P::writeFreely, { { "instance", "https://Write.as/" } }, L::undocumented, R::notNeeded, 0,
        0, true, true, false, nullptr },
    { "writeFreely no scheme", P::writeFreely, { { "instance", "write.as" } }, L::none, R::notNeeded, 0, 0, true, false,
        false, nullptr },
    { "writeFreely own", P::writeFreely, { { "instance", "https://blog.example" }, { "anonymous", "true" } }, L::none,
        R::notNeeded, 0, 0, true, false, false, nullptr },
    { "devTo", P::devTo, none, L::none, R::notNeeded, 0, 0, true, false, false, nullptr },
    { "hashnode", P::hashnode, none, L::undocumented, R::notNeeded, 0, 0, true, true, false, nullptr },
    { "micropub indieauth", P::micropub, { { "authMethod", "indieauth" } }, L::undocumented, R::onUse, 0, 0, true,
        false, false, "Your site decides." },
    { "micropub token", P::micropub, none, L::undocumented, R::notNeeded, 0, 0, true, true, false, nullptr },
    { "bluesky", P::bluesky, none, L::date, R::credential, 0, 0, true, false, false, nullptr },
    { "discord", P::discord, none, L::undocumented, R::notNeeded, 0, 0, true, true, false, nullptr },
    { "matrix token", P::matrix, { { "authMethod", "token" } }, L::undocumented, R::never, 0, 0, true, true, false,
        "Your homeserver decides. A token copied from Element may end quickly." },
    { "matrix password", P::matrix, none, L::undocumented, R::onUse, 0, 0, true, false, false,
        "Your homeserver decides." },
    { "telegram", P::telegram, none, L::undocumented, R::notNeeded, 0, 0, true, true, false, nullptr },
    { "facebook", P::facebookFor, none, L::none, R::notNeeded, 0, 0, true, false, false,
        "Meta can still end it: a password change, a removed app, or a Meta app left unused for 90 days." },
    { "instagram", P::instagramFor, none, L::date, R::onUse, 60 * daySeconds, 0, true, false, true, nullptr },
    { "lemmy", P::lemmy, none, L::none, R::notNeeded, 0, 0, true, false, false,
        "Logging out or a new password ends it." },
    { "linkedIn", P::linkedInFor, none, L::date, R::never, 0, 0, true, false, false,
        "Reconnect before it ends to skip the consent screen." },
    { "misskey", P::misskey, none, L::none, R::notNeeded, 0, 0, true, false, false, nullptr },
    { "nostr", P::nostr, none, L::none, R::notNeeded, 0, 0, false, false, false, "A key does not expire." },
    { "pinterest sandbox", P::pinterestFor, { { "authMethod", "token" } }, L::date, R::never, 0, 0, true, false, false,
        "Generate a new sandbox token on your app's page and reconnect before it ends." },
    { "pinterest", P::pinterestFor, { { "authMethod", 1 } }, L::date, R::onUse, 60 * daySeconds, 30 * daySeconds, true,
        false, false, nullptr },
    { "reddit", P::redditFor, none, L::undocumented, R::onUse, 0, 0, true, true, false, nullptr },
    { "threads", P::threadsFor, none, L::date, R::onUse, 60 * daySeconds, 0, true, false, true, nullptr },
    { "tikTok", P::tikTokFor, none, L::date, R::onUse, 0, 0, true, true, false,
        "TikTok sets the date. Its documents give two different lengths." },
    { "tumblr oauth1", P::tumblr, { { "authMode", "oauth1" } }, L::undocumented, R::notNeeded, 0, 0, true, true, false,
        nullptr },
    { "tumblr oauth2", P::tumblr, none, L::date, R::onUse, 42 * daySeconds, 2520, true, true, false, nullptr },
    { "x keys", P::x, { { "authMode", "oauth1" } }, L::date, R::never, 0, 0, true, false, false,
        "X stops accepting these keys on that date. Reconnect by browser sign-in before then." },
    { "x oauth2", P::x, none, L::date, R::onUse, 183 * daySeconds, 7200, true, true, false, nullptr },
    { "youTube", P::youTubeFor, none, L::date, R::onUse, 183 * daySeconds, 3600, true, false, false,
        "If your Google app is still in Testing, Google ends the sign-in every 7 days." },
};

std::optional<seconds> duration(long s)
{
    return s ? std::optional<seconds>(seconds(s)) : std::nullopt;
}

TEST(SignInPolicies, EveryRowOfTheTable)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SignInPolicy p = row.fn(account(row.config));
        EXPECT_EQ(p.limit, row.limit);
        EXPECT_EQ(p.renewal, row.renewal);
        EXPECT_EQ(p.lifetime, duration(row.lifetime));
        EXPECT_EQ(p.accessLifetime, duration(row.accessLifetime));
        EXPECT_EQ(p.earlyRevocationPossible, row.early);
        EXPECT_EQ(p.unverified, row.unverified);
        EXPECT_EQ(p.renewsWhenUsed, row.onUse);
        EXPECT_EQ(p.note, row.note ? std::optional<QString>(QString::fromUtf8(row.note)) : std::nullopt);
        EXPECT_TRUE(p.hasConnection);
        EXPECT_TRUE(p.documentationUrl && p.documentationUrl->startsWith(QStringLiteral("https://")));
        EXPECT_EQ(p.fixedEnd.has_value(), std::string(row.name) == "x keys");
        // A hand-off account has no sign-in, whatever its configuration.
        EXPECT_EQ(row.fn(account(row.config, PlatformTier::handoff)), SignInPolicies::none());
    }
}

TEST(SignInPolicies, TheNoSignInPolicyAndTheSpecialChoices)
{
    const SignInPolicy& n = SignInPolicies::none();
    EXPECT_FALSE(n.hasConnection);
    EXPECT_EQ(n.limit, SignInLimit::none);
    EXPECT_EQ(n.renewal, SignInRenewal::notNeeded);
    EXPECT_FALSE(n.earlyRevocationPossible || n.unverified || n.renewsWhenUsed);
    EXPECT_EQ(n.documentationUrl, std::nullopt);
    EXPECT_EQ(SignInPolicies::writeFreely(account({ { "anonymous", true } })), n);
    EXPECT_EQ(SignInPolicies::xKeys().fixedEnd, DateTime::utc(2027, 1, 31));
    // Nostr is the only tracked row that the network cannot end early.
    for (const Row& row : rows)
        EXPECT_EQ(row.early, std::string(row.name) != "nostr") << row.name;
}

} // namespace
} // namespace pelmora
