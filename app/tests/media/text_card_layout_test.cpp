/*
 * Checks the arithmetic that lays out a text card, without drawing anything: the area left for
 * words, the panel, the words colour, the font size and the final position of the block. Most
 * cards are 1080 wide, where one layout unit u is one pixel, so expected values read as plain sums
 * of margins. The fitting tests pass in small measuring objects instead of a real text layout;
 * these return predictable heights and record each call, which lets the tests check the search
 * itself as well as its result.
 */
#include "media/text_card_layout.h"

#include <gtest/gtest.h>

#include <QString>

#include <cmath>
#include <vector>

namespace pelmora {
namespace {

// The words area lies between margins of 92 on each side, which gives 1080 − 184 = 896 across. Its
// bottom depends on what is shown below: 936 − 100 = 836 when branded, 936 − 40 = 896 above a
// footer handle, otherwise 1080 − 92 = 988. Branding also pushes the top down by 14.
TEST(TextCardGeometry, TheWorkedCardsEndTheirWordsWhereExpected)
{
    struct Case {
        const char* name;
        bool branded;
        std::optional<QString> handle;
        double footerY;
        double bottom;
        double top;
        double areaW;
    };
    const Case cases[] = {
        { "branded, no handle: 100u above the footer", true, std::nullopt, 936, 836, 14 + 92, 896 },
        { "unbranded with a footer handle: 40u above", false, QStringLiteral("@ada"), 936, 896, 92, 896 },
        { "unbranded without one: the bottom margin", false, std::nullopt, 936, 1080 - 92, 92, 896 },
        { "an empty handle text shows nothing", false, QStringLiteral("  "), 936, 1080 - 92, 92, 896 },
    };
    for (const auto& c : cases) {
        // The footer keeps its place at 936 in each case, even when nothing is shown there; only
        // the bottom of the words area moves.
        const auto g = textCardGeometry(TextCardStyle {}, c.branded, c.handle, QSizeF(1080, 1080), {}, 0xFFFFFFFFu);
        EXPECT_DOUBLE_EQ(g.footerY, c.footerY) << c.name;
        EXPECT_DOUBLE_EQ(g.bottom, c.bottom) << c.name;
        EXPECT_DOUBLE_EQ(g.top, c.top) << c.name;
        EXPECT_DOUBLE_EQ(g.areaW, c.areaW) << c.name;
    }
}

TEST(TextCardGeometry, HandlesGoWhereTheStyleSays)
{
    const auto top = TextCardStyle {}.copyWith({ .handlePosition = TextCardHandlePosition::topCenter });
    // The insets are left, top, right and bottom, and they add to the margins instead of replacing
    // them: the top is 92 + 220 = 312 and the width 1080 − 184 − 120 = 776.
    const auto g
        = textCardGeometry(top, false, QStringLiteral("@ada"), QSizeF(1080, 1920), { 0, 220, 120, 360 }, 0xFF000000u);
    EXPECT_TRUE(g.handleOnTop);
    EXPECT_TRUE(g.by.isEmpty());
    EXPECT_DOUBLE_EQ(g.top, 92 + 220);
    EXPECT_DOUBLE_EQ(g.areaW, 1080 - 184 - 120);
    EXPECT_DOUBLE_EQ(g.bottom, 1920 - 92 - 360) << "no footer handle: the bottom margin above the safe area";
    // 0.62 × 255 = 158.1, which is 0x9E; the rest is the black words colour passed in.
    EXPECT_EQ(g.handleColour, 0x9E000000u) << "the words colour at 62 %";
    // A handle of blanks counts as none, so the style's position must not reserve room for it at
    // the top.
    EXPECT_FALSE(textCardGeometry(top, false, QStringLiteral(" "), QSizeF(1080, 1080), {}, 0).handleOnTop);
    // The style's own text replaces the account's handle, and its colour has no alpha byte, so
    // 0x00FF00 must come out opaque as 0xFF00FF00. The text is only a replacement: without an
    // account handle nothing is shown.
    const auto own = TextCardStyle {}.copyWith({ .handle = QStringLiteral("Ada L."), .handleColor = 0x00FF00 });
    const auto shown = textCardGeometry(own, true, QStringLiteral("@ada"), QSizeF(1080, 1080), {}, 0);
    EXPECT_EQ(shown.handle, QStringLiteral("Ada L."));
    EXPECT_EQ(shown.corner, TextCardHandlePosition::bottomRight);
    EXPECT_EQ(shown.handleColour, 0xFF00FF00u);
    EXPECT_TRUE(textCardGeometry(own, true, std::nullopt, QSizeF(1080, 1080), {}, 0).handle.isEmpty())
        << "no account handle shows no handle at all";
}

TEST(TextCardPanels, QuoteCardsAndShapesBecomePanels)
{
    EXPECT_FALSE(textCardPanel(TextCardStyle {}, {}, QSizeF(1080, 1920)));
    const auto quote
        = textCardPanel(TextCardStyle {}.copyWith({ .layout = TextCardLayout::panel }), {}, QSizeF(1080, 1080));
    ASSERT_TRUE(quote);
    // The panel keeps 46 free on each side: 1080 − 92 = 988. Its corner radius follows the panel's
    // own width, 40 for every 1080.
    EXPECT_EQ(quote->rect, QRectF(46, 46, 988, 988));
    EXPECT_NEAR(quote->radius, 36.6, 0.05);
    EXPECT_DOUBLE_EQ(quote->radius, 988.0 * 40 / 1080);

    const auto square
        = textCardPanel(TextCardStyle {}.copyWith({ .shape = TextCardShape::square }), {}, QSizeF(1080, 1920));
    ASSERT_TRUE(square);
    // With 40 free at each side the square is 1000 wide, and centring it on 960 puts its top at
    // 460.
    EXPECT_EQ(square->rect, QRectF(40, 960 - 500, 1000, 1000)) << "a centred square";
    EXPECT_EQ(square->radius, 0);
    // A square on a card that is already square gives no panel, as there is nothing to set apart.
    EXPECT_FALSE(textCardPanel(TextCardStyle {}.copyWith({ .shape = TextCardShape::square }), {}, QSizeF(1080, 1080)));
    // An empty card has no proportions to compare, so the answer is no panel.
    EXPECT_FALSE(textCardPanel(TextCardStyle {}.copyWith({ .shape = TextCardShape::wide }), {}, QSizeF(0, 0)));
    const auto huge
        = textCardPanel(TextCardStyle {}.copyWith({ .shape = TextCardShape::wide }), {}, QSizeF(20000, 20000));
    ASSERT_TRUE(huge);
    EXPECT_NEAR(huge->rect.width() / huge->rect.height(), 1.91, 1e-9);
}

// Pins who decides, strongest first: the style's own colour, then the backdrop's tone, then the
// theme. Without a named colour the tone compares its two numbers: 0.3 is below 0.35 and takes
// white words even in the light theme, while 0.9 takes black ones even in the dark theme.
TEST(TextCardForeground, FollowsThePhotoTheThemeOrTheStyle)
{
    const TextCardStyle plain;
    EXPECT_EQ(textCardForeground(TextCardTheme::dark, plain, std::nullopt), 0xFFFFFFFFu);
    EXPECT_EQ(textCardForeground(TextCardTheme::light, plain, std::nullopt), 0xFF000000u);
    EXPECT_EQ(textCardForeground(TextCardTheme::light, plain, BackdropTone { {}, 0.3, 0.35 }), 0xFFFFFFFFu);
    EXPECT_EQ(textCardForeground(TextCardTheme::dark, plain, BackdropTone { {}, 0.9, 0.35 }), 0xFF000000u);
    EXPECT_EQ(
        textCardForeground(TextCardTheme::dark, plain, BackdropTone { TextCardTextColor::black, 0, 0 }), 0xFF000000u);
    // The style's colour is given without alpha and must come back opaque, even with a backdrop
    // present.
    EXPECT_EQ(textCardForeground(TextCardTheme::dark, plain.copyWith({ .textColor = 0xFF0000 }), BackdropTone {}),
        0xFFFF0000u);
}

// Words of a fixed number of lines at any size, as a stand-in for the text layout.
struct LinesOfWords {
    int lines;
    double lineSpacing = 1.3;
    // Records the size and line limit of each call in order. The tests hand the object over
    // through std::ref, because a copy would keep the calls to itself and leave this list empty.
    std::vector<std::pair<double, std::optional<int>>> calls {};
    // The room is accepted and ignored, so this measure reports the full height even when it
    // overflows.
    double operator()(double size, std::optional<int> limit, const std::optional<WordsRoom>& = std::nullopt)
    {
        calls.emplace_back(size, limit);
        return (limit ? std::min(*limit, lines) : lines) * size * lineSpacing;
    }
};

TEST(TextCardFitting, ShrinksFrom104To30AndCutsWhatStillDoesNotFit)
{
    LinesOfWords sixty { 60 };
    const auto fit = fitTextCardWords(1, 836 - 106, TextCardStyle {}, std::ref(sixty), {});
    EXPECT_EQ(fit.fitted, 30);
    EXPECT_EQ(fit.fs, 30);
    ASSERT_TRUE(fit.lineLimit);
    // A line at size 30 is 30 × 1.3 = 39 high, so 18 lines take 702 of the 730 available and a
    // nineteenth would need 741.
    EXPECT_EQ(*fit.lineLimit, static_cast<int>(std::floor(730 / 39.0)));
    // Steps of 4 run from 104 to 32, which is 19 sizes. The next step would be 28, so the floor of
    // 30 is tried as the twentieth, and the extra call lays the words out again with the limit.
    EXPECT_EQ(sixty.calls.size(), 21u) << "20 sizes from 104 to 30, then one limited layout";
    EXPECT_EQ(sixty.calls.front().first, 104);
    EXPECT_EQ(sixty.calls.at(18).first, 32);
    EXPECT_EQ(sixty.calls.back(), (std::pair<double, std::optional<int>> { 30, fit.lineLimit }));

    LinesOfWords one { 1 };
    const auto roomy = fitTextCardWords(1, 730, TextCardStyle {}, std::ref(one), {});
    EXPECT_EQ(roomy.fitted, 104);
    EXPECT_FALSE(roomy.lineLimit);
    // One line at 104 is 135.2 high and fits at once, so no smaller size may be measured.
    EXPECT_EQ(one.calls.size(), 1u);
}

TEST(TextCardFitting, TheStyleFactorScalesOnlyWhereItFits)
{
    LinesOfWords one { 1 };
    const auto half = fitTextCardWords(1, 730, TextCardStyle {}.copyWith({ .textSize = 0.5 }), std::ref(one), {});
    EXPECT_EQ(half.fitted, 104);
    EXPECT_EQ(half.fs, 52) << "half even though larger words would fit";

    // Four lines at 104 take 540.8, but the doubled size of 208 would take 1081.6. The size must
    // then come down to the largest step that fits: 140 takes 728, and 144 would take 748.8.
    LinesOfWords four { 4 };
    const auto grown = fitTextCardWords(1, 730, TextCardStyle {}.copyWith({ .textSize = 2 }), std::ref(four), {});
    EXPECT_EQ(grown.fitted, 104);
    EXPECT_LE(grown.fs * 4 * 1.3, 730);
    EXPECT_GT((grown.fs + 4) * 4 * 1.3, 730);

    // Ten lines already need shrinking to 56, where they take 728 of 730. There is no room left to
    // grow, so a factor of 2 changes nothing.
    LinesOfWords ten { 10 };
    const auto capped = fitTextCardWords(1, 730, TextCardStyle {}.copyWith({ .textSize = 2 }), std::ref(ten), {});
    EXPECT_EQ(capped.fs, capped.fitted) << "never below the fitted size";
}

TEST(TextCardFitting, TheAttributionIsReservedOncePerSize)
{
    LinesOfWords two { 2 };
    int measured = 0;
    // Counts its calls, so the test can demand one attribution measurement for each layout of the
    // words; its height varies with the size and cannot be measured once up front.
    const auto attribution = [&](double size) {
        ++measured;
        return size * 1.25;
    };
    const auto fit = fitTextCardWords(1, 300, TextCardStyle {}, std::ref(two), attribution);
    // 2 × 1.3 s + 1.25 s + 0.8 s = 4.65 s fits 300 at s ≤ 64.5.
    EXPECT_EQ(fit.fitted, 64);
    // The gap belongs to the size finally chosen. At 64 the whole block takes 297.6; at 68 it
    // would take 316.2.
    EXPECT_DOUBLE_EQ(fit.gap, 0.8 * 64);
    EXPECT_EQ(measured, static_cast<int>(two.calls.size()));
}

// Words that wrap like text: a line holds width / (0.55 × size) characters; laid out line by line, and,
// when `stops`, only until the room says they overflow, as the card's text layout does.
struct WrappingWords {
    int characters;
    double width;
    bool stops;
    std::vector<std::pair<double, std::optional<int>>> calls {};
    // True when the latest call broke off early, so that its height covers only part of the words.
    // Such a height can rule a size out but must not be used to place the words.
    bool lastWasTrial = false;
    double operator()(double size, std::optional<int> limit, const std::optional<WordsRoom>& room)
    {
        calls.emplace_back(size, limit);
        // At least one character a line, since a very large size would otherwise give 0 and a
        // division by zero below. At width 900 and size 104 this is 900 / 57.2, so 15 characters.
        const int perLine = std::max(1, static_cast<int>(width / (0.55 * size)));
        // Division rounded up, so a partly filled last line counts: 90 characters at 15 a line
        // make 6 lines, and 91 make 7.
        int lines = (characters + perLine - 1) / perLine;
        if (limit)
            lines = std::min(lines, *limit);
        double height = 0;
        lastWasTrial = false;
        for (int i = 0; i < lines; ++i) {
            height += size * 1.3;
            // The line that overflows is already part of the height, so the caller receives a
            // value that is too tall and rejects the size.
            if (stops && room && room->overflows(height)) {
                lastWasTrial = true;
                break;
            }
        }
        return height;
    }
};

TEST(TextCardFitting, StoppingAtTheFirstOverflowingLineChoosesAsAWholeLayoutDoes)
{
    int compared = 0;
    for (const int characters : { 1, 12, 90, 400, 1'000, 10'000 }) {
        for (const double factor : { 0.5, 1.0, 1.5, 2.0 }) {
            for (const bool attributed : { false, true }) {
                for (const double u : { 1.0, 1.25, 0.6 }) {
                    const auto style = TextCardStyle {}.copyWith({ .textSize = factor });
                    // An empty function means no attribution; the other one is two lines high at
                    // any size.
                    const AttributionMeasure attribution
                        = attributed ? AttributionMeasure([](double s) { return 2 * 1.25 * s; }) : AttributionMeasure();
                    const double available = 730 * u;
                    // Both objects get the same words and width and differ only in whether they
                    // stop early, so any difference in the result comes from stopping. Width and
                    // room grow with u together.
                    WrappingWords whole { characters, 900 * u, false };
                    WrappingWords stopping { characters, 900 * u, true };
                    const auto before = fitTextCardWords(u, available, style, std::ref(whole), attribution);
                    const auto after = fitTextCardWords(u, available, style, std::ref(stopping), attribution);
                    const auto name = QStringLiteral("%1 characters at %2, u %3%4")
                                          .arg(characters)
                                          .arg(factor)
                                          .arg(u)
                                          .arg(attributed ? QStringLiteral(", attributed") : QString())
                                          .toStdString();
                    EXPECT_EQ(after.fitted, before.fitted) << name;
                    EXPECT_EQ(after.fs, before.fs) << name;
                    EXPECT_EQ(after.gap, before.gap) << name;
                    EXPECT_EQ(after.lineLimit, before.lineLimit) << name;
                    // The same sizes and limits must be tried in the same order: stopping early
                    // may shorten a layout but never change the search.
                    EXPECT_EQ(stopping.calls, whole.calls) << name;
                    EXPECT_FALSE(stopping.lastWasTrial) << name << ": the fit ended on a partial layout";
                    ++compared;
                }
            }
        }
    }
    // 144 combinations, counted so that a loop that is skipped cannot let the test pass unnoticed.
    EXPECT_EQ(compared, 6 * 4 * 2 * 3);
}

TEST(TextCardPlacement, PositionsTheBlockAndItsAttribution)
{
    const AttributionBox box { QSizeF(200, 40), false };
    // The block is 300 + 20 + 40 = 360 high in an area of 730, which leaves 370 spare. Without a
    // chosen position half of that, 185, goes above it; at the bottom all of it does.
    const auto middle = placeTextCardWords(92, 106, 896, 730, 300, 20, box, std::nullopt, TextCardAlignment::left);
    EXPECT_EQ(middle.height, 360);
    EXPECT_EQ(middle.words, QPointF(92, 106 + 185));
    EXPECT_EQ(*middle.attribution, QPointF(92, 106 + 185 + 320));
    const auto bottom
        = placeTextCardWords(92, 106, 896, 730, 300, 20, box, TextCardTextPosition::bottom, TextCardAlignment::center);
    EXPECT_EQ(bottom.words.y(), 106 + 370);
    // Centred in the area: (896 − 200) / 2 = 348.
    EXPECT_EQ(bottom.attribution->x(), 92 + 348);
    const auto rtl = placeTextCardWords(92, 106, 896, 730, 300, 20, AttributionBox { QSizeF(200, 40), true },
        TextCardTextPosition::top, TextCardAlignment::right);
    EXPECT_EQ(rtl.words.y(), 106);
    EXPECT_EQ(rtl.attribution->x(), 92) << "right alignment of right-to-left text is its start";
    // The same halving with a negative remainder: 100 + (50 − 150) / 2 = 50.
    const auto tall = placeTextCardWords(0, 100, 10, 50, 150, 0, std::nullopt, std::nullopt, TextCardAlignment::left);
    EXPECT_EQ(tall.words.y(), 50) << "a block taller than its area rises above it";
}

} // namespace
} // namespace pelmora
