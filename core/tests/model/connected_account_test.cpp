/*
 * Checks how connected accounts are read from JSON, written back, copied and queried, and how
 * subscription details are kept in an account's free-form config. Reading is strict for the
 * account's own keys and compared by full error message, while the subscription readers turn
 * unusable values into defaults. Most tests start from a small valid record and change their own
 * copy, so none depends on another. The round trip test also relies on the content and order of
 * the accounts.json fixture.
 */
#include "model/connected_account.h"

#include "fixtures.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::readFailure;
using testing::readModelFixture;
using testing::rewriteFixtureList;

// Holds just the five keys given here and leaves every other field at its default. Each call
// parses a new account, so tests may change the result freely.
ConnectedAccount sample()
{
    return ConnectedAccount::fromJson(Json::parse(R"({"id": "a1", "platformId": "mastodon", "tier": "handoff",
        "displayName": "Me", "createdAt": "2026-03-05T09:30:00.000Z"})"));
}

TEST(ConnectedAccount, FixtureRoundTripsByteForByte)
{
    const std::string text = readModelFixture(QStringLiteral("accounts.json"));
    // The whole text is compared, so a change in key order, indentation, number form or time stamp
    // precision fails here even if the values stay equal.
    EXPECT_EQ(rewriteFixtureList(text, [](const Json& j) { return ConnectedAccount::fromJson(j).toJson(); }), text);

    const Json list = Json::parse(text);
    // The expectations below describe the first entry, so reordering the fixture breaks them.
    const auto first = ConnectedAccount::fromJson(list[0]);
    EXPECT_TRUE(first.createdAt.isUtc()); // stays as parsed
    // The fraction of the second is part of the check, so a parser that cut or rounded it would
    // fail.
    EXPECT_EQ(first.createdAt, DateTime::utc(2026, 3, 5, 9, 30, 0, 123, 456));
    EXPECT_FALSE(first.enabled);
    // An optional without a value never equals 30, so this checks presence and value at once. A
    // name with no override gives no value instead of 0.
    EXPECT_EQ(first.quotaOverride(QStringLiteral("mastodon.media_per_hour")), 30);
    EXPECT_FALSE(first.quotaOverride(QStringLiteral("other")).has_value());
    EXPECT_EQ(first.toString(), QStringLiteral("ConnectedAccount(mastodon:Léa on the harbour, openApi)"));
}

TEST(ConnectedAccount, MissingOptionalKeysTakeTheirDefaults)
{
    // For optional keys null means the same as a missing key. The unknown key "extra" is ignored.
    const auto a = ConnectedAccount::fromJson(Json::parse(R"({"id": "a1", "platformId": "mastodon",
        "tier": "webSession", "displayName": "Me", "createdAt": "2026-03-05T09:30:00.000Z",
        "handle": null, "config": null, "quotaOverrides": null, "enabled": null, "extra": 1})"));
    EXPECT_TRUE(a.enabled);
    EXPECT_FALSE(a.handle.has_value());
    EXPECT_TRUE(a.config.empty());
    EXPECT_TRUE(a.quotaOverrides.isEmpty());
    // Defaults are written out for "config", "quotaOverrides" and "enabled", but a handle without
    // a value gets no key at all. "extra" does not survive the rewrite.
    EXPECT_EQ(encodeJson(a.toJson()),
        "{\n  \"id\": \"a1\",\n  \"platformId\": \"mastodon\",\n  \"tier\": \"webSession\",\n"
        "  \"displayName\": \"Me\",\n  \"createdAt\": \"2026-03-05T09:30:00.000Z\",\n  \"config\": {},\n"
        "  \"quotaOverrides\": {},\n  \"enabled\": true\n}");
}

TEST(ConnectedAccount, BadRecordsFailNamingTheAccountAndKey)
{
    // Has neither braces nor an "id", so each row can omit the id, give it a wrong type or append
    // further keys after it.
    const std::string base
        = R"("platformId": "x", "tier": "openApi", "displayName": "D", "createdAt": "2026-01-01T00:00:00Z")";
    struct Case {
        // Owns its text because many rows are built by joining strings; a plain pointer into such
        // a temporary would dangle once the table is built.
        std::string json;
        const char* message;
    };
    // The message can name the account only once its id has been read as text: a missing id or the
    // id 3 gives "an account", later failures give "the account \"a1\"". The quota
    // 18446744073709551615 is 2^64 - 1, beyond the signed 64-bit range, and is reported as too
    // large instead of wrapping to -1. As with tags, 10.0 is not a whole number.
    const Case cases[] = {
        { "{" + base + "}", "Could not read an account: the key \"id\" is missing." },
        { R"({"id": 3, )" + base + "}",
            "Could not read an account: the key \"id\" must be text, but it is a whole number." },
        { R"({"id": "a1", "platformId": "x", "tier": "premium", "displayName": "D", "createdAt": "2026-01-01T00:00:00Z"})",
            "Could not read the account \"a1\": the key \"tier\" has the unknown value \"premium\" (expected one of: "
            "openApi, byokApi, handoff, webSession)." },
        { R"({"id": "a1", "platformId": "x", "displayName": "D", "createdAt": "2026-01-01T00:00:00Z"})",
            "Could not read the account \"a1\": the key \"tier\" is missing." },
        { R"({"id": "a1", "platformId": "x", "tier": "openApi", "displayName": "D", "createdAt": "soon"})",
            "Could not read the account \"a1\": the key \"createdAt\" holds \"soon\", which is not a time stamp." },
        { R"({"id": "a1", )" + base + R"(, "quotaOverrides": {"x.posts": "10"}})",
            "Could not read the account \"a1\": the key \"quotaOverrides\" must hold only whole numbers, but its entry "
            "\"x.posts\" is text." },
        { R"({"id": "a1", )" + base + R"(, "quotaOverrides": {"x.posts": 10.0}})",
            "Could not read the account \"a1\": the key \"quotaOverrides\" must hold only whole numbers, but its entry "
            "\"x.posts\" is a number with a fraction." },
        { R"({"id": "a1", )" + base + R"(, "quotaOverrides": {"x.posts": 18446744073709551615}})",
            "Could not read the account \"a1\": the key \"quotaOverrides\" holds a number that is too large under "
            "\"x.posts\"." },
        { R"({"id": "a1", )" + base + R"(, "quotaOverrides": [1]})",
            "Could not read the account \"a1\": the key \"quotaOverrides\" must be an object, but it is a list." },
        { R"({"id": "a1", )" + base + R"(, "config": "server"})",
            "Could not read the account \"a1\": the key \"config\" must be an object, but it is text." },
        { R"({"id": "a1", )" + base + R"(, "enabled": "no"})",
            "Could not read the account \"a1\": the key \"enabled\" must be true or false, but it is text." },
        { R"({"id": "a1", )" + base + R"(, "handle": 5})",
            "Could not read the account \"a1\": the key \"handle\" must be text, but it is a whole number." },
        { "[]", "Could not read an account: it must be an object, but it is a list." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(readFailure([&] { ConnectedAccount::fromJson(Json::parse(c.json)); }), c.message) << c.json;
}

TEST(ConnectedAccount, CopyWithCarriesTheRestAndClearWins)
{
    ConnectedAccount a = sample();
    a.lastError = QStringLiteral("old");
    // A value other than the default, so that a copy which lost the overrides would be noticed
    // below.
    a.quotaOverrides = { { QStringLiteral("q"), 1 } };
    // Fields not named here keep the old account's value. Because a missing lastError means
    // "keep", removing it needs its own flag, and that flag wins here over the new text given
    // beside it. Designated initializers must follow the order in which the members are declared.
    const auto b = a.copyWith({ .displayName = QStringLiteral("New"),
        .enabled = false,
        .lastError = QStringLiteral("new"),
        .clearLastError = true });
    EXPECT_EQ(b.displayName, QStringLiteral("New"));
    EXPECT_FALSE(b.enabled);
    EXPECT_FALSE(b.lastError.has_value());
    EXPECT_EQ(b.id, a.id);
    EXPECT_EQ(b.tier, a.tier);
    EXPECT_EQ(b.quotaOverrides, a.quotaOverrides);
    // Without the clear flag the new error text replaces the old one.
    EXPECT_EQ(a.copyWith({ .lastError = QStringLiteral("new") }).lastError, QStringLiteral("new"));
    EXPECT_EQ(a.copyWith({}), a);
}

TEST(ConnectedAccount, ConfigStringReadsTextOrFallsBackAndRefusesOtherTypes)
{
    ConnectedAccount a = sample();
    a.config = Json::parse(R"({"server": "https://x.example", "none": null, "port": 443})");
    EXPECT_EQ(a.configString(QStringLiteral("server")), QStringLiteral("https://x.example"));
    EXPECT_EQ(a.configString(QStringLiteral("absent")), QString());
    EXPECT_EQ(a.configString(QStringLiteral("absent"), QStringLiteral("fb")), QStringLiteral("fb"));
    // A null setting counts as absent and gives the fallback, which is empty text when the caller
    // passes none.
    EXPECT_EQ(a.configString(QStringLiteral("none"), QStringLiteral("fb")), QStringLiteral("fb"));
    // A value of another type is an error, even with no fallback given: the number 443 is neither
    // turned into "443" nor replaced by empty text.
    EXPECT_EQ(readFailure([&] { a.configString(QStringLiteral("port")); }),
        "Could not read the settings of the account \"a1\": the key \"port\" must be text, but it is a whole number.");
}

TEST(AccountSubscription, ReadsAndWritesThePlanKeys)
{
    struct Case {
        const char* config;
        std::optional<QString> tier;
        SubscriptionSource source;
        std::optional<DateTime> checked;
    };
    // Unusable values never fail here, unlike in configString. A blank or non-text tier gives no
    // tier, and a time that is not text or cannot be parsed gives no time. The source is matched
    // exactly: "detected" is recognised, "Detected" falls back to chosen. A tier is trimmed, so "
    // premium " reads as "premium".
    const Case cases[] = {
        { R"({})", std::nullopt, SubscriptionSource::chosen, std::nullopt },
        { R"({"subscriptionTier": "   "})", std::nullopt, SubscriptionSource::chosen, std::nullopt },
        { R"({"subscriptionTier": " premium "})", QStringLiteral("premium"), SubscriptionSource::chosen, std::nullopt },
        { R"({"subscriptionTier": 3, "subscriptionSource": "Detected"})", std::nullopt, SubscriptionSource::chosen,
            std::nullopt },
        { R"({"subscriptionSource": "detected", "subscriptionCheckedAt": "2026-03-06T10:00:00.000Z"})", std::nullopt,
            SubscriptionSource::detected, DateTime::utc(2026, 3, 6, 10) },
        { R"({"subscriptionCheckedAt": "last week"})", std::nullopt, SubscriptionSource::chosen, std::nullopt },
        { R"({"subscriptionCheckedAt": 17})", std::nullopt, SubscriptionSource::chosen, std::nullopt },
    };
    for (const auto& c : cases) {
        ConnectedAccount a = sample();
        a.config = Json::parse(c.config);
        EXPECT_EQ(AccountSubscription::storedTierId(a), c.tier) << c.config;
        EXPECT_EQ(AccountSubscription::sourceOf(a), c.source) << c.config;
        EXPECT_EQ(AccountSubscription::checkedAt(a), c.checked) << c.config;
    }

    // Passed in as local time so that the expected "10:00:00.000Z" shows the conversion back to
    // UTC. On a machine whose zone is UTC the two forms coincide.
    const DateTime at = DateTime::utc(2026, 3, 6, 10).toLocal();
    EXPECT_EQ(AccountSubscription::entries(QStringLiteral("pro"), at, SubscriptionSource::detected).dump(),
        R"({"subscriptionTier":"pro","subscriptionSource":"detected","subscriptionCheckedAt":"2026-03-06T10:00:00.000Z"})");
    // The check time belongs to a detected plan only, so the time passed here is dropped for a
    // chosen one.
    EXPECT_EQ(AccountSubscription::entries(QStringLiteral("pro"), at, SubscriptionSource::chosen).dump(),
        R"({"subscriptionTier":"pro","subscriptionSource":"chosen"})");
    // With no time the key is left out instead of being written as null.
    EXPECT_EQ(AccountSubscription::entries(QStringLiteral("pro"), std::nullopt, SubscriptionSource::detected).dump(),
        R"({"subscriptionTier":"pro","subscriptionSource":"detected"})");
}

} // namespace
} // namespace pelmora
