/*
 * Checks how a text card's pixels are made: the colour matrix, the gradient colours, the composed
 * JPEG and the colour around the card. The composing tests fill flat RGBA buffers, change a few
 * fields of one job, compose it and sample the decoded JPEG at points away from colour edges.
 * Pixel tests call composeTextCardNow directly, while the refusal and encoding tests go through
 * waitForTask, so an error has to travel out of the task. Expected colours are worked out by hand
 * and compared with a small tolerance.
 */
#include "media/text_card_compose.h"
#include "media/text_card_painting.h"

#include "test_photos.h"
#include "wait_for.h"

#include <QImage>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::identify;
using testing::waitForTask;

// Takes the colour as 0xAARRGGBB but writes the bytes as R, G, B, A, the order the jobs use:
// 0xFF204080 becomes 20 40 80 FF. The result is exactly w × h × 4 bytes long, which the size
// checks rely on.
QByteArray rgbaFilled(int w, int h, std::uint32_t argb)
{
    QByteArray out;
    out.reserve(static_cast<qsizetype>(w) * h * 4);
    for (int i = 0; i < w * h; ++i) {
        out.append(static_cast<char>((argb >> 16) & 0xFF));
        out.append(static_cast<char>((argb >> 8) & 0xFF));
        out.append(static_cast<char>(argb & 0xFF));
        // The value is unsigned, so the shift alone leaves just the alpha byte and no mask is
        // needed.
        out.append(static_cast<char>(argb >> 24));
    }
    return out;
}

/// A JPEG's pixel, as decoded; JPEG's own loss stays within a few levels on flat areas.
void expectNear(const QImage& image, int x, int y, QRgb expected, const char* what)
{
    const QRgb got = image.pixel(x, y);
    EXPECT_NEAR(qRed(got), qRed(expected), 6) << what << " at " << x << "," << y;
    EXPECT_NEAR(qGreen(got), qGreen(expected), 6) << what << " at " << x << "," << y;
    EXPECT_NEAR(qBlue(got), qBlue(expected), 6) << what << " at " << x << "," << y;
}

// A job whose three colours cannot be confused: opaque red photo, blue card, and a words layer of
// alpha 0 that leaves both visible. Both buffers match their stated sizes, so a test that changes
// a size or a buffer must change its partner too unless it wants a refusal.
TextCardComposeJob redPhotoOnBlueCard(int photoW, int photoH, int cardW, int cardH)
{
    TextCardComposeJob job;
    job.photo = rgbaFilled(photoW, photoH, 0xFFFF0000u);
    job.photoWidth = photoW;
    job.photoHeight = photoH;
    job.wordsLayer = rgbaFilled(cardW, cardH, 0);
    job.width = cardW;
    job.height = cardH;
    job.cardBlue = 255;
    return job;
}

TEST(TextCardColorMatrix, ComposesTheAdjustmentsInOrder)
{
    // With nothing to adjust there is no matrix at all, not an identity matrix; a tint of strength
    // 0 counts as nothing, whatever its colour.
    EXPECT_EQ(textCardColorMatrix({}), std::nullopt);
    EXPECT_EQ(textCardColorMatrix({ .tintColor = 0xFF0000FFu, .tintStrength = 0 }), std::nullopt);

    const auto grey = textCardColorMatrix({ .blackAndWhite = true });
    ASSERT_TRUE(grey);
    // The matrix is row-major, four rows of five: the weights of red, green, blue and alpha, then
    // an offset. Equal weights in the three colour rows are what make the result grey.
    for (int row = 0; row < 3; ++row) {
        const std::vector<double> got(grey->begin() + row * 5, grey->begin() + row * 5 + 5);
        EXPECT_EQ(got, (std::vector<double> { 0.2126, 0.7152, 0.0722, 0, 0 })) << row;
    }
    // Black and white wins over a saturation.
    EXPECT_EQ(textCardColorMatrix({ .saturation = 0.8, .blackAndWhite = true }), grey);

    // The tint multiplies instead of painting over: red and green are scaled by 0, blue by 1
    // (index 12), and alpha keeps its weight of 1 (index 18). A pixel's own blue therefore
    // survives a full blue tint.
    const auto blue = textCardColorMatrix({ .tintColor = 0xFF0000FFu, .tintStrength = 1 });
    ASSERT_TRUE(blue);
    EXPECT_EQ(*blue, (std::vector<double> { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0 }));

    // Contrast 0.5 moves the offset to (1 − 1.5) × 128 = −64; a brightness of 0.5 applied after it adds 64.
    const auto both = textCardColorMatrix({ .brightness = 0.5, .contrast = 0.5 });
    ASSERT_TRUE(both);
    EXPECT_DOUBLE_EQ((*both)[0], 1.5);
    // This zero pins the order. Were brightness applied first, contrast would scale its offset as
    // well: 64 × 1.5 − 64 = 32.
    EXPECT_DOUBLE_EQ((*both)[4], 0);
    const auto contrastOnly = textCardColorMatrix({ .contrast = 0.5 });
    EXPECT_DOUBLE_EQ((*contrastOnly)[4], -64);

    // The tint scales what the saturation made: a half-grey pixel of pure red, half tinted toward black.
    const auto greyThenTint
        = textCardColorMatrix({ .blackAndWhite = true, .tintColor = 0xFF000000u, .tintStrength = 0.5 });
    ASSERT_TRUE(greyThenTint);
    // Half strength toward black leaves each colour row at 1 − 0.5 = 0.5 of its value; the alpha
    // row is not scaled, so the photo stays opaque.
    EXPECT_DOUBLE_EQ((*greyThenTint)[0], 0.2126 * 0.5);
    EXPECT_DOUBLE_EQ((*greyThenTint)[18], 1);
}

TEST(TextCardGradientColors, ScaleTheirAlphaByTheStrength)
{
    // A strength of zero or below gives no colours at all, not a pair of transparent ones.
    EXPECT_EQ(textCardGradientColors(0xFF7D00FFu, 0xFF000000u, 0), std::nullopt);
    EXPECT_EQ(textCardGradientColors(0xFF7D00FFu, 0xFF000000u, -1), std::nullopt);
    // 255 × 0.5 = 127.5 rounds to 128.
    EXPECT_EQ(textCardGradientColors(0xFF7D00FFu, 0xFF000000u, 0.5), std::pair(0x807D00FFu, 0x80000000u));
    // The strength multiplies the alpha a colour already has: 0x40 stays 0x40 at full strength and
    // is not raised to 0xFF.
    EXPECT_EQ(textCardGradientColors(0xFF7D00FFu, 0x40000000u, 1), std::pair(0xFF7D00FFu, 0x40000000u));
}

TEST(ComposeTextCard, PlacesThePhotoOnTheCardColour)
{
    // A 2:1 photo on a square card: contained, the card colour shows above and below it; covering, the photo
    // fills the card.
    auto job = redPhotoOnBlueCard(200, 100, 100, 100);
    job.contain = true;
    const QImage contained = QImage::fromData(composeTextCardNow(job), "JPEG");
    ASSERT_EQ(contained.size(), QSize(100, 100));
    // Contained, the photo shrinks to 100 × 50 and leaves bands of 25 rows. Rows 5 and 94 lie well
    // inside them, because JPEG smears colours close to an edge.
    expectNear(contained, 50, 5, qRgb(0, 0, 255), "band above");
    expectNear(contained, 50, 94, qRgb(0, 0, 255), "band below");
    expectNear(contained, 50, 50, qRgb(255, 0, 0), "photo");

    job.contain = false;
    const QImage covered = QImage::fromData(composeTextCardNow(job), "JPEG");
    for (const auto& [x, y] : { std::pair(2, 2), std::pair(50, 50), std::pair(97, 97) })
        expectNear(covered, x, y, qRgb(255, 0, 0), "covered");
}

// Pins the drawing order: dimming darkens the photo, and the words go on afterwards at full
// brightness.
TEST(ComposeTextCard, DrawsTheWordsLayerOverTheEffects)
{
    auto job = redPhotoOnBlueCard(100, 100, 100, 100);
    job.dimming = 0.5;
    // An opaque white square where the painter put words, and a half-transparent black one.
    for (int y = 10; y < 30; ++y) {
        for (int x = 10; x < 30; ++x) {
            const qsizetype at = (static_cast<qsizetype>(y) * 100 + x) * 4;
            job.wordsLayer[at] = job.wordsLayer[at + 1] = job.wordsLayer[at + 2] = char(255);
            job.wordsLayer[at + 3] = char(255);
            // Fifty rows further down, so the second square covers rows 60 to 79. Only its alpha
            // is set; its colour bytes are already 0, which is black.
            const qsizetype below = at + 50 * 100 * 4;
            job.wordsLayer[below + 3] = char(128);
        }
    }
    const QImage card = QImage::fromData(composeTextCardNow(job), "JPEG");
    // Red dimmed by black at round(0.5 × 255) = 128: (255 × 127 + 127) / 255 = 127.
    expectNear(card, 80, 80, qRgb(127, 0, 0), "dimmed photo");
    // Pure white shows that the dimming did not reach the words; dimmed, it would be near 127.
    expectNear(card, 20, 20, qRgb(255, 255, 255), "words");
    // The black at alpha 128 lies over the already dimmed red: 127 × 127 / 255 = 63.
    expectNear(card, 20, 70, qRgb(63, 0, 0), "half-covered photo");
}

TEST(ComposeTextCard, TurnsMirrorsAndAdjustsThePhoto)
{
    // A photo red on its left half and green on its right, turned once clockwise: red on top.
    const int w = 40;
    const int h = 40;
    QByteArray photo = rgbaFilled(w, h, 0xFFFF0000u);
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x) {
            const qsizetype at = (static_cast<qsizetype>(y) * w + x) * 4;
            // Swaps red for green and leaves blue and alpha as filled, so the pixel stays opaque.
            photo[at] = 0;
            photo[at + 1] = char(255);
        }
    auto job = redPhotoOnBlueCard(w, h, 40, 40);
    job.photo = photo;
    // A clockwise turn brings the left edge to the top. A turn the other way would put green
    // there, so the two samples tell the directions apart.
    job.quarterTurns = 1;
    QImage card = QImage::fromData(composeTextCardNow(job), "JPEG");
    expectNear(card, 20, 5, qRgb(255, 0, 0), "turned: red on top");
    expectNear(card, 20, 34, qRgb(0, 255, 0), "turned: green below");

    // The turn is undone first, so that mirroring alone decides which side is green.
    job.quarterTurns = 0;
    job.flipHorizontal = true;
    job.colorMatrix = textCardColorMatrix({ .blackAndWhite = true });
    card = QImage::fromData(composeTextCardNow(job), "JPEG");
    // Mirrored, so green is on the left; then grey: 0.7152 × 255 = 182 and 0.2126 × 255 = 54.
    expectNear(card, 5, 20, qRgb(182, 182, 182), "mirrored grey green");
    expectNear(card, 34, 20, qRgb(54, 54, 54), "mirrored grey red");
}

TEST(ComposeTextCard, RefusesSizesAndBuffersThatDoNotFit)
{
    struct Case {
        const char* what;
        TextCardComposeJob job;
        const char* message;
    };
    // The buffers still belong to a 10 × 10 card, so the words layer does not match either.
    // Expecting the message about the size means that check must come before the one on the
    // buffer.
    auto huge = redPhotoOnBlueCard(10, 10, 10, 10);
    huge.width = 20000;
    huge.height = 20000;
    auto shortLayer = redPhotoOnBlueCard(10, 10, 10, 10);
    shortLayer.wordsLayer.chop(4);
    auto shortPhoto = redPhotoOnBlueCard(10, 10, 10, 10);
    shortPhoto.photo.chop(1);
    auto noPhoto = redPhotoOnBlueCard(10, 10, 10, 10);
    // An empty buffer agrees with a width of 0, since 0 × 10 × 4 = 0 bytes. Comparing lengths
    // alone would let it through, so a photo without pixels needs its own refusal.
    noPhoto.photo.clear();
    noPhoto.photoWidth = 0;
    const Case cases[] = {
        { "20,000 px", huge, "A card of 20000 × 20000 pixels cannot be drawn: each side must be 1 to 4096 pixels" },
        { "short layer", shortLayer, "The words layer does not match the card's size" },
        { "short photo", shortPhoto, "The background photo's pixels do not match its size" },
        { "no photo", noPhoto, "The background photo's pixels do not match its size" },
    };
    for (const auto& c : cases) {
        // Only std::invalid_argument is caught here. Any other exception leaves the loop and fails
        // the test before the remaining cases run.
        try {
            waitForTask(composeTextCard(c.job));
            ADD_FAILURE() << c.what << ": composed";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
    }
    EXPECT_THROW(waitForTask(encodeRgbaJpeg({ QByteArray(16, 'x'), 20000, 1 })), std::invalid_argument);
    // The size is allowed here but the buffer is too short: 3 × 3 pixels need 36 bytes and 16 are
    // given.
    EXPECT_THROW(waitForTask(encodeRgbaJpeg({ QByteArray(16, 'x'), 3, 3 })), std::invalid_argument);
    // Both limits are inclusive, so 4096 and 1 pass while 0 is reported as a problem.
    EXPECT_EQ(textCardSizeProblem(4096, 1), std::nullopt);
    EXPECT_NE(textCardSizeProblem(0, 10), std::nullopt);
}

TEST(EncodeRgbaJpeg, WritesThePaintedCardAsJpeg)
{
    QByteArray rgba = rgbaFilled(64, 48, 0xFF204080u);
    // Alpha is dropped, not composed onto anything: a transparent pixel keeps its colour.
    for (qsizetype i = 3; i < rgba.size(); i += 8)
        rgba[i] = 0;
    const QByteArray jpeg = waitForTask(encodeRgbaJpeg({ rgba, 64, 48 }));
    const auto seen = identify(jpeg);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->format, QStringLiteral("JPEG"));
    EXPECT_EQ(seen->width, 64);
    EXPECT_EQ(seen->height, 48);
    const QImage image = QImage::fromData(jpeg, "JPEG");
    // The loop above cleared the alpha of even-numbered pixels, and this one is number 20 × 64 +
    // 30 = 1310, so a transparent pixel is being sampled.
    expectNear(image, 30, 20, qRgb(0x20, 0x40, 0x80), "card colour");
}

// Light cards have each channel scaled by 0.91; dark ones have each channel moved 14 % of the way
// to 255. A channel already at 255 stays there on a dark card, as the purple's blue does, and
// alpha stays 0xFF.
TEST(TextCardSurroundColour, DarkensLightCardsAndLightensDarkOnes)
{
    struct Case {
        std::uint32_t card;
        std::uint32_t surround;
    };
    const Case cases[] = {
        { 0xFFFFFFFFu, 0xFFE8E8E8u }, // 255 × 0.91 = 232.05
        { 0xFF000000u, 0xFF242424u }, // 255 × 0.14 = 35.7
        { 0xFF7D00FFu, 0xFF8F24FFu }, // the brand purple is dark: 125 + 130 × 0.14 = 143.2
        { 0xFFFFFF00u, 0xFFE8E800u }, // the brand yellow is light
        // A light-looking grey of luminance 0.4 is still on the dark side and is lightened.
        { 0xFFAAAAAAu, 0xFFB6B6B6u }, // 170 + 85 × 0.14 = 181.9
    };
    for (const auto& c : cases)
        EXPECT_EQ(textCardSurroundColour(c.card), c.surround) << std::hex << c.card;
}

} // namespace
} // namespace pelmora
