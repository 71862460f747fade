/*
 * Checks the bundled emoji catalog against outside sources: the npm package emoji-datasource for
 * records, order and skin tones, Unicode's emoji-test.txt for glyphs and names, and a Node script
 * for the search ranking. Helpers turn the code strings of those sources into glyphs, which are
 * then compared with what the catalog returns. Several checks compare records by address, which
 * works because emojiByGlyph points into the same storage that all() exposes. The other tests use
 * small hand-made values for scoring, the recent list, device support and the refusal of bad rows.
 */
#include "characters/character_catalog.h"
#include "characters/emoji_catalog.h"
#include "util/exceptions.h"

#include "node_script.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

const EmojiCatalog& catalog()
{
    return EmojiCatalog::bundled();
}

const QString datasource = QStringLiteral(PELMORA_EMOJI_DATASOURCE);
const QString emojiTest = QStringLiteral(PELMORA_UNICODE_DATA "/emoji/emoji-test.txt");

// A file that cannot be opened is recorded as a failure, but the caller goes on with an empty
// array. ADD_FAILURE is needed because the ASSERT macros return without a value and so fit only
// void functions.
Json readJsonFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString()
                      << " (tools/setup installs the npm package emoji-datasource and Debian's unicode-data)";
        return Json::array();
    }
    return Json::parse(file.readAll().toStdString());
}

// Splits the code at its hyphens and reads each part as hexadecimal: "1F44B-1F3FB" becomes two
// code points in four QChars. The parts must be well formed, since toUInt turns anything else into
// 0.
QString glyphOf(const std::string& code)
{
    QString glyph;
    for (const QString& part : QString::fromStdString(code).split(u'-')) {
        const char32_t point = part.toUInt(nullptr, 16);
        glyph += QString::fromUcs4(&point, 1);
    }
    return glyph;
}

// The argument is a copy, so removing characters leaves the caller's string as it was.
QString withoutVs16(QString text)
{
    return text.remove(QChar(0xFE0F));
}

// The reference points into the shared catalog, so its address may be kept, as FitTable does. An
// unknown code throws, which ends the test as failed, since there is no record to refer to.
const EmojiRecord& byCode(const QString& code)
{
    for (const EmojiRecord& r : catalog().all()) {
        if (r.code == code)
            return r;
    }
    throw std::logic_error("no such emoji");
}

TEST(EmojiCatalog, TheAssetIsWhatTheGeneratorMakes)
{
    ASSERT_TRUE(QFile::exists(datasource + QStringLiteral("/emoji.json")) && QFile::exists(emojiTest))
        << "emoji-datasource or emoji-test.txt is missing: tools/setup installs the npm package and unicode-data";
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess python;
    python.start(QStringLiteral(PELMORA_PYTHON3),
        { QStringLiteral(PELMORA_SOURCE_DIR "/tools/generate_emoji_data.py"), QStringLiteral("--datasource"),
            datasource, QStringLiteral("--emoji-test"), emojiTest, QStringLiteral("--out"), out.path() });
    ASSERT_TRUE(python.waitForFinished(testing::processHangLimitMs));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // The licence file is held to the same byte comparison as the data, so a package update that
    // changes either one fails here until the assets are generated again.
    for (const char* name : { "emoji.json", "LICENSE-emoji-datasource.txt" }) {
        QFile made(QDir(out.path()).filePath(QLatin1String(name)));
        QFile kept(characterAssetPath(QLatin1String(name)));
        ASSERT_TRUE(made.open(QIODevice::ReadOnly));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_TRUE(made.readAll() == kept.readAll()) << name << " differs from a fresh run of the generator";
    }
}

// Against the npm package itself: every shown record, in its order, and the toned glyph of every tone, which
// the package lists under the modifier's code ("1F3FB") or, for two people, the code twice ("1F3FB-1F3FB").
TEST(EmojiCatalog, RecordsAndTonesMatchEmojiDatasource)
{
    const Json data = readJsonFile(datasource + QStringLiteral("/emoji.json"));
    std::vector<Json> shown;
    for (const Json& e : data) {
        // An absent "obsoleted_by" and one that holds null both read as null, and either means
        // that the record is still current.
        if (e["category"] != "Component" && e.value("obsoleted_by", Json()).is_null())
            shown.push_back(e);
    }
    // The records are compared position by position below, so they must first be in the catalog's
    // order. The stable sort keeps the package's own order where two numbers are equal.
    std::stable_sort(shown.begin(), shown.end(),
        [](const Json& a, const Json& b) { return a["sort_order"].get<int>() < b["sort_order"].get<int>(); });
    // Has to stop on a difference, because the loop uses positions in shown as indexes into all().
    ASSERT_EQ(catalog().all().size(), static_cast<qsizetype>(shown.size()));
    int toned = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Json& e = shown[i];
        const EmojiRecord& r = catalog().all()[static_cast<qsizetype>(i)];
        ASSERT_EQ(r.code.toStdString(), e["unified"].get<std::string>());
        EXPECT_EQ(r.glyph, glyphOf(e["unified"].get<std::string>()));
        EXPECT_EQ(emojiCategoryLabel(r.category).toStdString(), e["category"].get<std::string>());
        EXPECT_EQ(r.addedIn.toStdString(), e["added_in"].get<std::string>());
        EXPECT_EQ(catalog().emojiByGlyph(r.glyph), &r) << r.code.toStdString();
        EXPECT_EQ(emojiAtTone(r, 0), r.glyph);
        for (int tone = 1; tone <= 5; ++tone) {
            // Tone 1 is 0x1F3FA + 1, so "1F3FB", and tone 5 is "1F3FF". The package writes its
            // keys in capitals, hence toUpper.
            const std::string m = QString::number(0x1F3FA + tone, 16).toUpper().toStdString();
            const Json variations = e.value("skin_variations", Json());
            // Starts from the plain glyph, so a record without a variation for this tone has to
            // come back unchanged.
            QString expected = r.glyph;
            if (variations.is_object() && variations.contains(m))
                expected = glyphOf(variations[m]["unified"].get<std::string>());
            else if (variations.is_object() && variations.contains(m + "-" + m))
                expected = glyphOf(variations[m + "-" + m]["unified"].get<std::string>());
            EXPECT_EQ(emojiAtTone(r, tone), expected) << r.code.toStdString() << " tone " << tone;
            if (expected != r.glyph) {
                ++toned;
                EXPECT_EQ(catalog().emojiByGlyph(expected), &r) << "a toned glyph leads back to its base";
            }
        }
    }
    // Shows that the loop met real variations; if none were found, every comparison would only be
    // of a plain glyph with itself.
    EXPECT_GT(toned, 1400);
    // 1F600 takes no skin tone and stays as it is. 1F44B does take one, but 6 lies outside 1 to 5
    // and gives the plain glyph as well.
    EXPECT_EQ(emojiAtTone(byCode(QStringLiteral("1F600")), 3), QStringLiteral("\U0001F600"));
    EXPECT_EQ(emojiAtTone(byCode(QStringLiteral("1F44B")), 6), QStringLiteral("\U0001F44B"));
}

// Against Unicode's own list: every fully-qualified emoji of it is found by its glyph under its CLDR name, and
// every sequence whose skin tones are all one tone leads back to the emoji without them.
TEST(EmojiCatalog, EmojiByGlyphAndTonesMatchTheUnicodeEmojiList)
{
    QFile file(emojiTest);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << "unicode-data is missing";
    // Captures the code points and the name, and skips the printed glyph and the version after E.
    // Comment lines and entries with another status do not match and are passed over.
    const QRegularExpression line(
        QStringLiteral(R"(^([0-9A-F ]+?)\s*;\s*fully-qualified\s*#\s*\S+\s+E\d+\.\d+\s+(.*)$)"));
    // The records the npm package marks as replaced by another are never shown, so never found.
    QSet<QString> replaced;
    for (const Json& e : readJsonFile(datasource + QStringLiteral("/emoji.json"))) {
        if (!e.value("obsoleted_by", Json()).is_null())
            replaced.insert(glyphOf(e["unified"].get<std::string>()));
    }
    // Keyed without U+FE0F because a skin tone takes the place of that selector: 261D FE0F becomes
    // 261D 1F3FB when toned, and the 261D left after removing the tone would not match a key that
    // kept the selector.
    QHash<QString, const EmojiRecord*> byBareGlyph;
    for (const EmojiRecord& r : catalog().all())
        byBareGlyph.insert(withoutVs16(r.glyph), &r);
    int plain = 0;
    int toned = 0;
    while (!file.atEnd()) {
        const QString text = QString::fromUtf8(file.readLine()).trimmed();
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        QString glyph;
        QString bare;
        // A set, so two people with the same tone still count as one tone. A line with two
        // different tones reaches size 2 and is checked by neither branch below.
        QSet<char32_t> tones;
        for (const QString& part : m.captured(1).split(u' ', Qt::SkipEmptyParts)) {
            const char32_t point = part.toUInt(nullptr, 16);
            glyph += QString::fromUcs4(&point, 1);
            if (point >= 0x1F3FB && point <= 0x1F3FF)
                tones.insert(point);
            else
                bare += QString::fromUcs4(&point, 1);
        }
        if (replaced.contains(glyph))
            continue;
        if (tones.isEmpty()) {
            const EmojiRecord* r = catalog().emojiByGlyph(glyph);
            ASSERT_NE(r, nullptr) << text.toStdString();
            EXPECT_EQ(r->name, m.captured(2)) << text.toStdString();
            ++plain;
        } else if (tones.size() == 1) {
            const EmojiRecord* base = byBareGlyph.value(withoutVs16(bare));
            if (!base)
                continue; // a pair of hands or people whose base is another emoji (handshake)
            EXPECT_EQ(catalog().emojiByGlyph(glyph), base) << text.toStdString();
            // The way back from the lookup above: the base and the tone number must rebuild the
            // exact sequence of the list. 1F3FD gives 0x1F3FD - 0x1F3FA, tone 3.
            EXPECT_EQ(emojiAtTone(*base, static_cast<int>(*tones.begin() - 0x1F3FA)), glyph) << text.toStdString();
            ++toned;
        }
    }
    EXPECT_GT(plain, 1800);
    EXPECT_GT(toned, 1300);
    // Only a whole glyph is found: a known emoji with one more letter gives null, and so does an
    // empty string.
    EXPECT_EQ(catalog().emojiByGlyph(QStringLiteral("\U0001F600x")), nullptr);
    EXPECT_EQ(catalog().emojiByGlyph(QString()), nullptr);
}

// Without keywords, node ranks the same queries from the npm package with JavaScript's RegExp.
TEST(EmojiCatalog, SearchRanksAsTheOracle)
{
    // The queries vary what can upset a ranking: outer spaces and capitals, an emoticon, a hyphen,
    // an underscore, several words, blanks only, and a lone parenthesis, which is no valid regular
    // expression until it is escaped.
    const QStringList queries
        = { QStringLiteral("smile"), QStringLiteral("cat"), QStringLiteral("face smiling"), QStringLiteral("nature"),
              QStringLiteral("  HEART  "), QStringLiteral("flag"), QStringLiteral("joy"), QStringLiteral(":d"),
              QStringLiteral("t-rex"), QStringLiteral("sweat_smile"), QStringLiteral("red car"), QStringLiteral("man"),
              QStringLiteral("o"), QStringLiteral("   "), QStringLiteral("zzzznothing"), QStringLiteral("(") };
    Json input;
    input["datasource"] = toStd(datasource);
    input["emojiTest"] = toStd(emojiTest);
    input["queries"] = Json::array();
    for (const QString& q : queries)
        input["queries"].push_back(toStd(q));
    const Json ranked = testing::runNodeScript(
        QStringLiteral(PELMORA_SOURCE_DIR "/core/tests/characters/emoji_search_oracle.js"), input);
    ASSERT_TRUE(ranked.is_object());
    for (const QString& q : queries) {
        std::vector<std::string> ours;
        for (const EmojiRecord* r : catalog().searchEmoji(q))
            ours.push_back(r->code.toStdString());
        // The lists are compared in order, so a tie settled differently fails just as a wrong
        // score does.
        EXPECT_EQ(ours, ranked[toStd(q)].get<std::vector<std::string>>()) << q.toStdString();
    }
}

// Lower is better, and nullopt means no fit at all, unlike 0, the best score. The best place wins:
// "face" is also part of the subcategory face-smiling, worth 4, but it starts a word of the name
// and so scores 1. The keywords are passed in, which keeps the table independent of the bundled
// keyword data.
TEST(EmojiCatalog, FitTable)
{
    const EmojiRecord& sweat = byCode(QStringLiteral("1F605")); // grinning face with sweat, sweat_smile
    const EmojiRecord& grin = byCode(QStringLiteral("1F600")); // grinning face, :D
    const QStringList keywords = { QStringLiteral("happy"), QStringLiteral("laugh out loud") };
    const struct {
        const EmojiRecord* record;
        const char* word;
        std::optional<int> fit;
    } cases[] = {
        { &sweat, "sweat_smile", 0 }, // a short name as stored
        { &grin, ":d", 0 }, // the emoticon, lower-cased
        { &sweat, "sweat smile", 0 }, // a short name with spaces
        { &grin, "grinning face", 0 }, // the name
        { &sweat, "smile", 1 }, // starts a word of a spaced short name
        { &grin, "face", 1 }, { &grin, "inning", 2 }, // inside the name
        { &grin, "happy", 2 }, // a keyword exactly
        { &grin, "out", 3 }, // starts a word of a keyword
        { &grin, "smil", 4 }, // the subcategory face-smiling
        { &grin, "emotion", 4 }, // the category label
        { &grin, "xyz", std::nullopt },
        { &grin, "Face", std::nullopt }, // the stored names are lower case: the query is lowered before
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmojiCatalog::fit(*c.record, QString::fromUtf8(c.word), keywords), c.fit) << c.word;
}

TEST(EmojiCatalog, SearchWithKeywordsAndWords)
{
    const auto bundledCharacters = BundledCharacterCatalog::loadBundled();
    // Keywords reach the search as a callback from glyph to list. The lambda refers to
    // bundledCharacters without owning it, so that pointer has to outlive every search that uses
    // the callback.
    const EmojiKeywords keywords = [&](const QString& glyph) { return bundledCharacters->keywordsFor(glyph); };
    // A two-word query keeps only what fits both, scored by the sum.
    for (const EmojiRecord* r : catalog().searchEmoji(QStringLiteral("cat face"), keywords)) {
        EXPECT_TRUE(EmojiCatalog::fit(*r, QStringLiteral("cat"), keywords(r->glyph)).has_value());
        EXPECT_TRUE(EmojiCatalog::fit(*r, QStringLiteral("face"), keywords(r->glyph)).has_value());
    }
    const QList<const EmojiRecord*> cat = catalog().searchEmoji(QStringLiteral("cat face"), keywords);
    // Needed for the loop above as well, which would pass without a single check if nothing were
    // found.
    ASSERT_FALSE(cat.isEmpty());
    EXPECT_EQ(cat.first()->code, QStringLiteral("1F431")); // "cat face" is its name: 0 + 0
    // Keywords widen the search: "dessert" is in no name, only among the CLDR keywords.
    EXPECT_GT(catalog().searchEmoji(QStringLiteral("dessert"), keywords).size(),
        catalog().searchEmoji(QStringLiteral("dessert")).size() + 10);
    // A query of blanks holds no words, and finds nothing instead of fitting every record.
    EXPECT_TRUE(catalog().searchEmoji(QStringLiteral(" \t "), keywords).isEmpty());
}

TEST(EmojiCatalog, CategoriesHoldEveryRecordOnce)
{
    qsizetype total = 0;
    for (const EmojiCategory category : emojiCategories()) {
        const QList<EmojiRecord> records = catalog().emojiOf(category);
        EXPECT_FALSE(records.isEmpty()) << emojiCategoryLabel(category).toStdString();
        // Strictly rising sort orders rule out the same record twice within a category. The sum
        // compared with all() then catches categories that together hold too few or too many.
        for (qsizetype i = 1; i < records.size(); ++i)
            EXPECT_LT(records[i - 1].sortOrder, records[i].sortOrder);
        total += records.size();
    }
    EXPECT_EQ(total, catalog().all().size());
    EXPECT_EQ(catalog().emojiOf(EmojiCategory::smileysEmotion).first().name, QStringLiteral("grinning face"));
}

TEST(EmojiCatalog, RecentList)
{
    QStringList full;
    for (int i = 0; i < 32; ++i)
        full << QString::number(i);
    // The list is newest first and capped at 32. Adding to the full list of 0 to 31 pushes out 31,
    // so 30 becomes the last. An entry already in the list moves to the front, which puts 5 before
    // 0 and 1.
    const QStringList added = withRecentEmoji(full, QStringLiteral("new"));
    EXPECT_EQ(added.size(), 32);
    EXPECT_EQ(added.first(), QStringLiteral("new"));
    EXPECT_EQ(added.last(), QStringLiteral("30"));
    EXPECT_EQ(withRecentEmoji(full, QStringLiteral("5")).size(), 32);
    EXPECT_EQ(withRecentEmoji(full, QStringLiteral("5")).mid(0, 3),
        (QStringList { QStringLiteral("5"), QStringLiteral("0"), QStringLiteral("1") }));
    EXPECT_EQ(withRecentEmoji({}, QStringLiteral("a")), QStringList { QStringLiteral("a") });
}

TEST(EmojiDeviceSupport, DrawsByVersion)
{
    EmojiRecord old;
    old.addedIn = QStringLiteral("12.1");
    EmojiRecord newer = old;
    newer.addedIn = QStringLiteral("13.0");
    EmojiRecord odd = old;
    odd.addedIn = QStringLiteral("soon");
    EmojiRecord flag = newer;
    flag.category = EmojiCategory::flags;

    // Without probe results the answer goes by version number: 12.1 is drawn and 13.0 is not. A
    // flag is drawn whatever its version, here 13.0.
    const EmojiDeviceSupport assumed;
    EXPECT_TRUE(assumed.draws(old));
    EXPECT_FALSE(assumed.draws(newer));
    EXPECT_FALSE(assumed.draws(odd)); // counts as version 99
    EXPECT_TRUE(assumed.draws(flag));

    // Once missingVersions is filled it replaces the guess by number: 12.1 is now refused, while
    // 13.0 and even "soon" are drawn because the set does not name them.
    EmojiDeviceSupport probed;
    probed.missingVersions = QSet<QString> { QStringLiteral("12.1") };
    EXPECT_FALSE(probed.draws(old));
    EXPECT_TRUE(probed.draws(newer));
    EXPECT_TRUE(probed.draws(odd));
    probed.missingVersions = QSet<QString> { QStringLiteral("13.0") };
    EXPECT_TRUE(probed.draws(flag)); // flags count as drawn

    // Lack of an emoji font overrules everything else, including the exception for flags.
    EmojiDeviceSupport none;
    none.hasEmojiFont = false;
    for (const EmojiRecord* r : { &old, &newer, &odd, &flag })
        EXPECT_FALSE(none.draws(*r));
}

TEST(EmojiDeviceSupport, OneSamplePerVersionThenTheFaceAndAFlag)
{
    const QList<EmojiRecord>& all = catalog().all();
    const QStringList samples = EmojiDeviceSupport::samples(all);
    ASSERT_GE(samples.size(), 3);
    EXPECT_EQ(samples.first(), QStringLiteral("\U0001F600")); // 1.0, the first record
    EXPECT_EQ(samples.mid(samples.size() - 2),
        (QStringList { QStringLiteral("\U0001F600"), QStringLiteral("\U0001F1FA\U0001F1F8") }));
    QSet<QString> versions;
    // Flags are left out because they add no version sample of their own. The face comes twice,
    // once for version 1.0 and once before the flag, so the length is the number of versions plus
    // 2.
    for (const EmojiRecord& r : all) {
        if (!r.isFlag())
            versions.insert(r.addedIn);
    }
    EXPECT_EQ(samples.size(), versions.size() + 2);

    // Every sample whole but the 16.0 one and the flag.
    QStringList asked;
    // asked already includes the current glyph, so its size reaches samples.size() - 1 at the
    // closing face. Only the version samples before it can therefore be answered as missing. The
    // flag comes last and is answered as parts, which must set flagsAsLetters.
    const EmojiDeviceSupport found = EmojiDeviceSupport::find(all, [&](const QString& glyph) {
        asked << glyph;
        const EmojiRecord* r = catalog().emojiByGlyph(glyph);
        if (glyph == samples.last())
            return EmojiShown::parts;
        return r && r->addedIn == QStringLiteral("16.0") && asked.size() < samples.size() - 1 ? EmojiShown::missing
                                                                                              : EmojiShown::whole;
    });
    EXPECT_EQ(asked, samples);
    EXPECT_EQ(found.missingVersions, QSet<QString> { QStringLiteral("16.0") });
    EXPECT_TRUE(found.flagsAsLetters);
    EXPECT_TRUE(found.hasEmojiFont);

    // When every sample is missing, the result is an absent font and not a list of absent
    // versions, so missingVersions stays empty.
    const EmojiDeviceSupport bare = EmojiDeviceSupport::find(all, [](const QString&) { return EmojiShown::missing; });
    EXPECT_FALSE(bare.hasEmojiFont);
    EXPECT_EQ(bare.missingVersions, QSet<QString>());
}

TEST(EmojiCatalog, BadDataIsRefused)
{
    // In order: no "emoji" key, a value that is not a list, a row that is too short, a code that
    // is not hexadecimal, a fifth item out of range, a number inside the list of the third item,
    // and a sort order given as text.
    const char* bad[] = {
        R"({})",
        R"({"emoji": 3})",
        R"({"emoji": [["1F600"]]})",
        R"({"emoji": [["ZZ","x",[],null,0,"s",1,"1.0",null,null]]})",
        R"({"emoji": [["1F600","x",[],null,12,"s",1,"1.0",null,null]]})",
        R"({"emoji": [["1F600","x",[3],null,0,"s",1,"1.0",null,null]]})",
        R"({"emoji": [["1F600","x",[],null,0,"s","1","1.0",null,null]]})",
    };
    for (const char* text : bad)
        EXPECT_THROW(EmojiCatalog::fromJson(Json::parse(text)), JsonReadException) << text;
    // The rows come out of order: b has sort order 2 and a has 1, so a must lead after loading.
    // The third row has 0 and would come first, but its last item names a replacement.
    const EmojiCatalog one = EmojiCatalog::fromJson(Json::parse(
        R"({"emoji": [["1F601","b",[],null,0,"s",2,"1.0",null,null],["1F600","a",[],null,0,"s",1,"1.0",null,null],)"
        R"(["1F3C3","old",[],null,1,"s",0,"1.0",null,"1F3C3-200D-2642-FE0F"]]})"));
    ASSERT_EQ(one.all().size(), 2); // the obsoleted record is never shown
    EXPECT_EQ(one.all().first().name, QStringLiteral("a"));
}

} // namespace
} // namespace pelmora
