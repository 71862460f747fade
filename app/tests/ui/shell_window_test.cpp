#include "platform/app_storage.h"
#include "platform/ui_bridge.h"
#include "quick_items.h"
#include "state/app_services.h"
#include "state/app_router.h"
#include "state/app_state.h"
#include "storage/secret_store.h"

#include "wait_for.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

void qml_register_types_Pelmora_FrameEffects();
void qml_register_types_Pelmora_Shell();
void qml_register_types_Pelmora_Widgets();
void qml_register_types_Pelmora_Theme();
void qml_register_types_Pelmora_State();

namespace pelmora {
namespace {

using namespace Qt::Literals::StringLiterals;

/// The shell in a real window over the demo workspace, driven by key presses and mouse buttons.
class ShellWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Screens register process-wide (a window test's root registers them all): without them every
        // section shows its placeholder page, which these tests look for.
        AppRouter::forgetScreens();
        qml_register_types_Pelmora_FrameEffects();
        qml_register_types_Pelmora_Shell();
        qml_register_types_Pelmora_Widgets();
        qml_register_types_Pelmora_Theme();
        qml_register_types_Pelmora_State();
        ASSERT_TRUE(folder.isValid());
        AppServices::Options options;
        options.storage = testing::waitForTask(openAppStorage(folder.path()));
        options.keychain = std::make_shared<InMemorySecretStore>();
        services = testing::waitForTask(AppServices::create(true, options));
        AppState::instance()->setServices(services);

        engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import Pelmora.Shell
            import Pelmora.State
            Window {
                id: window
                width: 800
                height: 700
                visible: true
                NavInput { window: window; history: AppState.navHistory }
                AppShell { anchors.fill: parent }
                TextInput { objectName: "probe"; x: 300; y: 300; width: 200; height: 30 }
            })",
            QUrl(u"qrc:/shell_window_test.qml"_s));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        window.reset();
        UiBridge::setInstance(std::make_shared<HeadlessUiBridge>());
        AppState::instance()->setServices(nullptr);
        testing::drainEvents();
        if (services)
            services->dispose();
    }

    /// Searched through the visual tree: delegates and stacked pages have no object parent to find them by.
    QQuickItem* find(const QString& name) const { return testing::findQuickItem(window->contentItem(), name); }
    QString location() const { return AppState::instance()->router()->currentLocation(); }
    void tap(const QString& name)
    {
        QQuickItem* item = find(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    bool shown(const QString& name) const
    {
        const QQuickItem* item = find(name);
        return item && item->isVisible() && item->width() > 0;
    }

    QTemporaryDir folder;
    std::shared_ptr<AppServices> services;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(ShellWindowTest, TheChromeFollowsTheWidthAndDrivesTheRouter)
{
    EXPECT_EQ(location(), u"/compose"_s);
    EXPECT_TRUE(shown(u"navRail"_s));
    EXPECT_TRUE(shown(u"demoBanner"_s));
    EXPECT_NE(find(u"placeholder-/compose"_s), nullptr);

    tap(u"navRail-queue"_s);
    EXPECT_EQ(location(), u"/queue"_s);
    ASSERT_TRUE(testing::waitUntil([this] { return find(u"placeholder-/queue"_s) != nullptr; }));

    for (const auto& [width, chrome] : { std::pair { 719, "navBar" }, std::pair { 720, "navRail" },
             std::pair { 1179, "navRail" }, std::pair { 1180, "navSidebar" }, std::pair { 360, "navBar" } }) {
        window->resize(width, 700);
        ASSERT_TRUE(testing::waitUntil([this, chrome] { return shown(QString::fromLatin1(chrome)); })) << width;
        for (const char* other : { "navBar", "navRail", "navSidebar" }) {
            if (QLatin1String(other) != QLatin1String(chrome)) {
                EXPECT_FALSE(shown(QString::fromLatin1(other))) << width << " " << other;
            }
        }
    }
    tap(u"navBar-activity"_s);
    EXPECT_EQ(location(), u"/activity"_s);

    // A page that is not built says so rather than standing blank.
    tap(u"navBar-settings"_s);
    EXPECT_EQ(location(), u"/settings"_s);
    QObject* note = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        QObject* page = find(u"placeholder-/settings"_s);
        note = page ? page->findChild<QObject*>(u"placeholder-note"_s) : nullptr;
        return note != nullptr;
    }));
    EXPECT_EQ(note->property("text").toString(),
        u"Nothing can be changed here yet: PELMORA uses its default settings for now."_s);
}

TEST_F(ShellWindowTest, AltArrowsAndMouseSideButtonsStepThroughTheHistoryButNotInsideText)
{
    tap(u"navRail-queue"_s);
    tap(u"navRail-settings"_s);
    ASSERT_EQ(location(), u"/settings"_s);

    QTest::keyClick(window.get(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(location(), u"/queue"_s);
    QTest::keyClick(window.get(), Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(location(), u"/settings"_s);
    QTest::keyClick(window.get(), Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(location(), u"/settings"_s);

    // Inside a text field Alt+Left is the field's, and the browser Back key still goes back.
    QQuickItem* probe = find(u"probe"_s);
    ASSERT_NE(probe, nullptr);
    probe->forceActiveFocus();
    ASSERT_TRUE(probe->hasActiveFocus());
    QTest::keyClick(window.get(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(location(), u"/settings"_s);
    QTest::keyClick(window.get(), Qt::Key_Back);
    EXPECT_EQ(location(), u"/queue"_s);
    probe->setFocus(false);

    // The mouse's side buttons, anywhere over the window.
    const QPoint over(400, 400);
    QTest::mousePress(window.get(), Qt::ForwardButton, {}, over);
    QTest::mouseRelease(window.get(), Qt::ForwardButton, {}, over);
    EXPECT_EQ(location(), u"/settings"_s);
    QTest::mousePress(window.get(), Qt::BackButton, {}, over);
    QTest::mouseRelease(window.get(), Qt::BackButton, {}, over);
    EXPECT_EQ(location(), u"/queue"_s);
}

TEST_F(ShellWindowTest, TheHistoryButtonsAreOffAtStartAndANestedPageKeepsTheChrome)
{
    EXPECT_FALSE(find(u"navBack"_s)->property("actionable").toBool());
    EXPECT_FALSE(find(u"navForward"_s)->property("actionable").toBool());
    AppState::instance()->router()->go(u"/activity/post/p1"_s);
    // The post detail's page when the posts' screens are registered in this process, else its placeholder.
    ASSERT_TRUE(testing::waitUntil([this] {
        return find(u"PostDetailScreen"_s) != nullptr || find(u"placeholder-/activity/post/p1"_s) != nullptr;
    }));
    EXPECT_TRUE(shown(u"navRail"_s));
    EXPECT_TRUE(find(u"navBack"_s)->property("actionable").toBool());
    // Tapping the section that shows returns to its list.
    tap(u"navRail-activity"_s);
    EXPECT_EQ(location(), u"/activity"_s);
}

TEST_F(ShellWindowTest, ThePasteCodeDialogAnswersTheBrokersRequestAndHoldsBack)
{
    const auto bridge = UiBridge::instance();
    ASSERT_TRUE(testing::waitUntil([&bridge] { return bridge->interactive(); }));
    const QUrl redirect(u"urn:ietf:wg:oauth:2.0:oob"_s);
    auto asking = bridge->askPaste(redirect);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(u"pasteField"_s); }));
    EXPECT_TRUE(AppState::instance()->router()->popupOpen());
    EXPECT_EQ(find(u"pasteRedirect"_s)->property("text").toString(), redirect.toString());
    EXPECT_TRUE(find(u"pasteRedirect"_s)->property("selectByMouse").toBool());

    QQuickItem* field = find(u"pasteField"_s);
    QQuickItem* proceed = find(u"pasteContinue"_s);
    field->setProperty("text", u"   \n "_s);
    EXPECT_FALSE(proceed->property("actionable").toBool());
    // Back with a dialog that a tap outside does not close leaves it open and goes nowhere.
    QTest::keyClick(window.get(), Qt::Key_Back);
    EXPECT_TRUE(shown(u"pasteField"_s));
    EXPECT_EQ(location(), u"/compose"_s);

    field->setProperty("text", u"  https://example.org/cb?code=abc \n"_s);
    EXPECT_TRUE(proceed->property("actionable").toBool());
    tap(u"pasteContinue"_s);
    EXPECT_EQ(testing::waitForTask(std::move(asking)), u"https://example.org/cb?code=abc"_s);
    ASSERT_TRUE(testing::waitUntil([this] { return !AppState::instance()->router()->popupOpen(); }));

    auto cancelled = bridge->askPaste(redirect);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(u"pasteCancel"_s); }));
    EXPECT_TRUE(find(u"pasteField"_s)->property("text").toString().isEmpty()) << "a new request starts empty";
    tap(u"pasteCancel"_s);
    EXPECT_EQ(testing::waitForTask(std::move(cancelled)), std::nullopt);
}

} // namespace
} // namespace pelmora
