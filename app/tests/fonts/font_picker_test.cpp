/*
 * Checks the font picker from the outside: the rows it lists, the texts on them, the choice a row
 * makes, the sheet's size and the prompts around a download. The list tests fill a
 * FontPickerInputs value, pass it to fontPickerEntries and compare the flattened rows, so order,
 * headings and selection are checked together. The prompt tests run a real FontDownloadsNotifier
 * against the fixture's test server, with lambdas standing in for the dialogs and toasts. There
 * the download mode is the shared state: consent moves it from ask to on, and later downloads read
 * it again.
 */
#include "font_service.h"

#include "media/text_card_enums.h"
#include "state/font_downloads.h"
#include "state/font_picker.h"
#include "state/settings_notifier.h"

using namespace pelmora;
using namespace pelmora::testing;
using namespace std::chrono_literals;

namespace {

// A font known by its catalog source alone, with neither a path nor a file name. The 2048 bytes
// come back as "(2 KB)" in the missing font's row text.
const CaptionFont kFarSans { QStringLiteral("Far Sans"), std::nullopt, std::nullopt,
    CatalogFontSource { QStringLiteral("far-sans"), QStringLiteral("1.0.0"), 2048 } };
// A font without a catalog source. That is why no download may be offered for it, even with
// downloads on.
const CaptionFont kMine { QStringLiteral("Mine"), std::nullopt, QStringLiteral("0190.ttf") };

// Makes the record of a downloaded family without writing a file. There is one latin file per
// weight, so the weights passed in are what the picker counts: { 400, 700 } reads as "2 weights".
DownloadedFont downloaded(const QString& id, const QString& family, QList<int> weights)
{
    DownloadedFont font;
    font.id = id;
    font.version = QStringLiteral("5.0.1");
    font.family = family;
    font.license = QStringLiteral("OFL-1.1");
    font.subsets = { QStringLiteral("latin") };
    for (int weight : weights)
        font.files.append(DownloadedFontFile {
            QStringLiteral("latin"), weight, fontFileNameOf(u"latin"_qs, weight), 10, QString(64, u'a') });
    return font;
}

// The first subset goes in twice, once by itself and once at the head of the list, so callers must
// pass at least one subset.
FontCatalogEntry listed(const QString& id, const QString& family, const QString& category, QStringList subsets)
{
    return FontCatalogEntry { id, family, category, QStringLiteral("OFL-1.1"), subsets.first(), subsets, { 400 } };
}

// Three families in three categories, so filtering by "display" leaves just Kana Round. Near Serif
// is also used as a downloaded family, which lets the list test see it leave the catalog rows.
FontCatalog catalog()
{
    return FontCatalog { DateTime::utc(2026, 1, 1),
        { listed(u"far-sans"_qs, u"Far Sans"_qs, u"sans-serif"_qs, { u"latin"_qs }),
            listed(u"near-serif"_qs, u"Near Serif"_qs, u"serif"_qs, { u"latin"_qs, u"cyrillic"_qs }),
            listed(u"kana"_qs, u"Kana Round"_qs, u"display"_qs, { u"japanese"_qs }) } };
}

// The list as one line per entry: its kind, its name, and "*" when selected.
QStringList described(const QList<FontPickerEntry>& entries)
{
    QStringList out;
    for (const auto& e : entries) {
        // Indexed by the integer value of the entry's kind, so the order here must follow the
        // order of the enum. A kind inserted in the middle of the enum would shift the words after
        // it and needs its word at the same place.
        static const char* kinds[] = { "#", "built-in", "custom", "downloaded", "catalog", "missing", "status" };
        // The additions bind tighter than <<, so one string is appended per entry. An empty name
        // adds no space, which is why the status row reads "status" alone.
        out << QString::fromLatin1(kinds[int(e.kind)]) + (e.name.isEmpty() ? QString() : u' ' + e.name)
                + (e.selected ? u"*"_qs : QString());
    }
    return out;
}

// The heading and six fonts, none selected. Arial is last, so mid(0, 6) keeps the heading and the
// first five fonts, and a case can then add "built-in Arial*" in its place.
const QStringList kBuiltIn { u"# Built in"_qs, u"built-in Inter"_qs, u"built-in Each network's own"_qs,
    u"built-in TikTok Sans"_qs, u"built-in Instagram Sans"_qs, u"built-in Times New Roman"_qs, u"built-in Arial"_qs };

struct ListCase {
    const char* name;
    FontPickerInputs inputs;
    QStringList expected;
};

// Takes the head by value, so appending to it leaves the shared kBuiltIn list as it was.
QStringList with(QStringList head, const QStringList& tail)
{
    head.append(tail);
    return head;
}

// Most inputs are copies of an earlier one with a field or two changed. The copy is taken where
// the variable is declared, so a field meant for the derived inputs has to be set above that line,
// as on.downloaded is before findMore.
TEST(FontPickerList, EntriesFollowTheModeTheSearchAndTheCurrentFont)
{
    const DownloadedFont near = downloaded(u"near-serif"_qs, u"Near Serif"_qs, { 400 });
    // One family with one face, which the device row reports as "1 style".
    InstalledFontCatalog installed;
    installed.faces.insert(u"Mine"_qs, { InstalledFontFace { u"/fonts/mine.ttf"_qs, FontFace {} } });

    FontPickerInputs off;
    off.mode = FontDownloadMode::off;
    off.current = FontChoice { TextCardFont::arial, std::nullopt };
    FontPickerInputs offMissing = off;
    // The built-in choice stays Arial, but once a custom font is set the Arial row is no longer
    // selected. The expected list is therefore kBuiltIn without a star.
    offMissing.current.customFont = kFarSans;
    offMissing.currentReady = false;
    FontPickerInputs askMissing = offMissing;
    askMissing.mode = FontDownloadMode::ask;
    FontPickerInputs askLoading = askMissing;
    // Readiness has three states: true, false and not known yet. The "Not on this device" group is
    // expected for false but not while it is unknown.
    askLoading.currentReady = std::nullopt;
    FontPickerInputs on;
    on.mode = FontDownloadMode::on;
    on.current = FontChoice { TextCardFont::original, kMine }; // a font listed nowhere: no row selected
    on.catalog = catalog();
    // Near Serif is in the catalog too. It must show under "Downloaded" and be left out of the
    // "Download" group, so no family is listed twice.
    on.downloaded = { near };
    FontPickerInputs findMore = on;
    findMore.findMore = true;
    FontPickerInputs filtered = on;
    filtered.category = u"display"_qs;
    FontPickerInputs offNoMatch = off;
    offNoMatch.search = u"  zzz "_qs;
    FontPickerInputs onNoMatch = on;
    onNoMatch.search = u"zzz"_qs;
    FontPickerInputs sameFamily = off;
    // Differs from the imported and the installed font in letter case and in path. Both rows are
    // still expected to be selected, so the family name decides, with case ignored, and the path
    // does not.
    sameFamily.current.customFont = CaptionFont { u"mine"_qs, u"/elsewhere.ttf"_qs };
    sameFamily.imported = { ImportedFont { kMine } };
    sameFamily.installed = installed;
    FontPickerInputs searched = sameFamily;
    // Also drops the groups that have no match: the imported and device headings go together with
    // their "Mine" rows.
    searched.search = u"  TIMES "_qs;

    const QList<ListCase> cases {
        { "downloads off: built-in only, Arial selected", off, with(kBuiltIn.mid(0, 6), { u"built-in Arial*"_qs }) },
        { "off hides a missing downloaded font", offMissing, kBuiltIn },
        { "ask shows a missing downloaded font first", askMissing,
            with({ u"# Not on this device"_qs, u"missing Far Sans"_qs }, kBuiltIn) },
        { "not while its readiness is unknown", askLoading, kBuiltIn },
        { "on: the list without downloaded families", on,
            with(with(kBuiltIn, { u"# Downloaded"_qs, u"downloaded Near Serif"_qs }),
                { u"# Download"_qs, u"status"_qs, u"catalog Far Sans"_qs, u"catalog Kana Round"_qs }) },
        { "find more: only the list", findMore,
            { u"# Download"_qs, u"status"_qs, u"catalog Far Sans"_qs, u"catalog Kana Round"_qs } },
        { "a category filter", filtered,
            with(with(kBuiltIn, { u"# Downloaded"_qs, u"downloaded Near Serif"_qs }),
                { u"# Download"_qs, u"status"_qs, u"catalog Kana Round"_qs }) },
        { "no match with downloads off", offNoMatch, {} },
        { "no match with downloads on keeps the status row", onNoMatch, { u"# Download"_qs, u"status"_qs } },
        { "imported and device fonts of the current family are both selected", sameFamily,
            with(kBuiltIn, { u"# Imported"_qs, u"custom Mine*"_qs, u"# On this device"_qs, u"custom Mine*"_qs }) },
        { "search is trimmed and ignores case", searched, { u"# Built in"_qs, u"built-in Times New Roman"_qs } },
    };
    // A failed comparison does not end the loop, so one run reports each case that is wrong, under
    // its name.
    for (const auto& c : cases)
        EXPECT_EQ(described(fontPickerEntries(c.inputs)), c.expected) << c.name;

    // The list for this search still has a heading and a status row, but neither is a catalog row.
    EXPECT_TRUE(fontPickerCatalogRows(onNoMatch).isEmpty());
    EXPECT_EQ(fontPickerNoMatchText(offNoMatch.search), u"No font matches “zzz”."_qs);
    // The device group comes last in this list. Its row hands out the installed face's own family
    // spelling and path, not the "mine" and "/elsewhere.ttf" of the current choice.
    const auto device = fontPickerEntries(sameFamily).last();
    EXPECT_EQ(device.subtitle, u"1 style"_qs);
    EXPECT_EQ(device.font, (CaptionFont { u"Mine"_qs, u"/fonts/mine.ttf"_qs }));
}

// The built-in list holds the fonts this device draws, under the names of the faces used; the current choice
// stays, saying it is not here.
TEST(FontPickerList, TheBuiltInFontsAreThoseThisDeviceDraws)
{
    FontPickerInputs in;
    in.mode = FontDownloadMode::off;
    in.current = FontChoice { TextCardFont::instagramSans, std::nullopt };
    // Instagram Sans, the current choice, is left out on purpose of the case. It is expected back
    // at its usual place between Inter and Times New Roman, not at the end, with a subtitle saying
    // it is missing. The names given here replace the usual ones, so Times New Roman is listed as
    // Liberation Serif.
    in.builtIns = { { TextCardFont::original, u"Inter"_qs }, { TextCardFont::timesNewRoman, u"Liberation Serif"_qs },
        { TextCardFont::arial, u"Liberation Sans"_qs } };
    QStringList rows;
    for (const FontPickerEntry& entry : fontPickerEntries(in)) {
        // Headings are other kinds of entry, so this leaves just the font rows.
        if (entry.kind == FontPickerEntryKind::builtIn)
            rows.append(entry.name + u'|' + entry.subtitle + (entry.selected ? u"|selected"_qs : QString()));
    }
    EXPECT_EQ(rows,
        (QStringList { u"Inter|"_qs, u"Instagram Sans|Not on this device|selected"_qs, u"Liberation Serif|"_qs,
            u"Liberation Sans|"_qs }));
}

TEST(FontPickerList, ChoosingKeepsOrDropsTheCustomFont)
{
    const FontChoice current { TextCardFont::timesNewRoman, kMine };
    FontPickerInputs inputs;
    inputs.current = current;
    inputs.downloaded = { downloaded(u"far-sans"_qs, u"Far Sans"_qs, { 400, 700 }) };
    const auto entries = fontPickerEntries(inputs);
    // Returns a copy of the first entry of a kind. The result of find_if is dereferenced
    // unchecked, so ask only for kinds this list contains.
    const auto of = [&](FontPickerEntryKind kind) {
        return *std::find_if(entries.begin(), entries.end(), [kind](const auto& e) { return e.kind == kind; });
    };
    // The first built-in row is the original font. Choosing it replaces Times New Roman and drops
    // kMine.
    EXPECT_EQ(fontPickerChoiceOf(of(FontPickerEntryKind::builtIn), current),
        (FontChoice { TextCardFont::original, std::nullopt }));
    // A downloaded row works the other way round: the built-in font stays Times New Roman and the
    // custom font changes from kMine to Far Sans, now with its catalog id.
    const auto chosen = fontPickerChoiceOf(of(FontPickerEntryKind::downloaded), current);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->font, TextCardFont::timesNewRoman);
    EXPECT_EQ(chosen->customFont->family, u"Far Sans"_qs);
    EXPECT_EQ(chosen->customFont->source->id, u"far-sans"_qs);
    // A heading is an entry like the others but yields no choice.
    EXPECT_FALSE(fontPickerChoiceOf(of(FontPickerEntryKind::header), current));
    EXPECT_EQ(of(FontPickerEntryKind::downloaded).subtitle, u"OFL 1.1 · 2 weights"_qs);
}

TEST(FontPickerRows, TextsOfTheRowsAndTheStatusRow)
{
    // A copy, not a reference: the catalog is a temporary that is gone at the end of this
    // statement.
    const FontCatalogEntry far = catalog().rows.front();
    struct Case {
        QString got;
        QString expected;
    };
    // A progress of 0 of 0 reads as "Starting…" while 3 of 7 gives the count. A missing font names
    // its size when the source has one and leaves the brackets out when it does not. A file that
    // cannot be read is marked, while one whose state is still unknown shows its plain subtitle.
    const QList<Case> cases {
        { fontPickerIntro(FontDownloadMode::off), u"The built-in fonts, or a font file you import (.ttf or .otf)."_qs },
        { fontPickerIntro(FontDownloadMode::ask),
            u"The built-in fonts, or a font file you import (.ttf or .otf) or download."_qs },
        { catalogFontRowSubtitle(far, FontInstallProgress { 0, 0 }), u"Starting…"_qs },
        { catalogFontRowSubtitle(far, FontInstallProgress { 3, 7 }), u"Downloading 3 of 7 files"_qs },
        { catalogFontRowSubtitle(far, std::nullopt), fontLicenseLabel(far.license) + u" · Sans serif"_qs },
        { catalogFontRowAccessibilityLabel(far),
            u"Download Far Sans, "_qs + fontLicenseLabel(far.license) + u", Sans serif"_qs },
        { customFontRowSubtitle(u"Imported"_qs, false), u"Imported · cannot be read"_qs },
        { customFontRowSubtitle(u"Imported"_qs, std::nullopt), u"Imported"_qs },
        { missingFontRowSubtitle(kFarSans, true), u"Downloading…"_qs },
        { missingFontRowSubtitle(kFarSans, false), u"Download Far Sans (2 KB)"_qs },
        { fontDownloadLabel(
              CaptionFont { u"Bare"_qs, {}, {}, CatalogFontSource { u"bare"_qs, u"1.0.0"_qs, std::nullopt } }),
            u"Download Bare"_qs },
        { fontPickerImportLabel(true, false), u"Importing…"_qs },
        { fontPickerImportLabel(false, true), u"Import…"_qs },
        { fontPickerImportLabel(false, false), u"Import a font file…"_qs },
        { fontPickerFindMoreLabel(false), u"Find more fonts"_qs },
        { fontPickerFindMoreLabel(true), u"Show all my fonts"_qs },
        { fontFilterLabel(fontScriptFilters(), u"japanese"_qs), u"Japanese"_qs },
        { fontFilterLabel(fontScriptFilters(), QString()), u"Any script"_qs },
        { fontFilterLabel(fontCategoryFilters(), std::nullopt), u"Any kind"_qs },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
    EXPECT_EQ(downloadedFontMenuItems(false), (QStringList { u"Licence"_qs, u"Remove from this device"_qs }));
    EXPECT_EQ(downloadedFontMenuItems(true).first(), u"Add more weights…"_qs);
    EXPECT_EQ(fontScriptFilters().size(), 13);
    EXPECT_EQ(fontCategoryFilters().size(), 6);
    // An offer needs both a catalog source and a mode other than off. kMine fails the first
    // condition, kFarSans with off fails the second, and ask is enough for the third check.
    EXPECT_FALSE(canOfferFontDownload(FontDownloadMode::on, kMine));
    EXPECT_FALSE(canOfferFontDownload(FontDownloadMode::off, kFarSans));
    EXPECT_TRUE(canOfferFontDownload(FontDownloadMode::ask, kFarSans));
    FontFamilyDetail detail;
    // The weights on offer are the family's minus those already downloaded: 300, 400 and 700
    // without 400 leaves 300 and 700.
    detail.weights = { 300, 400, 700 };
    EXPECT_EQ(
        offeredFontWeights(detail, downloaded(u"far-sans"_qs, u"Far Sans"_qs, { 400 })), (QList<int> { 300, 700 }));
}

TEST(FontPickerRows, TheLargeDownloadQuestion)
{
    FontInstallPlan plan;
    plan.detail.family = u"Kana Round"_qs;
    plan.files = { FontFilePlan { u"japanese"_qs, 400 } };
    // The limit itself does not count as large; one byte more does.
    plan.totalBytes = FontInstallPlan::largeBytes;
    EXPECT_FALSE(plan.isLarge());
    plan.totalBytes = FontInstallPlan::largeBytes + 1;
    EXPECT_TRUE(plan.isLarge());
    EXPECT_EQ(largeFontDownloadTitle(plan), u"Download Kana Round?"_qs);
    // With no total the text cannot state a size, so it warns that the download may pass the limit
    // instead.
    plan.totalBytes = std::nullopt;
    EXPECT_EQ(
        largeFontDownloadText(plan), u"Kana Round covers a large script, so this download can be well over 5.0 MB."_qs);
}

// Puts a notifier with real storage and HTTP behind prompts that record what they are asked. Tests
// set allowAnswer before a download and read consentTexts, toasts and saved afterwards.
class FontPrompting : public FontServiceTest {
protected:
    void SetUp() override
    {
        FontServiceTest::SetUp();
        storage = std::make_shared<IoStorage>(dir.path());
        // Stands in for saving the settings and notes the download mode of each save, so a test
        // can tell that a refusal saved nothing.
        settings = std::make_unique<SettingsNotifier>(AppSettings {}, [this](AppSettings s) -> QCoro::Task<void> {
            saved.push_back(s.fontDownloads);
            co_return;
        });
        FontDownloadsNotifier::Services services { storage, http, endpoints, time.clock(), isWholeFontFile, drawsAlways,
            [](QByteArray, QString) -> QCoro::Task<void> { co_return; }, { 60s, 40s }, {} };
        notifier = std::make_unique<FontDownloadsNotifier>(services, settings.get());
        prompts.askConsent = [this](QString text) -> QCoro::Task<bool> {
            consentTexts << text;
            co_return allowAnswer;
        };
        // Large downloads are agreed to without a record, so these tests see the consent question
        // alone.
        prompts.confirmLarge = [](QString, QString) -> QCoro::Task<bool> { co_return true; };
        prompts.toast = [this](QString text, FontToastIcon icon) { toasts << std::make_pair(text, icon); };
    }

    FontDownloadMode mode() const { return settings->settings().fontDownloads; }
    // Reads the mode anew for each call, so a consent given in one download counts for the next.
    std::optional<CaptionFont> download(const QString& id)
    {
        return run(downloadFontWithPrompts(notifier.get(), mode(), id, prompts));
    }

    std::shared_ptr<AppStorage> storage;
    // Declared before the notifier, which holds a bare pointer to it. Members are destroyed in
    // reverse order, so the settings outlive the notifier.
    std::unique_ptr<SettingsNotifier> settings;
    std::unique_ptr<FontDownloadsNotifier> notifier;
    QList<FontDownloadMode> saved;
    FontPrompts prompts;
    bool allowAnswer = false;
    QStringList consentTexts;
    QList<std::pair<QString, FontToastIcon>> toasts;
};

TEST_F(FontPrompting, ConsentIsAskedOnceAndRefusingChangesNothing)
{
    // allowAnswer starts as false, so this first question is refused. Nothing may reach the server
    // before consent, and the mode stays at ask so that the question can come again.
    EXPECT_FALSE(download(u"bricolage-grotesque"_qs));
    ASSERT_EQ(consentTexts.size(), 1);
    EXPECT_TRUE(consentTexts[0].contains(u"it contacts 127.0.0.1 and 127.0.0.1."_qs)) << consentTexts[0].toStdString();
    EXPECT_EQ(mode(), FontDownloadMode::ask);
    EXPECT_TRUE(server.requests().isEmpty());

    allowAnswer = true;
    const auto font = download(u"bricolage-grotesque"_qs);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->family, u"Bricolage Grotesque"_qs);
    EXPECT_EQ(font->source->id, u"bricolage-grotesque"_qs);
    // One save in all: the refused attempt added none, and consent stored the mode as on.
    EXPECT_EQ(saved, QList<FontDownloadMode> { FontDownloadMode::on });
    EXPECT_EQ(toasts,
        (QList<std::pair<QString, FontToastIcon>> {
            { u"Bricolage Grotesque is ready to use"_qs, FontToastIcon::check } }));

    // On from now: no dialog again.
    consentTexts.clear();
    EXPECT_TRUE(download(u"bricolage-grotesque"_qs));
    EXPECT_TRUE(consentTexts.isEmpty());
}

TEST_F(FontPrompting, OffRefusesAtOnceAndAFailureIsToldAsItsSentence)
{
    // With off there is not even a question, unlike ask, and no request goes out.
    run(notifier->setMode(FontDownloadMode::off));
    EXPECT_FALSE(download(u"bricolage-grotesque"_qs));
    EXPECT_TRUE(consentTexts.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());

    run(notifier->setMode(FontDownloadMode::on));
    EXPECT_FALSE(download(u"no-such-font"_qs));
    // Toasts add up over the whole test, so a count of one also shows that the refused download
    // above raised none.
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0].second, FontToastIcon::error);
    EXPECT_FALSE(toasts[0].first.isEmpty());

    // A view closed meanwhile is told nothing.
    toasts.clear();
    // Suppresses the toast but not the download, which still has to return its font.
    prompts.shown = [] { return false; };
    EXPECT_TRUE(download(u"bricolage-grotesque"_qs));
    EXPECT_TRUE(toasts.isEmpty());
}

} // namespace

// The caption-style form of the picker: a custom font keeps the style's built-in font, a built-in font
// drops the custom font, and the rest of the style stays as it was.
TEST(FontPickerForStyles, AChoiceChangesOnlyTheFontsOfTheStyle)
{
    CaptionStyle style;
    style.font = TextCardFont::arial;
    style.customFont = kMine;
    style.bold = true;
    style.padding = 31;
    EXPECT_EQ(fontChoiceOfStyle(style), (FontChoice { TextCardFont::arial, kMine }));

    struct Case {
        const char* name;
        FontChoice choice;
        TextCardFont font;
        std::optional<CaptionFont> custom;
    };
    // When the choice has a custom font, its built-in font is ignored: Times New Roman with Far
    // Sans leaves the style at Arial. Without a custom font the built-in one is taken and kMine is
    // dropped, even if the built-in font is the one the style had.
    const Case cases[] = {
        { "a custom font", { TextCardFont::timesNewRoman, kFarSans }, TextCardFont::arial, kFarSans },
        { "a built-in font", { TextCardFont::tiktokSans, std::nullopt }, TextCardFont::tiktokSans, std::nullopt },
        { "the same built-in font", { TextCardFont::arial, std::nullopt }, TextCardFont::arial, std::nullopt },
    };
    for (const Case& c : cases) {
        // Works on a copy, so each case starts from the same Arial style with kMine.
        const CaptionStyle after = styleAfterFontChoice(style, c.choice);
        EXPECT_EQ(after.font, c.font) << c.name;
        EXPECT_EQ(after.customFont, c.custom) << c.name;
        EXPECT_TRUE(after.bold) << c.name;
        EXPECT_EQ(after.padding, 31) << c.name;
    }
}

TEST(FontPickerForStyles, TheSheetIsABottomSheetOnACompactWindowAndADialogOtherwise)
{
    struct Case {
        bool compact;
        QSizeF window;
        double safeTop;
        double safeBottom;
        QSizeF size;
    };
    // A compact sheet takes the full width and 88% of the height: 800 gives 704. With safe areas
    // of 60 and 50 there is room for 690, which is less and so wins. The dialog stops at 560 by
    // 760; on smaller windows it keeps 32 free across and 48 down, so 500 by 600 gives 468 by 552.
    // A 20 by 30 window would go below zero and is held at 0 by 0.
    const Case cases[] = {
        { true, { 390, 800 }, 0, 0, { 390, 704 } },
        // A safe area larger than the 12% left over keeps the sheet inside it.
        { true, { 390, 800 }, 60, 50, { 390, 690 } },
        { false, { 1280, 1000 }, 0, 0, { 560, 760 } },
        { false, { 500, 600 }, 0, 0, { 468, 552 } },
        { false, { 20, 30 }, 0, 0, { 0, 0 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(fontPickerSheetSize(c.compact, c.window, c.safeTop, c.safeBottom), c.size)
            << c.window.width() << 'x' << c.window.height() << (c.compact ? " compact" : "");
}

TEST(FontPickerForStyles, EachNetworksOwnPreviewsInTheNetworksFont)
{
    // The expected family for a network with no font of its own here, such as Mastodon. The
    // network matters just for the "platform" choice: Arial stays Arial on TikTok.
    const QString original = textCardFontInfo(TextCardFont::original).family;
    EXPECT_EQ(fontPickerBuiltInFamily(TextCardFont::platform, u"tiktok"_qs),
        textCardFontInfo(TextCardFont::tiktokSans).family);
    EXPECT_EQ(fontPickerBuiltInFamily(TextCardFont::platform, u"instagram"_qs),
        textCardFontInfo(TextCardFont::instagramSans).family);
    EXPECT_EQ(fontPickerBuiltInFamily(TextCardFont::platform, u"mastodon"_qs), original);
    EXPECT_EQ(fontPickerBuiltInFamily(TextCardFont::arial, u"tiktok"_qs), textCardFontInfo(TextCardFont::arial).family);
}
