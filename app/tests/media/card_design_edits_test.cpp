/*
 * Checks the functions that read a card design's words, handle and colours and that return an
 * edited design. Each test takes a design, built by hand with blockOf or fetched from the built-in
 * templates with templateDesign, passes it through an edit and inspects the result, either with
 * the matching reader or field by field. Edits come back as new values, so one starting design can
 * feed several expectations in a row. The expectations on templates also depend on the template
 * data itself: changing a template's anchors, colours or room can fail a test here.
 */
#include "media/card_design_edits.h"
#include "media/card_templates.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace card_design_edits_tests {

using Edits = CardDesignEdits;

// An unknown id records a failure but still returns a default design, so the calling test goes on
// to its own expectations instead of dereferencing a null template.
CardDesign templateDesign(const char* id, CardKind kind = CardKind::text)
{
    const CardTemplate* t = cardTemplateById(QString::fromLatin1(id));
    EXPECT_NE(t, nullptr) << id;
    return t ? t->design(kind) : CardDesign {};
}

CardTextBlock blockOf(CardBlockRole role, CardColor color, CardAnchor anchor = CardAnchor::center)
{
    CardTextBlock b;
    b.role = role;
    b.color = color;
    b.anchor = anchor;
    return b;
}

TEST(CardDesignEdits, ADesignWithoutBlocksReadsTheClassicDefaults)
{
    // With no blocks to read from, the readers must supply these values themselves. The handle's
    // default is white at alpha 0x9E, which is 158 of 255 or about 62 percent.
    const CardDesign empty;
    EXPECT_EQ(Edits::wordsColor(empty), 0xFFFFFFFF);
    EXPECT_EQ(Edits::wordsSize(empty), 96);
    EXPECT_EQ(Edits::wordsLineHeight(empty), 1.25);
    EXPECT_EQ(Edits::wordsPosition(empty), TextCardTextPosition::center);
    EXPECT_EQ(Edits::handleSize(empty), 28);
    EXPECT_EQ(Edits::handlePosition(empty), TextCardHandlePosition::bottomRight);
    EXPECT_EQ(Edits::handleColor(empty), 0x9EFFFFFF);
    EXPECT_EQ(Edits::cardColor(empty), 0xFF000000);
    // The words edits change nothing without words.
    EXPECT_EQ(Edits::withWordsColor(empty, 0xFF112233), empty);
    EXPECT_EQ(Edits::withWordsSize(empty, 50), empty);
    EXPECT_EQ(Edits::withWordsPosition(empty, TextCardTextPosition::top), empty);
}

TEST(CardDesignEdits, ReadingsFollowTheFirstBlockOfEachRole)
{
    // The custom block in front shows that the role picks the block, not the index. The second
    // postText block has another colour and corner, so reading it by mistake would fail both words
    // expectations.
    CardDesign design;
    design.blocks = { blockOf(CardBlockRole::custom, 0xFF000001),
        blockOf(CardBlockRole::postText, 0xCC102030, CardAnchor::bottomRight),
        blockOf(CardBlockRole::postText, 0xFF000002, CardAnchor::topLeft),
        blockOf(CardBlockRole::handle, 0x80FFFFFF, CardAnchor::topCenter) };
    // A hidden block still counts as the first of its role: the readings below come from block 1
    // although it isn't visible.
    design.blocks[1].visible = false;
    EXPECT_EQ(Edits::wordsColor(design), 0xCC102030);
    // Only the row of the anchor is read for the words, so bottomRight gives bottom and the column
    // is lost. The handle's position keeps both.
    EXPECT_EQ(Edits::wordsPosition(design), TextCardTextPosition::bottom);
    EXPECT_EQ(Edits::handlePosition(design), TextCardHandlePosition::topCenter);
    EXPECT_EQ(Edits::handleColor(design), 0x80FFFFFF);

    struct Case {
        CardAnchor anchor;
        std::optional<TextCardHandlePosition> position;
    };
    // The handle has no position for the middle row, so those three anchors read as an empty
    // optional rather than as the nearest corner.
    const Case cases[] = {
        { CardAnchor::topLeft, TextCardHandlePosition::topLeft },
        { CardAnchor::topRight, TextCardHandlePosition::topRight },
        { CardAnchor::bottomLeft, TextCardHandlePosition::bottomLeft },
        { CardAnchor::bottomCenter, TextCardHandlePosition::bottomCenter },
        { CardAnchor::bottomRight, TextCardHandlePosition::bottomRight },
        { CardAnchor::centerLeft, std::nullopt },
        { CardAnchor::center, std::nullopt },
        { CardAnchor::centerRight, std::nullopt },
    };
    for (const auto& c : cases) {
        // Index 3 is the handle. withBlock returns a changed copy, so every case starts from the
        // same design and not from the anchor of the case before.
        const CardDesign moved
            = design.withBlock(3, [&](const CardTextBlock& b) { return b.copyWith({ .anchor = c.anchor }); });
        EXPECT_EQ(Edits::handlePosition(moved), c.position) << cardEnumText(c.anchor).toStdString();
    }

    CardDesign radial;
    // A gradient reads as its first colour and ignores the plain colour field. Once the kind is
    // image the plain colour is read, even though the gradient list is still filled.
    radial.background.kind = CardFillKind::radial;
    radial.background.colors = { 0xFF010203, 0xFF040506 };
    radial.background.color = 0xFF0000FF;
    EXPECT_EQ(Edits::cardColor(radial), 0xFF010203);
    radial.background.kind = CardFillKind::image;
    EXPECT_EQ(Edits::cardColor(radial), 0xFF0000FF);
}

TEST(CardDesignEdits, TheWordsColourCarriesToBlocksOfTheSameColourKeepingEachAlpha)
{
    CardDesign design;
    design.blocks = { blockOf(CardBlockRole::postText, 0xCCFFFFFF), blockOf(CardBlockRole::handle, 0x9EFFFFFF),
        blockOf(CardBlockRole::signature, 0xFF000000), blockOf(CardBlockRole::custom, 0x10FFFFFF) };
    // Colours match on their lower 24 bits alone: the words, handle and custom block share FFFFFF
    // under three alphas and all turn 102080, while the black signature stays. The given alpha
    // 0x80 is dropped, so 0x9EFFFFFF becomes 0x9E102080.
    const CardDesign blue = Edits::withWordsColor(design, 0x80102080);
    ASSERT_EQ(blue.blocks.size(), 4);
    EXPECT_EQ(blue.blocks[0].color, 0xCC102080);
    EXPECT_EQ(blue.blocks[1].color, 0x9E102080);
    EXPECT_EQ(blue.blocks[2].color, 0xFF000000);
    EXPECT_EQ(blue.blocks[3].color, 0x10102080);
    EXPECT_EQ(blue.blocks[1].role, CardBlockRole::handle);
    // The input stays as it was.
    EXPECT_EQ(design.blocks[0].color, 0xCCFFFFFF);
}

TEST(CardDesignEdits, SizesSpacingAndMarginsAreClampedAndRounded)
{
    const CardDesign minimal = templateDesign("minimal");
    struct Case {
        double given;
        double want;
    };
    // 300 is held at 240, 80.5 rounds up to 81 and 100.4 down to 100. 23.5 ends at 24 by rounding
    // alone, so 80.5 is the plainer proof that halves go up.
    for (const auto& c : { Case { 23.5, 24 }, Case { 300, 240 }, Case { 80.5, 81 }, Case { 100.4, 100 } })
        EXPECT_EQ(Edits::wordsSize(Edits::withWordsSize(minimal, c.given)), c.want) << c.given;
    // Line heights keep two decimals and stay between 0.9 and 2.2. Such decimals have no exact
    // binary form, hence the comparison that tolerates the last few bits.
    for (const auto& c : { Case { 1.234, 1.23 }, Case { 3, 2.2 }, Case { 0.5, 0.9 } })
        EXPECT_DOUBLE_EQ(Edits::wordsLineHeight(Edits::withWordsLineHeight(minimal, c.given)), c.want) << c.given;
    for (const auto& c : { Case { 9, 14 }, Case { 100, 96 }, Case { 30.5, 31 } })
        EXPECT_EQ(Edits::handleSize(Edits::withHandleSize(minimal, c.given)), c.want) << c.given;
    // Here the design's own margin field is read, with limits of 24 and 240. The handle sizes
    // above run from 14 to 96.
    for (const auto& c : { Case { 10, 24 }, Case { 80.5, 81 }, Case { 999, 240 } })
        EXPECT_EQ(Edits::withMargin(minimal, c.given).margin, c.want) << c.given;
}

TEST(CardDesignEdits, HandleEditsMakeSureThereIsAHandle)
{
    const CardDesign sunset = templateDesign("sunset");
    // This template starts without a handle, so setting a colour has to add one. An alpha of zero
    // would leave the new handle invisible; it is raised to full, and 0x00123456 reads back as
    // 0xFF123456.
    const CardDesign transparent = Edits::withHandleColor(sunset, 0x00123456);
    EXPECT_EQ(Edits::handleColor(transparent), 0xFF123456);
    EXPECT_TRUE(transparent.placeHandle);

    // The handle takes the words' red, green and blue but has alpha 0x9E, so it stays fainter than
    // solid words of the same colour.
    const CardDesign likeWords = Edits::withHandleColorLikeWords(templateDesign("minimal"));
    EXPECT_EQ(Edits::handleColor(likeWords), 0x9E16141A);

    CardDesign bare;
    bare.blocks = { blockOf(CardBlockRole::postText, 0xFFFFFFFF) };
    // Automatic resolves to the bottom right when the handle is placed, and the alignment follows
    // the column of that anchor, so the text runs against the right edge.
    const CardDesign placed = Edits::withHandlePosition(bare, TextCardHandlePosition::automatic);
    ASSERT_EQ(placed.blocks.size(), 2);
    EXPECT_EQ(placed.blocks[1].role, CardBlockRole::handle);
    EXPECT_EQ(placed.blocks[1].anchor, CardAnchor::bottomRight);
    EXPECT_EQ(placed.blocks[1].alignment, TextCardAlignment::right);
    EXPECT_TRUE(placed.placeHandle);

    // The offsets and the cleared flag are set up so that the move has something to undo. Offsets
    // left at 0.3 and -0.2 would push the handle away from the position just chosen, so both
    // return to 0 and placeHandle is turned on again.
    CardDesign offset = Edits::withHandleBlock(bare).withBlock(
        1, [](const CardTextBlock& b) { return b.copyWith({ .offsetX = 0.3, .offsetY = -0.2 }); });
    offset.placeHandle = false;
    const CardDesign moved = Edits::withHandlePosition(offset, TextCardHandlePosition::topCenter);
    EXPECT_EQ(moved.blocks.size(), 2);
    EXPECT_EQ(moved.blocks[1].anchor, CardAnchor::topCenter);
    EXPECT_EQ(moved.blocks[1].offsetX, 0);
    EXPECT_EQ(moved.blocks[1].offsetY, 0);
    EXPECT_EQ(moved.blocks[1].alignment, TextCardAlignment::center);
    EXPECT_TRUE(moved.placeHandle);
}

TEST(CardDesignEdits, ANewHandleGoesWhereTheTemplateLeavesRoom)
{
    const CardDesign sunset = Edits::withHandleBlock(templateDesign("sunset"));
    // The new handle is appended, so last() finds it. Code that holds indexes of earlier blocks
    // can keep using them after the edit.
    const CardTextBlock handle = sunset.blocks.last();
    EXPECT_EQ(handle.role, CardBlockRole::handle);
    EXPECT_EQ(handle.anchor, CardAnchor::topLeft);
    EXPECT_EQ(handle.alignment, TextCardAlignment::left);
    EXPECT_EQ(handle.size, 28);
    EXPECT_EQ(handle.weight, 500);
    EXPECT_EQ(handle.maxLines, 1);
    EXPECT_EQ(handle.maxHeight, 0.4);
    EXPECT_EQ(handle.gapBefore, 20);
    EXPECT_EQ(handle.color, 0x9EFFFFFF);
    EXPECT_EQ(handle.shadowColor, 0x99000000);
    EXPECT_TRUE(sunset.placeHandle);

    struct Case {
        const char* id;
        CardAnchor anchor;
    };
    // The corner depends on the template, and these three each leave a different one free.
    for (const auto& c : { Case { "vinyl", CardAnchor::topRight }, Case { "gradientWave", CardAnchor::bottomLeft },
             Case { "neon", CardAnchor::bottomCenter } }) {
        EXPECT_EQ(Edits::withHandleBlock(templateDesign(c.id)).blocks.last().anchor, c.anchor) << c.id;
    }

    // "photoOverlay" without its handle and with its signature moved to the bottom right.
    CardDesign overlay = templateDesign("photoOverlay");
    // With the bottom right taken by the signature, the handle goes to the bottom left, and that
    // holds without a template id too, so the blocks themselves decide. Once the signature is
    // removed as well, the bottom right is free and is used.
    overlay.blocks.removeIf([](const CardTextBlock& b) { return b.role == CardBlockRole::handle; });
    for (auto& b : overlay.blocks) {
        if (b.role == CardBlockRole::signature)
            b.anchor = CardAnchor::bottomRight;
    }
    EXPECT_EQ(Edits::withHandleBlock(overlay).blocks.last().anchor, CardAnchor::bottomLeft);
    overlay.templateId.reset();
    EXPECT_EQ(Edits::withHandleBlock(overlay).blocks.last().anchor, CardAnchor::bottomLeft);
    overlay.blocks.removeIf([](const CardTextBlock& b) { return b.role == CardBlockRole::signature; });
    EXPECT_EQ(Edits::withHandleBlock(overlay).blocks.last().anchor, CardAnchor::bottomRight);

    // The words' font carries over, their custom font does not.
    CardDesign custom;
    // Solid green words give a handle of 0x9E00FF00: the same colour with the handle's own alpha.
    CardTextBlock words = blockOf(CardBlockRole::postText, 0xFF00FF00);
    words.font = TextCardFont::arial;
    words.customFont = CaptionFont { .family = QStringLiteral("Lora") };
    custom.blocks = { words };
    const CardTextBlock added = Edits::withHandleBlock(custom).blocks.last();
    EXPECT_EQ(added.font, TextCardFont::arial);
    EXPECT_FALSE(added.customFont);
    EXPECT_EQ(added.color, 0x9E00FF00);
}

TEST(CardDesignEdits, MovingTheWordsKeepsTheirColumnAndTakesTheTemplatesRoom)
{
    const CardDesign wave = templateDesign("gradientWave");
    // The words stay in the left column and only change row. Their vertical offset is cleared,
    // since it would shift them away from the new row, and their height limit becomes the
    // template's 0.7.
    const CardDesign moved = Edits::withWordsPosition(wave, TextCardTextPosition::bottom);
    const auto words = Edits::wordsBlock(moved);
    ASSERT_TRUE(words);
    EXPECT_EQ(words->anchor, CardAnchor::bottomLeft);
    EXPECT_EQ(words->offsetY, 0);
    EXPECT_EQ(words->maxHeight, 0.7);
    EXPECT_TRUE(moved.placeWords);

    // The template's room comes back after the block was given another.
    CardDesign squeezed = wave.withBlock(0, [](const CardTextBlock& b) {
        return b.copyWith({ .anchor = CardAnchor::centerRight, .offsetX = 0.1, .offsetY = 0.2, .maxHeight = 0.3 });
    });
    const CardDesign top = Edits::withWordsPosition(squeezed, TextCardTextPosition::top);
    EXPECT_EQ(top.blocks[0].anchor, CardAnchor::topRight);
    EXPECT_EQ(top.blocks[0].offsetX, 0.1);
    EXPECT_EQ(top.blocks[0].offsetY, 0);
    EXPECT_EQ(top.blocks[0].maxHeight, 0.7);

    // Without a template id, or with one that no template has, there is no room to look up, so the
    // block keeps its own 0.3.
    for (const auto& id : { std::optional<QString>(), std::optional<QString>(QStringLiteral("retired")) }) {
        squeezed.templateId = id;
        EXPECT_EQ(Edits::withWordsPosition(squeezed, TextCardTextPosition::center).blocks[0].maxHeight, 0.3);
    }
}

TEST(CardDesignEdits, TheCardColourMakesTheBackgroundSolidAndKeepsTheGradient)
{
    CardDesign radial;
    radial.background = CardBackground().copyWith({ .kind = CardFillKind::radial,
        .colors = QList<CardColor> { 0xFF111111, 0xFF222222, 0xFF333333 },
        .grain = 0.2 });
    // The given alpha of 0 is raised to full, because the card's colour has nothing behind it to
    // show through.
    const CardDesign solid = Edits::withCardColor(radial, 0x00ABCDEF);
    EXPECT_EQ(solid.background.kind, CardFillKind::solid);
    EXPECT_EQ(Edits::cardColor(solid), 0xFFABCDEF);
    EXPECT_EQ(solid.background.grain, 0.2);
    // Putting back just the kind and the plain colour must give the first background again, which
    // proves that the gradient colours and the other fields came through the edit untouched.
    EXPECT_EQ(solid.background.copyWith({ .kind = CardFillKind::radial, .color = radial.background.color }),
        radial.background);
}

TEST(CardDesignEdits, AHandleIsAddedOnlyWhenOneIsGivenAndMissing)
{
    const CardDesign sunset = templateDesign("sunset");
    // No value means that no handle is wanted, while an empty string counts as given and adds the
    // block. Callers must keep the two apart.
    EXPECT_EQ(designWithHandle(sunset, std::nullopt), sunset);
    EXPECT_EQ(designWithHandle(sunset, QString()).blocks.size(), sunset.blocks.size() + 1);
    const CardDesign minimal = templateDesign("minimal");
    EXPECT_EQ(designWithHandle(minimal, QStringLiteral("@me")), minimal);
    // Hidden blocks count as present, so a handle that was switched off isn't added a second time.
    CardDesign hidden = minimal;
    for (auto& b : hidden.blocks)
        b.visible = false;
    EXPECT_EQ(designWithHandle(hidden, QStringLiteral("@me")), hidden);
}

TEST(CardDesignEdits, HandlePositionsAndColumnsMapToAnchorsAndAlignments)
{
    EXPECT_EQ(cardAnchorOfHandlePosition(TextCardHandlePosition::automatic), CardAnchor::bottomRight);
    EXPECT_EQ(cardAnchorOfHandlePosition(TextCardHandlePosition::topLeft), CardAnchor::topLeft);
    EXPECT_EQ(cardAnchorOfHandlePosition(TextCardHandlePosition::bottomCenter), CardAnchor::bottomCenter);
    // The alignment comes from the column alone; the three anchors here lie in three different
    // rows.
    EXPECT_EQ(cardAlignmentAt(CardAnchor::centerLeft), TextCardAlignment::left);
    EXPECT_EQ(cardAlignmentAt(CardAnchor::bottomCenter), TextCardAlignment::center);
    EXPECT_EQ(cardAlignmentAt(CardAnchor::topRight), TextCardAlignment::right);
}

} // namespace card_design_edits_tests
} // namespace pelmora
