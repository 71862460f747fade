#include "adapters/platform_adapter.h"
#include "adapters/subscription_tiers.h"

#include "test_adapter.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::waitForTask;

SubscriptionPlans twoPlans()
{
    SubscriptionPlans plans;
    plans.tiers = { { QStringLiteral("free"), QStringLiteral("Free"), QStringLiteral("Posts up to 300 characters") },
        { QStringLiteral("premium"), QStringLiteral("Parler Premium"), QStringLiteral("Longer posts") } };
    plans.fieldLabel = QStringLiteral("Premium plan");
    plans.help = QStringLiteral("Turn on when you pay for Premium.");
    plans.defaultTierId = QStringLiteral("free");
    return plans;
}

SubscriptionPlans manyPlans()
{
    SubscriptionPlans plans;
    plans.tiers = { { QStringLiteral("free"), QStringLiteral("Free"), {} },
        { QStringLiteral("basic"), QStringLiteral("Basic"), {} },
        { QStringLiteral("premium"), QStringLiteral("Premium"), {} } };
    plans.fieldLabel = QStringLiteral("X plan");
    plans.help = QStringLiteral("The plan you pay for.");
    plans.defaultTierId = QStringLiteral("basic");
    return plans;
}

TEST(SubscriptionPlans, FromInput)
{
    struct Case {
        const char* plans;
        std::optional<QString> input;
        std::optional<QString> tier;
    };
    const Case cases[] = {
        { "two", QStringLiteral("  TRUE "), QStringLiteral("premium") },
        { "two", QStringLiteral("false"), QStringLiteral("free") },
        { "two", QStringLiteral("Premium"), std::nullopt }, // names match whole
        { "two", QStringLiteral("parler premium"), QStringLiteral("premium") },
        { "two", QStringLiteral("premium"), QStringLiteral("premium") },
        { "two", QStringLiteral(""), std::nullopt },
        { "two", QStringLiteral("   "), std::nullopt },
        { "two", std::nullopt, std::nullopt },
        { "many", QStringLiteral("true"), std::nullopt }, // a switch only with two plans
        { "many", QStringLiteral(" basic "), QStringLiteral("basic") },
        { "many", QStringLiteral("BASIC"), QStringLiteral("basic") }, // by name, ignoring case
        { "many", QStringLiteral("gold"), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plans) + " / " + c.input.value_or(QStringLiteral("<none>")).toStdString());
        const SubscriptionPlans plans = std::string(c.plans) == "two" ? twoPlans() : manyPlans();
        const auto tier = plans.fromInput(c.input);
        EXPECT_EQ(tier ? std::optional<QString>(tier->id) : std::nullopt, c.tier);
    }
}

TEST(SubscriptionPlans, ConnectFieldAndValueSemantics)
{
    const ConnectField toggle = twoPlans().connectField();
    EXPECT_EQ(toggle.key, QStringLiteral("subscriptionTier"));
    EXPECT_EQ(toggle.label, QStringLiteral("Premium plan"));
    EXPECT_EQ(toggle.kind, FieldKind::boolean);
    EXPECT_EQ(toggle.defaultValue, QStringLiteral("false"));
    EXPECT_EQ(toggle.choices, std::nullopt);
    EXPECT_FALSE(toggle.required);
    EXPECT_FALSE(toggle.secret);

    const ConnectField select = manyPlans().connectField();
    EXPECT_EQ(select.kind, FieldKind::select);
    EXPECT_EQ(select.defaultValue, QStringLiteral("Free"));
    EXPECT_EQ(
        select.choices, (QStringList { QStringLiteral("Free"), QStringLiteral("Basic"), QStringLiteral("Premium") }));
    EXPECT_EQ(select.help, QStringLiteral("The plan you pay for."));

    const SubscriptionTier a { QStringLiteral("basic"), QStringLiteral("Basic"), {} };
    const SubscriptionTier b { QStringLiteral("basic"), QStringLiteral("Renamed"), QStringLiteral("x") };
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(a.toString(), QStringLiteral("SubscriptionTier(basic)"));
    EXPECT_THROW(SubscriptionPlans {}.free(), std::logic_error);
}

/// An adapter with plans for its API tier, chosen by hand or read from the network.
class PlanAdapter final : public testing::TestAdapter {
public:
    std::optional<SubscriptionPlans> plans = manyPlans();
    std::optional<QString> legacy;
    std::function<std::optional<SecretMap>(const SecretMap&)> onRefresh;
    std::vector<SecretMap> refreshed;

    std::optional<SubscriptionPlans> subscriptionPlansFor(PlatformTier tier) const override
    {
        return tier == PlatformTier::openApi ? plans : std::nullopt;
    }
    std::optional<QString> legacySubscriptionTierId(const ConnectedAccount&) const override { return legacy; }
    QCoro::Task<std::optional<SecretMap>> refreshSecrets(ConnectedAccount, SecretMap secrets, AdapterContext&) override
    {
        refreshed.push_back(secrets);
        co_return onRefresh ? onRefresh(secrets) : std::nullopt;
    }
};

ConnectedAccount account(PlatformTier tier = PlatformTier::openApi, Json config = Json::object())
{
    ConnectedAccount a;
    a.id = QStringLiteral("a1");
    a.platformId = QStringLiteral("test");
    a.tier = tier;
    a.displayName = QStringLiteral("Ann");
    a.config = std::move(config);
    return a;
}

TEST(PlatformAdapterPlans, TierOfAnAccountFallsThrough)
{
    PlanAdapter adapter;
    struct Case {
        const char* name;
        Json config;
        std::optional<QString> legacy;
        std::optional<QString> tier;
    };
    const Case cases[] = {
        { "stored", Json { { "subscriptionTier", " premium " } }, std::nullopt, QStringLiteral("premium") },
        { "unknown stored, legacy", Json { { "subscriptionTier", "gold" } }, QStringLiteral("premium"),
            QStringLiteral("premium") },
        { "unknown stored and legacy, default", Json { { "subscriptionTier", "gold" } }, QStringLiteral("silver"),
            QStringLiteral("basic") },
        { "nothing stored, default", Json::object(), std::nullopt, QStringLiteral("basic") },
        { "stored is not text", Json { { "subscriptionTier", 3 } }, std::nullopt, QStringLiteral("basic") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        adapter.legacy = c.legacy;
        const auto tier = adapter.subscriptionTierOf(account(PlatformTier::openApi, c.config));
        EXPECT_EQ(tier ? std::optional<QString>(tier->id) : std::nullopt, c.tier);
    }
    // A default that names no plan falls to the free plan; a tier without plans has none.
    adapter.legacy.reset();
    adapter.plans->defaultTierId = QStringLiteral("retired");
    EXPECT_EQ(adapter.subscriptionTierOf(account())->id, QStringLiteral("free"));
    EXPECT_EQ(adapter.subscriptionTierOf(account(PlatformTier::handoff)), std::nullopt);
}

TEST(PlatformAdapterPlans, RecordingAPlan)
{
    PlanAdapter adapter;
    const DateTime at = DateTime::utc(2026, 12, 17, 9, 30);
    const ConnectedAccount detected
        = adapter.withSubscriptionTier(account(PlatformTier::openApi, Json { { "keep", 1 } }),
            QStringLiteral("premium"), at, SubscriptionSource::detected);
    EXPECT_EQ(detected.config,
        (Json { { "keep", 1 }, { "subscriptionTier", "premium" }, { "subscriptionSource", "detected" },
            { "subscriptionCheckedAt", "2026-12-17T09:30:00.000Z" } }));
    const ConnectedAccount chosen = adapter.withSubscriptionTier(detected, QStringLiteral("basic"));
    EXPECT_EQ(
        chosen.config, (Json { { "keep", 1 }, { "subscriptionTier", "basic" }, { "subscriptionSource", "chosen" } }));
    EXPECT_EQ(chosen.id, detected.id);
}

TEST(PlatformAdapterPlans, ThePlanChosenInTheConnectForm)
{
    PlanAdapter adapter;
    ConnectResult result { account(), SecretMap { { QStringLiteral("access_token"), QStringLiteral("t") } } };
    const ConnectInput input { { QStringLiteral("subscriptionTier"), QStringLiteral("Premium") } };

    const ConnectResult withPlan = adapter.withChosenSubscription(PlatformTier::openApi, input, result);
    EXPECT_EQ(withPlan.account.config.value("subscriptionTier", ""), "premium");
    EXPECT_EQ(withPlan.account.config.value("subscriptionSource", ""), "chosen");
    EXPECT_EQ(withPlan.secrets, result.secrets);

    // Unchanged: no plans for the tier, an input naming no plan, or plans read from the network.
    EXPECT_EQ(adapter.withChosenSubscription(PlatformTier::handoff, input, result).account.config, Json::object());
    EXPECT_EQ(adapter
                  .withChosenSubscription(
                      PlatformTier::openApi, { { QStringLiteral("subscriptionTier"), QStringLiteral("gold") } }, result)
                  .account.config,
        Json::object());
    EXPECT_EQ(adapter.withChosenSubscription(PlatformTier::openApi, {}, result).account.config, Json::object());
    adapter.plans->detectedBy = QStringLiteral("X");
    EXPECT_EQ(adapter.withChosenSubscription(PlatformTier::openApi, input, result).account.config, Json::object());
}

TEST(PlatformAdapterSignIn, ForcedRenewalStampsTheKeysExpired)
{
    testing::VirtualTime time(DateTime::utc(2026, 12, 17, 12));
    AdapterContextOptions options;
    options.clock = time.clock();
    AdapterContext context(nullptr, nullptr, nullptr, {}, {}, std::move(options));
    const SecretMap keys { { QStringLiteral("access_token"), QStringLiteral("old") },
        { QStringLiteral("expires_at"), QStringLiteral("2027-01-01T00:00:00.000Z") } };
    const QString stamp = QStringLiteral("2026-12-16T12:00:00.000Z");

    struct Case {
        const char* name;
        std::function<std::optional<SecretMap>(const SecretMap&)> refresh;
        std::optional<SecretMap> expected;
    };
    const Case cases[] = {
        { "renewed nothing", [](const SecretMap&) { return std::nullopt; }, std::nullopt },
        // The network gave back keys without an end of their own: the stamp must not stay.
        { "stamp kept by the network",
            [](const SecretMap& s) {
                SecretMap out = s;
                out[QStringLiteral("access_token")] = QStringLiteral("new");
                return out;
            },
            SecretMap { { QStringLiteral("access_token"), QStringLiteral("new") } } },
        { "a real new end",
            [](const SecretMap&) {
                return SecretMap { { QStringLiteral("access_token"), QStringLiteral("new") },
                    { QStringLiteral("expires_at"), QStringLiteral("2027-02-01T00:00:00.000Z") } };
            },
            SecretMap { { QStringLiteral("access_token"), QStringLiteral("new") },
                { QStringLiteral("expires_at"), QStringLiteral("2027-02-01T00:00:00.000Z") } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanAdapter adapter;
        adapter.onRefresh = c.refresh;
        EXPECT_EQ(waitForTask(adapter.renewSignInNow(account(), keys, context)), c.expected);
        ASSERT_EQ(adapter.refreshed.size(), 1u);
        EXPECT_EQ(adapter.refreshed[0].value(QStringLiteral("expires_at")), stamp);
        EXPECT_EQ(adapter.refreshed[0].value(QStringLiteral("access_token")), QStringLiteral("old"));
    }
}

TEST(PlatformAdapterBase, DefaultsOfTheContract)
{
    testing::TestAdapter adapter(QStringLiteral("tumblr"), QStringLiteral("Tumblr"));
    adapter.desc.media.imageMaxBytes = 10 * 1024 * 1024;
    adapter.desc.media.imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png") };
    const ConnectedAccount a = account();
    AdapterContext context(nullptr, nullptr);

    EXPECT_EQ(adapter.descriptorForAccount(a).id, QStringLiteral("tumblr"));
    const PhotoFit fit = adapter.photoFit(a, PostVariant {});
    EXPECT_EQ(fit.label, QStringLiteral("Tumblr"));
    EXPECT_EQ(fit.maxBytes, 10 * 1024 * 1024);
    EXPECT_EQ(fit.mimeTypes, adapter.desc.media.imageTypes);
    EXPECT_FALSE(adapter.supportsStories(a));
    EXPECT_FALSE(adapter.resumesThreads());
    EXPECT_FALSE(adapter.rotatesRefreshTokensFor(a));
    EXPECT_FALSE(adapter.renewsEarly(a, {}, DateTime::utc(2026, 1, 1)));
    EXPECT_TRUE(adapter.canReadSignIn(a));
    EXPECT_EQ(adapter.connectIntro(), std::nullopt);
    EXPECT_EQ(adapter.subscriptionPlansFor(PlatformTier::openApi), std::nullopt);
    EXPECT_EQ(adapter.subscriptionTierOf(a), std::nullopt);
    EXPECT_EQ(adapter.buildHandoff(PostVariant {}, a), std::nullopt);
    EXPECT_EQ(waitForTask(adapter.prepareHandoff(PostVariant {}, a, context)), std::nullopt);
    EXPECT_EQ(waitForTask(adapter.refreshSecrets(a, {}, context)), std::nullopt);
    EXPECT_EQ(waitForTask(adapter.readSubscriptionTier(a, {}, context)), std::nullopt);
    EXPECT_EQ(adapter.progressShape(PostVariant {}).family, ProgressFamily::direct);
    EXPECT_EQ(adapter.specFor(PlatformTier::openApi), std::nullopt); // no specs at all

    // A network that cannot cancel a held post says so, by its display name.
    try {
        waitForTask(adapter.cancelScheduled(PublishResult {}, a, {}, context));
        FAIL() << "cancelScheduled succeeded";
    } catch (const AdapterException& e) {
        EXPECT_EQ(e.error().kind, PublishErrorKind::unsupported);
        EXPECT_EQ(e.error().message, QStringLiteral("Tumblr cannot cancel scheduled posts"));
        EXPECT_FALSE(e.error().retryable);
    }
}

} // namespace
} // namespace pelmora
