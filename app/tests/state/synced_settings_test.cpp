/*
 * Checks which settings of an AppSettings record go to another device and which stay behind.
 * syncedSettings sends a fixed set of keys, blanks included; exportableSettings sends just those
 * of them that the record's document holds; withImportedSettings lays either one over a record.
 * The first test proves that the synced and the local key lists together make up the document, and
 * the later loops over those lists lean on that. The last part checks how account ids inside two
 * settings are rewritten when accounts get new ids.
 */
#include "state/synced_settings.h"

#include "settings_test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace pelmora {
namespace {

using testing::keysOf;
using testing::parse;

// Makes owned strings of the views, so a key list can be compared with the result of keysOf, order
// included.
std::vector<std::string> strings(std::span<const std::string_view> views)
{
    return { views.begin(), views.end() };
}

/// A record away from every default: its document holds every key.
AppSettings awayFromDefaults()
{
    // Settings that toJson leaves out at their default need a value here, or their key is absent
    // from the document. A new setting of that kind has to be added, else the key test below finds
    // fewer keys written than listed.
    return AppSettings::fromJson(parse(R"({"mediaHostId": "m", "fallbackMediaHostId": "f",
        "movedAccountIds": ["a"], "movedAt": "2026-01-01T00:00:00", "syncProviderId": "s", "syncConfig": {"k": "v"},
        "uiZoom": 2, "captionStyle": {"k": 1}, "customAccentColor": 1, "mobileTextScale": 1.1,
        "collapsedSettingsSections": ["a"], "targetPickerFolded": true, "backgroundImagePath": "/b",
        "backgroundBlur": 1, "backgroundDim": 1, "updateCheckedAt": "2026-01-01T00:00:00Z",
        "updateLatestRelease": {"v": 1}, "updateDismissedVersion": "1", "emojiRecents": ["a"], "emojiSkinTone": 1,
        "characterFavourites": ["a"], "notificationPromptAt": "2026-01-01T00:00:00Z",
        "notificationOsAskedAt": "2026-01-01T00:00:00Z", "notificationHintShownAt": "2026-01-01T00:00:00Z",
        "notificationBannerClosedAt": "2026-01-01T00:00:00Z", "syncOfferAnsweredAt": "2026-01-01T00:00:00Z",
        "navigationChromeOpacity": 0.5, "navigationChromeBlur": 1, "navigationChromeColor": 1,
        "navigationChromeTint": 1, "textCardCustomFont": {"family": "A"}, "textCardDesign": {"k": 1},
        "audioCardDesign": {"k": 1}, "cardPresets": [{}], "defaultPlacements": {"a": "story"}})"));
}

TEST(SyncedSettingKeys, EveryKeyOfTheDocumentEitherTravelsOrStaysAndNoneDoesBoth)
{
    const auto synced = strings(syncedSettingKeys());
    const auto local = strings(deviceLocalSettingKeys());
    std::set<std::string> together(synced.begin(), synced.end());
    // A set drops repeats, so it is smaller than the list exactly when a key is listed twice.
    EXPECT_EQ(together.size(), synced.size()) << "a synced key is listed twice";
    for (const auto& key : local) {
        EXPECT_FALSE(together.contains(key)) << key << " is both synced and local";
        EXPECT_FALSE(isSyncedSettingKey(key)) << key;
        // Inserting after the check lets the same check catch a local key listed twice: the second
        // time round it is already in the set.
        together.insert(key);
    }
    for (const auto& key : synced)
        EXPECT_TRUE(isSyncedSettingKey(key)) << key;
    const auto written = keysOf(awayFromDefaults().toJson());
    EXPECT_EQ(std::set<std::string>(written.begin(), written.end()), together);
    EXPECT_EQ(written.size(), together.size());
}

/// Settings that name this device's own things (its places, its screen, its sign-ins, its questions
/// answered): taken to another device they would be wrong there, so neither sync nor a transfer carries them.
const char* const staysOnTheDevice[] = {
    "syncProviderId",
    "syncConfig",
    "mediaHostId",
    "mediaHostConfig",
    "fallbackMediaHostConfig",
    "backgroundImagePath",
    "uiZoom",
    "mobileTextScale",
    "startAtLogin",
    "minimizeToTray",
    "onboarded",
    "movedAccountIds",
    "automaticHandoffPosting",
    "notificationOsAskedAt",
    "updateDismissedVersion",
};

TEST(SyncedSettings, WhatNamesThisDeviceStaysWhenAnotherDeviceSendsOrExportsItsSettings)
{
    // `there` leaves themeMode unset while this record has light, so the loop over the synced keys
    // also proves that a value left at its default replaces a set one.
    const AppSettings here = AppSettings::fromJson(parse(R"({"themeMode": "light"})"));
    const AppSettings there = awayFromDefaults();
    for (const Json& sent : { syncedSettings(there), exportableSettings(there) }) {
        const AppSettings taken = withImportedSettings(here, sent);
        // This list is written out by hand, unlike the two loops after it. Moving one of its keys
        // from the local to the synced list would satisfy those loops but fails here.
        for (const char* key : staysOnTheDevice) {
            EXPECT_FALSE(sent.contains(key)) << key;
            EXPECT_EQ(taken.jsonValue(key), here.jsonValue(key)) << key;
        }
        for (const auto key : deviceLocalSettingKeys())
            EXPECT_EQ(taken.jsonValue(key), here.jsonValue(key)) << key;
        for (const auto key : syncedSettingKeys())
            EXPECT_EQ(taken.jsonValue(key), there.jsonValue(key)) << key;
    }
}

TEST(SyncedSettings, EveryRecordSendsTheSameKeysInOrderAndAnEmptiedSettingEmptiesTheOtherDevice)
{
    const AppSettings defaults;
    const AppSettings set = awayFromDefaults();
    const Json synced = syncedSettings(defaults);
    // Both sides are lists, so the order of the keys counts as well as their presence.
    EXPECT_EQ(keysOf(synced), strings(syncedSettingKeys()));
    EXPECT_EQ(keysOf(syncedSettings(set)), strings(syncedSettingKeys()));

    // A key the document of defaults leaves out is still sent, with the value that reads as its default.
    const Json written = defaults.toJson();
    int leftOut = 0;
    for (const auto view : syncedSettingKeys()) {
        const std::string key(view);
        SCOPED_TRACE(key);
        if (written.contains(key)) {
            EXPECT_EQ(synced[key], written[key]);
            continue;
        }
        // Counts the keys that take this second path; the check after the loop fails if there were
        // none and the path had gone untested.
        ++leftOut;
        // The key is imported alone onto the record where it is set. If the value sent for a blank
        // did not read as the default, the old value would survive on the receiving device.
        Json one = Json::object();
        one[key] = synced[key];
        EXPECT_EQ(withImportedSettings(set, one).jsonValue(view), defaults.jsonValue(view));
    }
    EXPECT_GT(leftOut, 0);

    // A transfer file holds what the document holds, less what stays on the device.
    for (const AppSettings* record : { &defaults, &set }) {
        const Json document = record->toJson();
        const Json exported = exportableSettings(*record);
        // Walking the document gives the expected keys in the document's order, which is the order
        // an export must keep, rather than that of syncedSettingKeys.
        std::vector<std::string> expected;
        for (auto it = document.begin(); it != document.end(); ++it) {
            if (isSyncedSettingKey(it.key()))
                expected.push_back(it.key());
        }
        EXPECT_EQ(keysOf(exported), expected);
        for (const auto& key : expected)
            EXPECT_EQ(exported[key], document[key]) << key;
    }
}

TEST(SyncedSettings, SetValuesTravelAsWrittenAndLocalOnesStayBehind)
{
    const AppSettings settings = AppSettings::fromJson(parse(R"({
        "themeMode": "dark", "navigationChromeBlur": 5, "customAccentColor": 4278190335,
        "defaultPlacements": {"a": "story"}, "uiZoom": 2, "syncProviderId": "folder"
    })"));
    const Json synced = syncedSettings(settings);
    EXPECT_EQ(synced["themeMode"], "dark");
    EXPECT_EQ(synced["navigationChromeBlur"], 5.0);
    // This number is above 2147483647, the largest signed 32-bit value, so it comes through
    // unchanged only if no step narrows it to such an integer.
    EXPECT_EQ(synced["customAccentColor"], 4278190335);
    EXPECT_EQ(synced["defaultPlacements"], parse(R"({"a": "story"})"));
    EXPECT_FALSE(synced.contains("uiZoom"));
    EXPECT_FALSE(synced.contains("syncProviderId"));

    const Json exported = exportableSettings(settings);
    EXPECT_EQ(exported["customAccentColor"], 4278190335);
    EXPECT_FALSE(exported.contains("uiZoom"));
    // The setting is blank here, so the export leaves it out; syncedSettings would send the key
    // all the same.
    EXPECT_FALSE(exported.contains("navigationChromeColor"));
}

TEST(SyncedSettings, ATransferredRecordComesBackThroughExportAndImport)
{
    const AppSettings source = AppSettings::fromJson(parse(R"({
        "accent": "jade", "characterFavourites": ["★"], "cardPresets": [{"name": "N", "design": {}}],
        "navigationChromeTint": 16711680, "publishingOrder": ["b", "a"], "mobileTextScale": 1.3
    })"));
    // The target sets one local key, which must survive, and one synced key, which must be
    // replaced.
    const AppSettings target = AppSettings::fromJson(parse(R"({"uiZoom": 1.5, "accent": "amber"})"));
    const AppSettings moved = withImportedSettings(target, exportableSettings(source));
    EXPECT_EQ(moved.accent, AccentChoice::jade);
    EXPECT_EQ(moved.characterFavourites, source.characterFavourites);
    EXPECT_EQ(moved.cardPresets, source.cardPresets);
    EXPECT_EQ(moved.navigationChromeTint, source.navigationChromeTint);
    EXPECT_EQ(moved.publishingOrder, source.publishingOrder);
    EXPECT_EQ(moved.uiZoom, 1.5);
    // The source's 1.3 is local and does not travel; the target never set this value, so it keeps
    // its default.
    EXPECT_EQ(moved.mobileTextScale, 1.0);
    // Equal because the target had no value under a synced key that the export leaves out. An
    // export carries no blanks, so it could not have cleared such a value.
    EXPECT_EQ(syncedSettings(moved), syncedSettings(source));
    // Syncing sends blanks, so a value emptied on one device empties it on the other.
    EXPECT_EQ(withImportedSettings(moved, syncedSettings(AppSettings {})).characterFavourites, QStringList {});
}

/// An import and what it changes, as the record's document.
struct ImportCase {
    const char* name;
    const char* imported;
    const char* changes; ///< the keys of the record's document that differ afterwards, with their values
};

// The expected changes are relative to the record in the test below. That record has photoFit at
// crop and fillFramePlatforms empty, so falling back to a default shows as a change; a value equal
// to the current one would not be listed.
const ImportCase importCases[] = {
    { "device-local keys are ignored", R"({"uiZoom": 2.0, "themeMode": "dark"})", R"({"themeMode": "dark"})" },
    { "a local number out of range changes nothing", R"({"mobileTextScale": 9})", "{}" },
    { "unknown keys are ignored", R"({"colour": "red", "onboarded": true})", "{}" },
    { "numbers are clamped", R"({"navigationChromeBlur": 90})", R"({"navigationChromeBlur": 24.0})" },
    { "an unknown name gives the default", R"({"photoFit": "stretch"})", R"({"photoFit": "pad"})" },
    { "null empties the custom accent colour", R"({"customAccentColor": null})", R"({"customAccentColor": null})" },
    { "null gives a list's default", R"({"fillFramePlatforms": null})",
        R"({"fillFramePlatforms": ["tiktok", "instagram"]})" },
    { "filtered lists drop elements", R"({"characterFavourites": ["", "♥", 1]})", R"({"characterFavourites": ["♥"]})" },
};

TEST(ImportedSettings, SyncedValuesPassTheReadingRulesAndNothingElseChanges)
{
    const AppSettings current = AppSettings::fromJson(parse(R"({
        "photoFit": "crop", "customAccentColor": 4278190335, "fillFramePlatforms": [],
        "uiZoom": 1.25, "navigationChromeBlur": 3, "mobileTextScale": 1.1
    })"));
    // syncedSettings is compared rather than toJson because it holds the same keys for any record.
    // An emptied colour then shows as null, and looking up a key in these constant objects always
    // finds it.
    const Json before = syncedSettings(current);
    for (const auto& c : importCases) {
        SCOPED_TRACE(c.name);
        const AppSettings imported = withImportedSettings(current, parse(c.imported));
        // Device-local values are never touched.
        for (const auto key : deviceLocalSettingKeys())
            EXPECT_EQ(imported.jsonValue(key), current.jsonValue(key)) << key;
        Json changed = Json::object();
        const Json after = syncedSettings(imported);
        for (const auto view : syncedSettingKeys()) {
            const std::string key(view);
            if (after[key] != before[key])
                changed[key] = after[key];
        }
        EXPECT_EQ(changed, parse(c.changes));
    }
}

TEST(ImportedSettings, AValueOfTheWrongTypeFailsTheWholeImport)
{
    // Light differs from the system mode expected at the end, so the last check can tell a lenient
    // fallback from an import that did nothing. There a themeMode of 3 reads as system, while a
    // wrong type under customAccentColor throws.
    const AppSettings current = AppSettings::fromJson(parse(R"({"themeMode": "light"})"));
    for (const char* imported :
        { R"({"themeMode": "dark", "confirmBeforePosting": "yes"})", R"({"defaultTargetIds": ["a", 1]})",
            R"({"captionStyle": []})", R"({"customAccentColor": "#fff"})", R"({"cardPresets": {}})" }) {
        // In the first import a good themeMode stands beside the bad value: the call throws
        // instead of returning a record with half of the settings taken.
        SCOPED_TRACE(imported);
        EXPECT_THROW(withImportedSettings(current, parse(imported)), JsonReadException);
    }
    // A wrong type under a key outside the set is ignored like the key.
    EXPECT_EQ(withImportedSettings(current, parse(R"({"startAtLogin": "yes"})")), current);
    // The outermost value has to be an object; an array fails even when it is empty.
    EXPECT_THROW(withImportedSettings(current, parse("[]")), JsonReadException);
    // The lenient rules never fail, also on import.
    EXPECT_EQ(withImportedSettings(current, parse(R"({"themeMode": 3, "uiZoom": "x", "navigationChromeColor": "red"})"))
                  .themeMode,
        ThemeMode::system);
}

/// One rewrite of account ids.
struct RemapCase {
    const char* key;
    const char* value;
    // Maps an old account id to the new one.
    const char* idMap;
    const char* expected;
};

// In a list, an id that turns into one already there is dropped and the first place wins: a, b, c
// with a to c gives c, b. If the map touches no element, the list comes back as it was, repeats
// included. An element that is no string is kept.
const RemapCase remapCases[] = {
    { "defaultTargetIds", R"(["a", "b", "c"])", R"({"a": "c"})", R"(["c", "b"])" },
    { "defaultTargetIds", R"(["a", "b", "a"])", R"({"a": "d"})", R"(["d", "b"])" },
    { "defaultTargetIds", R"(["a", "b", "a"])", R"({"x": "y"})", R"(["a", "b", "a"])" },
    { "defaultTargetIds", R"(["a", 3, "a"])", R"({"a": "b"})", R"(["b", 3])" },
    { "defaultPlacements", R"({"a": "story", "b": "feedAndStory"})", R"({"a": "b"})", R"({"b": "feedAndStory"})" },
    { "defaultPlacements", R"({"a": "story", "b": "feedAndStory"})", R"({"a": "d"})",
        R"({"b": "feedAndStory", "d": "story"})" },
    { "defaultPlacements", R"({"a": "story", "c": "feedAndStory", "b": "story"})", R"({"a": "d", "c": "d"})",
        R"({"b": "story", "d": "story"})" },
    { "defaultPlacements", R"({"a": "story"})", R"({"z": "y"})", R"({"a": "story"})" },
    { "publishingOrder", R"(["a", "b"])", R"({"a": "c"})", R"(["a", "b"])" },
    { "defaultTargetIds", R"({"a": "story"})", R"({"a": "c"})", R"({"a": "story"})" },
    { "defaultPlacements", R"(["a"])", R"({"a": "c"})", R"(["a"])" },
};

// For placements, untouched ids stay in front and rewritten ones follow. An untouched entry beats
// a rewritten one of the same id: a to b keeps b at feedAndStory. Of two entries rewritten to d,
// the first one's value, story, is kept.
TEST(RemapSettingAccountIds, RewritesTargetsAndPlacementsOnly)
{
    for (const auto& c : remapCases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value + " with " + c.idMap);
        QHash<QString, QString> idMap;
        const Json map = parse(c.idMap);
        for (auto it = map.begin(); it != map.end(); ++it)
            idMap.insert(toQString(it.key()), it->get<QString>());
        // The key decides whether anything is rewritten: publishingOrder comes back unchanged
        // although it holds an "a". So does a value of the wrong shape, such as an object under
        // defaultTargetIds.
        const Json remapped = remapSettingAccountIds(c.key, parse(c.value), idMap);
        EXPECT_EQ(remapped, parse(c.expected));
        // Compares the order of the keys too. A value that is no object is swapped for an empty
        // one, so lists pass this check without effect.
        EXPECT_EQ(keysOf(remapped.is_object() ? remapped : Json::object()),
            keysOf(parse(c.expected).is_object() ? parse(c.expected) : Json::object()));
    }
}

} // namespace
} // namespace pelmora
