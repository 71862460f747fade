/*
 * Follows a theme change from the settings to QML. The fixture opens a workspace, lets the
 * process-wide theme state follow its settings, and creates an item whose properties are bound to
 * the PmColors and PmThemeX singletons. A test then changes a setting or a platform flag and reads
 * the item, so a token has to carry the right value and also announce that it changed. The last
 * test stands apart: it turns entries of the type scale into QFont values without a workspace or
 * an engine.
 */
#include "platform/app_storage.h"
#include "state/app_services.h"
#include "state/settings_notifier.h"
#include "storage/secret_store.h"
#include "theme/pm_qml_types.h"
#include "theme/pm_theme_state.h"
#include "theme/radii.h"

#include "data_folder.h"
#include "open_workspace.h"
#include "wait_for.h"

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>
#include <QTemporaryDir>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <memory>

namespace pelmora {
namespace {

QColor qcolour(std::uint32_t argb)
{
    return PmColor::fromArgb(argb).toQColor();
}

// Reads the tokens from QML over a demo workspace and changes them through the real settings holder.
class ThemeQmlTest : public ::testing::Test {
protected:
    // The order matters: storage opens before the services that take it, the platform flags are
    // cleared before the theme follows any settings, and the workspace is open before its settings
    // are asked for. A fatal failure here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        storage = testing::waitForTask(openAppStorage(folder.path()));
        AppServices::Options options;
        options.storage = storage;
        options.keychain = std::make_shared<InMemorySecretStore>();
        services = testing::waitForTask(AppServices::create(true, options));
        theme = PmThemeState::instance();
        // With animations off a new palette applies at once, so a test can read a token straight
        // after the change.
        theme->setAnimationsEnabled(false);
        theme->setPlatformDark(false);
        theme->setPlatformHighContrast(false);
        theme->setPlatformReduceMotion(false);
        testing::openWorkspace(services);
        theme->follow(testing::openedWorkspace().settings);

        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // Each property is a binding, evaluated again when a token it reads signals a change.
        // Calls such as radius(12) and motion(240) have to take part in that too, not just plain
        // properties.
        component.setData(R"(
            import QtQuick
            import Pelmora.Theme
            Item {
                property color page: PmColors.page
                property color accent: PmColors.accent
                property color chrome: PmColors.chrome
                property color divider: PmColors.divider
                property color selectedFill: PmColors.selectedFill
                property bool dark: PmColors.isDark
                property bool seamless: PmColors.seamless
                property real card: PmThemeX.radiusCard
                property real control: PmThemeX.radiusControl
                property real rounded: PmThemeX.radius(12)
                property bool square: PmThemeX.squareCorners
                property bool dense: PmThemeX.denseLayout
                property real navHeight: PmThemeX.measures.navigationBarHeight
                property real buttonHeight: PmThemeX.measures.filledButtonMinHeight
                property bool reduceMotion: PmThemeX.reduceMotion
                property int transition: PmThemeX.motion(240)
                property int feedback: PmThemeX.feedbackMs
                property bool immediatePages: PmThemeX.immediatePageTransitions
                property color bodyColor: PmThemeX.text.bodyMedium.color
                property real bodyLineHeight: PmThemeX.text.bodyMedium.lineHeight
                property string headlineFamily: PmThemeX.text.headlineSmall.family
                property font mono: PmThemeX.mono.font
                property color readable: PmColors.readableOn("#808080")
                property bool compactAt720: PmThemeX.isCompact(720)
                property bool expandedAt1180: PmThemeX.isExpanded(1180)
                property real gutter: PmThemeX.gutter(800)
                property color viaPm: PmThemeX.pm.ink
                property int presets: PmThemeX.accentPresets.length
                property color segment: PmThemeX.segmentBackground(true, false)
                property real chipRadius: PmThemeX.chipShape().radius
                property color monoDanger: PmThemeX.monoStyle(PmColors.danger, 16).color
                property real monoSize: PmThemeX.monoStyle().size
            }
        )",
            QUrl());
        item.reset(component.create());
        ASSERT_NE(item, nullptr) << component.errorString().toStdString();
    }

    void TearDown() override
    {
        // The bindings go first, then the theme stops following the settings, and only then is the
        // workspace closed and its services disposed.
        item.reset();
        // The theme is one for the whole process: the next test starts from the platform's defaults and
        // no workspace's settings.
        theme->follow(nullptr);
        testing::openWorkspace(nullptr);
        testing::drainEvents();
        services->dispose();
        theme->setPlatformDark(false);
        theme->setPlatformHighContrast(false);
        theme->setPlatformReduceMotion(false);
        theme->applySettings(AppSettings {});
        theme->setAnimationsEnabled(true);
    }

    void set(const char* key, const QVariant& value)
    {
        // A value the settings refuse is a fatal failure that names the key, but it leaves only
        // this helper: the test body goes on.
        ASSERT_TRUE(testing::openedWorkspace().settings->setValue(QString::fromUtf8(key), value)) << key;
    }

    // The caller picks the type. An unknown name gives an invalid QVariant, which reads as false
    // or 0.
    QVariant read(const char* name) const { return item->property(name); }

    // Members are destroyed in reverse order, so the folder outlasts the storage opened in it, and
    // the engine outlasts the item.
    testing::DataFolder folder;
    std::shared_ptr<AppStorage> storage;
    std::shared_ptr<AppServices> services;
    PmThemeState* theme = nullptr;
    QQmlEngine engine;
    std::unique_ptr<QObject> item;
};

TEST_F(ThemeQmlTest, TokensFollowTheThemeMode)
{
    EXPECT_EQ(read("page").value<QColor>(), qcolour(0xFFF6F4FA));
    EXPECT_EQ(read("accent").value<QColor>(), qcolour(0xFF7D00FF));
    EXPECT_FALSE(read("dark").toBool());
    EXPECT_EQ(read("bodyColor").value<QColor>(), qcolour(0xFF170B2B));
    EXPECT_DOUBLE_EQ(read("bodyLineHeight").toDouble(), 1.45);
    EXPECT_EQ(read("headlineFamily").toString(), QStringLiteral("Bricolage"));
    EXPECT_EQ(read("mono").value<QFont>().family(), QStringLiteral("JetBrainsMono"));
    // By the WCAG formula this grey has a contrast of about 3.95 with white and 4.98 with
    // 0xFF120424, so the dark ink is the readable one.
    EXPECT_EQ(read("readable").value<QColor>(), qcolour(0xFF120424));
    // Widths are passed in by the caller: 720 is already past the compact range, 1180 lies in the
    // expanded one, and 800 gets a gutter of 24.
    EXPECT_FALSE(read("compactAt720").toBool());
    EXPECT_TRUE(read("expandedAt1180").toBool());
    EXPECT_EQ(read("gutter").toDouble(), 24);
    EXPECT_EQ(read("viaPm").value<QColor>(), qcolour(0xFF170B2B));
    EXPECT_EQ(read("presets").toInt(), 6);
    EXPECT_EQ(read("monoDanger").value<QColor>(), qcolour(0xFFDC3A3F));
    EXPECT_EQ(read("monoSize").toDouble(), 12.5);

    set("themeMode", QStringLiteral("dark"));
    EXPECT_EQ(read("page").value<QColor>(), qcolour(0xFF0D0916));
    EXPECT_EQ(read("accent").value<QColor>(), qcolour(0xFF9D4DFF));
    EXPECT_TRUE(read("dark").toBool());
    EXPECT_EQ(read("bodyColor").value<QColor>(), qcolour(0xFFF4F1FA));

    // "system" follows the platform's preference.
    set("themeMode", QStringLiteral("system"));
    EXPECT_FALSE(read("dark").toBool());
    // The flag alone turns the theme dark here; no setting is written.
    theme->setPlatformDark(true);
    EXPECT_TRUE(read("dark").toBool());

    // The accent, a custom colour and the chrome reach the tokens too.
    set("accent", QStringLiteral("custom"));
    set("customAccentColor", static_cast<qint64>(0xFF40E0D0));
    // The theme is still dark, so the accent token is the dark shade of the custom colour, while
    // the selected fill starts from the light shade and is lightened if it needs more contrast.
    EXPECT_EQ(read("accent").value<QColor>(), accentShadesOf(PmColor::fromArgb(0xFF40E0D0)).dark.toQColor());
    EXPECT_EQ(read("selectedFill").value<QColor>(),
        selectedFillFor(accentShadesOf(PmColor::fromArgb(0xFF40E0D0)).light, true).toQColor());
    EXPECT_EQ(read("segment").value<QColor>(), read("selectedFill").value<QColor>());
    set("navigationChrome", QStringLiteral("theme"));
    EXPECT_EQ(read("chrome").value<QColor>(), qcolour(0xFF15101F));
}

TEST_F(ThemeQmlTest, SettingsOutsideTheAppearanceLeaveTheThemeAlone)
{
    int changes = 0;
    // The context object of the connection. It is destroyed at the end of the body, before the
    // counter, which disconnects the lambda; TearDown resets the theme afterwards and must not
    // reach a counter that is gone.
    QObject listening;
    QObject::connect(theme, &PmThemeState::themeChanged, &listening, [&changes] { ++changes; });
    set("uiZoom", 1.5);
    set("notifyOnPublish", false);
    EXPECT_EQ(changes, 0);
    set("accent", QStringLiteral("coral"));
    // One setting makes one signal, not one for each token it touches.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(read("accent").value<QColor>(), qcolour(0xFFF2542D));
}

TEST_F(ThemeQmlTest, PlatformHighContrastAndSeamlessSurfaces)
{
    theme->setPlatformHighContrast(true);
    EXPECT_EQ(read("divider").value<QColor>(), qcolour(0xFF857D99));
    set("seamlessSurfaces", true);
    EXPECT_TRUE(read("seamless").toBool());
    EXPECT_EQ(theme->theme().menuElevation, 6);
    theme->setPlatformHighContrast(false);
    // Seamless is still on here, so the divider goes back to its usual colour and is not cleared
    // like the borders.
    EXPECT_EQ(read("divider").value<QColor>(), qcolour(0xFFE4DFEE));
}

TEST_F(ThemeQmlTest, SquareCornersAndCompactDensity)
{
    EXPECT_EQ(read("card").toDouble(), 20);
    EXPECT_EQ(read("rounded").toDouble(), 12);
    EXPECT_EQ(read("chipRadius").toDouble(), 999);
    EXPECT_EQ(read("navHeight").toDouble(), 68);
    EXPECT_EQ(read("buttonHeight").toDouble(), 44);
    EXPECT_FALSE(read("dense").toBool());

    set("cornerStyle", QStringLiteral("square"));
    EXPECT_TRUE(read("square").toBool());
    EXPECT_TRUE(Radii::squareCorners());
    EXPECT_EQ(read("card").toDouble(), 0);
    EXPECT_EQ(read("control").toDouble(), 0);
    EXPECT_EQ(read("rounded").toDouble(), 0);
    EXPECT_EQ(read("chipRadius").toDouble(), 0);

    set("interfaceDensity", QStringLiteral("compact"));
    // Changes add up, since set writes to the live settings: density turns compact while the
    // corners are still square.
    EXPECT_TRUE(read("dense").toBool());
    EXPECT_EQ(read("navHeight").toDouble(), 60);
    EXPECT_EQ(read("buttonHeight").toDouble(), 38);

    set("cornerStyle", QStringLiteral("rounded"));
    EXPECT_EQ(read("card").toDouble(), 20);
}

TEST_F(ThemeQmlTest, ReducedMotionMakesEverythingImmediate)
{
    EXPECT_EQ(read("transition").toInt(), 240);
    EXPECT_EQ(read("feedback").toInt(), 140);
    EXPECT_FALSE(read("immediatePages").toBool());
    theme->setPlatformReduceMotion(true);
    EXPECT_TRUE(read("reduceMotion").toBool());
    // The same call, motion(240), gave 240 before the flag was set.
    EXPECT_EQ(read("transition").toInt(), 0);
    EXPECT_EQ(read("feedback").toInt(), 0);
    EXPECT_TRUE(read("immediatePages").toBool());

    // With reduced motion a theme change takes no time, even with animations on.
    theme->setAnimationsEnabled(true);
    set("themeMode", QStringLiteral("dark"));
    // There is no transition to wait for, so the page colour below is already the final one.
    EXPECT_EQ(theme->animation(), nullptr);
    EXPECT_EQ(read("page").value<QColor>(), qcolour(0xFF0D0916));
}

TEST_F(ThemeQmlTest, AThemeChangeMovesThePaletteOverTheTransition)
{
    // Has to come before the change, since writing the setting is what starts the transition.
    theme->setAnimationsEnabled(true);
    const PmColors light = theme->palette();
    set("themeMode", QStringLiteral("dark"));
    QVariantAnimation* animation = theme->animation();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->duration(), 240);
    // Linear easing makes the share of time the share of the blend: 120 of 240 ms is 0.5.
    EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::Linear);
    // Stepped by hand: the palette is on its way, then at the dark one.
    animation->setCurrentTime(120);
    // theme() already holds the target during the transition, while palette() and the QML tokens
    // pass through the values in between.
    const PmColors dark = theme->theme().palette;
    EXPECT_EQ(theme->palette().page, light.lerp(dark, 0.5).page);
    EXPECT_EQ(read("page").value<QColor>(), lerpColor(light.page, dark.page, 0.5).toQColor());
    animation->setCurrentTime(240);
    EXPECT_EQ(theme->palette(), dark);
    EXPECT_EQ(read("page").value<QColor>(), qcolour(0xFF0D0916));
}

} // namespace
} // namespace pelmora

namespace pelmora {
namespace {

TEST(TextStyleFonts, CarryTheScaleIntoQFont)
{
    const PmTypeScale scale = pmTypeScale(PmColors::light(AccentChoice::pelmora));
    const QFont body = PmTextStyleValue(scale.bodyMedium).font();
    // A whole size can go in as pixels, which QFont takes as an int.
    EXPECT_EQ(body.pixelSize(), 14);
    EXPECT_EQ(body.family(), QStringLiteral("Inter"));
    EXPECT_EQ(body.weight(), QFont::Normal);
    // A fractional size keeps its fraction through the point size.
    const QFont large = PmTextStyleValue(scale.bodyLarge).font();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // A point is 1/72 inch: at 96 dots per inch 15.5 px are 11.625 pt, and the conversion back
    // gives 15.5.
    EXPECT_NEAR(large.pointSizeF() * dpi / 72.0, 15.5, 1e-9);
    // A spacing of -1.6 is -102.4 steps of 1/64; -102 steps are -1.59375, which is within the
    // tolerance of one step below.
    const QFont display = PmTextStyleValue(scale.displayLarge).font();
    EXPECT_EQ(display.weight(), QFont::ExtraBold);
    // QFont keeps letter spacing in 1/64 pixel steps.
    EXPECT_NEAR(display.letterSpacing(), -1.6, 1.0 / 64);
    EXPECT_EQ(display.letterSpacingType(), QFont::AbsoluteSpacing);
}

} // namespace
} // namespace pelmora
