/*
 * Tests the character catalog on two kinds of data: a hand-written fixture, small enough to follow
 * by eye, and the assets the program loads. The fixture passes through fromJson as three
 * documents, for keywords, symbols and styles, and is read back through groups, search and
 * keywordsFor. The bundled catalog is loaded once and shared, and its names and Alt codes are
 * checked against ICU. The asset files themselves are compared with a new run of the Python
 * generator, and the licence entry for the same data is tested last.
 */
#include "characters/character_catalog.h"
#include "characters/character_data_license.h"
#include "characters/kaomoji.h"
#include "util/license_registry.h"

#include "utf16_text.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>

namespace pelmora {
namespace {

using testing::u;

// Loads the assets on the first call and holds them in a static shared pointer, so the reference
// stays valid for the rest of the run and later tests pay for no second load.
const BundledCharacterCatalog& bundled()
{
    static const std::shared_ptr<const BundledCharacterCatalog> catalog = BundledCharacterCatalog::loadBundled();
    return *catalog;
}

// Keeps the given order and any duplicates, so one comparison with a QStringList checks content,
// ranking and the absence of repeats together.
QStringList texts(const QList<CharacterEntry>& entries)
{
    QStringList out;
    for (const CharacterEntry& e : entries)
        out << e.text;
    return out;
}

// A small catalog whose scores can be worked out by hand.
BundledCharacterCatalog fixture()
{
    // The keyword value of x is a bare number instead of a list and has to come out as the single
    // text 7.
    const Json keywords = Json::parse(R"({"keywords": {"→": ["right", "direction"], "❤": ["love", "red heart"],
                                                       "★": ["favourite star"], "x": 7}})");
    // A row holds a code point, a name and possibly an Alt code; a fourth item is passed over.
    // 8594 is 0x2192, the →. 10145 and 169 lie outside the first and last of their blocks and are
    // kept all the same, so membership comes from the sections, not from the range. The set lists
    // bare code points and takes their names from the blocks.
    const Json symbols = Json::parse(R"({"unicode": "15.0.0", "blocks": [
        {"name": "Arrows", "first": 8592, "last": 8703, "sections": [
            {"title": "Simple arrows", "chars": [[8592, "Leftwards arrow"], [8594, "Rightwards arrow", "26", "ignored"]]},
            {"title": "Made up", "chars": [[10145, "Right arrow"], [10084, "Heavy black heart"]]}]},
        {"name": "Misc", "first": 9728, "last": 9983, "sections": [
            {"title": "Misc", "chars": [[9733, "Black star"], [169, "Copyright sign", "0169"], [8976, "Reversed not sign", "169"],
                                        [9749, "Cafe sign"]]}]}],
        "sets": [{"id": "favourites", "title": "Favourites", "chars": [9733, 1, 8594]}]})");
    // All four keys are present though empty, since fromJson refuses a styles object that has none
    // of them.
    const Json styles = Json::parse(R"({"tables": {}, "upsideDown": {}, "zalgoAbove": [], "zalgoBelow": []})");
    return BundledCharacterCatalog::fromJson(keywords, symbols, styles);
}

// The order of groups matters beyond display, because search lists entries of equal score in the
// order it visits them. A set keeps its own id, while the ids of blocks and kaomoji groups carry a
// prefix that tells the kinds apart.
TEST(CharacterCatalog, GroupsComeAsSetsThenBlocksThenKaomoji)
{
    const auto catalog = fixture();
    const auto symbols = catalog.groups(CharacterTab::symbols);
    ASSERT_EQ(symbols.size(), 3);
    EXPECT_EQ(symbols[0].id, QStringLiteral("favourites"));
    EXPECT_FALSE(symbols[0].isBlock);
    ASSERT_EQ(symbols[0].sections.size(), 1);
    EXPECT_EQ(symbols[0].sections[0].title, QStringLiteral("Favourites"));
    // The code point no block defines is skipped.
    EXPECT_EQ(texts(symbols[0].entries()), (QStringList { u(u"★"), u(u"→") }));
    EXPECT_EQ(symbols[1].id, QStringLiteral("block:Arrows"));
    EXPECT_EQ(symbols[1].name, QStringLiteral("Arrows"));
    EXPECT_TRUE(symbols[1].isBlock);
    EXPECT_EQ(symbols[1].sections.size(), 2);
    // entries() joins the sections in order: two characters from the first, then two from the
    // second.
    EXPECT_EQ(texts(symbols[1].entries()), (QStringList { u(u"←"), u(u"→"), u(u"➡"), u(u"❤") }));

    const CharacterEntry arrow = symbols[1].sections[0].entries[1];
    EXPECT_EQ(arrow.name, QStringLiteral("Rightwards arrow"));
    EXPECT_EQ(arrow.code, QStringLiteral("26"));
    EXPECT_EQ(arrow.keywords, (QStringList { QStringLiteral("right"), QStringLiteral("direction") }));
    // A row of two items has no Alt code, which is nullopt and not an empty string.
    EXPECT_EQ(symbols[1].sections[0].entries[0].code, std::nullopt);

    const auto kaomoji = catalog.groups(CharacterTab::kaomoji);
    ASSERT_EQ(kaomoji.size(), kaomojiGroups().size());
    EXPECT_EQ(kaomoji[0].id, QStringLiteral("kaomoji:joy"));
    EXPECT_EQ(kaomoji[0].name, QStringLiteral("Joy"));
    EXPECT_EQ(kaomoji[0].sections.size(), 1);
    // A kaomoji entry has no name of its own and carries the name and keywords of its group. The
    // search for "table flip" further down relies on this.
    const CharacterEntry smile = kaomoji[0].entries()[1];
    EXPECT_EQ(smile.text, QStringLiteral("(^_^)"));
    EXPECT_EQ(smile.name, QStringLiteral("Joy"));
    EXPECT_EQ(smile.code, std::nullopt);
    EXPECT_EQ(smile.keywords, kaomojiGroups()[0].keywords);

    EXPECT_TRUE(catalog.groups(CharacterTab::emoji).isEmpty());
    EXPECT_TRUE(catalog.groups(CharacterTab::textStyles).isEmpty());
}

TEST(CharacterCatalog, SearchScoresAndOrdersEntries)
{
    const auto catalog = fixture();
    struct Case {
        const char16_t* query;
        QStringList expected;
    };
    // Alt codes are compared as text, not as numbers: 0169 belongs to © and 169 to ⌐. Blank and
    // empty queries find nothing instead of everything.
    const Case cases[] = {
        // Code points in every spelling, any letter case.
        { u"U+2192", { u(u"→") } },
        { u"2192", { u(u"→") } },
        { u"0x2192", { u(u"→") } },
        { u"u+2192", { u(u"→") } },
        // Alt codes match their digits exactly and nothing else.
        { u"alt+0169", { u(u"©") } },
        { u"alt169", { u(u"⌐") } },
        { u"ALT26", { u(u"→") } },
        { u"alt+", {} },
        // The character itself.
        { u"→", { u(u"→") } },
        // "right arrow": two whole words (2) before a whole word and a word start (3); the keyword "right"
        // is a whole word for →, which came first in the visit order at equal score.
        { u"arrow right", { u(u"→"), u(u"➡") } },
        { u"right", { u(u"→"), u(u"➡"), u(u"©") } },
        { u"heart", { u(u"❤") } },
        { u"fav", { u(u"★") } },
        // A word that reads as hexadecimal but names no entry's code point is still a word.
        { u"cafe", { u(u"☕") } },
        { u"CAFE sign", { u(u"☕") } },
        { u"  ", {} },
        { u"", {} },
        { u"nothing-like-it", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(catalog.search(u(c.query), CharacterTab::symbols)), c.expected) << u(c.query).toStdString();
    EXPECT_TRUE(catalog.search(QStringLiteral("arrow"), CharacterTab::emoji).isEmpty());
    EXPECT_TRUE(catalog.search(QStringLiteral("arrow"), CharacterTab::textStyles).isEmpty());
}

// → and ★ each stand in the set and in a block, so they would come out twice if search did not
// drop repeats. The first place also decides ties: for "r", ★ and ← both score 3, and ★ leads
// because the set is visited before the blocks.
TEST(CharacterCatalog, AnEntryInASetAndItsBlockIsFoundOnceAtItsFirstPlace)
{
    const auto catalog = fixture();
    // All three fit "arrow" as a whole word; → was first visited in the set, before the block's ←.
    EXPECT_EQ(texts(catalog.search(QStringLiteral("arrow"), CharacterTab::symbols)),
        (QStringList { u(u"→"), u(u"←"), u(u"➡") }));
    // Word starts (2) before anything contained (3), each in visit order.
    EXPECT_EQ(texts(catalog.search(QStringLiteral("r"), CharacterTab::symbols)),
        (QStringList { u(u"→"), u(u"➡"), u(u"❤"), u(u"⌐"), u(u"★"), u(u"←"), u(u"©") }));
}

// U+FE0F only selects the emoji presentation of the character before it, so the lookup must give
// the same keywords with and without it. A text without keywords yields an empty list.
TEST(CharacterCatalog, KeywordsIgnoreTheVariationSelectorAndTakeValuesAsText)
{
    const auto catalog = fixture();
    EXPECT_EQ(
        catalog.keywordsFor(u(u"❤\uFE0F")), (QStringList { QStringLiteral("love"), QStringLiteral("red heart") }));
    EXPECT_EQ(catalog.keywordsFor(u(u"❤")), catalog.keywordsFor(u(u"❤\uFE0F")));
    EXPECT_EQ(catalog.keywordsFor(QStringLiteral("x")), QStringList { QStringLiteral("7") });
    EXPECT_TRUE(catalog.keywordsFor(QStringLiteral("nothing")).isEmpty());
    EXPECT_EQ(bundled().keywordsFor(u(u"❤\uFE0F")), bundled().keywordsFor(u(u"❤")));
    EXPECT_TRUE(bundled().keywordsFor(u(u"❤\uFE0F")).contains(QStringLiteral("heart")));
}

// Both methods work on code points, not UTF-16 units: 😀 takes two QChars but gives the single
// reference 128512, which is 0x1F600, while ❤ with its selector gives two. The hexadecimal form is
// padded to at least four digits, as in U+0061; the HTML form is plain decimal.
TEST(CharacterEntry, CodePointsAndHtmlReferences)
{
    struct Case {
        const char16_t* text;
        const char* codePoints;
        const char* html;
    };
    const Case cases[] = {
        { u"é", "U+00E9", "&#233;" },
        { u"😀", "U+1F600", "&#128512;" },
        { u"❤\uFE0F", "U+2764 U+FE0F", "&#10084;&#65039;" },
        { u"a", "U+0061", "&#97;" },
        { u"\uFEFFx", "U+FEFF U+0078", "&#65279;&#120;" },
    };
    for (const Case& c : cases) {
        const CharacterEntry entry { u(c.text), QStringLiteral("x"), std::nullopt, {} };
        EXPECT_EQ(entry.codePoints(), QLatin1String(c.codePoints));
        EXPECT_EQ(entry.htmlCode(), QLatin1String(c.html));
    }
    const CharacterEntry a { u(u"é"), QStringLiteral("Latin small letter e with acute"), QStringLiteral("130"), {} };
    const CharacterEntry b { u(u"é"), QStringLiteral("another name"), std::nullopt, {} };
    // Equality ignores the name and the Alt code: a and b differ in both and still compare equal.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.toString(), u(u"CharacterEntry(é, Latin small letter e with acute)"));
}

TEST(CharacterCatalog, FromJsonRefusesWhatItCannotRead)
{
    const Json styles = Json::parse(R"({"tables": {}, "upsideDown": {}, "zalgoAbove": [], "zalgoBelow": []})");
    const Json noKeywords = Json::object();
    struct Case {
        const char* keywords;
        const char* symbols;
        const char* fragment;
    };
    // Each row pairs bad input with a piece of the expected message, so a refusal for some other
    // reason fails too. Positions in messages count from 1, so the lone 3 in "blocks" is block 1.
    // 55296 is 0xD800, the first surrogate, and 1114112 is 0x110000, one past the last code point.
    const Case cases[] = {
        { "{}", R"({"sets": []})", "has no \"blocks\"" },
        { "{}", R"({"blocks": []})", "has no \"sets\"" },
        { "{}", R"({"blocks": {}, "sets": []})", "\"blocks\" of the document must be a list" },
        { "{}", R"({"blocks": [3], "sets": []})", "block 1 must be an object" },
        { "{}", R"({"blocks": [{"name": "B", "first": 0, "sections": []}], "sets": []})",
            "\"last\" of the block \"B\"" },
        { "{}", R"({"blocks": [{"name": "B", "first": "0", "last": 1, "sections": []}], "sets": []})",
            "\"first\" of the block \"B\" must be a number" },
        { "{}", R"({"blocks": [{"name": "B", "first": 0, "last": 1, "sections": {}}], "sets": []})",
            "\"sections\" of the block \"B\" must be a list" },
        { "{}",
            R"({"blocks": [{"name": "B", "first": 0, "last": 1, "sections": [{"title": "T", "chars": [65]}]}], "sets": []})",
            "must be a list of a code point and a name" },
        { "{}",
            R"({"blocks": [{"name": "B", "first": 0, "last": 1, "sections": [{"title": "T", "chars": [["A", "x"]]}]}], "sets": []})",
            "must be a code point" },
        { "{}",
            R"({"blocks": [{"name": "B", "first": 0, "last": 1, "sections": [{"title": "T", "chars": [[55296, "x"]]}]}], "sets": []})",
            "not a Unicode scalar value" },
        { "{}",
            R"({"blocks": [{"name": "B", "first": 0, "last": 1, "sections": [{"title": "T", "chars": [[1114112, "x"]]}]}], "sets": []})",
            "not a Unicode scalar value" },
        { "{}", R"({"blocks": [{"name": "B", "first": 0, "last": 1, "sections": [{"chars": []}]}], "sets": []})",
            "\"title\" of section 1 of the block \"B\"" },
        { "{}", R"({"blocks": [], "sets": [{"id": "s", "title": "S", "chars": ["a"]}]})",
            "a character of the set \"s\" must be a code point" },
        { "{}", R"({"blocks": [], "sets": [{"id": "s", "title": "S"}]})", "the set \"s\" has no \"chars\"" },
        { "{}", R"({"blocks": [], "sets": ["s"]})", "set 1 must be an object" },
        { R"({"keywords": []})", R"({"blocks": [], "sets": []})", "\"keywords\" must be an object" },
        { "[]", R"({"blocks": [], "sets": []})", "keyword data: it must be an object" },
        { "{}", R"([])", "symbol data: it must be an object" },
    };
    for (const Case& c : cases) {
        // Only JsonReadException counts as a refusal. An exception of another type leaves the loop
        // and fails the test without trying the later rows.
        try {
            BundledCharacterCatalog::fromJson(Json::parse(c.keywords), Json::parse(c.symbols), styles);
            ADD_FAILURE() << "accepted " << c.symbols;
        } catch (const JsonReadException& e) {
            EXPECT_NE(e.message().indexOf(QLatin1String(c.fragment)), -1) << e.message().toStdString();
        }
    }
    // Empty data is not malformed data: a keyword document without "keywords" and a symbol
    // document with empty lists both load. The styles document has no such freedom, as the next
    // check shows.
    EXPECT_NO_THROW(
        BundledCharacterCatalog::fromJson(noKeywords, Json::parse(R"({"blocks": [], "sets": []})"), styles));
    EXPECT_THROW(
        BundledCharacterCatalog::fromJson(noKeywords, Json::parse(R"({"blocks": [], "sets": []})"), Json::object()),
        JsonReadException);
}

TEST(BundledCharacterCatalog, SearchesTheDeliveredData)
{
    const auto& catalog = bundled();
    struct Case {
        const char16_t* query;
        const char16_t* first;
    };
    const Case cases[] = {
        { u"U+FEFF", u"\uFEFF" },
        { u"U+2192", u"→" },
        { u"2192", u"→" },
        { u"0X2192", u"→" },
        { u"1f600", u"😀" },
        { u"alt+0169", u"©" },
        { u"alt+0128", u"€" },
        { u"alt1", u"☺" },
        { u"alt130", u"é" },
        { u"alt169", u"⌐" },
        { u"rightwards arrow", u"→" },
        { u"euro", u"€" },
    };
    for (const Case& c : cases) {
        const auto found = catalog.search(u(c.query), CharacterTab::symbols);
        // front() must not be called on an empty list, so this has to stop the test and not merely
        // record a failure.
        ASSERT_FALSE(found.isEmpty()) << u(c.query).toStdString();
        EXPECT_EQ(found.front().text, u(c.first)) << u(c.query).toStdString();
    }
    // The entry whose code is 169 must not appear as a second hit.
    EXPECT_EQ(catalog.search(QStringLiteral("alt+0169"), CharacterTab::symbols).size(), 1);
    // A single letter fits more entries than search may return, so the result is cut at exactly
    // searchLimit.
    EXPECT_EQ(catalog.search(QStringLiteral("a"), CharacterTab::symbols).size(), BundledCharacterCatalog::searchLimit);
    EXPECT_EQ(
        catalog.search(QStringLiteral("table flip"), CharacterTab::kaomoji).front().name, QStringLiteral("Table flip"));
    EXPECT_EQ(catalog.search(u(u"(^_^)"), CharacterTab::kaomoji).front().text, QStringLiteral("(^_^)"));
}

// ICU is the reference for the names, and its code page converters for the Alt codes.
TEST(BundledCharacterCatalog, NamesAndAltCodesAgreeWithIcu)
{
    // ICU functions return at once when handed a failed status, so it is asserted after each open.
    // The unique_ptrs close the converters even when an ASSERT leaves the test early.
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UConverter, void (*)(UConverter*)> cp437(ucnv_open("ibm-437", &status), ucnv_close);
    ASSERT_TRUE(U_SUCCESS(status));
    const std::unique_ptr<UConverter, void (*)(UConverter*)> cp1252(ucnv_open("windows-1252", &status), ucnv_close);
    ASSERT_TRUE(U_SUCCESS(status));
    // Decodes a single byte of a code page. The cast keeps the bit pattern of values above 127:
    // 128 becomes byte 0x80, which Windows-1252 reads as €.
    const auto decode = [](UConverter* converter, int value) {
        const char byte = static_cast<char>(value);
        UChar out[4];
        UErrorCode s = U_ZERO_ERROR;
        const int32_t n = ucnv_toUChars(converter, out, 4, &byte, 1, &s);
        return QString(reinterpret_cast<const QChar*>(out), n);
    };
    // The position carries the meaning: the sign for Alt code n sits at index n - 1, so 26 reads
    // index 25, the →. The converters treat these low bytes as control characters, hence the list.
    // Every sign is one QChar, which mid() depends on.
    const QString graphicControls = u(u"☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼");

    qsizetype entries = 0;
    qsizetype codes = 0;
    for (const CharacterGroup& group : bundled().symbolGroups()) {
        // Sets only repeat characters that blocks define, so counting them would inflate the
        // totals checked at the end.
        if (!group.isBlock)
            continue;
        for (const CharacterEntry& entry : group.entries()) {
            ++entries;
            ASSERT_FALSE(entry.text.isEmpty());
            // A block entry is one code point, so its text is either one QChar or a surrogate
            // pair. Reading index 0 needs the check for empty text above.
            const char32_t cp = entry.text.size() == 2 ? QChar::surrogateToUcs4(entry.text[0], entry.text[1])
                                                       : entry.text[0].unicode();
            char name[256];
            UErrorCode s = U_ZERO_ERROR;
            u_charName(static_cast<UChar32>(cp), U_UNICODE_CHAR_NAME, name, sizeof name, &s);
            if (entry.name.toLower() != QString::fromLatin1(name).toLower())
                ADD_FAILURE() << entry.codePoints().toStdString() << " " << entry.name.toStdString() << " vs " << name;
            if (!entry.code)
                continue;
            ++codes;
            // toInt reads decimal even after a leading zero, so 0128 gives 128. The zero then
            // picks the code page: 0128 is € in Windows-1252, while 130 without a zero is é in
            // code page 437.
            const int value = entry.code->toInt();
            QString expected;
            if (entry.code->startsWith(u'0'))
                expected = decode(cp1252.get(), value);
            else if (value >= 1 && value <= 31)
                expected = graphicControls.mid(value - 1, 1);
            else if (value == 127)
                expected = u(u"⌂");
            else
                expected = decode(cp437.get(), value);
            // Compatibility folding: Windows types the micro sign where ICU's table has the Greek mu.
            EXPECT_EQ(entry.text.normalized(QString::NormalizationForm_KC),
                expected.normalized(QString::NormalizationForm_KC))
                << entry.code->toStdString();
        }
    }
    // These floors keep the test from passing on a catalog that gave the loop little or nothing to
    // check.
    EXPECT_GT(entries, 30000);
    EXPECT_GT(codes, 250);
}

TEST(BundledCharacterCatalog, TheAssetsAreWhatTheGeneratorMakes)
{
    // The generator reads the Unicode and CLDR data; without them the assets cannot be checked, which fails.
    ASSERT_TRUE(QFile::exists(QStringLiteral(PELMORA_UNICODE_DATA "/UnicodeData.txt"))
        && QFile::exists(QStringLiteral(PELMORA_UNICODE_DATA "/cldr/common/annotations/en.xml")))
        << "the Unicode data files are missing: install the packages unicode-data and unicode-cldr-core "
           "(tools/setup installs them)";
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess python;
    python.start(QStringLiteral(PELMORA_PYTHON3),
        { QStringLiteral(PELMORA_SOURCE_DIR "/tools/generate_character_data.py"), QStringLiteral("--out"),
            out.path() });
    // waitForFinished also returns false when the process could not start, so a wrong interpreter
    // path ends here, before the exit code is read.
    ASSERT_TRUE(python.waitForFinished(testing::processHangLimitMs));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    for (const char* name : { "symbols.json", "keywords.json", "text_styles.json" }) {
        QFile made(QDir(out.path()).filePath(QLatin1String(name)));
        QFile kept(characterAssetPath(QLatin1String(name)));
        ASSERT_TRUE(made.open(QIODevice::ReadOnly));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_TRUE(made.readAll() == kept.readAll()) << name << " differs from a fresh run of the generator";
    }
}

TEST(CharacterDataLicense, IsRegisteredOnceWithItsSourcesAndTheUnicodeLicence)
{
    // Counts matching package lists, not the size of the registry, which may hold other entries
    // too.
    const auto entries = [] {
        qsizetype found = 0;
        for (const LicenseEntry& entry : LicenseRegistry::licenses())
            found += entry.packages == characterDataLicensePackages() ? 1 : 0;
        return found;
    };
    registerCharacterDataLicense();
    registerCharacterDataLicense();
    EXPECT_EQ(entries(), 1);
    EXPECT_EQ(characterDataLicensePackages(),
        (QStringList { QStringLiteral("Unicode Character Database"), QStringLiteral("Unicode CLDR") }));

    // One paragraph, a blank line, then the licence file as it is.
    const QString text = characterDataLicenseText();
    const qsizetype gap = text.indexOf(QStringLiteral("\n\n"));
    // Without a blank line gap would be -1 and the cuts below would fall in the wrong places, so
    // the test stops here.
    ASSERT_GT(gap, 0);
    EXPECT_FALSE(text.left(gap).contains(u'\n'));
    QFile licence(characterAssetPath(QStringLiteral("LICENSE-Unicode.txt")));
    ASSERT_TRUE(licence.open(QIODevice::ReadOnly));
    EXPECT_EQ(text.mid(gap + 2), QString::fromUtf8(licence.readAll()));
    EXPECT_TRUE(text.mid(gap + 2).startsWith(QStringLiteral("UNICODE, INC. LICENSE AGREEMENT")));

    // The paragraph points to the sources each data file records.
    for (const char* name : { "symbols.json", "keywords.json", "text_styles.json" }) {
        QFile asset(characterAssetPath(QLatin1String(name)));
        ASSERT_TRUE(asset.open(QIODevice::ReadOnly));
        const Json document = Json::parse(asset.readAll().toStdString());
        // document is const, so operator[] cannot add an absent key and must not be asked for one;
        // this check has to come first.
        ASSERT_TRUE(document.contains("sources")) << name;
        for (const Json& source : document["sources"]) {
            EXPECT_TRUE(text.contains(QString::fromStdString(source["file"].get<std::string>()))) << name;
            // A SHA-256 digest is 32 bytes, so 64 hexadecimal digits. Only the length is checked,
            // not the digest itself.
            EXPECT_EQ(source["sha256"].get<std::string>().size(), 64u) << name;
        }
    }
}

} // namespace
} // namespace pelmora
