/*
 * Copies, stores and reads back one connected account, and keeps its paid plan as plain entries
 * inside the account's config. fromJson is strict and reports a malformed record, while the plan
 * readers treat a missing or mistyped entry as not set. The entries function only builds the
 * plan's keys; they reach an account once a caller merges them into a copy of its config and
 * passes the whole config to copyWith.
 */
#include "model/connected_account.h"

#include "model/field_change.h"

namespace pelmora {

// Starts from a full copy, so whatever the changes cannot name stays as it was. The config is
// replaced whole, not merged: a caller that wants to change one key must pass all the others too.
// The handle and the two addresses have no clear flag, so none keeps them.
ConnectedAccount ConnectedAccount::copyWith(const ConnectedAccountChanges& changes) const
{
    ConnectedAccount out = *this;
    changeField(out.displayName, changes.displayName);
    changeField(out.handle, changes.handle);
    changeField(out.avatarUrl, changes.avatarUrl);
    changeField(out.profileUrl, changes.profileUrl);
    changeField(out.config, changes.config);
    changeField(out.enabled, changes.enabled);
    changeField(out.lastError, changes.lastError, changes.clearLastError);
    return out;
}

QString ConnectedAccount::configString(const QString& key, const QString& fallback) const
{
    if (!config.is_object())
        return fallback;
    const JsonObjectReader reader(config, QStringLiteral("the settings of the account \"%1\"").arg(id));
    return reader.string(toStd(key), fallback);
}

// Scans the list in stored order and returns the first entry for the rule. A limit of 0 is a real
// override, distinct from none.
std::optional<std::int64_t> ConnectedAccount::quotaOverride(const QString& ruleId) const
{
    for (const auto& [rule, limit] : quotaOverrides) {
        if (rule == ruleId)
            return limit;
    }
    return std::nullopt;
}

QString ConnectedAccount::toString() const
{
    return QStringLiteral("ConnectedAccount(") + platformId + u':' + displayName + QStringLiteral(", ") + enumName(tier)
        + u')';
}

Json ConnectedAccount::toJson() const
{
    // The list of pairs becomes one object keyed by rule id, so a pair of "posts" and 5 is written
    // as {"posts": 5}. With no overrides an empty object is written.
    Json overrides = Json::object();
    for (const auto& [rule, limit] : quotaOverrides)
        overrides[toStd(rule)] = limit;
    return JsonObjectWriter()
        .set("id", id)
        .set("platformId", platformId)
        .set("tier", tier)
        .set("displayName", displayName)
        .set("createdAt", createdAt)
        .setIf("handle", handle)
        .setIf("avatarUrl", avatarUrl)
        .setIf("profileUrl", profileUrl)
        .set("config", config.is_object() ? config : Json::object())
        .set("quotaOverrides", std::move(overrides))
        .set("enabled", Json(enabled))
        .setIf("lastError", lastError)
        .take();
}

ConnectedAccount ConnectedAccount::fromJson(const Json& json)
{
    JsonObjectReader r(json, QStringLiteral("an account"));
    ConnectedAccount a;
    a.id = r.requiredString("id");
    // The id is read first so that an error in any later field can name the account.
    r.setWhat(QStringLiteral("the account \"%1\"").arg(a.id));
    a.platformId = r.requiredString("platformId");
    a.tier = r.requiredEnum<PlatformTier>("tier");
    a.displayName = r.requiredString("displayName");
    a.createdAt = r.requiredTime("createdAt");
    a.handle = r.optionalString("handle");
    a.avatarUrl = r.optionalString("avatarUrl");
    a.profileUrl = r.optionalString("profileUrl");
    // When the key is absent, the config keeps its default, an empty object.
    if (const Json* config = r.optionalObject("config"))
        a.config = *config;
    r.forEachMember("quotaOverrides", [&](const QString& rule, const Json& value) {
        // The JSON library holds whole numbers as signed or unsigned 64-bit values, and the list
        // holds signed ones. 9223372036854775807 still fits; one more would turn negative in the
        // conversion below, so it is refused first with its own message. A value of -5 passes,
        // while 2.5 or a text gets the second message.
        const bool fits = value.is_number_unsigned()
            ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)
            : value.is_number_integer();
        if (value.is_number_unsigned() && !fits)
            r.fail("quotaOverrides", QStringLiteral("holds a number that is too large under \"%1\"").arg(rule));
        if (!fits) {
            r.fail("quotaOverrides",
                QStringLiteral("must hold only whole numbers, but its entry \"%1\" is %2")
                    .arg(rule, jsonTypeWords(value)));
        }
        a.quotaOverrides.append({ rule, value.get<std::int64_t>() });
    });
    a.enabled = r.boolean("enabled", true);
    a.lastError = r.optionalString("lastError");
    return a;
}

namespace AccountSubscription {

// Unlike configString, a value of the wrong type gives none here instead of throwing. " pro " is
// read as "pro", and a text of blanks as none.
std::optional<QString> storedTierId(const ConnectedAccount& account)
{
    if (!account.config.is_object())
        return std::nullopt;
    const auto it = account.config.find("subscriptionTier");
    if (it == account.config.end() || !it->is_string())
        return std::nullopt;
    const QString tier = toQString(it->get_ref<const std::string&>()).trimmed();
    if (tier.isEmpty())
        return std::nullopt;
    return tier;
}

SubscriptionSource sourceOf(const ConnectedAccount& account)
{
    if (account.config.is_object()) {
        const auto it = account.config.find("subscriptionSource");
        // The type test must come before get_ref, which throws when the value is not a string. Any
        // other text, or no entry at all, falls through to chosen.
        if (it != account.config.end() && it->is_string() && it->get_ref<const std::string&>() == "detected")
            return SubscriptionSource::detected;
    }
    return SubscriptionSource::chosen;
}

std::optional<DateTime> checkedAt(const ConnectedAccount& account)
{
    if (!account.config.is_object())
        return std::nullopt;
    const auto it = account.config.find("subscriptionCheckedAt");
    if (it == account.config.end() || !it->is_string())
        return std::nullopt;
    return DateTime::tryParse(toQString(it->get_ref<const std::string&>()));
}

Json entries(const QString& planId, const std::optional<DateTime>& at, SubscriptionSource source)
{
    JsonObjectWriter w;
    w.set("subscriptionTier", planId).set("subscriptionSource", source);
    // A time given with a chosen plan is left out, since it tells when the network was read.
    if (source == SubscriptionSource::detected && at)
        w.set("subscriptionCheckedAt", *at);
    return w.take();
}

} // namespace AccountSubscription

} // namespace pelmora
