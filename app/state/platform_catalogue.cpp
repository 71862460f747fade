#include "state/platform_catalogue.h"

#include "state/account_store.h"
#include "state/workspace_parts.h"

namespace pelmora {

std::shared_ptr<AdapterRegistry> WorkspaceCatalogue::registry() const
{
    return parts ? parts->registry() : nullptr;
}

QList<ConnectedAccount> WorkspaceCatalogue::accounts() const
{
    return accountStore ? accountStore->accounts() : QList<ConnectedAccount>();
}

} // namespace pelmora
