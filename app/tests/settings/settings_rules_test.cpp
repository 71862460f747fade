// The settings page's decisions without a display: the sections and their order, the collapsed list's
// writing rule, the layout threshold, the section being read and the snapping of the text size.
#include "ui/settings/settings_sections.h"

#include <QString>

#include <gtest/gtest.h>

#include <limits>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;

// Keeps the order of the sections, so that one list comparison checks presence, absence and order
// together.
QStringList titlesOf(const QList<SettingsSectionSpec>& sections)
{
    QStringList titles;
    for (const SettingsSectionSpec& section : sections)
        titles.append(section.title);
    return titles;
}

TEST(SettingsSectionsTest, TheSectionsComeInTheirFixedOrderAndUpdatesOnlyWithoutAPackageManager)
{
    const QStringList own = { u"Appearance"_s, u"Posting"_s, u"Scheduling"_s, u"Text cards"_s, u"Artwork"_s,
        u"Activity and history"_s, u"Media hosting"_s, u"Notifications"_s, u"Sync"_s, u"Workspace"_s,
        u"Data & privacy"_s, u"Updates"_s, u"About"_s };
    QStringList packaged = own;
    // Removing the title from a copy keeps the other twelve in their order, so a packaged install
    // may differ from the full list in this one entry and nowhere else.
    packaged.removeAll(u"Updates"_s);
    for (const bool byPackageManager : { false, true }) {
        SettingsPageFacts facts;
        facts.installedByPackageManager = byPackageManager;
        // The facts are built anew in each pass, so the features have to be set each time;
        // otherwise Text cards and Artwork would be absent as well.
        facts.built = BuiltFeatures::everything();
        EXPECT_EQ(titlesOf(settingsSections(facts)), byPackageManager ? packaged : own) << byPackageManager;
    }
    // Without text cards and art sites their sections stay away; the rest keep their order.
    SettingsPageFacts facts;
    // Facts left at their defaults count as an install without a package manager: Updates stays in
    // the expected list, and the 13 titles shrink to 11.
    QStringList shown = own;
    shown.removeAll(u"Text cards"_s);
    shown.removeAll(u"Artwork"_s);
    EXPECT_EQ(titlesOf(settingsSections(facts)), shown);
}

// The card font row offers the fonts this device draws, under the names of the faces used.
TEST(SettingsSectionsTest, TheCardFontsAreThoseThisDeviceDraws)
{
    // Gives the font row's options as "value=label" strings in the order offered. The face map is
    // the one input that varies, and the result is empty when no section has the row.
    const auto fontRow = [](const std::map<TextCardFont, QString>& faces) {
        SettingsPageFacts facts;
        facts.built = BuiltFeatures::everything();
        facts.cardFontFaces = faces;
        QStringList out;
        for (const SettingsSectionSpec& section : settingsSections(facts)) {
            for (const SettingRowSpec& row : section.rows) {
                if (row.key == u"textCardFont"_s) {
                    for (const SettingOption& option : row.options)
                        out.append(option.value + u'=' + option.label);
                }
            }
        }
        return out;
    };
    // A face that differs from the font's own name is a substitute. TikTok Sans drawn as Inter and
    // Instagram Sans drawn as Liberation Sans are left out, and so is the "platform" option; Times
    // New Roman and Arial stay, labelled with the substitutes that really draw them.
    EXPECT_EQ(
        fontRow({ { TextCardFont::original, u"Inter"_s }, { TextCardFont::tiktokSans, u"Inter"_s },
            { TextCardFont::instagramSans, u"Liberation Sans"_s },
            { TextCardFont::timesNewRoman, u"Liberation Serif"_s }, { TextCardFont::arial, u"Liberation Sans"_s } }),
        (QStringList {
            u"original=PELMORA (Inter)"_s, u"timesNewRoman=Liberation Serif"_s, u"arial=Liberation Sans"_s }));
    // With every font drawn in its own face, the five fonts are offered, and "platform" joins them
    // as the second of six options.
    EXPECT_EQ(fontRow({ { TextCardFont::original, u"Inter"_s }, { TextCardFont::tiktokSans, u"TikTok Sans"_s },
                  { TextCardFont::instagramSans, u"Instagram Sans"_s },
                  { TextCardFont::timesNewRoman, u"Times New Roman"_s }, { TextCardFont::arial, u"Arial"_s } }),
        (QStringList { u"original=PELMORA (Inter)"_s, u"platform=Each network's own"_s, u"tiktokSans=TikTok Sans"_s,
            u"instagramSans=Instagram Sans"_s, u"timesNewRoman=Times New Roman"_s, u"arial=Arial"_s }));
}

TEST(SettingsSectionsTest, EveryRowWithAControlNamesASettingAndEveryChoiceHasOptions)
{
    SettingsPageFacts facts;
    facts.built = BuiltFeatures::everything();
    facts.dataFolder = QStringLiteral("/data/pelmora");
    QStringList keys;
    for (const SettingsSectionSpec& section : settingsSections(facts)) {
        EXPECT_FALSE(section.rows.isEmpty()) << section.title.toStdString();
        for (const SettingRowSpec& row : section.rows) {
            // These four kinds store a value under the row's key. Rows of other kinds may go
            // without a key and are not checked for one.
            const bool writes = row.kind == SettingRowKind::toggle || row.kind == SettingRowKind::choice
                || row.kind == SettingRowKind::segmented || row.kind == SettingRowKind::scale;
            if (writes) {
                EXPECT_FALSE(row.key.isEmpty()) << row.title.toStdString();
                // The list of keys runs across the sections, so a setting with two controls is
                // found even when they stand in different sections.
                EXPECT_FALSE(keys.contains(row.key)) << "twice: " << row.key.toStdString();
                keys.append(row.key);
            }
            if (row.kind == SettingRowKind::choice || row.kind == SettingRowKind::segmented) {
                EXPECT_GE(row.options.size(), 2) << row.title.toStdString();
            }
            if (row.kind == SettingRowKind::dataFolder) {
                EXPECT_EQ(row.description, QStringLiteral("/data/pelmora"));
            }
        }
    }
}

TEST(SettingsSectionsTest, CollapsingAppendsAndExpandingRemovesKeepingTheRestInOrder)
{
    // One call of collapsedAfter: the stored list, the titles acted on, the direction, and the
    // list that should be stored next.
    struct Case {
        QStringList current;
        QStringList titles;
        bool collapse;
        QStringList expected;
    };
    // Collapsing appends just the titles that are missing. "Sync, About" with Posting becomes
    // "Sync, About, Posting", while collapsing "About, Sync" changes nothing, not even the order.
    // Expanding a title that is not in the list is no error.
    const QList<Case> cases = {
        { {}, { u"Sync"_s }, true, { u"Sync"_s } },
        { { u"Sync"_s, u"About"_s }, { u"Posting"_s }, true, { u"Sync"_s, u"About"_s, u"Posting"_s } },
        { { u"Sync"_s, u"About"_s }, { u"About"_s, u"Sync"_s }, true, { u"Sync"_s, u"About"_s } },
        { { u"Sync"_s, u"Gone"_s, u"About"_s }, { u"Sync"_s }, false, { u"Gone"_s, u"About"_s } },
        // A title no section bears stays in the list through collapse all and expand all.
        { { u"Gone"_s }, { u"Sync"_s, u"About"_s }, true, { u"Gone"_s, u"Sync"_s, u"About"_s } },
        { { u"Gone"_s, u"Sync"_s, u"About"_s }, { u"Sync"_s, u"About"_s }, false, { u"Gone"_s } },
        { {}, { u"Sync"_s }, false, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(collapsedAfter(c.current, c.titles, c.collapse), c.expected) << c.current.join(u',').toStdString();
}

// The threshold belongs to the wide layout: 840 is wide and 839 is not. A width of 0, as before
// the first layout, counts as narrow.
TEST(SettingsSectionsTest, ThePageIsWideFrom840)
{
    EXPECT_TRUE(settingsPageIsWide(840));
    EXPECT_TRUE(settingsPageIsWide(1400));
    EXPECT_FALSE(settingsPageIsWide(839));
    EXPECT_FALSE(settingsPageIsWide(0));
}

TEST(SettingsSectionsTest, TheSectionBeingReadIsTheLastWhoseTopPassedTheReadingLine)
{
    const QStringList titles = { u"A"_s, u"B"_s, u"C"_s, u"D"_s };
    // Each top belongs to the title at the same index; an empty optional marks a section without a
    // position.
    const QList<std::optional<double>> tops = { 0.0, 500.0, 900.0, 1500.0 };
    struct Case {
        double offset;
        double viewport;
        double maxOffset;
        QList<std::optional<double>> tops;
        QString expected;
    };
    // With a viewport of 800, 30 % is 240, so 160 counts: offset 340 puts the line at 500 and
    // reaches B, 339 stops at 499 and stays in A. With a viewport of 300, 30 % is 90: offset 400
    // gives 490, still A, and 410 gives 500, which is B.
    const QList<Case> cases = {
        { 0, 800, 2000, tops, u"A"_s },
        // The reading line is the offset plus the smaller of 160 and 30 % of the viewport.
        { 339, 800, 2000, tops, u"A"_s },
        { 340, 800, 2000, tops, u"B"_s },
        { 341, 800, 2000, tops, u"B"_s },
        { 400, 300, 2000, tops, u"A"_s },
        { 410, 300, 2000, tops, u"B"_s },
        { 1000, 800, 2000, tops, u"C"_s },
        // A section that is not laid out is skipped.
        { 1000, 800, 2000, { 0.0, 500.0, std::nullopt, 1500.0 }, u"B"_s },
        // Within 1 of the end the last section is current, whatever its top.
        { 1999.5, 800, 2000, { 0.0, 500.0, 900.0, 5000.0 }, u"D"_s },
        { 1998, 800, 2000, { 0.0, 500.0, 900.0, 5000.0 }, u"C"_s },
        // A page that cannot scroll never jumps to the end.
        { 0, 800, 0, tops, u"A"_s },
    };
    for (const Case& c : cases)
        EXPECT_EQ(currentSectionTitle(titles, c.tops, c.offset, c.viewport, c.maxOffset), c.expected)
            << c.offset << " " << c.viewport;
    // A page without sections has no current one, and the answer is an empty title, not an error.
    EXPECT_EQ(currentSectionTitle({}, {}, 0, 800, 0), QString());
}

TEST(SettingsSectionsTest, TheTextSizeSnapsToItsGridAndRange)
{
    SettingRowSpec row;
    row.kind = SettingRowKind::scale;
    row.from = 0.85;
    row.to = 1.5;
    row.step = 0.05;
    row.resetValue = 1.0;
    // Steps count from 0.85: 1.174 lies 6.48 steps up and snaps to step 6, 1.15; 1.176 lies 6.52
    // up and snaps to step 7, 1.2. Finite values outside the range go to its nearer end. NaN and
    // infinity take the reset value 1.0, so infinity is not treated as a very large size.
    const QList<std::pair<double, double>> cases
        = { { 1.0, 1.0 }, { 1.174, 1.15 }, { 1.176, 1.2 }, { 1.0500000001, 1.05 }, { 0.1, 0.85 }, { 9, 1.5 },
              { std::numeric_limits<double>::quiet_NaN(), 1.0 }, { std::numeric_limits<double>::infinity(), 1.0 } };
    for (const auto& [given, expected] : cases)
        EXPECT_DOUBLE_EQ(snappedScale(row, given), expected) << given;
}

} // namespace
} // namespace pelmora

namespace pelmora {

// The designer's row stands fifth in the Text cards section, after the signature and handle chips.
TEST(SettingsSectionsTest, TheTextCardsSectionOpensTheCardDesignerInItsFifthRow)
{
    SettingsPageFacts facts;
    facts.built = BuiltFeatures::everything();
    for (const SettingsSectionSpec& section : settingsSections(facts)) {
        if (section.title != QStringLiteral("Text cards"))
            continue;
        // Asserted before the rows are read by index, as QList::at() requires an index inside the
        // list.
        ASSERT_GE(section.rows.size(), 5);
        EXPECT_EQ(section.rows.at(3).key, QStringLiteral("textCardHandleHiddenPlatforms"));
        EXPECT_EQ(section.rows.at(4).kind, SettingRowKind::cardDesigner);
        EXPECT_EQ(section.rows.at(4).title, QStringLiteral("Card designer"));
        // Returning from the first section with this title ends the test; reaching the line after
        // the loop therefore means that no section had it.
        return;
    }
    ADD_FAILURE() << "no Text cards section";
}

} // namespace pelmora
