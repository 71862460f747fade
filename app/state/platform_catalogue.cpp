#include "state/platform_catalogue.h"

#include "state/account_store.h"
#include "state/accounts/account_operations.h"

namespace pelmora {

std::shared_ptr<AdapterRegistry> WorkspaceCatalogue::registry() const
{
    return operations ? operations->registry() : nullptr;
}

QList<ConnectedAccount> WorkspaceCatalogue::accounts() const
{
    return accountStore ? accountStore->accounts() : QList<ConnectedAccount>();
}

} // namespace pelmora
