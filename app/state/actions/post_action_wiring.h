#pragma once

#include "state/actions/post_action_seams.h"

#include <QPointer>

#include <memory>

namespace pelmora {

class AppServices;
class PublishRunKeeper;
class PublishSurfaceNotifier;

/// The collaborators of the post actions in the application: the workspace's run keeper and run
/// surface; the rest stay the stand-ins of `standInPostActionSeams` until their owners exist.
PostActionSeams appPostActionSeams(std::shared_ptr<AppServices> services, std::shared_ptr<PublishRunKeeper> keeper,
                                   QPointer<PublishSurfaceNotifier> surface);

} // namespace pelmora
