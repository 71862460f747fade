/*
 * Renders whole cards and checks the encoded bytes: file signature, pixel size, equal output for
 * equal input and different output when the words, photo or levels change. Each test opens its own
 * storage in a temporary folder, takes a design from a template or from JSON, and waits for the
 * rendering task to finish. No reference pictures are compared, so a changed look alone does not
 * fail these tests.
 */
#include "media/card_design_render.h"
#include "media/card_designs.h"
#include "media/card_templates.h"
#include "media/text_card_render.h"
#include "platform/app_storage.h"

#include "wait_for.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace designed_cards_tests {

using testing::waitForTask;

// The order of the members matters: dir is created first, because the constructor opens the
// storage inside it, and destroyed last, after this struct has let go of the storage.
struct Folder {
    QTemporaryDir dir;
    std::shared_ptr<AppStorage> storage;

    Folder() { storage = waitForTask(openAppStorage(dir.path())); }
};

CardDesign templateDesign(const char* id, CardKind kind)
{
    const CardTemplate* t = cardTemplateById(QString::fromLatin1(id));
    EXPECT_NE(t, nullptr) << id;
    return t ? t->design(kind) : CardDesign {};
}

// Naming the format keeps Qt from trying other decoders. Bytes that cannot be decoded give a null
// image of size 0 by 0, so the size checks also prove that decoding worked.
QImage decoded(const QByteArray& bytes, const char* format)
{
    return QImage::fromData(bytes, format);
}

/// A small photo: a gradient, so that where it sits shows.
PhotoPixels photo()
{
    PhotoPixels p;
    p.width = 64;
    p.height = 48;
    // Four bytes a pixel, rows packed without padding: 64 * 48 * 4 = 12288.
    p.bytes.resize(p.width * p.height * 4);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            // Pixel (2, 1) starts at (1 * 64 + 2) * 4 = 264 and gets 8, 5, 120, 255. The largest
            // values, 63 * 4 = 252 and 47 * 5 = 235, still fit a byte, so the gradient never
            // wraps.
            char* px = p.bytes.data() + (y * p.width + x) * 4;
            px[0] = char(x * 4);
            px[1] = char(y * 5);
            px[2] = char(120);
            px[3] = char(255);
        }
    }
    return p;
}

// Fixes the handle and platform, so two cards can differ only by design, words, size or backdrop.
// An exception raised while rendering has to come out of this call, as the size checks in the last
// test expect.
QByteArray textCard(const Folder& folder, const CardDesign& design, const QString& words, QSizeF size = { 540, 675 },
    std::optional<TextCardBackdrop> backdrop = std::nullopt)
{
    return waitForTask(renderDesignedTextCard(folder.storage, std::move(backdrop), QStringLiteral("@someone"), design,
        QStringLiteral("instagram"), {}, true, size, words));
}

TEST(DesignedCards, ATextCardIsAJpegOfItsSizeAndTheSameWordsDrawTheSameCard)
{
    Folder folder;
    for (const char* id : { "gradientWave", "newspaper", "photoOverlay" }) {
        SCOPED_TRACE(id);
        const CardDesign design = templateDesign(id, CardKind::text);
        const QByteArray card = textCard(folder, design, QStringLiteral("Morning light over the harbour"));
        // FF D8 is the marker that opens a JPEG.
        ASSERT_TRUE(card.startsWith("\xFF\xD8"));
        const QImage image = decoded(card, "JPEG");
        EXPECT_EQ(image.size(), QSize(540, 675));
        // Compared byte for byte, so nothing that varies between runs, such as a time or an
        // unseeded random number, may enter the drawing or the encoding.
        EXPECT_EQ(textCard(folder, design, QStringLiteral("Morning light over the harbour")), card);
        EXPECT_NE(textCard(folder, design, QStringLiteral("Evening rain")), card);
    }
    // The backdrop's photo fills the background of a photo design.
    const CardDesign overlay = templateDesign("photoOverlay", CardKind::text);
    const QByteArray plain = textCard(folder, overlay, QStringLiteral("Words"));
    const QByteArray withPhoto
        = textCard(folder, overlay, QStringLiteral("Words"), { 540, 675 }, TextCardBackdrop { photo(), {} });
    EXPECT_NE(withPhoto, plain);
}

TEST(DesignedCards, ASoundsPictureIsAPngUnlessAskedForAJpegAndShowsItsLevels)
{
    Folder folder;
    const CardDesign design = templateDesign("gradientWave", CardKind::audio);
    CardTexts texts;
    for (const auto& [role, text] : audioCardTexts(
             AudioTags { .title = QStringLiteral("Tide"), .artist = QStringLiteral("The Piers"), .year = 2024 },
             QStringLiteral("sound.wav")))
        texts.insert(role, text);
    // Computed once and passed to several renders, so a difference between those pictures cannot
    // come from the levels.
    const QList<double> levels = resampleLevels(decorativeWaveform(7).levels, 72);
    // Only the levels and the format vary between calls; photo, design, size and texts stay the
    // same.
    auto render = [&](std::optional<QList<double>> l, bool png) {
        return waitForTask(renderDesignedAudioCard(
            folder.storage, photo(), design, QString(), {}, QSizeF(480, 480), texts, std::move(l), png));
    };
    const QByteArray png = render(levels, true);
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    EXPECT_EQ(decoded(png, "PNG").size(), QSize(480, 480));
    EXPECT_EQ(render(levels, true), png);
    // Without levels the picture must still be drawn, but differently; equal bytes would mean the
    // levels were ignored.
    EXPECT_NE(render(std::nullopt, true), png);
    const QByteArray jpeg = render(levels, false);
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8"));
    EXPECT_EQ(decoded(jpeg, "JPEG").size(), QSize(480, 480));
}

TEST(DesignedCards, ADesignFromAnotherDeviceIsDrawnWithinItsRangesAndASizeBeyondTheCardsIsRefused)
{
    Folder folder;
    // Every number far outside its range and thirty blocks, as a synced or imported post could carry.
    Json blocks = Json::array();
    for (int i = 0; i < 30; ++i) {
        // Odd blocks show the post's words and even ones their own text, so both sources of text
        // go through the extreme numbers.
        blocks.push_back(Json { { "role", i % 2 ? "postText" : "custom" }, { "text", "x" }, { "size", 1e300 },
            { "outlineWidth", 1e300 }, { "shadowBlur", 1e300 }, { "maxLines", 1e300 }, { "letterSpacing", 1e300 },
            { "lineHeight", 1e300 }, { "gapBefore", 1e300 }, { "width", -1e300 }, { "maxHeight", 1e300 } });
    }
    const Json stored { { "kind", "text" }, { "margin", 1e300 }, { "blocks", blocks },
        { "background",
            { { "kind", "image" }, { "patternScale", -1e300 }, { "patternThickness", 1e300 }, { "pattern", "grid" },
                { "photoBlur", 1e300 }, { "photoZoom", 1e300 }, { "grain", 1e300 }, { "vignette", 1e300 } } },
        { "cover",
            { { "visible", true }, { "size", 1e300 }, { "shadowBlur", 1e300 }, { "borderWidth", 1e300 },
                { "shape", "vinyl" } } },
        { "waveform", { { "visible", true }, { "bars", 1e300 }, { "thickness", 1e300 }, { "height", 1e300 } } } };
    // Parsing must accept such a design and bring its numbers into range, not reject it.
    const auto design = CardDesign::tryParse(stored);
    ASSERT_TRUE(design);
    // Surplus blocks are dropped down to the maximum instead of failing the whole design.
    EXPECT_EQ(design->blocks.size(), CardDesign::maxBlocks);
    const QByteArray card
        = textCard(folder, *design, QStringLiteral("Words"), { 540, 675 }, TextCardBackdrop { photo(), {} });
    EXPECT_EQ(decoded(card, "JPEG").size(), QSize(540, 675));

    const CardDesign minimal = templateDesign("minimal", CardKind::text);
    // One size too large, one with no width and one with a negative height. Unlike a design's
    // numbers, a bad size is not adjusted but refused with an exception.
    for (const QSizeF size : { QSizeF(5000, 5000), QSizeF(0, 1350), QSizeF(1080, -1) })
        EXPECT_THROW(textCard(folder, minimal, QStringLiteral("Words"), size), std::invalid_argument);
}

} // namespace designed_cards_tests
} // namespace pelmora
