#pragma once

// For the operations of app/state that act on the whole workspace: the screens hold its parts only.

#include <memory>

namespace pelmora {

class AppServices;
class WorkspaceParts;

/// The container behind `parts`; none once its workspace is gone.
std::shared_ptr<AppServices> workspaceOf(const WorkspaceParts& parts);

} // namespace pelmora
