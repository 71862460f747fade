/*
 * Checks that the theme's tokens reach real Qt Quick Controls drawn by the project's style. The
 * fixture installs the style and loads one QML document of controls; the tests find these by
 * objectName and read colours, radii and sizes off them. Settings applied to the process-wide
 * theme state have to show up in controls that already exist. The last test has its own engine and
 * watches Qt's messages while that engine shuts down.
 */
#include "theme/pm_theme_state.h"
#include "theme/style/pm_style.h"

#include <QFont>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace pelmora {
namespace {

QColor tokenColour(std::uint32_t argb)
{
    return PmColor::fromArgb(argb).toQColor();
}

// The controls of the project's style, built from the theme's tokens.
class PmStyleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The style has to be chosen before any QML imports Qt Quick Controls, since Qt cannot
        // change it afterwards.
        installPmStyle();
        state = PmThemeState::instance();
        // Colours then jump to their final value, so tests can read them right after a change.
        state->setAnimationsEnabled(false);
        state->applySettings(AppSettings {});
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import QtQuick.Controls
            Item {
                Button { objectName: "filled"; text: "Publish"; highlighted: true }
                Button { objectName: "outlined"; text: "Later" }
                Button { objectName: "quiet"; text: "Skip"; flat: true }
                Button { objectName: "off"; text: "Off"; highlighted: true; enabled: false }
                TextField { objectName: "field" }
                TextField { objectName: "sizedField"; font.pixelSize: 20 }
                TextArea { objectName: "weightedArea"; font.weight: Font.DemiBold }
                Switch { objectName: "switch"; checked: true }
                CheckBox { objectName: "check"; checked: true }
                Menu { objectName: "menu" }
                ProgressBar { objectName: "progress"; value: 0.5 }
            }
        )",
            QUrl());
        root.reset(component.create());
        // A fatal failure in SetUp skips the test body, so tests can use root without checking it.
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    }
    void TearDown() override
    {
        // The controls go before the settings are reset, so none of them reacts to the reset.
        root.reset();
        state->applySettings(AppSettings {});
    }

    // Searches for a QObject and not a QQuickItem, because a Menu is a popup and no item, though
    // its background is one. Gives null when no object has the name.
    QQuickItem* background(const char* control) const
    {
        auto* item = root->findChild<QObject*>(QString::fromUtf8(control));
        return item ? item->property("background").value<QQuickItem*>() : nullptr;
    }

    // Starts from the default settings on every call, so calls replace one another instead of
    // adding up: after "compact", a call for square corners brings the comfortable density back.
    void useSettings(const char* key, const char* value)
    {
        auto json = AppSettings {}.toJson();
        json[key] = value;
        state->applySettings(AppSettings::fromJson(json));
    }

    PmThemeState* state = nullptr;
    QQmlEngine engine;
    // Declared after the engine and so destroyed before it.
    std::unique_ptr<QObject> root;
};

// A field that sets only its size or weight loses its style's font and starts from the application's: that
// font is the theme's family too, so that no field is set in the system's sans.
TEST_F(PmStyleTest, AFieldThatSetsPartOfItsFontKeepsTheThemesFamily)
{
    for (const char* name : { "field", "sizedField", "weightedArea" }) {
        auto* field = root->findChild<QObject*>(QString::fromUtf8(name));
        ASSERT_NE(field, nullptr) << name;
        EXPECT_EQ(field->property("font").value<QFont>().family().toStdString(), pmTextFamily.toStdString()) << name;
    }
    auto* sized = root->findChild<QObject*>(QStringLiteral("sizedField"));
    // Getting the theme's family must not cost the field the size it set itself.
    EXPECT_EQ(sized->property("font").value<QFont>().pixelSize(), 20);
}

TEST_F(PmStyleTest, ButtonsDrawTheirFamilies)
{
    EXPECT_EQ(QQuickStyle::name(), QStringLiteral("Pelmora.Style"));
    ASSERT_NE(background("filled"), nullptr);
    EXPECT_EQ(background("filled")->property("color").value<QColor>(), tokenColour(0xFF7D00FF));
    EXPECT_EQ(background("filled")->property("radius").toDouble(), 14);
    EXPECT_EQ(background("filled")->implicitHeight(), 44);
    EXPECT_EQ(background("outlined")->property("color").value<QColor>(), tokenColour(0xFFFFFFFF));
    EXPECT_EQ(background("quiet")->property("radius").toDouble(), 10);
    // Disabled wins over highlighted: this button gets the colour of the light well, not the
    // accent.
    EXPECT_EQ(background("off")->property("color").value<QColor>(), tokenColour(0xFFEFEBF6));
    auto* filled = root->findChild<QQuickItem*>(QStringLiteral("filled"));
    EXPECT_EQ(filled->property("leftPadding").toDouble(), 20);
    EXPECT_EQ(filled->property("contentItem").value<QQuickItem*>()->property("color").value<QColor>(),
        tokenColour(0xFFFFFFFF));
}

TEST_F(PmStyleTest, DensityCornersAndThemeReachTheControls)
{
    useSettings("interfaceDensity", "compact");
    // The button was created with the comfortable density, so going from 44 to 38 shows that live
    // controls follow a change.
    EXPECT_EQ(background("filled")->implicitHeight(), 38);
    auto* filled = root->findChild<QQuickItem*>(QStringLiteral("filled"));
    EXPECT_EQ(filled->property("leftPadding").toDouble(), 16);
    EXPECT_EQ(background("field")->implicitHeight(), 40);

    useSettings("cornerStyle", "square");
    for (const char* control : { "filled", "outlined", "quiet", "field", "menu" })
        EXPECT_EQ(background(control)->property("radius").toDouble(), 0) << control;

    useSettings("themeMode", "dark");
    EXPECT_EQ(background("field")->property("color").value<QColor>(), tokenColour(0xFF100C19));
    EXPECT_EQ(background("menu")->property("color").value<QColor>(), tokenColour(0xFF1D1729));
    auto* track = root->findChild<QObject*>(QStringLiteral("switch"))->property("indicator").value<QQuickItem*>();
    // The checked track keeps 0xFF7D00FF in the dark theme, where the accent token itself is the
    // lighter 0xFF9D4DFF.
    EXPECT_EQ(track->property("color").value<QColor>(), tokenColour(0xFF7D00FF));
}

// A Qt message handler is a plain function and cannot capture anything, so the list it fills has
// to be static.
QStringList& styleWarnings()
{
    static QStringList messages;
    return messages;
}

// While this is installed, messages that do not mention the style's path are dropped and not
// passed on.
void keepStyleWarnings(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.contains(QStringLiteral("Pelmora/Style")))
        styleWarnings().append(message);
}

TEST(PmStyleToolTip, TheSharedToolTipGoesWithTheEngineWithoutAWarning)
{
    installPmStyle();
    PmThemeState::instance()->setAnimationsEnabled(false);
    styleWarnings().clear();
    // Puts the previous handler back at the end of its scope, also when an assertion returns
    // early.
    struct Handler {
        QtMessageHandler previous = qInstallMessageHandler(keepStyleWarnings);
        ~Handler() { qInstallMessageHandler(previous); }
    };
    {
        // Declared before the engine, so it is destroyed after it and still hears warnings from
        // the engine's teardown.
        const Handler handler;
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import QtQuick.Controls
            Window {
                width: 300; height: 200; visible: true
                // Makes the engine's shared tool tip, as a hover does.
                Button { text: "Publish"; ToolTip.text: "Posts it now"; ToolTip.visible: true }
            }
        )",
            QUrl());
        std::unique_ptr<QObject> root(component.create());
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
        QTest::qWait(50);
        root.reset();
        // The shared tool tip goes with the engine, after the engine's singletons.
    }
    // Compared after the block, once the engine is gone; inside it the last messages would be
    // missed.
    EXPECT_EQ(styleWarnings(), QStringList());
}

} // namespace
} // namespace pelmora
