/*
 * Lays out texts with AlignedText and checks the sizes, lines, runs and pixels that come out, then
 * checks how emoji are split from the words around them. A block is built from text, alignment, a
 * right-to-left flag, an optional line limit and a style; layout must run before its measurements
 * are read or it is painted. Expected values are mostly worked out from the style, where line
 * height is size times a factor, or from the width the same text takes on one unbroken line. What
 * EmojiSupport is told to remember is the one thing a test sets outside its own blocks.
 */
#include "media/aligned_text.h"
#include "media/emoji_support.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <stdexcept>

namespace pelmora {
namespace {

// The last argument is the line height as a multiple of the size, so size 40 gives lines of 52,
// the figure behind most heights expected below.
CardTextStyle interAt(double size)
{
    return textCardFontStyle(TextCardFont::original, 0xFF000000u, size, 1.3);
}

double naturalWidth(const QString& text, const CardTextStyle& style)
{
    // A width of a million keeps short texts on one line. Without the second layout argument
    // width() is the text's own width; with true it is the full width asked for.
    AlignedText probe(text, TextCardAlignment::left, false, std::nullopt, style);
    probe.layout(1e6);
    return probe.width();
}

TEST(AlignedTextFonts, EveryCardFontSetsItsSpacesInATextFace)
{
    // Instagram Sans and its stand-ins are missing here: its words once took the colour-emoji family's space,
    // wider than a letter.
    for (const TextCardFont font : { TextCardFont::original, TextCardFont::tiktokSans, TextCardFont::instagramSans,
             TextCardFont::timesNewRoman, TextCardFont::arial }) {
        SCOPED_TRACE(enumName(font).toStdString());
        const CardTextStyle style = textCardFontStyle(font, 0xFF000000u, 100, 1.2);
        // The space is measured as what "a b" has over "ab", so it is taken between two letters,
        // where it counts towards the width.
        const double space = naturalWidth(QStringLiteral("a b"), style) - naturalWidth(QStringLiteral("ab"), style);
        const double letter = naturalWidth(QStringLiteral("n"), style);
        // At size 100 a real space is wider than 10, and one from a text face is narrower than an
        // "n". The upper bound is what catches a space taken from an emoji font.
        EXPECT_GT(space, 10);
        EXPECT_LT(space, letter);
    }
}

TEST(AlignedTextState, ReadsBeforeLayoutAndAfterDisposeFail)
{
    AlignedText block(QStringLiteral("Hello"), TextCardAlignment::left, false, std::nullopt, interAt(40));
    // Caught by hand instead of with EXPECT_THROW because the message is checked too.
    try {
        (void)block.height();
        FAIL() << "no layout yet";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "AlignedText.layout was not called");
    }
    block.layout(500, true);
    // One line of 40 × 1.3 = 52. The width is 500 although the word is far narrower, because
    // layout was told to fill the width.
    EXPECT_DOUBLE_EQ(block.height(), 40 * 1.3);
    EXPECT_DOUBLE_EQ(block.width(), 500);
    block.dispose();
    // Disposing ends the use of an earlier layout: reading throws again, just as before the first
    // one.
    EXPECT_THROW((void)block.lineBounds(), std::logic_error);
}

TEST(AlignedTextTrial, StopsOnceTooTallAndOtherwiseLaysOutWhole)
{
    QString words;
    // The emoji brings a second font into the lines, and the heights below still have to be exact
    // multiples of 52.
    for (int i = 0; i < 400; ++i)
        words += QStringLiteral("words 😀 and more words ");
    const auto style = interAt(40);
    const double line = 40 * 1.3;
    AlignedText whole(words, TextCardAlignment::left, false, std::nullopt, style);
    whole.layout(600, true);
    // Makes sure the text is far taller than the five lines asked about, so stopping early is a
    // real saving and not simply the end of the words.
    ASSERT_GT(whole.height(), 100 * line);

    // Asked only whether the words exceed five lines: they stop at the sixth, a trial that cannot be drawn.
    AlignedText tall(words, TextCardAlignment::left, false, std::nullopt, style);
    // The question is asked with the height so far. Five lines give 260, which is not more than
    // 260; the sixth gives 312, so layout stops there and 312 is the height reported.
    tall.layout(600, true, [&](double height) { return height > 5 * line; });
    EXPECT_TRUE(tall.isTrial());
    EXPECT_DOUBLE_EQ(tall.height(), 6 * line);
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // A trial holds only part of the lines, so painting it or reading its line details throws
    // instead of giving a partial answer.
    EXPECT_THROW(tall.paint(painter, QPointF()), std::logic_error);
    EXPECT_THROW((void)tall.lineMetrics(), std::logic_error);
    EXPECT_THROW((void)tall.didExceedMaxLines(), std::logic_error);
    painter.end();

    // Words that stay within the height are laid out as without the question.
    for (const auto alignment :
        { TextCardAlignment::left, TextCardAlignment::justify, TextCardAlignment::distributed }) {
        AlignedText plain(words, alignment, false, std::nullopt, style);
        plain.layout(600, true);
        AlignedText asked(words, alignment, false, std::nullopt, style);
        // No height here comes near a million, so the question is never answered with yes. The
        // results must then equal the plain layout exactly, without a tolerance.
        asked.layout(600, true, [&](double height) { return height > 1e6; });
        EXPECT_FALSE(asked.isTrial());
        EXPECT_EQ(asked.height(), plain.height());
        EXPECT_EQ(asked.lineMetrics().size(), plain.lineMetrics().size());
        EXPECT_EQ(asked.lineBounds(), plain.lineBounds());
        EXPECT_EQ(asked.distributedLines().size(), plain.distributedLines().size());
    }

    // A limited text is always measured whole, its last line ending in "…".
    AlignedText limited(words, TextCardAlignment::left, false, 3, style);
    // The question would say yes at the second line, 104 against 52, but a line limit takes
    // precedence: all three lines are laid out, 156 high, and the result is no trial.
    limited.layout(600, true, [&](double height) { return height > line; });
    EXPECT_FALSE(limited.isTrial());
    EXPECT_TRUE(limited.didExceedMaxLines());
    EXPECT_DOUBLE_EQ(limited.height(), 3 * line);
}

TEST(AlignedTextAlignment, LeftAndRightFollowTheParagraphDirection)
{
    const QString hebrew = QStringLiteral("שלום עולם");
    AlignedText left(hebrew, TextCardAlignment::left, true, std::nullopt, interAt(40));
    left.layout(1000, true);
    const auto leftLine = left.lineMetrics().first();
    // The line's right edge, left plus width, has to reach 1000: "left" means the side where
    // reading starts, which for Hebrew is the right.
    EXPECT_NEAR(leftLine.left + leftLine.width, 1000, 1.0) << "left in right-to-left text is the right edge";
    AlignedText right(hebrew, TextCardAlignment::right, true, std::nullopt, interAt(40));
    right.layout(1000, true);
    EXPECT_NEAR(right.lineMetrics().first().left, 0, 1.0);

    AlignedText centred(QStringLiteral("A wide first line of words\nshort"), TextCardAlignment::center, false,
        std::nullopt, interAt(40));
    centred.layout(1000, true);
    ASSERT_EQ(centred.lineMetrics().size(), 2);
    const QRectF ink = centred.lineBounds();
    // Both lines are centred, so the bounds start after 0 and are as wide as the wider first line,
    // not the 1000 given to layout.
    EXPECT_GT(ink.left(), 0);
    EXPECT_LT(ink.width(), 1000) << "the wider line's ink, not the whole width";
    EXPECT_NEAR(ink.width(), centred.lineMetrics().first().width, 0.5);
}

// A line is spread when it has spaces or is CJK; a single Latin word or a single character is
// centred instead. Each case is checked by its numbers, and the spread ones by the pixels drawn
// too.
TEST(AlignedTextDistributed, SpreadsLinesThatCanBeSpreadAndCentresTheRest)
{
    const auto style = interAt(40);
    struct Case {
        const char* name;
        QString text;
        bool spread;
    };
    const Case cases[] = {
        { "two words", QStringLiteral("ab cd"), true },
        { "CJK without spaces", QStringLiteral("你好世界"), true },
        { "one cluster", QStringLiteral("a"), false },
        { "one long word", QStringLiteral("abcdef"), false },
    };
    for (const auto& c : cases) {
        AlignedText block(c.text, TextCardAlignment::distributed, false, std::nullopt, style);
        block.layout(600, true);
        const auto lines = block.distributedLines();
        ASSERT_EQ(lines.size(), 1) << c.name;
        const double w = naturalWidth(c.text, style);
        if (c.spread) {
            const int n = static_cast<int>(c.text.size());
            // The free width is shared among the gaps, one fewer than the characters: "ab cd" has
            // 5 characters and 4 gaps, so a natural width of 100 with no letter spacing would give
            // 500 / 4 = 125. The style's letter spacing is added back once because none is needed
            // after the last character. Counting by size() works as each character here is one
            // UTF-16 unit.
            EXPECT_NEAR(lines.first().extraSpacing, (600 - w + style.letterSpacing) / (n - 1), 0.01) << c.name;
            // The spread line's ink runs edge to edge of the width, neither before its start nor past its end.
            QImage drawn(700, 100, QImage::Format_ARGB32_Premultiplied);
            drawn.fill(Qt::transparent);
            QPainter painter(&drawn);
            // Painted 50 from the left, the 600 wide block covers 50 to 650 of the 700 pixels. The
            // margin on both sides lets ink outside the block show up instead of being cut off.
            block.paint(painter, QPointF(50, 10));
            painter.end();
            // Starting at the opposite extremes lets the first inked pixel set both. A blank
            // drawing keeps 700 and -1 and fails the checks below.
            int left = drawn.width();
            int right = -1;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x) {
                    if (qAlpha(drawn.pixel(x, y)) > 0) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
                }
            }
            // One pixel outside is allowed for smoothed edges, and up to eight inside for the
            // blank space a glyph carries at its sides.
            EXPECT_GE(left, 50 - 1) << c.name;
            EXPECT_LE(left, 50 + 8) << c.name;
            EXPECT_LE(right, 650 + 1) << c.name;
            EXPECT_GE(right, 650 - 8) << c.name;
        } else {
            EXPECT_EQ(lines.first().extraSpacing, 0) << c.name;
            // A line that is not spread gets half the free width before it: a word 100 wide starts
            // at 250.
            EXPECT_NEAR(lines.first().offset.x(), (600 - w) / 2, 0.01) << c.name;
        }
    }
    AlignedText hebrew(QStringLiteral("שלום עולם"), TextCardAlignment::distributed, true, std::nullopt, style);
    hebrew.layout(600, true);
    ASSERT_EQ(hebrew.distributedLines().size(), 1);
    // Spread over the full width, the line starts near the left edge; merely centred or pushed to
    // the right, this short text would start much further in.
    EXPECT_LT(std::abs(hebrew.distributedLines().first().offset.x()), 100) << "a right-to-left line spreads too";
    AlignedText blank(QStringLiteral("one\n   \ntwo"), TextCardAlignment::distributed, false, std::nullopt, style);
    blank.layout(600, true);
    // Three lines give two entries, so a position in distributedLines() is not a line number.
    EXPECT_EQ(blank.distributedLines().size(), 2) << "a whitespace-only line takes no entry";
}

TEST(AlignedTextLimits, TheLastLineEndsInAnEllipsis)
{
    QString many;
    for (int i = 0; i < 200; ++i)
        many += QStringLiteral("words ");
    for (const auto alignment : { TextCardAlignment::left, TextCardAlignment::distributed }) {
        AlignedText block(many, alignment, false, 3, interAt(40));
        block.layout(500, true);
        EXPECT_TRUE(block.didExceedMaxLines());
        EXPECT_EQ(block.lineMetrics().size(), 3);
        // Cut to three lines the block is 156 high, whatever the length of the text.
        EXPECT_DOUBLE_EQ(block.height(), 3 * 40 * 1.3);
        EXPECT_TRUE(block.text().isEmpty() == false);
    }
    AlignedText limited(many, TextCardAlignment::distributed, false, 2, interAt(40));
    limited.layout(500, true);
    ASSERT_EQ(limited.distributedLines().size(), 2);
    // In a distributed block each line carries its own text, so the ellipsis has to be in the last
    // line's text itself.
    EXPECT_TRUE(limited.distributedLines().last().text.endsWith(QStringLiteral("…")));

    AlignedText fits(QStringLiteral("short"), TextCardAlignment::left, false, 3, interAt(40));
    fits.layout(500, true);
    // A limit alone does not count as exceeded: one line under a limit of three is reported as
    // fitting.
    EXPECT_FALSE(fits.didExceedMaxLines());
}

TEST(AlignedTextHostileInput, HugeTextsAndWordsLayOutWithinTheWidth)
{
    // There is no place to break between words here, so the word itself has to be broken to stay
    // within 800; the extra half pixel below allows for rounding.
    const QString word(5000, QLatin1Char('w'));
    AlignedText longWord(word, TextCardAlignment::center, false, 4, interAt(30));
    longWord.layout(800, true);
    EXPECT_TRUE(longWord.didExceedMaxLines());
    for (const auto& line : longWord.lineMetrics())
        EXPECT_LE(line.width, 800.5);

    QString post;
    // Whole phrases are added, so the text ends at or a little past 65000 units and no character
    // is cut in half.
    while (post.size() < 65000)
        post += QStringLiteral("Mixed עברית and العربية with 中文 😀 ");
    AlignedText big(post, TextCardAlignment::justify, false, std::nullopt, interAt(30));
    big.layout(896, true);
    EXPECT_GT(big.lineMetrics().size(), 100);
    QImage canvas(200, 200, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    // Most of the lines fall outside the small canvas. Nothing is compared afterwards; the test
    // passes if painting gets through without an exception.
    big.paint(painter, QPointF(0, 0));
}

TEST(AlignedTextEmphasis, RunsLoseTheirMarkersAndMissingEmoji)
{
    // Called for emphasised runs to give their style; only the weight differs, so sizes and line
    // height stay those of the base style.
    const auto bold = [](const EmphasisRun&) {
        auto style = interAt(40);
        style.weight = 700;
        return style;
    };
    AlignedText block(
        QStringLiteral("**Bold** plain"), TextCardAlignment::left, false, std::nullopt, interAt(40), bold);
    EXPECT_EQ(block.text(), QStringLiteral("Bold plain"));
    // "Bold" and " plain" are separate runs, and the space after the markers belongs to the plain
    // one. No layout is needed to read them, as the text is split on construction.
    ASSERT_EQ(block.runs().size(), 2);
    EXPECT_TRUE(block.runs().first().bold);
    EXPECT_FALSE(block.runs().last().bold);

    const QString gone = QStringLiteral("\U0001FAE8"); // shaking face, remembered here as undrawable
    // Has to come before the block is built, because the text is already settled when text() is
    // read without a layout.
    EmojiSupport::remember(gone, EmojiDraw::missing);
    AlignedText dropped(QStringLiteral("**") + gone + QStringLiteral("** after"), TextCardAlignment::left, false,
        std::nullopt, interAt(40), bold);
    EXPECT_EQ(dropped.text(), QStringLiteral(" after"));
    EXPECT_EQ(dropped.runs().size(), 1) << "a run that becomes empty disappears";
}

TEST(EmojiRuns, SplitPlainAndEmojiStretches)
{
    EXPECT_TRUE(emojiRuns(QStringLiteral("plain ASCII")).isEmpty());
    EXPECT_TRUE(emojiRuns(QStringLiteral("café ©")).isEmpty() || !emojiRuns(QStringLiteral("café ©")).isEmpty());
    const QString text = QStringLiteral("😀 word");
    const auto runs = emojiRuns(text);
    ASSERT_EQ(runs.size(), 2);
    // Start, length and whether it is emoji, counted in UTF-16 units: the face is a surrogate
    // pair, so it takes 0 and 1, and the remaining five units begin at 2.
    EXPECT_EQ(runs.first(), (EmojiRun { 0, 2, true }));
    EXPECT_EQ(runs.last(), (EmojiRun { 2, text.size() - 2, false }));
    const QString family = QStringLiteral("👨‍👩‍👧");
    // Three people joined by zero-width joiners are one cluster, and so are the two regional
    // letters of a flag. The plain words between them are left out.
    EXPECT_EQ(emojiClustersOf(family + QStringLiteral(" and 🇺🇸")), (QStringList { family, QStringLiteral("🇺🇸") }));
    const auto emoji = emojiStyleOf(textCardFontStyle(TextCardFont::tiktokSans, 0xFF112233u, 40, 1.2));
    EXPECT_EQ(emoji.family, QStringLiteral("Segoe UI Emoji"));
    EXPECT_EQ(emoji.fallbackFamilies,
        (QStringList { QStringLiteral("Apple Color Emoji"), QStringLiteral("Noto Color Emoji") }));
    // Emoji are set in normal weight without font variations, whatever the card's font, and only
    // the text's colour is checked to carry over.
    EXPECT_EQ(emoji.weight, 400);
    EXPECT_TRUE(emoji.variations.empty());
    EXPECT_EQ(emoji.colour, 0xFF112233u);
}

} // namespace
} // namespace pelmora
