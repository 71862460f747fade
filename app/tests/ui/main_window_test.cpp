#include "main_window_fixture.h"

namespace pelmora {
namespace {

using testing::MainWindowTest;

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
