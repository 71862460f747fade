#pragma once

#include "settings/app_settings.h"

#include <QHash>

#include <array>
#include <span>
#include <string_view>

namespace pelmora {

/// The keys that travel between devices in the sync file and move to a new device in a transfer file,
/// in the order they are sent (55).
std::span<const std::string_view> syncedSettingKeys();
/// The keys that stay on the device, in field order (33): never exported, imported or synced.
std::span<const std::string_view> deviceLocalSettingKeys();
bool isSyncedSettingKey(std::string_view key);

/// Every synced key in the set's order, with the value toJson gives it or, where toJson leaves it out,
/// its blank value ({}, [], null, 0.0): a setting brought back to empty is sent as empty.
Json syncedSettings(const AppSettings& settings);

/// The synced entries of toJson in its order; keys toJson leaves out are absent. The "settings" of a
/// device transfer file.
Json exportableSettings(const AppSettings& settings);

/// The record with the synced entries of `imported` put over its document (null values included) and
/// read again, so every value passes the reading rules; other keys are ignored. Throws JsonReadException
/// naming the key when an imported value has a JSON type its rule does not take, or when `imported` is
/// not an object; nothing of it is taken then.
AppSettings withImportedSettings(const AppSettings& settings, const Json& imported);

/// Rewrites the account ids inside a synced value when sync merges accounts (old id → new id):
/// "defaultTargetIds" gets each id mapped, without repeats; "defaultPlacements" keeps its unmapped
/// entries, then takes each mapped entry under its new id unless an entry for that id is already there.
/// Any other key, or a value in which nothing is mapped, comes back unchanged.
Json remapSettingAccountIds(std::string_view key, const Json& value, const QHash<QString, QString>& idMap);

} // namespace pelmora
