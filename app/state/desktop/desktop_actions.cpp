#include "desktop_actions.h"

namespace pelmora {

DesktopActions::~DesktopActions() = default;

} // namespace pelmora
