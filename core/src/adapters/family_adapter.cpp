#include "adapters/family_adapter.h"

#include "adapters/failure_funnel.h"

namespace pelmora {

void requireTier(PlatformTier tier, PlatformTier offered, const QString& sentence)
{
    if (tier != offered)
        throw ConnectException(fillIn(sentence, { { u"tier", tierLabel(tier) } }));
}

std::optional<ConnectResult> handoffOrOffered(const FamilySpec& family, PlatformTier tier, PlatformTier offered,
    const QString& refusal, const ConnectInput& input, const DateTime& now)
{
    if (tier == PlatformTier::handoff)
        return handoffAccount(family, input, now);
    requireTier(tier, offered, refusal);
    return std::nullopt;
}

QString requiredInput(const ConnectInput& input, const QString& key, const QString& missing)
{
    QString value = input.value(key).trimmed();
    if (value.isEmpty())
        throw ConnectException(missing, key);
    return value;
}

} // namespace pelmora
