#pragma once

#include "auth/secret_map.h"
#include "auth/sign_in_lifetime.h"
#include "model/connected_account.h"
#include "model/platform_tier.h"
#include "signin/sign_in_status.h"
#include "storage/secret_store.h"
#include "util/clock.h"
#include "util/date_time.h"
#include "util/delay.h"
#include "util/enum_names.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class AdapterRegistry;
class PlatformAdapter;

/// Whether an account's keys reach the person's other devices.
enum class KeysTravel { synced, syncNotWorking, thisDeviceOnly };

template<>
inline constexpr std::array enumNames<KeysTravel> = {
    EnumName<KeysTravel> { KeysTravel::synced, "synced" },
    EnumName<KeysTravel> { KeysTravel::syncNotWorking, "syncNotWorking" },
    EnumName<KeysTravel> { KeysTravel::thisDeviceOnly, "thisDeviceOnly" },
};

/// "Synced", "Sync is not working" or "Only on this device": the pill and the copied setup say the same.
QString keysTravelText(KeysTravel travel);
/// "success", "warning" or "neutral".
QString keysTravelTone(KeysTravel travel);
/// The sentence under the pill.
QString keysTravelExplanation(KeysTravel travel);
/// `thisDeviceOnly` without a sync provider, else `syncNotWorking` while sync is failing, else `synced`.
KeysTravel keysTravelOf(const std::optional<QString>& syncProviderId, bool syncFailing);

/// One labelled setting of a connection. A hidden detail carries a note in place of its value.
struct ConnectionDetail {
    bool hidden = false;
    QString label;
    QString value; ///< may hold line breaks

    /// "<label>: <value>".
    QString text() const { return label + QStringLiteral(": ") + value; }

    friend bool operator==(const ConnectionDetail&, const ConnectionDetail&) = default;
};

/// How one account is connected, without a secret value anywhere in it.
struct AccountConnection {
    QString networkName;
    QString method;
    /// Empty when the keys were unreadable.
    QList<ConnectionDetail> details;
    /// None when the keys were unreadable, none are stored, or the network does not track sign-ins.
    std::optional<SignInLifetime> signIn;
    /// Labels of the stored keys, in display order; empty when the keys were unreadable.
    QStringList storedKeys;
    /// This way of connecting keeps keys at all.
    bool storesKeys = true;
    /// Why no keys are needed; only when `storesKeys` is false.
    std::optional<QString> noKeysReason;
    DateTime connectedAt;
    /// The network replaces its refresh token at each renewal, so only one device stays signed in.
    bool rotatesRefreshTokens = false;
    bool demo = false;
    bool keysUnreadable = false;

    /// Keys are expected but none is stored here.
    bool keysMissing() const { return storedKeys.isEmpty() && storesKeys && !demo && !keysUnreadable; }

    friend bool operator==(const AccountConnection&, const AccountConnection&) = default;
};

struct DescribeConnectionOptions {
    bool keysUnreadable = false;
    SecretMap secrets {};
    std::optional<SignInServerRead> serverRead {};
};

/// Describes the account from its adapter (none: its network is no longer supported), its secrets and its
/// sign-in status. Never fails.
AccountConnection describeAccountConnection(const ConnectedAccount& account, const PlatformAdapter* adapter,
    DateTime now, const DescribeConnectionOptions& options = {});

/// The labelled settings of the connection, place details first and the sign-in method last; values that
/// would show a secret are replaced by a note.
QList<ConnectionDetail> connectionDetails(
    const ConnectedAccount& account, const PlatformAdapter* adapter, const SecretMap& secrets);
/// The labels of the stored keys, known keys first in their fixed order, the others alphabetically.
QStringList storedKeyLabels(const SecretMap& secrets, const PlatformAdapter* adapter);
/// "api_key" → "Api key", "refreshToken" → "Refresh token".
QString humanizeKey(const QString& key);

QString connectionMethodText(PlatformTier tier, const QString& networkName);
bool connectionStoresKeys(const ConnectedAccount& account, const PlatformAdapter* adapter);
/// What the keys part says when no key label is stored.
QString noStoredKeysText(const AccountConnection& connection);
/// The keys line of a copied setup.
QString storedKeysLine(const AccountConnection& connection, KeysTravel travel);

/// The sentence on how long a sign-in lasts; moments are written by `formatMoment`.
QString signInText(const SignInLifetime& lifetime, const std::function<QString(DateTime)>& formatMoment);

/// "<name> (<handle>)", or the name alone when it already holds the handle.
QString connectionAccountName(const ConnectedAccount& account);

/// "2026-03-05" in UTC.
QString connectionCopyDate(DateTime time);
/// "2026-03-05T09:30Z".
QString connectionCopyMoment(DateTime time);
/// "2026-03-05" in local time.
QString connectionLocalDate(DateTime time);
/// "Setup copied from <device> on <local date>".
QString connectionCopyHeader(const QString& deviceLabel, DateTime time);

/// The copied setup of one account, one fact a line.
QString connectionSetupText(const ConnectedAccount& account, const AccountConnection& connection, KeysTravel travel);

struct AllConnectionSetups {
    QString text;
    /// The keychain did not answer in time; the accounts after it were not asked.
    bool timedOut = false;
    /// Accounts whose keys could not be read.
    int unreadable = 0;

    friend bool operator==(const AllConnectionSetups&, const AllConnectionSetups&) = default;
};

/// How long the keychain may take for one account's keys.
inline constexpr std::chrono::milliseconds connectionKeysReadLimit = keychainReadLimit;

/// The time the copy of all setups runs on: the clock of "now" and the delay that measures the keychain's
/// time limit (empty: a platform timer).
struct ConnectionCopyTime {
    Clock clock = systemClock;
    Delay delay {};
};

/// The setups of every account, after a header, each block apart by a blank line. A keychain failure
/// never fails the copy: the account is described as unreadable and counted; after a time-out the
/// remaining accounts are not asked again.
QCoro::Task<AllConnectionSetups> allConnectionSetupsText(QList<ConnectedAccount> accounts, QString deviceLabel,
    std::shared_ptr<const AdapterRegistry> registry, std::shared_ptr<SecretStore> secretStore, SignInStatusMap statuses,
    KeysTravel travel, ConnectionCopyTime time = {});

/// A select value as people read it ("html" → "HTML"); unknown values trimmed.
QString connectionChoiceLabel(const QString& value);

/// "<host name> (Linux)", or "Linux" when the host name is empty.
QString connectionDeviceLabel(const QString& hostName);
/// The label of this device.
QString connectionDeviceLabel();

/// "Connection for <handle, else display name> on <network name>".
QString connectionSemanticsLabel(const ConnectedAccount& account, const QString& networkName);

} // namespace pelmora
