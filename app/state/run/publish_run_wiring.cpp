/*
 * Builds the two helpers that present publish runs outside the screens, the keeper and the
 * dead-man notice, from the service container. Demo mode gets versions that do nothing. The keeper
 * reaches the rest of the application through callbacks, which hold the notifiers by guarded
 * pointers and the services by shared ones, so a callback may still run after a notifier is gone.
 */
#include "state/run/publish_run_wiring.h"

#include "platform/notification_service.h"
#include "state/app_services.h"
#include "state/cloud_sync.h"
#include "state/run/publish_run_state.h"

#include <QPointer>

namespace pelmora {

namespace {

// A named function rather than a capturing lambda: the coroutine frame owns its copy of the
// pointer, so the sync stays alive across the wait.
QCoro::Task<void> syncBeforeRelease(std::shared_ptr<CloudSync> sync)
{
    if (!sync)
        co_return;
    auto syncing = sync->syncNow();
    co_await std::move(syncing);
}

// For the post p1 the key is "result:p1" and the payload "post:p1".
QCoro::Task<void> showRunNotice(
    std::shared_ptr<NotificationService> notifications, QString title, QString body, QString postId)
{
    const QString key = QStringLiteral("result:") + postId;
    const QString payload = QStringLiteral("post:") + postId;
    auto showing = notifications->show(title, body, key, payload);
    co_await std::move(showing);
}

} // namespace

std::shared_ptr<PublishRunKeeper> makePublishRunKeeper(
    const std::shared_ptr<AppServices>& services, const PublishRunKeeperParts& parts)
{
    const bool demo = services->demo();
    PublishRunKeeper::Options options;
    options.host = demo ? std::shared_ptr<PublishHost>(std::make_shared<NoPublishHost>())
                        : std::make_shared<ChannelPublishHost>(parts.channel);
    const QPointer<ActivePublishingNotifier> active(parts.active);
    const QPointer<PublishRunNotifier> run(parts.run);
    // Without the sheet's run notifier the post's own signal is still cancelled.
    options.onCancel = [active, run](const QString& postId) {
        if (active && run)
            cancelPublishRun(*active, *run, postId);
        else if (active)
            active->cancel(postId);
    };
    const auto notifications = services->notifications();
    options.openPost = [notifications](const QString& postId) {
        if (notifications)
            notifications->openPost(postId);
    };
    options.notify = [notifications](const QString& title, const QString& body, const QString& postId) {
        if (!notifications)
            return;
        // Nothing waits for this task. A QCoro task starts at once and runs on after its object is
        // destroyed, and the parameters taken by value keep what it needs.
        auto showing = showRunNotice(notifications, title, body, postId);
        Q_UNUSED(showing);
    };
    const auto sync = services->cloudSync();
    options.beforeRelease = [sync] { return syncBeforeRelease(sync); };
    // Without the channel there is no host that could refuse: the feature is off, not failing. A desktop
    // host that does not show a run (no notification server) refuses nothing either: the run goes on.
    const bool hostCanRefuse = (demo || parts.channel != nullptr) && parts.platform != PublishSurfacePlatform::desktop;
    const QPointer<PublishKeepAliveRefused> refused(parts.refused);
    options.onRefused = [refused, hostCanRefuse] {
        if (refused && hostCanRefuse)
            refused->bump();
    };
    options.platform = parts.platform;
    // Only Android limits background uploads; on iOS the run session stops the run instead.
    options.cancelOnTimeout = parts.platform == PublishSurfacePlatform::android;
    options.lifecycleState = parts.lifecycleState;
    options.clock = services->clock();
    return std::make_shared<PublishRunKeeper>(std::move(options));
}

std::shared_ptr<PublishDeadMan> makePublishDeadMan(const std::shared_ptr<AppServices>& services)
{
    // Demo mode and a container without notifications both end here, so the notifying version
    // below is given a service that exists.
    if (services->demo() || !services->notifications())
        return std::make_shared<NoPublishDeadMan>();
    return std::make_shared<NotificationPublishDeadMan>(services->notifications());
}

} // namespace pelmora
