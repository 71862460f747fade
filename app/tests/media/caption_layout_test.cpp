/*
 * Checks where a caption and its photo or video land in a frame, then the pictures drawn from such
 * layouts. The layout cases measure words and compare rectangles with values worked out from
 * margins, insets and line heights. The rendering cases wait for the asynchronous renderers,
 * decode the bytes that come back and look at sizes and single pixels. Styles come from styleWith,
 * which lays changes over the defaults, so a changed default can move the expected numbers.
 */
#include "media/caption_layout.h"
#include "media/captions.h"

#include "wait_for.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <cmath>

namespace pelmora {
namespace {

using testing::waitForTask;

// Starts from what an empty JSON object reads as, so a field not named in changes keeps its
// default, such as the bottom placement.
CaptionStyle styleWith(CaptionStyle::Changes changes)
{
    return CaptionStyle::fromJson(Json::object()).copyWith(changes);
}

const QString someWords = QStringLiteral("Sunset over the bay, the last boat coming in");

TEST(CaptionBlockLayoutTest, BlockAndPhotoAreCentredTogetherInTheRoomLeft)
{
    struct Case {
        const char* name;
        std::optional<double> aspect;
        std::optional<QString> network;
        bool crop;
    };
    const Case cases[] = {
        { "square photo, no insets", 1.0, std::nullopt, false },
        { "landscape video on tiktok", 16.0 / 9.0, QStringLiteral("tiktok"), false },
        { "no known size", std::nullopt, QStringLiteral("tiktok"), false },
        { "cropped", 1.0, std::nullopt, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSizeF frame(1080, 1920);
        const CaptionInsets insets = captionSafeArea(c.network, 0.5625);
        const CaptionBlockLayout layout = CaptionBlockLayout::measure(
            c.aspect, TextCardFont::original, frame, insets, styleWith({}), someWords, c.crop);
        // The space above the words and again below them: 30 * 0.6 + 28 = 46, so a block is 92
        // higher than its words.
        const double pad = (30 * 0.6 + 28);
        const double block = layout.words->height() + 2 * pad;
        // The block reaches the frame's top edge even when the words start lower, so its own
        // height includes the blank above them. That is why top is worked back from the bottom
        // edge.
        EXPECT_EQ(layout.blockRect.top(), 0);
        EXPECT_EQ(layout.blockRect.width(), 1080);
        EXPECT_DOUBLE_EQ(layout.photoRect.top(), layout.blockRect.bottom());
        const double top = layout.blockRect.bottom() - block;
        if (c.crop || !c.aspect) {
            // The photo takes all the height below the block.
            EXPECT_DOUBLE_EQ(layout.photoRect.bottom(), 1920);
            EXPECT_DOUBLE_EQ(top, insets.top);
            continue;
        }
        // The room runs from the top inset to the bottom one, but is at least 40% of the frame
        // high. For tiktok it is max(240 + 768, 1920 - 440) - 240 = 1240; without insets it is
        // 1920.
        const double room = std::max(insets.top + 0.4 * 1920, 1920 - insets.bottom) - insets.top;
        // Full width unless the height runs out: the square photo gets its 1080 while the block is
        // no higher than 1920 - 1080 = 840.
        EXPECT_DOUBLE_EQ(layout.photoRect.height(), std::min(1080 / *c.aspect, room - block));
        EXPECT_NEAR(top - insets.top, (room - block - layout.photoRect.height()) / 2, 1e-9);
        EXPECT_DOUBLE_EQ(layout.textOffset.y(), top + pad);
    }
    // The 16:9 video in TikTok's 9:16 frame is 1080 wide and 607.5 high.
    const CaptionBlockLayout video = CaptionBlockLayout::measure(16.0 / 9.0, TextCardFont::original, QSizeF(1080, 1920),
        captionSafeArea(QStringLiteral("tiktok"), 0.5625), styleWith({}), someWords);
    EXPECT_DOUBLE_EQ(video.photoRect.height(), 607.5);
}

TEST(CaptionBlockLayoutTest, WordsTooLongForTheBoxAreCutToWholeLines)
{
    QString many;
    for (int i = 0; i < 400; ++i)
        many += QStringLiteral("word ");
    const CaptionBlockLayout layout
        = CaptionBlockLayout::measure(1.0, TextCardFont::original, QSizeF(1080, 1920), {}, styleWith({}), many);
    EXPECT_TRUE(layout.words->cut());
    EXPECT_DOUBLE_EQ(layout.words->fontSize(), 34);
    // The box may take 45% of the height, 864, which less the padding of 92 leaves 772 for words.
    // Two lines of 34 * 1.22 = 41.48 are allowed on top, so the bound is 854.96.
    EXPECT_LE(layout.words->height(), 0.45 * 1920 - 2 * (30 * 0.6 + 28) + 34 * 1.22 * 2);
    EXPECT_GE(layout.photoRect.height(), 1);
}

TEST(CaptionBlockLayoutTest, LeftAlignedRightToLeftWordsStartAtTheRightMargin)
{
    const QString arabic = QString::fromUtf8("\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD9\x83\xD9\x85");
    const CaptionBlockLayout layout = CaptionBlockLayout::measure(1.0, TextCardFont::original, QSizeF(1080, 1920), {},
        styleWith({ .alignment = TextCardAlignment::left }), arabic);
    // For words that run right to left, left alignment means the side where they start. textOffset
    // is the left edge, so the width is added to reach the right one, expected at 1080 - 56 =
    // 1024.
    EXPECT_NEAR(layout.textOffset.x() + layout.words->width(), 1080 - 56, 0.5);
    const CaptionBlockLayout latin = CaptionBlockLayout::measure(1.0, TextCardFont::original, QSizeF(1080, 1920), {},
        styleWith({ .alignment = TextCardAlignment::left }), someWords);
    EXPECT_DOUBLE_EQ(latin.textOffset.x(), 56);
}

TEST(CaptionOverlayLayoutTest, TheBoxStaysClearOfTheNetworksButtons)
{
    const QSizeF tall(1080, 1920);
    const auto bottom = CaptionOverlayLayout::measure(someWords, TextCardFont::original, styleWith({}),
        captionSafeArea(QStringLiteral("tiktok"), 1080.0 / 1920), tall);
    ASSERT_TRUE(bottom);
    // The bottom inset of 440 and the box's margin of 56 make 496, so the box ends at 1424. On the
    // right, 150 + 56 = 206 stays free.
    EXPECT_DOUBLE_EQ(bottom->box.bottom(), 1920 - 496);
    EXPECT_LE(bottom->box.right(), 1080 - 206 + 1e-9);
    // A square photo has no safe area.
    const auto square = CaptionOverlayLayout::measure(someWords, TextCardFont::original, styleWith({}),
        captionSafeArea(QStringLiteral("tiktok"), 1.0), QSizeF(1080, 1080));
    ASSERT_TRUE(square);
    EXPECT_DOUBLE_EQ(square->box.bottom(), 1080 - 56);
    // A very tall box in the middle never starts above the top of its area.
    QString many;
    for (int i = 0; i < 200; ++i)
        many += QStringLiteral("word ");
    const auto middle = CaptionOverlayLayout::measure(many, TextCardFont::original,
        styleWith({ .placement = CaptionPlacement::middle, .textScale = 2.5 }),
        captionSafeArea(QStringLiteral("tiktok"), 1080.0 / 1920), tall);
    ASSERT_TRUE(middle);
    // Centring a box higher than its area would push its top above 56 + 240 = 296, so the top has
    // to be held there.
    EXPECT_GE(middle->box.top(), 56 + 240);
    const auto top = CaptionOverlayLayout::measure(someWords, TextCardFont::original,
        styleWith({ .placement = CaptionPlacement::top }), captionSafeArea(QStringLiteral("tiktok"), 1080.0 / 1920),
        tall);
    EXPECT_DOUBLE_EQ(top->box.top(), 56 + 240);
    // Nothing is drawn for blank words.
    EXPECT_FALSE(
        CaptionOverlayLayout::measure(QStringLiteral("  \n "), TextCardFont::original, styleWith({}), {}, tall));
}

QByteArray captionLayoutJpeg(const QImage& image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    return out;
}

QImage captionSolid(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(CaptionedPhotoTest, TheBlockLookHasTheNetworksFrameAndTheOverlayThePhotosSize)
{
    const QByteArray photo = captionLayoutJpeg(captionSolid(3000, 2000, Qt::red));
    const auto block = waitForTask(renderCaptionedPhoto(photo, PhotoFitMode::pad, TextCardFont::original, 0.8,
        QStringLiteral("instagram"), styleWith({ .placement = CaptionPlacement::blockAbove }), someWords));
    ASSERT_TRUE(block);
    EXPECT_EQ(QSize(block->width, block->height), QSize(1080, 1350));
    EXPECT_EQ(QImage::fromData(block->jpeg).size(), QSize(1080, 1350));

    // With no frame aspect the same blockAbove style is drawn over the photo instead of beside it.
    // The 3:2 shape stays and both sides shrink by 0.72, from 3000 × 2000 to 2160 × 1440.
    const auto overlay
        = waitForTask(renderCaptionedPhoto(photo, PhotoFitMode::pad, TextCardFont::original, std::nullopt,
            QStringLiteral("instagram"), styleWith({ .placement = CaptionPlacement::blockAbove }), someWords));
    ASSERT_TRUE(overlay);
    EXPECT_EQ(QImage::fromData(overlay->jpeg).size(), QSize(2160, 1440));

    // Bytes that do not decode give an empty result, not an exception.
    EXPECT_FALSE(waitForTask(renderCaptionedPhoto(QByteArray("not a photo"), PhotoFitMode::pad, TextCardFont::original,
        0.8, QStringLiteral("instagram"), styleWith({}), someWords)));
}

TEST(CaptionedPhotoTest, ColourFillWithoutABoxShowsTheEdgesAroundTheWholePhoto)
{
    CaptionComposeJob job;
    QImage red(10, 10, QImage::Format_RGBA8888);
    red.fill(Qt::red);
    // Raw RGBA pixels, not an encoded file: 10 * 10 * 4 = 400 bytes. Rows of 40 bytes are a
    // multiple of four, so QImage puts no padding between them.
    job.photo = QByteArray(reinterpret_cast<const char*>(red.constBits()), red.sizeInBytes());
    job.photoWidth = 10;
    job.photoHeight = 10;
    job.width = 100;
    job.height = 200;
    // Zero bytes mean alpha 0 everywhere, so no words cover the pixels checked below.
    job.wordsLayer = QByteArray(100 * 200 * 4, '\0');
    job.photoRect = QRectF(0, 50, 100, 50);
    job.fit = PhotoFitMode::color;
    job.topEdge = 0x0000FF;
    job.bottomEdge = 0x00FF00;
    const QImage out = QImage::fromData(composeCaptionedPhotoNow(job));
    ASSERT_EQ(out.size(), QSize(100, 200));
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40
            && std::abs(a.blue() - b.blue()) < 40;
    };
    // Two rows down out of 200, the gradient is about 1% of the way from blue to green.
    EXPECT_TRUE(near(out.pixelColor(50, 2), QColor(0, 5, 250))) << out.pixelColor(50, 2).name().toStdString();
    // The photo is contained: 50 × 50 in the middle of its place, the gradient on either side.
    EXPECT_TRUE(near(out.pixelColor(50, 75), Qt::red));
    EXPECT_FALSE(near(out.pixelColor(10, 75), Qt::red));

    // One pixel short, 79996 bytes instead of 80000: a layer that does not match width × height ×
    // 4 is refused.
    job.wordsLayer.chop(4);
    EXPECT_THROW(composeCaptionedPhotoNow(job), std::invalid_argument);
}

TEST(CaptionBlockOverlayTest, TheBlockIsOpaqueAndTheVideoPlaceClear)
{
    const CaptionBlockOverlay overlay = waitForTask(renderCaptionBlockOverlay(QStringLiteral("tiktok"),
        styleWith({ .placement = CaptionPlacement::blockAbove,
            .background = CaptionBackground::solid,
            .backgroundColor = 0xFF0000FFu,
            .opacity = 1.0 }),
        someWords, 16.0 / 9.0, 0.5625));
    EXPECT_EQ(overlay.width, 1080);
    EXPECT_EQ(overlay.height, 1920);
    EXPECT_EQ(overlay.backgroundArgb, 0xFF0000FFu);
    EXPECT_DOUBLE_EQ(overlay.videoRect.height(), 607.5);
    EXPECT_TRUE(overlay.png.startsWith("\x89PNG"));
    const QImage image = QImage::fromData(overlay.png);
    ASSERT_EQ(image.size(), QSize(1080, 1920));
    // This close to the left edge and the video there is block but no lettering, and PNG loses
    // nothing, so the colour must match exactly.
    EXPECT_EQ(image.pixelColor(2, int(overlay.videoRect.top()) - 2), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(540, int(overlay.videoRect.center().y())).alpha(), 0);
}

} // namespace
} // namespace pelmora
