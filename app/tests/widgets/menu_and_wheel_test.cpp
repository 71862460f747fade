/*
 * Checks the arithmetic and state behind an anchored menu and a colour wheel without drawing
 * either. Tables pair plain numbers with the rectangle or row index expected. Hue and saturation
 * pass through the wheel's conversions both ways, then through its state as pointing, keys and
 * outside colours change it. Last come the hex entry functions, where text is cleaned, read as a
 * colour and replaced once it no longer matches the value.
 */
#include "widgets/anchored_menu.h"
#include "widgets/color_wheel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

namespace pelmora {
namespace {

TEST(AnchoredMenuLayout, PlacesTheListAgainstItsButtonInsideTheWindow)
{
    // Width is 260, or the window less 8 on each side: 200 − 16 = 184 in the narrow window. The
    // right edge lines up with the button's, 640 − 260 = 380, unless that puts the list left of 8.
    // The list stands 4 from the button, so below it starts at 140 + 4 = 144, and above at 312 − 4
    // − 200 = 108.
    struct Case {
        const char* what;
        QRectF anchor;
        QSizeF window;
        double natural;
        // Equal rooms open below, 120 against 120 in the tie. With no room at all the sums are −42
        // below and −12 above, yet below is expected, so a negative room must not win by being
        // less negative.
        bool below;
        QRectF rect;
    };
    // A 40 × 40 button; rooms are window height − bottom − 12 below and top − 12 above.
    const Case cases[] = {
        { "narrow window", { 150, 100, 40, 40 }, { 200, 800 }, 200, true, { 8, 144, 184, 200 } },
        { "near the left edge", { 10, 100, 40, 40 }, { 1000, 800 }, 200, true, { 8, 144, 260, 200 } },
        { "right-aligned", { 600, 100, 40, 40 }, { 1000, 800 }, 200, true, { 380, 144, 260, 200 } },
        { "more room above", { 600, 312, 40, 40 }, { 1000, 464 }, 200, false, { 380, 108, 260, 200 } },
        { "short both ways, more below", { 600, 132, 40, 40 }, { 1000, 334 }, 200, true, { 380, 176, 260, 150 } },
        { "tie opens below", { 600, 132, 40, 40 }, { 1000, 304 }, 200, true, { 380, 176, 260, 120 } },
        { "tall list is capped", { 600, 100, 40, 40 }, { 1000, 1000 }, 500, true, { 380, 144, 260, 360 } },
        { "no room at all", { 0, 0, 40, 40 }, { 10, 10 }, 200, true, { 8, 44, 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto placed = anchoredMenuLayout(c.anchor, c.window, c.natural);
        EXPECT_EQ(placed.below, c.below);
        EXPECT_EQ(placed.rect, c.rect) << placed.rect.x() << "," << placed.rect.y() << " " << placed.rect.width() << "×"
                                       << placed.rect.height();
    }
}

TEST(AnchoredMenuLayout, RowsDividersAndFocusSteps)
{
    // The sum is 14 × 1.45 × factor + 20, which is 40.3 at 1.0. At 0.8 it is only 36.24 and the
    // floor of 40 takes over.
    EXPECT_DOUBLE_EQ(anchoredMenuRowHeight(1.0), 40.3);
    EXPECT_DOUBLE_EQ(anchoredMenuRowHeight(0.8), 40.0);
    EXPECT_DOUBLE_EQ(anchoredMenuRowHeight(2.0), 1.45 * 28 + 20);
    EXPECT_DOUBLE_EQ(anchoredMenuNaturalHeight(5, 2, 40), 5 * 40 + 18 + 8);

    struct Step {
        int current, step, count, expected;
    };
    // A current of −1 means no row has focus: a step forward enters at the first row and a step
    // back at the last. Plain modulo would give (−1 − 1 + 5) mod 5 = 3 for the latter, so it is a
    // case of its own. With no rows the answer is −1.
    for (const Step& s : { Step { 4, 1, 5, 0 }, Step { 0, -1, 5, 4 }, Step { 2, 1, 5, 3 }, Step { -1, 1, 5, 0 },
             Step { -1, -1, 5, 4 }, Step { 0, 1, 1, 0 }, Step { 0, 1, 0, -1 } }) {
        SCOPED_TRACE(::testing::Message() << s.current << " by " << s.step << " of " << s.count);
        EXPECT_EQ(anchoredMenuStep(s.current, s.step, s.count), s.expected);
    }
}

TEST(AnchoredMenus, AnyOpenFollowsTheOpenButtonsAndTheirDisposal)
{
    AnchoredMenus menus;
    QSignalSpy changes(&menus, &AnchoredMenus::anyOpenChanged);
    auto first = std::make_unique<QObject>();
    QObject second;
    menus.opened(first.get());
    menus.opened(&second);
    // Opening the same button twice must count once, or the single closed() below would leave it
    // in the set.
    menus.opened(&second);
    EXPECT_TRUE(menus.anyOpen());
    menus.closed(&second);
    EXPECT_TRUE(menus.anyOpen());
    first.reset();
    EXPECT_FALSE(menus.anyOpen()) << "a button destroyed while open leaves the set";
    EXPECT_EQ(changes.size(), 2);
}

TEST(ColorWheelMaths, HueAndSaturationOfAPointAndBack)
{
    const double r = 100;
    struct Case {
        QPointF offset;
        double hue;
        double saturation;
    };
    // Screen y grows downwards, so a point below the centre has hue 90. Distance over radius is
    // the saturation, 50 / 100 = 0.5, held at 1 past the rim while the hue is still read.
    for (const Case& c : { Case { { 0, 0 }, 0, 0 }, Case { { 100, 0 }, 0, 1 }, Case { { 0, 50 }, 90, 0.5 },
             Case { { -30, 0 }, 180, 0.3 }, Case { { 0, -100 }, 270, 1 }, Case { { 0, -400 }, 270, 1 },
             Case { { 300, 300 }, 45, 1 } }) {
        SCOPED_TRACE(::testing::Message() << c.offset.x() << "," << c.offset.y());
        const Hsv hsv = colorWheelHueSaturation(c.offset, r);
        EXPECT_NEAR(hsv.hue, c.hue, 1e-9);
        EXPECT_NEAR(hsv.saturation, c.saturation, 1e-9);
    }
    // A wheel with no radius gives saturation 0 instead of a division by zero.
    EXPECT_EQ(colorWheelHueSaturation({ 10, 10 }, 0).saturation, 0);
    for (double hue = 0; hue < 360; hue += 7.5) {
        // Saturation 0 is left out: at the centre each hue lands on the same point and cannot be
        // read back.
        for (const double s : { 0.1, 0.5, 1.0 }) {
            const QPointF at = colorWheelOffset(hue, s, r);
            const Hsv back = colorWheelHueSaturation(at, r);
            EXPECT_NEAR(back.hue, hue, 1e-9);
            EXPECT_NEAR(back.saturation, s, 1e-9);
        }
    }
    // This angle is a hair below 0, and adding 360 to it rounds to exactly 360.0; the result must
    // stay under 360 all the same.
    EXPECT_LT(colorWheelHueSaturation({ 1e-12, -1e-300 }, r).hue, 360.0);
}

TEST(ColorWheelMaths, HsvAgreesWithQColor)
{
    for (const QRgb rgb : { 0xFFFF0000u, 0xFF00FF00u, 0xFF0A84FFu, 0xFF7D00FFu, 0xFF808080u, 0xFF123456u }) {
        const QColor color = QColor::fromRgba(rgb);
        const Hsv hsv = hsvOf(color);
        // QColor gives the hue of a grey as −1, so only colours with some saturation are compared.
        if (hsv.saturation > 0) {
            EXPECT_NEAR(hsv.hue, color.hsvHueF() * 360, 0.01) << std::hex << rgb;
        }
        EXPECT_NEAR(hsv.saturation, color.hsvSaturationF(), 1e-3);
        EXPECT_NEAR(hsv.value, color.valueF(), 1e-3);
        EXPECT_EQ(colorOf(hsv).rgb(), color.rgb()) << std::hex << rgb;
    }
}

TEST(ColorWheelState, KeysWrapTheHueAndClampTheSaturation)
{
    ColorWheelState wheel;
    QSignalSpy reports(&wheel, &ColorWheelState::changed);
    wheel.setColor(colorOf({ 359, 0.95, 1 }));
    EXPECT_EQ(reports.size(), 0) << "the owner's colour is not reported back";
    EXPECT_NEAR(wheel.hue(), 359, 0.5);

    wheel.pointAt(0, 0, 100);
    EXPECT_EQ(wheel.saturation(), 0);
    // Pointing sets the hue without the 8-bit rounding of a QColor, so 359 holds to within 1e-9
    // here, not just 0.5. The distance of 90 gives saturation 0.9, which the next call lifts to
    // 0.95.
    wheel.pointAt(std::cos(359 * M_PI / 180) * 90, std::sin(359 * M_PI / 180) * 90, 100);
    wheel.addSaturation(0.95 - wheel.saturation());
    ASSERT_NEAR(wheel.hue(), 359, 1e-9);

    // With true the hue turns by 15, 359 + 15 − 360 = 14; with false by 2, so 1 − 2 + 360 = 359
    // below. Saturation stops at 1 instead of wrapping, and falls by 0.02 with false.
    EXPECT_TRUE(wheel.handleKey(Qt::Key_Right, true));
    EXPECT_NEAR(wheel.hue(), 14, 1e-9);
    EXPECT_TRUE(wheel.handleKey(Qt::Key_Up, true));
    EXPECT_DOUBLE_EQ(wheel.saturation(), 1.0);
    wheel.turnHue(1 - wheel.hue());
    EXPECT_TRUE(wheel.handleKey(Qt::Key_Left, false));
    EXPECT_NEAR(wheel.hue(), 359, 1e-9);
    EXPECT_TRUE(wheel.handleKey(Qt::Key_Down, false));
    EXPECT_DOUBLE_EQ(wheel.saturation(), 0.98);
    EXPECT_FALSE(wheel.handleKey(Qt::Key_A, false));
    EXPECT_EQ(reports.last().at(0).value<QColor>().alpha(), 255);
    EXPECT_EQ(wheel.accessibleValue(), QStringLiteral("hue 359 degrees, saturation 98%"));
    EXPECT_EQ(wheel.describeHueStep(5), QStringLiteral("hue 4 degrees, saturation 98%"));
}

TEST(ColorWheelState, BlackAndGreyKeepTheWheelsHueAndSaturation)
{
    ColorWheelState wheel;
    wheel.setColor(QColor(0xFF, 0x20, 0x20));
    const Hsv red = wheel.hsv();

    // At brightness 0 the resulting colour is black and tells nothing of the hue, so the state
    // must keep hue and saturation itself, exactly.
    wheel.setBrightness(0);
    EXPECT_EQ(wheel.current().rgb() & 0xFFFFFF, 0u);
    wheel.setBrightness(1);
    EXPECT_EQ(wheel.hsv(), red) << "brightness to 0 and back restores the colour";

    wheel.setColor(Qt::black);
    EXPECT_EQ(wheel.hue(), red.hue);
    // Taken from black itself this would be 0 instead of 223 / 255, about 0.87.
    EXPECT_EQ(wheel.saturation(), red.saturation);
    EXPECT_EQ(wheel.value(), 0);

    wheel.setColor(QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(wheel.hue(), red.hue) << "a grey keeps the hue";
    EXPECT_EQ(wheel.saturation(), 0);

    ColorWheelState translucent;
    translucent.setColor(QColor::fromRgba(0x800A84FFu));
    EXPECT_EQ(translucent.current().rgba(), 0xFF0A84FFu);
}

TEST(HexField, KeepsHexDigitsAndReportsOnlySixOfThem)
{
    EXPECT_EQ(colorHex(0xFF0A84FFu), QStringLiteral("0A84FF"));
    EXPECT_EQ(colorHex(0x00000001u), QStringLiteral("000001"));
    // The '#' does not count towards the six digits kept, and their case is left as typed.
    EXPECT_EQ(sanitizeHexInput(QStringLiteral("#0a84ffee")), QStringLiteral("0a84ff"));
    EXPECT_EQ(sanitizeHexInput(QStringLiteral("zz12 g3")), QStringLiteral("123"));
    EXPECT_EQ(hexFieldReport(QStringLiteral("0A84F")), std::nullopt);
    EXPECT_EQ(hexFieldReport(QStringLiteral("0a84ff")), 0xFF0A84FFu);
    EXPECT_EQ(hexFieldReport(QStringLiteral("0a84fg")), std::nullopt);

    // Lower-case digits stay while they match; an unfinished entry gives way to the value.
    EXPECT_EQ(hexFieldTextFor(QStringLiteral("0a84ff"), 0xFF0A84FFu), QStringLiteral("0a84ff"));
    // Five digits read as 0x0A84F, another number than the value, so the text is replaced.
    EXPECT_EQ(hexFieldTextFor(QStringLiteral("0a84f"), 0xFF0A84FFu), QStringLiteral("0A84FF"));
    EXPECT_EQ(hexFieldTextFor(QString(), 0xFF000000u), QStringLiteral("000000"));
    // Read as a number, "00" already is black, so it stays.
    EXPECT_EQ(hexFieldTextFor(QStringLiteral("00"), 0xFF000000u), QStringLiteral("00"));
    EXPECT_EQ(hexFieldTextFor(QStringLiteral("00"), 0xFF000001u), QStringLiteral("000001"));

    PmColorField field;
    EXPECT_EQ(PmColorField::swatches().size(), 9);
    // Only red, green and blue count: the alpha here is 0 and the swatch still matches.
    EXPECT_TRUE(field.sameRgb(QColor::fromRgba(0x000A84FFu), PmColorField::swatches().at(7)));
}

} // namespace
} // namespace pelmora
