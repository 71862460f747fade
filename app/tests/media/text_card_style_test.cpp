/*
 * Pins down the value side of text cards: what the font, shape, position and theme enumerations
 * resolve to, and how a style is read, changed, compared and written. The code under test works on
 * plain values, without storage or drawing. A style takes input in two ways, from JSON through
 * fromJson and from edits through copyWith, and both bring a text size that is too large down to 2
 * and make colours opaque. Equality covers the whole style, so a test can compare against one
 * expected value instead of going field by field.
 */
#include "media/text_card_enums.h"
#include "media/text_card_style.h"

#include <gtest/gtest.h>

namespace pelmora {

// GoogleTest finds this overload through the argument's type, so it stands outside the unnamed
// namespace below. With it a failed comparison prints the style as text instead of raw bytes.
void PrintTo(const TextCardStyle& style, std::ostream* os)
{
    *os << style.toString().toStdString();
}

namespace {

TEST(TextCardEnumerations, FontsResolveMarkAndStyleAsTheCardNeeds)
{
    // The platform font is a placeholder that the network's id settles. YouTube gets the original
    // font here, and a font picked by name, such as arial, stays whatever the network is.
    EXPECT_EQ(resolvedTextCardFont(TextCardFont::platform, QStringLiteral("tiktok")), TextCardFont::tiktokSans);
    EXPECT_EQ(resolvedTextCardFont(TextCardFont::platform, QStringLiteral("instagram")), TextCardFont::instagramSans);
    EXPECT_EQ(resolvedTextCardFont(TextCardFont::platform, QStringLiteral("youtube")), TextCardFont::original);
    EXPECT_EQ(resolvedTextCardFont(TextCardFont::arial, QStringLiteral("tiktok")), TextCardFont::arial);

    // The original font leaves no marker at all; the others give "font-" followed by the
    // enumerator's name, so renaming an enumerator changes the marker.
    EXPECT_TRUE(textCardFontMarker(TextCardFont::original).isEmpty());
    EXPECT_EQ(textCardFontMarker(TextCardFont::arial), QStringLiteral("font-arial"));
    EXPECT_EQ(textCardFontMarker(TextCardFont::timesNewRoman), QStringLiteral("font-timesNewRoman"));

    EXPECT_DOUBLE_EQ(textCardFontStyle(TextCardFont::arial, 0xFF000000u, 50, 1.3).letterSpacing, 0);
    EXPECT_DOUBLE_EQ(textCardFontStyle(TextCardFont::original, 0xFF000000u, 50, 1.3).letterSpacing, -0.6);
    const auto tiktok = textCardFontStyle(TextCardFont::tiktokSans, 0xFFFFFFFFu, 40, 1.1);
    EXPECT_EQ(tiktok.fallbackFamilies.first(), QStringLiteral("Inter"));
    // Position 0 is this font's own substitute and the shared list starts at position 1. The size
    // of 10 below is therefore 1 + 9, and a family added to the shared list changes it.
    EXPECT_EQ(tiktok.fallbackFamilies.at(1), QStringLiteral("Segoe UI Emoji")) << "then the card fallback list";
    EXPECT_EQ(tiktok.fallbackFamilies.size(), 10);
    // An assertion, because front() on an empty list is undefined.
    ASSERT_EQ(tiktok.variations.size(), 1u);
    EXPECT_EQ(tiktok.variations.front(), (FontVariation { QStringLiteral("wght"), 700 }));
}

TEST(TextCardEnumerations, ShapesHaveTheirSizesAndAspects)
{
    // Automatic has no aspect of its own and gives an empty optional, so callers must check before
    // they dereference as the next lines do.
    EXPECT_FALSE(textCardShapeAspect(TextCardShape::automatic));
    EXPECT_DOUBLE_EQ(*textCardShapeAspect(TextCardShape::wide), 1.91);
    EXPECT_DOUBLE_EQ(*textCardShapeAspect(TextCardShape::square), 1);
    EXPECT_EQ(*textCardShapeSize(TextCardShape::landscape), QSize(1920, 1080));
    EXPECT_EQ(textCardLabel(TextCardHandlePosition::topCenter), QStringLiteral("Top centre"));
    EXPECT_EQ(textCardLabel(TextCardTextPosition::center), QStringLiteral("Middle"));
    EXPECT_EQ(textCardThemeColour(TextCardTheme::dark), 0xFF000000u);
    EXPECT_EQ(
        enumFromName<TextCardHandlePosition>(std::string_view("bottomRight")), TextCardHandlePosition::bottomRight);
}

TEST(TextCardStyleJson, ReadsCleansAndClampsEachField)
{
    struct Case {
        const char* name;
        const char* json;
        TextCardStyle expected;
    };
    // Starts from a default style, so each expected value names just the field its input may
    // change.
    const auto with = [](auto change) {
        TextCardStyle s;
        change(s);
        return s;
    };
    // An expected {} means the input was ignored and the defaults stay. A value of the wrong type
    // is dropped, while a number out of range is moved to the nearest limit: size 3 becomes 2,
    // margin 1 becomes 24. Colours keep their low 24 bits and become opaque: 2147483903 is
    // 0x800000FF and 4294967551 is 0x1000000FF, and both end as 0xFF0000FF. Runs of blanks and
    // line breaks in the attribution shrink to one space.
    const Case cases[] = {
        { "an array", "[1]", {} },
        { "a text", "\"x\"", {} },
        { "null", "null", {} },
        { "an empty object", "{}", {} },
        { "a size above the range", R"({"textSize":3})", with([](auto& s) { s.textSize = 2; }) },
        { "a margin as text", R"({"margin":"40"})", {} },
        { "a margin below the range", R"({"margin":1})", with([](auto& s) { s.margin = 24; }) },
        { "a colour without alpha", R"({"textColor":255})", with([](auto& s) { s.textColor = 0xFF0000FFu; }) },
        { "a colour half transparent", R"({"backgroundColor":2147483903})",
            with([](auto& s) { s.backgroundColor = 0xFF0000FFu; }) },
        { "a colour above 32 bits", R"({"handleColor":4294967551})",
            with([](auto& s) { s.handleColor = 0xFF0000FFu; }) },
        { "a negative colour", R"({"textColor":-1})", with([](auto& s) { s.textColor = 0xFFFFFFFFu; }) },
        { "an unknown position", R"({"handlePosition":"middle","textPosition":"side"})", {} },
        { "a handle of spaces", R"({"handle":"   "})", {} },
        { "an attribution over lines", "{\"attribution\":\"  Ada  \\n   Lovelace \"}",
            with([](auto& s) { s.attribution = QStringLiteral("Ada Lovelace"); }) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextCardStyle::fromJson(Json::parse(c.json)), c.expected) << c.name;
}

TEST(TextCardStyleJson, WritesOnlyWhatDiffersAndReadsItBack)
{
    // Defaults are left out of the JSON, so an untouched style takes up nothing in it.
    EXPECT_EQ(TextCardStyle {}.toJson(), Json::object());
    const auto style = TextCardStyle {}.copyWith({ .textSize = 1.5,
        .textColor = 0x123456,
        .margin = 60,
        .handle = QStringLiteral("@ada"),
        .handlePosition = TextCardHandlePosition::topRight,
        .layout = TextCardLayout::panel,
        .attribution = QStringLiteral("Notes") });
    const auto json = style.toJson();
    EXPECT_EQ(json.size(), 7u);
    EXPECT_EQ(json["handlePosition"], "topRight");
    // The colour was given without alpha and is written opaque, as a positive number. 0xFF123456
    // does not fit a signed 32-bit integer, hence the 64-bit literal.
    EXPECT_EQ(json["textColor"], 0xFF123456LL);
    EXPECT_EQ(TextCardStyle::fromJson(json), style);
    // Equal styles must hash alike. The inequality below is checked for this pair alone, since
    // different styles may share a hash.
    EXPECT_EQ(qHash(TextCardStyle::fromJson(json)), qHash(style));
    EXPECT_NE(qHash(style), qHash(TextCardStyle {}));
    EXPECT_EQ(TextCardStyle {}.toString(), QStringLiteral("TextCardStyle({})"));
}

TEST(TextCardStyleText, CutsAtEightyCodePoints)
{
    const QString hundred(100, QLatin1Char('a'));
    EXPECT_EQ(TextCardStyle::cleanHandle(hundred)->size(), 80);
    // 79 letters, a space and four more letters: the cut at 80 ends on the space, which is then
    // trimmed, leaving 79. Trimming before the cut alone would leave the space at the end.
    const QString spaceAt80 = QString(79, QLatin1Char('b')) + QLatin1Char(' ') + QStringLiteral("cccc");
    EXPECT_EQ(TextCardStyle::cleanHandle(spaceAt80)->size(), 79);
    // QString counts UTF-16 units and this emoji takes two, so 81 of them are 162 units and the 80
    // kept are 160. A cut by size() would keep only 40.
    QString emoji;
    for (int i = 0; i < 81; ++i)
        emoji += QStringLiteral("😀");
    EXPECT_EQ(TextCardStyle::cleanHandle(emoji)->size(), 160) << "an emoji of one code point counts as one";
    EXPECT_FALSE(TextCardStyle::cleanHandle(QStringLiteral(" \t\n ")));
}

TEST(TextCardStyleChanges, ClampsClearsAndKeeps)
{
    TextCardStyle handled = TextCardStyle {}.copyWith({ .handle = QStringLiteral("  @ada  ") });
    EXPECT_EQ(handled.handle, QStringLiteral("@ada"));
    EXPECT_FALSE(handled.isClassic());
    EXPECT_EQ(handled.handleOnly(), handled);
    // Both numbers lie outside their ranges and land on the limits: 9 becomes 2 and 0.1 becomes
    // 0.9. The shape is the third change that handleOnly has to drop again.
    const auto busy = handled.copyWith({ .textSize = 9, .lineSpacing = 0.1, .shape = TextCardShape::wide });
    EXPECT_EQ(busy.textSize, 2);
    EXPECT_EQ(busy.lineSpacing, 0.9);
    EXPECT_EQ(busy.handleOnly(), handled);

    const auto cleared = busy.copyWith({ .textColor = 0xFF0000, .clearTextColor = true });
    EXPECT_FALSE(cleared.textColor) << "the clear flag wins over a given colour";
    EXPECT_FALSE(busy.copyWith({ .handle = QStringLiteral("  ") }).handle) << "a blank handle empties it";
    EXPECT_FALSE(busy.copyWith({ .clearHandle = true }).handle);
    // A member left unset in the change means "keep", so an empty change returns the position as
    // it was.
    const auto positioned = busy.copyWith({ .textPosition = TextCardTextPosition::top });
    EXPECT_EQ(positioned.copyWith({}).textPosition, TextCardTextPosition::top) << "no way to clear it here";
    // The given alpha, 7F or none, is replaced by FF. Since busy had no colours, taking them away
    // must give exactly busy again, and the fallback 1 goes unused while a colour is set.
    const auto coloured = busy.copyWith({ .textColor = 0x7F00FF00, .backgroundColor = 0x000000 });
    EXPECT_EQ(coloured.textColor, 0xFF00FF00u);
    EXPECT_EQ(coloured.withoutColours(), busy);
    EXPECT_EQ(coloured.textColorOr(1), 0xFF00FF00u);
}

} // namespace
} // namespace pelmora
