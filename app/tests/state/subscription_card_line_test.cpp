// The paid-plan line of an account card.
#include "state/signin/subscription_card_line.h"

#include "state_fakes.h"
#include "test_adapter.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// A network with a free and a paid plan for its open tier, read from the network when `reportedBy` is set;
// a legacy plan id under "premium".
class PlanAdapter final : public testing::TestAdapter {
public:
    // The name "Plansite" shows up in the card line when the plan was read but no reporter is
    // named.
    explicit PlanAdapter(std::optional<QString> reportedBy)
        : TestAdapter(QStringLiteral("plans"), QStringLiteral("Plansite"))
        , m_reportedBy(std::move(reportedBy))
    { }
    std::optional<SubscriptionPlans> subscriptionPlansFor(PlatformTier tier) const override
    {
        // Having no plans for a tier is what leaves the card line empty, as the byokApi case
        // expects.
        if (tier != PlatformTier::openApi)
            return std::nullopt;
        SubscriptionPlans plans;
        // The third text of each plan ends the card line. It has no full stop here; the expected
        // lines carry one.
        plans.tiers = {
            { QStringLiteral("free"), QStringLiteral("Free"), QStringLiteral("Posts of up to 280 characters") },
            { QStringLiteral("premium"), QStringLiteral("Premium"), QStringLiteral("Posts of up to 25,000 characters") }
        };
        // Supplies the limits shown when no plan is recorded, hence "Posts of up to 280
        // characters" in those cases.
        plans.defaultTierId = QStringLiteral("free");
        // Without a reporter, an unrecorded plan asks the person to choose; with one, the line
        // says that the reporter has not answered yet.
        plans.detectedBy = m_reportedBy;
        return plans;
    }
    std::optional<QString> legacySubscriptionTierId(const ConnectedAccount& account) const override
    {
        // The object check comes first because a lookup with a default value needs a JSON object.
        // A missing or false "premium" counts as no record, not as the free plan.
        if (account.config.is_object() && account.config.value("premium", false))
            return QStringLiteral("premium");
        return std::nullopt;
    }

private:
    std::optional<QString> m_reportedBy;
};

// The default tier is the one for which PlanAdapter has plans, so a case names a tier only to test
// the lack of them.
ConnectedAccount planAccount(Json config, PlatformTier tier = PlatformTier::openApi)
{
    ConnectedAccount account = testing::makeAccount(QStringLiteral("p1"), QStringLiteral("plans"));
    account.tier = tier;
    account.config = std::move(config);
    return account;
}

TEST(SubscriptionCardLine, SaysHowThePlanWasLearnedThenWhatItAllows)
{
    QLocale::setDefault(QLocale::c());
    // The check time is stored in UTC but shown as a local day, so the expected date holds only in
    // a fixed zone: 23:30 UTC is 00:30 the next day in Berlin.
    ScopedLocalZone zone(QTimeZone("Europe/Berlin"));
    const PlanAdapter reported(QStringLiteral("X"));
    const PlanAdapter chosenOnly(std::nullopt);
    const Json none = Json::object();
    struct Case {
        const char* what;
        // May be null, which stands for an account whose network has no adapter. The others point
        // at the two local adapters above.
        const PlatformAdapter* adapter;
        ConnectedAccount account;
        const char* line;
    };
    // The line has two parts: how the plan became known, then what it allows. A stored "premium"
    // without a source gives "Chosen by you." and the 25,000 character text. Only the exact source
    // "detected" gives "Read from"; "Detected" with a capital counts as chosen. An id of blanks is
    // treated like a missing one and falls back to the free limits.
    const Case cases[] = {
        { "no adapter", nullptr, planAccount(none), "" },
        { "a tier without plans", &reported, planAccount(none, PlatformTier::byokApi), "" },
        { "not recorded, the network reports it", &reported, planAccount(none),
            "X has not said yet. Reconnect to ask, or choose it here. Posts of up to 280 characters." },
        { "not recorded, nobody reports it", &chosenOnly, planAccount(none),
            "Not set: PELMORA uses the free limits. Choose your plan if you pay for one. Posts of up to 280 "
            "characters." },
        { "a blank stored id is not a record", &chosenOnly, planAccount(Json { { "subscriptionTier", "  " } }),
            "Not set: PELMORA uses the free limits. Choose your plan if you pay for one. Posts of up to 280 "
            "characters." },
        { "chosen by the person", &chosenOnly, planAccount(Json { { "subscriptionTier", "premium" } }),
            "Chosen by you. Posts of up to 25,000 characters." },
        { "chosen under the legacy key", &chosenOnly, planAccount(Json { { "premium", true } }),
            "Chosen by you. Posts of up to 25,000 characters." },
        // 23:30 UTC on 2 March is already 3 March in Berlin.
        { "read, with the local day of the check", &reported,
            planAccount(Json { { "subscriptionTier", "premium" }, { "subscriptionSource", "detected" },
                { "subscriptionCheckedAt", "2026-03-02T23:30:00.000Z" } }),
            "Read from X on 3 Mar 2026. Posts of up to 25,000 characters." },
        { "read, without a check time", &reported,
            planAccount(Json { { "subscriptionTier", "premium" }, { "subscriptionSource", "detected" } }),
            "Read from X. Posts of up to 25,000 characters." },
        { "read, from a network that names no reporter", &chosenOnly,
            planAccount(Json { { "subscriptionTier", "free" }, { "subscriptionSource", "detected" } }),
            "Read from Plansite. Posts of up to 280 characters." },
        { "any other source counts as chosen", &reported,
            planAccount(Json { { "subscriptionTier", "premium" }, { "subscriptionSource", "Detected" } }),
            "Chosen by you. Posts of up to 25,000 characters." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(subscriptionCardLine(c.adapter, c.account), QString::fromUtf8(c.line)) << c.what;
}

} // namespace
} // namespace pelmora
