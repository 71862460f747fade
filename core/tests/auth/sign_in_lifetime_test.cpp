#include "auth/sign_in_lifetime.h"
#include "auth/sign_in_policies.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using std::chrono::hours;

const DateTime now = DateTime::utc(2026, 12, 16, 12);
constexpr auto day = hours(24);

QString at(DateTime t)
{
    return t.toTimestamp();
}

SignInPolicy policy(SignInLimit limit = SignInLimit::date, bool onUse = false,
    std::optional<std::chrono::seconds> lifetime = {}, std::optional<std::chrono::seconds> access = {},
    std::optional<DateTime> fixedEnd = {})
{
    SignInPolicy p;
    p.limit = limit;
    p.renewal = SignInRenewal::onUse;
    p.renewsWhenUsed = onUse;
    p.lifetime = lifetime;
    p.accessLifetime = access;
    p.fixedEnd = fixedEnd;
    p.earlyRevocationPossible = true;
    p.unverified = true;
    p.note = QStringLiteral("A note.");
    return p;
}

struct Expect {
    SignInState state;
    std::optional<DateTime> end = std::nullopt;
    SignInDateSource source = SignInDateSource::unknown;
    bool renewsItself = false;
    bool about = false;
    bool hard = false;
    bool credential = false;
};

struct Case {
    const char* name;
    SignInPolicy policy;
    SecretMap keys;
    std::optional<SignInServerRead> read;
    Expect expect;
};

SignInServerRead serverRead(DateTime readAt, std::optional<DateTime> end, std::optional<DateTime> dataEnd = {})
{
    return SignInServerRead { readAt, end, dataEnd, std::nullopt, true };
}

using S = SignInState;
using Src = SignInDateSource;

TEST(DeriveSignInLifetime, CasesOfTheDerivation)
{
    const auto k = [](std::initializer_list<std::pair<const char*, QString>> pairs) {
        SecretMap m;
        for (const auto& [key, value] : pairs)
            m.insert(QString::fromLatin1(key), value);
        return m;
    };
    const Case cases[] = {
        { "no connection, whatever the keys", SignInPolicies::none(), k({ { "expires_at", at(now + day) } }),
            serverRead(now, now + day), { S::noDate } },
        { "empty keys", policy(), {}, {}, { S::noDate } },
        { "empty keys, policy renews on use", policy(SignInLimit::date, true), {}, {},
            { S::noDate, {}, Src::unknown, true } },
        { "app password", policy(),
            k({ { "app_password", QStringLiteral("p") }, { "access_token", QStringLiteral("t") } }), {},
            { S::renews, {}, Src::unknown, true, false, false, true } },
        { "app password without access token goes on", policy(),
            k({ { "app_password", QStringLiteral("p") }, { "access_token", {} }, { "expires_at", at(now + 5 * day) } }),
            {}, { S::endsOn, now + 5 * day } },
        { "refresh end ahead wins over an earlier token end", policy(),
            k({ { "refresh_token", QStringLiteral("r") }, { "expires_at", at(now + 1h) },
                { "refresh_expires_at", at(now + 30 * day) },
                { "refresh_expires_source", QStringLiteral("computed") } }),
            {}, { S::renewsUntil, now + 30 * day, Src::computed, true, true } },
        { "refresh end passed, token end later", policy(),
            k({ { "refresh_token", QStringLiteral("r") }, { "expires_at", at(now + 2 * day) },
                { "expires_at_source", QStringLiteral("serverReported") }, { "refresh_expires_at", at(now - day) } }),
            {}, { S::endsOn, now + 2 * day, Src::serverReported } },
        { "refresh end and token end both passed", policy(),
            k({ { "refresh_token", QStringLiteral("r") }, { "expires_at", at(now - 2 * day) },
                { "refresh_expires_at", at(now - day) } }),
            {}, { S::ended, now - day, Src::unknown } },
        { "disuse estimate from the last renewal", policy(SignInLimit::date, false, 183 * day),
            k({ { "refresh_token", QStringLiteral("r") }, { "last_renewed_at", at(now - 10 * day) } }), {},
            { S::renewsUntil, now + 173 * day, Src::computed, true, true } },
        { "disuse estimate from the token end", policy(SignInLimit::date, false, 183 * day, hours(2)),
            k({ { "refresh_token", QStringLiteral("r") }, { "expires_at", at(now + 2h) } }), {},
            { S::renewsUntil, now + 183 * day, Src::unknown, true, true } },
        { "disuse estimate already passed", policy(SignInLimit::date, true, 60 * day),
            k({ { "refresh_token", QStringLiteral("r") }, { "refreshed_at", at(now - 61 * day) } }), {},
            { S::ended, now - day, Src::unknown, true, true } },
        { "refresh token, no end, no lifetime", policy(), k({ { "refresh_token", QStringLiteral("r") } }), {},
            { S::renews, {}, Src::unknown, true } },
        { "token issued: renews when used", policy(),
            k({ { "expires_at", at(now + 3 * day) }, { "token_issued_at", at(now - day) } }), {},
            { S::renewsWhenUsed, now + 3 * day, Src::unknown, true } },
        { "token end passed", policy(SignInLimit::date, true),
            k({ { "expires_at", at(now) }, { "expires_at_source", QStringLiteral("computed") } }), {},
            { S::ended, now, Src::computed, false, true } },
        { "server read replaces the end", policy(), k({ { "expires_at", at(now + 3 * day) } }),
            serverRead(now - 1h, now + 9 * day), { S::endsOn, now + 9 * day, Src::serverReported } },
        { "server read data-access end is earlier", policy(), k({ { "expires_at", at(now + 3 * day) } }),
            serverRead(now - 1h, now + 9 * day, now + 4 * day), { S::endsOn, now + 4 * day, Src::serverReported } },
        { "server read older than the last renewal is ignored", policy(),
            k({ { "expires_at", at(now + 3 * day) }, { "last_renewed_at", at(now - 1h) } }),
            serverRead(now - 2h, now + 9 * day), { S::endsOn, now + 3 * day } },
        { "server read without ends changes nothing", policy(), k({ { "expires_at", at(now + 3 * day) } }),
            serverRead(now, std::nullopt), { S::endsOn, now + 3 * day } },
        { "server read keeps the credential flag", policy(),
            k({ { "app_password", QStringLiteral("p") }, { "access_token", QStringLiteral("t") } }),
            serverRead(now, now + 20 * day),
            { S::renewsUntil, now + 20 * day, Src::serverReported, true, false, false, true } },
        { "fixed end earlier than every other date", policy(SignInLimit::date, false, {}, {}, now + 5 * day),
            k({ { "app_password", QStringLiteral("p") }, { "access_token", QStringLiteral("t") } }),
            serverRead(now, now + 20 * day), { S::endsOn, now + 5 * day, Src::computed, false, false, true, false } },
        { "fixed end passed", policy(SignInLimit::date, false, {}, {}, now - day), {}, {},
            { S::ended, now - day, Src::computed, false, false, true } },
        { "fixed end later than the known end changes nothing", policy(SignInLimit::date, false, {}, {}, now + 5 * day),
            k({ { "expires_at", at(now + 2 * day) } }), {}, { S::endsOn, now + 2 * day } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SignInLifetime l = deriveSignInLifetime(c.policy, c.keys, now, c.read);
        EXPECT_EQ(l.state, c.expect.state);
        EXPECT_EQ(l.end, c.expect.end);
        EXPECT_EQ(l.source, c.expect.source);
        EXPECT_EQ(l.renewsItself, c.expect.renewsItself);
        EXPECT_EQ(l.about, c.expect.about);
        EXPECT_EQ(l.isHardDeadline, c.expect.hard);
        EXPECT_EQ(l.usesCredential, c.expect.credential);
        // Copied from the policy; the early flag only with an end.
        EXPECT_EQ(l.limit, c.policy.limit);
        EXPECT_EQ(l.unverified, c.policy.unverified);
        EXPECT_EQ(l.note, c.policy.note);
        EXPECT_EQ(l.earlyRevocationPossible, c.expect.end.has_value() && c.policy.earlyRevocationPossible);
    }
}

TEST(DeriveSignInLifetime, EndsSoonIsStrictlyUnderFourteenDays)
{
    const auto keysEnding = [](DateTime end) {
        return SecretMap { { QStringLiteral("expires_at"), end.toTimestamp() } };
    };
    EXPECT_FALSE(deriveSignInLifetime(policy(), keysEnding(now + 14 * day), now).endsSoon);
    EXPECT_TRUE(deriveSignInLifetime(policy(), keysEnding(now + 14 * day - 1us), now).endsSoon);
    EXPECT_FALSE(deriveSignInLifetime(policy(), keysEnding(now - 1h), now).endsSoon);
}

TEST(DeriveSignInLifetime, XKeysEndAsAHardDeadline)
{
    ConnectedAccount a;
    a.config = { { "authMode", "oauth1" } };
    const SignInPolicy p = SignInPolicies::x(a);
    const DateTime end = DateTime::utc(2027, 1, 31);
    const auto before = deriveSignInLifetime(p, { { QStringLiteral("access_token"), QStringLiteral("t") } }, end - 1us);
    EXPECT_EQ(before.state, SignInState::endsOn);
    EXPECT_EQ(before.end, end);
    EXPECT_TRUE(before.isHardDeadline);
    EXPECT_EQ(deriveSignInLifetime(p, {}, end).state, SignInState::ended);
}

TEST(StampSignInRenewal, SourcesFollowTheEndsAndTheRenewalIsDated)
{
    const SecretMap before = { { QStringLiteral("expires_at"), QStringLiteral("2026-12-17T00:00:00.000Z") },
        { QStringLiteral("refresh_expires_at"), QStringLiteral("2027-06-01T00:00:00.000Z") } };
    // Unchanged end keeps the map's source (none here); emptied refresh end loses its source.
    SecretMap after = before;
    after.insert(QStringLiteral("refresh_expires_at"), QString());
    after.insert(QStringLiteral("refresh_expires_source"), QStringLiteral("computed"));
    after.insert(QStringLiteral("last_renewed_at"), QStringLiteral("old"));
    SecretMap stamped = stampSignInRenewal(before, after, now);
    EXPECT_FALSE(stamped.contains(QStringLiteral("expires_at_source")));
    EXPECT_FALSE(stamped.contains(QStringLiteral("refresh_expires_source")));
    EXPECT_EQ(stamped.value(QStringLiteral("last_renewed_at")), QStringLiteral("2026-12-16T12:00:00.000Z"));
    EXPECT_EQ(after.value(QStringLiteral("last_renewed_at")), QStringLiteral("old")); // inputs untouched

    // A new end gains "serverReported" unless the map names a source already.
    after = before;
    after.insert(QStringLiteral("expires_at"), QStringLiteral("2026-12-18T00:00:00.000Z"));
    EXPECT_EQ(stampSignInRenewal(before, after, now).value(QStringLiteral("expires_at_source")),
        QStringLiteral("serverReported"));
    after.insert(QStringLiteral("expires_at_source"), QStringLiteral("computed"));
    EXPECT_EQ(
        stampSignInRenewal(before, after, now).value(QStringLiteral("expires_at_source")), QStringLiteral("computed"));

    EXPECT_TRUE(stampNewSignIn({}, now).isEmpty());
    const SecretMap fresh
        = stampNewSignIn({ { QStringLiteral("expires_at"), QStringLiteral("2026-12-18T00:00:00Z") } }, now);
    EXPECT_EQ(fresh.value(QStringLiteral("expires_at_source")), QStringLiteral("serverReported"));
    EXPECT_TRUE(fresh.contains(QStringLiteral("last_renewed_at")));
}

TEST(SignInServerRead, StoredFormAndReading)
{
    const SignInServerRead read { DateTime::utc(2026, 12, 1), DateTime::utc(2027, 1, 1), std::nullopt,
        DateTime::utc(2026, 12, 1, 2), false };
    const Json json = read.toJson();
    EXPECT_EQ(json,
        (Json { { "readAt", "2026-12-01T00:00:00.000Z" }, { "expiresAt", "2027-01-01T00:00:00.000Z" },
            { "accessExpiresAt", "2026-12-01T02:00:00.000Z" }, { "isValid", false } }));
    EXPECT_EQ(SignInServerRead::fromJson(json), read);
    EXPECT_FALSE(SignInServerRead { DateTime::utc(2026, 12, 1) }.toJson().contains("isValid"));
    // Optional times are tolerant; "readAt" and "isValid" are not.
    const auto tolerant = SignInServerRead::fromJson(
        { { "readAt", "2026-12-01T00:00:00Z" }, { "expiresAt", 5 }, { "dataAccessExpiresAt", "soon" } });
    EXPECT_EQ(tolerant.expiresAt, std::nullopt);
    EXPECT_EQ(tolerant.dataAccessExpiresAt, std::nullopt);
    EXPECT_TRUE(tolerant.isValid);
    EXPECT_THROW(SignInServerRead::fromJson({ { "readAt", "never" } }), JsonReadException);
    EXPECT_THROW(SignInServerRead::fromJson(Json::object()), JsonReadException);
    EXPECT_THROW(
        SignInServerRead::fromJson({ { "readAt", "2026-12-01T00:00:00Z" }, { "isValid", "yes" } }), JsonReadException);
}

} // namespace
} // namespace pelmora
