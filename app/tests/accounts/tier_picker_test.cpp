// The tier picker's cards and facts, the quota window in words and the overview of the common tiers.
#include "ui/accounts/tier_picker.h"

#include "adapters/adapter_registry.h"
#include "state/accounts/tier_texts.h"

#include "model_roles.h"
#include "test_adapter.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace pelmora {
namespace {

TEST(TierPicker, QuotaWindowsReadInWholeUnits)
{
    struct Case {
        std::chrono::seconds window;
        QString words;
    };
    const Case cases[] = {
        { 86400s, QStringLiteral("day") },
        { 129600s, QStringLiteral("day") },
        { 2 * 86400s, QStringLiteral("2 days") },
        { 7 * 86400s, QStringLiteral("7 days") },
        { 27 * 86400s, QStringLiteral("27 days") },
        { 28 * 86400s, QStringLiteral("month") },
        { 30 * 86400s, QStringLiteral("month") },
        { 3600s, QStringLiteral("hour") },
        { 5400s, QStringLiteral("hour") },
        { 7200s, QStringLiteral("2 hours") },
        { 86399s, QStringLiteral("23 hours") },
        { 900s, QStringLiteral("15 min") },
        { 60s, QStringLiteral("1 min") },
        { 59s, QStringLiteral("59 seconds") },
        { 1s, QStringLiteral("1 seconds") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(quotaRuleWindow(c.window), c.words) << c.window.count();
}

QuotaRule tierRule(
    const char* id, std::int64_t limit, std::chrono::seconds window, std::optional<PlatformTier> tier = {})
{
    return { QString::fromLatin1(id), limit, window,
        QStringLiteral("Rule ") + QString::fromLatin1(id) + QStringLiteral("."), tier };
}

PlatformDescriptor tieredNetwork()
{
    PlatformDescriptor d;
    d.id = QStringLiteral("pix");
    d.name = QStringLiteral("Pix");
    d.tiers = { PlatformTier::handoff, PlatformTier::openApi, PlatformTier::byokApi };
    d.defaultTier = PlatformTier::handoff;
    d.accountHelp = QStringLiteral("Any Pix account.");
    d.costNote = QStringLiteral("Free.");
    d.quotaRules = {
        tierRule("byok_only", 10, 3600s, PlatformTier::byokApi),
        tierRule("a", 1000, 86400s),
        tierRule("b", 50, 900s),
        tierRule("open_only", 5, 60s, PlatformTier::openApi),
        tierRule("c", 7, 7 * 86400s),
        tierRule("d", 9, 86400s),
    };
    return d;
}

TEST(TierPicker, FactsShowWhoMayConnectTheCostAndAtMostThreeRulesOfTheTier)
{
    const PlatformDescriptor d = tieredNetwork();
    const auto texts = [&](PlatformTier tier) {
        QStringList lines;
        for (const TierFact& fact : tierFacts(d, tier))
            lines.append(fact.icon + QStringLiteral(" ") + fact.text);
        return lines;
    };
    EXPECT_EQ(texts(PlatformTier::openApi),
        (QStringList { QStringLiteral("person Any Pix account."), QStringLiteral("payments Free."),
            QStringLiteral("speed 1000 per day: Rule a."), QStringLiteral("speed 50 per 15 min: Rule b."),
            QStringLiteral("speed 5 per 1 min: Rule open_only.") }));
    EXPECT_EQ(texts(PlatformTier::byokApi),
        (QStringList { QStringLiteral("person Any Pix account."), QStringLiteral("payments Free."),
            QStringLiteral("speed 10 per hour: Rule byok_only."), QStringLiteral("speed 1000 per day: Rule a."),
            QStringLiteral("speed 50 per 15 min: Rule b.") }));
    EXPECT_EQ(texts(PlatformTier::handoff),
        (QStringList {
            QStringLiteral("verified_user No keys, no business account, no review. Works with your normal account."),
            QStringLiteral(
                "touch_app Each post needs one click from you in the app, so it cannot be fully automatic.") }));

    PlatformDescriptor pixelfed;
    pixelfed.quotaRules = { { QStringLiteral("pixelfed.posts"), 1000, 86400s,
        QStringLiteral("Pixelfed caps posts at 1000 per day."), {} } };
    EXPECT_EQ(tierFacts(pixelfed, PlatformTier::openApi).last().text,
        QStringLiteral("1000 per day: Pixelfed caps posts at 1000 per day."));
}

TEST(TierPicker, CardsComeInTierOrderAndTheDefaultIsRecommendedAndSelected)
{
    const PlatformDescriptor d = tieredNetwork();
    const QList<TierCardView> cards = tierCards(d);
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0].tier, PlatformTier::openApi);
    EXPECT_EQ(cards[1].tier, PlatformTier::byokApi);
    EXPECT_EQ(cards[2].tier, PlatformTier::handoff);
    EXPECT_EQ(cards[2].title, QStringLiteral("Hand off to the app"));
    EXPECT_EQ(cards[0].description, tierDescription(PlatformTier::openApi));
    for (const TierCardView& card : cards)
        EXPECT_EQ(card.recommended, card.tier == PlatformTier::handoff);

    auto registry = std::make_shared<AdapterRegistry>();
    auto adapter = std::make_shared<testing::TestAdapter>(d.id, d.name);
    adapter->desc = d;
    registry->register_(adapter);
    TierPickerState picker([registry] { return registry; });
    QAbstractItemModelTester tester(picker.cards(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    picker.setPlatformId(QStringLiteral("pix"));
    EXPECT_EQ(picker.cards()->rowCount(), 3);
    // "Continue" without a tap chooses the default tier.
    EXPECT_EQ(picker.chosen(), QStringLiteral("handoff"));
    picker.select(QStringLiteral("webSession"));
    EXPECT_EQ(picker.chosen(), QStringLiteral("handoff")) << "a tier the network does not offer";
    picker.select(QStringLiteral("byokApi"));
    EXPECT_EQ(picker.chosen(), QStringLiteral("byokApi"));
}

TEST(TierExplainer, ShowsOnlyRegisteredExamplesInTableOrder)
{
    auto registry = std::make_shared<AdapterRegistry>();
    for (const auto& [id, name] : { std::pair { "misskey", "Misskey" }, std::pair { "mastodon", "Mastodon" },
             std::pair { "whatsapp", "WhatsApp" }, std::pair { "instagram", "Instagram" } })
        registry->register_(std::make_shared<testing::TestAdapter>(QString::fromLatin1(id), QString::fromLatin1(name)));
    TierExplainerModel model([registry] { return registry; });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 3);
    const auto examples = [&](int row) {
        QStringList ids;
        for (const QVariant& e : model.index(row, 0).data(testing::roleOf<TierExplainerModel>("examples")).toList())
            ids.append(e.toMap().value(QStringLiteral("platformId")).toString());
        return ids;
    };
    EXPECT_EQ(
        model.index(0, 0).data(testing::roleOf<TierExplainerModel>("tier")).toString(), QStringLiteral("openApi"));
    EXPECT_EQ(
        model.index(1, 0).data(testing::roleOf<TierExplainerModel>("tier")).toString(), QStringLiteral("byokApi"));
    EXPECT_EQ(
        model.index(2, 0).data(testing::roleOf<TierExplainerModel>("tier")).toString(), QStringLiteral("handoff"));
    EXPECT_EQ(examples(0), (QStringList { QStringLiteral("mastodon"), QStringLiteral("misskey") }));
    EXPECT_EQ(examples(1), QStringList());
    EXPECT_EQ(examples(2), (QStringList { QStringLiteral("instagram"), QStringLiteral("whatsapp") }));
    EXPECT_EQ(model.index(2, 0).data(testing::roleOf<TierExplainerModel>("title")).toString(),
        QStringLiteral("You click Post"));

    // An empty registry keeps the three cards, without examples.
    TierExplainerModel bare([] { return std::shared_ptr<AdapterRegistry>(); });
    EXPECT_EQ(bare.rowCount(), 3);
}

} // namespace
} // namespace pelmora
