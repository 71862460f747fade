/*
 * Computes changed copies of posts and targets without storing anything, and words the error for
 * scheduled copies that stayed on their networks. The functions read posts by const reference and
 * return new values, so the caller has to save the result. Rescheduling uses the settled check to
 * decide which targets move, while the mention default is worked out target by target after
 * looking up the network of its account.
 */
#include "state/actions/post_action_rules.h"

namespace pelmora {

// The base is built first, so the text is made while both arguments still hold their values; only
// then are they moved into the members.
HeldCopiesException::HeldCopiesException(QStringList networkNames, QString reason)
    : PelmoraException(textOf(networkNames, reason))
    , m_names(std::move(networkNames))
    , m_reason(std::move(reason))
{ }

QString HeldCopiesException::textOf(const QStringList& networkNames, const QString& reason)
{
    const bool one = networkNames.size() == 1;
    return networkNames.join(QStringLiteral(", ")) + QStringLiteral(" still ")
        + (one ? QStringLiteral("holds") : QStringLiteral("hold"))
        + QStringLiteral(" a scheduled copy that PELMORA could not remove (") + reason
        + QStringLiteral("). Try again when you are online, or delete it on ")
        + (one ? QStringLiteral("that site") : QStringLiteral("those sites")) + QStringLiteral(".");
}

bool isSettledTarget(const PostTarget& target)
{
    return target.status == TargetStatus::published || target.status == TargetStatus::handedOff
        || target.status == TargetStatus::skipped;
}

Post rescheduledPost(const Post& post, const DateTime& newTime, const DateTime& now)
{
    PostChanges changes;
    changes.status = PostStatus::scheduled;
    changes.scheduledAt = newTime;
    changes.updatedAt = now;
    const Post moved = post.copyWith(changes);
    // Without per-target times, or without an old time to measure from, there is no offset to
    // apply and only the post's own time changes.
    if (!post.schedulesEachTarget() || !post.scheduledAt)
        return moved;
    const auto offset = newTime.difference(*post.scheduledAt);
    QList<PostTarget> targets;
    for (const auto& target : moved.targets) {
        if (!target.overrides->scheduledAt || isSettledTarget(target)) {
            targets.append(target);
            continue;
        }
        PostOverridesChanges own;
        // A post moved from 10:00 to 12:30 has an offset of 2:30, so a target with its own time of
        // 11:00 goes to 13:30 and stays an hour behind the post.
        own.scheduledAt = target.overrides->scheduledAt->add(offset);
        PostTargetChanges change;
        change.overrides = target.overrides->copyWith(own);
        targets.append(target.copyWith(change));
    }
    PostChanges withTargets;
    withTargets.targets = targets;
    return moved.copyWith(withTargets).withScheduleFromTargets();
}

PostTarget withMentionDefault(
    const PostTarget& target, const std::optional<QString>& networkId, const AppSettings& settings)
{
    // An account that was not found leaves networkId empty, which compares unequal to the name, so
    // its target also returns here.
    if (networkId != QStringLiteral("discord"))
        return target;
    const Json& extra = target.overrides->extra;
    // The key's presence decides, not its value: a stored false is a choice too and wins over a
    // setting of true.
    if (extra.is_object() && extra.contains("mentionEveryone"))
        return target;
    Json next = extra.is_object() ? extra : Json::object();
    next["mentionEveryone"] = settings.discordMentionEveryone;
    PostOverridesChanges own;
    own.extra = next;
    PostTargetChanges change;
    change.overrides = target.overrides->copyWith(own);
    return target.copyWith(change);
}

Post withMentionDefaults(const Post& post, const QList<ConnectedAccount>& accounts, const AppSettings& settings)
{
    QList<PostTarget> targets;
    for (const auto& target : post.targets) {
        std::optional<QString> networkId;
        for (const auto& account : accounts) {
            if (account.id == target.accountId) {
                networkId = account.platformId;
                break;
            }
        }
        targets.append(withMentionDefault(target, networkId, settings));
    }
    PostChanges changes;
    changes.targets = targets;
    return post.copyWith(changes);
}

} // namespace pelmora
