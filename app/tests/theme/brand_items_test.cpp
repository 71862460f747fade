#include "theme/brand_items.h"
#include "theme/pm_theme_state.h"
#include "theme/radii.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

namespace pelmora {
namespace {

class BrandItemsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = PmThemeState::instance();
        state->setAnimationsEnabled(false);
        state->setPlatformReduceMotion(false);
        state->applySettings(AppSettings {});
    }
    void TearDown() override
    {
        state->setPlatformReduceMotion(false);
        state->applySettings(AppSettings {});
    }

    void useSettings(const char* key, const char* value)
    {
        auto json = AppSettings {}.toJson();
        json[key] = value;
        state->applySettings(AppSettings::fromJson(json));
    }

    PmThemeState* state = nullptr;
};

TEST_F(BrandItemsTest, TileCornersFollowTheCornerStyle)
{
    PlatformTile tile;
    tile.setPlatformId(QStringLiteral("lemmy"));
    tile.setSize(40);
    EXPECT_DOUBLE_EQ(tile.effectiveRadius(), 0.28 * 40);
    QImage rounded = tile.render();
    EXPECT_EQ(rounded.size(), QSize(40, 40));
    EXPECT_EQ(qAlpha(rounded.pixel(0, 0)), 0);
    // Lemmy has no picture among the assets that ship, so the brand colour fills the tile.
    EXPECT_EQ(rounded.pixel(20, 3), PmColor::fromArgb(0xFF14854F).toQColor().rgba());

    tile.setRadius(6);
    EXPECT_DOUBLE_EQ(tile.effectiveRadius(), 6);
    tile.setCircle(true);
    EXPECT_TRUE(tile.drawnAsCircle());
    EXPECT_EQ(qAlpha(tile.render().pixel(3, 3)), 0);

    useSettings("cornerStyle", "square");
    ASSERT_TRUE(Radii::squareCorners());
    EXPECT_FALSE(tile.drawnAsCircle());
    EXPECT_DOUBLE_EQ(tile.effectiveRadius(), 0);
    EXPECT_EQ(qAlpha(tile.render().pixel(0, 0)), 255);
}

TEST_F(BrandItemsTest, TileTakesTheDarkColourInTheDarkTheme)
{
    PlatformTile tile;
    tile.setPlatformId(QStringLiteral("writefreely"));
    tile.setSize(32);
    EXPECT_EQ(tile.render().pixel(16, 2), PmColor::fromArgb(0xFF3C4A57).toQColor().rgba());
    useSettings("themeMode", "dark");
    EXPECT_EQ(tile.render().pixel(16, 2), PmColor::fromArgb(0xFF52657A).toQColor().rgba());
}

TEST_F(BrandItemsTest, DisabledTileOnlyLosesColourAndOpacity)
{
    PlatformTile tile;
    tile.setPlatformId(QStringLiteral("misskey"));
    tile.setSize(36);
    const QImage enabled = tile.render();
    tile.setDisabled(true);
    const QImage disabled = tile.render();
    ASSERT_EQ(disabled.size(), enabled.size());
    const QRgb before = enabled.pixel(18, 2);
    const QRgb after = disabled.pixel(18, 2);
    EXPECT_NEAR(qAlpha(after), 0.45 * 255, 1);
    const double r = qRed(before), g = qGreen(before), b = qBlue(before);
    EXPECT_NEAR(qRed(after), 0.45 * r + 0.45 * g + 0.1 * b, 1.5);
    EXPECT_NEAR(qGreen(after), 0.3 * r + 0.6 * g + 0.1 * b, 1.5);
    EXPECT_NEAR(qBlue(after), 0.3 * r + 0.45 * g + 0.25 * b, 1.5);
    // The shape stays: the rounded corner is still clear.
    EXPECT_EQ(qAlpha(disabled.pixel(0, 0)), 0);
}

TEST_F(BrandItemsTest, TileDrawsTheBrandIconOrLetters)
{
    // Brands-style icons, solid-style icons and letters all leave foreground pixels in the middle.
    for (const char* id : { "mastodon", "ghost", "micropub", "telegram", "lemmy", "unknown-network" }) {
        SCOPED_TRACE(id);
        PlatformTile tile;
        tile.setPlatformId(QString::fromUtf8(id));
        tile.setSize(64);
        const QImage image = tile.render();
        const QRgb foreground = brandFor(tile.platformId()).foreground.toQColor().rgba();
        int inked = 0;
        for (int y = 16; y < 48; ++y)
            for (int x = 16; x < 48; ++x)
                inked += image.pixel(x, y) == foreground ? 1 : 0;
        EXPECT_GT(inked, 30);
    }
}

TEST_F(BrandItemsTest, MarkPulsesOnlyWithoutReducedMotion)
{
    PelmoraMark mark;
    EXPECT_FALSE(mark.pulsing());
    EXPECT_FALSE(mark.animationValue().has_value());
    mark.setAnimated(true);
    EXPECT_TRUE(mark.pulsing());
    state->setPlatformReduceMotion(true);
    EXPECT_FALSE(mark.pulsing());
    state->setPlatformReduceMotion(false);
    EXPECT_TRUE(mark.pulsing());
    mark.setAnimated(false);
    EXPECT_FALSE(mark.pulsing());
}

TEST_F(BrandItemsTest, WordmarkInQml)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Pelmora.Theme
        Item {
            PelmoraWordmark { objectName: "wordmark"; size: 40 }
            PlatformTile { objectName: "tile"; platformId: "bluesky"; size: 48 }
            PlatformGlyph { objectName: "glyph"; platformId: "nostr"; size: 20 }
        }
    )",
        QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    auto* name = root->findChild<QObject*>(QStringLiteral("wordmark-name"));
    auto* tagline = root->findChild<QObject*>(QStringLiteral("wordmark-tagline"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(tagline, nullptr);
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("PELMORA"));
    EXPECT_EQ(tagline->property("text").toString(), QStringLiteral("One message, every platform"));
    EXPECT_EQ(name->property("color").value<QColor>(), PmColor::fromArgb(0xFF170B2B).toQColor());
    EXPECT_EQ(tagline->property("color").value<QColor>(), PmColor::fromArgb(0xFF8E87A1).toQColor());
    auto* tile = root->findChild<QQuickItem*>(QStringLiteral("tile"));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->implicitWidth(), 48);
    auto* glyph = root->findChild<QQuickItem*>(QStringLiteral("glyph"));
    ASSERT_NE(glyph, nullptr);
    EXPECT_DOUBLE_EQ(glyph->implicitWidth(), 28);
}

} // namespace
} // namespace pelmora
