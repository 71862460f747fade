// The custom font of the Text cards section's font row: what the font picker's choice stores, that a stored
// font that does not read counts as none, and that choosing a built-in font in the row above it takes the
// custom font's place.
#include "ui/settings/text_card_font_row.h"

#include "state/settings_notifier.h"
#include "state/settings_operations/settings_operations.h"
#include "ui/compose/font_picker_sheet.h"
#include "ui/settings/settings_screen.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace text_card_font_row_test {

using namespace Qt::StringLiterals;

CaptionFont font(const QString& family)
{
    CaptionFont f;
    f.family = family;
    f.path = u"fonts/imported/"_s + family + u".ttf"_s;
    return f;
}

TEST(TextCardFontRow, ThePickersChoiceIsStoredAsTheDefaultCardFont)
{
    struct Case {
        FontChoice choice;
        TextCardFont font;
        std::optional<QString> custom;
    };
    const Case cases[] = {
        // A custom font leaves the built-in font for when it goes.
        { { TextCardFont::original, font(u"Lora"_s) }, TextCardFont::arial, u"Lora"_s },
        // A built-in font empties the custom one.
        { { TextCardFont::timesNewRoman, std::nullopt }, TextCardFont::timesNewRoman, std::nullopt },
    };
    for (const Case& c : cases) {
        AppSettings start;
        start.textCards = true;
        start.textCardFont = TextCardFont::arial;
        start.textCardCustomFont = font(u"Old Face"_s).toJson();
        SettingsNotifier settings(start, [](AppSettings) -> QCoro::Task<void> { co_return; });
        TextCardFontRowState row;
        row.setSettings(&settings);
        EXPECT_EQ(row.label(), u"Old Face"_s);
        ASSERT_TRUE(row.apply(fontChoiceMap(c.choice)));
        EXPECT_EQ(settings.settings().textCardFont, c.font);
        const auto stored = settings.settings().textCardCustomFontChoice();
        EXPECT_EQ(stored ? std::optional<QString>(stored->family) : std::nullopt, c.custom);
        EXPECT_EQ(row.label(), c.custom.value_or(u"More fonts\u2026"_s));
        EXPECT_EQ(fontChoiceFromMap(row.choice()), storedCardFont(settings.settings()));
    }
}

TEST(TextCardFontRow, AStoredFontThatDoesNotReadCountsAsNoneAndTheRowIsStillWhileCardsAreOff)
{
    AppSettings start;
    start.textCards = false;
    start.textCardCustomFont = Json { { "family", "  " } };
    SettingsNotifier settings(start, [](AppSettings) -> QCoro::Task<void> { co_return; });
    TextCardFontRowState row;
    row.setSettings(&settings);
    EXPECT_EQ(row.label(), u"More fonts\u2026"_s);
    EXPECT_FALSE(storedCardFont(settings.settings()).customFont);
    EXPECT_FALSE(row.active());
    EXPECT_FALSE(row.apply(fontChoiceMap({ TextCardFont::original, font(u"Lora"_s) })));
    EXPECT_EQ(settings.settings().textCardCustomFont, start.textCardCustomFont) << "the stored value stays";
}

// A workspace that offers every feature.
class Everything final : public SettingsOperations {
public:
    Everything()
        : SettingsOperations({})
    { }
    BuiltFeatures builtFeatures(bool) const override { return BuiltFeatures::everything(); }
};

TEST(TextCardFontRow, ABuiltInFontChosenAboveTakesTheCustomFontsPlace)
{
    AppSettings start;
    start.textCards = true;
    start.textCardFont = TextCardFont::original;
    start.textCardCustomFont = font(u"Lora"_s).toJson();
    SettingsNotifier settings(start, [](AppSettings) -> QCoro::Task<void> { co_return; });
    Everything operations;
    SettingsScreenController page;
    page.setSettings(&settings);
    page.setOperations(&operations);
    // No built-in font shows as chosen while the custom one is in use.
    EXPECT_TRUE(page.valueOf(u"textCardFont"_s).isNull());
    ASSERT_TRUE(page.write(u"textCardFont"_s, u"original"_s));
    EXPECT_EQ(settings.settings().textCardFont, TextCardFont::original);
    EXPECT_FALSE(settings.settings().textCardCustomFontChoice());
    EXPECT_EQ(page.valueOf(u"textCardFont"_s).toString(), u"original"_s);
    EXPECT_FALSE(page.write(u"textCardFont"_s, u"comicSans"_s));
    EXPECT_EQ(settings.settings().textCardFont, TextCardFont::original);
}

} // namespace text_card_font_row_test
} // namespace pelmora
