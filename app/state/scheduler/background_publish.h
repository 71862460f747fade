#pragma once

#include "publish/publish_service.h"
#include "state/scheduler/app_scheduler.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace pelmora {

class AppServices;

/// What headless publishing may be given in place of the application's own; empty: the container's
/// cloud sync decides who publishes.
struct HeadlessPublishing {
    DeviceMayPublish mayPublish {};
};

/// What a sweep wants of a post at the moment it claims it: still scheduled, and due by the container's
/// clock.
ClaimTest stillDue(const std::shared_ptr<AppServices>& services);

/// Publishes the due posts that this device may publish, one after another, without any user interface
/// (no hand-off is shown, failed targets are not retried), announcing each result; then runs a sign-in
/// warning pass. Gives the number of due posts found. Each post is claimed as it stands when its turn
/// comes, so a post that another run holds or that is no longer due is left alone. A run that throws is
/// settled and the sweep goes on with the next post; the first such error is thrown at the end.
QCoro::Task<int> publishDueHeadless(std::shared_ptr<AppServices> services, HeadlessPublishing publishing = {});

/// The periodic background task: settles the runs an earlier process left behind (announcing each),
/// starts cloud sync without its timers, publishes the due posts, syncs once and gives the number of due
/// posts found. A failure to settle is printed and the task goes on; any other failure reaches the caller.
QCoro::Task<int> runBackgroundPublish(std::shared_ptr<AppServices> services, HeadlessPublishing publishing = {});

/// Publishes one post from its reminder's "Publish now", as the background does: when it is still
/// scheduled, this device may publish it and no other run holds it. Gives whether it ran. A run that
/// throws is not settled here: its journal entry waits for the next recovery.
QCoro::Task<bool> publishOneHeadless(
    std::shared_ptr<AppServices> services, QString postId, HeadlessPublishing publishing = {});

} // namespace pelmora
