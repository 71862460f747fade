#pragma once

namespace pelmora {

/// Puts the accounts pages on their routes.
void registerAccountsScreens();

} // namespace pelmora
