// The Appearance rows' decisions without a display: the hex texts, the colour dialog's typing and picking,
// the accent swatches, the colours in use, the picture's stored extension and the slider grids.
#include "ui/settings/appearance_rows.h"
#include "ui/settings/color_choice.h"
#include "ui/settings/data_privacy.h"
#include "ui/settings/settings_sections.h"

#include <QColor>
#include <QString>

#include <gtest/gtest.h>

#include <optional>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;

TEST(ColorTextTest, HexColorDropsTheAlphaAndPadsSixUpperCaseDigits)
{
    EXPECT_EQ(hexColor(0xFF7D00FF), u"#7D00FF"_s);
    EXPECT_EQ(hexColor(0xFF000A0B), u"#000A0B"_s);
    EXPECT_EQ(hexColor(0x00ABCDEF), u"#ABCDEF"_s);
}

TEST(ColorTextTest, ParseHexColorTakesThreeOrSixDigitsAndMakesThemOpaque)
{
    const struct {
        QString text;
        std::optional<std::uint32_t> colour;
    } cases[] = {
        { u"#7D00FF"_s, 0xFF7D00FF },
        { u"7d00ff"_s, 0xFF7D00FF },
        { u"  #7D00FF  "_s, 0xFF7D00FF },
        { u"#abc"_s, 0xFFAABBCC },
        { u"7af"_s, 0xFF77AAFF },
        { u"#7D00F"_s, std::nullopt },
        { u"#7D00FF00"_s, std::nullopt },
        { u"##7D00FF"_s, std::nullopt },
        { u"#GG0000"_s, std::nullopt },
        { u""_s, std::nullopt },
        { u"#"_s, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseHexColor(c.text), c.colour) << c.text.toStdString();
}

TEST(ColorChoiceTest, TypingKeepsTheLastGoodColourAndExplainsBadText)
{
    ColorChoiceState choice;
    choice.start(QVariant::fromValue(nullptr), u"accent"_s);
    EXPECT_FALSE(choice.hasColor());
    EXPECT_EQ(choice.hex(), QString());
    // The wheel shows the first suggestion while nothing is chosen.
    EXPECT_EQ(choice.wheelColor(), QColor::fromRgba(0xFF7D00FF));

    const struct {
        QString typed;
        std::optional<std::uint32_t> colour;
        QString error;
    } steps[] = {
        { u"#7D0"_s, 0xFF77DD00, {} },
        { u"#7D00"_s, 0xFF77DD00, u"Use six hex digits, like #7D00FF."_s },
        { u""_s, 0xFF77DD00, {} },
        { u"#12ab34"_s, 0xFF12AB34, {} },
    };
    for (const auto& step : steps) {
        choice.typed(step.typed);
        EXPECT_EQ(choice.chosen(), step.colour) << step.typed.toStdString();
        EXPECT_EQ(choice.error(), step.error) << step.typed.toStdString();
    }

    choice.typed(u"#1"_s);
    ASSERT_FALSE(choice.error().isEmpty());
    choice.pick(QColor(0x11, 0x22, 0x33, 0x40));
    EXPECT_EQ(choice.chosen(), std::optional<std::uint32_t>(0xFF112233));
    EXPECT_EQ(choice.hex(), u"#112233"_s);
    EXPECT_TRUE(choice.error().isEmpty());
    EXPECT_TRUE(choice.isChosen(QColor::fromRgba(0xFF112233)));
}

TEST(ColorChoiceTest, TheNavigationDialogOffersTheBrandPurpleTheAccentsBlackAndWhite)
{
    ColorChoiceState choice;
    choice.start(QVariant::fromValue<qint64>(0x0016062F), u"navigation"_s);
    // A stored colour with a transparent alpha byte starts opaque.
    EXPECT_EQ(choice.chosen(), std::optional<std::uint32_t>(0xFF16062F));
    EXPECT_EQ(choice.hex(), u"#16062F"_s);
    const QVariantList swatches = choice.suggestions();
    ASSERT_EQ(swatches.size(), 21);
    EXPECT_EQ(swatches.first().toMap().value(u"label"_s), u"#16062F"_s);
    EXPECT_EQ(swatches[1].toMap().value(u"label"_s), u"#7D00FF"_s);
    EXPECT_EQ(swatches[19].toMap().value(u"label"_s), u"#000000"_s);
    EXPECT_EQ(swatches.last().toMap().value(u"label"_s), u"#FFFFFF"_s);
    choice.start(QVariant::fromValue(nullptr), u"accent"_s);
    EXPECT_EQ(choice.suggestions().size(), 18);
    EXPECT_FALSE(choice.hasColor());
}

TEST(AccentRowTest, PresetsComeInTheThemeShadeAndTheCustomColourJoinsOnceStored)
{
    AppSettings settings;
    QList<AccentSwatch> swatches = accentSwatches(settings, false);
    ASSERT_EQ(swatches.size(), 6);
    EXPECT_EQ(swatches.first().value, u"pelmora"_s);
    EXPECT_TRUE(swatches.first().selected);
    EXPECT_EQ(swatches[1].label, u"Coral"_s);
    EXPECT_EQ(swatches[1].colour, 0xFFF2542Du);
    EXPECT_EQ(accentSwatches(settings, true)[1].colour, 0xFFFF7A59u);

    // A preset chosen after a custom colour keeps the colour's swatch, unselected.
    settings = settings.copyWith({ .accent = AccentChoice::coral, .customAccentColor = 0xFF12AB34 });
    swatches = accentSwatches(settings, false);
    ASSERT_EQ(swatches.size(), 7);
    EXPECT_TRUE(swatches[1].selected);
    EXPECT_EQ(swatches.last().value, u"custom"_s);
    EXPECT_EQ(swatches.last().label, u"Your color (#12AB34)"_s);
    EXPECT_FALSE(swatches.last().selected);
    settings = settings.copyWith({ .accent = AccentChoice::custom });
    EXPECT_TRUE(accentSwatches(settings, false).last().selected);
}

TEST(AccentRowTest, AColourTooLightForWhiteTextIsAdjustedInThePreview)
{
    EXPECT_TRUE(accentPreview(0xFFFFF59D, false).adjusted);
    const AccentPreview deep = accentPreview(0xFF3F51B5, false);
    EXPECT_FALSE(deep.adjusted);
    EXPECT_EQ(deep.button, 0xFF3F51B5u);
}

TEST(NavigationRowsTest, ColoursInUseFallBackToTheBrandPurpleAndThePageColour)
{
    const PmColors palette = PmColors::light(AccentChoice::pelmora);
    AppSettings settings;
    const ColorInUse purple = navigationColorInUse(settings);
    EXPECT_EQ(purple.colour, 0xFF16062Fu);
    EXPECT_EQ(purple.label, u"PELMORA purple"_s);
    const ColorInUse page = tintInUse(settings, palette);
    EXPECT_EQ(page.colour, palette.surface.toArgb());
    EXPECT_EQ(page.label, u"Page color"_s);

    settings = settings.copyWith({ .navigationChromeColor = 0xFF0288D1, .navigationChromeTint = 0xFFD32F2F });
    EXPECT_EQ(navigationColorInUse(settings).label, u"#0288D1"_s);
    const ColorInUse tint = tintInUse(settings, palette);
    EXPECT_EQ(tint.label, u"#D32F2F"_s);
    EXPECT_EQ(tint.colour, palette.seeThroughTint(PmColor::fromArgb(0xFFD32F2F)).toArgb());

    EXPECT_EQ(seeThroughDescription(false),
        u"Opacity 0% shows the page color. Blur frosts a background picture, when you set one below."_s);
    EXPECT_EQ(seeThroughDescription(true),
        u"Opacity 0% shows all of your background picture. PELMORA covers it more where the labels need it."_s);
}

TEST(NavigationRowsTest, APreviewIsAdjustedOnlyWhenTheBarMovesAwayFromThePickedColour)
{
    const PmColors palette = PmColors::light(AccentChoice::pelmora);
    const ChromePreview dark = navigationColorPreview(0xFF16062F, palette);
    EXPECT_EQ(dark.background, 0xFF16062Fu);
    EXPECT_FALSE(dark.adjusted);
    const ChromePreview white = navigationColorPreview(0xFFFFFFFF, palette);
    EXPECT_EQ(white.adjusted, white.background != 0xFFFFFFFFu);
    const ChromePreview tint = tintPreview(0xFFD32F2F, palette);
    EXPECT_EQ(tint.background, palette.seeThroughTint(PmColor::fromArgb(0xFFD32F2F)).toArgb());
    EXPECT_EQ(tint.adjusted, tint.background != 0xFFD32F2Fu);
    EXPECT_EQ(tint.label, palette.ink.toArgb());
}

TEST(BackgroundRowTest, ThePictureKeepsAShortExtensionOfItsOwnLowerCased)
{
    const struct {
        QString name;
        QString extension;
    } cases[] = {
        { u"IMG_0001.HEIC"_s, u"heic"_s },
        { u"holiday.jpeg"_s, u"jpeg"_s },
        { u"a.b.Png"_s, u"png"_s },
        { u"photo.backup1"_s, u"img"_s },
        { u"photo"_s, u"img"_s },
        { u"photo."_s, u"img"_s },
        { u"photo.j-g"_s, u"img"_s },
        { u"photo.jp\u00E9"_s, u"img"_s },
    };
    for (const auto& c : cases)
        EXPECT_EQ(backgroundExtension(c.name), c.extension) << c.name.toStdString();
    EXPECT_EQ(blurText(0), u"Off"_s);
    EXPECT_EQ(blurText(17.4), u"17"_s);
}

TEST(BackgroundRowTest, SlidersStayOnTheirGridsAndInTheirRanges)
{
    const struct {
        const char* key;
        double value;
        double stored;
    } cases[] = {
        { "backgroundDim", 0.437, 0.45 },
        { "backgroundDim", 1.7, 1.0 },
        { "backgroundBlur", 16.6, 17 },
        { "backgroundBlur", 99, 40 },
        { "navigationChromeOpacity", 0.31, 0.3 },
        { "navigationChromeOpacity", -1, 0 },
        { "navigationChromeBlur", 30, 24 },
        { "navigationChromeBlur", 3.4, 3 },
    };
    for (const auto& c : cases) {
        const std::optional<SettingRowSpec> slider = sliderSetting(QString::fromLatin1(c.key));
        ASSERT_TRUE(slider) << c.key;
        EXPECT_DOUBLE_EQ(snappedScale(*slider, c.value), c.stored) << c.key << " " << c.value;
    }
    EXPECT_FALSE(sliderSetting(u"themeMode"_s));
}

TEST(DataPrivacyTest, TheClosingToastCountsTheCopiesLeftWithTheNetworks)
{
    const struct {
        int left;
        QString message;
    } cases[] = {
        { 0, u"Everything was deleted"_s },
        { 1, u"Everything was deleted. 1 scheduled copy could not be removed from the platforms; delete it there."_s },
        { 3,
            u"Everything was deleted. 3 scheduled copies could not be removed from the platforms; delete them there."_s },
    };
    for (const auto& c : cases)
        EXPECT_EQ(everythingDeletedMessage(c.left), c.message) << c.left;
}

} // namespace
} // namespace pelmora
