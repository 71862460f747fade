/*
 * Checks the shared functions that read a FamilySpec, a platform family described as data, and
 * derive from it a hand-off account, a progress shape and a hand-off plan. Each spec or
 * declaration is built in place with just the parts its test needs. Where a family can supply a
 * thing either as data or as code, the tests fix which one is used and what happens when neither
 * is given.
 */
#include "adapters/family_spec.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace pelmora {
namespace {

// Passing no naming makes a family that names its hand-off accounts in code, the case in which
// handoffAccount must refuse.
FamilySpec namedFamily(std::optional<HandoffNaming> naming)
{
    return FamilySpec {
        .descriptor = PlatformDescriptor { .id = QStringLiteral("snap"), .name = QStringLiteral("Snap") },
        .connectForms = {},
        .handoff = std::move(naming),
    };
}

// A fixed instant, so that createdAt can be compared exactly.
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
    // The typed name is trimmed before use: "  Me on Snap " becomes "Me on Snap". Spaces alone
    // count as nothing typed, just like a missing field, and both fall back to the family's word.
    const QList<Case> cases = {
        { { { QStringLiteral("label"), QStringLiteral("  Me on Snap ") } }, QStringLiteral("Me on Snap") },
        { { { QStringLiteral("label"), QStringLiteral("   ") } }, QStringLiteral("Snap (hand-off)") },
        { {}, QStringLiteral("Snap (hand-off)") },
    };
    for (const Case& c : cases) {
        const ConnectResult result = handoffAccount(family, c.input, connectedAt);
        EXPECT_EQ(result.account.displayName, c.name);
        EXPECT_TRUE(result.account.id.startsWith(QStringLiteral("snap:handoff:"))) << result.account.id.toStdString();
        // Something must follow the prefix; what it is stays open, as the test fixes only the
        // start and the length.
        EXPECT_GT(result.account.id.size(), QStringLiteral("snap:handoff:").size());
        EXPECT_EQ(result.account.platformId, QStringLiteral("snap"));
        EXPECT_EQ(result.account.tier, PlatformTier::handoff);
        EXPECT_EQ(result.account.createdAt, connectedAt);
        // A hand-off account stores no secrets.
        EXPECT_TRUE(result.secrets.isEmpty());
    }
}

TEST(FamilySpecHandoff, AFamilyThatNamesItsAccountInCodeIsAClearBug)
{
    try {
        // Expected to throw; the return value is of no interest.
        handoffAccount(namedFamily(std::nullopt), {}, connectedAt);
        FAIL() << "no logic_error";
    } catch (const std::bad_optional_access&) {
        FAIL() << "bad_optional_access says nothing of the family";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "handoffAccount: the family snap names its hand-off accounts in code");
    }
}

MediaAttachment attached(const QString& id, const QString& mimeType)
{
    MediaAttachment item;
    item.id = id;
    item.mimeType = mimeType;
    return item;
}

TEST(FamilySpecProgress, TheVideoFamilyCountsOnlyWhenTheVariantCarriesAVideo)
{
    // One declaration with both choices set: withVideo replaces the family as soon as the variant
    // holds a video, and steps fixes the count at 1 whatever the variant looks like.
    const ProgressDeclaration oneCall {
        .family = ProgressFamily::pullFromUrl, .withVideo = ProgressFamily::waitNoNumber, .steps = 1
    };
    // Two parts, so that a count taken from the thread differs from the declared 1.
    PostVariant thread;
    thread.text = QStringLiteral("one");
    thread.threadParts = { QStringLiteral("one"), QStringLiteral("two") };
    PostVariant photo;
    photo.media = { attached(QStringLiteral("p"), QStringLiteral("image/jpeg")) };
    PostVariant video;
    video.media = { attached(QStringLiteral("p"), QStringLiteral("image/jpeg")),
        attached(QStringLiteral("v"), QStringLiteral("video/mp4")) };
    struct Case {
        const char* name;
        ProgressDeclaration declared;
        PostVariant variant;
        ProgressFamily family;
        int steps;
    };
    // A photo keeps the plain family, while a photo with a video switches to withVideo. Without a
    // video family the plain one stays even for a video. The thread takes 2 steps when none are
    // declared, one for each part, but 1 under oneCall, where the declared number wins.
    const QList<Case> cases = {
        { "text", oneCall, PostVariant {}, ProgressFamily::pullFromUrl, 1 },
        { "photo", oneCall, photo, ProgressFamily::pullFromUrl, 1 },
        { "video", oneCall, video, ProgressFamily::waitNoNumber, 1 },
        { "video, no video family", ProgressDeclaration { .family = ProgressFamily::wholeFile }, video,
            ProgressFamily::wholeFile, 1 },
        { "thread, a step per part", ProgressDeclaration { .family = ProgressFamily::direct }, thread,
            ProgressFamily::direct, 2 },
        { "thread, one call", oneCall, thread, ProgressFamily::pullFromUrl, 1 },
    };
    for (const Case& c : cases) {
        const ProgressShape shape = declaredProgress(c.declared, c.variant);
        EXPECT_EQ(shape.family, c.family) << c.name;
        EXPECT_EQ(shape.steps, c.steps) << c.name;
        // One slot per attached file: 2 for the video variant, 0 for the thread.
        EXPECT_EQ(shape.slots.size(), c.variant.media.size()) << c.name;
    }
}

// Fills in no instructions. The last check below can therefore tell a plan from this function
// apart from one made by the recipe.
std::optional<HandoffPlan> planInCode(
    const PostVariant& variant, const ConnectedAccount&, const PlatformDescriptor& descriptor)
{
    HandoffPlan plan;
    plan.platformId = descriptor.id;
    plan.copyText = variant.text;
    return plan;
}

TEST(FamilySpecHandoffPlan, TheRecipeElseTheFunctionOfCodeElseNone)
{
    PostVariant variant;
    variant.text = QStringLiteral("Hello");
    ConnectedAccount account;
    account.tier = PlatformTier::handoff;
    const PlatformDescriptor snap { .id = QStringLiteral("snap"), .name = QStringLiteral("Snap") };

    // Neither a recipe nor a function is set, so the result is empty rather than a blank plan.
    FamilySpec family = namedFamily(std::nullopt);
    EXPECT_FALSE(familyHandoffPlan(family, variant, account, snap));

    family.handoffPlan = planInCode;
    const auto inCode = familyHandoffPlan(family, variant, account, snap);
    ASSERT_TRUE(inCode);
    EXPECT_EQ(inCode->platformId, QStringLiteral("snap"));
    EXPECT_EQ(inCode->copyText, QStringLiteral("Hello"));

    // The function set above stays in place, so both sources are now present and the recipe has to
    // win. Its facts are left at their defaults; the one step is enough to recognise its text in
    // the instructions.
    family.handoffRecipe = HandoffRecipe {
        .facts = [](const PostVariant&, const ConnectedAccount&) { return HandoffFacts {}; },
        .steps = { HandoffLine { .text = QStringLiteral("Paste the text.") } },
    };
    const auto byRecipe = familyHandoffPlan(family, variant, account, snap);
    ASSERT_TRUE(byRecipe);
    EXPECT_TRUE(byRecipe->instructions.contains(QStringLiteral("Paste the text.")))
        << byRecipe->instructions.toStdString();
}

} // namespace
} // namespace pelmora
