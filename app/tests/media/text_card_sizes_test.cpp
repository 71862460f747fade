/*
 * Checks the pixel frame a card gets for its network, story placement and chosen shape, the edges
 * kept free on tall cards, and the file name built from the card's choices. Frames are tested
 * first by network alone, then through a table with aspect limits.
 */
#include "media/text_card_sizes.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(TextCardSizes, NetworksStoriesAndShapesGetTheirFrames)
{
    EXPECT_EQ(textCardSize(QStringLiteral("instagram")), QSize(1080, 1350));
    EXPECT_EQ(textCardSize(QStringLiteral("instagram"), true), QSize(1080, 1920));
    EXPECT_EQ(textCardSize(QStringLiteral("pinterest")), QSize(1000, 1500));
    EXPECT_EQ(textCardSize(QStringLiteral("mastodon")), QSize(1080, 1080));

    struct Case {
        const char* name;
        const char* network;
        bool fills;
        // Aspects are width divided by height; an empty limit leaves that side open.
        std::optional<double> highest;
        std::optional<double> lowest;
        TextCardShape shape;
        QSize expected;
    };
    // A limit moves one side only. Wide starts at 1910 × 1000, and a highest aspect of 1.5 raises
    // the height to 1910 / 1.5 = 1273. A square under a lowest aspect of 1.2 is widened to 1080 ×
    // 1.2 = 1296.
    const Case cases[] = {
        { "wide within the slack", "mastodon", false, 1.91, std::nullopt, TextCardShape::wide, { 1910, 1000 } },
        { "wide pushed to 1.5", "mastodon", false, 1.5, std::nullopt, TextCardShape::wide, { 1910, 1273 } },
        { "square under a lowest aspect", "mastodon", false, std::nullopt, 1.2, TextCardShape::square, { 1296, 1080 } },
        { "automatic keeps the network's", "instagram", false, 1.91, 0.8, TextCardShape::automatic, { 1080, 1350 } },
        { "tiktok filling its frame", "tiktok", true, std::nullopt, std::nullopt, TextCardShape::square,
            { 1080, 1920 } },
        { "tiktok not filling it", "tiktok", false, std::nullopt, std::nullopt, TextCardShape::square, { 1080, 1080 } },
        { "snapchat is always tall", "snapchat", false, std::nullopt, std::nullopt, TextCardShape::wide,
            { 1080, 1920 } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textCardFrameSize(QString::fromLatin1(c.network), c.fills, c.highest, c.lowest, c.shape), c.expected)
            << c.name;
    }
}

TEST(TextCardSizes, SafeAreasOnlyOnTallCards)
{
    EXPECT_TRUE(textCardSafeArea(QStringLiteral("instagram")).isZero()) << "1080 × 1350 is not tall";
    EXPECT_EQ(textCardSafeArea(QStringLiteral("instagram"), std::nullopt, true), (CardInsets { 0, 220, 120, 360 }));
    EXPECT_EQ(textCardSafeArea(QStringLiteral("tiktok")), (CardInsets { 0, 240, 150, 440 }));
    // A tall frame alone is not enough, the network must have an area of its own; a size of 0 × 0
    // gives zero insets too.
    EXPECT_TRUE(textCardSafeArea(QStringLiteral("bluesky"), QSize(1080, 1920)).isZero());
    EXPECT_TRUE(textCardSafeArea(QStringLiteral("tiktok"), QSize(0, 0)).isZero());
}

TEST(TextCardSizes, FileNamesCarryTheirChoices)
{
    // Only choices that differ from the default are spelled out, so a branded card in the original
    // font carries just its theme.
    EXPECT_EQ(textCardFileName(TextCardTheme::light, false, TextCardFont::arial, true),
        QStringLiteral("pelmora-text-card-light-plain-font-arial-safe.jpg"));
    EXPECT_EQ(textCardFileName(TextCardTheme::dark, true, TextCardFont::original),
        QStringLiteral("pelmora-text-card-dark.jpg"));
}

} // namespace
} // namespace pelmora
