/*
 * Turns a post's saved targets into the notices shown when a run ends, and decides how strongly
 * that end is announced. publishResultNotices takes the accounts a run changed, as
 * targetsChangedByRun finds them, words one notice per reportable target and adds a summary when
 * two or more remain. Titles and bodies come from the target's status and result, while the
 * payload carries the ids or the link that a click needs. Everything is computed from the
 * arguments, with no state between calls.
 */
#include "state/results/result_notices.h"

#include "model/target_retry.h"
#include "platform/notification_intent.h"
#include "publish/publish_options.h"
#include "publish/retry_wait.h"
#include "state/run/publish_surface.h"

#include <QStringList>
#include <QUrl>

namespace pelmora {

namespace {

// Counts code points, not UTF-16 units, and leaves out the "…", so a cut line is 91 code points
// long.
constexpr qsizetype noticeShortFormLength = 90;

QString noticePostPayloadOf(const Post& post)
{
    return QStringLiteral("post:") + post.id;
}

std::optional<QString> noticePostPayload(const Post& post, bool discarded)
{
    if (discarded)
        return std::nullopt;
    return noticePostPayloadOf(post);
}

// An account missing from the map still gets its notice, with a fixed phrase in place of the name.
QString noticeNameOf(const QHash<QString, ResultNoticeAccount>& accounts, const QString& accountId)
{
    const auto found = accounts.constFind(accountId);
    if (found == accounts.cend())
        return QStringLiteral("A removed account");
    return found->name;
}

bool noticeOpensAsLink(const QString& address)
{
    // Read as strictly as the shell reads the link back out of the payload, so that "Open" always opens.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == u"https" || scheme == u"http") && !url.host().isEmpty();
}

// No error, or an error without the flag, counts as a known outcome.
bool noticeOutcomeUnknown(const std::optional<PublishError>& error)
{
    return error && error->outcomeUnknown.value_or(false);
}

// The id doubles as the payload, so a click carries both the post and the account. A note made
// only of blanks counts as none and gives the standard body.
ResultNotice noticeOfHandoff(const Post& post, const PostTarget& target, const QString& name)
{
    ResultNotice notice;
    notice.id = QStringLiteral("handoff:") + post.id + u':' + target.accountId;
    notice.payload = notice.id;
    notice.title = QStringLiteral("Time to post to ") + name;
    const QString note = target.handoffNote.value_or(QString()).trimmed();
    notice.body = note.isEmpty() ? QStringLiteral("Click to finish in the app.") : noticeShortForm(note);
    return notice;
}

// The id is built from post and account alone, so a later result for the same target carries the
// same id as the earlier one. The payload starts as the one that opens the post, and branches
// replace it only when a link or a retry fits better.
std::optional<ResultNotice> noticeOfTarget(const Post& post, const PostTarget& target, bool discarded,
    const ScheduledTimeWords& timeWords, const QHash<QString, ResultNoticeAccount>& accounts)
{
    const QString name = noticeNameOf(accounts, target.accountId);
    ResultNotice notice;
    notice.id = QStringLiteral("result:") + post.id + u':' + target.accountId;
    notice.payload = noticePostPayload(post, discarded);
    const auto& result = target.result;
    switch (target.status) {
    case TargetStatus::published:
    case TargetStatus::handedOff: {
        notice.title = QStringLiteral("Posted to ") + name;
        const auto account = accounts.constFind(target.accountId);
        if (account != accounts.cend() && account->accountLabel)
            notice.body = *account->accountLabel;
        // The link stays usable after the post is discarded: the payload then carries an empty
        // post id beside the address. An address that would not open leaves the payload and action
        // as they were.
        if (result && result->remoteUrl && noticeOpensAsLink(*result->remoteUrl)) {
            notice.payload = postedPayload(discarded ? QString() : post.id, *result->remoteUrl);
            notice.action = ResultNoticeAction::openLink;
        }
        return notice;
    }
    case TargetStatus::failed: {
        // A failure is partial when the result lists remote ids or its error reports a broken-off
        // thread; either sign is enough.
        const bool partly = result && !result->success
            && (!result->allRemoteIds().isEmpty() || (result->error && result->error->isPartialThread()));
        // Has to come before the general partial case: saved drafts are partial too, and would
        // otherwise be announced as posted parts.
        if (partly && result->resumable && result->holdsOnlySavedDrafts()) {
            notice.title = name + QStringLiteral(": saved as a draft, not published");
            notice.body = QStringLiteral("Retry publishes the saved draft.");
            return notice;
        }
        if (partly) {
            const auto live = result->allRemoteIds().size();
            // The post's own text is part one. With two additional parts and one remote id the
            // title ends in "1 of 3 parts posted"; with no id, or as many ids as parts, a count
            // would mislead and "partly posted" is used.
            const auto parts = 1 + post.additionalParts.size();
            if (live >= 1 && live < parts && parts >= 2)
                notice.title = QStringLiteral("%1: %2 of %3 parts posted").arg(name).arg(live).arg(parts);
            else
                notice.title = name + QStringLiteral(": partly posted");
            // Neither wording sets the retry action, which matches notificationRetryAllowed
            // refusing a target that is partly live.
            notice.body = target.isPartlyLive() && result->resumable ? QStringLiteral("Retry posts the rest.")
                                                                     : QStringLiteral("Check it before posting again.");
            return notice;
        }
        const std::optional<PublishError> error = result ? result->error : std::nullopt;
        // The network may already have the post, so a retry could publish it twice. This notice
        // therefore offers no retry and keeps the payload that opens the post.
        if (noticeOutcomeUnknown(error)) {
            notice.title = name + QStringLiteral(": check before retrying");
        } else {
            notice.title = name + QStringLiteral(" failed");
            notice.payload = QStringLiteral("retry:") + post.id + u':' + target.accountId;
            notice.action = ResultNoticeAction::retry;
        }
        notice.body = error ? noticeShortForm(error->message) : QString();
        return notice;
    }
    case TargetStatus::heldByPlatform:
        if (result && result->extras->scheduledFor && timeWords)
            notice.title = name + QStringLiteral(" has it for ") + timeWords(*result->extras->scheduledFor);
        else
            notice.title = name + QStringLiteral(" has it scheduled");
        return notice;
    // Statuses such as pending, cancelled or skipped have no result to tell, and the caller leaves
    // them out.
    default:
        return std::nullopt;
    }
}

// Counts all targets of the post, also those this run did not change, so the title speaks for the
// whole post while the summary's lines list only the changed ones.
QString noticeSummaryTitle(const Post& post, const QHash<QString, ResultNoticeAccount>& accounts, bool notifyOnPublish,
    const ScheduledTimeWords& timeWords)
{
    int settled = 0;
    int posted = 0;
    int failed = 0;
    int retrying = 0;
    bool held = false;
    QStringList handoffNames;
    for (const PostTarget& target : post.targets) {
        // Settled includes failed, skipped, held and awaiting hand-off, not only posted.
        if (target.status != TargetStatus::pending && target.status != TargetStatus::publishing)
            ++settled;
        if (target.status == TargetStatus::published || target.status == TargetStatus::handedOff)
            ++posted;
        if (target.status == TargetStatus::failed)
            ++failed;
        if (awaitsRetry(target))
            ++retrying;
        if (target.status == TargetStatus::heldByPlatform)
            held = true;
        if (target.status == TargetStatus::awaitingHandoff)
            handoffNames.append(noticeNameOf(accounts, target.accountId));
    }
    // With publish notices off, or with hand-offs waiting and nothing posted, the title names the
    // hand-offs instead of a count.
    if (notifyOnPublish && (posted > 0 || handoffNames.isEmpty())) {
        // A target back in the queue after a failure is tried again on its own: said with its time, not
        // left out of the count.
        QString retry;
        // Failures are spelled out only beside a waiting retry. The time is added when one is
        // known and can be worded.
        if (retrying > 0) {
            if (failed > 0)
                retry = QStringLiteral(", %1 failed").arg(failed);
            retry += QStringLiteral(", %1 to be tried again").arg(retrying);
            const std::optional<DateTime> at = nextRetryAt(post, PublishOptions {}.retryBackoff);
            if (at && timeWords)
                retry += u' ' + retryAtWords(timeWords(*at));
        }
        if (posted == 0) {
            if (held)
                return QStringLiteral("Scheduled on its networks");
            return retry.isEmpty() ? QStringLiteral("Not posted") : QStringLiteral("Not posted yet") + retry;
        }
        // Waiting targets are added on top of the settled ones, which counts none twice as long as
        // a waiting target is pending. With two posted, one failed and one waiting, the total is 3
        // + 1 and the title starts "Posted to 2 of 4, 1 failed, 1 to be tried again".
        const int total = settled + retrying;
        if (posted == total)
            return posted == 1 ? QStringLiteral("Posted to 1 network")
                               : QStringLiteral("Posted to %1 networks").arg(posted);
        return QStringLiteral("Posted to %1 of %2").arg(posted).arg(total) + retry;
    }
    return QStringLiteral("Time to post to ") + noticeJoinedNames(handoffNames);
}

} // namespace

QString noticeJoinedNames(const QStringList& names)
{
    if (names.isEmpty())
        return QStringLiteral("your networks");
    if (names.size() == 1)
        return names.first();
    // Joining all but the last name covers two names as well, since a single name gets no comma:
    // "A and B", "A, B and C".
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.last();
}

QString noticeShortForm(const QString& text)
{
    // Trimming comes first, so that leading blank lines do not leave an empty first line.
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    while (end < trimmed.size() && trimmed[end] != u'\n' && trimmed[end] != u'\r')
        ++end;
    const QString line = trimmed.left(end);
    // Cut by code points, never between the two halves of a surrogate pair.
    qsizetype units = 0;
    qsizetype points = 0;
    while (units < line.size() && points < noticeShortFormLength) {
        // A surrogate pair advances two units but counts as one point; a lone half counts as one.
        // A line of 100 emoji, each a pair, is cut after 180 units.
        units += line[units].isHighSurrogate() && units + 1 < line.size() && line[units + 1].isLowSurrogate() ? 2 : 1;
        ++points;
    }
    if (units >= line.size())
        return line;
    return line.left(units) + QStringLiteral("…");
}

QList<ResultNotice> publishResultNotices(const Post& post, bool discarded, const ScheduledTimeWords& timeWords,
    const QHash<QString, ResultNoticeAccount>& accounts, bool notifyOnPublish, const QSet<QString>& changed)
{
    bool anyHandoff = false;
    bool anyCancelled = false;
    // Starts false for a post without targets, which the loop would otherwise leave looking fully
    // skipped.
    bool allSkipped = !post.targets.isEmpty();
    for (const PostTarget& target : post.targets) {
        anyHandoff = anyHandoff || target.status == TargetStatus::awaitingHandoff;
        anyCancelled = anyCancelled || target.status == TargetStatus::cancelled;
        allSkipped = allSkipped && target.status == TargetStatus::skipped;
    }
    // One cancelled target silences the whole run, even if others were posted, unless a hand-off
    // still waits for the person.
    if (!anyHandoff && anyCancelled)
        return {};
    // Skipped targets give no notice of their own, so without this case the run would end without
    // a word.
    if (notifyOnPublish && allSkipped) {
        ResultNotice notice;
        notice.id = QStringLiteral("result:") + post.id;
        notice.title = QStringLiteral("Not posted");
        notice.body = QStringLiteral("The accounts for this post are switched off. It stays in Activity.");
        notice.payload = noticePostPayloadOf(post);
        return { notice };
    }

    QList<ResultNotice> notices;
    for (const PostTarget& target : post.targets) {
        if (!changed.contains(target.accountId))
            continue;
        // Handled before the check of notifyOnPublish, because a hand-off needs the person to act
        // whatever that setting says.
        if (target.status == TargetStatus::awaitingHandoff) {
            notices.append(noticeOfHandoff(post, target, noticeNameOf(accounts, target.accountId)));
            continue;
        }
        if (!notifyOnPublish)
            continue;
        if (auto notice = noticeOfTarget(post, target, discarded, timeWords, accounts))
            notices.append(std::move(*notice));
    }
    if (notices.isEmpty())
        return {};
    // A lone notice needs no summary, so it stands outside any group and does the alerting itself.
    if (notices.size() == 1) {
        ResultNotice only = notices.first();
        only.group.reset();
        only.threadId = post.id;
        only.isSummary = false;
        only.alert = true;
        only.lines.clear();
        return { only };
    }

    const QString group = QStringLiteral("pelmora.result.") + post.id;
    QStringList titles;
    for (ResultNotice& notice : notices) {
        notice.group = group;
        notice.threadId = post.id;
        notice.isSummary = false;
        // Only the summary alerts, so a run with several results draws attention once.
        notice.alert = false;
        notice.lines.clear();
        titles.append(notice.title);
    }
    ResultNotice summary;
    // Without an account id, this differs from the ids of the single results and equals the id of
    // publishInterruptedNotice for the same post.
    summary.id = QStringLiteral("result:") + post.id;
    summary.title = noticeSummaryTitle(post, accounts, notifyOnPublish, timeWords);
    summary.body = titles.join(QStringLiteral(" · "));
    summary.payload = noticePostPayload(post, discarded);
    summary.group = group;
    summary.threadId = post.id;
    summary.isSummary = true;
    summary.alert = true;
    summary.lines = titles;
    notices.append(summary);
    return notices;
}

ResultNotice publishInterruptedNotice(const Post& post, const QString& fallback)
{
    // An unknown outcome in any failed target wins over every message, also one found earlier,
    // because the warning against posting twice matters most. Otherwise the first message that is
    // not blank is used.
    bool unknown = false;
    std::optional<QString> firstMessage;
    for (const PostTarget& target : post.targets) {
        if (target.status != TargetStatus::failed || !target.result || !target.result->error)
            continue;
        const PublishError& error = *target.result->error;
        unknown = unknown || error.outcomeUnknown.value_or(false);
        if (!firstMessage && !error.message.trimmed().isEmpty())
            firstMessage = error.message;
    }
    ResultNotice notice;
    notice.id = QStringLiteral("result:") + post.id;
    notice.title = QStringLiteral("Posting stopped");
    notice.body = noticeShortForm(
        unknown ? QStringLiteral("A network may have it. Check before you retry.") : firstMessage.value_or(fallback));
    notice.payload = noticePostPayloadOf(post);
    return notice;
}

// Compares statuses only: a target that failed before and failed again is not in the set, even
// with another error. A target found only in the earlier post is not reported either.
QSet<QString> targetsChangedByRun(const Post& before, const Post& after)
{
    QSet<QString> changed;
    for (const PostTarget& target : after.targets) {
        const auto old = before.targetFor(target.accountId);
        if (!old || old->status != target.status)
            changed.insert(target.accountId);
    }
    return changed;
}

// An open sheet makes notices needless while the window is visible, and makes the remembered entry
// needless when it is not. Without a sheet, a hidden or suspended application gets both.
RunEndDelivery tappedRunDelivery(std::optional<Qt::ApplicationState> state, bool sheetOpen)
{
    const bool visible = !state || *state == Qt::ApplicationActive || *state == Qt::ApplicationInactive;
    if (sheetOpen)
        return visible ? RunEndDelivery::none : RunEndDelivery::notify;
    return visible ? RunEndDelivery::notify : RunEndDelivery::notifyAndRemember;
}

RunEndDelivery sweepRunDelivery(std::optional<Qt::ApplicationState> state, bool askedFor)
{
    // No sheet belongs to a sweep, so a visible window still gets the notices.
    if (askedFor)
        return tappedRunDelivery(state, false);
    return RunEndDelivery::notifyAndRemember;
}

// Judges the post as it is handed in, not as the notice described it, since the target may have
// changed by the time the notice is tapped. A failed target without a result may be retried.
bool notificationRetryAllowed(const std::shared_ptr<const Post>& post, const QString& accountId)
{
    if (!post)
        return false;
    const auto target = post->targetFor(accountId);
    if (!target || target->status != TargetStatus::failed)
        return false;
    if (target->isPartlyLive())
        return false;
    return !(target->result && noticeOutcomeUnknown(target->result->error));
}

} // namespace pelmora
