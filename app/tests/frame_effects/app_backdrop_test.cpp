#include "ui/frame_effects/app_backdrop.h"
#include "ui/frame_effects/backdrop_blur_behind.h"
#include "ui/frame_effects/see_through_chrome.h"
#include "ui/frame_effects/zoom_scope.h"

#include "platform/debug_console.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace pelmora {
namespace {

using pelmora::testing::settle;
using pelmora::testing::VirtualTime;
using pelmora::testing::waitUntil;

QByteArray rgbaPixel(int red, int green, int blue)
{
    QByteArray out;
    out.append(static_cast<char>(red));
    out.append(static_cast<char>(green));
    out.append(static_cast<char>(blue));
    out.append(static_cast<char>(255));
    return out;
}

const QColor nightPage(0x15, 0x10, 0x1F);
const QColor nightInk(0xF4, 0xF1, 0xF8);
const QColor nightInkMuted(0xA5, 0x9F, 0xB0);

PreparedBackdrop solidPicture(QColor colour)
{
    PreparedBackdrop out;
    out.image = QImage(64, 48, QImage::Format_RGB32);
    out.image.fill(colour);
    QByteArray samples;
    for (int i = 0; i < 64 * 48; ++i)
        samples += rgbaPixel(colour.red(), colour.green(), colour.blue());
    out.samples = std::make_shared<const QByteArray>(samples);
    out.sampleWidth = 64;
    return out;
}

class BackdropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        backdropCache().reset();
        window.resize(500, 400);
    }
    void TearDown() override
    {
        time.advance(std::chrono::seconds(10));
        settle();
        backdropCache().reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    /// A backdrop in the window whose reads and preparations are counted; each preparation takes
    /// `prepareMs` of the virtual time.
    std::unique_ptr<AppBackdrop> makeBackdrop(const QString& path, QColor picture = Qt::black, int prepareMs = 0)
    {
        auto backdrop = std::make_unique<AppBackdrop>();
        backdrop->setPageColor(nightPage);
        backdrop->setInkColor(nightInk);
        backdrop->setInkMutedColor(nightInkMuted);
        backdrop->setDelay(time.delay());
        backdrop->setReader([this](QString p) -> QCoro::Task<std::optional<QByteArray>> {
            ++reads;
            if (missing)
                co_return std::nullopt;
            co_return p.toUtf8();
        });
        Delay delay = time.delay();
        backdrop->setPreparer(
            [this, picture, prepareMs, delay](QByteArray, QSize bucket, double blur) -> QCoro::Task<PreparedBackdrop> {
                prepared.append({ bucket, blur });
                if (prepareMs > 0)
                    co_await delay(std::chrono::milliseconds(prepareMs));
                co_return solidPicture(picture);
            });
        backdrop->setPath(path);
        backdrop->setParentItem(window.contentItem());
        return backdrop;
    }

    struct Preparation {
        QSize bucket;
        double blur;
    };
    QQuickWindow window;
    VirtualTime time;
    int reads = 0;
    bool missing = false;
    QList<Preparation> prepared;
};

TEST_F(BackdropTest, ResizingWithinTheBucketDoesNotDecodeAgainAndGrowingDecodesAfterThreeHundredMs)
{
    auto backdrop = makeBackdrop(QStringLiteral("/pictures/sky.jpg"));
    settle();
    ASSERT_EQ(prepared.size(), 1);
    EXPECT_EQ(prepared[0].bucket, QSize(512, 512));
    EXPECT_TRUE(backdrop->shown());
    window.resize(510, 300);
    settle();
    EXPECT_EQ(prepared.size(), 1);
    window.resize(600, 400);
    settle();
    EXPECT_EQ(prepared.size(), 1);
    time.advance(std::chrono::milliseconds(299));
    settle();
    EXPECT_EQ(prepared.size(), 1);
    time.advance(std::chrono::milliseconds(1));
    settle();
    ASSERT_EQ(prepared.size(), 2);
    EXPECT_EQ(prepared[1].bucket, QSize(768, 512));
    // Shrinking back stays within the shown bucket.
    window.resize(500, 400);
    time.advance(std::chrono::milliseconds(300));
    settle();
    EXPECT_EQ(prepared.size(), 2);
}

TEST_F(BackdropTest, ANewPictureIsPreparedAtOnceWithTheBlurInPhysicalPixels)
{
    auto backdrop = makeBackdrop(QStringLiteral("/pictures/a.jpg"));
    settle();
    backdrop->setBlur(12);
    settle();
    ASSERT_EQ(prepared.size(), 2);
    EXPECT_DOUBLE_EQ(prepared[1].blur, 12 * window.devicePixelRatio());
    backdrop->setPath(QStringLiteral("/pictures/b.jpg"));
    settle();
    EXPECT_EQ(prepared.size(), 3);
}

TEST_F(BackdropTest, AChangeOfZoomPreparesThePictureForTheNewPixelRatio)
{
    ZoomScope scope(window.contentItem());
    auto backdrop = makeBackdrop(QString());
    backdrop->setParentItem(&scope);
    backdrop->setBlur(10);
    backdrop->setPath(QStringLiteral("/pictures/sky.jpg"));
    settle();
    ASSERT_EQ(prepared.size(), 1);
    scope.setZoom(2.0);
    settle();
    ASSERT_EQ(prepared.size(), 2);
    EXPECT_DOUBLE_EQ(prepared[1].blur, 20 * window.devicePixelRatio());
    backdrop->setParentItem(nullptr);
}

TEST_F(BackdropTest, RemovingThePictureWhileItIsPreparedShowsNone)
{
    auto backdrop = makeBackdrop(QStringLiteral("/pictures/sky.jpg"), Qt::black, 100);
    settle();
    ASSERT_EQ(prepared.size(), 1);
    EXPECT_TRUE(backdrop->active());
    backdrop->setPath(QString());
    EXPECT_FALSE(backdrop->active());
    time.advance(std::chrono::milliseconds(100));
    settle();
    EXPECT_FALSE(backdrop->shown());
    EXPECT_FALSE(backdropCache().has_value());
}

TEST_F(BackdropTest, AMissingPictureIsLoggedOnceAndNotRetriedWithinTheBucket)
{
    missing = true;
    DebugConsoleCapture console;
    auto backdrop = makeBackdrop(QStringLiteral("/pictures/gone.jpg"));
    settle();
    EXPECT_TRUE(console.lines().contains(
        QStringLiteral("Could not show the background picture: The background picture is gone")));
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(backdrop->shown());
    EXPECT_DOUBLE_EQ(backdrop->scrimOpacity(), 1.0);
    window.resize(480, 390);
    settle();
    EXPECT_EQ(reads, 1);
}

TEST_F(BackdropTest, ADarkPictureStillGetsTheLeastScrim)
{
    auto backdrop = makeBackdrop(QStringLiteral("/pictures/night.jpg"), Qt::black);
    settle();
    ASSERT_TRUE(backdrop->shown());
    EXPECT_DOUBLE_EQ(backdrop->scrimOpacity(), 0.4);
    backdrop->setDim(0);
    EXPECT_DOUBLE_EQ(backdrop->scrimOpacity(), 0.0);
    ASSERT_TRUE(backdrop->sampling().has_value());
    EXPECT_DOUBLE_EQ(backdrop->sampling()->scrimOpacity, 0.0);
}

TEST_F(BackdropTest, AWhitePictureUnderTheDarkPaletteGetsAScrimNearOneAndHighContrastMore)
{
    auto backdrop = makeBackdrop(QStringLiteral("/pictures/snow.jpg"), QColor(0xE0, 0xE0, 0xE0));
    settle();
    const double normal = backdrop->scrimOpacity();
    EXPECT_GT(normal, 0.7);
    EXPECT_LE(normal, 1.0);
    backdrop->setHighContrast(true);
    EXPECT_GT(backdrop->scrimOpacity(), normal);
}

TEST_F(BackdropTest, TheSamplingStaysTheSameObjectWhileEqual)
{
    auto backdrop = makeBackdrop(QStringLiteral("/pictures/night.jpg"));
    settle();
    const std::optional<BackdropSampling> first = backdrop->sampling();
    ASSERT_TRUE(first.has_value());
    int changes = 0;
    QObject::connect(backdrop.get(), &AppBackdrop::samplingChanged, backdrop.get(), [&] { ++changes; });
    backdrop->setDim(0.4);
    backdrop->setInkColor(nightInk);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(backdrop->sampling()->samples, first->samples);
    backdrop->setDim(0.5);
    EXPECT_EQ(changes, 1);
}

TEST_F(BackdropTest, TheCachedPictureOutlivesTheBackdrop)
{
    {
        auto backdrop = makeBackdrop(QStringLiteral("/pictures/sky.jpg"));
        settle();
        ASSERT_TRUE(backdrop->shown());
    }
    auto again = makeBackdrop(QStringLiteral("/pictures/sky.jpg"));
    EXPECT_TRUE(again->shown());
    EXPECT_EQ(prepared.size(), 1);
}

TEST_F(BackdropTest, ItemsInsideKnowWhetherAPictureIsActive)
{
    auto backdrop = makeBackdrop(QString());
    QQuickItem inside(backdrop.get());
    QQuickItem outside(window.contentItem());
    EXPECT_FALSE(AppBackdrop::activeOf(&inside));
    backdrop->setPath(QStringLiteral("/pictures/sky.jpg"));
    EXPECT_TRUE(AppBackdrop::activeOf(&inside));
    EXPECT_FALSE(AppBackdrop::activeOf(&outside));
    settle();
    EXPECT_TRUE(AppBackdrop::samplingOf(&inside).has_value());
    EXPECT_FALSE(AppBackdrop::samplingOf(&outside).has_value());
}

TEST_F(BackdropTest, SeeThroughChromeWithoutAPictureIsItsConfiguredTint)
{
    auto backdrop = makeBackdrop(QString(), QColor(0xF0, 0xF0, 0xF0));
    // A light page over the light picture: its scrim stays faint, and the chrome's light labels need more.
    backdrop->setPageColor(Qt::white);
    backdrop->setInkColor(QColor(0x1A, 0x15, 0x23));
    backdrop->setInkMutedColor(QColor(0x6B, 0x65, 0x77));
    SeeThroughChrome chrome;
    chrome.setChromeColor(nightPage);
    chrome.setChromeInk(nightInk);
    chrome.setChromeInkMuted(nightInkMuted);
    chrome.setMinimumOpacity(0.2);
    chrome.setPlacement(SeeThroughChrome::Placement::side);
    chrome.setExtent(88);
    chrome.setParentItem(backdrop.get());
    EXPECT_DOUBLE_EQ(chrome.tintOpacity(), 0.2);
    EXPECT_FALSE(chrome.hasSampling());
    // Over a light picture the labels need a stronger tint.
    backdrop->setPath(QStringLiteral("/pictures/snow.jpg"));
    settle();
    EXPECT_TRUE(chrome.hasSampling());
    EXPECT_GT(chrome.tintOpacity(), 0.2);
}

TEST_F(BackdropTest, ChromeRegionsAreTheBottomBandOrTheSideBand)
{
    using P = SeeThroughChrome::Placement;
    EXPECT_EQ(SeeThroughChrome::regionOf(P::bottom, 80, QSizeF(400, 800), 20, 0), QRectF(0, 700, 400, 100));
    EXPECT_EQ(SeeThroughChrome::regionOf(P::side, 264, QSizeF(1400, 900), 0, 10), QRectF(0, 0, 274, 900));
}

TEST_F(BackdropTest, ARealPictureFileIsReadAndPrepared)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage picture(900, 600, QImage::Format_RGB32);
    picture.fill(QColor(20, 30, 40));
    const QString path = QDir(folder.path()).filePath(QStringLiteral("background.png"));
    ASSERT_TRUE(picture.save(path));
    AppBackdrop backdrop;
    backdrop.setPath(path);
    backdrop.setParentItem(window.contentItem());
    ASSERT_TRUE(waitUntil([&] { return backdrop.shown(); }));
    // Covers the 512 x 512 bucket.
    EXPECT_EQ(backdrop.shownImage().size(), QSize(768, 512));
    backdrop.setParentItem(nullptr);
}

TEST_F(BackdropTest, TheRegionUnderAnItemIsFoundInTheCoverFittedPicture)
{
    // A 200 x 100 picture covering a 100 x 100 area: scaled by 1, 50 pixels cut off each side.
    EXPECT_EQ(BackdropBlurBehind::pictureRectUnder(QSize(200, 100), QSizeF(100, 100), QRectF(0, 0, 10, 100)),
        QRectF(50, 0, 10, 100));
    // A 50 x 50 picture covering 100 x 200: scaled by 4, 50 pixels of the drawing cut off each side.
    EXPECT_EQ(BackdropBlurBehind::pictureRectUnder(QSize(50, 50), QSizeF(100, 200), QRectF(0, 180, 100, 20)),
        QRectF(12.5, 45, 25, 5));
    EXPECT_TRUE(BackdropBlurBehind::pictureRectUnder(QSize(), QSizeF(100, 100), QRectF(0, 0, 1, 1)).isNull());
}

TEST_F(BackdropTest, TheComponentsLoadAndTheChromeBlursThePictureBehindIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage picture(600, 400, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QString path = QDir(folder.path()).filePath(QStringLiteral("background.png"));
    ASSERT_TRUE(picture.save(path));

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QList<QQmlError> warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&warnings](const QList<QQmlError>& list) { warnings += list; });
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Pelmora.FrameEffects
        Window {
            width: 500; height: 400
            property string picture: ""
            AppBackdrop {
                objectName: "backdrop"
                anchors.fill: parent
                path: picture
                SeeThroughChrome {
                    objectName: "chrome"
                    x: 0; y: 0; width: 88; height: parent.height
                    placement: "side"
                    extent: 88
                    minimumOpacity: 0.1
                    blur: 8
                    Item { objectName: "inChrome" }
                }
            }
        }
    )",
        QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    auto* backdrop = root->findChild<AppBackdrop*>(QStringLiteral("backdrop"));
    auto* chrome = root->findChild<SeeThroughChrome*>(QStringLiteral("chrome"));
    auto* behind = root->findChild<BackdropBlurBehind*>(QStringLiteral("chromeBlurBehind"));
    auto* inChrome = root->findChild<QQuickItem*>(QStringLiteral("inChrome"));
    ASSERT_TRUE(backdrop && chrome && behind && inChrome);
    auto* shown = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_NE(shown, nullptr);
    shown->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
    EXPECT_EQ(chrome->placement(), SeeThroughChrome::Placement::side);
    EXPECT_FALSE(AppBackdrop::activeOf(inChrome));
    EXPECT_DOUBLE_EQ(chrome->tintOpacity(), 0.1);
    EXPECT_FALSE(behind->ready());

    root->setProperty("picture", path);
    EXPECT_TRUE(AppBackdrop::activeOf(inChrome));
    ASSERT_TRUE(waitUntil([&] { return backdrop->shown() && behind->ready(); }));
    EXPECT_TRUE(chrome->hasSampling());
    EXPECT_EQ(behind->blurred().size(), QSize(88, 400));
    for (const QQmlError& warning : warnings)
        ADD_FAILURE() << warning.toString().toStdString();
}

} // namespace
} // namespace pelmora
