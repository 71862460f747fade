#pragma once

#include "state/actions/post_action_collaborators.h"

#include <QPointer>

#include <memory>

namespace pelmora {

class AppScheduler;
class AppServices;
class PublishRunKeeper;
class PublishSheetOpenNotifier;
class PublishSurfaceNotifier;

/// The collaborators of the post actions in the application: the workspace's run keeper, run surface and
/// scheduler, and the announcement of results (delivered as a tapped run's would be).
class AppPostActionCollaborators : public ContainerPostActionCollaborators {
public:
    AppPostActionCollaborators(std::shared_ptr<AppServices> services, std::shared_ptr<PublishRunKeeper> keeper,
        QPointer<PublishSurfaceNotifier> surface, QPointer<AppScheduler> scheduler,
        QPointer<PublishSheetOpenNotifier> sheetOpen);

    void holdHost(const QString& postId) override;
    void releaseHost(const QString& postId) override;
    PostRunHostSteps presentRun(const QString& postId, PostRunHostFeed feed) override;
    QCoro::Task<void> planReminders(PostPtr post) override;
    QCoro::Task<void> cancelReminders(PostPtr post) override;
    QCoro::Task<void> announce(PostPtr post, QStringList changed, bool discarded) override;

private:
    std::weak_ptr<PublishRunKeeper> m_keeper;
    QPointer<PublishSurfaceNotifier> m_surface;
    QPointer<AppScheduler> m_scheduler;
    QPointer<PublishSheetOpenNotifier> m_sheetOpen;
};

} // namespace pelmora
