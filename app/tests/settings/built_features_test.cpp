// What the application names to people against what this build has: the word table, the settings rows and
// every string of the QML, so that a page never again promises a network or a feature that is not there,
// and a desktop window speaks of clicking, not tapping.
#include "adapters/adapter_registry.h"
#include "adapters/builtin_adapters.h"
#include "model/platform_descriptor.h"
#include "settings/app_settings.h"
#include "state/built_features.h"
#include "ui/settings/settings_sections.h"

#include "app_qml_files.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;

// Holds texts that people read against the networks and features a build has. thisBuild derives
// that set from the built-in adapter registry; unbuiltNamedIn then returns the table words in a
// text that name something outside the set, and phoneWordsIn returns touch wording. The first
// tests prove these two judges on short phrases, and later ones turn them on the README, the
// settings sections and the QML literals, where an empty list means the text may stay. Small
// readers such as readmeSection, textsOf and qmlStrings turn each source into plain strings first.
BuiltFeatures thisBuild()
{
    // The second argument of of() is left out, so the result has no shrunk videos. Tests that need
    // them call of() with true themselves.
    return BuiltFeatures::of(*builtinRegistry());
}

// A text gives an empty list either because it holds no table word or because what it names is
// built. "Shrink big videos" is the case with a finding: the feature is off in thisBuild(), and
// the result is the table's spelling "shrink", not the capitalised word of the text.
TEST(BuiltFeaturesTest, TheWordTableFindsWhatIsNotBuiltAsWholeWords)
{
    struct Case {
        QString text;
        QStringList expected;
    };
    const QList<Case> cases = {
        { u"Mastodon, Bluesky and Telegram"_s, {} },
        { u"Mastodon, Facebook Pages, Flickr, DeviantArt, WordPress and Ghost can publish"_s, {} },
        { u"For networks that only take photos: Instagram, Pinterest, TikTok, Inkbunny."_s, {} },
        // A font is not the network; a ghost in lower case is not Ghost; TikToks is another word.
        { u"Fonts: Inter and TikTok Sans"_s, {} },
        { u"a ghost of a chance, TikToks"_s, {} },
        { u"Turn text-only posts into an image"_s, {} },
        { u"Use the Text card on every network"_s, {} },
        // An art network is registered (Pixelfed), so the words of art sites name something built.
        { u"Sites such as Cara and Dribbble; ask art sites"_s, {} },
        { u"Shrink big videos"_s, { u"shrink"_s } },
        // Designed cards are drawn, the picture of a sound video with its waveform too.
        { u"A designed card; the audio card with a waveform"_s, {} },
    };
    const BuiltFeatures built = thisBuild();
    for (const Case& c : cases)
        EXPECT_EQ(unbuiltNamedIn(c.text, built), c.expected) << c.text.toStdString();
    // The same texts against a build that has everything must give nothing, "Shrink big videos"
    // included. This shows that the result depends on the features passed in, not on the words
    // alone.
    for (const Case& c : cases)
        EXPECT_TRUE(unbuiltNamedIn(c.text, BuiltFeatures::everything()).isEmpty()) << c.text.toStdString();
}

// Findings come back in lower case and not in the order of the text: "long-press the box, then
// tapping Post" gives "tapping" before "long-press". The comparison is of whole lists, so a change
// of that order fails here. "tapping" is reported as itself, without an extra "tap".
TEST(BuiltFeaturesTest, PhoneWordsAreFoundInAnyCaseButNotInsideOtherWords)
{
    struct Case {
        QString text;
        QStringList expected;
    };
    const QList<Case> cases = {
        { u"Tap to finish in the app."_s, { u"tap"_s } },
        { u"you swipe through each part"_s, { u"swipe"_s } },
        { u"PELMORA reaches the server itself. Works on phones too."_s, { u"works on phones too"_s } },
        { u"Click the photos; a tapestry; taproot"_s, {} },
        { u"long-press the box, then tapping Post"_s, { u"tapping"_s, u"long-press"_s } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(phoneWordsIn(c.text), c.expected) << c.text.toStdString();
}

TEST(BuiltFeaturesTest, ThisBuildOffersItsAdaptersAndNoneOfThePassThroughSteps)
{
    const BuiltFeatures built = thisBuild();
    for (const QString& id : { u"mastodon"_s, u"bluesky"_s, u"instagram"_s, u"telegram"_s, u"discord"_s, u"wordpress"_s,
             u"pinterest"_s, u"ghost"_s, u"tiktok"_s, u"tumblr"_s, u"youtube"_s, u"youtube_posts"_s, u"bitchute"_s,
             u"rumble"_s, u"odysee"_s, u"devto"_s, u"hashnode"_s, u"pixelfed"_s, u"flickr"_s, u"deviantart"_s,
             u"inkbunny"_s, u"dribbble"_s })
        EXPECT_TRUE(built.hasNetwork(id)) << id.toStdString();
    for (const QString& id : { u"snapchat"_s, u"behance"_s, u"parler"_s, u"locals"_s })
        EXPECT_TRUE(built.hasNetwork(id)) << id.toStdString();
    EXPECT_FALSE(built.hasNetwork(u"no_such_network"_s));
    EXPECT_TRUE(built.has(AppFeature::textCards));
    EXPECT_TRUE(built.has(AppFeature::designedCards));
    // These two stay off when BuiltFeatures::of gets the registry alone. The cast to int is for
    // the failure message, which then shows the number of the enum value.
    for (const AppFeature feature : { AppFeature::shrunkVideos, AppFeature::audioRenditions })
        EXPECT_FALSE(built.has(feature)) << static_cast<int>(feature);
    EXPECT_TRUE(built.has(AppFeature::artwork)) << "an art network (Pixelfed) is registered";
    EXPECT_TRUE(built.has(AppFeature::captionedPhotos));
    // Every network of the registry has its name in the table, so that a text naming it is judged.
    QStringList named;
    // Collects the network id of each table entry. Several words may share an id, which does no
    // harm because the list is just asked whether it contains one.
    for (const FeatureWord& word : featureWords())
        named.append(word.networkId);
    for (const PlatformDescriptor& descriptor : builtinRegistry()->descriptors())
        EXPECT_TRUE(named.contains(descriptor.id)) << descriptor.id.toStdString();
}

// The words of a README section, its lines joined, from its heading to the next one; empty when it has none.
QString readmeSection(const QString& readme, const QString& heading)
{
    // The line break on both sides makes the heading match as a whole line, so neither "### What
    // works" nor a longer heading that starts with the same words is taken. A heading on the very
    // first line of the file has no break before it and is not found.
    const qsizetype start = readme.indexOf(u"\n## "_s + heading + u'\n');
    if (start < 0)
        return {};
    // The search starts one character later, because at start itself it would find the same
    // heading again and the section would be empty.
    const qsizetype end = readme.indexOf(u"\n## "_s, start + 1);
    // The last section has no heading after it, and a length of -1 makes mid() take the rest.
    // simplified() turns line breaks into single spaces, so a phrase wrapped over two README lines
    // can still match. The heading itself stays in the result.
    return readme.mid(start, end < 0 ? -1 : end - start).simplified();
}

// Compares in both directions: what the README names must agree with the build, and what the build
// has or lacks must be named in the right section. Adding an adapter therefore needs a README
// change before this passes.
TEST(ReadmeTest, WhatItDoesNotDoYetMatchesTheBuild)
{
    QFile file(QStringLiteral(PELMORA_SOURCE_DIR) + u"/README.md"_s);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString readme = QString::fromUtf8(file.readAll());
    const QString works = readmeSection(readme, u"What works"_s);
    const QString missing = readmeSection(readme, u"What it does not do yet"_s);
    // A found section holds at least its heading, so an empty string means that the heading is
    // gone or renamed. Without this stop, the checks for false claims would pass on an empty text.
    ASSERT_FALSE(works.isEmpty());
    ASSERT_FALSE(missing.isEmpty());
    // The installed desktop application has its video compositor, so it shrinks videos.
    const std::shared_ptr<AdapterRegistry> registry = builtinRegistry();
    const BuiltFeatures built = BuiltFeatures::of(*registry, true);
    // A default BuiltFeatures has nothing built, so each table word in the text is reported. That
    // turns unbuiltNamedIn into a plain word finder, and isBuilt decides afterwards whether naming
    // the word was right.
    const QStringList namedWorking = unbuiltNamedIn(works, BuiltFeatures());
    const QStringList namedMissing = unbuiltNamedIn(missing, BuiltFeatures());
    // A table entry stands for a feature when its optional is set, and for a network otherwise.
    // The feature has to be tested first, since networkId counts just for the second kind.
    const auto isBuilt = [&built](const FeatureWord& word) {
        return word.feature ? built.has(*word.feature) : built.hasNetwork(word.networkId);
    };
    for (const FeatureWord& word : featureWords()) {
        const std::string name = word.word.toStdString();
        if (namedMissing.contains(word.word)) {
            EXPECT_FALSE(isBuilt(word)) << "\"What it does not do yet\" names " << name << ", which this build has";
        }
        if (namedWorking.contains(word.word)) {
            EXPECT_TRUE(isBuilt(word)) << "\"What works\" names " << name << ", which this build does not have";
        }
        // Network words are judged one by one here. Feature words wait for the last loop, where
        // naming any one word of the same feature is enough.
        if (!word.feature && !isBuilt(word)) {
            EXPECT_TRUE(namedMissing.contains(word.word)) << name << " has no adapter, and \"What it does not do yet\" "
                                                          << "does not say so";
        }
    }
    for (const PlatformDescriptor& descriptor : registry->descriptors()) {
        // A network may have more than one word in the table, so one of them in "What works" is
        // enough.
        const bool named = std::any_of(featureWords().begin(), featureWords().end(), [&](const FeatureWord& word) {
            return word.networkId == descriptor.id && namedWorking.contains(word.word);
        });
        EXPECT_TRUE(named) << descriptor.id.toStdString() << " has an adapter, and \"What works\" does not name it";
    }
    // A feature this build does not make is named among what it does not do.
    for (const FeatureWord& word : featureWords()) {
        if (!word.feature || built.has(*word.feature))
            continue;
        // Looks for any word of the same feature. word.feature is set at this point, so entries
        // for networks, whose optional is empty, can't compare equal.
        const bool named = std::any_of(featureWords().begin(), featureWords().end(), [&](const FeatureWord& other) {
            return other.feature == word.feature && namedMissing.contains(other.word);
        });
        EXPECT_TRUE(named) << word.word.toStdString() << ": the feature is not built, and \"What it does not do yet\" "
                           << "does not say so";
    }
}

// Flattens a section into the strings that the wording checks judge. Row keys are left out, as
// they identify a row and are not wording. A new text field of a row or option has to be added
// here, or those checks won't see it.
QStringList textsOf(const SettingsSectionSpec& section)
{
    QStringList texts = { section.title, section.description };
    for (const SettingRowSpec& row : section.rows) {
        texts << row.title << row.description;
        for (const SettingOption& option : row.options)
            texts << option.label << option.detail;
    }
    return texts;
}

TEST(ShownTextsTest, EverySettingsRowNamesOnlyWhatThisBuildOffersInDesktopWords)
{
    SettingsPageFacts facts;
    facts.built = thisBuild();
    // Both kinds of installation are tried, so wording that depends on the package manager is
    // judged too. The sections are built and judged with the same facts.built.
    for (const bool packaged : { false, true }) {
        facts.installedByPackageManager = packaged;
        for (const SettingsSectionSpec& section : settingsSections(facts)) {
            for (const QString& text : textsOf(section)) {
                EXPECT_EQ(unbuiltNamedIn(text, facts.built), QStringList()) << text.toStdString();
                EXPECT_EQ(phoneWordsIn(text), QStringList()) << text.toStdString();
            }
        }
    }
}

TEST(ShownTextsTest, TheSwitchesOfUnbuiltFeaturesAreHiddenAndOffByDefaultWhileTheirStoredValueIsKept)
{
    // Lists the row keys of the page as it would be for a given build, so two builds can be
    // compared by which keys appear.
    const auto keysOf = [](const BuiltFeatures& built) {
        SettingsPageFacts facts;
        facts.built = built;
        QStringList keys;
        for (const SettingsSectionSpec& section : settingsSections(facts)) {
            for (const SettingRowSpec& row : section.rows)
                keys.append(row.key);
        }
        return keys;
    };
    // The artwork rows come with the first art network (Pixelfed), and go without one.
    const QStringList artworkKeys = { u"artworkMaturity"_s };
    const QStringList shown = keysOf(thisBuild());
    const QStringList without = keysOf(BuiltFeatures::featuresOnly(true));
    for (const QString& key : artworkKeys) {
        EXPECT_TRUE(shown.contains(key)) << key.toStdString();
        EXPECT_FALSE(without.contains(key)) << "hidden without an art network: " << key.toStdString();
    }
    const AppSettings defaults;
    EXPECT_EQ(defaults.artworkMaturity, ArtworkMaturity::general);
    // A choice stored by an earlier version is read and written back as it was.
    const AppSettings stored = AppSettings::fromJson(Json { { "artworkMaturity", "mature" } });
    EXPECT_EQ(stored.artworkMaturity, ArtworkMaturity::mature);
    EXPECT_EQ(stored.toJson().at("artworkMaturity"), Json("mature"));
}

TEST(ShownTextsTest, TheShrinkSwitchComesOnlyWithADeviceThatCanMakeVideoCopies)
{
    // Returns the row by value, because the list it sits in ends with the loop. An empty optional
    // means that the page has no such row for this build.
    const auto shrinkRow = [](const BuiltFeatures& built) -> std::optional<SettingRowSpec> {
        SettingsPageFacts facts;
        facts.built = built;
        for (const SettingsSectionSpec& section : settingsSections(facts)) {
            for (const SettingRowSpec& row : section.rows) {
                if (row.key == u"shrinkOversizedVideos"_s)
                    return row;
            }
        }
        return std::nullopt;
    };
    const auto registry = builtinRegistry();
    EXPECT_FALSE(shrinkRow(BuiltFeatures::of(*registry)));
    const BuiltFeatures withCopies = BuiltFeatures::of(*registry, true);
    const std::optional<SettingRowSpec> row = shrinkRow(withCopies);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->title, u"Shrink videos that are too big for a network"_s);
    EXPECT_EQ(unbuiltNamedIn(row->description, withCopies), QStringList());
    // The same description judged without video copies must report "shrink". This shows that the
    // line above passes because the feature is built, not because the word went unnoticed.
    EXPECT_EQ(unbuiltNamedIn(row->description, BuiltFeatures::of(*registry)), QStringList { u"shrink"_s });

    // A switch stored on elsewhere is acted on only where videos can be made.
    AppSettings stored;
    // The stored value is true for both calls below. The build decides the outcome: false without
    // video copies, true with them.
    stored.shrinkOversizedVideos = true;
    EXPECT_FALSE(actedOnSettings(stored, BuiltFeatures::of(*registry)).shrinkOversizedVideos);
    EXPECT_TRUE(actedOnSettings(stored, withCopies).shrinkOversizedVideos);
}

/// The string literals of a QML file with their line, comments left out.
QList<std::pair<int, QString>> qmlStrings(const QString& source)
{
    QList<std::pair<int, QString>> strings;
    int line = 1;
    // One pass over the characters. Each branch leaves i on the last character it has used,
    // because the loop's own ++i then moves past it.
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        if (c == u'\n') {
            ++line;
        } else if (c == u'/' && i + 1 < source.size() && source[i + 1] == u'/') {
            while (i < source.size() && source[i] != u'\n')
                ++i;
            // Steps back so that the next turn lands on the line break itself and counts it.
            // Without this, each line comment would make the later line numbers one too small.
            --i;
        } else if (c == u'/' && i + 1 < source.size() && source[i + 1] == u'*') {
            for (i += 2; i + 1 < source.size() && !(source[i] == u'*' && source[i + 1] == u'/'); ++i)
                line += source[i] == u'\n' ? 1 : 0;
            ++i;
        } else if (c == u'"' || c == u'\'' || c == u'`') {
            // The whole literal is consumed in this branch, so "//" in a web address is not taken
            // for a comment. Just the quote that opened it closes it, which keeps an apostrophe
            // inside double quotes as text.
            QString text;
            // Keeps the line where the literal starts, since a template literal may run over
            // several lines while line goes on counting.
            const int at = line;
            for (++i; i < source.size() && source[i] != c; ++i) {
                // Skips the backslash and keeps the next character as it is, so an escaped quote
                // becomes part of the text instead of ending it.
                if (source[i] == u'\\' && i + 1 < source.size())
                    ++i;
                line += source[i] == u'\n' ? 1 : 0;
                text.append(source[i]);
            }
            strings.append({ at, text });
        }
    }
    return strings;
}

TEST(ShownTextsTest, TheQmlStringReaderSkipsCommentsAndKeepsEscapes)
{
    const auto strings = qmlStrings(u"// a \"tap\" here\ntext: \"Click \\\"it\\\"\" /* 'swipe' */ + 'x'\n"_s);
    ASSERT_EQ(strings.size(), 2);
    EXPECT_EQ(strings[0], std::pair(2, u"Click \"it\""_s));
    EXPECT_EQ(strings[1], std::pair(2, u"x"_s));
}

TEST(ShownTextsTest, EveryQmlStringNamesOnlyWhatThisBuildOffersInDesktopWords)
{
    // Texts of artwork mode: its switch and rows show only once the person has an art site's account,
    // which needs an adapter (TargetPickerState::artworkSwitchShown, the grid's art heading).
    const QStringList artworkOnly = { u"ui/compose/TargetPicker.qml"_s, u"ui/compose/AccountGridSection.qml"_s };
    // These words are dropped from the findings in the two files above. The same words in another
    // file, or other unbuilt words in these two, still fail.
    const QStringList artworkWords = { u"artwork"_s, u"art site"_s, u"art sites"_s, u"Cara"_s, u"Dribbble"_s };
    const BuiltFeatures built = thisBuild();
    int files = 0;
    for (const auto& [relative, qml] : testing::appQmlFiles()) {
        ++files;
        for (const auto& [line, text] : qmlStrings(qml)) {
            const std::string where = relative.toStdString() + ":" + std::to_string(line) + ": " + text.toStdString();
            QStringList named = unbuiltNamedIn(text, built);
            if (artworkOnly.contains(relative))
                named.removeIf([&artworkWords](const QString& word) { return artworkWords.contains(word); });
            EXPECT_EQ(named, QStringList()) << where;
            EXPECT_EQ(phoneWordsIn(text), QStringList()) << where;
        }
    }
    // With no files found, the loops would check nothing and pass. The lower bound catches a
    // broken lookup of the QML files.
    EXPECT_GT(files, 100) << "the QML files were found";
}

TEST(ShownTextsTest, EverySettingsPointerOfTheApplicationNamesASectionItShows)
{
    SettingsPageFacts facts;
    facts.built = thisBuild();
    QStringList titles;
    for (const SettingsSectionSpec& section : settingsSections(facts))
        titles.append(section.title);
    // "Settings > Activity and " may go on in the next literal: a pointer names a section when it starts
    // with the title or is the start of one.
    const auto names = [&titles](const QString& pointer) {
        return std::any_of(titles.begin(), titles.end(), [&pointer](const QString& title) {
            // The second form accepts a title that is cut off by the end of a literal. The check
            // for an empty pointer is needed because every title starts with the empty string, so
            // a bare "Settings > " would otherwise match.
            return pointer.startsWith(title) || (!pointer.isEmpty() && title.startsWith(pointer));
        });
    };
    // The capture runs to the next punctuation mark listed, double quote or line end, so it may
    // hold words after the title. For "Settings > Text cards, then" it is "Text cards".
    static const QRegularExpression pointer(u"Settings > ([^.,;:)\"\\n]*)"_s);
    // The slash at the end matters: cutting app.size() characters off a path then leaves
    // "tests/..." with no leading slash, which the prefix test below relies on.
    const QString app = QStringLiteral(PELMORA_SOURCE_DIR) + u"/app/"_s;
    int found = 0;
    QDirIterator it(app, { u"*.cpp"_s, u"*.h"_s, u"*.qml"_s }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(app.size());
        // Tests are passed over. This very file has "Settings > " followed by a pattern, which
        // names no section.
        if (relative.startsWith(u"tests/"_s))
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString source = QString::fromUtf8(file.readAll());
        // The whole source text is searched, comments and code as well as literals, so a pointer
        // in a comment must name a real section too.
        for (const QRegularExpressionMatch& m : pointer.globalMatch(source)) {
            ++found;
            EXPECT_TRUE(names(m.captured(1).trimmed())) << relative.toStdString() << ": " << m.captured(0).toStdString()
                                                        << " is no section of " << titles.join(u", "_s).toStdString();
        }
    }
    EXPECT_GT(found, 5) << "the pointers were found";
}

} // namespace
} // namespace pelmora
