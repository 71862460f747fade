#pragma once

// Which side seeds a device's first join, and the small predicates on account JSON by which two copies
// of one account are compared wherever they meet in sync.

#include "util/date_time.h"
#include "util/json.h"

#include <QString>

#include <optional>
#include <string>

namespace pelmora {

enum class SyncSeed { thisDevice, file };

/// One side at a first join: how many accounts it holds and when the oldest was connected.
struct SyncSideSummary {
    int count = 0;
    std::optional<DateTime> oldest;

    /// Counts the values that are objects; the earliest "createdAt" among them that parses.
    static SyncSideSummary ofAccounts(const QList<Json>& values);
    bool operator==(const SyncSideSummary& o) const { return count == o.count && oldest == o.oldest; }
    /// "SyncSideSummary(<count> accounts, oldest <ISO time or null>)".
    QString toString() const;
};

/// The side with more accounts seeds; on a tie the one that has known its accounts longer, and an exact
/// tie goes to the file.
SyncSeed chooseSyncSeed(const SyncSideSummary& file, const SyncSideSummary& device);

/// Whether copy A holds the newer sign-in than copy B. Key maps may be absent (null JSON).
bool holdsNewerSignIn(const Json& accountA, const Json& keysA, const Json& accountB, const Json& keysB);
bool sharesRegistration(const Json& accountA, const Json& accountB);
/// Below, equal to or above 0 as A was connected before, with or after B; 0 when either time is missing.
int compareConnections(const Json& accountA, const Json& accountB);
std::optional<QString> naturalAccountKey(const Json& account);
std::optional<QString> accountServer(const Json& account);
std::optional<QString> handoffSite(const Json& account);
std::optional<QString> normalizedAccountHandle(const Json& value);
/// Ids a device invented when the person connected the account, as opposed to ids a network supplies.
bool isDeviceMadeAccountId(const QString& id);
/// What `isSameConnectedAccount` compares of one account record, worked out once, so that a record met
/// by many others is read once rather than at every meeting.
struct AccountIdentity {
    std::optional<std::string> platformId; // when a text
    bool handoff = false;
    bool deviceMadeId = false;
    std::optional<QString> server;
    std::optional<QString> handle; // normalised
    std::optional<QString> handoffSite; // handoff accounts only
    std::optional<std::string> displayName; // handoff accounts only, when a text
    std::optional<QString> naturalKey;

    static AccountIdentity of(const Json& account);
};
/// Whether two account records are one network account connected twice.
bool isSameConnectedAccount(const Json& accountA, const Json& accountB);
bool isSameConnectedAccount(const AccountIdentity& a, const AccountIdentity& b);

} // namespace pelmora
