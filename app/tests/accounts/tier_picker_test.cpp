// The tier picker's cards and facts, the quota window in words and the overview of the common tiers.
#include "ui/accounts/tier_picker.h"

#include "adapters/adapter_registry.h"
#include "state/accounts/tier_texts.h"

#include "test_adapter.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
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
        { 86400s, u"day"_s },
        { 129600s, u"day"_s },
        { 2 * 86400s, u"2 days"_s },
        { 7 * 86400s, u"7 days"_s },
        { 27 * 86400s, u"27 days"_s },
        { 28 * 86400s, u"month"_s },
        { 30 * 86400s, u"month"_s },
        { 3600s, u"hour"_s },
        { 5400s, u"hour"_s },
        { 7200s, u"2 hours"_s },
        { 86399s, u"23 hours"_s },
        { 900s, u"15 min"_s },
        { 60s, u"1 min"_s },
        { 59s, u"59 seconds"_s },
        { 1s, u"1 seconds"_s },
    };
    for (const Case& c : cases)
        EXPECT_EQ(quotaRuleWindow(c.window), c.words) << c.window.count();
}

QuotaRule tierRule(
    const char* id, std::int64_t limit, std::chrono::seconds window, std::optional<PlatformTier> tier = {})
{
    return { QString::fromLatin1(id), limit, window, u"Rule "_s + QString::fromLatin1(id) + u"."_s, tier };
}

PlatformDescriptor tieredNetwork()
{
    PlatformDescriptor d;
    d.id = u"pix"_s;
    d.name = u"Pix"_s;
    d.tiers = { PlatformTier::handoff, PlatformTier::openApi, PlatformTier::byokApi };
    d.defaultTier = PlatformTier::handoff;
    d.accountHelp = u"Any Pix account."_s;
    d.costNote = u"Free."_s;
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
            lines.append(fact.icon + u" "_s + fact.text);
        return lines;
    };
    EXPECT_EQ(texts(PlatformTier::openApi),
        (QStringList { u"person Any Pix account."_s, u"payments Free."_s, u"speed 1000 per day: Rule a."_s,
            u"speed 50 per 15 min: Rule b."_s, u"speed 5 per 1 min: Rule open_only."_s }));
    EXPECT_EQ(texts(PlatformTier::byokApi),
        (QStringList { u"person Any Pix account."_s, u"payments Free."_s, u"speed 10 per hour: Rule byok_only."_s,
            u"speed 1000 per day: Rule a."_s, u"speed 50 per 15 min: Rule b."_s }));
    EXPECT_EQ(texts(PlatformTier::handoff),
        (QStringList { u"verified_user No keys, no business account, no review. Works with your normal account."_s,
            u"touch_app Each post needs one tap from you in the app, so it cannot be fully automatic."_s }));

    PlatformDescriptor pixelfed;
    pixelfed.quotaRules = { { u"pixelfed.posts"_s, 1000, 86400s, u"Pixelfed caps posts at 1000 per day."_s, {} } };
    EXPECT_EQ(tierFacts(pixelfed, PlatformTier::openApi).last().text,
        u"1000 per day: Pixelfed caps posts at 1000 per day."_s);
}

TEST(TierPicker, CardsComeInTierOrderAndTheDefaultIsRecommendedAndSelected)
{
    const PlatformDescriptor d = tieredNetwork();
    const QList<TierCardView> cards = tierCards(d);
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0].tier, PlatformTier::openApi);
    EXPECT_EQ(cards[1].tier, PlatformTier::byokApi);
    EXPECT_EQ(cards[2].tier, PlatformTier::handoff);
    EXPECT_EQ(cards[2].title, u"Hand off to the app"_s);
    EXPECT_EQ(cards[0].description, tierDescription(PlatformTier::openApi));
    for (const TierCardView& card : cards)
        EXPECT_EQ(card.recommended, card.tier == PlatformTier::handoff);

    auto registry = std::make_shared<AdapterRegistry>();
    auto adapter = std::make_shared<testing::TestAdapter>(d.id, d.name);
    adapter->desc = d;
    registry->register_(adapter);
    TierPickerState picker([registry] { return registry; });
    QAbstractItemModelTester tester(picker.cards(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    picker.setPlatformId(u"pix"_s);
    EXPECT_EQ(picker.cards()->rowCount(), 3);
    // "Continue" without a tap chooses the default tier.
    EXPECT_EQ(picker.chosen(), u"handoff"_s);
    picker.select(u"webSession"_s);
    EXPECT_EQ(picker.chosen(), u"handoff"_s) << "a tier the network does not offer";
    picker.select(u"byokApi"_s);
    EXPECT_EQ(picker.chosen(), u"byokApi"_s);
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
        for (const QVariant& e : model.index(row, 0).data(TierExplainerModel::ExamplesRole).toList())
            ids.append(e.toMap().value(u"platformId"_s).toString());
        return ids;
    };
    EXPECT_EQ(model.index(0, 0).data(TierExplainerModel::TierRole).toString(), u"openApi"_s);
    EXPECT_EQ(model.index(1, 0).data(TierExplainerModel::TierRole).toString(), u"byokApi"_s);
    EXPECT_EQ(model.index(2, 0).data(TierExplainerModel::TierRole).toString(), u"handoff"_s);
    EXPECT_EQ(examples(0), (QStringList { u"mastodon"_s, u"misskey"_s }));
    EXPECT_EQ(examples(1), QStringList());
    EXPECT_EQ(examples(2), (QStringList { u"instagram"_s, u"whatsapp"_s }));
    EXPECT_EQ(model.index(2, 0).data(TierExplainerModel::TitleRole).toString(), u"You tap Post"_s);

    // An empty registry keeps the three cards, without examples.
    TierExplainerModel bare([] { return std::shared_ptr<AdapterRegistry>(); });
    EXPECT_EQ(bare.rowCount(), 3);
}

} // namespace
} // namespace pelmora
