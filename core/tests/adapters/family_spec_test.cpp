#include "adapters/family_spec.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace {

FamilySpec namedFamily(std::optional<HandoffNaming> naming)
{
    return FamilySpec {
        .descriptor = PlatformDescriptor { .id = QStringLiteral("snap"), .name = QStringLiteral("Snap") },
        .connectForms = {},
        .handoff = std::move(naming),
    };
}

const DateTime connectedAt = DateTime::parse(QStringLiteral("2026-03-14T09:26:53Z"));

TEST(FamilySpecHandoff, NamesTheAccountAfterWhatWasTypedElseTheFamilysWord)
{
    const FamilySpec family = namedFamily(HandoffNaming { .idPrefix = QStringLiteral("snap:handoff:"),
        .nameField = QStringLiteral("label"),
        .unnamed = QStringLiteral("Snap (hand-off)") });
    struct Case {
        ConnectInput input;
        QString name;
    };
    const QList<Case> cases = {
        { { { QStringLiteral("label"), QStringLiteral("  Me on Snap ") } }, QStringLiteral("Me on Snap") },
        { { { QStringLiteral("label"), QStringLiteral("   ") } }, QStringLiteral("Snap (hand-off)") },
        { {}, QStringLiteral("Snap (hand-off)") },
    };
    for (const Case& c : cases) {
        const ConnectResult result = handoffAccount(family, c.input, connectedAt);
        EXPECT_EQ(result.account.displayName, c.name);
        EXPECT_TRUE(result.account.id.startsWith(QStringLiteral("snap:handoff:"))) << result.account.id.toStdString();
        EXPECT_GT(result.account.id.size(), QStringLiteral("snap:handoff:").size());
        EXPECT_EQ(result.account.platformId, QStringLiteral("snap"));
        EXPECT_EQ(result.account.tier, PlatformTier::handoff);
        EXPECT_EQ(result.account.createdAt, connectedAt);
        EXPECT_TRUE(result.secrets.isEmpty());
    }
}

TEST(FamilySpecHandoff, AFamilyThatNamesItsAccountInCodeIsAClearBug)
{
    try {
        handoffAccount(namedFamily(std::nullopt), {}, connectedAt);
        FAIL() << "no logic_error";
    } catch (const std::bad_optional_access&) {
        FAIL() << "bad_optional_access says nothing of the family";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "handoffAccount: the family snap names its hand-off accounts in code");
    }
}

} // namespace
} // namespace pelmora
