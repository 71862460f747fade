#pragma once

#include "model/platform_tier.h"
#include "util/date_time.h"
#include "util/json.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace pelmora {

/// The changes `ConnectedAccount::copyWith` makes.
struct ConnectedAccountChanges {
    std::optional<QString> displayName {};
    std::optional<QString> handle {};
    std::optional<QString> avatarUrl {};
    std::optional<QString> profileUrl {};
    std::optional<Json> config {};
    std::optional<bool> enabled {};
    std::optional<QString> lastError {};
    bool clearLastError = false; ///< wins over a `lastError` given beside it
};

/// One account of the person on one network. Its secrets never live here: the secret store keeps them
/// under the account's id. Stored in "accounts.json", transfer files and the sync file.
struct ConnectedAccount {
    QString id;
    QString platformId; ///< the network descriptor's id, also the adapter registry's key
    PlatformTier tier = PlatformTier::openApi;
    QString displayName;
    DateTime createdAt; ///< accounts are listed in this order; kept as stored (not turned into local time)
    std::optional<QString> handle;
    std::optional<QString> avatarUrl;
    std::optional<QString> profileUrl;
    Json config = Json::object(); ///< non-secret settings written by the adapter and the application
    /// Per-account limits by quota rule id, in stored order.
    QList<std::pair<QString, std::int64_t>> quotaOverrides;
    bool enabled = true;
    std::optional<QString> lastError;

    /// A copy with the given changes; id, network, tier, creation time and quota overrides always stay.
    ConnectedAccount copyWith(const ConnectedAccountChanges& changes) const;

    /// The text under `key` in `config`, or the fallback when it is absent or null. Any other type is a
    /// malformed setting and throws JsonReadException naming the account and the key.
    QString configString(const QString& key, const QString& fallback = {}) const;
    /// The override of one quota rule, when the account has one.
    std::optional<std::int64_t> quotaOverride(const QString& ruleId) const;

    /// "ConnectedAccount(<platformId>:<displayName>, <tier>)".
    QString toString() const;

    Json toJson() const;
    /// Throws JsonReadException naming the account and the key when the record is malformed.
    static ConnectedAccount fromJson(const Json& json);

    friend bool operator==(const ConnectedAccount&, const ConnectedAccount&) = default;
};

/// How the account's paid plan was learned.
enum class SubscriptionSource {
    detected, ///< read from the network
    chosen, ///< picked by the person
};

template<>
inline constexpr std::array enumNames<SubscriptionSource> = {
    EnumName<SubscriptionSource> { SubscriptionSource::detected, "detected" },
    EnumName<SubscriptionSource> { SubscriptionSource::chosen, "chosen" },
};

/// Reads and writes the paid plan of an account inside its `config`.
namespace AccountSubscription {

/// "subscriptionTier" trimmed, when it is a text that is not blank.
std::optional<QString> storedTierId(const ConnectedAccount& account);
/// `detected` only when "subscriptionSource" is exactly "detected".
SubscriptionSource sourceOf(const ConnectedAccount& account);
/// "subscriptionCheckedAt" as parsed (not turned into local time); none when absent or unreadable.
std::optional<DateTime> checkedAt(const ConnectedAccount& account);
/// The entries to merge into a copy of the account's config: the plan, the source and, for a detected
/// plan with a time, when it was read.
Json entries(const QString& planId, const std::optional<DateTime>& checkedAt, SubscriptionSource source);

} // namespace AccountSubscription

} // namespace pelmora
