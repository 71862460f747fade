/*
 * Loads a small QML window at 200 % and sends it real clicks, keys and wheel events to check that
 * zoom, popups and text scale work together. Input is given in window coordinates; the QML
 * handlers count what reached them in properties of the root, which the tests read back. The zoom
 * is applied as a scale on the window's content item, whose size shrinks to the window size
 * divided by the zoom. Time for the zoom label comes from a virtual clock, so it passes only when
 * a test advances it.
 */
#include "ui/frame_effects/text_scale.h"
#include "ui/frame_effects/ui_zoom.h"
#include "ui/frame_effects/view_zoomer.h"

#include "theme/pm_theme_state.h"
#include "virtual_time.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace pelmora {
namespace {

using pelmora::testing::settle;
using pelmora::testing::VirtualTime;

// A window at 200 %: two targets, one where a click at window position (400, 300) lands in the zoomed
// layout (200, 150), one where it would land without the zoom; and a popup centred in the overlay.
constexpr const char* zoomedWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Pelmora.FrameEffects
    Window {
        width: 800; height: 600
        property point clickedAt: Qt.point(-1, -1)
        property int wrongClicks: 0
        property int popupClicks: 0
        property int wheels: 0
        UiZoom {
            objectName: "zoom"
            anchors.fill: parent
            givenZoom: 2.0
            Item {
                objectName: "layout"
                anchors.fill: parent
                MouseArea {
                    objectName: "target"
                    x: 150; y: 100; width: 100; height: 100
                    onClicked: mouse => clickedAt = mapToItem(parent, mouse.x, mouse.y)
                    onWheel: wheel => wheels += 1
                }
                MouseArea {
                    x: 350; y: 250; width: 100; height: 100
                    onClicked: wrongClicks += 1
                }
                TextScale {
                    objectName: "textScale"
                    factor: 1.5
                    Item { objectName: "scaledText" }
                }
            }
        }
        Popup {
            objectName: "popup"
            parent: Overlay.overlay
            anchors.centerIn: parent
            width: 100; height: 60
            padding: 0
            contentItem: MouseArea {
                objectName: "popupContent"
                onClicked: popupClicks += 1
            }
        }
    }
)";

// Builds a fresh 800 x 600 window for each test. Only root owns the QML objects; window and zoom
// are plain pointers into its tree and dangle once it is reset. The engine and the clock are
// declared before root, so they outlive the objects that use them.
class ZoomWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(zoomedWindow, QUrl());
        root.reset(component.create());
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        window = qobject_cast<QQuickWindow*>(root.get());
        ASSERT_NE(window, nullptr);
        zoom = root->findChild<UiZoom*>(QStringLiteral("zoom"));
        ASSERT_NE(zoom, nullptr);
        // The virtual delay goes in before the window is shown and before any input, so a test's
        // label waits run on the virtual clock.
        zoom->setDelay(time.delay());
        window->show();
        // Input is sent only after the window is exposed. A failed assertion here makes gtest skip
        // the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    void TearDown() override
    {
        // The label's wait ends, so that nothing is left suspended.
        time.advance(std::chrono::seconds(10));
        // Lets the code waiting on the clock run to its end while the objects it belongs to still
        // exist; only then is root destroyed.
        settle();
        root.reset();
        // Objects handed to deleteLater are normally deleted by an event loop. Sending the
        // deferred deletes by hand removes them before the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // An angle of 120 is one wheel notch, positive for zooming in. The event carries the given
    // time stamp instead of the real time, so a test decides how far apart notches are. It is
    // delivered before the call returns.
    void wheel(int angle, ulong timestampMs, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QWheelEvent event(QPointF(400, 300), QPointF(400, 300), QPoint(), QPoint(0, angle), Qt::NoButton, modifiers,
            Qt::NoScrollPhase, false);
        event.setTimestamp(timestampMs);
        QCoreApplication::sendEvent(window, &event);
    }

    QQmlEngine engine;
    VirtualTime time;
    std::unique_ptr<QObject> root;
    QQuickWindow* window = nullptr;
    UiZoom* zoom = nullptr;
};

TEST_F(ZoomWindowTest, AClickAtTwoHundredPercentLandsOnTheZoomedLayout)
{
    EXPECT_DOUBLE_EQ(zoom->zoom(), 2.0);
    // 800 x 600 divided by 2 gives the layout 400 x 300 units, which the scale of 2 spreads over
    // the whole window again.
    EXPECT_EQ(window->contentItem()->size(), QSizeF(400, 300));
    auto* layout = root->findChild<QQuickItem*>(QStringLiteral("layout"));
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->size(), QSizeF(400, 300));

    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_EQ(root->property("clickedAt").toPointF(), QPointF(200, 150));
    EXPECT_EQ(root->property("wrongClicks").toInt(), 0);

    auto* target = root->findChild<QQuickItem*>(QStringLiteral("target"));
    EXPECT_DOUBLE_EQ(ZoomScope::of(target), 2.0);
    // The target at (150, 100) with sides of 100 doubles in position and size on the window.
    EXPECT_EQ(ZoomScope::windowRectOf(target), QRectF(300, 200, 200, 200));
}

TEST_F(ZoomWindowTest, PopupsInTheOverlayAreZoomedToo)
{
    QObject* popup = root->findChild<QObject*>(QStringLiteral("popup"));
    ASSERT_NE(popup, nullptr);
    QMetaObject::invokeMethod(popup, "open");
    // Opening may take a transition, so the test waits until the popup reports itself opened
    // before measuring it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }));
    auto* content = root->findChild<QQuickItem*>(QStringLiteral("popupContent"));
    // A search through the object tree need not find a popup's content, so the popup's own
    // property serves as the second way to it.
    if (!content)
        content = qvariant_cast<QQuickItem*>(popup->property("contentItem"));
    ASSERT_NE(content, nullptr);
    // Centred in the zoomed overlay, twice its size on the window.
    const QRectF onWindow = content->mapRectToScene(QRectF(0, 0, content->width(), content->height()));
    // In the 400 x 300 overlay a centred 100 x 60 popup starts at (150, 120); doubled, that is
    // (300, 240) and 200 x 120.
    EXPECT_EQ(onWindow, QRectF(300, 240, 200, 120));
    EXPECT_DOUBLE_EQ(ZoomScope::of(content), 2.0);
    // The point is inside the zoomed popup but outside an unzoomed one, which would reach only
    // from 350 to 450 and from 270 to 330.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(490, 350));
    EXPECT_EQ(root->property("popupClicks").toInt(), 1);
}

TEST_F(ZoomWindowTest, KeysStepTheZoomAndTellTheOwner)
{
    QSignalSpy requested(zoom, &UiZoom::zoomRequested);
    QTest::keyClick(window, Qt::Key_Equal, Qt::ControlModifier);
    ASSERT_EQ(requested.size(), 1);
    // The signal carries the new zoom for the owner, while the view has already applied it: 800 /
    // 2.5 and 600 / 2.5 give 320 x 240.
    EXPECT_DOUBLE_EQ(requested.at(0).at(0).toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(zoom->zoom(), 2.5);
    EXPECT_DOUBLE_EQ(window->contentItem()->scale(), 2.5);
    EXPECT_EQ(window->contentItem()->size(), QSizeF(320, 240));
    EXPECT_TRUE(zoom->labelShown());
    EXPECT_EQ(zoom->labelText(), QStringLiteral("250%"));

    // Ctrl+Alt does not zoom; neither does a key without Control.
    QTest::keyClick(window, Qt::Key_Plus, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(window, Qt::Key_Minus);
    EXPECT_EQ(requested.size(), 1);

    QTest::keyClick(window, Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_DOUBLE_EQ(zoom->zoom(), 2.0);
    QTest::keyClick(window, Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(zoom->zoom(), 1.0);
    EXPECT_DOUBLE_EQ(window->contentItem()->scale(), 1.0);
    EXPECT_EQ(window->contentItem()->size(), QSizeF(800, 600));
    // Three accepted keys made three signals; the two refused ones in between made none.
    EXPECT_EQ(requested.size(), 3);

    // The label goes 1200 ms after the last change.
    time.advance(std::chrono::milliseconds(1199));
    // Advancing the clock only makes the wait due. Settling lets the waiting code run, so the
    // label's state is read after that on both sides of the limit.
    settle();
    EXPECT_TRUE(zoom->labelShown());
    time.advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_FALSE(zoom->labelShown());
}

TEST_F(ZoomWindowTest, WheelNotchesWithControlZoomOneStepPerTurn)
{
    wheel(120, 1000);
    // The notches at 1030 and 1060 ms come within 90 ms of the accepted one at 1000 and do not
    // step. At 1200 the gap is 200 ms, so the next step follows, and the notch at 1210 acts
    // because it turns the other way.
    wheel(120, 1030);
    wheel(120, 1060);
    EXPECT_DOUBLE_EQ(zoom->zoom(), 2.5);
    wheel(120, 1200);
    EXPECT_DOUBLE_EQ(zoom->zoom(), 3.0);
    wheel(-120, 1210);
    EXPECT_DOUBLE_EQ(zoom->zoom(), 2.5);
    // The zooming notches reach nothing below; without Control (or with Alt) the wheel scrolls.
    EXPECT_EQ(root->property("wheels").toInt(), 0);
    // At 250 % the event's position (400, 300) falls on (160, 120) in the layout, which is inside
    // the target, so both notches that do not zoom are counted there.
    wheel(120, 2000, Qt::NoModifier);
    wheel(120, 3000, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_DOUBLE_EQ(zoom->zoom(), 2.5);
    EXPECT_EQ(root->property("wheels").toInt(), 2);
}

TEST_F(ZoomWindowTest, AtOneHundredPercentControlWheelZoomsInsteadOfScrolling)
{
    QTest::keyClick(window, Qt::Key_0, Qt::ControlModifier);
    ASSERT_DOUBLE_EQ(zoom->zoom(), 1.0);
    // At 100 % window and layout coordinates agree, so the click has to hit the target at its
    // plain position.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_EQ(root->property("clickedAt").toPointF(), QPointF(200, 150));
    wheel(-120, 5000);
    EXPECT_DOUBLE_EQ(zoom->zoom(), 0.9);
    EXPECT_EQ(root->property("wheels").toInt(), 0);
}

TEST_F(ZoomWindowTest, ResizingKeepsTheLayoutAtTheWindowSizeOverTheZoom)
{
    window->resize(1000, 500);
    // The resize reaches the content item through events, so the test waits for the width to leave
    // 400. The zoom stays 2, and 1000 x 500 becomes 500 x 250.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->contentItem()->width() != 400; }));
    EXPECT_EQ(window->contentItem()->size(), QSizeF(500, 250));
}

TEST_F(ZoomWindowTest, TurnedOffTheZoomIsOneAndKeysPass)
{
    zoom->setZoomEnabled(false);
    // Turning the zoom off changes the effective value only. The given 2.0 is kept apart, which is
    // why turning it on again brings 200 % back without setting it anew.
    EXPECT_DOUBLE_EQ(zoom->zoom(), 1.0);
    EXPECT_DOUBLE_EQ(window->contentItem()->scale(), 1.0);
    EXPECT_EQ(window->contentItem()->size(), QSizeF(800, 600));
    QSignalSpy requested(zoom, &UiZoom::zoomRequested);
    QTest::keyClick(window, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(requested.size(), 0);
    // The stored zoom stays.
    EXPECT_DOUBLE_EQ(zoom->givenZoom(), 2.0);
    zoom->setZoomEnabled(true);
    EXPECT_DOUBLE_EQ(zoom->zoom(), 2.0);
}

TEST_F(ZoomWindowTest, ANewGivenZoomIsTakenAndShown)
{
    zoom->setGivenZoom(1.5);
    EXPECT_DOUBLE_EQ(zoom->zoom(), 1.5);
    EXPECT_DOUBLE_EQ(window->contentItem()->scale(), 1.5);
    // The label also appears when the value is set from outside, not just after a key or the
    // wheel.
    EXPECT_TRUE(zoom->labelShown());
}

TEST_F(ZoomWindowTest, TextFactorReachesTheItemsInside)
{
    auto* text = root->findChild<QQuickItem*>(QStringLiteral("scaledText"));
    ASSERT_NE(text, nullptr);
    EXPECT_DOUBLE_EQ(TextScale::factorOf(text), 1.5);
    // The zoom item lies outside the text scope and therefore gets the neutral factor 1.0.
    EXPECT_DOUBLE_EQ(TextScale::factorOf(zoom), 1.0);
    // A scope factor of 1 has nothing to combine, so no scaler is made. With 1.5 the factors
    // multiply: 1.2 * 1.5 is 1.8, and size 10 becomes 18.
    EXPECT_FALSE(TextScale::scalerFor(1.2, 1.0).has_value());
    const std::optional<CombinedTextScaler> combined = TextScale::scalerFor(1.2, 1.5);
    ASSERT_TRUE(combined.has_value());
    EXPECT_DOUBLE_EQ(combined->textScaleFactor(), 1.2 * 1.5);
    EXPECT_DOUBLE_EQ(combined->scale(10), 18);
    EXPECT_EQ(combined->description(), QStringLiteral("combined (1.2 × 1.5)"));
    // The theme's text factor follows the scope, so that popups outside it follow the setting too.
    EXPECT_DOUBLE_EQ(PmThemeState::instance()->textFactor(), 1.5);
    // The theme state is shared by the whole process, so the scope has to put the factor back to
    // 1.0 when it goes, or it would carry over into later tests.
    root.reset();
    EXPECT_DOUBLE_EQ(PmThemeState::instance()->textFactor(), 1.0);
}

TEST_F(ZoomWindowTest, EndingTheZoomRestoresTheWindow)
{
    // The content item belongs to the window and outlives the zoom, so the pointer to it stays
    // usable after the deletion.
    QQuickItem* content = window->contentItem();
    // Deleting the object takes it out of its parent's children, so destroying root later does not
    // delete it again. The fixture's zoom pointer must not be used from here on.
    delete zoom;
    EXPECT_DOUBLE_EQ(content->scale(), 1.0);
    EXPECT_EQ(content->size(), QSizeF(800, 600));
    EXPECT_EQ(ZoomedView::instance().activeState(), nullptr);
}

} // namespace
} // namespace pelmora
