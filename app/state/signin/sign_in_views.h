#pragma once

#include "auth/sign_in_lifetime.h"
#include "model/connected_account.h"
#include "signin/sign_in_status.h"
#include "signin/sign_in_warning_service.h"
#include "util/date_time.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace pelmora {

class AdapterRegistry;

/// The groups of the sign-ins list, in the order it shows them.
enum class SignInGroup { mustReconnect, renewsWhenPosting, noEndDate };

enum class SignInUrgency { calm, soon, ended };

/// One account in the sign-ins list.
struct SignInRow {
    ConnectedAccount account;
    QString networkName; ///< the descriptor's name, else the network id
    SignInStatus status;
    SignInPolicy policy;
    /// The network can be asked when the sign-in ends.
    bool canCheck = false;
};

/// Every group, in order, each sorted by urgency.
using SignInRowGroups = std::array<std::pair<SignInGroup, QList<SignInRow>>, 3>;

SignInGroup signInGroupOf(const SignInStatus& status, DateTime now);
/// The rows of the accounts by group; an account without a stored status is judged by its network's policy.
SignInRowGroups signInRows(const QList<ConnectedAccount>& accounts, const SignInStatusMap& statuses,
    const AdapterRegistry& registry, DateTime now);
/// The sentence of a row: no stored sign-in, a refused one, else how long it lasts, dated by day.
QString signInRowSentence(const SignInRow& row, DateTime now);
/// The lifetime the status stands for at `now`.
SignInLifetime signInLifetimeOfStatus(const SignInStatus& status, const SignInPolicy& policy, DateTime now);

/// "Ends today", "3 days left" and the like; none without an end.
std::optional<QString> signInCountdown(const SignInStatus& status, DateTime now);
SignInUrgency signInUrgencyOf(const SignInStatus& status, DateTime now);
/// Where the end date came from; none without an end.
std::optional<QString> signInSourceWords(const SignInRow& row);
QString signInUnverifiedWords(const QString& networkName);
/// The result of a manual check, judged by a server read of the last minute.
QString signInCheckWords(const QString& networkName, DateTime now, const SignInStatus* status);
/// The sign-in line of an account card; none for an account without a stored sign-in.
std::optional<QString> signInCardLine(const SignInStatus& status, const SignInPolicy& policy, DateTime now);
/// The statuses of the enabled accounts that keep a sign-in, in account order.
QList<SignInStatus> signInStatusesToWatch(const QList<ConnectedAccount>& accounts, const SignInStatusMap& statuses);

QString signInBannerLine(const SignInBannerItem& item, const QString& name);
QString signInBannerSummary(
    const QList<SignInBannerItem>& items, const std::function<QString(const SignInBannerItem&)>& nameOf);

} // namespace pelmora
