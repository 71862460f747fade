/*
 * Puts the app's navigation shell, made from inline QML, into a real 800 by 700 window and checks
 * it by what can be seen and pressed there. SetUp opens services over a temporary folder as the
 * current workspace and then creates the window, so the QML and the helpers work with the same
 * router. The tests send clicks and keys through the window, or ask the UiBridge for a pasted
 * code, and read the outcome from the router's location, from items found by name or from the
 * finished task. What settles only as events run is waited for. TearDown removes the window first
 * and disposes of the services last.
 */
#include "platform/app_storage.h"
#include "platform/ui_bridge.h"
#include "quick_items.h"
#include "state/app_router.h"
#include "state/app_services.h"
#include "storage/secret_store.h"

#include "open_workspace.h"
#include "wait_for.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

/// The shell in a real window over the demo workspace, driven by key presses and mouse buttons.
class ShellWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Screens register process-wide (a window test's root registers them all): without them every
        // section shows its placeholder page, which these tests look for.
        AppRouter::forgetScreens();
        // A failed assertion here ends SetUp and skips the test body, but TearDown still runs, so
        // it has to cope with a null window and null services.
        ASSERT_TRUE(folder.isValid());
        AppServices::Options options;
        options.storage = testing::waitForTask(openAppStorage(folder.path()));
        options.keychain = std::make_shared<InMemorySecretStore>();
        services = testing::waitForTask(AppServices::create(true, options));
        // Comes before the QML is created, because NavInput binds AppState.navHistory during
        // creation.
        testing::openWorkspace(services);

        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // At 800 wide the shell starts in the rail layout, which is why the tests tap navRail
        // items without resizing. The text field is declared after the shell, so it is stacked
        // above it.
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
            QUrl(QStringLiteral("qrc:/shell_window_test.qml")));
        // The cast gives null both when creation fails and when the root is not a window; the next
        // line then prints the component's errors.
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // The window goes while the engine and the services its bindings read are still there. The
        // bridge instance is process-wide, so a new headless one takes its place before the next
        // test, and events still queued are run before the services are disposed of.
        window.reset();
        UiBridge::setInstance(std::make_shared<HeadlessUiBridge>());
        testing::openWorkspace(nullptr);
        testing::drainEvents();
        if (services)
            services->dispose();
    }

    /// Searched through the visual tree: delegates and stacked pages have no object parent to find them by.
    QQuickItem* find(const QString& name) const { return testing::findQuickItem(window->contentItem(), name); }
    QString location() const { return testing::openedWorkspace().router->currentLocation(); }
    void tap(const QString& name)
    {
        // The click is delivered through the window at the item's centre, so an item lying on top
        // would receive it instead. A failed assertion returns from this helper only: the calling
        // test goes on, and its next location check fails too.
        QQuickItem* item = find(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    bool shown(const QString& name) const
    {
        // isVisible also takes the parents into account. The width is checked as well, since an
        // item can count as visible while it takes up no room.
        const QQuickItem* item = find(name);
        return item && item->isVisible() && item->width() > 0;
    }

    // Members are destroyed in reverse order, so the window never outlives its engine, and the
    // folder is removed last.
    QTemporaryDir folder;
    std::shared_ptr<AppServices> services;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(ShellWindowTest, TheChromeFollowsTheWidthAndDrivesTheRouter)
{
    EXPECT_EQ(location(), QStringLiteral("/compose"));
    EXPECT_TRUE(shown(QStringLiteral("navRail")));
    EXPECT_TRUE(shown(QStringLiteral("demoBanner")));
    EXPECT_NE(find(QStringLiteral("placeholder-/compose")), nullptr);

    tap(QStringLiteral("navRail-queue"));
    EXPECT_EQ(location(), QStringLiteral("/queue"));
    ASSERT_TRUE(testing::waitUntil([this] { return find(QStringLiteral("placeholder-/queue")) != nullptr; }));

    // The widths stand on both sides of each switch: 719 gives the bar and 720 the rail, 1179
    // still the rail and 1180 the sidebar. The step to 360 comes last because the taps after the
    // loop need the bar.
    for (const auto& step : { std::pair { 719, "navBar" }, std::pair { 720, "navRail" }, std::pair { 1179, "navRail" },
             std::pair { 1180, "navSidebar" }, std::pair { 360, "navBar" } }) {
        const int width = step.first;
        const char* const chrome = step.second;
        window->resize(width, 700);
        ASSERT_TRUE(testing::waitUntil([this, chrome] { return shown(QString::fromLatin1(chrome)); })) << width;
        // Only the expected chrome is waited for. The other two must be gone at that same moment,
        // so two kinds of chrome never show together.
        for (const char* other : { "navBar", "navRail", "navSidebar" }) {
            if (QLatin1String(other) != QLatin1String(chrome)) {
                EXPECT_FALSE(shown(QString::fromLatin1(other))) << width << " " << other;
            }
        }
    }
    tap(QStringLiteral("navBar-activity"));
    EXPECT_EQ(location(), QStringLiteral("/activity"));

    // A page that is not built says so rather than standing blank.
    tap(QStringLiteral("navBar-settings"));
    EXPECT_EQ(location(), QStringLiteral("/settings"));
    // Filled in by the wait below, which looks the page up anew on each try because the page may
    // not exist yet. Once the wait has succeeded the pointer is set.
    QObject* note = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        QObject* page = find(QStringLiteral("placeholder-/settings"));
        note = page ? page->findChild<QObject*>(QStringLiteral("placeholder-note")) : nullptr;
        return note != nullptr;
    }));
    EXPECT_EQ(note->property("text").toString(),
        QStringLiteral("Nothing can be changed here yet: PELMORA uses its default settings for now."));
}

TEST_F(ShellWindowTest, AltArrowsAndMouseSideButtonsStepThroughTheHistoryButNotInsideText)
{
    // The two taps leave the history as compose, queue, settings, with settings current. Alt+Left
    // therefore leads to the queue and Alt+Right back to settings.
    tap(QStringLiteral("navRail-queue"));
    tap(QStringLiteral("navRail-settings"));
    ASSERT_EQ(location(), QStringLiteral("/settings"));

    QTest::keyClick(window.get(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(location(), QStringLiteral("/queue"));
    QTest::keyClick(window.get(), Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(location(), QStringLiteral("/settings"));
    // An extra Shift makes it another key combination: if it counted as Back, the location would
    // be the queue.
    QTest::keyClick(window.get(), Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(location(), QStringLiteral("/settings"));

    // Inside a text field Alt+Left is the field's, and the browser Back key still goes back.
    QQuickItem* probe = find(QStringLiteral("probe"));
    ASSERT_NE(probe, nullptr);
    // Without active focus the key would not reach the field, and the unchanged location would
    // prove nothing.
    probe->forceActiveFocus();
    ASSERT_TRUE(probe->hasActiveFocus());
    QTest::keyClick(window.get(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(location(), QStringLiteral("/settings"));
    QTest::keyClick(window.get(), Qt::Key_Back);
    EXPECT_EQ(location(), QStringLiteral("/queue"));
    probe->setFocus(false);

    // The mouse's side buttons, anywhere over the window.
    const QPoint over(400, 400);
    QTest::mousePress(window.get(), Qt::ForwardButton, {}, over);
    QTest::mouseRelease(window.get(), Qt::ForwardButton, {}, over);
    EXPECT_EQ(location(), QStringLiteral("/settings"));
    QTest::mousePress(window.get(), Qt::BackButton, {}, over);
    QTest::mouseRelease(window.get(), Qt::BackButton, {}, over);
    EXPECT_EQ(location(), QStringLiteral("/queue"));
}

TEST_F(ShellWindowTest, TheHistoryButtonsAreOffAtStartAndANestedPageKeepsTheChrome)
{
    // With only the start page visited there is nothing to step to in either direction.
    EXPECT_FALSE(find(QStringLiteral("navBack"))->property("actionable").toBool());
    EXPECT_FALSE(find(QStringLiteral("navForward"))->property("actionable").toBool());
    testing::openedWorkspace().router->go(QStringLiteral("/activity/post/p1"));
    // The post detail's page when the posts' screens are registered in this process, else its placeholder.
    ASSERT_TRUE(testing::waitUntil([this] {
        return find(QStringLiteral("PostDetailScreen")) != nullptr
            || find(QStringLiteral("placeholder-/activity/post/p1")) != nullptr;
    }));
    EXPECT_TRUE(shown(QStringLiteral("navRail")));
    EXPECT_TRUE(find(QStringLiteral("navBack"))->property("actionable").toBool());
    // Tapping the section that shows returns to its list.
    tap(QStringLiteral("navRail-activity"));
    EXPECT_EQ(location(), QStringLiteral("/activity"));
}

TEST_F(ShellWindowTest, ThePasteCodeDialogAnswersTheBrokersRequestAndHoldsBack)
{
    const auto bridge = UiBridge::instance();
    // The dialogs load on their own time, so the test asks only once the bridge reports that it
    // can show one.
    ASSERT_TRUE(testing::waitUntil([&bridge] { return bridge->interactive(); }));
    const QUrl redirect(QStringLiteral("urn:ietf:wg:oauth:2.0:oob"));
    // The task finishes only when the dialog is answered, so it is kept here and waited for after
    // the tap; waiting at this point would never end.
    auto asking = bridge->askPaste(redirect);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("pasteField")); }));
    // Runs only when the variable names a folder; unset or empty, no picture is taken. Queued
    // events are run first so that the grab shows the dialog as settled.
    if (const QString folder = qEnvironmentVariable("PELMORA_SCREENSHOTS"); !folder.isEmpty()) {
        testing::drainEvents();
        EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(QStringLiteral("paste-code.png"))));
    }
    EXPECT_TRUE(testing::openedWorkspace().router->popupOpen());
    EXPECT_EQ(find(QStringLiteral("pasteRedirect"))->property("text").toString(), redirect.toString());
    EXPECT_TRUE(find(QStringLiteral("pasteRedirect"))->property("selectByMouse").toBool());

    QQuickItem* field = find(QStringLiteral("pasteField"));
    QQuickItem* proceed = find(QStringLiteral("pasteContinue"));
    // Text of nothing but white space counts as empty, so Continue stays off.
    field->setProperty("text", QStringLiteral("   \n "));
    EXPECT_FALSE(proceed->property("actionable").toBool());
    // Back with a dialog that a tap outside does not close leaves it open and goes nowhere.
    QTest::keyClick(window.get(), Qt::Key_Back);
    EXPECT_TRUE(shown(QStringLiteral("pasteField")));
    EXPECT_EQ(location(), QStringLiteral("/compose"));

    // The spaces and the line break around the address are dropped from the answer, while the
    // address itself, query included, comes back unchanged.
    field->setProperty("text", QStringLiteral("  https://example.org/cb?code=abc \n"));
    EXPECT_TRUE(proceed->property("actionable").toBool());
    tap(QStringLiteral("pasteContinue"));
    EXPECT_EQ(testing::waitForTask(std::move(asking)), QStringLiteral("https://example.org/cb?code=abc"));
    ASSERT_TRUE(testing::waitUntil([] { return !testing::openedWorkspace().router->popupOpen(); }));

    // Cancelling answers with nullopt, which a caller can tell from a pasted text. The second
    // request also shows that the first answer does not linger in the field.
    auto cancelled = bridge->askPaste(redirect);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("pasteCancel")); }));
    EXPECT_TRUE(find(QStringLiteral("pasteField"))->property("text").toString().isEmpty())
        << "a new request starts empty";
    tap(QStringLiteral("pasteCancel"));
    EXPECT_EQ(testing::waitForTask(std::move(cancelled)), std::nullopt);
}

TEST_F(ShellWindowTest, APromptAskedAsTheShellIsMadeShowsItsDialogAtOnce)
{
    // A second shell in an engine of its own, asked before the event loop has run: its dialogs' file is
    // still loading then.
    QQmlEngine fresh;
    fresh.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&fresh);
    component.setData(R"(
        import QtQuick
        import Pelmora.Shell
        Window {
            width: 800
            height: 700
            visible: true
            AppShell { anchors.fill: parent }
        })",
        QUrl(QStringLiteral("qrc:/shell_window_test_second.qml")));
    // Declared after its engine, so it is destroyed before it even when an assertion ends the test
    // early.
    std::unique_ptr<QQuickWindow> second(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(second) << component.errorString().toStdString();
    auto asking = UiBridge::instance()->askPaste(QUrl(QStringLiteral("urn:ietf:wg:oauth:2.0:oob")));
    // Looked up without any wait, so the field has to exist by the time askPaste returns.
    // Searching the second window shows that the newest shell is the one that takes the request.
    EXPECT_NE(testing::findQuickItem(second->contentItem(), QStringLiteral("pasteField")), nullptr);
    // The shell going away dismisses the question.
    second.reset();
    // The task must still finish, with nullopt, or whoever asked would wait forever on a window
    // that is gone.
    EXPECT_EQ(testing::waitForTask(std::move(asking)), std::nullopt);
}
} // namespace
} // namespace pelmora
