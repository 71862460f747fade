/*
 * Turns a scheduled post into the notification shown at its time. `dueReminderOf` decides whether
 * the post needs this device and builds the texts; `planPostReminders` then schedules the result,
 * or cancels under the same key when there is none. `planNextReminders` is the guarded way in
 * after a run: it adds the checks on per-target times and on the clock, and turns a failure into a
 * debug line.
 */
#include "state/scheduler/reminders.h"

#include "platform/debug_console.h"
#include "state/app_services.h"
#include "state/results/result_notices.h"
#include "util/exceptions.h"

namespace pelmora {

namespace {

// Counted in UTF-16 code units, not visible characters. The ellipsis comes on top, so a cut text
// has at most 81 units.
constexpr qsizetype reminderTextLength = 80;

// The post's text as the reminder shows it. A cut that would leave half of a surrogate pair drops that
// half too, so that the notification never carries a broken character.
QString reminderText(const QString& text)
{
    if (text.size() <= reminderTextLength)
        return text;
    qsizetype cut = reminderTextLength;
    // With a high surrogate at index 79 the cut moves from 80 to 79, so the pair is dropped whole.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

// The statuses that leave a hand-off target nothing to do at the reminder. Every other status, a
// failed one included, still counts as open.
bool settledForReminder(TargetStatus status)
{
    return status == TargetStatus::published || status == TargetStatus::handedOff || status == TargetStatus::skipped;
}

} // namespace

QString reminderKey(const QString& postId)
{
    return QStringLiteral("due:") + postId;
}

QString reminderPayload(const QString& postId)
{
    return QStringLiteral("publish:") + postId;
}

bool reminderOpensApp(const Post& post)
{
    return !post.media.isEmpty();
}

QString reminderTitle(bool handoffDue)
{
    return handoffDue ? QStringLiteral("Time to post") : QStringLiteral("Your scheduled post is ready");
}

QString reminderBody(const QStringList& heldNetworkNames, const QString& text)
{
    // One held name N and the text "Hello" give "N already has it. Publish now: Hello"; without
    // held names the body starts at "Publish now: ".
    QString body;
    if (!heldNetworkNames.isEmpty()) {
        body = noticeJoinedNames(heldNetworkNames) + QStringLiteral(" already ")
            + (heldNetworkNames.size() == 1 ? QStringLiteral("has") : QStringLiteral("have")) + QStringLiteral(" it. ");
    }
    body += QStringLiteral("Publish now: ") + reminderText(text);
    return body;
}

QCoro::Task<std::optional<DueReminder>> dueReminderOf(std::shared_ptr<AppServices> services, PostPtr post)
{
    if (!post || post->status != PostStatus::scheduled || !post->scheduledAt)
        co_return std::nullopt;
    if (!post->needsDeviceAtSchedule())
        co_return std::nullopt;
    const DateTime at = *post->scheduledAt;
    const auto accounts = services->accounts();
    const auto registry = services->registry();
    QStringList held;
    bool handoffDue = false;
    for (const auto& target : post->targets) {
        const QString accountId = target.accountId;
        const auto account = co_await accounts->get(accountId);
        if (!account)
            continue;
        const auto descriptor = registry->descriptor(account->platformId);
        if (!descriptor)
            continue;
        if (target.status == TargetStatus::heldByPlatform)
            held.append(descriptor->name);
        // A target's own time wins over the post's. For a post at 10:00, an open hand-off target
        // set to 12:00 does not make the title "Time to post"; one at 10:00, at 09:00 or without
        // its own time does.
        const DateTime own = target.overrides->scheduledAt.value_or(at);
        if (account->tier == PlatformTier::handoff && !settledForReminder(target.status) && !own.isAfter(at))
            handoffDue = true;
    }
    DueReminder reminder;
    reminder.key = reminderKey(post->id);
    reminder.title = reminderTitle(handoffDue);
    reminder.body = reminderBody(held, post->text);
    reminder.payload = reminderPayload(post->id);
    reminder.at = at;
    reminder.options.publishAction = true;
    reminder.options.publishOpensApp = reminderOpensApp(*post);
    co_return reminder;
}

QCoro::Task<void> planPostReminders(std::shared_ptr<AppServices> services, PostPtr post)
{
    if (!post || post->status != PostStatus::scheduled || !post->scheduledAt)
        co_return;
    const auto notifications = services->notifications();
    auto reminder = co_await dueReminderOf(services, post);
    if (!reminder) {
        const QString key = reminderKey(post->id);
        // An earlier plan may have left a reminder under this key, which would otherwise still
        // fire.
        co_await notifications->cancel(key);
        co_return;
    }
    co_await notifications->schedule(
        reminder->title, reminder->body, reminder->key, reminder->payload, reminder->at, reminder->options);
}

QCoro::Task<void> planNextReminders(std::shared_ptr<AppServices> services, PostPtr post)
{
    // A time equal to the clock's is not ahead, so nothing is planned for it.
    if (!post || post->status != PostStatus::scheduled || !post->schedulesEachTarget() || !post->scheduledAt
        || !post->scheduledAt->isAfter(services->clock()()))
        co_return;
    const QString postId = post->id;
    try {
        co_await planPostReminders(services, post);
    } catch (...) {
        debugPrint(QStringLiteral("Could not plan the next run of %1: %2")
                       .arg(postId, exceptionMessage(std::current_exception())));
    }
}

} // namespace pelmora
