/*
 * Renders text cards to JPEG and checks both the background settings behind them and the pixels
 * that come out. The background tests work on JSON alone: they read it, write it back and derive
 * the colour matrix and gradient without drawing. The rendering tests install the brand mark and
 * fonts first, since both are set for the whole process, then wait for the render task, read
 * format and size from the bytes, and decode them to sample points. Fixed cards are also compared
 * with stored pictures through an external program, or replace those pictures when an environment
 * variable is set.
 */
#include "media/text_card_render.h"

#include "theme/brand.h"
#include "theme/pm_fonts.h"

#include "test_photos.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace card_render_tests {

using testing::identify;
using testing::waitForTask;

/// The brand mark and name as the application draws them, in a fixed locale.
void useApplicationBrand()
{
    // Locale, fonts and brand mark are all process-wide, so each test that renders calls this
    // before its first card instead of relying on an earlier test having done so.
    QLocale::setDefault(QLocale::c());
    PmFonts::ensureLoaded();
    setTextCardBrandMark([](QPainter& canvas, const QRectF& square) { paintPelmoraMark(canvas, square); });
}

// Converting to RGB32 gives the sampling code one pixel layout whatever the decoder chose. Bytes
// that do not decode leave a null image, so callers look at the picture's size or points
// afterwards.
QImage decoded(const QByteArray& jpeg)
{
    QImage image;
    image.loadFromData(jpeg, "JPEG");
    return image.convertToFormat(QImage::Format_RGB32);
}

// Compares each colour channel on its own, with some room because JPEG does not keep exact values:
// with the default of 8, an expected 255 passes from 247 up. The checks do not stop the test, so
// one run reports each point that is off.
void expectNear(const QImage& image, int x, int y, QRgb expected, const char* what, int tolerance = 8)
{
    const QRgb got = image.pixel(x, y);
    EXPECT_NEAR(qRed(got), qRed(expected), tolerance) << what << " at " << x << "," << y;
    EXPECT_NEAR(qGreen(got), qGreen(expected), tolerance) << what << " at " << x << "," << y;
    EXPECT_NEAR(qBlue(got), qBlue(expected), tolerance) << what << " at " << x << "," << y;
}

Json parsed(const char* text)
{
    return Json::parse(text);
}

// ---------------------------------------------------------------------------------------------------------
// The background model

TEST(TextCardBackground, ReadsEachFieldWithinItsRange)
{
    // One object mixes several kinds of bad value. Numbers out of range go to the nearest limit
    // (blur 99 becomes 30, zoom 0.2 becomes 1), but quarter turns wrap, so -1 becomes 3. A tint of
    // 255 has no alpha byte and comes back opaque as 0xFF0000FF. A wrong type or an unknown word
    // gives the default, and none of this rejects the whole background.
    const auto b = TextCardBackground::tryParse(parsed(R"({"photoId": "pic", "blur": 99, "dimming": -1,
        "quarterTurns": -1, "tintColor": 255, "zoom": 0.2, "offsetX": 3, "gradientAngle": 400, "vignette": "x",
        "fit": "contain", "textBox": 1, "flipHorizontal": true, "textColor": "purple", "textPosition": "top"})"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->photoId, QStringLiteral("pic"));
    EXPECT_EQ(b->blur, 30);
    EXPECT_EQ(b->dimming, 0);
    EXPECT_EQ(b->quarterTurns, 3);
    EXPECT_EQ(b->tintColor, 0xFF0000FFu);
    EXPECT_EQ(b->zoom, 1);
    EXPECT_EQ(b->offsetX, 1);
    EXPECT_EQ(b->gradientAngle, 360);
    EXPECT_EQ(b->vignette, 0);
    EXPECT_EQ(b->fit, TextCardBackgroundFit::contain);
    EXPECT_FALSE(b->textBox) << "only the JSON value true turns the box on";
    EXPECT_TRUE(b->flipHorizontal);
    EXPECT_EQ(b->textColor, TextCardTextColor::automatic);
    EXPECT_EQ(b->textPosition, TextCardTextPosition::top);
}

TEST(TextCardBackground, AcceptsThePhotoAttachmentOrItsIdAndNothingElse)
{
    // A full attachment fills both fields: its id is copied to photoId and the attachment itself
    // is kept, so later code can rely on photoId in either form.
    const auto withPhoto = TextCardBackground::tryParse(parsed(
        R"({"photo": {"id": "p1", "path": "media/p1.jpg", "mimeType": "image/jpeg", "sizeBytes": 10}, "blur": 4})"));
    ASSERT_TRUE(withPhoto);
    EXPECT_EQ(withPhoto->photoId, QStringLiteral("p1"));
    ASSERT_TRUE(withPhoto->photo);
    EXPECT_EQ(withPhoto->photo->path, QStringLiteral("media/p1.jpg"));
    EXPECT_EQ(withPhoto->blur, 4);
    // Written back and read again, it is the same background.
    const auto again = TextCardBackground::tryParse(withPhoto->toJson());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->toJson(), withPhoto->toJson());

    // Without a usable photo there is no background at all, not one with defaults: the list covers
    // a string where an object belongs, a numeric id, a blank id, no photo key, and values that
    // are not objects.
    for (const char* bad :
        { R"({"photo": "p1"})", R"({"photo": {"id": 3}})", R"({"photoId": "  "})", R"({})", R"([1])", "null" }) {
        EXPECT_FALSE(TextCardBackground::tryParse(parsed(bad))) << bad;
    }
}

TEST(TextCardBackground, RenderFormLeavesOutWhatCannotChangeThePicture)
{
    TextCardBackground b;
    b.photoId = QStringLiteral("pic");
    // Black and white makes saturation pointless, and the tint and gradient angle have no strength
    // behind them. The stored form keeps all three so the choices survive; the render form drops
    // them, so changing one does not change the parameters of an identical picture.
    b.blackAndWhite = true;
    b.saturation = 0.4;
    b.tintColor = 0xFF112233;
    b.gradientAngle = 90;
    const Json stored = b.toJson();
    // The id is written as mediaId here, the key that fromRenderParameters reads back, and not as
    // the photoId of the stored settings.
    const Json render = b.toRenderParameters();
    EXPECT_TRUE(stored.contains("saturation"));
    EXPECT_TRUE(stored.contains("tintColor"));
    EXPECT_TRUE(stored.contains("gradientAngle"));
    EXPECT_EQ(
        render, parsed(R"({"mediaId": "pic", "blur": 12.0, "dimming": 0.35, "textColor": "automatic", "textBox": false,
            "blackAndWhite": true})"));
    EXPECT_EQ(render.begin().key(), "mediaId");

    // The matrix is laid out in rows of five, one row per output channel, with the constant offset
    // last. All three rows hold the same weights, so red, green and blue come out equal, which is
    // grey. The weights add up to 0.2126 + 0.7152 + 0.0722 = 1, so white stays white.
    const auto matrix = b.colorMatrix();
    ASSERT_TRUE(matrix);
    for (int row = 0; row < 3; ++row) {
        EXPECT_NEAR((*matrix)[row * 5 + 0], 0.2126, 1e-12);
        EXPECT_NEAR((*matrix)[row * 5 + 1], 0.7152, 1e-12);
        EXPECT_NEAR((*matrix)[row * 5 + 2], 0.0722, 1e-12);
        EXPECT_EQ((*matrix)[row * 5 + 4], 0);
    }
}

TEST(TextCardBackground, TintAndGradientFollowTheirStrength)
{
    TextCardBackground b;
    b.photoId = QStringLiteral("pic");
    // Setting a colour alone is not enough: strength starts at 0, and colorMatrix then returns
    // nothing instead of an identity matrix.
    b.tintColor = 0xFF0000FF;
    EXPECT_FALSE(b.colorMatrix()) << "a tint at strength 0 changes nothing";
    b.tintStrength = 1;
    const auto tint = b.colorMatrix();
    ASSERT_TRUE(tint);
    // Indexes 0, 6 and 12 are the diagonal of the rows of five: red from red, green from green,
    // blue from blue. A full-strength pure blue tint therefore removes red and green and leaves
    // blue whole.
    EXPECT_EQ((*tint)[0], 0);
    EXPECT_EQ((*tint)[6], 0);
    EXPECT_EQ((*tint)[12], 1);

    EXPECT_FALSE(b.gradientColors());
    // Strength becomes the alpha of both colours: 0.5 × 255 = 127.5, rounded up to 128, which is
    // 0x80. The colour parts stay as they are, purple 7D00FF first and black second.
    b.gradientStrength = 0.5;
    const auto gradient = b.gradientColors();
    ASSERT_TRUE(gradient);
    EXPECT_EQ(gradient->first, 0x807D00FFu);
    EXPECT_EQ(gradient->second, 0x80000000u);
}

TEST(TextCardBackground, DefaultEffectsKeepOnlyThePhotoAndTheWordsChoices)
{
    // Blur 3 and dimming 0.5 differ from the defaults of 12 and 0.35, so a reset that wrongly
    // touched them would show up below. Turns and zoom count as effects and do go back.
    auto b = *TextCardBackground::tryParse(parsed(R"({"photoId": "pic", "blur": 3, "dimming": 0.5,
        "textColor": "white", "textBox": true, "quarterTurns": 2, "zoom": 2, "tintStrength": 0.5})"));
    const auto plain = b.withDefaultEffects();
    EXPECT_EQ(plain.quarterTurns, 0);
    EXPECT_EQ(plain.zoom, 1);
    EXPECT_EQ(plain.tintStrength, 0);
    EXPECT_EQ(plain.blur, 3);
    EXPECT_EQ(plain.dimming, 0.5);
    EXPECT_EQ(plain.textColor, TextCardTextColor::white);
    EXPECT_TRUE(plain.textBox);
}

TEST(TextCardBackground, RenderParametersNameThePhotoByIdOnly)
{
    MediaAttachment photo;
    photo.id = QStringLiteral("p1");
    photo.path = QStringLiteral("media/p1.jpg");
    // Stands in for the media library and knows a single id. It captures the photo by reference,
    // so it must not be used after the photo is gone.
    const auto lookup = [&](const QString& id) -> std::optional<MediaAttachment> {
        if (id == photo.id)
            return photo;
        return std::nullopt;
    };
    const auto back
        = TextCardBackground::fromRenderParameters(parsed(R"({"mediaId": "p1", "blur": 5, "fit": "contain"})"), lookup);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->photo->path, photo.path);
    EXPECT_EQ(back->blur, 5);
    EXPECT_EQ(back->fit, TextCardBackgroundFit::contain);
    // An id the lookup does not know, an id that is not a string, and missing parameters all end
    // the same way, with an empty result instead of a background lacking its photo.
    EXPECT_FALSE(TextCardBackground::fromRenderParameters(parsed(R"({"mediaId": "gone"})"), lookup));
    EXPECT_FALSE(TextCardBackground::fromRenderParameters(parsed(R"({"mediaId": 1})"), lookup));
    EXPECT_FALSE(TextCardBackground::fromRenderParameters(std::nullopt, lookup));
}

// ---------------------------------------------------------------------------------------------------------
// Rendering

TextCardInputs card(QString words)
{
    // Sets the words only, so everything a test does not change itself is the default look.
    TextCardInputs inputs;
    inputs.text = std::move(words);
    return inputs;
}

TEST(TextCardRender, ABrandedSquareCardHasTheBarDividerAndFooterWhereTheGeometrySays)
{
    useApplicationBrand();
    auto inputs = card(QStringLiteral("Hello"));
    inputs.handle = QStringLiteral("@ada");
    const QByteArray jpeg = waitForTask(renderTextCardJpeg(inputs, QSizeF(1080, 1080)));
    const auto info = identify(jpeg);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format, QStringLiteral("JPEG"));
    EXPECT_EQ(info->width, 1080);
    EXPECT_EQ(info->height, 1080);

    const QImage image = decoded(jpeg);
    // The points at x 205 and 225 close in on the spot where yellow turns to purple, so a shift of
    // the edge by 20 px or so fails. Height 6 lies inside the bar and height 24 under it.
    expectNear(image, 100, 6, qRgb(255, 255, 0), "yellow start of the bar");
    expectNear(image, 205, 6, qRgb(255, 255, 0), "yellow start of the bar");
    expectNear(image, 225, 6, qRgb(0x7D, 0, 0xFF), "purple bar");
    expectNear(image, 1070, 6, qRgb(0x7D, 0, 0xFF), "purple bar");
    expectNear(image, 540, 24, qRgb(0, 0, 0), "card below the 14 px bar");
    // White at 16 % over black along y 892, 2 px thick.
    expectNear(image, 540, 892, qRgb(41, 41, 41), "divider");
    // 16 % of 255 is 40.8, hence the 41 in each channel above. This point, 12 px higher, and the
    // next one at x 60 must still be black; otherwise a thick band or a line across the full width
    // would pass as the divider.
    expectNear(image, 540, 880, qRgb(0, 0, 0), "above the divider");
    expectNear(image, 60, 892, qRgb(0, 0, 0), "divider starts at the margin");
}

/// A card with a fixed look, rendered and compared with its stored picture.
struct StoredCard {
    // Doubles as the base name of the stored picture and as the label in failures, so renaming a
    // case also means renaming its file.
    const char* name;
    // A function rather than a value: each call builds fresh inputs, so no test can alter the
    // shared case for the next one.
    std::function<TextCardInputs()> inputs;
    QSize size;
    // Puts the card over the backdrop from testBackdrop with its text box on; left false, the card
    // is rendered without a backdrop.
    bool onPhoto = false;
};

// Decodes a generated 800 × 600 photo together with its settings. Blur is turned off so that the
// photo's own pixels stay recognisable. The result is empty if decoding fails, so callers assert
// it before use.
std::optional<TextCardBackdrop> testBackdrop(bool textBox)
{
    TextCardBackground background;
    background.photoId = QStringLiteral("pic");
    background.fit = TextCardBackgroundFit::contain;
    background.textBox = textBox;
    background.blur = 0;
    background.dimming = 0.2;
    return waitForTask(decodeTextCardBackdrop(testing::jpegPhoto(800, 600, 92, 3), background));
}

// Built once on the first call and alive until the program ends, so the returned reference stays
// valid.
const std::vector<StoredCard>& storedCards()
{
    static const std::vector<StoredCard> cards {
        { "dark-branded-handle",
            [] {
                auto in = card(QStringLiteral("Words on a card, **bold** and *leaning*"));
                in.handle = QStringLiteral("@ada@example.social");
                return in;
            },
            QSize(1080, 1080) },
        { "light-plain-rtl-emoji",
            [] {
                auto in = card(QStringLiteral("مرحبا بالعالم 🎉 شكرا 🌍"));
                in.theme = TextCardTheme::light;
                in.branded = false;
                return in;
            },
            QSize(1080, 1350) },
        { "quote-panel-attribution",
            [] {
                auto in
                    = card(QStringLiteral("The more I study, the more insatiable do I feel my genius for it to be."));
                in.theme = TextCardTheme::light;
                in.handle = QStringLiteral("@ada");
                // copyWith returns a changed copy and leaves the original alone, so the result has
                // to be assigned back.
                in.style = in.style.copyWith({ .handlePosition = TextCardHandlePosition::topCenter,
                    .layout = TextCardLayout::panel,
                    .attribution = QStringLiteral("Ada Lovelace") });
                return in;
            },
            QSize(1080, 1350) },
        { "photo-contain-text-box",
            [] {
                auto in = card(QStringLiteral("Over a photo"));
                in.handle = QStringLiteral("@ada");
                in.alignment = TextCardAlignment::center;
                return in;
            },
            QSize(1080, 1080), true },
    };
    return cards;
}

// Counts the pixels in which two picture files differ, by running ImageMagick's compare. Empty
// means no verdict (program not found, timed out, or no number printed), which callers must keep
// apart from 0, meaning no difference.
std::optional<qint64> differentPixels(const QString& a, const QString& b)
{
    const QString compare = QStandardPaths::findExecutable(QStringLiteral("compare"));
    if (compare.isEmpty())
        return std::nullopt;
    QProcess process;
    // AE asks for the number of differing pixels, the fuzz ignores colour differences up to 12 %,
    // and null: throws away the difference picture. Arguments are passed as a list without a
    // shell, so paths with spaces need no quoting.
    process.start(compare,
        { QStringLiteral("-metric"), QStringLiteral("AE"), QStringLiteral("-fuzz"), QStringLiteral("12%"), a, b,
            QStringLiteral("null:") });
    // Only the waiting is checked, not the exit code: compare also exits with a non-zero code when
    // the pictures merely differ, which is an ordinary answer here.
    if (!process.waitForFinished(120000))
        return std::nullopt;
    bool ok = false;
    // The count arrives on standard error, may be followed by a second figure, and can be in a
    // form such as 1.2e+06. So the text is cut at the first space and read as a double; an error
    // message does not parse and gives an empty result.
    const auto count
        = QString::fromUtf8(process.readAllStandardError()).trimmed().section(QLatin1Char(' '), 0, 0).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<qint64>(count);
}

TEST(TextCardRender, FixedCardsLookAsStored)
{
    useApplicationBrand();
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    // It is enough for the variable to exist, even with an empty value. Such a run overwrites the
    // stored pictures with what was just rendered and compares nothing, so the new pictures must
    // be looked at by eye.
    const bool rewrite = qEnvironmentVariableIsSet("PELMORA_REWRITE_TEXT_CARDS");
    for (const auto& stored : storedCards()) {
        SCOPED_TRACE(stored.name);
        std::optional<TextCardBackdrop> backdrop;
        if (stored.onPhoto) {
            backdrop = testBackdrop(true);
            ASSERT_TRUE(backdrop);
        }
        const QByteArray jpeg = waitForTask(renderTextCardJpeg(stored.inputs(), QSizeF(stored.size), backdrop));
        const auto info = identify(jpeg);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->width, stored.size.width());
        EXPECT_EQ(info->height, stored.size.height());

        const QString fileName = QString::fromLatin1(stored.name) + QStringLiteral(".jpg");
        // The folder macro is joined to the slash and the literal prefix at compile time, so it
        // has to expand to a quoted string.
        const QString fixture = QStringLiteral(PELMORA_TEXT_CARD_FIXTURES "/") + fileName;
        if (rewrite) {
            QFile file(fixture);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(jpeg);
            continue;
        }
        const QString rendered = out.filePath(fileName);
        {
            // The inner block closes the file, which writes out buffered bytes before the other
            // program opens it.
            QFile file(rendered);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(jpeg);
        }
        // The limit below is one pixel in 500: 1080 × 1080 / 500 gives 2332 and 1080 × 1350 / 500
        // gives 2916.
        const auto different = differentPixels(rendered, fixture);
        ASSERT_TRUE(different) << "ImageMagick's compare could not judge " << fileName.toStdString();
        // Text rasterising may move a few edge pixels between font library versions; a changed layout moves
        // thousands.
        EXPECT_LT(*different, stored.size.width() * stored.size.height() / 500);
    }
}

TEST(TextCardRender, OverAPhotoTheWordsAreDrawnWhereThePainterPutThemAndContainShowsTheCardColour)
{
    useApplicationBrand();
    auto backdrop = testBackdrop(false);
    ASSERT_TRUE(backdrop);
    // With dimming at 0 the bands can be compared with the plain card colour. The change is made
    // on the decoded backdrop, which carries its own copy of the settings to the renderer.
    backdrop->background.dimming = 0;
    auto inputs = card(QStringLiteral("x"));
    inputs.branded = false;
    inputs.style = inputs.style.copyWith({ .backgroundColor = 0x0000FF });
    const QImage image = decoded(waitForTask(renderTextCardJpeg(inputs, QSizeF(1080, 1080), backdrop)));
    // 800 × 600 contained in 1080 × 1080: bands of 135 px above and below on the card colour.
    expectNear(image, 540, 40, qRgb(0, 0, 255), "band above the photo");
    expectNear(image, 540, 1040, qRgb(0, 0, 255), "band below the photo");
    // The photo is scaled by 1080 / 800 = 1.35 to 810 px high and so covers y 135 to 945. This
    // point is in its middle height, near the left edge, and fails only if it shows the card's
    // blue.
    const QRgb inside = image.pixel(20, 540);
    EXPECT_FALSE(qBlue(inside) > 200 && qRed(inside) < 40) << "the photo shows in the middle";
}

TEST(TextCardRender, HostileInputGivesAPictureOrAClearError)
{
    useApplicationBrand();
    struct Case {
        const char* what;
        QString words;
        TextCardFont font = TextCardFont::original;
    };
    // A word without any place to break, so wrapping at spaces cannot make it fit.
    const QString longWord(5000, QLatin1Char('w'));
    QString huge;
    // Whole phrases of 17 characters overshoot the goal, 3824 × 17 = 65008, and the truncation
    // brings the text to exactly 65000.
    while (huge.size() < 65000)
        huge += QStringLiteral("many words again ");
    huge.truncate(65000);
    const std::vector<Case> cases {
        { "65,000 characters", huge },
        { "a 5,000-character word", longWord },
        { "only emoji", QStringLiteral("🎉🎉🌍👍🏽👨‍👩‍👧") },
        { "right to left", QStringLiteral("שלום עולם, مرحبا") },
        { "glyphs no font has", QStringLiteral("\U00012000\U00012001 \U0001D400 \uE000"), TextCardFont::timesNewRoman },
        { "nothing", QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto inputs = card(c.words);
        inputs.font = c.font;
        inputs.handle = QStringLiteral("@ada");
        // Only a readable JPEG of the requested width is demanded; how such words look is left
        // open. Even empty words must give a card.
        const QByteArray jpeg = waitForTask(renderTextCardJpeg(inputs, QSizeF(540, 540)));
        const auto info = identify(jpeg);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->width, 540);
    }

    // Too large, zero, negative and infinite sides must be refused with the same message. The
    // failure line is reached only when nothing was thrown; an exception of another type leaves
    // the loop and fails the test.
    for (const QSizeF size : { QSizeF(20000, 20000), QSizeF(0, 1080), QSizeF(-5, 10), QSizeF(qInf(), 10) }) {
        try {
            waitForTask(renderTextCardJpeg(card(QStringLiteral("x")), size));
            ADD_FAILURE() << "a card of " << size.width() << " px was drawn";
        } catch (const std::invalid_argument& error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("each side must be 1 to 4096 pixels")))
                << error.what();
        }
    }

    TextCardBackground background;
    background.photoId = QStringLiteral("pic");
    // Bytes that are no picture, and a JPEG cut off after 200 bytes, give an empty result here,
    // not an exception as bad sizes do.
    EXPECT_FALSE(waitForTask(decodeTextCardBackdrop(QByteArray("not a photo at all"), background)));
    EXPECT_FALSE(waitForTask(decodeTextCardBackdrop(testing::jpegPhoto(64, 64).left(200), background)));
}

} // namespace card_render_tests
} // namespace pelmora
