// The card background sheet without a display: the sliders' grids, ranges and value texts, dragging the
// preview, turning, centring and the overlay colours as tables; then the sheet over a real composer (the
// Colour | Photo switch and the remembered photo, the words' position and colour, edits without a photo)
// and picking a photo from disk into a real media folder (a video, a broken picture, and a replaced photo
// that goes only once the new one is kept).
#include "ui/compose/card_background_sheet.h"

#include "media/card_templates.h"
#include "media/text_card_sizes.h"
#include "platform/app_storage.h"
#include "platform/media_library.h"
#include "state/composer/composer_notifier.h"
#include "state/media_import.h"

#include "composer_test_support.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

namespace pelmora {
namespace card_background_sheet_test {

using namespace Qt::StringLiterals;
using testing::composerMedia;

// The common starting point of the tables: the default background for an attachment with the id
// p1. Tests change only the fields they are about, so the defaults show through elsewhere, such as
// the dimming of 35% in the value texts.
TextCardBackground photoBackground()
{
    return defaultCardBackground(composerMedia(QStringLiteral("p1")));
}

TEST(CardBackgroundSliders, EachSliderWritesOnItsGridWithinItsRange)
{
    struct Case {
        const char* key;
        double value;
        // A pointer to the member the slider should write, so one loop can check a different field
        // for each row.
        double TextCardBackground::*field;
        double stored;
    };
    // Values are rounded to the slider's step and kept within its range. Zoom goes by 0.1 from 1
    // to 4, so 1.26 becomes 1.3, 9 becomes 4 and 0.2 becomes 1. The angle goes by 15: 52 is 7 away
    // from 45 and 8 away from 60, so it becomes 45, while 53 becomes 60. An angle of 400 stops at
    // 360 and does not wrap round to 40.
    const Case cases[] = {
        { "card-background-zoom", 1.26, &TextCardBackground::zoom, 1.3 },
        { "card-background-zoom", 9, &TextCardBackground::zoom, 4 },
        { "card-background-zoom", 0.2, &TextCardBackground::zoom, 1 },
        { "card-background-offset-x", -0.456, &TextCardBackground::offsetX, -0.46 },
        { "card-background-offset-y", 1.7, &TextCardBackground::offsetY, 1 },
        { "card-background-blur", 12.6, &TextCardBackground::blur, 13 },
        { "card-background-blur", 40, &TextCardBackground::blur, 30 },
        { "card-background-dimming", 0.357, &TextCardBackground::dimming, 0.36 },
        { "card-background-dimming", 0.95, &TextCardBackground::dimming, 0.8 },
        { "card-background-brightness", -0.333, &TextCardBackground::brightness, -0.33 },
        { "card-background-contrast", 0.5, &TextCardBackground::contrast, 0.5 },
        { "card-background-saturation", -2, &TextCardBackground::saturation, -1 },
        { "card-background-tint", 0.254, &TextCardBackground::tintStrength, 0.25 },
        { "card-background-gradient-angle", 52, &TextCardBackground::gradientAngle, 45 },
        { "card-background-gradient-angle", 53, &TextCardBackground::gradientAngle, 60 },
        { "card-background-gradient-angle", 400, &TextCardBackground::gradientAngle, 360 },
        { "card-background-gradient", 0.6, &TextCardBackground::gradientStrength, 0.6 },
        { "card-background-vignette", 0.999, &TextCardBackground::vignette, 1 },
    };
    for (const Case& c : cases) {
        const auto out = withSlider(photoBackground(), QString::fromLatin1(c.key), c.value);
        ASSERT_TRUE(out) << c.key;
        // The comparison allows for the last bits of a double, so 1.3 reached by rounding to a
        // step still matches the literal.
        EXPECT_DOUBLE_EQ((*out).*c.field, c.stored) << c.key << " at " << c.value;
    }
    // An unknown key and a value that is not a number give no background at all, rather than the
    // old one unchanged, so a caller can tell that nothing was set.
    EXPECT_FALSE(withSlider(photoBackground(), QStringLiteral("card-background-nothing"), 1));
    EXPECT_FALSE(withSlider(photoBackground(), QStringLiteral("card-background-zoom"), std::nan("")));
}

TEST(CardBackgroundSliders, EachGroupShowsItsSlidersWithTheirValueTexts)
{
    TextCardBackground b = photoBackground();
    b.zoom = 2.5;
    b.offsetX = -0.25;
    b.brightness = 0.3;
    b.contrast = -0.2;
    b.gradientAngle = 45;
    b.tintStrength = 0.4;
    b.blur = 99; // stored out of range: shown clamped
    // Joins label and value text of each slider, so one comparison covers which sliders are there,
    // their order, their names and their formatting.
    const auto texts = [](const QList<CardBackgroundSlider>& sliders) {
        QStringList out;
        for (const auto& s : sliders)
            out.append(s.label + u'=' + s.text);
        return out;
    };
    // Offsets are shown in hundredths without a unit, so -0.25 reads -25.
    EXPECT_EQ(texts(cardBackgroundSliders(b, CardBackgroundGroup::photo)),
        (QStringList { u"Zoom=2.5\u00d7"_s, u"Across=-25"_s, u"Down=0"_s }));
    // Blur was stored as 99 and is shown as 30, the end of its range. Brightness and contrast are
    // signed, with a written plus above zero, and a plain 0 carries no sign.
    EXPECT_EQ(texts(cardBackgroundSliders(b, CardBackgroundGroup::adjust)),
        (QStringList { u"Blur=30"_s, u"Dimming=35%"_s, u"Brightness=+30"_s, u"Contrast=-20"_s, u"Saturation=0"_s }));
    // Three of these sliders have the same label, so only their order tells them apart: the tint's
    // strength, the gradient's angle, the gradient's strength and the vignette's.
    EXPECT_EQ(texts(cardBackgroundSliders(b, CardBackgroundGroup::overlay)),
        (QStringList { u"Strength=40%"_s, u"Angle=45\u00b0"_s, u"Strength=0%"_s, u"Strength=0%"_s }));
    EXPECT_TRUE(cardBackgroundSliders(b, CardBackgroundGroup::words).isEmpty());
    // The handle's position is clamped like the text, so the two agree even when the stored value
    // is out of range.
    EXPECT_DOUBLE_EQ(cardBackgroundSliders(b, CardBackgroundGroup::adjust).first().value, 30);
    // Black and white hides the saturation slider and keeps its value.
    b.blackAndWhite = true;
    b.saturation = 0.5;
    // One fewer than the five sliders above.
    EXPECT_EQ(texts(cardBackgroundSliders(b, CardBackgroundGroup::adjust)).size(), 4);
    EXPECT_DOUBLE_EQ(b.saturation, 0.5);
}

TEST(CardBackgroundPlacement, DraggingTurningAndCentringMoveThePhoto)
{
    // dx and dy are the movement handed to draggedBy, and x and y the offsets expected afterwards.
    // startX is the offset before the drag; the vertical one starts at its default.
    struct Drag {
        double zoom;
        double startX;
        double dx;
        double dy;
        double x;
        double y;
    };
    // A movement of d changes the offset by -d / 100 / zoom, rounded to 0.01 and kept between -1
    // and 1. At zoom 2, 10 gives -0.05 and -20 gives 0.1. Starting from 0.95, -30 would reach 1.25
    // and stops at 1. At zoom 4, 3 gives -0.0075, which rounds to -0.01.
    const Drag drags[] = {
        { 1, 0, 10, 0, -0.1, 0 },
        { 2, 0, 10, -20, -0.05, 0.1 },
        { 1, 0.95, -30, 0, 1, 0 },
        { 4, 0, 3, 3, -0.01, -0.01 },
    };
    for (const Drag& d : drags) {
        TextCardBackground b = photoBackground();
        b.zoom = d.zoom;
        b.offsetX = d.startX;
        const TextCardBackground out = draggedBy(b, d.dx, d.dy);
        EXPECT_DOUBLE_EQ(out.offsetX, d.x) << d.dx;
        EXPECT_DOUBLE_EQ(out.offsetY, d.y) << d.dy;
    }
    // Four quarter turns come full circle. The last label has no angle, and the background is back
    // where it began for the centring checks that follow.
    TextCardBackground b = photoBackground();
    QStringList labels;
    for (int i = 0; i < 4; ++i) {
        b = turned(b);
        labels.append(turnLabel(b));
    }
    EXPECT_EQ(labels, (QStringList { u"Turned 90\u00b0"_s, u"Turned 180\u00b0"_s, u"Turned 270\u00b0"_s, u"Turn"_s }));
    EXPECT_FALSE(centreOffered(b));
    // Either one is enough for centring to be offered: a zoom above 1 with no offset, then an
    // offset at zoom 1.
    b.zoom = 1.2;
    EXPECT_TRUE(centreOffered(b));
    b.zoom = 1;
    b.offsetY = 0.1;
    EXPECT_TRUE(centreOffered(b));
    // Centring must clear whatever made it available, or the button would stay after being used.
    EXPECT_FALSE(centreOffered(centred(b)));
}

TEST(CardBackgroundOverlay, AColourTurnsAnOverlayOnOnlyWhileItIsOff)
{
    // The strengths before the colour is chosen, and those expected after it.
    struct Case {
        const char* row;
        double tint;
        double gradient;
        double tintAfter;
        double gradientAfter;
    };
    // A colour on an overlay of strength 0 would not be seen, so choosing one raises the tint to
    // 0.4 or the gradient to 0.6. A strength already above 0 stays as it is, such as 0.25 or 0.3,
    // and the other overlay is never touched.
    const Case cases[] = {
        { "tint", 0, 0, 0.4, 0 },
        { "tint", 0.25, 0, 0.25, 0 },
        { "gradient-start", 0, 0, 0, 0.6 },
        { "gradient-end", 0, 0.3, 0, 0.3 },
    };
    for (const Case& c : cases) {
        TextCardBackground b = photoBackground();
        b.tintStrength = c.tint;
        b.gradientStrength = c.gradient;
        // The colour comes with an alpha of 0x80, which must not find its way into the strengths.
        const auto out = withRowColour(b, QString::fromLatin1(c.row), 0x800A84FF);
        ASSERT_TRUE(out);
        EXPECT_DOUBLE_EQ(out->tintStrength, c.tintAfter) << c.row;
        EXPECT_DOUBLE_EQ(out->gradientStrength, c.gradientAfter) << c.row;
    }
    // The colour is made opaque and goes to its own field.
    EXPECT_EQ(withRowColour(photoBackground(), u"gradient-end"_s, 0x000A84FF)->gradientEnd, 0xFF0A84FFu);
    EXPECT_EQ(withRowColour(photoBackground(), u"tint"_s, 0xFFFF3B30)->tintColor, 0xFFFF3B30u);
    // A row that is no overlay gives no result.
    EXPECT_FALSE(withRowColour(photoBackground(), u"frame"_s, 0xFFFF3B30));
}

TEST(CardBackgroundChoices, ThePostsPhotosTheNoteAndThePreviewFrame)
{
    // Only p1 and p2 can go behind the words. The GIF, the video, the audio and the PNG made with
    // composerMedia's third argument set to true are all passed over, and the rest keep the post's
    // order.
    const MediaList media = { composerMedia(u"gif"_s, u"image/gif"_s), composerMedia(u"v"_s, u"video/mp4"_s),
        composerMedia(u"a"_s, u"audio/mpeg"_s), composerMedia(u"card"_s, u"image/png"_s, true), composerMedia(u"p1"_s),
        composerMedia(u"p2"_s, u"image/webp"_s) };
    QStringList ids;
    for (const auto& m : cardBackgroundPhotos(media))
        ids.append(m.id);
    EXPECT_EQ(ids, (QStringList { u"p1"_s, u"p2"_s }));
    // With nothing remembered, the first usable photo is taken, which here is fifth in the list.
    EXPECT_EQ(photoSwitchBackground(std::nullopt, media)->photoId, u"p1"_s);
    // A GIF and a video offer no photo, so there is no background to switch to. This is the case
    // in which the sheet has to ask for the picker.
    EXPECT_FALSE(photoSwitchBackground(std::nullopt, { media[0], media[1] }));
    // The remembered background wins over a fresh one for the first photo. The blur of 3 proves
    // it, since it was set only on the remembered one.
    TextCardBackground remembered = defaultCardBackground(composerMedia(u"p2"_s));
    remembered.blur = 3;
    EXPECT_DOUBLE_EQ(photoSwitchBackground(remembered, media)->blur, 3);
    EXPECT_EQ(plainCardNote(TextCardTheme::dark),
        u"The card is white on black. Choose Photo to set your words over a photo."_s);
    EXPECT_EQ(plainCardNote(TextCardTheme::light),
        u"The card is black on white. Choose Photo to set your words over a photo."_s);

    // With no shape chosen, the frame follows the network: 1080 by 1920 for TikTok, an aspect of
    // 0.5625, with its safe area marked.
    const CardBackgroundPreviewShape tiktok = cardBackgroundPreviewFrame({}, u"tiktok"_s);
    EXPECT_DOUBLE_EQ(tiktok.aspect, 1080.0 / 1920.0);
    EXPECT_TRUE(tiktok.safeArea);
    // A chosen shape overrides the network's size, and the safe area goes with it.
    TextCardStyle square;
    square.shape = TextCardShape::square;
    EXPECT_DOUBLE_EQ(cardBackgroundPreviewFrame(square, u"tiktok"_s).aspect, 1);
    EXPECT_FALSE(cardBackgroundPreviewFrame(square, u"tiktok"_s).safeArea);

    // No colour means automatic. Only opaque white and opaque black have chips of their own, and
    // another colour, such as this red, counts as the user's own.
    EXPECT_EQ(cardWordsColourChip(std::nullopt), u"automatic"_s);
    EXPECT_EQ(cardWordsColourChip(0xFFFFFFFFu), u"white"_s);
    EXPECT_EQ(cardWordsColourChip(0xFF000000u), u"black"_s);
    EXPECT_EQ(cardWordsColourChip(0xFFFF3B30u), u"own"_s);
}

// The preview is the plain card of the post on one network: the named account's, else the first selected
// one's, else Instagram's; the post's choices over the settings', the network's own font, no handle.
TEST(CardBackgroundLook, ThePreviewIsThePlainCardOfThePostOnOneNetwork)
{
    // Pinterest is first among the accounts on purpose: when nothing is selected the answer must
    // be Instagram and not the first connected account.
    const QList<ConnectedAccount> accounts = { testing::composerAccount(u"pin"_s, u"pinterest"_s),
        testing::composerAccount(u"tt"_s, u"tiktok"_s), testing::composerAccount(u"ig"_s, u"instagram"_s) };
    struct NetworkCase {
        QStringList selected;
        QString accountId;
        const char* network;
    };
    // In order: the named account beats the first selected one; with no name, the first selected
    // one counts; with neither, Instagram; and an id that belongs to no connected account falls
    // back to Instagram as well.
    for (const NetworkCase& c : { NetworkCase { { u"tt"_s, u"ig"_s }, u"ig"_s, "instagram" },
             NetworkCase { { u"tt"_s, u"pin"_s }, {}, "tiktok" }, NetworkCase { {}, {}, "instagram" },
             NetworkCase { { u"gone"_s }, u"gone"_s, "instagram" } })
        EXPECT_EQ(cardLookNetwork(accounts, c.selected, c.accountId), QString::fromLatin1(c.network))
            << c.selected.join(u',').toStdString() << " / " << c.accountId.toStdString();

    // These are the values to fall back on. The post sets no theme or alignment at first, so the
    // first look must take them from here.
    AppSettings settings;
    settings.textCardTheme = TextCardTheme::light;
    settings.textCardFont = TextCardFont::platform;
    settings.textCardAlignment = TextCardAlignment::right;
    settings.textCardPlainPlatforms = { u"tiktok"_s };
    ComposerState state;
    state.text = u"Harbour at dawn."_s;
    state.additionalParts = { u"Second part."_s };
    const CardLook plain = cardLookOf(state, settings, u"tiktok"_s);
    // The parts of a thread are drawn on one card, with an empty line between them.
    EXPECT_EQ(plain.text, u"Harbour at dawn.\n\nSecond part."_s);
    EXPECT_EQ(plain.theme, TextCardTheme::light);
    // TikTok is in the list of plain platforms, so its card loses the network's branding.
    // Instagram is not in it and stays branded below.
    EXPECT_FALSE(plain.branded);
    EXPECT_EQ(plain.alignment, TextCardAlignment::right);
    EXPECT_FALSE(plain.handle);
    // From here on the post has a theme and an alignment of its own, and both must win over the
    // settings.
    state.textCardTheme = TextCardTheme::dark;
    state.textCardAlignment = TextCardAlignment::center;
    const CardLook own = cardLookOf(state, settings, u"instagram"_s);
    EXPECT_EQ(own.theme, TextCardTheme::dark);
    EXPECT_EQ(own.alignment, TextCardAlignment::center);
    EXPECT_TRUE(own.branded);

    struct FontCase {
        const char* network;
        TextCardFont shown;
    };
    // The font in the settings is platform, so it is settled for each network: TikTok and
    // Instagram have their own, while Pinterest gets the original one.
    for (const FontCase& c : { FontCase { "tiktok", TextCardFont::tiktokSans },
             FontCase { "instagram", TextCardFont::instagramSans }, FontCase { "pinterest", TextCardFont::original } })
        EXPECT_EQ(
            cardBackgroundPreviewRequest(cardLookOf(state, settings, QString::fromLatin1(c.network)), {}, std::nullopt)
                .font,
            c.shown)
            << c.network;

    // TikTok without a shape: its card in proportion, drawn at the screen's size, with its safe area; a
    // shape's own size without one. The post's design is never drawn here, and no words shows the sample.
    state.textCardDesign = cardTemplates().first().design(CardKind::text).toJson();
    const CardPreviewRequest tiktok
        = cardBackgroundPreviewRequest(cardLookOf(state, settings, u"tiktok"_s), {}, photoBackground());
    EXPECT_DOUBLE_EQ(tiktok.size.width() / tiktok.size.height(), 1080.0 / 1920.0);
    // Only the proportion of the network's card is kept. The longer side is limited to the
    // preview's size, so the full 1080 by 1920 is not drawn.
    EXPECT_LE(std::max(tiktok.size.width(), tiktok.size.height()), cardPreviewSide);
    EXPECT_EQ(tiktok.insets, textCardSafeArea(u"tiktok"_s));
    EXPECT_FALSE(tiktok.design);
    ASSERT_TRUE(tiktok.background);
    EXPECT_EQ(tiktok.background->photo->id, u"p1"_s);
    TextCardStyle square;
    square.shape = TextCardShape::square;
    CardLook empty = cardLookOf(state, settings, u"tiktok"_s);
    // Spaces alone count as no words.
    empty.text = u"  "_s;
    const CardPreviewRequest shaped = cardBackgroundPreviewRequest(empty, square, std::nullopt);
    EXPECT_DOUBLE_EQ(shaped.size.width(), shaped.size.height());
    EXPECT_EQ(shaped.insets, CardInsets {});
    EXPECT_EQ(shaped.text, u"Your words, over your photo."_s);
    EXPECT_FALSE(shaped.background);
}

// A sheet over a real composer, with no window. The tests act on the sheet and read the result
// from the composer, so they check what reached the post and not only what the sheet reports.
class CardBackgroundSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the composer is made from the world's sources, so it has text cards on from
        // the start.
        world.settings.textCards = true;
        composer = std::make_unique<ComposerNotifier>(world.sources());
        composer->setText(u"Harbour at dawn."_s);
        sheet.setComposer(composer.get());
    }
    // Reads the background back from the composer's JSON. It is empty both when the post has none
    // and when the JSON cannot be parsed, so tests that need to tell these apart look at the
    // composer's state directly.
    std::optional<TextCardBackground> stored() const
    {
        const auto& json = composer->state().textCardBackground;
        return json ? TextCardBackground::tryParse(*json) : std::nullopt;
    }

    // The order matters: the composer is built on the world and the sheet holds a plain pointer to
    // the composer, so they are destroyed from the sheet upwards.
    testing::ComposerWorld world;
    std::unique_ptr<ComposerNotifier> composer;
    CardBackgroundSheetState sheet;
};

TEST_F(CardBackgroundSheet, ColourAndBackToPhotoRestoresThePhotoWithItsAdjustments)
{
    composer->addMedia({ composerMedia(u"p1"_s), composerMedia(u"p2"_s) });
    // Photos in the post do not by themselves put one behind the words.
    EXPECT_FALSE(sheet.hasBackground());
    // Edits without a photo behind the words do nothing.
    sheet.setSlider(u"card-background-blur"_s, 4);
    sheet.turn();
    EXPECT_FALSE(composer->state().textCardBackground);

    // The result says whether a photo still has to be picked. It is false here because the post
    // has photos, and the first, p1, is used.
    EXPECT_FALSE(sheet.choosePhotoCard(true));
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->photoId, u"p1"_s);
    // The composer holds the background's JSON as the sheet wrote it.
    EXPECT_EQ(*composer->state().textCardBackground, sheet.current()->toJson());

    // Changes made to tell the remembered background from a fresh one: a fresh one would name p1
    // and have none of these adjustments.
    sheet.selectPhoto(u"p2"_s);
    sheet.setSlider(u"card-background-blur"_s, 4);
    sheet.setSlider(u"card-background-zoom"_s, 2);
    sheet.turn();
    sheet.toggleMirror();
    sheet.setFit(u"contain"_s);
    // The tint was off, so choosing its colour also raises its strength to the 0.4 checked further
    // down.
    sheet.setRowColour(u"tint"_s, QColor(0xFF, 0x3B, 0x30));
    EXPECT_TRUE(sheet.centreShown());

    // The post loses its background entirely. The sheet alone remembers it from here, which is
    // what the next switch back relies on.
    sheet.choosePhotoCard(false);
    EXPECT_FALSE(composer->state().textCardBackground);
    EXPECT_FALSE(sheet.choosePhotoCard(true));
    const auto back = stored();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->photoId, u"p2"_s);
    EXPECT_DOUBLE_EQ(back->blur, 4);
    EXPECT_DOUBLE_EQ(back->zoom, 2);
    EXPECT_EQ(back->quarterTurns, 1);
    EXPECT_TRUE(back->flipHorizontal);
    EXPECT_EQ(back->fit, TextCardBackgroundFit::contain);
    EXPECT_EQ(back->tintColor, 0xFFFF3B30u);
    EXPECT_DOUBLE_EQ(back->tintStrength, 0.4);

    // Reset keeps the photo, blur, dimming, words colour and box.
    sheet.reset();
    EXPECT_EQ(stored()->photoId, u"p2"_s);
    EXPECT_DOUBLE_EQ(stored()->blur, 4);
    EXPECT_DOUBLE_EQ(stored()->zoom, 1);
    EXPECT_FALSE(stored()->flipHorizontal);
    EXPECT_DOUBLE_EQ(stored()->tintStrength, 0);
}

TEST_F(CardBackgroundSheet, APostWithoutPhotosAsksForThePickerAndShowsTheThemesNote)
{
    EXPECT_EQ(sheet.plainNote(), u"The card is white on black. Choose Photo to set your words over a photo."_s);
    // With no photo in the post and none remembered, the answer is true: the caller must open the
    // picker. Until one is picked, the post stays without a background.
    EXPECT_TRUE(sheet.choosePhotoCard(true));
    EXPECT_FALSE(composer->state().textCardBackground);

    // The note names the theme the card is drawn in: the settings' while the post has none of its own.
    testing::ComposerWorld light;
    // Changed before the second composer is made, so that it starts with the light theme.
    light.settings.textCardTheme = TextCardTheme::light;
    ComposerNotifier lightComposer(light.sources());
    CardBackgroundSheetState lightSheet;
    lightSheet.setComposer(&lightComposer);
    EXPECT_EQ(lightSheet.plainNote(), u"The card is black on white. Choose Photo to set your words over a photo."_s);
}

TEST_F(CardBackgroundSheet, TheWordsColourAndPlaceGoThroughTheComposersStyle)
{
    composer->addMedia({ composerMedia(u"p1"_s) });
    sheet.choosePhotoCard(true);
    // The position is kept in the composer's card style and not in the background's JSON.
    sheet.setPosition(u"bottom"_s);
    EXPECT_EQ(sheet.position(), u"bottom"_s);
    EXPECT_EQ(composer->state().textCardStyle.textPosition, TextCardTextPosition::bottom);

    // A colour of the user's own is kept in the card style, while the background's textColor,
    // which knows only named choices, stays automatic. The chip and the label have to look at the
    // style first to show it.
    sheet.applyColour(u"words"_s, QColor(0xFF, 0x3B, 0x30));
    EXPECT_EQ(sheet.wordsColourChip(), u"own"_s);
    EXPECT_EQ(sheet.ownColourLabel(), u"Own #FF3B30"_s);
    EXPECT_EQ(stored()->textColor, TextCardTextColor::automatic);
    // The colour dialog opens on the colour in use.
    EXPECT_EQ(sheet.colourDialog({}).value(u"fallback"_s).value<QColor>(), QColor(0xFF, 0x3B, 0x30));

    // White clears the colour chosen in the style.
    sheet.setWordsColour(u"white"_s);
    // White is a named choice and is kept in the background. The colour in the style must be
    // cleared with it, or the two places would disagree and the old red would still count.
    EXPECT_EQ(sheet.wordsColourChip(), u"white"_s);
    EXPECT_FALSE(composer->state().textCardStyle.textColor);
    EXPECT_EQ(stored()->textColor, TextCardTextColor::white);
    EXPECT_EQ(sheet.ownColourLabel(), u"Other\u2026"_s);

    sheet.setWordsColour(u"black"_s);
    EXPECT_EQ(sheet.wordsColourChip(), u"black"_s);
    // The dialog's "Automatic" takes the words back to their automatic colour.
    sheet.applyColour(u"words"_s, QVariant());
    EXPECT_EQ(sheet.wordsColourChip(), u"automatic"_s);
    EXPECT_EQ(stored()->textColor, TextCardTextColor::automatic);
}

// Picking from disk into a real media folder.
class CardBackgroundPick : public CardBackgroundSheet {
protected:
    // The base goes first because it creates the composer and the sheet to which the operations
    // are added here.
    void SetUp() override
    {
        CardBackgroundSheet::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The media folder is made under the storage's root before an import needs it. It is the
        // folder storedFiles counts.
        ASSERT_TRUE(QDir().mkpath(dir.path() + u"/data/media"_s));
        storage = std::make_shared<IoStorage>(dir.path() + u"/data"_s);
        library = std::make_shared<MediaLibrary>(storage);
        media = std::make_unique<MediaImport>(library);
        // The import and the discard do their real work on the folder. The log takes down the
        // order of saving and discarding, which the final state of the files alone would not show.
        CardBackgroundOperations ops;
        ops.importFile = [this](QString path) { return media->importFile(std::move(path)); };
        // The attachment is taken by value, so the coroutine has its own for as long as the
        // discard runs.
        ops.discard = [this](MediaAttachment a) -> QCoro::Task<void> {
            log.append(u"discard "_s + a.path);
            co_await media->discard(std::move(a));
        };
        // Logs the photo the composer names at the moment of saving. If saving came before the
        // post was updated, the old path would stand here.
        ops.saved = [this]() -> QCoro::Task<void> {
            const auto b = stored();
            log.append(u"saved "_s + (b && b->photo ? b->photo->path : QString()));
            co_return;
        };
        sheet.setOperations(std::move(ops));
        // The icon is put before the message, so one string shows both whether a toast is an info
        // or an error and what it says.
        QObject::connect(&sheet, &CardBackgroundSheetState::toast,
            [this](const QString& message, const QString& icon) { toasts.append(icon + u": "_s + message); });
    }
    // Written beside the data folder and not inside it, so the source never counts as a stored
    // file.
    QString picture(const QString& name, QColor colour)
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.path() + u'/' + name;
        EXPECT_TRUE(image.save(path));
        return path;
    }
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.path() + u'/' + name;
        // The file is closed when f goes out of scope, so all the bytes are written before the
        // path is used.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // One pick from start to end. beginPick marks the sheet as busy while a file is being chosen,
    // and pick finishes with the path. The busy state must end after a refused file as well, or
    // the button would stay on Opening.
    void pick(const QString& path)
    {
        sheet.beginPick();
        EXPECT_TRUE(sheet.picking());
        EXPECT_EQ(sheet.pickLabel(), u"Opening\u2026"_s);
        testing::waitForTask(sheet.pick(path));
        EXPECT_FALSE(sheet.picking());
    }
    // Counts what an import left behind: one file after a replacement, none after a refusal.
    qsizetype storedFiles() const { return QDir(dir.path() + u"/data/media"_s).entryList(QDir::Files).size(); }

    // Declared before the storage, the library and the import, so the folder is removed only after
    // they are gone.
    QTemporaryDir dir;
    std::shared_ptr<IoStorage> storage;
    std::shared_ptr<MediaLibrary> library;
    std::unique_ptr<MediaImport> media;
    QStringList log;
    QStringList toasts;
};

TEST_F(CardBackgroundPick, APickedPhotoIsStoredBeforeTheCardNamesItAndTheReplacedOneGoesOnceKept)
{
    pick(picture(u"harbour.png"_s, Qt::darkBlue));
    const auto first = stored();
    ASSERT_TRUE(first && first->photo) << toasts.join(u'|').toStdString();
    // The card names the copy in the data folder and not the file that was picked, so the user can
    // move or delete the original.
    EXPECT_TRUE(first->photo->path.startsWith(dir.path() + u"/data/"_s)) << first->photo->path.toStdString();
    EXPECT_TRUE(QFile::exists(first->photo->path));
    // Used only inside the card: not added to the post's media.
    EXPECT_TRUE(composer->state().media.isEmpty());
    // A first photo replaces nothing, so there is neither a save to wait for nor a file to
    // discard.
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(toasts.isEmpty());

    sheet.setSlider(u"card-background-blur"_s, 20);
    pick(picture(u"dunes.png"_s, Qt::darkYellow));
    const auto second = stored();
    ASSERT_TRUE(second && second->photo);
    EXPECT_NE(second->photo->path, first->photo->path);
    // The adjustments stay with the new photo.
    EXPECT_DOUBLE_EQ(second->blur, 20);
    // The new value was kept before the old file went.
    EXPECT_EQ(log, (QStringList { u"saved "_s + second->photo->path, u"discard "_s + first->photo->path }));
    EXPECT_FALSE(QFile::exists(first->photo->path));
    EXPECT_TRUE(QFile::exists(second->photo->path));
    // Two photos were imported and the first has gone.
    EXPECT_EQ(storedFiles(), 1);
}

TEST_F(CardBackgroundPick, WhatIsNoPhotoSaysSoAndChangesNothing)
{
    composer->addMedia({ composerMedia(u"p1"_s) });
    sheet.choosePhotoCard(true);
    // The exact JSON before the refusals. Each later comparison must find it unchanged,
    // adjustments included.
    const Json before = *composer->state().textCardBackground;
    struct Case {
        QString path;
        // Null where the message ends in details that are not fixed. Then only its beginning is
        // compared.
        const char* toast;
    };
    // The PNG signature followed by filler: by its first bytes it looks like a PNG, yet no picture
    // can be read from it.
    QByteArray broken("\x89PNG\r\n\x1a\n", 8);
    broken.append(QByteArray(64, 'x'));
    // Three ways to fail: a file of the wrong kind, one of the right kind that cannot be decoded,
    // whose message names the file, and one that is not there, which is an error and not a hint.
    const Case cases[] = {
        { file(u"notes.txt"_s, "just words"), "info: Choose a photo (JPEG, PNG or WebP)" },
        { file(u"broken.png"_s, broken),
            "info: broken.png cannot be read as a photo. Choose a photo (JPEG, PNG or WebP)" },
        { dir.path() + u"/missing.jpg"_s, nullptr },
    };
    for (const Case& c : cases) {
        toasts.clear();
        pick(c.path);
        // Exactly one message for each file: silence would leave the user guessing, and two would
        // repeat themselves.
        ASSERT_EQ(toasts.size(), 1) << c.path.toStdString();
        if (c.toast)
            EXPECT_EQ(toasts.first(), QString::fromUtf8(c.toast));
        else
            EXPECT_TRUE(toasts.first().startsWith(u"error: Could not open the picker: "_s))
                << toasts.first().toStdString();
        EXPECT_EQ(*composer->state().textCardBackground, before) << c.path.toStdString();
        // The photo p1 was never imported into the folder, so even one file here would be a
        // leftover of the refused pick.
        EXPECT_EQ(storedFiles(), 0) << c.path.toStdString();
    }
    EXPECT_TRUE(log.isEmpty());

    // A video is stored by the import and deleted again.
    toasts.clear();
    // The literal is split because the f of ftyp is a hex digit and would otherwise be read as
    // part of the escape \x18. The length of 12, 4 bytes and then 8, is given because the data
    // starts with zero bytes, at which a length measured from the string would stop.
    QByteArray mp4("\0\0\0\x18"
                   "ftypmp42",
        12);
    mp4.append(QByteArray(200, '\0'));
    pick(file(u"clip.mp4"_s, mp4));
    EXPECT_EQ(toasts, QStringList { u"info: Choose a photo (JPEG, PNG or WebP)"_s }) << toasts.join(u'|').toStdString();
    EXPECT_EQ(*composer->state().textCardBackground, before);
    EXPECT_EQ(storedFiles(), 0);
}

} // namespace card_background_sheet_test
} // namespace pelmora
