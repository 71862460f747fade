/*
 * Decides whether one target can be handed to its network ahead of time. The checks run in a fixed
 * order, and the first that fails returns through heldBack a plan with a refusal and no variant; a
 * target that passes them all gets the resolved variant.
 */
#include "publish/schedule_hold_plan.h"

namespace pelmora {

namespace {

ScheduleHoldPlan heldBack(ScheduleHoldRefusal refusal, std::optional<QString> detail = std::nullopt)
{
    return ScheduleHoldPlan { std::nullopt, refusal, std::move(detail) };
}

} // namespace

ScheduleHoldPlan holdPlanFor(const Post& post, const PostTarget& target, const std::optional<ConnectedAccount>& account,
    const std::shared_ptr<PlatformAdapter>& adapter, const DateTime& now, const VariantResolver& resolver)
{
    // Has to come first, as the checks below dereference both.
    if (!account || !adapter)
        return heldBack(ScheduleHoldRefusal::noAccount);
    if (!account->enabled || account->tier == PlatformTier::handoff)
        return heldBack(ScheduleHoldRefusal::notAutomatic);
    const PlatformDescriptor descriptor = adapter->descriptorForAccount(*account);
    if (!descriptor.holdsSchedules)
        return heldBack(ScheduleHoldRefusal::notOffered);
    if (target.status != TargetStatus::pending || target.attempts > 0)
        return heldBack(ScheduleHoldRefusal::notPending);
    const std::optional<DateTime> due = post.dueAtFor(target);
    if (!due || !due->isAfter(now))
        return heldBack(ScheduleHoldRefusal::notAhead);

    // The resolver gives the variant the time the network should publish it, unless it cannot be handed
    // over whole (a series).
    PostVariant variant = resolver.resolve(post, target, descriptor, *account, true);
    if (!variant.scheduledAt || variant.threadParts.size() >= 2)
        return heldBack(ScheduleHoldRefusal::severalParts);

    // The resolver's issues are joined with the adapter's, so an error from either one blocks the
    // hand-over.
    ValidationIssues issues = variant.issues;
    try {
        issues += adapter->validate(variant, *account);
    } catch (...) {
        return heldBack(ScheduleHoldRefusal::invalid);
    }
    const ValidationIssues blocking = errors(issues);
    if (blocking.isEmpty())
        return ScheduleHoldPlan { std::move(variant), std::nullopt, std::nullopt };
    // An error on scheduledAt wins wherever it stands: with a text error first and a time error
    // second, the refusal is timeRefused with the second message.
    for (const ValidationIssue& issue : blocking) {
        if (issue.field == QStringLiteral("scheduledAt"))
            return heldBack(ScheduleHoldRefusal::timeRefused, issue.message);
    }
    return heldBack(ScheduleHoldRefusal::invalid, blocking.first().message);
}

} // namespace pelmora
