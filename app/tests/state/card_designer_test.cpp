#include "media/card_templates.h"
#include "media/text_card_enums.h"
#include "state/card_designer.h"
#include "state/card_designer_rules.h"
#include "util/completion.h"
#include "util/exceptions.h"

#include "wait_for.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace pelmora {
namespace card_designer_tests {

using namespace std::chrono_literals;

/// A clock the test moves by hand.
struct HandClock {
    // Shared rather than held by value, so that clocks already handed out see later moves.
    std::shared_ptr<DateTime> now = std::make_shared<DateTime>(DateTime::local(2026, 5, 1, 12));
    Clock clock() const
    {
        // Captures the pointer by value, so the returned clock stays valid after its HandClock is
        // gone. Tests that pass a temporary HandClock rely on this.
        return [now = now] { return *now; };
    }
    // Can be const because only the pointed-to time changes, which lets tests keep the HandClock
    // itself const.
    void advance(std::chrono::milliseconds by) const { *now = *now + DateTime::Micros(by); }
};

/// Writes recorded in order; the next write fails while `failing` is set.
struct Writes {
    // Holds successful writes only, oldest first. An empty optional is the classic card, not a
    // missing write.
    std::vector<std::optional<CardDesign>> designs;
    bool failing = false;
    // While set, a write waits here before it does anything else. When null, the write runs
    // through without suspending, so a test can inspect the designs right after an edit.
    std::shared_ptr<Completion> gate;
};

// Leaves the other operations unset; tests that need presets or the background sheet add them to
// the returned value.
CardDesignerOperations operationsOf(const HandClock& clock, const std::shared_ptr<Writes>& writes)
{
    CardDesignerOperations ops;
    ops.clock = clock.clock();
    // The design is taken by value, so it lives in the coroutine frame across a wait. The captured
    // pointer lives in the lambda object instead, so that object has to outlive any suspended
    // write.
    ops.write = [writes](std::optional<CardDesign> design) -> QCoro::Task<void> {
        if (writes->gate)
            co_await writes->gate->wait();
        // Read after the gate, so the flag's value at the moment of resuming decides the outcome.
        // Throwing before the push means a failed write leaves no trace in the recorded designs.
        if (writes->failing)
            throw PelmoraException(QStringLiteral("the disk is full"));
        writes->designs.push_back(std::move(design));
    };
    return ops;
}

// Uses the first template, whose margin is 80; the opening entry in the history scripts depends on
// that number.
CardDesign minimal(CardKind kind = CardKind::text)
{
    return cardTemplates().first().design(kind);
}

// Works on its own copy, so the caller's design keeps its margin.
CardDesign withMargin(CardDesign design, double margin)
{
    design.margin = margin;
    return design;
}

// Runs three scripts of timed changes and checks the history after each row, then walks the whole
// list once more. In the first script 10 becomes a new entry after 80, 20 arrives 300 ms later and
// replaces 10, and 30 arrives a full second later and is added as a third entry.
TEST(CardDesignHistory, RecordsMergesAndSteps)
{
    // Each row: milliseconds since the previous change (or -1 for an undo), the margin applied, and the
    // margins of the entries and the shown index afterwards.
    struct Row {
        int afterMs;
        double margin;
        std::vector<double> entries;
        qsizetype index;
    };
    const std::vector<std::vector<Row>> scripts = {
        // The first change never merges; the second merges into it only if it is not the opening entry.
        { { 0, 10, { 80, 10 }, 1 }, { 300, 20, { 80, 20 }, 1 }, { 1000, 30, { 80, 20, 30 }, 2 } },
        // 600 ms is no longer within the window; 599 ms is.
        { { 0, 10, { 80, 10 }, 1 }, { 600, 20, { 80, 10, 20 }, 2 }, { 599, 30, { 80, 10, 30 }, 2 } },
        // After an undo a quick change starts a new entry and drops what redo would have reached.
        { { 0, 10, { 80, 10 }, 1 }, { 1000, 20, { 80, 10, 20 }, 2 }, { -1, 0, { 80, 10, 20 }, 1 },
            { 100, 40, { 80, 10, 40 }, 2 } },
    };
    for (std::size_t s = 0; s < scripts.size(); ++s) {
        // A fresh history for each script, so no entry or merge time carries over from the one
        // before.
        CardDesignHistory history(minimal());
        DateTime now = DateTime::local(2026, 5, 1);
        for (std::size_t r = 0; r < scripts[s].size(); ++r) {
            const Row& row = scripts[s][r];
            // An undo leaves the time alone. In the third script 40 therefore comes only 100 ms
            // after 20 was recorded, well inside the merge window, and it is the undo in between
            // that makes it a new entry.
            if (row.afterMs < 0) {
                history.step(-1);
            } else {
                now = now + DateTime::Micros(std::chrono::milliseconds(row.afterMs));
                history.record(withMargin(minimal(), row.margin), now);
            }
            // Stops the test on a wrong count, since the index check and the walk below would only
            // report the same error again.
            ASSERT_EQ(history.size(), static_cast<qsizetype>(row.entries.size())) << "script " << s << " row " << r;
            EXPECT_EQ(history.index(), row.index) << "script " << s << " row " << r;
        }
        // Walk back to the start and check every entry.
        const std::vector<double>& expected = scripts[s].back().entries;
        // Relies on step returning false once the first entry is shown; that is what ends the
        // loop.
        while (history.step(-1)) { }
        for (std::size_t e = 0; e < expected.size(); ++e) {
            EXPECT_EQ(history.shown()->margin, expected[e]) << "script " << s << " entry " << e;
            // The last pass tries to step beyond the final entry, which must leave the history
            // where it is.
            history.step(1);
        }
        // Nothing left to redo after the expected entries shows that the history holds no extra
        // ones behind them.
        EXPECT_FALSE(history.canRedo());
    }
}

// Follows one designer from the classic card through a template and a margin edit, then back and
// forth again. There is no gate, so each write has finished by the time the call that caused it
// returns.
TEST(CardDesigner, EveryChangeUndoAndRedoIsWrittenAtOnce)
{
    const HandClock clock;
    const auto writes = std::make_shared<Writes>();
    CardDesigner designer(CardKind::text, CardDesignerScope::defaults, std::nullopt, operationsOf(clock, writes));
    EXPECT_TRUE(designer.classic());
    EXPECT_FALSE(designer.canUndo());
    EXPECT_FALSE(designer.canRedo());
    EXPECT_FALSE(designer.canResetToTemplate());

    // A layer edit on the classic card does nothing; "Start from" makes it the first template.
    designer.setNumber(QStringLiteral("margin"), 40);
    // The ignored edit must not reach the disk either, so the first recorded write is the
    // template.
    EXPECT_TRUE(writes->designs.empty());
    designer.startFromFirstTemplate();
    EXPECT_EQ(designer.group(), QStringLiteral("background"));
    ASSERT_EQ(writes->designs.size(), 1U);
    EXPECT_EQ(writes->designs.back(), minimal());

    // Puts the margin edit outside the merge window. Without this it would merge into the
    // template's entry, and the first undo would go straight back to the classic card.
    clock.advance(1s);
    designer.setNumber(QStringLiteral("margin"), 63.6);
    // Pixel values are stored whole, so 63.6 becomes 64 in the design itself and not only in the
    // slider text.
    EXPECT_EQ(designer.design()->margin, 64);
    EXPECT_EQ(designer.sliderText(QStringLiteral("margin")), QStringLiteral("64"));
    ASSERT_EQ(writes->designs.size(), 2U);
    EXPECT_EQ(writes->designs.back()->margin, 64);

    designer.undo();
    EXPECT_EQ(writes->designs.back(), minimal());
    designer.undo();
    // Going back to the opening entry is written too, as an empty optional, because this designer
    // opened on the classic card.
    EXPECT_EQ(writes->designs.back(), std::nullopt);
    EXPECT_FALSE(designer.canUndo());
    designer.undo(); // at the first entry: nothing moves, nothing is written
    // Four writes: the template, the margin, and one for each of the two undos that moved.
    EXPECT_EQ(writes->designs.size(), 4U);
    designer.redo();
    designer.redo();
    // The first redo brings back the template and the second the margin, so the last write holds
    // 64 again.
    EXPECT_EQ(writes->designs.back()->margin, 64);
    EXPECT_FALSE(designer.canRedo());

    designer.useClassic();
    EXPECT_EQ(writes->designs.back(), std::nullopt);
}

// A failed save must lose neither the edit nor the chance to store it: close tries the write again
// and accepts only once it succeeds.
TEST(CardDesigner, FailedSaveKeepsTheEditAndClosingRetries)
{
    const HandClock clock;
    const auto writes = std::make_shared<Writes>();
    CardDesigner designer(CardKind::text, CardDesignerScope::post, minimal(), operationsOf(clock, writes));
    // Counts the signal rather than setting a flag, so that a second accepted close can be told
    // from the first.
    int closes = 0;
    QObject::connect(&designer, &CardDesigner::closeAccepted, [&] { ++closes; });

    writes->failing = true;
    designer.setNumber(QStringLiteral("margin"), 120);
    EXPECT_EQ(designer.design()->margin, 120) << "the edit stays in the designer";
    EXPECT_TRUE(designer.saveProblem().contains(QStringLiteral("the disk is full")));

    // Done while the save failed: it writes again, fails again and stays open.
    designer.close();
    // A failed retry must not emit closeAccepted, otherwise the owner could drop a designer that
    // still holds the only copy of the edit.
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(designer.saveProblem().isEmpty());

    // Once the disk takes it, closing writes the same design and closes.
    writes->failing = false;
    designer.close();
    EXPECT_EQ(closes, 1);
    // Only one design is recorded although three writes were tried, because the two failed ones
    // threw before recording.
    ASSERT_EQ(writes->designs.size(), 1U);
    EXPECT_EQ(writes->designs.back()->margin, 120);
    // A successful write clears the message left by the earlier failure.
    EXPECT_TRUE(designer.saveProblem().isEmpty());

    // With everything saved, closing is at once.
    designer.close();
    EXPECT_EQ(closes, 2);
}

// Closing while writes are still running has to wait for the newest design, not merely for
// whichever write finishes first.
TEST(CardDesigner, CloseWaitsForTheRunningWriteAndOlderOutcomesDoNotCount)
{
    const HandClock clock;
    const auto writes = std::make_shared<Writes>();
    // Set before the first edit, so that the write it starts is already held back.
    writes->gate = std::make_shared<Completion>();
    CardDesigner designer(CardKind::text, CardDesignerScope::post, minimal(), operationsOf(clock, writes));
    int closes = 0;
    QObject::connect(&designer, &CardDesigner::closeAccepted, [&] { ++closes; });

    designer.setNumber(QStringLiteral("margin"), 100);
    // Keeps the two edits apart as separate history entries.
    clock.advance(1s);
    designer.setNumber(QStringLiteral("margin"), 110);
    designer.close();
    EXPECT_EQ(closes, 0) << "not closed before the newest edit is saved";
    writes->gate->complete();
    // Completing the gate need not finish the writes within the same call, so the test waits for
    // the close before it reads them.
    ASSERT_TRUE(testing::waitUntil([&] { return closes == 1; }));
    // Both designs arrive, with the newer one last. If the order were reversed, the stored card
    // would end up with margin 100.
    ASSERT_EQ(writes->designs.size(), 2U);
    EXPECT_EQ(writes->designs.back()->margin, 110);
}

// Moves one slider per row and checks the stored value, the text beside the slider and the last
// write.
TEST(CardDesigner, FieldEditsStoreByTheirRules)
{
    struct Row {
        const char* field;
        double moved;
        double stored;
        const char* shown;
    };
    // Steps differ by field: weight 640 goes to 600, an angle of 47 goes to 45 while 47.5 goes up
    // to 50, and zoom 1.46 goes to 1.5. Halves move away from zero, as -12.5 to -13 shows. The
    // text may differ in form from the value: 0.46 reads 46%, a letter spacing of -0.1 reads -10
    // without a sign for percent, and zero lines reads Any.
    const std::vector<Row> rows = {
        { "margin", 63.6, 64, "64" },
        { "block.offsetX", 0.456, 0.46, "46%" },
        { "block.size", 96.5, 97, "97" },
        { "block.weight", 640, 600, "600" },
        { "block.letterSpacing", -0.104, -0.1, "-10" },
        { "block.lineHeight", 1.234, 1.23, "1.23" },
        { "block.maxLines", 0.2, 0, "Any" },
        { "block.maxLines", 3.4, 3, "3" },
        { "background.angle", 47, 45, "45\u00B0" },
        { "background.angle", 47.5, 50, "50\u00B0" },
        { "background.photoZoom", 1.46, 1.5, "1.5\u00D7" },
        { "background.grain", 0.333, 0.33, "33%" },
        { "background.patternAngle", 92, 90, "90\u00B0" },
        { "cover.rotation", -12.5, -13, "-13\u00B0" },
        { "cover.size", 0.555, 0.56, "56%" },
        { "waveform.bars", 100.6, 101, "101" },
        { "waveform.height", 0.125, 0.13, "13%" },
    };
    const HandClock clock;
    const auto writes = std::make_shared<Writes>();
    CardDesigner designer(
        CardKind::audio, CardDesignerScope::defaults, minimal(CardKind::audio), operationsOf(clock, writes));
    // The rows share one designer and the clock stands still, so edits after the first can merge
    // in the history. They must be written all the same.
    for (const Row& row : rows) {
        const QString field = QString::fromUtf8(row.field);
        designer.setNumber(field, row.moved);
        EXPECT_DOUBLE_EQ(designer.value(field).toDouble(), row.stored) << row.field;
        EXPECT_EQ(designer.sliderText(field), QString::fromUtf8(row.shown)) << row.field;
        // Also holds for a row that leaves the design unchanged, since the previous write is then
        // still the design shown.
        EXPECT_EQ(writes->designs.back(), designer.design()) << row.field;
    }
}

// A design may carry a value its slider cannot reach. Showing it must not alter it.
TEST(CardDesigner, StoredValueOutsideTheRangeStaysUntilMoved)
{
    CardDesign design = minimal();
    design.blocks[0].width = 0.05;
    const HandClock clock;
    CardDesigner designer(
        CardKind::text, CardDesignerScope::defaults, design, operationsOf(clock, std::make_shared<Writes>()));
    // The handle rests at the low end of the range, 0.2, while the text still gives the stored
    // 0.05 as 5%. Taking the text from the handle position would show 20% for a card drawn at 5%.
    EXPECT_DOUBLE_EQ(designer.sliderPosition(QStringLiteral("block.width")), 0.2);
    EXPECT_EQ(designer.sliderText(QStringLiteral("block.width")), QStringLiteral("5%"));
}

// Colours are packed with alpha in the top byte, followed by red, green and blue.
TEST(CardDesignerRules, ColourRows)
{
    struct Row {
        CardColor current;
        CardColor picked;
        CardColor colourRow;
        CardColor keepingAlpha;
    };
    // The two functions differ only when the current colour is fully transparent. For 0x00123456
    // the colour row takes the picked alpha, so the new colour can be seen, while the other
    // function keeps alpha at 00. With alpha 0x80 both keep 0x80.
    const std::vector<Row> rows = {
        { 0x80123456, 0xFFFFFFFF, 0x80FFFFFF, 0x80FFFFFF },
        { 0x00123456, 0xFFFFFFFF, 0xFFFFFFFF, 0x00FFFFFF },
        { 0xFF000000, 0xFF7D00FF, 0xFF7D00FF, 0xFF7D00FF },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(cardPickedColor(row.current, row.picked), row.colourRow);
        EXPECT_EQ(cardPickedKeepingAlpha(row.current, row.picked), row.keepingAlpha);
    }
    // Half of 255 is 127.5, which rounds up to 128, or 0x80.
    EXPECT_EQ(cardWithOpacity(0xFF112233, 0.5), 0x80112233);
    // Opacity replaces the old alpha instead of scaling it; scaling would leave 00 at 00 and the
    // colour could never be brought back.
    EXPECT_EQ(cardWithOpacity(0x00112233, 1), 0xFF112233);
    EXPECT_EQ(cardWithOpacity(0xFF112233, 0), 0x00112233);
}

// Reads three, six or eight hex digits in either case, with an optional hash sign and with spaces
// around them ignored.
TEST(CardDesignerRules, HexReading)
{
    struct Row {
        const char* text;
        std::optional<CardColor> colour;
    };
    // Three digits are doubled, so abc becomes AABBCC. Three and six digits give an opaque colour,
    // and eight carry the alpha first. The texts +12345 and 0x1234 are six characters long, so a
    // length check alone lets them through, and a number parser in the style of strtoul would
    // accept both; the characters have to be checked as well.
    const std::vector<Row> rows = {
        { "#7D00FF", 0xFF7D00FF },
        { "  7d00ff ", 0xFF7D00FF },
        { "#abc", 0xFFAABBCC },
        { "#807D00FF", 0x807D00FF },
        { "#00000000", 0x00000000 },
        { "", std::nullopt },
        { "#", std::nullopt },
        { "#12", std::nullopt },
        { "#12345", std::nullopt },
        { "##123456", std::nullopt },
        { "#12345G", std::nullopt },
        { "+12345", std::nullopt },
        { "0x1234", std::nullopt },
        { "#1234567", std::nullopt },
        { "#123456789", std::nullopt },
    };
    for (const Row& row : rows)
        EXPECT_EQ(readCardHexColor(QString::fromUtf8(row.text)), row.colour) << row.text;
    // The alpha is left out when it is FF, since six digits read back as opaque anyway.
    EXPECT_EQ(cardHexText(0xFF7D00FF), QStringLiteral("#7D00FF"));
    EXPECT_EQ(cardHexText(0x0000000F), QStringLiteral("#0000000F"));
    // The leading zeros are what make this round trip work, because the reader tells the forms
    // apart by their length.
    EXPECT_EQ(readCardHexColor(cardHexText(0x0000000F)), CardColor(0x0000000F));
}

// Halves round away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
TEST(CardDesignerRules, Rounding)
{
    struct Row {
        double value;
        int digits;
        double rounded;
    };
    // As a double 1.45 lies slightly below its decimal value, yet one digit must still give 1.5.
    // Asking for five digits rounds 0.444 to 0.44, so the digit count is capped rather than
    // followed.
    for (const Row& row : std::vector<Row> { { 0.456, 2, 0.46 }, { -0.125, 2, -0.13 }, { 1.45, 1, 1.5 }, { 2.5, 0, 3 },
             { -2.5, 0, -3 }, { 0.444, 5, 0.44 } })
        EXPECT_DOUBLE_EQ(cardRounded(row.value, row.digits), row.rounded) << row.value << " " << row.digits;
    EXPECT_EQ(cardPixelsText(63.6), QStringLiteral("64"));
    EXPECT_EQ(cardPercentText(-0.35), QStringLiteral("-35%"));
    EXPECT_EQ(cardPercentText(1), QStringLiteral("100%"));
}

// Sets only the role and the text; other members keep the defaults of CardTextBlock.
CardTextBlock block(CardBlockRole role, const char* text = "")
{
    CardTextBlock b;
    b.role = role;
    b.text = QString::fromUtf8(text);
    return b;
}

// Names a block by its role, or by its own words when it is a custom block with text.
TEST(CardDesignerRules, BlockNames)
{
    CardDesign design;
    design.blocks = { block(CardBlockRole::custom), block(CardBlockRole::postText), block(CardBlockRole::custom),
        block(CardBlockRole::custom, "  Exactly sixteen!  "), block(CardBlockRole::custom, "Twenty-four characters!!"),
        block(CardBlockRole::custom, "\U0001F469\u200D\U0001F469\u200D\U0001F467 family emoji and more words") };
    // The empty custom blocks are numbered 1 and 2, with the post text between them not counted.
    // Text is trimmed first, so the sixteen characters of the fourth block fit uncut. Longer text
    // keeps fifteen characters plus the ellipsis. The family emoji counts as one of those fifteen
    // although it takes eight UTF-16 units, so cutting by code unit would shorten the name too
    // early and could split an emoji.
    const std::vector<QString> names = { QStringLiteral("Your own words 1"), QStringLiteral("Post text"),
        QStringLiteral("Your own words 2"), QStringLiteral("Exactly sixteen!"), QStringLiteral("Twenty-four cha\u2026"),
        QString::fromUtf8("\U0001F469\u200D\U0001F469\u200D\U0001F467 family emoji \u2026") };
    for (qsizetype i = 0; i < design.blocks.size(); ++i)
        EXPECT_EQ(cardBlockName(design, i), names[static_cast<std::size_t>(i)]) << i;
}

TEST(CardDesignerRules, TheMissingFontNoteNamesTheFontAndWhatIsDrawnInstead)
{
    CardTextBlock plain = block(CardBlockRole::postText);
    EXPECT_TRUE(cardBlockMissingFontNote(plain).isEmpty()) << "no custom font, no note";
    CardTextBlock custom = plain;
    // With a custom font set, the built-in font remains as the fallback, and it is the one the
    // note names.
    custom.font = TextCardFont::timesNewRoman;
    custom.customFont = CaptionFont { QStringLiteral("Lobster") };
    EXPECT_EQ(cardBlockMissingFontNote(custom),
        QStringLiteral("Lobster is not on this device, so ") + textCardLabel(TextCardFont::timesNewRoman)
            + QStringLiteral(" is drawn instead."));
    // Maps a built-in font to the family this device sets it in. A font missing from the map goes
    // by its own label.
    const std::map<TextCardFont, QString> standIns { { TextCardFont::timesNewRoman,
        QStringLiteral("Liberation Serif") } };
    EXPECT_EQ(cardBlockMissingFontNote(custom, standIns),
        QStringLiteral("Lobster is not on this device, so Liberation Serif is drawn instead."))
        << "what is drawn goes under the name the font picker lists";
}

// The font button names a built-in font as the font picker lists it: by the stand-in this device sets it in,
// by its own name where the device has it, and the original always as itself.
TEST(CardDesignerRules, TheFontButtonNamesABuiltInFontAsThePickerLists)
{
    struct Case {
        TextCardFont font;
        std::map<TextCardFont, QString> faces;
        QString shown;
    };
    // A face equal to the font's own family gives the usual label, as does an empty map. The last
    // row has a face listed for the original font, and it must be ignored.
    const std::vector<Case> cases {
        { TextCardFont::timesNewRoman, { { TextCardFont::timesNewRoman, QStringLiteral("Liberation Serif") } },
            QStringLiteral("Liberation Serif") },
        { TextCardFont::arial, { { TextCardFont::arial, QStringLiteral("Liberation Sans") } },
            QStringLiteral("Liberation Sans") },
        { TextCardFont::arial, { { TextCardFont::arial, textCardFontInfo(TextCardFont::arial).family } },
            textCardLabel(TextCardFont::arial) },
        { TextCardFont::timesNewRoman, {}, textCardLabel(TextCardFont::timesNewRoman) },
        { TextCardFont::original, { { TextCardFont::original, QStringLiteral("Inter") } },
            textCardLabel(TextCardFont::original) },
    };
    for (const Case& c : cases) {
        CardTextBlock b = block(CardBlockRole::postText);
        b.font = c.font;
        EXPECT_EQ(cardBlockFontLabel(b, c.faces), c.shown) << c.shown.toStdString();
    }
    CardTextBlock custom = block(CardBlockRole::postText);
    custom.customFont = CaptionFont { QStringLiteral("Lobster") };
    // A custom font's family takes precedence over both the built-in font and the faces map.
    EXPECT_EQ(
        cardBlockFontLabel(custom, { { TextCardFont::original, QStringLiteral("Inter") } }), QStringLiteral("Lobster"));
}

// Element numbers from 0 up are positions in the block list, while -1 is the waveform and -2 the
// cover.
TEST(CardDesignerRules, LayoutElementsAndTheClearSwitch)
{
    CardDesign design;
    // With no blocks and nothing else visible there is no first element to fall back to, hence the
    // special value.
    EXPECT_EQ(cardShownElement(design, -2), kNoCardElement);
    design.blocks = { block(CardBlockRole::postText), block(CardBlockRole::signature) };
    design.waveform.visible = true;
    const QList<CardLayoutElement> elements = cardLayoutElements(design);
    ASSERT_EQ(elements.size(), 3);
    // The waveform is listed ahead of the blocks, which makes -1 the fallback in the checks below.
    EXPECT_EQ(elements[0], (CardLayoutElement { -1, QStringLiteral("Waveform") }));
    EXPECT_EQ(cardShownElement(design, -2), -1) << "a hidden cover falls back to the first element";
    EXPECT_EQ(cardShownElement(design, 1), 1);
    EXPECT_EQ(cardShownElement(design, 5), -1) << "a removed block falls back too";

    // Switching on sets the handle's flag only if the design has a handle block; switching off
    // clears both flags.
    const CardDesign on = cardWithPlaceClear(design, true);
    EXPECT_TRUE(on.placeWords);
    EXPECT_FALSE(on.placeHandle) << "no handle block";
    const CardDesign off = cardWithPlaceClear(on, false);
    EXPECT_FALSE(off.placeWords);
    EXPECT_FALSE(off.placeHandle);
}

// The third colour is appended as opaque black and removed from the end, leaving the first two as
// they were.
TEST(CardDesignerRules, ThreeColourGradient)
{
    CardDesign design;
    design.background.colors = { 0xFF111111, 0xFF222222 };
    const CardDesign three = cardWithThreeColours(design, true);
    EXPECT_EQ(three.background.colors, (QList<CardColor> { 0xFF111111, 0xFF222222, 0xFF000000 }));
    CardDesign edited = three;
    // Moves the third colour away from black, so that the final check can tell a new black from a
    // remembered colour.
    edited.background.colors[2] = 0xFF333333;
    const CardDesign two = cardWithThreeColours(edited, false);
    EXPECT_EQ(two.background.colors, (QList<CardColor> { 0xFF111111, 0xFF222222 }));
    EXPECT_EQ(cardWithThreeColours(two, true).background.colors.at(2), 0xFF000000) << "black again, not the dropped";
}

// A preset is identified by its name together with its card kind, so a text and an audio preset
// may share a name.
TEST(CardDesignerRules, Presets)
{
    CardDesign text = minimal(CardKind::text);
    CardDesign audio = minimal(CardKind::audio);
    // Two presets called Night that differ in kind, three entries that cannot be used (a blank
    // name, a design that is no object, a bare string), and Day.
    const QList<Json> stored = {
        CardPreset { QStringLiteral("Night"), text }.toJson(),
        CardPreset { QStringLiteral("Night"), audio }.toJson(),
        Json::parse(R"({"name": "   ", "design": {"kind": "text"}})"),
        Json::parse(R"({"name": "Broken", "design": 3})"),
        Json::parse(R"("not a preset")"),
        CardPreset { QStringLiteral("Day"), text }.toJson(),
    };
    // Reading skips the unusable entries and the audio preset without failing, and keeps the
    // stored order.
    const QList<CardPreset> shown = cardPresetsOf(stored, CardKind::text);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].name, QStringLiteral("Night"));
    EXPECT_EQ(shown[1].name, QStringLiteral("Day"));

    // Saving Night again for text replaces the text preset, keeps the audio one and drops unreadable ones.
    text.margin = 33;
    // Of the six entries three are dropped as unusable and the old text Night is taken out. The
    // new Night goes to the end, which leaves the audio Night, Day and the new one.
    const std::optional<QList<Json>> saved = cardPresetsWithSaved(stored, QStringLiteral("Night"), text);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 3);
    EXPECT_EQ(CardPreset::tryParse(saved->at(0))->design.kind, CardKind::audio);
    EXPECT_EQ(CardPreset::tryParse(saved->at(1))->name, QStringLiteral("Day"));
    EXPECT_EQ(CardPreset::tryParse(saved->at(2))->design.margin, 33);

    // The name is kept as typed; only blankness is refused.
    const std::optional<QList<Json>> spaced = cardPresetsWithSaved({}, QStringLiteral("  Evening  "), text);
    ASSERT_TRUE(spaced);
    EXPECT_EQ(CardPreset::tryParse(spaced->at(0))->name, QStringLiteral("  Evening  "));
    EXPECT_FALSE(cardPresetsWithSaved(stored, QStringLiteral(" \t "), text));
    EXPECT_FALSE(cardPresetsWithSaved(stored, QString(), text));

    // Deleting cleans up in the same way: six entries less three unusable ones less the text Night
    // leaves two.
    const QList<Json> deleted = cardPresetsWithDeleted(stored, QStringLiteral("Night"), CardKind::text);
    ASSERT_EQ(deleted.size(), 2);
    EXPECT_EQ(CardPreset::tryParse(deleted[0])->design.kind, CardKind::audio);
    EXPECT_EQ(CardPreset::tryParse(deleted[1])->name, QStringLiteral("Day"));
}

// The three sizes share a width of 1080, so the height alone tells the frames apart here.
TEST(CardDesignerRules, Frames)
{
    EXPECT_EQ(cardFrameOfSize({ 1080, 1920 }), CardPreviewFrame::story);
    EXPECT_EQ(cardFrameOfSize({ 1080, 1350 }), CardPreviewFrame::portrait);
    EXPECT_EQ(cardFrameOfSize({ 1080, 1080 }), CardPreviewFrame::square);
    EXPECT_EQ(cardFrameInsets(CardPreviewFrame::story), (CardInsets { 0, 240, 150, 440 }));
    EXPECT_TRUE(cardFrameInsets(CardPreviewFrame::portrait).isZero());
    EXPECT_EQ(cardFramesFor(CardKind::text).size(), 3);
    EXPECT_EQ(cardFramesFor(CardKind::audio).last(), CardPreviewFrame::landscape);
}

TEST(CardDesigner, PresetNameAndTemplateReset)
{
    const HandClock clock;
    auto stored = std::make_shared<QList<Json>>();
    CardDesignerOperations ops = operationsOf(clock, std::make_shared<Writes>());
    // Reads the shared list at each call, so a preset just saved is visible to the designer at
    // once.
    ops.presets = [stored] { return *stored; };
    ops.writePresets = [stored](QList<Json> next) -> QCoro::Task<void> {
        *stored = std::move(next);
        co_return;
    };
    // Starts as the classic card, which has no design that a preset could hold.
    CardDesigner designer(CardKind::text, CardDesignerScope::post, std::nullopt, ops);
    EXPECT_FALSE(designer.savePreset(QStringLiteral("Mine"))) << "nothing to save on the classic card";
    designer.useTemplate(cardTemplates().at(1).id);
    EXPECT_EQ(designer.proposedPresetName(), cardTemplates().at(1).name);
    EXPECT_FALSE(designer.savePreset(QStringLiteral("   ")));
    EXPECT_TRUE(stored->isEmpty());
    // The spaces around the name are stored with it, so using the preset below needs exactly the
    // same text.
    EXPECT_TRUE(designer.savePreset(QStringLiteral(" Mine ")));
    ASSERT_EQ(designer.presets().size(), 1);

    clock.advance(1s);
    designer.setNumber(QStringLiteral("margin"), 7);
    designer.resetToTemplate();
    // The reset discards the margin of 7 and gives back the template's own design for this card
    // kind.
    EXPECT_EQ(designer.design(), cardTemplates().at(1).design(CardKind::text));
    clock.advance(1s);
    designer.usePreset(QStringLiteral(" Mine "));
    // The preset was saved before the margin edit, so it still equals the plain template.
    EXPECT_EQ(designer.design(), cardTemplates().at(1).design(CardKind::text));

    // A template id that names no template makes the card classic.
    CardDesign unknown = minimal();
    unknown.templateId = QStringLiteral("gone");
    CardDesigner other(CardKind::text, CardDesignerScope::post, unknown, ops);
    other.resetToTemplate();
    EXPECT_TRUE(other.classic());
}

} // namespace card_designer_tests
} // namespace pelmora

namespace pelmora {
namespace card_designer_tests {

// The sheet needs three things at once: a text card, the post scope and a callback to open it.
// After the first row, each row takes away just one of them.
TEST(CardDesigner, ThePhotoButtonOpensTheBackgroundSheetOnlyForAPostsTextCard)
{
    struct Row {
        CardKind kind;
        CardDesignerScope scope;
        bool wired;
        int opened;
    };
    const std::vector<Row> rows = {
        { CardKind::text, CardDesignerScope::post, true, 1 },
        { CardKind::text, CardDesignerScope::defaults, true, 0 },
        { CardKind::audio, CardDesignerScope::post, true, 0 },
        { CardKind::text, CardDesignerScope::post, false, 0 },
    };
    for (const Row& row : rows) {
        int opened = 0;
        CardDesignerOperations ops = operationsOf(HandClock {}, std::make_shared<Writes>());
        // In the last row the callback stays empty, so openPhotoSheet has to cope without one.
        if (row.wired)
            ops.showCardBackgroundSheet = [&opened] { ++opened; };
        CardDesigner designer(row.kind, row.scope, minimal(row.kind), ops);
        // The expected number of openings doubles as the expected state of the button, so the two
        // can never disagree in the table.
        EXPECT_EQ(designer.canOpenPhotoSheet(), row.opened == 1);
        designer.openPhotoSheet();
        EXPECT_EQ(opened, row.opened);
        EXPECT_EQ(designer.history().size(), 1) << "opening the sheet records nothing";
    }
}

} // namespace card_designer_tests
} // namespace pelmora

namespace pelmora {
namespace card_designer_tests {

// A new block goes to the end and takes over the anchor and colour of the block that was last, so
// it appears beside it in the same style.
TEST(CardDesignerRules, AddedBlocksStartFromTheLastBlock)
{
    struct Row {
        const char* what;
        QList<CardTextBlock> before;
        CardBlockRole role;
        CardAnchor anchor;
        CardColor color;
        double size;
        bool autoFit;
        const char* text;
    };
    CardTextBlock top = block(CardBlockRole::handle);
    top.anchor = CardAnchor::topRight;
    top.color = 0x80FF3B30;
    CardTextBlock middle = block(CardBlockRole::postText);
    middle.anchor = CardAnchor::center;
    middle.color = 0xFF0A84FF;
    // The same two blocks appear in both orders to show that the last one counts and not the
    // first: after the top block the new one is top right with colour 0x80FF3B30, alpha included,
    // and after the middle block it is centred and blue. Size is not taken over. An empty list
    // gives bottom left and white.
    const std::vector<Row> rows = {
        { "post text into an empty list", {}, CardBlockRole::postText, CardAnchor::bottomLeft, 0xFFFFFFFF, 80, true,
            "" },
        { "own words after two blocks", { middle, top }, CardBlockRole::custom, CardAnchor::topRight, 0x80FF3B30, 40,
            false, "Your words" },
        { "a handle takes the last block's place", { top, middle }, CardBlockRole::handle, CardAnchor::center,
            0xFF0A84FF, 40, false, "" },
    };
    for (const Row& row : rows) {
        CardDesign design = minimal();
        design.blocks = row.before;
        const std::optional<CardBlockListChange> added = cardWithBlockAdded(design, row.role);
        ASSERT_TRUE(added) << row.what;
        ASSERT_EQ(added->design.blocks.size(), row.before.size() + 1) << row.what;
        // The new block is the one to pick, and its index equals the old length of the list.
        EXPECT_EQ(added->picked, row.before.size()) << row.what;
        const CardTextBlock& b = added->design.blocks.last();
        EXPECT_EQ(b.role, row.role) << row.what;
        EXPECT_EQ(b.anchor, row.anchor) << row.what;
        EXPECT_EQ(b.color, row.color) << row.what;
        EXPECT_EQ(b.size, row.size) << row.what;
        EXPECT_EQ(b.autoFit, row.autoFit) << row.what;
        EXPECT_EQ(b.text, QString::fromUtf8(row.text)) << row.what;
        EXPECT_EQ(b.weight, 600) << row.what;
        EXPECT_EQ(b.gapBefore, 20) << row.what;
        EXPECT_EQ(b.alignment, TextCardAlignment::left) << row.what;
        EXPECT_EQ(b.font, TextCardFont::original) << row.what;
        EXPECT_FALSE(b.customFont) << row.what;
        // The blocks before it stay as they were.
        EXPECT_EQ(added->design.blocks.mid(0, row.before.size()), row.before) << row.what;
    }

    EXPECT_EQ(cardAddableRoles(CardKind::text),
        (QList<CardBlockRole> {
            CardBlockRole::postText, CardBlockRole::handle, CardBlockRole::signature, CardBlockRole::custom }));
    EXPECT_EQ(cardAddableRoles(CardKind::audio),
        (QList<CardBlockRole> { CardBlockRole::title, CardBlockRole::artist, CardBlockRole::albumYear,
            CardBlockRole::handle, CardBlockRole::signature, CardBlockRole::custom }));

    // A design holding as many blocks as a stored one keeps takes no more: the next would be lost on reading.
    CardDesign full = minimal();
    full.blocks = QList<CardTextBlock>(CardDesign::maxBlocks, block(CardBlockRole::custom));
    EXPECT_FALSE(cardWithBlockAdded(full, CardBlockRole::custom));
    full.blocks.removeLast();
    // One below the limit is still accepted, and the check after it shows that the added block
    // survives being stored and read back.
    const std::optional<CardBlockListChange> last = cardWithBlockAdded(full, CardBlockRole::custom);
    ASSERT_TRUE(last);
    EXPECT_EQ(CardDesign::tryParse(last->design.toJson())->blocks.size(), CardDesign::maxBlocks);
}

// Moves, removes and adds blocks in one long session. The picked index has to follow the block
// through each step, since the next button press acts on it.
TEST(CardDesigner, BlockOrderButtonsActOnThePickedBlockAndSaveAtOnce)
{
    const HandClock clock;
    const auto writes = std::make_shared<Writes>();
    CardDesign opening = minimal();
    opening.blocks
        = { block(CardBlockRole::custom, "A"), block(CardBlockRole::custom, "B"), block(CardBlockRole::custom, "C") };
    CardDesigner designer(CardKind::text, CardDesignerScope::post, opening, operationsOf(clock, writes));
    const auto order = [&] {
        QString out;
        for (const CardTextBlock& b : designer.design()->blocks)
            out += b.text;
        return out;
    };
    // Reads the last write, so it may only be called once something has been written.
    const auto saved = [&] {
        QString out;
        for (const CardTextBlock& b : writes->designs.back()->blocks)
            out += b.text;
        return out;
    };

    EXPECT_FALSE(designer.canMoveBlockEarlier());
    EXPECT_TRUE(designer.canMoveBlockLater());
    designer.moveBlock(-1); // the first block goes nowhere earlier
    EXPECT_TRUE(writes->designs.empty());

    designer.setBlock(1);
    // B swaps places with C, so ABC becomes ACB and the pick moves from 1 to 2.
    designer.moveBlock(1);
    EXPECT_EQ(order(), QStringLiteral("ACB"));
    EXPECT_EQ(saved(), QStringLiteral("ACB"));
    EXPECT_EQ(designer.pickedBlock(), 2) << "the moved block stays picked";
    EXPECT_FALSE(designer.canMoveBlockLater());

    clock.advance(1s);
    designer.moveBlock(-1);
    // Pressed twice, B travels from the end to the front: ACB, ABC, BAC. The clock does not move
    // in between, so both moves form one history entry.
    designer.moveBlock(-1);
    EXPECT_EQ(order(), QStringLiteral("BAC"));
    EXPECT_EQ(designer.pickedBlock(), 0);

    // Separates the removal from the two moves. If they merged, the undo below would go back to
    // ACB instead of BAC.
    clock.advance(1s);
    designer.setBlock(1);
    designer.removeBlock();
    EXPECT_EQ(order(), QStringLiteral("BC"));
    EXPECT_EQ(saved(), QStringLiteral("BC"));
    EXPECT_EQ(designer.pickedBlock(), 0) << "the block before the removed one";
    designer.undo();
    EXPECT_EQ(order(), QStringLiteral("BAC")) << "undo brings the block back";
    EXPECT_EQ(saved(), QStringLiteral("BAC"));

    // A picked index past the list (blocks gone by undo or a template) edits and moves the last block.
    designer.setBlock(7);
    // The index 7 is brought back to 2, the last of three blocks, so the edits that follow still
    // have a target.
    EXPECT_EQ(designer.pickedBlock(), 2);
    clock.advance(1s);
    designer.setNumber(QStringLiteral("block.size"), 100);
    EXPECT_EQ(designer.design()->blocks.at(2).size, 100);
    EXPECT_EQ(writes->designs.back()->blocks.at(2).size, 100);
    clock.advance(1s);
    designer.moveBlock(-1);
    // C was last in BAC and moves one place earlier, which gives BCA.
    EXPECT_EQ(order(), QStringLiteral("BCA"));
    EXPECT_EQ(designer.pickedBlock(), 1);

    // Removing the first block picks the new first; removing the last leaves no block to pick.
    clock.advance(1s);
    designer.setBlock(0);
    designer.removeBlock();
    designer.removeBlock();
    designer.removeBlock();
    EXPECT_TRUE(designer.design()->blocks.isEmpty());
    EXPECT_EQ(designer.pickedBlock(), -1);
    EXPECT_FALSE(designer.canMoveBlockLater());
    designer.removeBlock(); // nothing left: nothing recorded
    // Counted after the removal that had nothing to remove, as the baseline for a move on the same
    // empty list.
    const qsizetype entries = designer.history().size();
    designer.moveBlock(1);
    EXPECT_EQ(designer.history().size(), entries);

    clock.advance(1s);
    designer.addBlock(QStringLiteral("postText"));
    ASSERT_EQ(designer.design()->blocks.size(), 1);
    EXPECT_EQ(designer.design()->blocks.first().anchor, CardAnchor::bottomLeft);
    EXPECT_EQ(writes->designs.back()->blocks.size(), 1U);
    // Neither call may add a block: a known role is checked against the card kind, and an unknown
    // name is ignored.
    designer.addBlock(QStringLiteral("title")); // an audio role is not offered on a text card
    designer.addBlock(QStringLiteral("nonsense"));
    EXPECT_EQ(designer.design()->blocks.size(), 1);
    designer.addBlock(QStringLiteral("custom"));
    EXPECT_EQ(designer.pickedBlock(), 1) << "the new block is picked";
}

// A block carries two font settings, a built-in font and an optional custom one drawn in its
// place. Setting either must leave the other blocks alone.
TEST(CardDesigner, TheFontButtonSetsTheBuiltInOrACustomFontOverIt)
{
    const HandClock clock;
    const auto writes = std::make_shared<Writes>();
    CardDesign opening = minimal();
    opening.blocks = { block(CardBlockRole::postText), block(CardBlockRole::handle) };
    CardDesigner designer(CardKind::text, CardDesignerScope::post, opening, operationsOf(clock, writes));
    designer.setBlock(1);
    EXPECT_EQ(designer.blockFontTitle(), QStringLiteral("@handle font"));
    EXPECT_EQ(designer.blockFontLabel(), QStringLiteral("PELMORA (Inter)"));

    designer.setBlockFont(TextCardFont::arial, std::nullopt);
    ASSERT_EQ(writes->designs.size(), 1U);
    EXPECT_EQ(writes->designs.back()->blocks.at(1).font, TextCardFont::arial);
    EXPECT_EQ(designer.design()->blocks.at(0), opening.blocks.at(0)) << "only the picked block changes";
    EXPECT_EQ(designer.blockFontLabel(), QStringLiteral("Arial"));

    clock.advance(1s);
    CaptionFont lobster;
    lobster.family = QStringLiteral("Lobster");
    // With a custom font given, the built-in argument is ignored, so Arial stays although the
    // original font is passed.
    designer.setBlockFont(TextCardFont::original, lobster);
    // Refers into the recorded designs, so it may be used only until the next write, which can
    // move the vector's contents.
    const CardTextBlock& custom = writes->designs.back()->blocks.at(1);
    EXPECT_EQ(custom.customFont, lobster);
    EXPECT_EQ(custom.font, TextCardFont::arial) << "the built-in font stays the custom font's fallback";
    EXPECT_EQ(designer.blockFontLabel(), QStringLiteral("Lobster"));

    // The same choice again records nothing; a built-in font clears the custom one.
    const qsizetype entries = designer.history().size();
    designer.setBlockFont(TextCardFont::original, lobster);
    EXPECT_EQ(designer.history().size(), entries);
    // Keeps the next choice out of the Lobster entry. Merged into it, the undo at the end would go
    // back to Arial.
    clock.advance(1s);
    // Passing no custom font is what clears the old one; otherwise Lobster would go on covering
    // the new choice.
    designer.setBlockFont(TextCardFont::timesNewRoman, std::nullopt);
    EXPECT_FALSE(writes->designs.back()->blocks.at(1).customFont);
    EXPECT_EQ(writes->designs.back()->blocks.at(1).font, TextCardFont::timesNewRoman);
    designer.undo();
    EXPECT_EQ(designer.blockFontLabel(), QStringLiteral("Lobster"));
}

TEST(CardDesignerRules, PresetNamesAreRefusedOnlyWhenBlank)
{
    struct Row {
        const char* name;
        bool usable;
    };
    // A name needs at least one character that is not white space. Tabs and line breaks count as
    // blank, while a no-break space followed by a letter is accepted.
    for (const Row& row : std::vector<Row> { { "", false }, { "   ", false }, { "\t\n", false }, { "Night", true },
             { " Night ", true }, { "\u00A0x", true } })
        EXPECT_EQ(cardPresetNameUsable(QString::fromUtf8(row.name)), row.usable) << row.name;

    // The designer adds a condition of its own to the name rule: Night passes the rule above but
    // is refused here.
    CardDesigner classic(
        CardKind::text, CardDesignerScope::post, std::nullopt, operationsOf(HandClock {}, std::make_shared<Writes>()));
    EXPECT_FALSE(classic.presetNameUsable(QStringLiteral("Night"))) << "the classic card is no design to save";
}

} // namespace card_designer_tests
} // namespace pelmora
