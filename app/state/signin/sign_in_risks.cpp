/*
 * Works out which accounts may miss a post, or lose control of it, because of their sign-in, and
 * words each case for the person. signInRiskFor holds the rules and yields at most one risk per
 * account. The functions for saved, rescheduled and newly written posts only gather its input: the
 * time that applies to the account, its status, and whether the network holds the post or will be
 * asked to. signInRiskQuestion then turns the resulting list into a single question, leaving out
 * posts the network already holds.
 */
#include "state/signin/sign_in_risks.h"

#include "adapters/adapter_registry.h"
#include "settings/app_settings.h"
#include "signin/sign_in_warning_service.h"
#include "state/actions/post_action_rules.h"
#include "state/composer/composer_previews.h"
#include "state/composer/composer_state.h"

#include <chrono>

namespace pelmora {

namespace {

// Past this much unused time a sign-in that ends on idleness may be gone.
constexpr auto kIdleRiskAfter = std::chrono::seconds(259200);

SignInRisk riskOf(const QString& name, SignInRiskKind kind, const QString& message)
{
    return SignInRisk { name, kind, message };
}

bool targetStillToGo(TargetStatus status)
{
    // A held post counts as still to go: its sign-in matters for changing it or taking it back.
    // Targets in other states raise no risk.
    return status == TargetStatus::pending || status == TargetStatus::failed || status == TargetStatus::heldByPlatform;
}

// The network keeps scheduled posts itself and this account may hand it one.
bool networkHoldsFor(const AppSettings& settings, const ConnectedAccount& account, const PlatformDescriptor& descriptor)
{
    // All four conditions must hold. The descriptor's flag alone is not enough if the person has
    // turned delegation off or the account is of the handoff tier.
    return settings.delegateSchedules && account.enabled && account.tier != PlatformTier::handoff
        && descriptor.holdsSchedules;
}

} // namespace

// The checks run from the most decisive to the vaguest and the first match is returned, so their
// order decides which message appears. Moving one changes the result for accounts that meet
// several conditions.
std::optional<SignInRisk> signInRiskFor(const ConnectedAccount* account, const std::optional<DateTime>& when,
    const QString& name, DateTime now, const SignInStatus* status, bool handsOver, bool heldNow)
{
    const QString& n = name;
    if (!account)
        return riskOf(n, SignInRiskKind::accountRemoved,
            QStringLiteral("An account of this post was removed, so the post cannot reach it. Edit the post or "
                           "connect the account again."));
    // A post the network already holds does not depend on the switch, so it goes on to the sign-in
    // checks.
    if (!account->enabled && !heldNow)
        return riskOf(n, SignInRiskKind::accountOff, n + QStringLiteral(" is switched off, so this post skips it."));
    // Without a status or a connection there is nothing to judge, which gives no risk rather than
    // a warning.
    if (!status || !status->hasConnection)
        return std::nullopt;

    const DateTime at = when.value_or(now);
    // Empty without a known end. The messages below use it only where an end is known: in a branch
    // for a sign-in that ended without a refusal, or for one that ends first.
    const QString words = status->expiresAt ? signInEndWords(*status, *status->expiresAt) : QString();
    const bool refused = status->lastAuthFailure.has_value();
    // The end itself counts as over: with an end at 12:00, the sign-in is still good at 11:59 and
    // has ended at 12:00. A refusal counts as ended whatever the expiry says.
    const bool ended = refused || (status->expiresAt && !(*status->expiresAt > now));
    // Measured against the time of the post, not now. A post at 15:00 with an end at 15:00 is
    // already too late; one at 14:59 is in time.
    const bool endsFirst = status->expiresAt && !(at < *status->expiresAt);

    // Tested before the other sign-in cases because they say the post is missed, while a held one
    // still goes out and only control over it is lost.
    if (heldNow && (ended || endsFirst)) {
        const QString what
            = ended ? QStringLiteral("its sign-in has ended") : QStringLiteral("its sign-in ends ") + words;
        return riskOf(n, SignInRiskKind::heldEndsFirst,
            n + QStringLiteral(" holds this post, so it still goes out. But ") + what
                + QStringLiteral(", and PELMORA cannot change or take back the post until you reconnect."));
    }
    // Needs a sign-in that works now, since the network has yet to be asked. One that has already
    // ended falls through to the messages below.
    if (handsOver && !ended && endsFirst)
        return riskOf(n, SignInRiskKind::handOverEndsFirst,
            QStringLiteral("PELMORA will ask ") + n
                + QStringLiteral(" to hold this post. If it agrees, the post goes out, but PELMORA cannot change or "
                                 "take it back after the sign-in ends ")
                + words + QStringLiteral(". If it does not, this post misses ") + n
                + QStringLiteral(" unless you reconnect."));
    // Has to come before the next check, because a refusal also sets `ended` and may have no
    // expiry to put into that message.
    if (refused)
        return riskOf(n, SignInRiskKind::refused,
            n + QStringLiteral(" refused its sign-in. Reconnect it, or it misses this post."));
    if (ended) {
        // An end that is only approximate gets the softer wording, "probably" and "may miss".
        if (status->about)
            return riskOf(n, SignInRiskKind::ended,
                n + QStringLiteral("'s sign-in has probably ended (") + words
                    + QStringLiteral("). Reconnect it, or it may miss this post."));
        return riskOf(n, SignInRiskKind::ended,
            n + QStringLiteral("'s sign-in ended ") + words
                + QStringLiteral(". Reconnect it, or it misses this post."));
    }
    // Here the sign-in still works but ends at or before the time of the post. For example, now is
    // Monday, the end is Tuesday and the post is due on Wednesday.
    if (endsFirst) {
        // Tested before self-renewal, so a status with both flags gets the advice to reconnect by
        // browser: posting with it would not move a hard deadline.
        if (status->isHardDeadline)
            return riskOf(n, SignInRiskKind::deadlineFirst,
                n + QStringLiteral(" stops accepting these keys ") + words
                    + QStringLiteral(", before this post. Reconnect by browser sign-in, or it misses this post."));
        if (status->renewsItself)
            return riskOf(n, SignInRiskKind::renewalEndsFirst,
                n + QStringLiteral("'s sign-in ends ") + words
                    + QStringLiteral(", before this post, unless PELMORA posts with it first. Post with it or "
                                     "reconnect, or it misses this post."));
        return riskOf(n, SignInRiskKind::endsFirst,
            n + QStringLiteral("'s sign-in ends ") + words
                + QStringLiteral(", before this post. Reconnect it, or it misses this post."));
    }
    // There is no end date here, so the idle time until the post is used. Last confirmed on Monday
    // at 09:00, the limit is Thursday at 09:00: a post at that minute gives no risk, one at 09:01
    // does. A sign-in never confirmed counts from now.
    if (status->limit == SignInLimit::idleUnknown && at > status->lastConfirmedAt.value_or(now) + kIdleRiskAfter)
        return riskOf(n, SignInRiskKind::idle,
            n
                + QStringLiteral(" ends a sign-in after several days without use, on no set date. It may need a "
                                 "reconnect before this post."));
    return std::nullopt;
}

QList<SignInRisk> signInRisksOfPost(const Post& post, const QList<ConnectedAccount>& accounts, DateTime now,
    const AdapterRegistry& registry, const SignInStatusMap& statuses, const AppSettings* handsOver)
{
    QList<SignInRisk> risks;
    for (const PostTarget& target : post.targets) {
        if (!targetStillToGo(target.status))
            continue;
        // Stays null when the account is no longer in the list, which signInRiskFor reports as
        // removed.
        const ConnectedAccount* account = nullptr;
        for (const ConnectedAccount& a : accounts) {
            if (a.id == target.accountId) {
                account = &a;
                break;
            }
        }
        QString name = QStringLiteral("An account");
        std::optional<PlatformDescriptor> descriptor;
        if (account) {
            const std::optional<PlatformDescriptor> network = registry.descriptor(account->platformId);
            name = network ? network->name : account->displayName;
            // Only a hand-over needs the account's own descriptor.
            if (const auto adapter = handsOver ? registry.byId(account->platformId) : nullptr)
                descriptor = adapter->descriptorForAccount(*account);
        }
        // A post with additional parts is never counted as handed over, even where the network
        // keeps schedules.
        const bool handedOver = handsOver && account && descriptor && networkHoldsFor(*handsOver, *account, *descriptor)
            && post.additionalParts.isEmpty();
        const std::optional<SignInStatusPtr> status = statuses.value(target.accountId);
        // Two things can be absent: the entry in the map and the pointer inside it. Both become
        // null, which means no known status. `status` keeps the object alive while the raw pointer
        // is used.
        const SignInStatus* current = status && *status ? status->get() : nullptr;
        // The target's own time wins: with the post at 18:00 and this target set to 20:00, the
        // sign-in has to last past 20:00.
        const std::optional<DateTime> when
            = target.overrides->scheduledAt ? target.overrides->scheduledAt : post.scheduledAt;
        if (auto risk = signInRiskFor(
                account, when, name, now, current, handedOver, target.status == TargetStatus::heldByPlatform))
            risks.append(*risk);
    }
    return risks;
}

QList<SignInRisk> signInRisksOfReschedule(const Post& post, DateTime newTime, const QList<ConnectedAccount>& accounts,
    DateTime now, const AdapterRegistry& registry, const AppSettings& settings, const SignInStatusMap& statuses)
{
    // Checks the post as rescheduledPost returns it. Passing the settings turns on the hand-over
    // check that signInRisksOfPost skips without them.
    return signInRisksOfPost(rescheduledPost(post, newTime, now), accounts, now, registry, statuses, &settings);
}

QList<SignInRisk> composerSignInRisks(const QList<TargetPreview>& previews, const ComposerState& state,
    const AppSettings& settings, const SignInStatusMap& statuses, DateTime now)
{
    QList<SignInRisk> risks;
    for (const TargetPreview& preview : previews) {
        // Each preview brings its account along, so the "removed" risk cannot occur here. The
        // default for heldNow applies too, as the call passes no held state.
        const ConnectedAccount& account = preview.account;
        const PostOverrides* own = state.overrideOf(account.id);
        const std::optional<DateTime> when = own && own->scheduledAt ? own->scheduledAt : state.scheduledAt;
        // Without a set time there is nothing to hold, and a thread is not handed over either.
        const bool handedOver
            = when && networkHoldsFor(settings, account, preview.descriptor) && !preview.variant.isThread();
        const std::optional<SignInStatusPtr> status = statuses.value(account.id);
        const SignInStatus* current = status && *status ? status->get() : nullptr;
        if (auto risk = signInRiskFor(&account, when, preview.descriptor.name, now, current, handedOver))
            risks.append(*risk);
    }
    return risks;
}

QList<SignInRisk> signInRisksToConfirm(const QList<SignInRisk>& risks)
{
    QList<SignInRisk> kept;
    for (const SignInRisk& risk : risks) {
        if (risk.kind != SignInRiskKind::heldEndsFirst)
            kept.append(risk);
    }
    return kept;
}

std::optional<SignInRiskQuestion> signInRiskQuestion(const QList<SignInRisk>& risks)
{
    // Filters by itself, so callers can pass the full list. If only held posts are at risk,
    // nothing is left and no question is asked.
    const QList<SignInRisk> asked = signInRisksToConfirm(risks);
    if (asked.isEmpty())
        return std::nullopt;
    QStringList sentences;
    for (const SignInRisk& risk : asked)
        sentences.append(risk.message);
    // Counts the risks left after filtering: of three risks with one held, the title reads "2
    // networks may miss this post". A single one is named instead.
    const QString title = asked.size() == 1 ? asked.first().account + QStringLiteral(" may miss this post")
                                            : QStringLiteral("%1 networks may miss this post").arg(asked.size());
    return SignInRiskQuestion { title, sentences.join(QStringLiteral("\n\n")) };
}

} // namespace pelmora
