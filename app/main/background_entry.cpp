/*
 * Publishes posts without the main window, by two ways in: the scheduled task publishes what is
 * due and answers success, and a notification button publishes one post. Both build their own
 * container through backgroundServices, let its side work end and then dispose it, in that order.
 * Failures are caught and printed here, so neither path throws to its caller. The notification
 * path also tells a publish host that the action ended, whether publishing worked or not.
 */
#include "main/background_entry.h"

#include "platform/debug_console.h"
#include "platform/notification_intent.h"
#include "platform/notification_service.h"
#include "platform/publish_host.h"
#include "signin/sign_in_warning_service.h"
#include "state/cloud_sync.h"
#include "util/exceptions.h"

namespace pelmora {

namespace {

// The container of a background run: never the demo one.
QCoro::Task<std::shared_ptr<AppServices>> backgroundServices(const BackgroundEntryOptions& options)
{
    // An instance given in the options wins over the shared one. It is initialised before the
    // container is built and then put into the copied options, so the container works with this
    // same instance.
    const auto notifications
        = options.services.notifications ? options.services.notifications : NotificationService::instance();
    co_await notifications->init();
    AppServices::Options services = options.services;
    services.notifications = notifications;
    co_return co_await AppServices::create(false, std::move(services));
}

} // namespace

QCoro::Task<bool> publishDueTask(BackgroundEntryOptions options)
{
    try {
        const auto services = co_await backgroundServices(options);
        const HeadlessPublishing publishing = options.publishing;
        co_await runBackgroundPublish(services, publishing);
        // The runs' side tasks (sign-in notes, account warnings) write before the process ends.
        co_await services->backgroundWorkEnded();
        services->dispose();
        // True means the run ended without an exception, not that a post was published.
        co_return true;
    } catch (...) {
        debugPrint(QStringLiteral("Background publish failed: ") + exceptionMessage(std::current_exception()));
        co_return false;
    }
}

QCoro::Task<bool> callbackDispatcher(BackgroundEntryOptions options)
{
    co_return co_await publishDueTask(std::move(options));
}

void notificationBackgroundHandler(const NotificationResponse& response, BackgroundEntryOptions options)
{
    if (response.actionId != QStringLiteral("publish"))
        return;
    const auto intent = NotificationIntent::parse(response.payload, response.actionId);
    if (!intent)
        return;
    const auto* due = intent->as<PublishDueIntent>();
    if (!due)
        return;
    // A QCoro task starts at once and goes on after its Task object is gone, so this handler
    // returns without waiting for the publishing. That is why publishInBackground takes its
    // arguments by value.
    auto publishing = publishInBackground(due->postId, std::move(options));
    Q_UNUSED(publishing);
}

QCoro::Task<void> publishInBackground(QString postId, BackgroundEntryOptions options)
{
    try {
        const auto services = co_await backgroundServices(options);
        co_await services->startCloudSync(true);
        const HeadlessPublishing publishing = options.publishing;
        const bool ran = co_await publishOneHeadless(services, postId, publishing);
        // Without a run, the warnings and the closing sync are skipped, but the side work is still
        // awaited and the container disposed.
        if (ran) {
            const auto warnings = services->signInWarnings();
            co_await warnings->run();
            const auto sync = services->cloudSync();
            co_await sync->syncNow();
        }
        co_await services->backgroundWorkEnded();
        services->dispose();
    } catch (...) {
        debugPrint(QStringLiteral("Background publish from a notification failed: ")
            + exceptionMessage(std::current_exception()));
    }
    std::exception_ptr ending;
    // Reached after success and failure alike, since the block above swallows its exception. A
    // failing host is caught separately and only printed.
    try {
        const auto host = options.publishHost ? options.publishHost() : std::make_shared<ChannelPublishHost>();
        const QString summary = QStringLiteral("Finished");
        co_await host->end(postId, summary);
    } catch (...) {
        ending = std::current_exception();
    }
    if (ending)
        debugPrint(QStringLiteral("Could not end the background action: ") + errorTypeName(ending));
}

} // namespace pelmora
