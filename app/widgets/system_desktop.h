#pragma once

#include "state/desktop/desktop_actions.h"

#include <memory>

namespace pelmora {

/// The desktop PELMORA runs on: the browser through the desktop's opener (a toast tells when it fails),
/// the system clipboard, the tray and the systemd publishing timer.
std::shared_ptr<DesktopActions> systemDesktop();

} // namespace pelmora
