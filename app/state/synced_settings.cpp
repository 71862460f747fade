#include "state/synced_settings.h"

#include <algorithm>

namespace pelmora {

namespace {

constexpr std::array<std::string_view, 55> syncedSettingKeyList = {
    "themeMode",
    "accent",
    "overflow",
    "threadNumbering",
    "appendHashtags",
    "appendLink",
    "fallbackToHandoff",
    "confirmBeforePosting",
    "defaultVisibility",
    "notifyOnPublish",
    "compactPreviews",
    "textCards",
    "textCardTheme",
    "textCardFont",
    "textCardPlainPlatforms",
    "delegateSchedules",
    "photoFit",
    "fillFramePlatforms",
    "captionPhotoPlatforms",
    "captionOnStory",
    "defaultTargetIds",
    "publishedPostRetention",
    "timestampDisplay",
    "clockFormat",
    "discordMentionEveryone",
    "textCardHandleHiddenPlatforms",
    "textCardAlignment",
    "captionStyle",
    "cornerStyle",
    "navigationChrome",
    "customAccentColor",
    "interfaceDensity",
    "seamlessSurfaces",
    "advanceHandoffOnReturn",
    "artworkMaturity",
    "artworkDisallowAiTraining",
    "shrinkOversizedVideos",
    "textCardEveryNetwork",
    "navigationChromeOpacity",
    "navigationChromeBlur",
    "textCardCustomFont",
    "textCardDesign",
    "audioCardDesign",
    "cardPresets",
    "audioTextTemplate",
    "browserQuickPost",
    "browserOpenInFirst",
    "characterFavourites",
    "textCardShape",
    "textCardLayout",
    "publishingOrder",
    "defaultPlacements",
    "navigationChromeColor",
    "navigationChromeTint",
    "threadMediaLayout",
};

// The set's own order differs from the fields', so it is listed apart; these checks keep it and the
// field table's synced column one and the same set.
constexpr std::size_t syncedSettingFieldCount()
{
    return static_cast<std::size_t>(std::count_if(appSettingKeys.begin(), appSettingKeys.end(),
        [](const SettingKeyInfo& info) { return info.sync == SettingSync::synced; }));
}

constexpr bool everySyncedKeyIsASyncedFieldOnce()
{
    for (std::size_t i = 0; i < syncedSettingKeyList.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (syncedSettingKeyList[i] == syncedSettingKeyList[j])
                return false;
        }
        const auto field = std::find_if(appSettingKeys.begin(), appSettingKeys.end(),
            [&](const SettingKeyInfo& info) { return info.key == syncedSettingKeyList[i]; });
        if (field == appSettingKeys.end() || field->sync != SettingSync::synced)
            return false;
    }
    return true;
}

static_assert(syncedSettingFieldCount() == syncedSettingKeyList.size());
static_assert(everySyncedKeyIsASyncedFieldOnce());

constexpr std::array<std::string_view, appSettingKeys.size() - syncedSettingKeyList.size()> makeLocalSettingKeyList()
{
    std::array<std::string_view, appSettingKeys.size() - syncedSettingKeyList.size()> out {};
    std::size_t n = 0;
    for (const auto& info : appSettingKeys) {
        if (info.sync == SettingSync::local)
            out[n++] = info.key;
    }
    return out;
}

constexpr auto localSettingKeyList = makeLocalSettingKeyList();

} // namespace

std::span<const std::string_view> syncedSettingKeys()
{
    return syncedSettingKeyList;
}

std::span<const std::string_view> deviceLocalSettingKeys()
{
    return localSettingKeyList;
}

bool isSyncedSettingKey(std::string_view key)
{
    return std::find(syncedSettingKeyList.begin(), syncedSettingKeyList.end(), key) != syncedSettingKeyList.end();
}

Json syncedSettings(const AppSettings& settings)
{
    // A key toJson leaves out holds its blank value, which is what the field writes then.
    Json out = Json::object();
    for (const std::string_view key : syncedSettingKeyList)
        out[std::string(key)] = *settings.jsonValue(key);
    return out;
}

Json exportableSettings(const AppSettings& settings)
{
    const Json written = settings.toJson();
    Json out = Json::object();
    for (auto it = written.begin(); it != written.end(); ++it) {
        if (isSyncedSettingKey(it.key()))
            out[it.key()] = it.value();
    }
    return out;
}

AppSettings withImportedSettings(const AppSettings& settings, const Json& imported)
{
    if (!imported.is_object()) {
        throw JsonReadException(
            QStringLiteral("Could not read the imported settings: they must be an object, but they are %1.")
                .arg(jsonTypeWords(imported)));
    }
    Json document = settings.toJson();
    for (auto it = imported.begin(); it != imported.end(); ++it) {
        if (isSyncedSettingKey(it.key()))
            document[it.key()] = it.value();
    }
    return AppSettings::fromJson(document, SettingsReading::strict);
}

namespace {

Json remapSettingTargetIds(const Json& ids, const QHash<QString, QString>& idMap)
{
    const auto mapped = [&](const Json& id) { return id.is_string() && idMap.contains(id.get<QString>()); };
    if (std::none_of(ids.begin(), ids.end(), mapped))
        return ids;
    Json out = Json::array();
    for (const auto& id : ids) {
        const Json next = mapped(id) ? Json(toStd(idMap.value(id.get<QString>()))) : id;
        if (std::find(out.begin(), out.end(), next) == out.end())
            out.push_back(next);
    }
    return out;
}

Json remapSettingPlacements(const Json& placements, const QHash<QString, QString>& idMap)
{
    const auto mapped = [&](const std::string& accountId) { return idMap.contains(toQString(accountId)); };
    bool any = false;
    for (auto it = placements.begin(); it != placements.end() && !any; ++it)
        any = mapped(it.key());
    if (!any)
        return placements;
    Json out = Json::object();
    for (auto it = placements.begin(); it != placements.end(); ++it) {
        if (!mapped(it.key()))
            out[it.key()] = it.value();
    }
    for (auto it = placements.begin(); it != placements.end(); ++it) {
        if (!mapped(it.key()))
            continue;
        const std::string newId = toStd(idMap.value(toQString(it.key())));
        // The entry already there for the new id wins; so does the first of two entries mapped onto it.
        if (placements.contains(newId) || out.contains(newId))
            continue;
        out[newId] = it.value();
    }
    return out;
}

} // namespace

Json remapSettingAccountIds(std::string_view key, const Json& value, const QHash<QString, QString>& idMap)
{
    if (key == "defaultTargetIds" && value.is_array())
        return remapSettingTargetIds(value, idMap);
    if (key == "defaultPlacements" && value.is_object())
        return remapSettingPlacements(value, idMap);
    return value;
}

} // namespace pelmora
