#pragma once

#include "model/post.h"
#include "platform/notification_service.h"
#include "util/date_time.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

namespace pelmora {

class AppServices;

/// The notification key of a scheduled post's reminder.
QString reminderKey(const QString& postId);
/// The payload of the reminder's "Publish now" button.
QString reminderPayload(const QString& postId);
/// Whether publishing from the reminder must open the application: the post has media.
bool reminderOpensApp(const Post& post);

/// The reminder's title: "Time to post" when a hand-off is due at the post's time.
QString reminderTitle(bool handoffDue);
/// The reminder's body: who holds the post already, then "Publish now: " and the post's text, cut to its
/// first 80 code units and "…" when longer.
QString reminderBody(const QStringList& heldNetworkNames, const QString& text);

/// The reminder of one scheduled post as it would be planned.
struct DueReminder {
    QString key;
    QString title;
    QString body;
    QString payload;
    DateTime at;
    ScheduleOptions options;
};

/// The reminder a post needs at its time, or none when it is not scheduled, has no time, or has nothing
/// left that needs this device then. Accounts or networks that are gone are left out of the texts.
QCoro::Task<std::optional<DueReminder>> dueReminderOf(std::shared_ptr<AppServices> services, PostPtr post);

/// Schedules the reminder of a scheduled post with a time, or cancels it when the post no longer needs
/// the device at that time. Posts that are not scheduled, or have no time, are left alone.
QCoro::Task<void> planPostReminders(std::shared_ptr<AppServices> services, PostPtr post);

/// After a run: plans the reminder of a post still scheduled with times of its own per target, when its
/// next time lies ahead. Never throws: a failure prints "Could not plan the next run of <postId>: <error>".
QCoro::Task<void> planNextReminders(std::shared_ptr<AppServices> services, PostPtr post);

} // namespace pelmora
