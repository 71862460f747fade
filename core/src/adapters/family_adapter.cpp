#include "adapters/family_adapter.h"

#include "adapters/failure_funnel.h"

namespace pelmora {

void requireTier(PlatformTier tier, PlatformTier offered, const QString& sentence)
{
    if (tier != offered)
        throw ConnectException(fillIn(sentence, { { u"tier", tierLabel(tier) } }));
}

} // namespace pelmora
