/*
 * Checks how a settings record is read from JSON, written back, changed through copyWith and
 * turned into engine options. Most tests are driven by tables of JSON text: a row is parsed, read
 * into a record by fromJson or withJsonValue, and compared through jsonValue, so one loop serves
 * fields of different types. Reading has a lenient mode, which replaces unusable values, and a
 * strict one, which throws for values of the wrong type. The function everyFieldSet builds a
 * record with no field at its default, and the missing-key, writing and copyWith tests all start
 * from it. A setting added to appSettingKeys therefore needs a line there too.
 */
#include "settings/app_settings.h"

#include "settings_test_support.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace pelmora {
namespace {

using testing::keysOf;
using testing::parse;

/// The defaults a first start runs with that are not the blank of their type (false, none, empty, zero):
/// chosen on purpose, so a change to one changes every new installation.
struct KeyDefault {
    // Must be a known key: jsonValue answers nothing for others, and the comparison with the
    // parsed value then fails.
    const char* key;
    // JSON text for parse, so a text value carries its own quotes: "\"pad\"" is the string pad,
    // while a bare pad would not be JSON.
    const char* json;
};

// Rows may stand in any order, since each is looked up by its key. Changing a default on purpose
// means changing its row here, and often the expected column of the read tables below, which
// repeat several of these values.
const KeyDefault chosenDefaults[] = {
    { "threadNumbering", "true" },
    { "appendHashtags", "true" },
    { "appendLink", "true" },
    { "fallbackToHandoff", "true" },
    { "minimizeToTray", "true" },
    { "notifyOnPublish", "true" },
    { "textCards", "true" },
    { "captionOnStory", "true" },
    { "delegateSchedules", "true" },
    { "browserExtension", "true" },
    { "browserQuickPost", "true" },
    { "browserOpenInFirst", "true" },
    { "advanceHandoffOnReturn", "true" },
    { "artworkDisallowAiTraining", "true" },
    { "overflow", R"("threadOrError")" },
    { "photoFit", R"("pad")" },
    { "fillFramePlatforms", R"(["tiktok", "instagram"])" },
    { "automaticHandoffExcludedPlatforms", R"(["x", "linkedin", "snapchat"])" },
    { "publishedPostRetention", R"("discardOnCompletion")" },
    { "uiZoom", "1.0" },
    { "mobileTextScale", "1.0" },
    { "backgroundDim", "0.4" },
    { "updateCheck", R"("ask")" },
    { "fontDownloads", R"("ask")" },
    { "audioTextTemplate", "\"{artist} \u2013 {title} ({album}, {year})\"" },
};

/// The record's default value of a key, as the document writes it.
Json defaultOf(std::string_view key)
{
    // Dereferences without a check, so the key has to come from appSettingKeys; an unknown key
    // gives an empty optional.
    return *AppSettings {}.jsonValue(key);
}

TEST(AppSettingsDefaults, AnEmptyDocumentGivesTheDefaultsAndTheirDocumentReadsBackEqual)
{
    // No key is present, so each field has to fall back by itself.
    const AppSettings settings = AppSettings::fromJson(Json::object());
    EXPECT_EQ(settings, AppSettings {});
    // The equality above only compares defaults with defaults and would still hold after one was
    // changed. These literal values are what pins them.
    for (const auto& row : chosenDefaults)
        EXPECT_EQ(settings.jsonValue(row.key), parse(row.json)) << row.key;
    // Later tests dereference jsonValue for the keys of this table, which relies on each of them
    // having an answer even when the field itself holds nothing.
    for (const auto& info : appSettingKeys)
        EXPECT_TRUE(settings.jsonValue(info.key).has_value()) << info.key;

    // The document of defaults leaves out what reads back as the default anyway.
    const Json written = settings.toJson();
    // Strictly smaller: at least one key at its default must be left out.
    EXPECT_LT(written.size(), appSettingKeys.size());
    // Runs over the written keys only, because a key that was left out has no entry to compare.
    for (auto it = written.begin(); it != written.end(); ++it)
        EXPECT_EQ(it.value(), *settings.jsonValue(it.key())) << it.key();
    // Leaving keys out loses nothing as long as the reader fills in the same defaults that the
    // writer skipped.
    EXPECT_EQ(AppSettings::fromJson(written), settings);
    // Strict reading must accept what toJson writes, or a record could not be read back from its
    // own document.
    EXPECT_EQ(AppSettings::fromJson(written, SettingsReading::strict), settings);
}

// Strictness concerns the values under the keys, not the document itself: a root of the wrong type
// gives the defaults in strict mode as well and does not throw.
TEST(AppSettingsDefaults, DocumentsThatAreNotObjectsReadAsEmpty)
{
    // The fourth entry is a JSON string including its quotes; the others are null, an array, a
    // number and a boolean.
    for (const char* text : { "null", "[]", "3", R"("settings")", "true" }) {
        EXPECT_EQ(AppSettings::fromJson(parse(text)), AppSettings {}) << text;
        EXPECT_EQ(AppSettings::fromJson(parse(text), SettingsReading::strict), AppSettings {}) << text;
    }
}

/// One key read from one value: the value the record then writes for it.
struct ReadCase {
    // Key of the single member in the document that is read.
    const char* key;
    // JSON text of the stored value, before any clamping or filtering.
    const char* input;
    // JSON text of what jsonValue returns afterwards. A "null" here means a known field without a
    // value, which differs from the empty optional an unknown key gives.
    const char* expected;
};

// Values each rule takes or settles itself, read the same in both modes.
const ReadCase readCases[] = {
    // R1: names, case-sensitively; anything else the default.
    { "themeMode", R"("dark")", R"("dark")" },
    { "accent", R"("coral")", R"("coral")" },
    { "accent", R"("Coral")", R"("pelmora")" },
    { "overflow", "3", R"("threadOrError")" },
    { "overflow", R"("truncate")", R"("truncate")" },
    { "defaultVisibility", R"("private")", R"("private")" },
    { "defaultVisibility", R"("secret")", R"("public")" },
    { "photoFit", R"("squash")", R"("pad")" },
    { "clockFormat", R"("twentyFourHour")", R"("twentyFourHour")" },
    { "navigationChrome", "null", R"("brand")" },
    { "threadMediaLayout", R"("singleTray")", R"("singleTray")" },
    { "textCardFont", R"("timesNewRoman")", R"("timesNewRoman")" },
    // R2: null gives the default.
    { "threadNumbering", "false", "false" },
    { "minimizeToTray", "null", "true" },
    // R3: texts unchanged, also empty ones.
    { "mediaHostId", R"("catbox")", R"("catbox")" },
    { "syncProviderId", R"("")", R"("")" },
    { "audioTextTemplate", R"("{title}")", R"("{title}")" },
    { "audioTextTemplate", "null", "\"{artist} \u2013 {title} ({album}, {year})\"" },
    { "customAccentColor", "4294901760", "4294901760" },
    { "customAccentColor", "255", "255" },
    // R4.
    { "mediaHostConfig", R"({"b": "2", "a": "1"})", R"({"b": "2", "a": "1"})" },
    { "captionStyle", R"({"size": 3, "nested": {"x": [1]}})", R"({"size": 3, "nested": {"x": [1]}})" },
    { "syncConfig", "null", "{}" },
    // R5: an empty list stays empty; only an absent or null key takes the default list.
    { "fillFramePlatforms", "[]", "[]" },
    { "fillFramePlatforms", "null", R"(["tiktok", "instagram"])" },
    { "automaticHandoffExcludedPlatforms", "[]", "[]" },
    { "defaultTargetIds", R"(["a", "b"])", R"(["a", "b"])" },
    // R6: what does not parse gives none; times with a zone come back in UTC.
    { "updateCheckedAt", R"("2026-03-05T10:00:00+01:00")", R"("2026-03-05T09:00:00.000Z")" },
    { "updateCheckedAt", R"("yesterday")", "null" },
    { "notificationPromptAt", "true", "null" },
    { "syncOfferAnsweredAt", R"("2026-03-05T10:00:00.123456Z")", R"("2026-03-05T10:00:00.123456Z")" },
    // R7: clamped to the range; not a finite number: the default.
    { "mobileTextScale", "3", "1.5" },
    { "mobileTextScale", "0.5", "0.85" },
    { "mobileTextScale", R"("1.2")", "1.0" },
    { "mobileTextScale", "1.2", "1.2" },
    { "backgroundDim", "2", "1.0" },
    { "backgroundDim", "-1", "0.0" },
    { "backgroundDim", "null", "0.4" },
    { "backgroundBlur", "41", "40.0" },
    { "uiZoom", "10", "3.0" },
    { "uiZoom", "0.1", "0.5" },
    { "uiZoom", R"("2")", "1.0" },
    { "uiZoom", "1.25", "1.25" },
    { "navigationChromeOpacity", "1.5", "1.0" },
    { "navigationChromeBlur", "90", "24.0" },
    { "navigationChromeBlur", "[]", "0.0" },
    // Skin tone: made whole toward zero, clamped to 0 to 5.
    { "emojiSkinTone", "7.9", "5" },
    { "emojiSkinTone", "-2", "0" },
    { "emojiSkinTone", "3.6", "3" },
    { "emojiSkinTone", "null", "0" },
    // R8: texts only ("characterFavourites": non-empty texts only); other elements dropped.
    { "emojiRecents", "[\"\U0001F600\", 7, null, \"\U0001F44D\"]", "[\"\U0001F600\", \"\U0001F44D\"]" },
    { "emojiRecents", R"([""])", R"([""])" },
    { "characterFavourites", R"(["", "★", 3])", R"(["★"])" },
    { "publishingOrder", R"(["b", {}, "a"])", R"(["b", "a"])" },
    { "publishingOrder", "null", "[]" },
    // Presets: objects only, each copied.
    { "cardPresets", R"([{"name": "A", "design": {"k": 1}}, 3, "x", null, {}])",
        R"([{"name": "A", "design": {"k": 1}}, {}])" },
    // Colours: alpha forced to 255; anything but an integer gives none.
    { "navigationChromeColor", "1193046", "4279383126" }, // 0x123456 → 0xFF123456
    { "navigationChromeColor", "2147483647", "4294967295" }, // 0x7FFFFFFF → 0xFFFFFFFF
    { "navigationChromeTint", "-16777216", "4278190080" }, // 0xFF000000 as a signed number
    { "navigationChromeTint", "4278190335", "4278190335" }, // 0xFF0000FF unchanged
    { "navigationChromeColor", R"("#FF0000")", "null" },
    { "navigationChromeColor", "1.5", "null" },
    // "seamlessSurfaces": only the JSON value true.
    { "seamlessSurfaces", "true", "true" },
    { "seamlessSurfaces", R"("true")", "false" },
    { "seamlessSurfaces", "1", "false" },
    // Placements: only story placements of text values.
    { "defaultPlacements", R"({"a": "story", "b": "feed", "c": "reel", "d": "feedAndStory", "e": 1})",
        R"({"a": "story", "d": "feedAndStory"})" },
    { "defaultPlacements", R"(["story"])", "{}" },
};

// Each row is read four times: in both modes, once as a one-key document and once through
// withJsonValue. For uiZoom with 10, all four must end at 3.0, the upper limit.
TEST(AppSettingsReading, EachRuleTakesOrSettlesItsValuesInBothModes)
{
    // The table is walked in one test, so the trace is needed to tell which row and input a
    // failure belongs to.
    for (const auto& c : readCases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.input);
        const Json document = { { c.key, parse(c.input) } };
        // Strict reading must not throw for these rows. An out-of-range number or an unknown name
        // is settled by its rule and does not count as a wrong type.
        for (const auto mode : { SettingsReading::lenient, SettingsReading::strict }) {
            const AppSettings settings = AppSettings::fromJson(document, mode);
            EXPECT_EQ(*settings.jsonValue(c.key), parse(c.expected));
            // Only that key changed.
            for (const auto& info : appSettingKeys) {
                if (info.key != c.key) {
                    // Catches a reader that stores a value in the wrong field or lets one key
                    // influence another.
                    EXPECT_EQ(*settings.jsonValue(info.key), defaultOf(info.key)) << info.key;
                }
            }
            // The same rule reads one key into a record.
            EXPECT_EQ(*AppSettings {}.withJsonValue(c.key, parse(c.input), mode), settings);
        }
    }
}

// Values of a JSON type their rule does not take: absent when lenient, a failure naming the key when strict.
const ReadCase wrongTypeCases[] = {
    { "confirmBeforePosting", R"("yes")", "false" },
    { "minimizeToTray", "0", "true" },
    { "mediaHostId", "3", "null" },
    { "audioTextTemplate", "[]", "\"{artist} \u2013 {title} ({album}, {year})\"" },
    { "customAccentColor", R"("#FF0000")", "null" },
    { "customAccentColor", "1.5", "null" },
    { "mediaHostConfig", R"({"a": "1", "b": 2})", "{}" },
    { "mediaHostConfig", R"(["a"])", "{}" },
    { "captionStyle", R"("bold")", "{}" },
    { "fillFramePlatforms", R"(["x", 3])", R"(["tiktok", "instagram"])" },
    { "defaultTargetIds", R"("a")", "[]" },
    { "emojiRecents", R"({"a": "b"})", "[]" },
    { "characterFavourites", R"("★")", "[]" },
    { "cardPresets", "{}", "[]" },
    { "emojiSkinTone", R"("3")", "0" },
};

// The contrast to the table before: here the JSON type itself is refused. For minimizeToTray with
// 0, lenient reading gives the default true, and strict reading throws an error that names the
// key.
TEST(AppSettingsReading, AValueOfTheWrongTypeIsAbsentWhenLenientAndFailsWhenStrict)
{
    for (const auto& c : wrongTypeCases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.input);
        // The valid themeMode beside the bad value shows that lenient reading drops one value and
        // not the whole document.
        const Json document = { { c.key, parse(c.input) }, { "themeMode", "dark" } };
        // Without a mode argument fromJson reads leniently.
        const AppSettings lenient = AppSettings::fromJson(document);
        EXPECT_EQ(*lenient.jsonValue(c.key), parse(c.expected));
        EXPECT_EQ(lenient.themeMode, ThemeMode::dark);
        // Written as try and catch because the message is examined as well; EXPECT_THROW alone
        // would only check the type.
        try {
            AppSettings::fromJson(document, SettingsReading::strict);
            ADD_FAILURE() << "strict reading took the value";
        } catch (const JsonReadException& error) {
            // The key must appear inside double quotes, so a message that merely mentions a
            // similar word does not pass.
            EXPECT_TRUE(error.message().contains(QStringLiteral("\"%1\"").arg(QString::fromLatin1(c.key))))
                << error.message().toStdString();
            // The message has to be a finished sentence ending in a full stop.
            EXPECT_TRUE(error.message().endsWith(u'.')) << error.message().toStdString();
        }
        // Unlike fromJson, withJsonValue is strict when no mode is given, so a caller that wants
        // leniency has to ask for it.
        EXPECT_THROW(AppSettings {}.withJsonValue(c.key, parse(c.input)), JsonReadException);
    }
}

// A mention that notifies a whole Discord channel is never on unless the person turned it on: a settings
// file without the key reads as off, and a stored choice, on or off, is kept.
TEST(AppSettingsReading, MentionEveryoneIsOffByDefaultAndAStoredChoiceIsKept)
{
    EXPECT_FALSE(AppSettings {}.discordMentionEveryone);
    // The document holds another key, so this covers an existing settings file that lacks the key,
    // and not just an empty one.
    EXPECT_FALSE(AppSettings::fromJson(parse(R"({"themeMode": "light"})")).discordMentionEveryone);
    EXPECT_TRUE(AppSettings::fromJson(parse(R"({"discordMentionEveryone": true})")).discordMentionEveryone);
    EXPECT_TRUE(AppSettings::fromJson(parse(R"({"discordMentionEveryone": true})"), SettingsReading::strict)
                    .discordMentionEveryone);
    EXPECT_FALSE(AppSettings::fromJson(parse(R"({"discordMentionEveryone": false})")).discordMentionEveryone);
    // A choice of on must also reach the written document; if it were left out there, the next
    // start would read it as off.
    EXPECT_EQ(AppSettings::fromJson(parse(R"({"discordMentionEveryone": true})")).toJson()["discordMentionEveryone"],
        Json(true));
}

TEST(AppSettingsReading, AnUnknownKeyIsNoField)
{
    // Both calls return something empty instead of throwing, so a caller has to test the result
    // before dereferencing it.
    EXPECT_FALSE(AppSettings {}.jsonValue("colour"));
    EXPECT_FALSE(AppSettings {}.withJsonValue("colour", Json(1)));
    // A document may carry unknown keys; they are skipped and the known ones beside them are still
    // read.
    EXPECT_EQ(AppSettings::fromJson(parse(R"({"colour": 1, "themeMode": "light"})")).themeMode, ThemeMode::light);
}

// Looks at the C++ members directly. The tables above only see values after they were turned back
// into JSON, where a wrong member type or a swapped pair of conversions could go unnoticed.
TEST(AppSettingsReading, ReadsTypedValues)
{
    const AppSettings settings = AppSettings::fromJson(parse(R"({
        "navigationChromeColor": 1193046,
        "defaultPlacements": {"a": "story", "b": "feedAndStory"},
        "mediaHostConfig": {"bucket": "b1"},
        "updateCheckedAt": "2026-03-05T10:00:00Z"
    })"));
    EXPECT_EQ(settings.navigationChromeColor, std::optional<ArgbColour>(0xFF123456u));
    // The keys come back in document order.
    EXPECT_EQ(settings.defaultPlacements.keys(), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    EXPECT_EQ(settings.defaultPlacements.value(QStringLiteral("b")), PostPlacement::feedAndStory);
    EXPECT_EQ(settings.mediaHostConfig.value(QStringLiteral("bucket")), QStringLiteral("b1"));
    EXPECT_EQ(settings.updateCheckedAt, DateTime::utc(2026, 3, 5, 10));
}

/// A record in which every field is away from its default.
AppSettings everyFieldSet()
{
    // The two media hosts and the sync provider get different entries, so a mix-up between the
    // three maps shows in the comparisons.
    SettingsTextMap hostConfig;
    hostConfig.insert(QStringLiteral("url"), QStringLiteral("https://dav.example"));
    hostConfig.insert(QStringLiteral("user"), QStringLiteral("me"));
    SettingsTextMap fallbackConfig;
    fallbackConfig.insert(QStringLiteral("ttl"), QStringLiteral("1h"));
    SettingsTextMap syncConfig;
    syncConfig.insert(QStringLiteral("folder"), QStringLiteral("/sync"));
    PlacementMap placements;
    // The entry for acc2 goes in first, against alphabetical order, so code that sorts the
    // accounts gives a different order from the one set here.
    placements.insert(QStringLiteral("acc2"), PostPlacement::feedAndStory);
    placements.insert(QStringLiteral("acc1"), PostPlacement::story);

    // A member that is not assigned means "leave as it is", so a forgotten setting stays at its
    // default and the writing test below reports it by name.
    AppSettingsChanges c;
    c.themeMode = ThemeMode::dark;
    c.accent = AccentChoice::custom;
    c.overflow = OverflowStrategy::truncate;
    // Switches that are on by default have to be turned off here, and those off by default turned
    // on.
    c.threadNumbering = false;
    c.appendHashtags = false;
    c.appendLink = false;
    c.fallbackToHandoff = false;
    c.confirmBeforePosting = true;
    c.defaultVisibility = Visibility::followers;
    c.startAtLogin = true;
    c.minimizeToTray = false;
    c.notifyOnPublish = false;
    c.mediaHostId = QStringLiteral("webdav");
    c.mediaHostConfig = hostConfig;
    c.fallbackMediaHostId = QStringLiteral("litterbox");
    c.fallbackMediaHostConfig = fallbackConfig;
    c.defaultTargetIds = QStringList { QStringLiteral("acc1"), QStringLiteral("acc2") };
    c.compactPreviews = true;
    c.textCards = false;
    c.textCardTheme = TextCardTheme::light;
    c.textCardFont = TextCardFont::arial;
    c.textCardPlainPlatforms = QStringList { QStringLiteral("x") };
    c.delegateSchedules = false;
    c.browserExtension = false;
    c.browserQuickPost = false;
    c.browserOpenInFirst = false;
    c.photoFit = PhotoFitMode::crop;
    c.fillFramePlatforms = QStringList { QStringLiteral("pinterest") };
    c.captionPhotoPlatforms = QStringList { QStringLiteral("instagram") };
    c.captionOnStory = false;
    c.movedAccountIds = QStringList { QStringLiteral("acc9") };
    // A local time on purpose, since the move time is stored as a wall-clock time without a zone.
    // The 250 milliseconds check that the fraction survives.
    c.movedAt = DateTime::local(2026, 2, 1, 8, 30, 0, 250);
    c.syncProviderId = QStringLiteral("folder");
    c.syncConfig = syncConfig;
    // Numbers in this record have to lie inside the range their reader allows, here 0.5 to 3.
    // Otherwise reading the written document would clamp them and the round trip would no longer
    // be equal.
    c.uiZoom = 1.25;
    c.publishedPostRetention = PublishedPostRetention::retainThirtyDays;
    c.timestampDisplay = TimestampDisplay::exact;
    c.clockFormat = ClockFormat::twelveHour;
    c.discordMentionEveryone = true;
    c.textCardHandleHiddenPlatforms = QStringList { QStringLiteral("tiktok") };
    c.textCardAlignment = TextCardAlignment::distributed;
    c.captionStyle = parse(R"({"font": "Inter", "size": 1.5})");
    c.cornerStyle = CornerStyle::square;
    c.navigationChrome = NavigationChromeStyle::custom;
    // This colour is read as stored: in the table above 255 stays 255, with no alpha added. The
    // two navigation chrome colours below are treated differently.
    c.customAccentColor = 0xFF336699;
    c.interfaceDensity = InterfaceDensity::compact;
    c.seamlessSurfaces = true;
    c.mobileTextScale = 1.2;
    c.collapsedSettingsSections = QStringList { QStringLiteral("appearance") };
    c.targetPickerFolded = true;
    c.automaticHandoffPosting = true;
    c.automaticHandoffExcludedPlatforms = QStringList { QStringLiteral("reddit") };
    c.advanceHandoffOnReturn = false;
    c.artworkMaturity = ArtworkMaturity::mature;
    c.artworkDisallowAiTraining = false;
    c.shrinkOversizedVideos = true;
    c.backgroundImagePath = QStringLiteral("/data/appearance/bg.png");
    c.backgroundBlur = 12.5;
    // Zero counts as a changed value here because the default is 0.4.
    c.backgroundDim = 0.0;
    c.updateCheck = UpdateCheckMode::automatic;
    // The last argument is 5 microseconds, finer than the three decimals of a whole-millisecond
    // time, so it shows whether the precision is kept.
    c.updateCheckedAt = DateTime::utc(2026, 3, 1, 12, 0, 0, 0, 5);
    c.updateLatestRelease = parse(R"({"version": "2.1.0", "url": "https://example.org/r"})");
    c.updateDismissedVersion = QStringLiteral("2.0.0");
    c.fontDownloads = FontDownloadMode::on;
    c.emojiRecents = QStringList { QStringLiteral("\U0001F600") };
    c.emojiSkinTone = 4;
    c.characterFavourites = QStringList { QStringLiteral("\u2605") };
    c.notificationPromptAt = DateTime::utc(2026, 1, 1);
    c.notificationOsAskedAt = DateTime::utc(2026, 1, 2);
    c.notificationHintShownAt = DateTime::utc(2026, 1, 3);
    c.notificationBannerClosedAt = DateTime::utc(2026, 1, 4);
    c.syncOfferAnsweredAt = DateTime::utc(2026, 1, 5);
    c.textCardEveryNetwork = true;
    c.navigationChromeOpacity = 0.5;
    c.navigationChromeBlur = 8.0;
    // The alpha byte is already 0xFF. Reading forces it to that value, so a colour with less alpha
    // would come back changed.
    c.navigationChromeColor = 0xFF102030u;
    c.navigationChromeTint = 0xFF405060u;
    c.audioTextTemplate = QStringLiteral("{title}");
    c.textCardCustomFont = parse(R"({"family": "Inter", "path": "/fonts/inter.ttf"})");
    c.textCardDesign = parse(R"({"background": {"kind": "gradient"}})");
    c.audioCardDesign = parse(R"({"background": {"kind": "photo"}})");
    c.cardPresets = QList<Json> { parse(R"({"name": "Night", "design": {"k": 1}})") };
    c.textCardShape = TextCardShape::wide;
    c.textCardLayout = TextCardLayout::panel;
    c.publishingOrder = QStringList { QStringLiteral("acc2"), QStringLiteral("acc1") };
    c.defaultPlacements = placements;
    c.threadMediaLayout = ThreadMediaLayout::singleTray;
    // "onboarded" has no change of its own: it comes only from a document.
    return AppSettings::fromJson(parse(R"({"onboarded": true})")).copyWith(c);
}

// Removes one key at a time from a full document. The missing one must read as its default and
// must not drag others along, such as a media host's configuration when only its id is gone.
TEST(AppSettingsDefaults, AKeyMissingFromAStoredDocumentReadsAsItsDefaultAndLeavesTheOthers)
{
    const AppSettings set = everyFieldSet();
    // Holds all keys, because no field is at a default that toJson could leave out.
    const Json full = set.toJson();
    for (const auto& info : appSettingKeys) {
        SCOPED_TRACE(std::string(info.key));
        // A fresh copy for each key; erasing from the shared document would leave more keys
        // missing with each round.
        Json document = full;
        document.erase(std::string(info.key));
        const AppSettings read = AppSettings::fromJson(document);
        EXPECT_EQ(*read.jsonValue(info.key), defaultOf(info.key));
        for (const auto& other : appSettingKeys) {
            if (other.key != info.key) {
                // Compared with the full record and not with the defaults, which shows that the
                // remaining values were really read.
                EXPECT_EQ(read.jsonValue(other.key), set.jsonValue(other.key)) << other.key;
            }
        }
    }
}

TEST(AppSettingsWriting, ARecordAwayFromEveryDefaultWritesEveryKeyInOrderAndReadsBackEqual)
{
    const AppSettings settings = everyFieldSet();
    // Guards the rest of the test: a field still at its default could be left out of the document,
    // and the comparison of keys would then fail with a less helpful message.
    for (const auto& info : appSettingKeys)
        EXPECT_NE(*settings.jsonValue(info.key), defaultOf(info.key)) << info.key << " is still at its default";

    const Json written = settings.toJson();
    std::vector<std::string> allKeys;
    for (const auto& info : appSettingKeys)
        allKeys.emplace_back(info.key);
    // Compares two lists, so the order counts as well as the names: the document must follow the
    // order of appSettingKeys.
    EXPECT_EQ(keysOf(written), allKeys);
    EXPECT_EQ(AppSettings::fromJson(written), settings);
    EXPECT_EQ(AppSettings::fromJson(written, SettingsReading::strict), settings);
    // Also through the stored text form.
    EXPECT_EQ(AppSettings::fromJson(Json::parse(encodeJson(written))), settings);

    // A round trip cannot notice when writer and reader share the same mistake. These literal
    // values fix the stored form itself.
    EXPECT_EQ(written["navigationChromeColor"], Json(0xFF102030u));
    EXPECT_EQ(written["defaultPlacements"], parse(R"({"acc2": "feedAndStory", "acc1": "story"})"));
    EXPECT_EQ(written["mediaHostConfig"], parse(R"({"url": "https://dav.example", "user": "me"})"));
    // Six decimals appear because of the 5 microseconds; a time in whole milliseconds is written
    // with three.
    EXPECT_EQ(written["updateCheckedAt"], "2026-03-01T12:00:00.000005Z");
}

/// A written condition: the value of the key that is left out, and one that is written.
struct WrittenCase {
    const char* key;
    // A value that reads as the field's blank or default, for which the key must be absent.
    const char* leftOut;
    // Need not be stored as given, it only has to end up different from the value that is left
    // out.
    const char* written;
};

// Two rows to note: a backgroundDim of 2 is clamped to 1.0, which still differs from 0.4 and is
// written. A mediaHostId of "" is a value, though an empty one, and is written, while null is not.
const WrittenCase writtenCases[] = {
    { "targetPickerFolded", "false", "true" },
    { "backgroundDim", "0.4", "2" },
    { "uiZoom", "1.0", "1.1" },
    { "mobileTextScale", "1", "0.9" },
    { "emojiSkinTone", "0", "1" },
    { "syncConfig", "{}", R"({"k": "v"})" },
    { "movedAccountIds", "[]", R"(["a"])" },
    { "mediaHostId", "null", R"("")" },
    { "navigationChromeOpacity", "0", "0.1" },
    { "cardPresets", "[]", "[{}]" },
};

TEST(AppSettingsWriting, AKeyIsWrittenOnlyUnderItsCondition)
{
    for (const auto& c : writtenCases) {
        SCOPED_TRACE(c.key);
        // The document goes through the reader first, so the condition is tested on the value the
        // record holds and not on the raw input.
        EXPECT_FALSE(AppSettings::fromJson({ { c.key, parse(c.leftOut) } }).toJson().contains(c.key));
        EXPECT_TRUE(AppSettings::fromJson({ { c.key, parse(c.written) } }).toJson().contains(c.key));
    }
    // Always written, also at the default or empty.
    for (const char* key : { "mediaHostConfig", "defaultTargetIds", "fillFramePlatforms", "publishingOrder",
             "seamlessSurfaces", "automaticHandoffExcludedPlatforms", "audioTextTemplate" }) {
        // The null reads as the default, yet the key has to be in the output.
        EXPECT_TRUE(AppSettings::fromJson({ { key, nullptr } }).toJson().contains(key)) << key;
        EXPECT_TRUE(AppSettings {}.toJson().contains(key)) << key;
    }
    // Shows why this list is written even when empty: without the key it would read as tiktok and
    // instagram again, and the choice of no networks would be lost.
    EXPECT_EQ(
        AppSettings::fromJson(parse(R"({"fillFramePlatforms": []})")).toJson()["fillFramePlatforms"], Json::array());
}

TEST(AppSettingsWriting, TimesAreWrittenInUtcButTheMoveTimeKeepsItsLocalWallClock)
{
    // Fixes the local zone, so the expected texts do not depend on the machine running the test.
    // It applies until the second zone object further down takes over.
    const ScopedLocalZone berlin(QTimeZone("Europe/Berlin"));
    // Designated initialisers must follow the order in which the members are declared, so movedAt
    // has to stay before updateCheckedAt.
    const AppSettings settings = AppSettings {}.copyWith(
        { .movedAt = DateTime::local(2026, 7, 1, 9, 15, 30, 120), .updateCheckedAt = DateTime::local(2026, 7, 1, 9) });
    const Json written = settings.toJson();
    // No Z and no offset: the text carries a wall-clock time only.
    EXPECT_EQ(written["movedAt"], "2026-07-01T09:15:30.120");
    // Berlin is two hours ahead of UTC in July, so 09:00 there becomes 07:00Z.
    EXPECT_EQ(written["updateCheckedAt"], "2026-07-01T07:00:00.000Z");

    // Read on a device in another zone: the same wall-clock time, as a local time.
    const ScopedLocalZone newYork(QTimeZone("America/New_York"));
    const AppSettings read = AppSettings::fromJson(written);
    // Stops the test here when there is no value, as the lines below dereference it.
    ASSERT_TRUE(read.movedAt);
    // The missing zone in the text must lead to a local time; taken as UTC, the hour would move
    // when shown on this device.
    EXPECT_FALSE(read.movedAt->isUtc());
    EXPECT_EQ(read.movedAt->hour(), 9);
    EXPECT_EQ(read.movedAt->minute(), 15);
    EXPECT_EQ(read.movedAt->millisecond(), 120);
    // Writing it again in the other zone gives the same text, so the move time does not drift from
    // device to device, although 09:15 in New York is another instant than 09:15 in Berlin.
    EXPECT_EQ(read.toJson()["movedAt"], "2026-07-01T09:15:30.120");
    // This one is an instant, so it is compared as a moment, whichever zone the value is held in.
    EXPECT_TRUE(read.updateCheckedAt->isAtSameMomentAs(DateTime::utc(2026, 7, 1, 7)));
}

TEST(AppSettingsCopyWith, ReplacesGivenFieldsAndTheClearFlagsWin)
{
    const AppSettings full = everyFieldSet();
    // An empty set of changes must give an equal record, so unset members really mean no change.
    EXPECT_EQ(full.copyWith({}), full);

    const AppSettings changed = full.copyWith({ .themeMode = ThemeMode::light, .uiZoom = 2.0 });
    EXPECT_EQ(changed.themeMode, ThemeMode::light);
    EXPECT_EQ(changed.uiZoom, 2.0);
    // Putting the two old values back restores the full record, which proves that nothing else was
    // altered on the way.
    EXPECT_EQ(changed.copyWith({ .themeMode = full.themeMode, .uiZoom = full.uiZoom }), full);

    // A clear flag wins over a value given beside it.
    AppSettingsChanges sync;
    sync.syncProviderId = QStringLiteral("webdav");
    // One flag empties both the provider id and its configuration, even though an id is given as
    // well.
    sync.clearSync = true;
    const AppSettings cleared = full.copyWith(sync);
    EXPECT_EQ(cleared.syncProviderId, std::nullopt);
    EXPECT_TRUE(cleared.syncConfig.isEmpty());

    AppSettingsChanges all;
    all.mediaHostId = QStringLiteral("catbox");
    // Set together with a new mediaHostId to show again that the flag decides, whatever value
    // stands beside it.
    all.clearMediaHost = true;
    all.clearFallbackMediaHost = true;
    // Covers the moved account ids as well as the time of the move.
    all.clearMoved = true;
    all.clearBackgroundImage = true;
    all.clearNavigationChromeTint = true;
    const AppSettings emptied = full.copyWith(all);
    EXPECT_EQ(emptied.mediaHostId, std::nullopt);
    EXPECT_TRUE(emptied.mediaHostConfig.isEmpty());
    EXPECT_EQ(emptied.fallbackMediaHostId, std::nullopt);
    EXPECT_TRUE(emptied.fallbackMediaHostConfig.isEmpty());
    EXPECT_TRUE(emptied.movedAccountIds.isEmpty());
    EXPECT_EQ(emptied.movedAt, std::nullopt);
    EXPECT_EQ(emptied.backgroundImagePath, std::nullopt);
    EXPECT_EQ(emptied.navigationChromeTint, std::nullopt);
    // Everything else stays.
    EXPECT_EQ(emptied.syncProviderId, full.syncProviderId);
    // The colour and the tint are separate settings, so clearing the tint leaves the colour alone.
    EXPECT_EQ(emptied.navigationChromeColor, full.navigationChromeColor);
    // There is no change for this field, so copyWith has to carry it over from the source record.
    EXPECT_TRUE(emptied.onboarded);
}

TEST(AppSettingsDerived, EngineOptionsComeFromTheirSettings)
{
    // Changes settings from both option groups: fallbackToHandoff goes to the publish options, the
    // other three to the resolver options.
    const AppSettings settings = AppSettings {}.copyWith({ .overflow = OverflowStrategy::error,
        .threadNumbering = false,
        .appendLink = false,
        .fallbackToHandoff = false });
    const PublishOptions publish = settings.publishOptions();
    EXPECT_FALSE(publish.fallbackToHandoff);
    // The attempts, the backoff and the delays below are fixed numbers in this expectation, not
    // derived from the settings changed above.
    EXPECT_EQ(publish.maxAttempts, 3);
    EXPECT_EQ(publish.retryBackoff, std::chrono::seconds(120));
    // The order matters: two seconds come before the first renewal retry, six before the second.
    EXPECT_EQ(publish.renewalRetryDelays,
        (std::vector<std::chrono::milliseconds> { std::chrono::seconds(2), std::chrono::seconds(6) }));
    EXPECT_TRUE(AppSettings {}.publishOptions().fallbackToHandoff);

    // The two false values answer the switches turned off above, while the true belongs to a
    // switch left at its default.
    EXPECT_EQ(settings.resolverOptions(), (ResolverOptions { OverflowStrategy::error, false, true, false }));
    // The defaults of the settings and those of ResolverOptions have to agree, so a change to one
    // side needs the same change on the other.
    EXPECT_EQ(AppSettings {}.resolverOptions(), ResolverOptions {});
}

TEST(AppSettingsDerived, NetworkListsAnswerPerNetwork)
{
    const AppSettings defaults;
    EXPECT_TRUE(defaults.fillsFrame(QStringLiteral("tiktok")));
    EXPECT_TRUE(defaults.fillsFrame(QStringLiteral("instagram")));
    EXPECT_FALSE(defaults.fillsFrame(QStringLiteral("x")));
    // An empty list is a choice of its own and does not fall back to the default networks.
    EXPECT_FALSE(AppSettings::fromJson(parse(R"({"fillFramePlatforms": []})")).fillsFrame(QStringLiteral("tiktok")));
    EXPECT_FALSE(defaults.captionOnPhoto(QStringLiteral("instagram")));
    // For the handle and the branding the lists name the exceptions, so with empty lists the
    // answer is true.
    EXPECT_TRUE(defaults.textCardShowsHandle(QStringLiteral("x")));
    EXPECT_TRUE(defaults.textCardBranded(QStringLiteral("x")));

    const AppSettings set = AppSettings::fromJson(parse(R"({
        "captionPhotoPlatforms": ["instagram"],
        "textCardHandleHiddenPlatforms": ["x"],
        "textCardPlainPlatforms": ["bluesky"]
    })"));
    EXPECT_TRUE(set.captionOnPhoto(QStringLiteral("instagram")));
    // Network ids are matched with their case: "Instagram" is not the listed "instagram".
    EXPECT_FALSE(set.captionOnPhoto(QStringLiteral("Instagram")));
    EXPECT_FALSE(set.textCardShowsHandle(QStringLiteral("x")));
    EXPECT_TRUE(set.textCardShowsHandle(QStringLiteral("bluesky")));
    EXPECT_FALSE(set.textCardBranded(QStringLiteral("bluesky")));
}

TEST(AppSettingsDerived, AutomaticHandoffPostingCoversThirtyNetworksLessTheExcluded)
{
    // The list is repeated here in full, so adding, removing or moving a network in the code needs
    // the same edit in this test.
    const std::vector<std::string_view> networks = {
        "x",
        "bluesky",
        "threads",
        "linkedin",
        "facebook",
        "youtube_posts",
        "youtube",
        "substack",
        "tiktok",
        "instagram",
        "pinterest",
        "reddit",
        "tumblr",
        "whatsapp",
        "google_business",
        "snapchat",
        "behance",
        "artstation",
        "cara",
        "pixiv",
        "itaku",
        "newgrounds",
        "furaffinity",
        "weasyl",
        "kofi",
        "artfol",
        "fivehundredpx",
        "dribbble",
        "flickr",
        "parler",
    };
    const auto ids = automaticHandoffNetworkIds();
    // Copied into a vector so that contents, order and length are compared in one go.
    EXPECT_EQ(std::vector<std::string_view>(ids.begin(), ids.end()), networks);

    // Uses a network that is not excluded, so the false can only come from the main switch being
    // off by default.
    EXPECT_FALSE(AppSettings {}.postsHandoffAutomatically(QStringLiteral("bluesky")));
    const AppSettings on = AppSettings {}.copyWith({ .automaticHandoffPosting = true });
    for (const auto id : networks) {
        // The length is passed along because a string_view does not promise a terminating zero.
        const QString network = QString::fromLatin1(id.data(), static_cast<qsizetype>(id.size()));
        // The same three ids as the default of automaticHandoffExcludedPlatforms in the table at
        // the top; both places change together.
        const bool excludedByDefault = id == "x" || id == "linkedin" || id == "snapchat";
        EXPECT_EQ(on.postsHandoffAutomatically(network), !excludedByDefault) << id;
    }
    // With the switch on and no exclusion for it, this network is still refused, because it is not
    // among the thirty.
    EXPECT_FALSE(on.postsHandoffAutomatically(QStringLiteral("mastodon")));
    // An empty list given as a change replaces the three defaults; it is not the same as leaving
    // the member unset.
    const AppSettings noneExcluded = on.copyWith({ .automaticHandoffExcludedPlatforms = QStringList {} });
    EXPECT_TRUE(noneExcluded.postsHandoffAutomatically(QStringLiteral("x")));
}

TEST(AppSettingsDerived, CustomCardFontIsParsedByTheCaptionFontReader)
{
    EXPECT_EQ(AppSettings {}.textCardCustomFontChoice(), std::nullopt);
    // Spaces around the family are trimmed, and an empty path counts as no path, not as a path of
    // zero length.
    const AppSettings settings
        = AppSettings::fromJson(parse(R"({"textCardCustomFont": {"family": "  Inter ", "path": "", "fileId": "f1"}})"));
    const auto font = settings.textCardCustomFontChoice();
    ASSERT_TRUE(font);
    EXPECT_EQ(font->family, QStringLiteral("Inter"));
    EXPECT_EQ(font->path, std::nullopt);
    EXPECT_EQ(font->fileId, QStringLiteral("f1"));
}

TEST(CaptionFont, TakesOnlyAnObjectWithAFamily)
{
    // The inputs fail in three ways: not an object, a family that is missing or not a text, and a
    // family of blanks only, which is empty once trimmed.
    for (const char* text :
        { "null", R"("Inter")", "[]", "{}", R"({"family": "   "})", R"({"family": 3})", R"({"path": "/f.ttf"})" }) {
        EXPECT_EQ(CaptionFont::tryParse(parse(text)), std::nullopt) << text;
    }
    // Only the family is required. A fileId of the wrong type is dropped and the font is still
    // accepted.
    EXPECT_EQ(CaptionFont::tryParse(parse(R"({"family": "Noto Serif", "path": "/f.ttf", "fileId": 7})")),
        (CaptionFont { QStringLiteral("Noto Serif"), QStringLiteral("/f.ttf"), std::nullopt }));
}

/// A validator's answer for one value.
struct ValidatorCase {
    // The validators share one signature, so a plain function pointer lets a single table cover
    // them.
    double (*validator)(const Json&);
    // Used only in the failure message, as a function pointer cannot tell its name.
    const char* name;
    const char* input;
    double expected;
};

// Numbers outside the range go to the nearer limit, other types to the fallback, and the two can
// differ: for the text scale 0 gives 0.85, but null gives 1.0. A number inside a text is not
// converted, so "0.7" as a text gives the dim fallback 0.4.
const ValidatorCase validatorCases[] = {
    { validTextScale, "validTextScale", "1.0", 1.0 },
    { validTextScale, "validTextScale", "0.85", 0.85 },
    { validTextScale, "validTextScale", "0", 0.85 },
    { validTextScale, "validTextScale", "2", 1.5 },
    { validTextScale, "validTextScale", "null", 1.0 },
    { validTextScale, "validTextScale", "true", 1.0 },
    { validBackgroundDim, "validBackgroundDim", "0.7", 0.7 },
    { validBackgroundDim, "validBackgroundDim", "-0.5", 0.0 },
    { validBackgroundDim, "validBackgroundDim", R"("0.7")", 0.4 },
    { validBackgroundBlur, "validBackgroundBlur", "100", 40.0 },
    { validBackgroundBlur, "validBackgroundBlur", "{}", 0.0 },
    { validNavigationChromeBlur, "validNavigationChromeBlur", "24.5", 24.0 },
    { validNavigationChromeBlur, "validNavigationChromeBlur", "3", 3.0 },
    { validNavigationChromeOpacity, "validNavigationChromeOpacity", "0.25", 0.25 },
    { validNavigationChromeOpacity, "validNavigationChromeOpacity", "7", 1.0 },
    { validZoom, "validZoom", "0.67", 0.67 },
    { validZoom, "validZoom", "0.49", 0.5 },
    { validZoom, "validZoom", "3.01", 3.0 },
    { validZoom, "validZoom", "[1]", 1.0 },
};

TEST(SettingsValidators, ClampFiniteNumbersAndGiveTheirFallbackForAnythingElse)
{
    for (const auto& c : validatorCases)
        EXPECT_DOUBLE_EQ(c.validator(parse(c.input)), c.expected) << c.name << "(" << c.input << ")";
    // Numbers JSON text cannot hold.
    for (const double bad :
        { std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() }) {
        // Infinity is not clamped like a large number: the result is the fallback 1.0 and not the
        // upper limit 1.5.
        EXPECT_EQ(validTextScale(Json(bad)), 1.0);
        EXPECT_EQ(validBackgroundDim(Json(bad)), 0.4);
        EXPECT_EQ(validZoom(Json(bad)), 1.0);
        // Turning NaN or infinity into an int is undefined in C++, so the reader has to rule them
        // out before making the number whole. The call is strict by default and still returns a
        // record, so such a number does not count as a wrong type.
        EXPECT_EQ(AppSettings {}.withJsonValue("emojiSkinTone", Json(bad))->emojiSkinTone, 0);
    }
}

TEST(SettingsValidators, DefaultPlacementsKeepOnlyStoryPlacementsInOrder)
{
    // Two entries fall out: "feed" is no story placement, and "Story" fails because the case
    // matters.
    const PlacementMap placements
        = validDefaultPlacements(parse(R"({"c": "feedAndStory", "a": "feed", "b": "story", "d": "Story"})"));
    // The entry c stays before b, so filtering neither sorts nor reorders what remains.
    EXPECT_EQ(placements.keys(), (QStringList { QStringLiteral("c"), QStringLiteral("b") }));
    EXPECT_EQ(placements.value(QStringLiteral("c")), PostPlacement::feedAndStory);
    EXPECT_EQ(placements.value(QStringLiteral("b")), PostPlacement::story);
    // Anything that is not an object gives an empty map instead of an error, and so does the null
    // below.
    EXPECT_TRUE(validDefaultPlacements(parse(R"("story")")).isEmpty());
    EXPECT_TRUE(validDefaultPlacements(Json()).isEmpty());
}

} // namespace
} // namespace pelmora
