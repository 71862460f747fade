#include "main/app_services.h"
#include "platform/app_storage.h"
#include "platform/ui_bridge.h"
#include "state/app_state.h"
#include "state/character_data.h"
#include "state/run/publish_run_keeper.h"
#include "storage/secret_store.h"
#include "ui/root/root_ui.h"
#include "widgets/periodic.h"

#include "virtual_time.h"
#include "wait_for.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

void qml_register_types_Pelmora_Root();
void qml_register_types_Pelmora_FrameEffects();
void qml_register_types_Pelmora_Shell();
void qml_register_types_Pelmora_Widgets();
void qml_register_types_Pelmora_Theme();
void qml_register_types_Pelmora_State();

namespace pelmora {
namespace {

using namespace Qt::Literals::StringLiterals;

/// The application's own root window over the demo workspace, with the zoom and the background picture
/// taken from the settings.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Toasts wait on virtual time, so that nothing is left waiting afterwards.
        componentDelay() = time.delay();
        prepareRootUi();
        qml_register_types_Pelmora_Root();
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
    }
    void TearDown() override
    {
        window.reset();
        UiBridge::setInstance(std::make_shared<HeadlessUiBridge>());
        AppState::instance()->setServices(nullptr);
        testing::drainEvents();
        if (services)
            services->dispose();
        time.flush();
        testing::drainEvents();
        componentDelay() = defaultDelay();
    }

    void setSetting(const QString& key, const QVariant& value)
    {
        ASSERT_TRUE(AppState::instance()->settings()->setValue(key, value)) << key.toStdString();
    }
    void open(int width, int height)
    {
        QQmlComponent component(&engine, QUrl(u"qrc:/qt/qml/Pelmora/Root/Main.qml"_s));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        window->resize(width, height);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(testing::waitUntil([this] { return find(u"appShell"_s) != nullptr; }));
    }

    QQuickItem* find(const QString& name) const { return findIn(window->contentItem(), name); }
    static QQuickItem* findIn(QQuickItem* item, const QString& name)
    {
        if (item->objectName() == name)
            return item;
        const auto children = item->childItems();
        for (QQuickItem* child : children) {
            if (QQuickItem* found = findIn(child, name))
                return found;
        }
        return nullptr;
    }
    bool shown(const QString& name) const
    {
        const QQuickItem* item = find(name);
        return item && item->isVisible() && item->width() > 0;
    }
    QString location() const { return AppState::instance()->router()->currentLocation(); }

    testing::VirtualTime time;
    QTemporaryDir folder;
    std::shared_ptr<AppServices> services;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(MainWindowTest, TheShellLaysOutInTheZoomedWidthAndTheChromeFollowsIt)
{
    struct Case {
        double zoom;
        int width;
        double logicalWidth;
        const char* chrome;
    };
    // The width classes take the logical width after the zoom: 1400 at 200 % is 700, under 720.
    for (const Case& c : { Case{ 1.0, 1400, 1400, "navSidebar" }, Case{ 2.0, 1400, 700, "navBar" },
             Case{ 2.0, 1600, 800, "navRail" } }) {
        SCOPED_TRACE(c.zoom);
        SCOPED_TRACE(c.width);
        setSetting(u"uiZoom"_s, c.zoom);
        open(c.width, 800);
        ASSERT_TRUE(testing::waitUntil([&] { return find(u"appShell"_s)->width() == c.logicalWidth; }))
            << find(u"appShell"_s)->width();
        EXPECT_EQ(find(u"zoomLayer"_s)->property("zoom").toDouble(), c.zoom);
        EXPECT_DOUBLE_EQ(find(u"appShell"_s)->height(), 800 / c.zoom);
        ASSERT_TRUE(testing::waitUntil([&] { return shown(QString::fromLatin1(c.chrome)); }));
        for (const char* other : { "navBar", "navRail", "navSidebar" }) {
            if (QLatin1String(other) != QLatin1String(c.chrome)) {
                EXPECT_FALSE(shown(QString::fromLatin1(other))) << other;
            }
        }
        window.reset();
        testing::drainEvents();
    }
}

TEST_F(MainWindowTest, AClickAtTwiceTheLogicalPositionLandsOnTheSectionButton)
{
    setSetting(u"uiZoom"_s, 2.0);
    open(1600, 800);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(u"navRail-queue"_s); }));
    QQuickItem* layer = find(u"zoomLayer"_s);
    QQuickItem* button = find(u"navRail-queue"_s);
    // Laid out in logical pixels; the window's physical pixels are twice as many.
    const QPointF logical = button->mapToItem(layer, QPointF(button->width() / 2, button->height() / 2));
    const QPoint physical = (logical * 2).toPoint();
    ASSERT_LT(physical.y(), window->height());
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, physical);
    EXPECT_EQ(location(), u"/queue"_s);
}

TEST_F(MainWindowTest, TheBackdropShowsThePictureOnceAPathIsSet)
{
    const QString picture = folder.filePath(u"backdrop.png"_s);
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 160));
    ASSERT_TRUE(image.save(picture));

    open(1100, 760);
    QQuickItem* backdrop = find(u"appBackdrop"_s);
    ASSERT_NE(backdrop, nullptr);
    EXPECT_FALSE(backdrop->property("active").toBool());
    EXPECT_FALSE(shown(u"backdropLayer"_s));
    EXPECT_TRUE(shown(u"pageFill"_s));

    setSetting(u"backgroundImagePath"_s, picture);
    EXPECT_TRUE(backdrop->property("active").toBool());
    EXPECT_TRUE(shown(u"backdropLayer"_s));
    EXPECT_FALSE(shown(u"pageFill"_s)) << "the frame is transparent over a picture";
    ASSERT_TRUE(testing::waitUntil([backdrop] { return backdrop->property("shown").toBool(); }));
    const double scrim = backdrop->property("scrimOpacity").toDouble();
    EXPECT_GE(scrim, 0.4) << "at least the default dim";
    EXPECT_LE(scrim, 1.0);

    setSetting(u"backgroundImagePath"_s, QVariant());
    EXPECT_FALSE(backdrop->property("active").toBool());
    EXPECT_TRUE(shown(u"pageFill"_s));
}

TEST_F(MainWindowTest, EachRefusalToKeepARunGoingShowsTheToast)
{
    open(1100, 760);
    auto* refused = AppState::instance()->publishKeepAliveRefused();
    ASSERT_NE(refused, nullptr);
    refused->bump();
    const QString expected
        = u"Android would not let this post go on in the background. Keep PELMORA open until it finishes."_s;
    ASSERT_TRUE(testing::waitUntil([this, &expected] {
        const QQuickItem* message = find(u"toast-message"_s);
        return message && message->property("text").toString() == expected;
    }));
}

TEST_F(MainWindowTest, ARenderWarningShowsTheBannerUntilDismissed)
{
    open(1100, 760);
    EXPECT_FALSE(shown(u"renderWarningBanner"_s));
    reportRenderWarning(u"A text card used the default font."_s);
    ASSERT_TRUE(testing::waitUntil([this] { return shown(u"renderWarningBanner"_s); }));
    EXPECT_GE(find(u"renderWarningBanner"_s)->height(), 52);
    QQuickItem* dismiss = find(u"renderWarningDismiss"_s);
    ASSERT_NE(dismiss, nullptr);
    const QPoint centre = dismiss->mapToScene(QPointF(dismiss->width() / 2, dismiss->height() / 2)).toPoint();
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre);
    EXPECT_FALSE(shown(u"renderWarningBanner"_s));
}

} // namespace
} // namespace pelmora
