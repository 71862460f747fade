#pragma once

#include "state/actions/post_action_seams.h"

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
PostActionSeams appPostActionSeams(std::shared_ptr<AppServices> services, std::shared_ptr<PublishRunKeeper> keeper,
    QPointer<PublishSurfaceNotifier> surface, QPointer<AppScheduler> scheduler,
    QPointer<PublishSheetOpenNotifier> sheetOpen);

} // namespace pelmora
