#include "post_views.h"

#include "activity_rules.h"
#include "post_detail_rules.h"
#include "state/post_store.h"
#include "state/results/progress_view.h"
#include "state/run/publish_surface.h"
#include "target_chip_rules.h"

namespace pelmora {

std::optional<ConnectedAccount> PostViewContext::account(const QString& id) const
{
    const auto it = accounts.constFind(id);
    if (it == accounts.constEnd())
        return std::nullopt;
    return *it;
}

QString PostViewContext::networkOf(const ConnectedAccount& account) const
{
    if (networkName) {
        if (const auto name = networkName(account.platformId))
            return *name;
    }
    return account.platformId;
}

std::optional<PostProgress> PostViewContext::progress(const QString& postId) const
{
    return progressOf ? progressOf(postId) : std::nullopt;
}

std::optional<NetworkChipView> networkChipView(
    const Post& post, const PostTarget& target, const PostViewContext& context)
{
    const std::optional<ConnectedAccount> account = context.account(target.accountId);
    if (!account)
        return std::nullopt;
    NetworkChipView view;
    view.accountId = account->id;
    view.platformId = account->platformId;
    view.displayName = account->displayName;
    view.pictureUrl = account->avatarUrl.value_or(QString());
    view.networkName = context.networkOf(*account);
    view.status = targetStatusStyleOf(target);
    view.tooltip = targetChipTooltip(post, target, view.networkName, context.formatting, context.now);
    view.tappable = targetChipTapOf(target) != TargetChipTap::none;
    view.failed = target.status == TargetStatus::failed;
    return view;
}

RunStatusView runStatusView(const Post& post, const PostViewContext& context)
{
    RunStatusView view;
    if (context.running(post.id)) {
        const std::optional<PostProgress> progress = context.progress(post.id);
        if (progress && progress->total > 0) {
            view.mode = QStringLiteral("figure");
            view.permille = progress->permille;
            view.percentText = percentLabel(progress->permille);
            view.postedText = postedLabel(*progress);
        } else {
            view.mode = QStringLiteral("gettingReady");
        }
    } else if (post.status == PostStatus::publishing) {
        view.mode = QStringLiteral("background");
    }
    return view;
}

std::optional<UnknownOutcomeView> unknownOutcomeView(
    const Post& post, const PostTarget& target, const PostViewContext& context)
{
    const std::optional<ConnectedAccount> account = context.account(target.accountId);
    if (!account || !target.isOutcomeUnknown())
        return std::nullopt;
    UnknownOutcomeView view;
    view.accountId = account->id;
    view.networkName = context.networkOf(*account);
    const QString message = targetErrorOf(target)->message;
    view.message = message.contains(view.networkName) ? message : view.networkName + QStringLiteral(": ") + message;
    const bool running = context.running(post.id);
    view.itsThereShown = offersItsThere(post, target, running);
    view.retryShown = needsRetry(target) && !running;
    return view;
}

QVariantList ActivityFooterView::chipList() const
{
    QVariantList list;
    for (const NetworkChipView& chip : chips)
        list.append(QVariant::fromValue(chip));
    return list;
}

QVariantList ActivityFooterView::unknownList() const
{
    QVariantList list;
    for (const UnknownOutcomeView& target : unknownTargets)
        list.append(QVariant::fromValue(target));
    return list;
}

ActivityFooterView activityFooterView(const Post& post, const PostViewContext& context)
{
    ActivityFooterView view;
    QList<PostTarget> retry;
    const QList<PostTarget> ordered = context.sequence.targets(post.targets);
    for (const PostTarget& target : ordered) {
        if (auto chip = networkChipView(post, target, context))
            view.chips.append(*chip);
        if (target.status == TargetStatus::awaitingHandoff)
            view.handoffAccountIds.append(target.accountId);
        if (needsRetry(target)) {
            view.retryAccountIds.append(target.accountId);
            retry.append(target);
        }
    }
    view.run = runStatusView(post, context);
    const auto run = context.activeRuns.constFind(post.id);
    view.running = run != context.activeRuns.constEnd();
    view.cancelling = view.running && *run && (*run)->isCancelled();
    if (!view.running) {
        view.handoffCount = static_cast<int>(view.handoffAccountIds.size());
        if (view.handoffCount > 0)
            view.handoffLabel = finishHandoffsLabel(view.handoffCount);
        view.retryShown = !retry.isEmpty();
        if (view.retryShown)
            view.retryLabel = retryTargetsLabel(retry);
        for (const PostTarget& target : ordered) {
            if (auto unknown = unknownOutcomeView(post, target, context))
                view.unknownTargets.append(*unknown);
        }
    }
    return view;
}

std::optional<ClosedRunView> closedRunView(const Post& post, const PostViewContext& context)
{
    if (context.running(post.id))
        return std::nullopt;
    const QStringList accounts = closedRunAccounts(post);
    if (accounts.isEmpty())
        return std::nullopt;
    return ClosedRunView { closedRunSurface(post, context.now).inAppNotice.value_or(QString()), accounts };
}

NetworkRowView networkRowView(const Post& post, const PostTarget& target, const PostViewContext& context, bool busy)
{
    NetworkRowView view;
    view.accountId = target.accountId;
    view.busy = busy;
    const std::optional<ConnectedAccount> account = context.account(target.accountId);
    QString name;
    if (account) {
        view.known = true;
        view.platformId = account->platformId;
        view.displayName = account->displayName;
        view.pictureUrl = account->avatarUrl.value_or(QString());
        view.secondary = account->handle.value_or(account->displayName);
        if (context.networkName)
            name = context.networkName(account->platformId).value_or(QString());
    }
    view.networkName = name.isEmpty() ? QStringLiteral("Removed account") : name;

    const std::optional<PostProgress> progress = context.progress(post.id);
    const std::optional<TargetProgress> live = liveTargetEntry(progress, target.accountId);
    view.live = live.has_value();
    view.status = live && live->stage ? targetStatusStyleOf(TargetStatus::publishing) : targetStatusStyleOf(target);
    if (live) {
        const pelmora::TargetRowView line = targetRowView(*live, context.now, progress->at);
        view.liveTicking = targetRowTicks(*live);
        view.liveText = line.text;
        view.livePercent = line.percentText.value_or(QString());
        view.liveFraction = line.fraction.value_or(-1);
        view.liveIndeterminate = line.indeterminate;
    } else if (const auto time = targetTimeLine(post, target)) {
        view.timeLine = time->label + QLatin1Char(' ') + context.formatting.moment(time->moment, context.now);
    }
    if (target.status == TargetStatus::awaitingHandoff && target.handoffNote)
        view.handoffNote = *target.handoffNote;

    const TargetRowButtons buttons = targetRowButtons(post, target, context.running(post.id));
    const std::optional<PublishError> error = live ? std::nullopt : targetErrorOf(target);
    if (error) {
        view.hasError = true;
        view.errorMessage = error->message;
        view.liveAdvice = targetLiveAdvice(target, name);
        view.details = technicalDetailsText(*error, buttons.retry);
        view.copyText = technicalDetailsCopy(*error);
    } else if (target.result) {
        if (target.result->extras->notice)
            view.notice = *target.result->extras->notice;
        view.outcome = targetOutcomeLine(target, name, context.formatting);
    }
    view.attempts = attemptsLabel(target.attempts);

    view.openShown = buttons.open;
    view.remoteUrl = buttons.open ? target.result->remoteUrl.value_or(QString()) : QString();
    view.handoffShown = buttons.handoff;
    view.markPostedShown = buttons.markPosted;
    view.markNotPostedShown = buttons.markNotPosted;
    view.itsThereShown = buttons.itsThere;
    view.retryShown = buttons.retry;
    return view;
}

} // namespace pelmora

#include "moc_post_views.cpp"
