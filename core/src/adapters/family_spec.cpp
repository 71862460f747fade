#include "adapters/family_spec.h"

#include "util/uuid.h"

namespace pelmora {

ConnectResult handoffAccount(const FamilySpec& family, const ConnectInput& input, const DateTime& now)
{
    const QString name = input.value(family.handoff.nameField).trimmed();
    ConnectedAccount account;
    account.id = family.handoff.idPrefix + uuidV4();
    account.platformId = family.descriptor.id;
    account.tier = PlatformTier::handoff;
    account.displayName = name.isEmpty() ? family.handoff.unnamed : name;
    account.createdAt = now;
    return ConnectResult { account, {} };
}

} // namespace pelmora
