#pragma once

#include "platform/notification_facility.h"
#include "state/app_services.h"
#include "state/scheduler/background_publish.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace pelmora {

class PublishHost;

/// What the background entry points may be given in place of the platform's own (tests).
struct BackgroundEntryOptions {
    /// The container's stores; the demo flag is never taken from here: background work always runs on
    /// the person's own accounts and posts.
    AppServices::Options services {};
    HeadlessPublishing publishing {};
    /// The host told that a reminder's action ended; none: a new channel host over the host's channels.
    std::function<std::shared_ptr<PublishHost>()> publishHost {};
};

/// The periodic task "org.pelmora.publish_due": builds a container over the real stores, runs
/// `runBackgroundPublish` and disposes the container. Answers success; a failure is printed as
/// "Background publish failed: <error>" and answers false. The task's name and input are not read.
QCoro::Task<bool> publishDueTask(BackgroundEntryOptions options = {});

/// The entry point the platform's background task scheduler starts in a process of its own. On the
/// desktop that scheduler is a systemd user timer that starts `pelmora --publish-due`, one task per
/// process: the task runs once and its answer is the process's.
QCoro::Task<bool> callbackDispatcher(BackgroundEntryOptions options = {});

/// Takes the buttons pressed on notifications while the application is not in front: "Publish now" of a
/// due reminder ("publish:<postId>") publishes that post in the background; everything else is ignored.
void notificationBackgroundHandler(const NotificationResponse& response, BackgroundEntryOptions options = {});

/// Publishes one post from its reminder with a container of its own, when the post is still scheduled
/// and this device may publish it. Never throws: a failure is printed as "Background publish from a
/// notification failed: <error>". In every case the host is told "end" with "Finished" for the post.
QCoro::Task<void> publishInBackground(QString postId, BackgroundEntryOptions options = {});

} // namespace pelmora
