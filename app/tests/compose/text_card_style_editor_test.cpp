// The text card's words and handle style editor without a display: what its fold header, notes, sliders,
// chips and colour buttons show for a style, how each edit changes the composer's style (and the settings'
// default shape and layout), how its fields follow the style, the card colour dialog's choice, and that
// what it sets is kept with a saved post and back when the post is opened again.
#include "ui/compose/text_card_style_editor.h"

#include "adapters/builtin_adapters.h"
#include "media/emoji_support.h"
#include "media/layout_snapshot.h"
#include "media/text_card_choices.h"
#include "media/text_card_painter.h"
#include "media/text_card_selection.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/settings_notifier.h"

#include "composer_test_support.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThreadPool>

#include <chrono>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace pelmora {
namespace text_card_style_editor_test {

using testing::composerAccount;

// Decodes each item as UTF-8, because some expected labels hold a middle dot, as in "Words ·
// theme's".
QStringList list(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* item : items)
        out.append(QString::fromUtf8(item));
    return out;
}

// Starts from a default TextCardStyle and applies one change, so a case names just the fields it
// differs in. Comparing a result with such a style therefore also checks that every other compared
// field is still at its default.
TextCardStyle with(const std::function<void(TextCardStyle&)>& change)
{
    TextCardStyle s;
    change(s);
    return s;
}

// A default style gets a fixed list of what can be set here. Once something is set, the summary
// becomes the parts that differ, joined by middle dots. A typed handle adds no part, since the
// handle field stands outside the fold.
TEST(CardStyleEditor, TheSummaryNamesWhatTheStyleSets)
{
    struct Case {
        TextCardStyle style;
        const char* summary;
    };
    const Case cases[] = {
        { {}, "Shape, size, colours, line spacing, place and margins" },
        { with([](TextCardStyle& s) { s.handle = QStringLiteral("@me"); }),
            "Shape, size, colours, line spacing, place and margins" },
        { with([](TextCardStyle& s) {
             s.shape = TextCardShape::square;
             s.layout = TextCardLayout::panel;
             s.attribution = QStringLiteral("- Ana");
         }),
            "Square 1:1 · quote card · attribution" },
        { with([](TextCardStyle& s) {
             // Sizes are shown as whole percents of the normal size, so 1.25 reads "words 125%".
             // The words' own colour adds "own colours" without saying which colour it is.
             s.textSize = 1.25;
             s.textColor = 0xFFFF0000;
             s.textPosition = TextCardTextPosition::center;
         }),
            "words 125% · own colours · words at the middle" },
        { with([](TextCardStyle& s) {
             // Line spacing is written with two decimals, 1.5 as "1.50", while the margin is a
             // pixel count. The handle's corner adds the general "handle styled", the same words
             // that a handle colour gives in the next case.
             s.lineSpacing = 1.5;
             s.margin = 120;
             s.handlePosition = TextCardHandlePosition::topLeft;
         }),
            "spacing 1.50 · margins 120 px · handle styled" },
        { with([](TextCardStyle& s) { s.handleColor = 0xFF00FF00; }), "handle styled" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(cardStyleSummary(c.style), QString::fromUtf8(c.summary)) << c.summary;
}

// Two questions with different answers. Customised asks whether something under the fold differs,
// leaving out shape and layout, and resettable asks the same but also counts a typed handle. So
// "@me" alone is not customised, yet there is something for a reset to clear.
TEST(CardStyleEditor, CustomisedCountsTheFoldedStyleAndResetAlsoTheHandle)
{
    struct Case {
        const char* name;
        TextCardStyle style;
        bool customised;
        bool resettable;
    };
    const Case cases[] = {
        { "default", {}, false, false },
        { "shape and layout only", with([](TextCardStyle& s) {
             s.shape = TextCardShape::wide;
             s.layout = TextCardLayout::panel;
         }),
            false, false },
        { "a typed handle", with([](TextCardStyle& s) { s.handle = QStringLiteral("@me"); }), false, true },
        { "larger words", with([](TextCardStyle& s) { s.textSize = 1.5; }), true, true },
        { "an attribution", with([](TextCardStyle& s) { s.attribution = QStringLiteral("x"); }), true, true },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cardStyleCustomised(c.style), c.customised) << c.name;
        EXPECT_EQ(cardStyleResettable(c.style), c.resettable) << c.name;
    }
    // A reset returns the handle and the margin of 40 to their defaults but keeps square and
    // panel, the two choices that never make a style resettable.
    const TextCardStyle reset = cardStyleAfterReset(with([](TextCardStyle& s) {
        s.shape = TextCardShape::square;
        s.layout = TextCardLayout::panel;
        s.handle = QStringLiteral("@me");
        s.margin = 40;
    }));
    EXPECT_EQ(reset, with([](TextCardStyle& s) {
        s.shape = TextCardShape::square;
        s.layout = TextCardLayout::panel;
    }));
}

// The note is built from up to two lines. The first tells where the handle is switched off, and
// the second tells either whose handles the typed one replaces or, with none typed, that each
// network shows its own.
TEST(CardStyleEditor, TheHandleNoteSaysWhereTheHandleShows)
{
    const TextCardStyle own = with([](TextCardStyle& s) { s.handle = QStringLiteral("@me"); });
    struct Case {
        TextCardStyle style;
        bool handleOff;
        QStringList offOn;
        const char* note;
    };
    // The last case sets both handleOff and a list holding Mastodon. Being off everywhere wins, so
    // the network is not named and the note says that no card shows the handle.
    const Case cases[] = {
        { {}, false, {}, "Empty: each network shows its own handle." },
        { own, false, {}, "In place of @ana · @ana_pins" },
        { own, false, { QStringLiteral("Mastodon"), QStringLiteral("Bluesky") },
            "Stays off on Mastodon, Bluesky, where Show @handle is off.\nIn place of @ana · @ana_pins" },
        { {}, true, { QStringLiteral("Mastodon") },
            "Show @handle is off, so no card shows it. Turn Show @handle on to use this.\n"
            "Empty: each network shows its own handle." },
    };
    for (const auto& c : cases) {
        StyleEditorInputs in;
        in.ownHandles = { QStringLiteral("@ana"), QStringLiteral("@ana_pins") };
        in.handleOff = c.handleOff;
        in.handleOffOn = c.offOn;
        EXPECT_EQ(cardHandleNote(c.style, in), QString::fromUtf8(c.note));
    }
}

TEST(CardStyleEditor, TheWordsSizeNoteOnlyAboveTheNormalSizeWhenTheyAreDrawnSmaller)
{
    // Returns an optional so that the table can hold measured fits beside std::nullopt, which
    // stands for words not measured yet.
    const auto fit = [](double asked, double drawn) {
        CardWordsFit f;
        f.asked = asked;
        f.drawn = drawn;
        f.network = QStringLiteral("Instagram");
        return std::optional<CardWordsFit>(f);
    };
    struct Case {
        double textSize;
        std::optional<CardWordsFit> fit;
        std::optional<QString> note;
    };
    // Asked 1.5 and drawn 1.2 gives "120%". Drawn 1.004 rounds to 100%, so the note says the words
    // are already as large as fits instead of naming a percentage. Drawn 1.49 is too close to 1.5
    // to mention. At 1.0 and 0.8 there is no note even though the words shrink, because nobody
    // asked for larger ones.
    const Case cases[] = {
        { 1.5, fit(1.5, 1.2), QStringLiteral("As large as fits on Instagram: 120%") },
        { 1.5, fit(1.5, 1.004), QStringLiteral("Already as large as these words fit on Instagram") },
        { 1.5, fit(1.5, 1.49), std::nullopt },
        { 1.0, fit(1.0, 0.7), std::nullopt },
        { 0.8, fit(0.8, 0.5), std::nullopt },
        { 1.5, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        const TextCardStyle style = with([&c](TextCardStyle& s) { s.textSize = c.textSize; });
        EXPECT_EQ(cardTextSizeNote(style, c.fit), c.note) << c.textSize;
    }
}

// A slider's value is rounded to its step and held within its range before it enters the style, so
// the style never receives the raw position from these calls.
TEST(CardStyleEditor, SlidersKeepTheirRoundingAndRange)
{
    struct Case {
        const char* suffix;
        double value;
        std::function<double(const TextCardStyle&)> read;
        double expected;
    };
    // The readers are stored as functions returning double, so one table can compare fields of
    // different kinds.
    const auto handle = [](const TextCardStyle& s) { return s.handleSize; };
    const auto size = [](const TextCardStyle& s) { return s.textSize; };
    const auto spacing = [](const TextCardStyle& s) { return s.lineSpacing; };
    const auto margin = [](const TextCardStyle& s) { return s.margin; };
    // Handle size goes to the nearest 0.05, 1.23 becoming 1.25, and stops at 2.5 when 9 is asked.
    // Margins land on multiples of four: 101 / 4 is 25.25, which rounds to 25 and gives 100, and
    // 25 / 4 is 6.25, which gives 24. A margin of 500 stops at 240.
    const Case cases[] = {
        { "handle-size", 1.23, handle, 1.25 },
        { "handle-size", 9, handle, 2.5 },
        { "text-size", 1.62, size, 1.6 },
        { "text-size", 0.1, size, 0.5 },
        { "line-spacing", 1.33, spacing, 1.35 },
        { "margin", 101, margin, 100 },
        { "margin", 500, margin, 240 },
        { "margin", 25, margin, 24 },
    };
    for (const auto& c : cases) {
        const auto after = cardStyleAfterSlider({}, QString::fromLatin1(c.suffix), c.value);
        ASSERT_TRUE(after) << c.suffix;
        EXPECT_NEAR(c.read(*after), c.expected, 1e-9) << c.suffix << " " << c.value;
    }
    // No style comes back for a suffix that is not a slider ("shape" belongs to chips), for a
    // value that is not a number, or for a chip value that names no shape. A caller can tell this
    // from an edit that leaves the style as it was.
    EXPECT_FALSE(cardStyleAfterSlider({}, QStringLiteral("shape"), 1));
    EXPECT_FALSE(cardStyleAfterSlider({}, QStringLiteral("margin"), std::nan("")));
    EXPECT_FALSE(cardStyleAfterChip({}, QStringLiteral("shape"), QStringLiteral("round")));
    EXPECT_EQ(cardStyleAfterChip({}, QStringLiteral("handle-corner"), QStringLiteral("topCenter"))->handlePosition,
        TextCardHandlePosition::topCenter);
}

// Fixes the row order, which the index lookups further down rely on, and checks that rows show
// what the style holds, not a corrected copy of it.
TEST(CardStyleEditor, TheControlsInTheirOrderWithTheValuesTheyShow)
{
    StyleEditorInputs in;
    const TextCardStyle style = with([](TextCardStyle& s) {
        s.textSize = 3.0; // beyond the range, as an old stored style may hold
        s.shape = TextCardShape::landscape;
    });
    const QList<StyleEditorRow> rows = cardStyleRows(style, in, std::nullopt);
    // Each row is reduced to one string by its kind: the suffix for sliders and chips, the label
    // for the rest, such as headings, colour buttons and the attribution field.
    QStringList order;
    for (const auto& r : rows)
        order.append(r.kind == StyleEditorRow::Kind::slider ? r.slider.suffix
                : r.kind == StyleEditorRow::Kind::chips     ? r.chipsSuffix
                                                            : r.label);
    // Counted from zero, this list puts handle-size at 1, text-size at 5, position at 7 and shape
    // at 11. A row added or moved here shifts those indexes below as well.
    EXPECT_EQ(order,
        list({ "Handle", "handle-size", "handle-corner", "Colour", "Words", "text-size", "line-spacing", "position",
            "Colours", "margin", "Card", "shape", "layout", "Attribution under the words" }));
    const StyleSlider& size = rows[5].slider;
    // The stored 3.0 is shown as 300% and not pulled back into the slider's range. Rounding and
    // limits apply when the slider is moved, not when a style is displayed.
    EXPECT_EQ(size.valueText, QStringLiteral("300%"));
    EXPECT_DOUBLE_EQ(size.step, 0.1);
    EXPECT_EQ(rows[1].slider.step, 0) << "only the words' size has step buttons";
    // Gives the value of the first selected chip, or an empty string if none is selected, so a row
    // without a selection fails the comparison.
    const auto selected = [](const StyleEditorRow& r) {
        for (const auto& c : r.chips)
            if (c.selected)
                return c.value;
        return QString();
    };
    EXPECT_EQ(selected(rows[11]), QStringLiteral("landscape"));
    EXPECT_EQ(selected(rows[7]), QStringLiteral("center")) << "the words sit in the middle unless told";
    // The words' place is looked up in three steps: the style's own, then the photo's, then the
    // middle. The style passed here is a default one, so the photo's bottom decides.
    TextCardBackground photo;
    photo.photoId = QStringLiteral("p1");
    photo.textPosition = TextCardTextPosition::bottom;
    in.background = photo;
    EXPECT_EQ(selected(cardStyleRows({}, in, std::nullopt)[7]), QStringLiteral("bottom"))
        << "the photo's place for the words";
}

// Each button's text tells where its colour comes from: a hex value when the style sets one,
// otherwise the source it falls back to, which for the words changes from the theme to "automatic"
// once there is a photo.
TEST(CardStyleEditor, ColourButtonsFollowTheThemeThePhotoAndTheStyle)
{
    struct Case {
        const char* name;
        TextCardStyle style;
        std::optional<TextCardBackgroundFit> photo;
        QStringList texts;
    };
    // A photo that covers the card leaves no card colour to see, so the Card button is absent and
    // two texts remain. A contained photo leaves part of the card visible, so the button stays.
    // Opaque colours are written without their alpha: 0xFFFF0000 becomes #FF0000.
    const Case cases[] = {
        { "the theme's", {}, std::nullopt, list({ "Handle · like the words", "Words · theme's", "Card · theme's" }) },
        { "own colours", with([](TextCardStyle& s) {
             s.textColor = 0xFFFF0000;
             s.backgroundColor = 0xFF0000FF;
             s.handleColor = 0xFF00FF00;
         }),
            std::nullopt, list({ "Handle #00FF00", "Words #FF0000", "Card #0000FF" }) },
        { "a photo covers the card", {}, TextCardBackgroundFit::cover,
            list({ "Handle · like the words", "Words · automatic" }) },
        { "a photo inside the card", {}, TextCardBackgroundFit::contain,
            list({ "Handle · like the words", "Words · automatic", "Card · theme's" }) },
    };
    for (const auto& c : cases) {
        StyleEditorInputs in;
        in.theme = TextCardTheme::dark;
        if (c.photo) {
            TextCardBackground b;
            b.photoId = QStringLiteral("p1");
            b.fit = *c.photo;
            in.background = b;
        }
        QStringList texts;
        for (const auto& b : cardStyleColourButtons(c.style, in))
            texts.append(b.text);
        EXPECT_EQ(texts, c.texts) << c.name;
    }
    // No theme is set on these inputs, yet the fallbacks below are the dark theme's colours, so
    // dark is what default inputs stand for.
    StyleEditorInputs in;
    const auto buttons = cardStyleColourButtons({}, in);
    EXPECT_EQ(buttons[1].tooltip, QStringLiteral("Words: theme's"));
    EXPECT_EQ(buttons[1].dialogTitle, QStringLiteral("Colour of the words"));
    EXPECT_EQ(buttons[1].clearLabel, QStringLiteral("The theme's"));
    // With no colour in the style there is no current one. The dialog gets the theme's colour
    // separately as the fallback, which lets it show that colour without treating it as the user's
    // choice.
    EXPECT_FALSE(buttons[1].current);
    EXPECT_EQ(buttons[1].fallback, textCardThemeWordsColour(TextCardTheme::dark));
    EXPECT_EQ(buttons[2].fallback, textCardThemeColour(TextCardTheme::dark));
    // White words asked of a photo are the words' own colour.
    TextCardBackground white;
    // A photo can ask for white words itself, and that counts as a colour even with a default
    // style. With no photo and no style colour, shownCardWordsColour falls back to the theme.
    white.photoId = QStringLiteral("p1");
    white.textColor = TextCardTextColor::white;
    EXPECT_EQ(effectiveCardWordsColour({}, white), 0xFFFFFFFFu);
    EXPECT_EQ(
        shownCardWordsColour({}, TextCardTheme::light, std::nullopt), textCardThemeWordsColour(TextCardTheme::light));
}

// The choice is started with the current colour, which may be missing, and a fallback. It then
// keeps the typed text, the chosen colour and the error in step as the user types or picks.
TEST(CardColourDialog, SwatchesHexAndTheClearingChoice)
{
    CardColourChoice choice;
    // An invalid QVariant means that no colour is set: the fallback becomes the chosen colour, and
    // there is nothing to clear. White is already among the nine fixed swatches, so it is moved to
    // the front and not added twice.
    choice.start(QVariant(), QColor::fromRgba(0xFFFFFFFF));
    EXPECT_EQ(choice.swatchColours().size(), 9) << "white is one of the fixed swatches";
    EXPECT_EQ(choice.swatchColours().first(), 0xFFFFFFFFu);
    EXPECT_FALSE(choice.clearable());
    EXPECT_EQ(choice.chosen(), 0xFFFFFFFFu);
    EXPECT_TRUE(choice.swatches().first().toMap().value(QStringLiteral("selected")).toBool());

    // The fallback is not one of the fixed swatches here, so it becomes a tenth, placed first with
    // its alpha raised from 0x80 to 0xFF. The current colour is what makes the choice clearable
    // and fills the hex field, but it adds no swatch.
    choice.start(QColor::fromRgba(0xFF123456), QColor::fromRgba(0x80ABCDEF));
    EXPECT_EQ(choice.swatchColours().size(), 10);
    EXPECT_EQ(choice.swatchColours().first(), 0xFFABCDEFu) << "made opaque";
    EXPECT_TRUE(choice.clearable());
    EXPECT_EQ(choice.chosen(), 0xFF123456u);
    EXPECT_EQ(choice.hex(), QStringLiteral("#123456"));

    struct Typed {
        const char* text;
        std::uint32_t colour;
        const char* error;
    };
    // The rows run in order on the same choice, so each starts from the colour the one before it
    // left. "7af" doubles its digits to 77AAFF. "12" is no colour, so 7D00FF stays chosen and an
    // error shows. Empty text also keeps the colour but clears the error.
    const Typed typed[] = {
        { "7af", 0xFF77AAFF, "" },
        { "#7D00FF", 0xFF7D00FF, "" },
        { "12", 0xFF7D00FF, "Use six hex digits, like #7D00FF." },
        { "", 0xFF7D00FF, "" },
    };
    for (const auto& t : typed) {
        choice.typed(QString::fromLatin1(t.text));
        EXPECT_EQ(choice.chosen(), t.colour) << t.text;
        EXPECT_EQ(choice.error(), QString::fromUtf8(t.error)) << t.text;
    }
    // "zz" has no hex digits, so the field does not hold a colour that could be entered. Picking a
    // swatch afterwards must clear the error and replace the typed text with the picked colour's
    // hex.
    choice.typed(QStringLiteral("zz"));
    EXPECT_FALSE(choice.entersColour());
    choice.pick(QColor(0x0A, 0x84, 0xFF));
    EXPECT_TRUE(choice.error().isEmpty());
    EXPECT_EQ(choice.hex(), QStringLiteral("#0A84FF"));
}

// Runs the real composer, settings and previews notifiers over an in-memory world with two
// accounts, one on Instagram and one on Mastodon. Editors in these tests reach the composer
// through a TextCardPreviewState, so an edit travels the whole way to the style and the cards.
class TextCardStyleEditing : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.registry = builtinRegistry();
        // Account ids and platform ids differ on purpose: "ig" is on instagram and "pin" is on
        // mastodon. Calls that take an account use the first kind, and calls that take a network
        // use the second.
        world.accounts = { named(composerAccount(QStringLiteral("ig"), QStringLiteral("instagram")), "@ana"),
            named(composerAccount(QStringLiteral("pin"), QStringLiteral("mastodon")), "@ana_pins") };
        AppSettings start;
        // With both switches on, a plain text post gets a card on either account. The tests that
        // write for both accounts expect two cards.
        start.textCards = true;
        start.textCardEveryNetwork = true;
        // The function that would store the settings finishes at once without doing anything, so
        // changed defaults live just in this notifier and can be read back from it.
        settings = std::make_unique<SettingsNotifier>(start, [](AppSettings) -> QCoro::Task<void> { co_return; });
        world.settings = start;
        composer = std::make_unique<ComposerNotifier>(world.sources());
        previews = std::make_unique<ComposerPreviewsNotifier>(
            composer.get(), testing::previewSourcesOver(world, settings.get()));
    }
    static ConnectedAccount named(ConnectedAccount a, const char* handle)
    {
        a.handle = QString::fromLatin1(handle);
        return a;
    }
    // Gives the post accounts and words and brings the previews up to date, which an editor needs
    // before its source has a card to show. This line of words fits at normal size but not at
    // twice the size, which the fit tests use.
    void write(const QStringList& accounts)
    {
        composer->selectAccounts(accounts);
        composer->setText(QStringLiteral("Harbour at dawn, the first boats going out."));
        settle();
    }
    // Refreshes the previews and completes the pending work in the same call, so a test can check
    // the cards on the next line without waiting for a timer.
    void settle()
    {
        previews->refresh();
        previews->finishPending();
    }
    // An account id gives that account's card, and an empty id gives the master panel that speaks
    // for all the networks. The state holds plain pointers to the fixture's notifiers, so it must
    // be gone before the fixture is. Locals in a test body are.
    std::unique_ptr<TextCardPreviewState> cardOf(const QString& accountId)
    {
        auto state = std::make_unique<TextCardPreviewState>();
        state->setComposer(composer.get());
        state->setPreviews(previews.get());
        state->setSettings(settings.get());
        state->setAccountId(accountId);
        return state;
    }
    // Refers into the composer's current state and so changes with later edits. Tests that need
    // the style as it was at some moment take a copy.
    const TextCardStyle& style() const { return composer->state().textCardStyle; }

    // Members are destroyed in reverse order: the previews go before the composer and the settings
    // whose raw pointers they were given, and the world goes last.
    testing::ComposerWorld world;
    std::unique_ptr<SettingsNotifier> settings;
    std::unique_ptr<ComposerNotifier> composer;
    std::unique_ptr<ComposerPreviewsNotifier> previews;
};

// One network gets a card: its pills offer the sheet, whose editor speaks for that card and starts unfolded.
TEST_F(TextCardStyleEditing, TheSheetOfOneCardOffersEveryControlAndEditsThePostsStyle)
{
    write({ QStringLiteral("ig") });
    auto card = cardOf(QStringLiteral("ig"));
    ASSERT_TRUE(card->shown());
    bool offered = false;
    for (const QVariant& p : card->pills())
        offered = offered || p.toMap().value(QStringLiteral("key")) == QStringLiteral("text-card-text-style");
    EXPECT_TRUE(offered);
    EXPECT_EQ(card->sheetSubtitle(), QStringLiteral("For the Instagram card"));

    // Declared after the card it reads from, so it is destroyed first and never holds a pointer to
    // a card already gone.
    TextCardStyleEditorState editor;
    editor.setSource(card.get());
    ASSERT_TRUE(editor.shown());
    EXPECT_TRUE(editor.expanded()) << "the sheet starts unfolded";
    EXPECT_EQ(editor.handleLabel(), QStringLiteral("Handle on the card"));
    EXPECT_EQ(editor.handleHint(), QStringLiteral("@ana"));
    EXPECT_EQ(editor.rows().size(), 14);

    // The style gets the trimmed handle while the field keeps the spaces. Writing the trimmed text
    // back would change the field under the user's typing.
    editor.setHandle(QStringLiteral("  @harbour  "));
    EXPECT_EQ(style().handle, QStringLiteral("@harbour"));
    EXPECT_EQ(editor.handleField(), QStringLiteral("  @harbour  ")) << "what is typed stays as typed";
    EXPECT_EQ(editor.handleNote(), QStringLiteral("In place of @ana"));
    EXPECT_FALSE(editor.customised());
    EXPECT_TRUE(editor.resettable());
    // Spaces alone trim to nothing, which is stored as no handle at all and not as an empty one,
    // so the networks' own handles show again.
    editor.setHandle(QStringLiteral("   "));
    EXPECT_FALSE(style().handle);
    EXPECT_EQ(editor.handleNote(), QStringLiteral("Empty: each network shows its own handle."));

    // One step is 0.1, so the size goes from 1.0 to 1.1.
    editor.stepSlider(QStringLiteral("text-size"), true);
    EXPECT_NEAR(style().textSize, 1.1, 1e-9);
    // 63 / 4 is 15.75, which rounds to 16 steps of four and gives 64.
    editor.moveSlider(QStringLiteral("margin"), 63);
    EXPECT_EQ(style().margin, 64);
    editor.chooseChip(QStringLiteral("handle-corner"), QStringLiteral("bottomRight"));
    EXPECT_EQ(style().handlePosition, TextCardHandlePosition::bottomRight);
    editor.chooseChip(QStringLiteral("position"), QStringLiteral("top"));
    EXPECT_EQ(style().textPosition, TextCardTextPosition::top);
    editor.applyColour(QStringLiteral("handle-colour"), QColor(0x7D, 0x00, 0xFF));
    EXPECT_EQ(style().handleColor, 0xFF7D00FFu);
    // An invalid QVariant is how the dialog's clearing choice arrives: it removes the colour from
    // the style instead of setting one.
    editor.applyColour(QStringLiteral("handle-colour"), QVariant());
    EXPECT_FALSE(style().handleColor) << "the clearing choice";
    editor.applyColour(QStringLiteral("text-colour"), QColor(0xFF, 0xFF, 0x00));
    EXPECT_EQ(style().textColor, 0xFFFFFF00u);
    // The attribution is kept on one line: the line break and the two spaces after it become a
    // single space, and the trailing space goes.
    editor.setAttribution(QStringLiteral("- Ana\n  Lima "));
    EXPECT_EQ(style().attribution, QStringLiteral("- Ana Lima"));
    EXPECT_TRUE(editor.customised());
    // The summary reflects all the edits so far. The handle's colour was cleared again, so "handle
    // styled" comes from its corner. Shape and layout are not named because neither has been
    // chosen yet.
    EXPECT_EQ(editor.summary(),
        QStringLiteral("attribution · words 110% · own colours · words at the top · margins 64 px · handle styled"));

    // The shape is also where new posts start from; choosing it again changes nothing.
    editor.chooseChip(QStringLiteral("shape"), QStringLiteral("square"));
    EXPECT_EQ(style().shape, TextCardShape::square);
    EXPECT_EQ(settings->settings().textCardShape, TextCardShape::square);
    editor.chooseChip(QStringLiteral("layout"), QStringLiteral("panel"));
    EXPECT_EQ(settings->settings().textCardLayout, TextCardLayout::panel);
    // Attached after the shape was stored, so it counts just what the repeated choice causes. An
    // unchanged default must not trigger another save.
    QSignalSpy saved(settings.get(), &SettingsNotifier::settingsChanged);
    editor.chooseChip(QStringLiteral("shape"), QStringLiteral("square"));
    EXPECT_EQ(saved.count(), 0);

    // The reset keeps the shape and layout chosen above and empties the attribution field along
    // with the style.
    editor.reset();
    EXPECT_EQ(style(), with([](TextCardStyle& s) {
        s.shape = TextCardShape::square;
        s.layout = TextCardLayout::panel;
    }));
    EXPECT_TRUE(editor.attributionField().isEmpty());
    EXPECT_FALSE(editor.resettable());
}

// What the editor sets is what the cards are drawn with: the words' colour and place reach every card as
// soon as they are chosen, through the previews' own update as the composer changes (no refresh asked).
TEST_F(TextCardStyleEditing, TheWordsColourAndPlaceReachTheCardsDrawn)
{
    write({ QStringLiteral("ig"), QStringLiteral("pin") });
    auto master = cardOf(QString());
    TextCardStyleEditorState editor;
    editor.setSource(master.get());
    ASSERT_TRUE(editor.shown());
    editor.applyColour(QStringLiteral("text-colour"), QColor(0xFF, 0xFF, 0x00));
    editor.chooseChip(QStringLiteral("position"), QStringLiteral("top"));
    // Completes pending work without asking for a refresh. Calling settle() here would hide a
    // composer change that failed to reach the previews.
    previews->finishPending();
    // Counted because the loop would pass without checking anything if there were no previews.
    int cards = 0;
    for (const TargetPreview& p : previews->previews()) {
        const auto card = textCardOf(p.variant.mediaOfPart(0));
        ASSERT_TRUE(card) << p.descriptor.id.toStdString();
        ++cards;
        EXPECT_EQ(textCardStyleOf(*card).textColor, 0xFFFFFF00u) << p.descriptor.id.toStdString();
        EXPECT_EQ(textCardStyleOf(*card).textPosition, TextCardTextPosition::top) << p.descriptor.id.toStdString();
    }
    EXPECT_EQ(cards, 2);
}

// A field is refilled when the style's value differs from what the field's text cleans up to, not
// when it differs from the raw text. That lets changes from elsewhere in without disturbing
// someone who is typing.
TEST_F(TextCardStyleEditing, TheFieldsFollowTheStyleChangedElsewhereButNeverRewriteTyping)
{
    write({ QStringLiteral("ig") });
    TextCardStyle start;
    start.handle = QStringLiteral("@kept");
    start.attribution = QStringLiteral("- Kept");
    // Set before the editor has a source, so the first fill of the fields must come from the style
    // and not from a change signal.
    composer->setTextCardStyle(start);
    settle();
    auto card = cardOf(QStringLiteral("ig"));
    TextCardStyleEditorState editor;
    QSignalSpy replaced(&editor, &TextCardStyleEditorState::handleReplaced);
    editor.setSource(card.get());
    EXPECT_EQ(editor.handleField(), QStringLiteral("@kept")) << "filled from the style when first shown";
    EXPECT_EQ(editor.attributionField(), QStringLiteral("- Kept"));

    // "@typed " cleans up to "@typed", which is what the style now holds. The settle below
    // therefore finds nothing to replace, and handleReplaced must not fire.
    editor.setHandle(QStringLiteral("@typed "));
    const int before = int(replaced.count());
    settle();
    EXPECT_EQ(editor.handleField(), QStringLiteral("@typed ")) << "the cleaned text is the style's already";
    EXPECT_EQ(replaced.count(), before);

    // Changes the handle through the composer, as another part of the program would. "@other" no
    // longer matches the typed text, so the field is replaced, and this happens without a settle.
    TextCardStyle elsewhere = style();
    elsewhere.handle = QStringLiteral("@other");
    composer->setTextCardStyle(elsewhere);
    EXPECT_EQ(editor.handleField(), QStringLiteral("@other"));
    EXPECT_GT(replaced.count(), before);
}

// Two networks get a card: the pills under each stop offering the sheet and the master panel's editor
// speaks for every network, saying where the handle stays off.
TEST_F(TextCardStyleEditing, TheMasterPanelsEditorSpeaksForEveryNetwork)
{
    write({ QStringLiteral("ig"), QStringLiteral("pin") });
    // Takes the platform id, not the account id "pin".
    composer->setTextCardHandle(QStringLiteral("mastodon"), false);
    settle();
    auto card = cardOf(QStringLiteral("ig"));
    for (const QVariant& p : card->pills())
        EXPECT_NE(p.toMap().value(QStringLiteral("id")), QStringLiteral("text-style"));
    EXPECT_EQ(card->sheetSubtitle(), QStringLiteral("For the card on every network (2), each at its own shape"));

    auto master = cardOf({});
    ASSERT_TRUE(master->shown());
    TextCardStyleEditorState editor;
    // Starts the measurement as soon as the event loop gets a turn, so the test need not sit
    // through the usual delay, and yet it still happens outside the edit.
    editor.setFitDelay(std::chrono::milliseconds(0));
    editor.setKeyPrefix(QStringLiteral("text-card-master-style"));
    editor.setSource(master.get());
    ASSERT_TRUE(editor.shown());
    EXPECT_FALSE(editor.expanded()) << "a default style starts folded";
    EXPECT_TRUE(editor.rows().isEmpty()) << "nothing under the fold is made while folded";
    EXPECT_FALSE(editor.fit()) << "nor measured";
    EXPECT_EQ(editor.handleLabel(), QStringLiteral("Handle on every card"));
    EXPECT_EQ(editor.handleHint(), QStringLiteral("@ana, @ana_pins"));
    EXPECT_EQ(editor.handleNote(),
        QStringLiteral("Stays off on Mastodon, where Show @handle is off.\nEmpty: each network shows its own handle."));

    editor.toggleExpanded();
    EXPECT_TRUE(editor.expanded());
    EXPECT_FALSE(editor.fit()) << "words at their normal size have no note to measure for";
    // Row 1 is the handle size slider. Its key is the prefix set above, a hyphen and the slider's
    // suffix, which keeps the keys of the master panel's editor apart from those of one using
    // another prefix.
    const QVariantMap first = editor.rows()[1].toMap();
    EXPECT_EQ(first.value(QStringLiteral("key")).toString(), QStringLiteral("text-card-master-style-handle-size"));
    // Above the normal size a note becomes possible, so this edit is what makes a fit worth
    // measuring. The same editor measured nothing at 1.0.
    editor.moveSlider(QStringLiteral("text-size"), 2.0);
    settle();
    EXPECT_NEAR(style().textSize, 2.0, 1e-9);
    EXPECT_TRUE(editor.fitPending()) << "measured once the cards settle, not inside the edit";
    EXPECT_FALSE(editor.fit());
    ASSERT_TRUE(testing::waitUntil([&editor] { return editor.fit().has_value(); }));
    EXPECT_FALSE(editor.fitPending());
    EXPECT_LT(editor.fit()->drawn, 2.0) << "these words do not fit at twice the size";
}

TEST_F(TextCardStyleEditing, WhatTheEditorSetsIsSavedWithThePostAndBackWhenItIsOpened)
{
    write({ QStringLiteral("ig") });
    auto card = cardOf(QStringLiteral("ig"));
    TextCardStyleEditorState editor;
    editor.setSource(card.get());
    editor.setHandle(QStringLiteral("@harbour"));
    editor.moveSlider(QStringLiteral("line-spacing"), 1.6);
    editor.chooseChip(QStringLiteral("layout"), QStringLiteral("panel"));
    editor.setAttribution(QStringLiteral("- Ana"));
    // A copy, because composer->reset() below changes the state that style() refers to.
    const TextCardStyle chosen = style();

    // Turns an account id into its platform id, "pin" into mastodon for example, and gives nothing
    // for an account the world does not have.
    const auto networkOf = [this](const QString& accountId) -> std::optional<QString> {
        for (const auto& a : world.accounts)
            if (a.id == accountId)
                return a.platformId;
        return std::nullopt;
    };
    const Post post = withTextCardChoices(
        composer->state().toPost(QStringLiteral("p1"), DateTime::utc(2026, 3, 1), PostStatus::draft),
        composer->state().cardOnEveryNetwork(settings->settings()), networkOf, chosen,
        composer->state().textCardWithText);
    EXPECT_TRUE(textCardStyleChoiceOfPost(post) == chosen);

    // Empties the style first, so the equality after loading shows that the values came from the
    // post and were not simply left behind.
    composer->reset();
    settle();
    EXPECT_FALSE(style().handle);
    composer->load(post);
    settle();
    EXPECT_TRUE(style() == chosen);
    // This is the same editor as before the reset. Its fields follow the loaded style without
    // being given the source again.
    EXPECT_EQ(editor.handleField(), QStringLiteral("@harbour"));
    EXPECT_EQ(editor.attributionField(), QStringLiteral("- Ana"));
    EXPECT_EQ(editor.summary(), QStringLiteral("quote card · attribution · spacing 1.60"));
}

// Words of every kind, cut at `length` UTF-16 units; `tag` makes them unlike any measured before.
QString wordsOf(qsizetype length, const QString& tag)
{
    // Mixes what makes laying out hard: repeated emoji, a family joined with U+200D, a flag made
    // of two code points, a symbol with a variation selector, and emphasis marks.
    const QString paragraph = QStringLiteral(
        "Three stalls sold nothing but lemons \U0001F34B\U0001F34B\U0001F34B, one sold only bread; a family "
        "\U0001F468\u200D\U0001F469\u200D\U0001F467 came by the pier \U0001F1EF\U0001F1F5 in the rain \u2614\uFE0F "
        "and a face \U0001FAE9 looked on. **The tide** was _low_. ");
    // The tag comes first, so two texts of the same length still differ and a fit kept for one
    // cannot answer for the other.
    QString text = tag + u' ';
    // Adds whole paragraphs until the text is long enough, then cuts it to the exact length. The
    // cut counts UTF-16 units, so it can fall inside an emoji, which takes more than one unit.
    while (text.size() < length)
        text += paragraph;
    text.truncate(length);
    return text;
}

// The fit laid out on a worker, from a snapshot of the emoji and font records, is the fit the main thread
// lays out reading them: the same worst card, size drawn and note, and on every card the same lines.
TEST_F(TextCardStyleEditing, TheFitLaidOutOnAWorkerIsTheOneLaidOutOnTheMainThread)
{
    write({ QStringLiteral("ig"), QStringLiteral("pin") });
    // An emoji this device is taken to lack is left out on both threads.
    EmojiSupport::remember(QString::fromUcs4(U"\U0001FAE9", 1), EmojiDraw::missing);
    struct Case {
        const char* name;
        QString words;
        double size;
        TextCardAlignment alignment = TextCardAlignment::left;
    };
    const Case cases[] = {
        { "a line that fits", QStringLiteral("Harbour at dawn."), 1.5 },
        { "a line at twice the size", QStringLiteral("Harbour at dawn, the first boats going out."), 2.0 },
        { "emoji and emphasis", wordsOf(300, QStringLiteral("a")), 1.2 },
        { "1,000 characters", wordsOf(1'000, QStringLiteral("b")), 1.5 },
        { "3,000 characters justified", wordsOf(3'000, QStringLiteral("c")), 2.0, TextCardAlignment::justify },
        { "distributed", wordsOf(200, QStringLiteral("d")), 1.8, TextCardAlignment::distributed },
        { "right to left", QStringLiteral("مرحبا بالعالم، هذا الصباح هادئ على الميناء والقوارب تغادر واحدا تلو الآخر"),
            1.7 },
        { "CJK", QStringLiteral("東京の朝は静かです。").repeated(30), 1.6, TextCardAlignment::center },
        { "lines", QStringLiteral("one\ntwo\n\nthree\nfour five six"), 2.0, TextCardAlignment::right },
    };
    int shrunk = 0;
    for (const auto& c : cases) {
        composer->setText(c.words);
        // Changes just the size in a copy of the current style and hands the whole style back,
        // then sets the alignment separately, because it is not part of the style.
        TextCardStyle chosen = style();
        chosen.textSize = c.size;
        composer->setTextCardStyle(chosen);
        composer->setTextCardAlignment(c.alignment);
        settle();
        // Both networks must have a card, or the comparisons below would cover less than the table
        // promises.
        const QList<CardPair> cards = cardsByNetwork(previews->previews());
        ASSERT_EQ(cards.size(), 2) << c.name;
        const Post post = previewPostOf(composer->state(), DateTime::utc(2026, 3, 1));
        // The job is put together on the main thread and carries the card inputs, their sizes and
        // the snapshot, so the worker has no need of the records the main thread reads.
        const WordsFitJob job = wordsFitJobOf(post, cards, style());
        const auto onWorker = testing::waitForTask(measureWordsFitOnWorker(job));
        const auto here = measureWordsFit(post, cards, style());
        // Needed before the comparison: two missing fits would also be equal.
        ASSERT_TRUE(here) << c.name;
        EXPECT_EQ(onWorker, here) << c.name;
        EXPECT_EQ(cardTextSizeNote(style(), onWorker), cardTextSizeNote(style(), here)) << c.name;
        // Counts words drawn clearly smaller than asked. Asked 2.0 and drawn 1.97 counts, while
        // 1.99 is within the 0.02 allowed for rounding.
        if (here->drawn < here->asked - 0.02)
            ++shrunk;
        for (const auto& card : job.cards) {
            TextCardReport there;
            // Lays out each card on a thread of its own. The scope makes the snapshot the source
            // of emoji and font records on that thread while the painter runs. The lambda captures
            // by reference, so the join must come before the report is read and before these
            // locals end.
            std::thread worker([&job, &card, &there] {
                const LayoutSnapshotScope scope(job.snapshot);
                there = TextCardPainter(card.inputs).describe(card.size);
            });
            worker.join();
            // The same inputs and size with no snapshot scope, so this layout reads the records
            // directly.
            const TextCardReport main = TextCardPainter(card.inputs).describe(card.size);
            EXPECT_EQ(there.lineMetrics.size(), main.lineMetrics.size())
                << c.name << " on " << qPrintable(card.network);
            EXPECT_EQ(there.drawn, main.drawn) << c.name;
            EXPECT_EQ(there.cut, main.cut) << c.name;
            EXPECT_EQ(there.lines, main.lines) << c.name;
        }
    }
    // Both bounds matter. With nothing shrunk, the threads would agree merely by drawing the size
    // asked, and with all nine cases shrunk, words that fit would go unchecked.
    EXPECT_GE(shrunk, 3) << "the table holds words drawn smaller than asked";
    EXPECT_LT(shrunk, int(std::size(cases))) << "and words drawn as asked";
}

// Adds an editor whose measurements start just when a test asks, and a fit measured on the calling
// thread to compare them with.
class FitMeasuring : public TextCardStyleEditing {
protected:
    std::unique_ptr<TextCardStyleEditorState> editorOver(TextCardPreviewState* source)
    {
        auto editor = std::make_unique<TextCardStyleEditorState>();
        // Only the test starts measurements.
        editor->setFitDelay(std::chrono::hours(1));
        // Given after the delay, so showing the card cannot start a measurement with the usual
        // short wait.
        editor->setSource(source);
        // An editor for a single card starts unfolded, and toggling that one would fold it. It has
        // to be unfolded because nothing is measured under a closed fold.
        if (!editor->expanded())
            editor->toggleExpanded();
        // Twice the normal size, since words at 1.0 have no fit to measure.
        editor->moveSlider(QStringLiteral("text-size"), 2.0);
        return editor;
    }
    // Measures the cards as they are at the moment of the call, so it has to be called before the
    // words or the style change again.
    std::optional<CardWordsFit> measuredHere()
    {
        return measureWordsFit(
            previewPostOf(composer->state(), DateTime::utc(2026, 3, 1)), cardsByNetwork(previews->previews()), style());
    }
};

// A measurement of cards changed since it started is dropped when it ends; the changes made while it ran
// are measured once, after it: one runs and at most one waits, however many changes come.
TEST_F(FitMeasuring, AFitOfCardsSinceChangedIsDroppedAndOneMoreFollowsIt)
{
    write({ QStringLiteral("ig"), QStringLiteral("pin") });
    auto master = cardOf({});
    auto editor = editorOver(master.get());
    composer->setText(QStringLiteral("A short line that fits."));
    settle();
    // The signal's one argument tells whether the fit was kept: true for one that still matches
    // the cards, false for one that was dropped.
    QSignalSpy measured(editor.get(), &TextCardStyleEditorState::fitMeasured);

    editor->measureFit();
    ASSERT_TRUE(editor->fitMeasuring());
    // Replaces the words while the short line is being measured, which makes that result out of
    // date before it arrives.
    composer->setText(wordsOf(2'000, QStringLiteral("stale")));
    settle();
    // Three more requests during the run must fold into one waiting measurement.
    for (int i = 0; i < 3; ++i)
        editor->measureFit();

    ASSERT_TRUE(testing::waitUntil([&] { return measured.count() >= 1; }, std::chrono::seconds(60)));
    EXPECT_FALSE(measured.at(0).at(0).toBool()) << "the short line's fit is dropped";
    EXPECT_FALSE(editor->fit());
    EXPECT_TRUE(editor->fitMeasuring()) << "the one waiting has started";
    // The second signal belongs to the waiting measurement, so four calls to measureFit() end in
    // two signals: one fit dropped and one kept.
    ASSERT_TRUE(testing::waitUntil([&] { return measured.count() >= 2; }, std::chrono::seconds(60)));
    EXPECT_TRUE(measured.at(1).at(0).toBool());
    EXPECT_FALSE(editor->fitMeasuring()) << "no third one";
    EXPECT_EQ(measured.count(), 2);
    ASSERT_TRUE(editor->fit());
    EXPECT_EQ(editor->fit(), measuredHere()) << "the fit of the words as they are now";
    EXPECT_LT(editor->fit()->drawn, 2.0);
    QString note;
    // The row is found by its suffix and not by its position, so a change in row order does not
    // affect this check.
    for (const QVariant& row : editor->rows()) {
        if (row.toMap().value(QStringLiteral("suffix")) == QStringLiteral("text-size"))
            note = row.toMap().value(QStringLiteral("note")).toString();
    }
    // No note is compared as an empty string. The next check rules out that both sides are empty.
    EXPECT_EQ(note, cardTextSizeNote(style(), editor->fit()).value_or(QString()));
    EXPECT_FALSE(note.isEmpty()) << "the note shows";
}

// The trigger takes the cards and hands their layout to a worker: it returns before the fit is known, and
// the fit arrives through the event loop. An editor closed while its measurement runs gets nothing, and
// nothing breaks.
TEST_F(FitMeasuring, TheTriggerReturnsBeforeTheFitWhichArrivesLaterAndNotAtAClosedEditor)
{
    write({ QStringLiteral("ig"), QStringLiteral("pin") });
    auto master = cardOf({});
    auto editor = editorOver(master.get());
    // Words not measured before, so no kept fit can answer and a worker really has to run.
    composer->setText(wordsOf(1'500, QStringLiteral("later")));
    settle();
    QSignalSpy measured(editor.get(), &TextCardStyleEditorState::fitMeasured);
    QSignalSpy changed(editor.get(), &TextCardStyleEditorState::changed);
    editor->measureFit();
    EXPECT_FALSE(editor->fit()) << "not measured inside the call";
    EXPECT_TRUE(editor->fitMeasuring());
    EXPECT_TRUE(editor->fitPending());
    EXPECT_EQ(changed.count(), 0) << "nor shown";
    // Runs the event loop until the signal comes, for up to a minute. Without the loop the
    // worker's result would never reach the editor.
    ASSERT_TRUE(measured.wait(60'000));
    EXPECT_TRUE(measured.at(0).at(0).toBool());
    EXPECT_EQ(editor->fit(), measuredHere());
    EXPECT_FALSE(editor->fitMeasuring());

    // The same cards again: the kept fit, also in a later turn.
    editor->measureFit();
    // Even when the fit is already known, the answer does not come inside the call. The count is
    // still 1 here and rises in a later turn, so callers see the same order of events either way.
    EXPECT_EQ(measured.count(), 1);
    ASSERT_TRUE(measured.wait(60'000));
    EXPECT_TRUE(measured.at(1).at(0).toBool());

    // New words again, so that a measurement is under way when the editor closes.
    const QString closing = wordsOf(1'500, QStringLiteral("closing"));
    composer->setText(closing);
    settle();
    editor->measureFit();
    ASSERT_TRUE(editor->fitMeasuring());
    // The editor goes before the card state it reads from, the same order as when a test's locals
    // are destroyed.
    editor.reset();
    master.reset();
    // Waits for the worker itself. Its answer is still queued for the main thread at this point,
    // which is why the turns below are needed.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60'000));
    // The worker's answer reaches the main thread with the events it posted, and the gone editor's turn
    // follows.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::sendPostedEvents();
    // The post, cards and style are unchanged since the editor closed, so this asks for the very
    // fit it had started. A task that is ready at once means the result was kept although nobody
    // was left to receive it.
    auto kept = wordsFitLater(
        previewPostOf(composer->state(), DateTime::utc(2026, 3, 1)), cardsByNetwork(previews->previews()), style());
    EXPECT_TRUE(kept.isReady()) << "the measurement ended and was kept for the next editor";
}

} // namespace text_card_style_editor_test
} // namespace pelmora
