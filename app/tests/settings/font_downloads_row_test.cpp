// The "Find and download fonts" row of Data & privacy and the "Caption on photos" row of Text cards: where
// they stand, the font row's description (who is contacted, what is downloaded) and its switch over the
// stored setting, which the font downloads read.
#include "ui/settings/font_downloads_row.h"

#include "state/settings_notifier.h"
#include "state/settings_operations/settings_operations.h"
#include "ui/settings/settings_sections.h"

#include "wait_for.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace pelmora {
namespace font_downloads_row_test {

using namespace Qt::StringLiterals;

// Checks where the font and caption rows stand, how the font row describes itself and how its
// switch maps to the stored mode. rowTitles reduces a named section to its row titles, or to an
// empty list when there is no such section, so places are compared as plain strings. The last test
// joins a SettingsNotifier and the fixed TwoFonts operations to a FontDownloadsRowState. The font
// sizes come from a coroutine, so the description is waited for before it is read, while the
// switch can be read at once.
QStringList rowTitles(const QList<SettingsSectionSpec>& sections, const QString& section)
{
    for (const SettingsSectionSpec& s : sections) {
        if (s.title != section)
            continue;
        QStringList titles;
        for (const SettingRowSpec& row : s.rows)
            titles.append(row.title);
        return titles;
    }
    return {};
}

TEST(FontDownloadsRow, TheRowsStandInTheirSections)
{
    SettingsPageFacts facts;
    facts.built = BuiltFeatures::everything();
    const auto sections = settingsSections(facts);
    const QStringList data = rowTitles(sections, u"Data & privacy"_s);
    const qsizetype media = data.indexOf(u"Media library"_s);
    // indexOf gives -1 for a missing row, and the next line would then look at row 0. value()
    // gives an empty string past the end, so a missing font row fails the comparison without a bad
    // access.
    ASSERT_GE(media, 0);
    EXPECT_EQ(data.value(media + 1), u"Find and download fonts"_s);
    const QStringList cards = rowTitles(sections, u"Text cards"_s);
    EXPECT_EQ(cards.last(), u"Caption on photos"_s);
    // Without captions on photos, the caption row is left out; the font row stays.
    facts.built = BuiltFeatures();
    EXPECT_FALSE(rowTitles(settingsSections(facts), u"Text cards"_s).contains(u"Caption on photos"_s));
    EXPECT_TRUE(rowTitles(settingsSections(facts), u"Data & privacy"_s).contains(u"Find and download fonts"_s));
}

TEST(FontDownloadsRow, TheDescriptionNamesTheHostsAndWhatIsDownloaded)
{
    const QString start = u"PELMORA can find free fonts in a public list and download them to this device. To do "
                          u"that it contacts api.fonts.example and files.example. They see your IP address and the "
                          u"font names you look up, never your posts, accounts or keys. No key or account is needed. "
                          u"A font stays on this device with its licence, and works with no network from then on.\n"_s;
    struct Case {
        QList<std::int64_t> sizes;
        const char* summary;
    };
    // Covers none, one and several fonts. 2048 bytes are 2 KB, and 1024 KB + 512 KB + 512 KB are
    // 2048 KB, shown with a decimal as 2.0 MB.
    const Case cases[] = {
        { {}, "No fonts downloaded." },
        { { 2048 }, "1 font downloaded, 2 KB." },
        { { 1024 * 1024, 512 * 1024, 512 * 1024 }, "3 fonts downloaded, 2.0 MB." },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fontDownloadsDescription({ u"api.fonts.example"_s, u"files.example"_s }, c.sizes),
            start + QString::fromUtf8(c.summary) + u" Fonts already downloaded keep working with this off."_s)
            << c.summary;
    }
}

// The operations of a workspace with two fonts downloaded.
class TwoFonts final : public SettingsOperations {
public:
    TwoFonts()
        : SettingsOperations({})
    { }
    QStringList fontHosts() const override { return { u"list.example"_s, u"store.example"_s }; }
    // The sizes add up to 1000 bytes, which is below 1024, so the row has to say "1000 B" and not
    // round to a KB.
    QCoro::Task<QList<std::int64_t>> downloadedFontSizes() override { co_return QList<std::int64_t> { 900, 100 }; }
};

// Of the three stored modes, ask and off both show as off. Pressing the switch stores a plain on
// or off: ask becomes on, and on becomes off.
TEST(FontDownloadsRow, TheSwitchIsOnOnlyWhenAllowedAndStoresOnOrOff)
{
    struct Case {
        FontDownloadMode stored;
        bool shown;
    };
    for (const Case c : { Case { FontDownloadMode::ask, false }, Case { FontDownloadMode::off, false },
             Case { FontDownloadMode::on, true } }) {
        AppSettings start;
        start.fontDownloads = c.stored;
        // The save function finishes at once and keeps nothing, so the values checked below are
        // those the notifier holds in memory.
        SettingsNotifier settings(start, [](AppSettings) -> QCoro::Task<void> { co_return; });
        TwoFonts operations;
        FontDownloadsRowState row;
        row.setSettings(&settings);
        row.setOperations(&operations);
        EXPECT_EQ(row.on(), c.shown);
        ASSERT_TRUE(testing::waitUntil([&] { return row.description().contains(u"2 fonts downloaded"_s); }));
        EXPECT_TRUE(row.description().contains(u"contacts list.example and store.example."_s));
        EXPECT_TRUE(row.description().contains(u"\n2 fonts downloaded, 1000 B."_s)) << row.description().toStdString();

        // The spy starts after the description has settled, so a signal sent while the sizes were
        // loading can't stand in for the one that setOn must cause.
        QSignalSpy changed(&row, &FontDownloadsRowState::changed);
        row.setOn(!c.shown);
        EXPECT_EQ(settings.settings().fontDownloads, c.shown ? FontDownloadMode::off : FontDownloadMode::on);
        EXPECT_EQ(row.on(), !c.shown);
        EXPECT_GE(changed.size(), 1);
    }
}

} // namespace font_downloads_row_test
} // namespace pelmora
