#include "adapters/family_spec.h"

#include "util/uuid.h"

#include <stdexcept>

namespace pelmora {

ConnectResult handoffAccount(const FamilySpec& family, const ConnectInput& input, const DateTime& now)
{
    if (!family.handoff)
        throw std::logic_error("handoffAccount: the family " + family.descriptor.id.toStdString()
            + " names its hand-off accounts in code");
    const HandoffNaming& naming = *family.handoff;
    const QString name = input.value(naming.nameField).trimmed();
    ConnectedAccount account;
    account.id = naming.idPrefix + uuidV4();
    account.platformId = family.descriptor.id;
    account.tier = PlatformTier::handoff;
    account.displayName = name.isEmpty() ? naming.unnamed : name;
    account.createdAt = now;
    return ConnectResult { account, {} };
}

std::optional<HandoffPlan> familyHandoffPlan(
    const FamilySpec& family, const PostVariant& variant, const ConnectedAccount& account)
{
    if (!family.handoffRecipe)
        return std::nullopt;
    return handoffPlan(*family.handoffRecipe, family.descriptor.id, variant, account);
}

} // namespace pelmora
