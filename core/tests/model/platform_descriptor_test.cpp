/*
 * Checks what a platform descriptor answers about tiers, categories and options, and how its text,
 * media and poll rules are copied or defaulted. Tests that need a descriptor build a fresh one
 * through descriptor(), so nothing is shared and they can run in any order. The order of the
 * option list is part of that fixture: one test compares keys in list order, and another removes
 * the last entry.
 */
#include "model/platform_descriptor.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// An empty tier set means no restriction: "everywhere" below is built that way and is expected for
// openApi, handoff and byokApi alike.
PostOption option(const char* key, QStringList aliases = {}, PlatformTiers tiers = {},
    PostOptionSurface surface = PostOptionSurface::main)
{
    PostOption o;
    o.key = QString::fromUtf8(key);
    o.label = o.key;
    o.aliases = std::move(aliases);
    o.tiers = tiers;
    o.surface = surface;
    return o;
}

// "handoffOnly" carries the alias "replySettings" and stands before the option whose real key is
// "replySettings". The alias test needs that order, and it needs the real one to stay last because
// it drops it with removeLast(). No category is set, since the first test expects a descriptor
// that is neither art nor video.
PlatformDescriptor descriptor()
{
    PlatformDescriptor d;
    d.id = QStringLiteral("mastodon");
    d.name = QStringLiteral("Mastodon");
    d.tiers = { PlatformTier::openApi, PlatformTier::handoff };
    d.text.limit = 500;
    d.text.notes = QStringLiteral("Counted in characters.");
    d.media.maxImages = 4;
    d.media.videoMaxSeconds = 60;
    d.options = {
        option("everywhere"),
        option("apiOnly", {}, { PlatformTier::openApi }),
        option("system", {}, { PlatformTier::openApi }, PostOptionSurface::internal),
        option("handoffOnly", { QStringLiteral("replySettings") }, { PlatformTier::handoff }, PostOptionSurface::more),
        option("replySettings"),
    };
    return d;
}

// Keeps list order, so one comparison checks both which options are present and how they are
// ordered.
QStringList keysOf(const QList<PostOption>& options)
{
    QStringList keys;
    for (const auto& o : options)
        keys << o.key;
    return keys;
}

TEST(PlatformDescriptor, TiersAndCategories)
{
    PlatformDescriptor d = descriptor();
    EXPECT_TRUE(d.supportsTier(PlatformTier::openApi));
    EXPECT_TRUE(d.supportsTier(PlatformTier::handoff));
    EXPECT_FALSE(d.supportsTier(PlatformTier::byokApi));
    EXPECT_FALSE(d.supportsTier(PlatformTier::webSession));

    EXPECT_FALSE(d.isArtPlatform());
    EXPECT_FALSE(d.isVideoPlatform());
    d.categories = { PlatformCategory::video };
    EXPECT_FALSE(d.isArtPlatform());
    EXPECT_TRUE(d.isVideoPlatform());
    // Inserted beside video rather than replacing it, because a platform can belong to several
    // categories at once.
    d.categories.insert(PlatformCategory::art);
    EXPECT_TRUE(d.isArtPlatform());

    // isAutomatic looks at the tier alone: webSession counts as automatic although this descriptor
    // does not support it.
    EXPECT_TRUE(isAutomatic(PlatformTier::openApi));
    EXPECT_TRUE(isAutomatic(PlatformTier::byokApi));
    EXPECT_TRUE(isAutomatic(PlatformTier::webSession));
    EXPECT_FALSE(isAutomatic(PlatformTier::handoff));
    EXPECT_EQ(d.toString(), QStringLiteral("PlatformDescriptor(mastodon)"));
}

// The labels go into the adapters' "does not support the <label> tier" refusals word for word.
TEST(PlatformTier, LabelOfEveryTier)
{
    struct Case {
        PlatformTier tier;
        const char* label;
    };
    const Case cases[] = {
        { PlatformTier::openApi, "Open API" },
        { PlatformTier::byokApi, "Your own API keys" },
        { PlatformTier::handoff, "Hand-off (share sheet)" },
        { PlatformTier::webSession, "Web session (experimental)" },
    };
    // Stops the build when a tier is added to enumNames without a row here, instead of leaving its
    // label untested.
    static_assert(std::size(cases) == enumNames<PlatformTier>.size(), "a row per tier");
    for (const Case& c : cases)
        EXPECT_EQ(tierLabel(c.tier).toStdString(), c.label) << enumName(c.tier).toStdString();
}

TEST(PlatformDescriptor, UserOptionsForDropsInternalAndOtherTiers)
{
    const PlatformDescriptor d = descriptor();
    struct Case {
        PlatformTier tier;
        QStringList keys;
    };
    // "system" is missing for openApi although its tiers allow it, because its surface is
    // internal, while "handoffOnly" on the surface more is still listed. The descriptor does not
    // support byokApi, yet the filter returns the two options without a tier limit, so
    // userOptionsFor does not ask supportsTier first.
    const Case cases[] = {
        { PlatformTier::openApi,
            { QStringLiteral("everywhere"), QStringLiteral("apiOnly"), QStringLiteral("replySettings") } },
        { PlatformTier::handoff,
            { QStringLiteral("everywhere"), QStringLiteral("handoffOnly"), QStringLiteral("replySettings") } },
        { PlatformTier::byokApi, { QStringLiteral("everywhere"), QStringLiteral("replySettings") } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(keysOf(d.userOptionsFor(c.tier)), c.keys) << enumName(c.tier).toStdString();
}

TEST(PlatformDescriptor, OptionPrefersTheKeyOverAnEarlierAlias)
{
    const PlatformDescriptor d = descriptor();
    // ASSERT ends the test here on a null result, since the next line dereferences it.
    ASSERT_NE(d.option(QStringLiteral("replySettings")), nullptr);
    // Taking the first option that matches by key or alias would give "handoffOnly", so a key
    // further down the list has to beat an alias met earlier.
    EXPECT_EQ(d.option(QStringLiteral("replySettings"))->key, QStringLiteral("replySettings"));
    EXPECT_EQ(d.option(QStringLiteral("apiOnly"))->key, QStringLiteral("apiOnly"));
    EXPECT_EQ(d.option(QStringLiteral("nothing")), nullptr);

    PlatformDescriptor onlyAlias = d;
    onlyAlias.options.removeLast();
    ASSERT_NE(onlyAlias.option(QStringLiteral("replySettings")), nullptr);
    EXPECT_EQ(onlyAlias.option(QStringLiteral("replySettings"))->key, QStringLiteral("handoffOnly"));
}

TEST(PlatformDescriptor, CopiesForAPaidPlanChangeOnlyTheirRules)
{
    const PlatformDescriptor d = descriptor();
    const TextRules text = d.text.copyWith(25000, QStringLiteral("Paid plan: 25,000 characters."));
    EXPECT_EQ(text.limit, 25000);
    EXPECT_EQ(text.notes, QStringLiteral("Paid plan: 25,000 characters."));
    EXPECT_EQ(text.countingRule, d.text.countingRule);
    EXPECT_EQ(text.effectiveUrlWeight(), 23);

    // 8'000'000'000 does not fit in 32 bits, so the byte limit has to be carried in a 64-bit type
    // all the way through the copy.
    const MediaRules media = d.media.copyWith(QStringLiteral("Longer videos."), 600, 8'000'000'000);
    EXPECT_EQ(media.videoMaxSeconds, 600);
    EXPECT_EQ(media.videoMaxBytes, 8'000'000'000);
    EXPECT_EQ(media.notes, QStringLiteral("Longer videos."));
    EXPECT_EQ(media.maxImages, 4);
    EXPECT_EQ(media.effectiveAudioVideoFps(), 30);

    // Designated initializers must follow the order in which the members are declared, so .media
    // has to come before .text.
    const PlatformDescriptor paid = d.copyWith({ .media = media, .text = text });
    EXPECT_EQ(paid.text, text);
    EXPECT_EQ(paid.media, media);
    EXPECT_EQ(paid.id, d.id);
    EXPECT_EQ(keysOf(paid.options), keysOf(d.options));
    // With only the text named, media keeps the fixture's 60 seconds, not the 600 of the changed
    // copy above.
    EXPECT_EQ(d.copyWith({ .text = text }).media, d.media);
}

TEST(PollRules, FallbackIsTheComposersDefault)
{
    // A quiz answer may be longer than an ordinary one, 80 against 65, so the two limits cannot be
    // merged.
    const PollRules r = PollRules::fallback();
    EXPECT_EQ(r.minOptions, 2);
    EXPECT_EQ(r.maxOptions, 4);
    EXPECT_EQ(r.optionMaxLength, 65);
    EXPECT_TRUE(r.supportsQuiz);
    EXPECT_EQ(r.quizOptionMaxLength, 80);
    EXPECT_EQ(r.explanationMaxLength, 500);
    EXPECT_FALSE(r.imageOptions);
}

} // namespace
} // namespace pelmora
