/*
 * Turns sign-in statuses into what the screens show: grouped rows, countdowns, urgency, card lines
 * and banner texts. signInRows builds one row per account, from the stored status or else from one
 * derived from the network's policy, and the sentence and source texts are then made from such a
 * row. Nothing here keeps state between calls, and the time is passed in where it matters, so
 * texts made with the same time agree with each other. In grouping, ranking, countdowns and card
 * lines, a recorded refusal outweighs whatever the end date says.
 */
#include "state/signin/sign_in_views.h"

#include "adapters/adapter_registry.h"
#include "state/accounts/account_connection.h"

#include <algorithm>
#include <chrono>

namespace pelmora {

namespace {

// Ranks are counted in minutes. These bounds are 2^40 minutes from zero, about two million years,
// so a realistic end date falls between them.
constexpr std::int64_t kRankFirst = -(std::int64_t(1) << 40);
constexpr std::int64_t kRankLast = std::int64_t(1) << 40;
// A check's answer counts only while this fresh.
constexpr auto kCheckFreshFor = std::chrono::seconds(60);

bool refusedStatus(const SignInStatus& status)
{
    return status.lastAuthFailure.has_value();
}

// A smaller rank is listed earlier. An end 90 minutes away ranks 90 and one three days away ranks
// 4320, while refused or ended sign-ins share the first rank and those without a date share the
// last.
std::int64_t rankOf(const SignInStatus& status, DateTime now)
{
    if (refusedStatus(status) || status.hasEnded(now))
        return kRankFirst;
    if (!status.expiresAt)
        return kRankLast;
    return std::chrono::duration_cast<std::chrono::minutes>(*status.expiresAt - now).count();
}

QString daysWord(int days)
{
    return days == 1 ? QStringLiteral("day") : QStringLiteral("days");
}

} // namespace

SignInGroup signInGroupOf(const SignInStatus& status, DateTime now)
{
    // Tested before the refusal, so an account that keeps no sign-in never lands among those to
    // reconnect, even if a refusal is recorded on it.
    if (!status.hasConnection)
        return SignInGroup::noEndDate;
    // A hard deadline skips this block even when the sign-in renews itself: posting cannot move
    // such an end, so the account belongs with those to reconnect.
    if (!refusedStatus(status) && !status.hasEnded(now) && !status.isHardDeadline) {
        if (status.renewsItself)
            return SignInGroup::renewsWhenPosting;
        return status.expiresAt ? SignInGroup::mustReconnect : SignInGroup::noEndDate;
    }
    return SignInGroup::mustReconnect;
}

SignInRowGroups signInRows(const QList<ConnectedAccount>& accounts, const SignInStatusMap& statuses,
    const AdapterRegistry& registry, DateTime now)
{
    // The position of each group must equal its enum value, because the loop below picks the list
    // by casting the group to an index. Reordering either one alone files rows under the wrong
    // heading.
    SignInRowGroups groups { std::pair { SignInGroup::mustReconnect, QList<SignInRow> {} },
        std::pair { SignInGroup::renewsWhenPosting, QList<SignInRow> {} },
        std::pair { SignInGroup::noEndDate, QList<SignInRow> {} } };
    for (const ConnectedAccount& account : accounts) {
        SignInRow row;
        row.account = account;
        const auto adapter = registry.byId(account.platformId);
        // An unknown network, or one whose descriptor has an empty name, falls back to the
        // platform id, so the sentences still have something to call it.
        row.networkName
            = adapter && !adapter->descriptor().name.isEmpty() ? adapter->descriptor().name : account.platformId;
        if (adapter) {
            row.policy = adapter->signInPolicyFor(account);
            row.canCheck = adapter->canReadSignIn(account);
        } else {
            row.policy = SignInPolicy {};
            // Without an adapter no policy is known. Saying there is no connection keeps the
            // status derived below from claiming a sign-in that nothing vouches for.
            row.policy.hasConnection = false;
        }
        const std::optional<SignInStatusPtr> stored = statuses.value(account.id);
        // The lookup can come back empty or hold a null pointer, and both lead to the derived
        // status. The row gets its own copy, so later changes to the map do not reach it.
        row.status = stored && *stored ? **stored
                                       : SignInStatus::fromLifetime(account.id,
                                           deriveSignInLifetime(row.policy, {}, now), row.policy.hasConnection);
        groups[static_cast<int>(signInGroupOf(row.status, now))].second.append(row);
    }
    // One captured time serves all comparisons; reading a clock inside the comparison could make
    // the order contradict itself during the sort. The sort is stable, so rows of equal rank, such
    // as several refused ones, keep the order of the accounts.
    for (auto& group : groups)
        std::stable_sort(group.second.begin(), group.second.end(),
            [now](const SignInRow& a, const SignInRow& b) { return rankOf(a.status, now) < rankOf(b.status, now); });
    return groups;
}

QString signInRowSentence(const SignInRow& row, DateTime now)
{
    if (!row.status.hasConnection)
        return QStringLiteral("PELMORA stores no sign-in for this account, so there is nothing to end.");
    if (refusedStatus(row.status))
        return QStringLiteral("%1 refused this sign-in on %2. Reconnect it. Posts to it fail until you do.")
            .arg(row.networkName, signInDay(*row.status.lastAuthFailure));
    return signInText(signInLifetimeOfStatus(row.status, row.policy, now), signInDay);
}

SignInLifetime signInLifetimeOfStatus(const SignInStatus& status, const SignInPolicy& policy, DateTime now)
{
    SignInLifetime l;
    // The stored state dates from when the status was made. If the end has passed since then, the
    // end date decides, so an old status is not described as still running.
    l.state = status.hasEnded(now) ? SignInState::ended : status.state;
    l.limit = status.limit;
    l.source = status.source;
    l.renewsItself = status.renewsItself;
    l.end = status.expiresAt;
    l.about = status.about;
    l.earlyRevocationPossible = status.earlyRevocationPossible;
    l.unverified = status.unverified;
    l.isHardDeadline = status.isHardDeadline;
    l.note = status.note;
    l.usesCredential = status.usesCredential;
    l.endsSoon = status.endsSoon(now);
    // The status does not supply this length; it is the one field taken from the policy.
    l.lifetime = policy.lifetime;
    return l;
}

std::optional<QString> signInCountdown(const SignInStatus& status, DateTime now)
{
    // Comes before the test for an end date, since a refused sign-in without one must still show
    // that it was refused.
    if (refusedStatus(status))
        return QStringLiteral("Refused");
    if (!status.expiresAt)
        return std::nullopt;
    if (status.hasEnded(now))
        return status.about ? QStringLiteral("Probably ended") : QStringLiteral("Ended");
    const int days = signInCalendarDays(now, *status.expiresAt);
    // Past ends have returned above, so fewer than one day here means the end is still to come
    // today. One day with an approximate date gives "About 1 day left", three with an exact date
    // "3 days left".
    if (days < 1)
        return status.about ? QStringLiteral("About today") : QStringLiteral("Ends today");
    return (status.about ? QStringLiteral("About ") : QString()) + QString::number(days) + u' ' + daysWord(days)
        + QStringLiteral(" left");
}

SignInUrgency signInUrgencyOf(const SignInStatus& status, DateTime now)
{
    if (refusedStatus(status) || status.hasEnded(now))
        return SignInUrgency::ended;
    return status.endsSoon(now) ? SignInUrgency::soon : SignInUrgency::calm;
}

std::optional<QString> signInSourceWords(const SignInRow& row)
{
    if (!row.status.expiresAt)
        return std::nullopt;
    const QString& n = row.networkName;
    // An announced deadline names the network as its origin whatever source is recorded, so this
    // must stay ahead of the switch.
    if (row.status.isHardDeadline)
        return QStringLiteral("From ") + n + QStringLiteral("'s announcement.");
    switch (row.status.source) {
    case SignInDateSource::serverReported:
        return QStringLiteral("Date from ") + n + u'.';
    case SignInDateSource::computed:
        return QStringLiteral("Worked out by PELMORA from ") + n + QStringLiteral("'s published rule.");
    case SignInDateSource::userEntered:
        return QStringLiteral("The end date you entered for your token.");
    case SignInDateSource::unknown:
        return QStringLiteral("Stored before PELMORA 1.4. Where it came from was not recorded.");
    }
    return std::nullopt;
}

QString signInUnverifiedWords(const QString& networkName)
{
    return QStringLiteral("Not confirmed: ") + networkName
        + QStringLiteral("'s own documentation does not settle this.");
}

QString signInCheckWords(const QString& networkName, DateTime now, const SignInStatus* status)
{
    const QString& n = networkName;
    // A stored read proves the check worked only if it is recent; an older one means this check
    // brought no answer. The limit is inclusive: a read from 12:00:00 still counts at 12:01:00 and
    // no longer at 12:01:01. A null status counts as a failed check.
    if (status && status->serverRead && status->serverReadAt && !(*status->serverReadAt < now - kCheckFreshFor)) {
        if (!status->serverRead->isValid)
            return n + QStringLiteral(" says this sign-in no longer works. Reconnect it.");
        if (!status->expiresAt)
            return QStringLiteral("Checked ") + n + QStringLiteral(": no end date known.");
        return n + QStringLiteral(" sign-in: ends ") + signInEndWords(*status, *status->expiresAt) + u'.';
    }
    return QStringLiteral("Could not check ") + n + QStringLiteral(". Nothing changed.");
}

std::optional<QString> signInCardLine(const SignInStatus& status, const SignInPolicy& policy, DateTime now)
{
    if (!status.hasConnection)
        return std::nullopt;
    if (refusedStatus(status))
        return QStringLiteral("Sign-in refused. Reconnect it.");
    // Without a date, the text depends on whether the sign-in renews itself, and if it does not,
    // on the kind of limit. The code after this block may therefore dereference expiresAt.
    if (!status.expiresAt) {
        if (!status.renewsItself) {
            switch (status.limit) {
            case SignInLimit::none:
                return QStringLiteral("No end date");
            case SignInLimit::date:
                return QStringLiteral("No end date known yet");
            case SignInLimit::idleUnknown:
                return QStringLiteral("Ends after idle time, on no set date");
            case SignInLimit::undocumented:
                return QStringLiteral("No published end date");
            }
            return std::nullopt;
        }
        if (status.usesCredential)
            return QStringLiteral("Renews automatically");
        if (policy.lifetime) {
            // The cast drops the part of a day left over, so a lifetime of 59 days and 23 hours
            // reads as 59 days.
            const auto days = std::chrono::duration_cast<std::chrono::days>(*policy.lifetime).count();
            return QStringLiteral("Renews when PELMORA posts. Ends if unused for about %1 days").arg(days);
        }
        return QStringLiteral("Renews when PELMORA posts. No end date known");
    }
    const QString words = signInEndWords(status, *status.expiresAt);
    // The order matters: a passed end must be told in the past tense, even for a hard deadline or
    // a sign-in that renews itself.
    if (status.hasEnded(now))
        return (status.about ? QStringLiteral("Sign-in probably ended ") : QStringLiteral("Sign-in ended ")) + words;
    if (status.isHardDeadline)
        return QStringLiteral("Keys stop working ") + words;
    if (status.renewsItself)
        return QStringLiteral("Renews when PELMORA posts. Unused, ends ") + words;
    return QStringLiteral("Sign-in ends ") + words;
}

QList<SignInStatus> signInStatusesToWatch(const QList<ConnectedAccount>& accounts, const SignInStatusMap& statuses)
{
    QList<SignInStatus> watched;
    for (const ConnectedAccount& account : accounts) {
        if (!account.enabled)
            continue;
        const std::optional<SignInStatusPtr> stored = statuses.value(account.id);
        // Ended and refused sign-ins are kept, as they need watching too. Only disabled accounts,
        // missing statuses and those without a connection are left out.
        if (stored && *stored && (*stored)->hasConnection)
            watched.append(**stored);
    }
    return watched;
}

QString signInBannerLine(const SignInBannerItem& item, const QString& name)
{
    if (item.refused)
        return name + QStringLiteral(" refused its sign-in. Reconnect it so posts keep going out.");
    // The status is dereferenced without a test, so an item that is not refused must carry one.
    // Refused items have returned above and need none.
    const SignInStatus& s = *item.status;
    const QString words = s.expiresAt ? signInEndWords(s, *s.expiresAt) : QString();
    if (item.ended && s.about)
        return name + QStringLiteral(": the sign-in has probably ended (") + words + QStringLiteral(").");
    if (item.ended)
        return name + QStringLiteral(": the sign-in ended ") + words + u'.';
    // A missing count is read as 0 and gives "today", the more urgent wording. A count of 1 gives
    // "tomorrow", and 5 gives "in 5 days".
    const int days = item.daysLeft.value_or(0);
    const QString when = days <= 0 ? QStringLiteral("today")
        : days == 1                ? QStringLiteral("tomorrow")
                                   : QStringLiteral("in %1 days").arg(days);
    if (s.isHardDeadline)
        return name + QStringLiteral(": these keys stop working ") + when + QStringLiteral(", ") + words + u'.';
    if (s.renewsItself)
        return name + QStringLiteral(": the sign-in ends ") + when + QStringLiteral(", ") + words
            + QStringLiteral(", unless PELMORA posts with it.");
    return name + QStringLiteral(": the sign-in ends ") + when + QStringLiteral(", ") + words + u'.';
}

QString signInBannerSummary(
    const QList<SignInBannerItem>& items, const std::function<QString(const SignInBannerItem&)>& nameOf)
{
    if (items.size() == 1)
        return signInBannerLine(items.first(), nameOf(items.first()));
    // An item that is both ended and refused counts once, so the two numbers add up to the total.
    // One refused and two ending soon give "3 sign-ins need you: 1 ended, 2 end within 14 days."
    const auto ended
        = std::count_if(items.begin(), items.end(), [](const SignInBannerItem& i) { return i.ended || i.refused; });
    const auto soon = items.size() - ended;
    QStringList parts;
    if (ended > 0)
        parts.append(QStringLiteral("%1 ended").arg(ended));
    if (soon > 0)
        parts.append(QStringLiteral("%1 %2 within 14 days")
                         .arg(soon)
                         .arg(soon == 1 ? QStringLiteral("ends") : QStringLiteral("end")));
    return QStringLiteral("%1 sign-ins need you: ").arg(items.size()) + parts.join(QStringLiteral(", ")) + u'.';
}

} // namespace pelmora
