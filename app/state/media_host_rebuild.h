#pragma once

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace pelmora {

class AppServices;

/// Builds the workspace's media host afresh from the settings and the keychain, also when only a secret
/// changed, which the settings do not show. It holds the workspace it was made for while it is kept, so a
/// step started before a demo switch ends on the workspace it began with.
using MediaHostRebuild = std::function<QCoro::Task<void>()>;

/// The rebuild of `workspace`; one that does nothing for none.
MediaHostRebuild mediaHostRebuild(std::shared_ptr<AppServices> workspace);

} // namespace pelmora
