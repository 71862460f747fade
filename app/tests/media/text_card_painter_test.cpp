/*
 * Checks what TextCardPainter::describe reports for whole cards, with real text layout behind it,
 * and how the painter chooses its text styles. Each card starts from wordsOnly, is changed through
 * its style, handle or alignment, and is described at a given size without being painted. The
 * fitted and drawn sizes are in layout units, while the font size and the rectangles are in the
 * card's pixels. Where a result depends on the font in use, the tests check bounds instead of
 * exact values.
 */
#include "media/text_card_painter.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Branding is switched off because it would move the top and bottom of the words area; without it
// the area on a 1080 square runs from 92 to 988 both ways.
TextCardInputs wordsOnly(QString text)
{
    TextCardInputs inputs;
    inputs.text = std::move(text);
    inputs.branded = false;
    return inputs;
}

TEST(TextCardDescribe, ShortWordsStartAt104AndLongOnesAreCutAt30)
{
    const auto roomy = TextCardPainter(wordsOnly(QStringLiteral("Hello there"))).describe(QSizeF(1080, 1080));
    EXPECT_EQ(roomy.fitted, 104);
    EXPECT_EQ(roomy.drawn, 104);
    EXPECT_FALSE(roomy.cut);
    EXPECT_FALSE(roomy.card);
    EXPECT_EQ(roomy.cardRadius, 0);
    EXPECT_EQ(roomy.words.left(), 92);
    EXPECT_DOUBLE_EQ(roomy.words.width(), 1080 - 184);

    // The line breaks are in the text itself, so it has at least 60 lines at any size and cannot
    // fit even at the smallest one.
    QStringList sixty;
    for (int i = 0; i < 60; ++i)
        sixty << QStringLiteral("line %1").arg(i);
    const auto cut = TextCardPainter(wordsOnly(sixty.join(QLatin1Char('\n')))).describe(QSizeF(1080, 1080));
    EXPECT_EQ(cut.fitted, 30);
    EXPECT_EQ(cut.drawn, 30);
    EXPECT_TRUE(cut.cut);
    EXPECT_LE(cut.words.bottom(), 1080 - 92 + 0.5);
    // The room is 896 high and a line at size 30 takes 39, so 22 whole lines remain of the 60.
    EXPECT_EQ(cut.lineMetrics.size(), static_cast<int>((1080 - 184) / (30 * 1.3)));
}

TEST(TextCardDescribe, TheStyleFactorHalvesOrGrowsWithinTheRoom)
{
    auto half = wordsOnly(QStringLiteral("Hi"));
    half.style = half.style.copyWith({ .textSize = 0.5 });
    const auto small = TextCardPainter(half).describe(QSizeF(1080, 1080));
    EXPECT_EQ(small.fitted, 104);
    EXPECT_EQ(small.drawn, 52);

    auto grow = wordsOnly(QStringLiteral("Hi"));
    grow.style = grow.style.copyWith({ .textSize = 2 });
    const auto big = TextCardPainter(grow).describe(QSizeF(1080, 1080));
    // How far two letters can grow depends on the font, so only the limits are checked: no smaller
    // than the fitted size and no taller than the area.
    EXPECT_GE(big.drawn, big.fitted);
    EXPECT_LE(big.words.height(), 1080 - 184 + 0.5);
}

TEST(TextCardDescribe, PanelsShiftTheLayoutIntoThem)
{
    auto quote = wordsOnly(QStringLiteral("A quote"));
    quote.style = quote.style.copyWith({ .layout = TextCardLayout::panel });
    const auto report = TextCardPainter(quote).describe(QSizeF(1080, 1080));
    ASSERT_TRUE(report.card);
    EXPECT_EQ(*report.card, QRectF(46, 46, 988, 988));
    EXPECT_NEAR(report.cardRadius, 36.6, 0.05);
    // Words placed against the card's margins instead of the panel's could stick out of it.
    EXPECT_TRUE(report.card->contains(report.words));

    auto square = wordsOnly(QStringLiteral("Story"));
    square.style = square.style.copyWith({ .shape = TextCardShape::square });
    const auto story = TextCardPainter(square).describe(QSizeF(1080, 1920));
    ASSERT_TRUE(story.card);
    EXPECT_EQ(story.card->center(), QPointF(540, 960));
    EXPECT_EQ(story.cardRadius, 0);
}

TEST(TextCardDescribe, AHandleOnTopMovesTheWordsDown)
{
    auto inputs = wordsOnly(QStringLiteral("Words"));
    inputs.handle = QStringLiteral("@ada");
    // With the words at the top, their upper edge is the start of the area, which makes any room
    // taken by the handle visible.
    inputs.style = inputs.style.copyWith(
        { .textPosition = TextCardTextPosition::top, .handlePosition = TextCardHandlePosition::topCenter });
    const auto top = TextCardPainter(inputs).describe(QSizeF(1080, 1080));
    EXPECT_GT(top.words.top(), 92 + 40) << "below the handle and 40u";
    // Blanks count as no handle, so the words return to the plain margin of 92.
    inputs.handle = QStringLiteral("  ");
    EXPECT_EQ(TextCardPainter(inputs).describe(QSizeF(1080, 1080)).words.top(), 92);
}

TEST(TextCardDescribe, AttributionsSitUnderTheWords)
{
    auto inputs = wordsOnly(QStringLiteral("To be or not to be"));
    inputs.alignment = TextCardAlignment::center;
    inputs.style = inputs.style.copyWith({ .attribution = QStringLiteral("Hamlet") });
    const auto report = TextCardPainter(inputs).describe(QSizeF(1080, 1080));
    ASSERT_TRUE(report.attribution);
    EXPECT_GT(report.attribution->top(), report.words.bottom());
    // The gap is 0.8 of the font size actually drawn, measured from the bottom of the words.
    EXPECT_NEAR(report.attribution->top() - report.words.bottom(), 0.8 * report.fontSize, 0.01);
}

TEST(TextCardDescribe, HostileCardsGiveAReportNeverACrash)
{
    const auto huge = TextCardPainter(wordsOnly(QStringLiteral("Big"))).describe(QSizeF(20000, 20000));
    // The fitted size does not depend on the card's scale; only the pixel size grows, here to 104
    // × 20000 / 1080, about 1926.
    EXPECT_EQ(huge.fitted, 104);
    EXPECT_NEAR(huge.fontSize, 104 * 20000 / 1080.0, 1e-6);
    // One word of 5000 letters offers no place to wrap, so it has to be broken inside the word to
    // stay within the right margin at 988.
    const auto word = TextCardPainter(wordsOnly(QString(5000, QLatin1Char('x')))).describe(QSizeF(1080, 1080));
    EXPECT_TRUE(word.cut);
    EXPECT_LE(word.lines.right(), 1080 - 92 + 0.5);
    QString post;
    // Whole phrases are appended, so the post ends slightly over 65000 characters. It mixes
    // writing directions and scripts to exercise font changes and reordering in a long text.
    while (post.size() < 65000)
        post += QStringLiteral("Mixed words, עברית and 中文 ");
    const auto longPost = TextCardPainter(wordsOnly(post)).describe(QSizeF(1080, 1080));
    EXPECT_TRUE(longPost.cut);
    EXPECT_EQ(longPost.fitted, 30);
    EXPECT_LE(longPost.words.bottom(), 1080 - 92 + 0.5);
    // Includes characters outside the 16-bit range and a family joined from several emoji, so one
    // visible sign spans many QChars.
    const auto emoji
        = TextCardPainter(wordsOnly(QStringLiteral("😀🎉👨‍👩‍👧"))).describe(QSizeF(1080, 1080));
    EXPECT_GT(emoji.words.height(), 0);
    auto rtl = wordsOnly(QStringLiteral("שלום עולם"));
    const auto hebrew = TextCardPainter(rtl).describe(QSizeF(1080, 1080));
    EXPECT_NEAR(hebrew.lines.right(), 1080 - 92, 1.0) << "right-to-left words start at the right";
    // A 10-pixel card makes one unit less than a hundredth of a pixel, so the font size may come
    // out tiny but must not be negative.
    const auto tiny = TextCardPainter(wordsOnly(QStringLiteral("x"))).describe(QSizeF(10, 10));
    EXPECT_GE(tiny.fontSize, 0);
}

TEST(TextCardEmphasis, BoldGoesOneWeightStepUp)
{
    struct Case {
        int weight;
        int bold;
    };
    // The expected weights follow one rule: add 200, but never end below 700. So 400 gives 700
    // instead of 600, and 700 gives 900.
    for (const auto c : { Case { 400, 700 }, Case { 500, 700 }, Case { 600, 800 }, Case { 700, 900 } }) {
        CardTextStyle style;
        style.weight = c.weight;
        // A variable font takes its thickness from the wght axis, so that value has to move
        // together with the weight; the second axis is there to show that it is left alone.
        style.variations = { FontVariation { QStringLiteral("wght"), static_cast<double>(c.weight) },
            FontVariation { QStringLiteral("wdth"), 90 } };
        EmphasisRun run;
        run.bold = true;
        const auto out = TextCardPainter::emphasised(style, run);
        EXPECT_EQ(out.weight, c.bold) << c.weight;
        EXPECT_EQ(out.variations.front().value, c.bold) << c.weight;
        EXPECT_EQ(out.variations.back().value, 90) << "other axes kept";
    }
    EmphasisRun italic;
    italic.italic = true;
    EXPECT_TRUE(TextCardPainter::emphasised(CardTextStyle {}, italic).italic);
    auto quote = wordsOnly(QStringLiteral("x"));
    quote.style = quote.style.copyWith({ .layout = TextCardLayout::panel });
    // Words on a panel are set lighter than those placed straight on the card, 400 against 600.
    EXPECT_EQ(TextCardPainter(quote).wordsStyle(0, 40).weight, 400);
    EXPECT_EQ(TextCardPainter(wordsOnly(QStringLiteral("x"))).wordsStyle(0, 40).weight, 600);
}

} // namespace
} // namespace pelmora
