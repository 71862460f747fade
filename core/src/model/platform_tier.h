#pragma once

#include "model/enum_set.h"
#include "util/enum_names.h"

#include <QString>

namespace pelmora {

/// How an account reaches its network. Stored by name in accounts; an unknown name fails the record.
enum class PlatformTier {
    openApi, ///< the network's API, without keys of the person's own
    byokApi, ///< the network's API with developer keys the person brings
    handoff, ///< the person presses Post in the network's own composer
    webSession, ///< a signed-in web session
};

template<>
inline constexpr std::array enumNames<PlatformTier> = {
    EnumName<PlatformTier> { PlatformTier::openApi, "openApi" },
    EnumName<PlatformTier> { PlatformTier::byokApi, "byokApi" },
    EnumName<PlatformTier> { PlatformTier::handoff, "handoff" },
    EnumName<PlatformTier> { PlatformTier::webSession, "webSession" },
};

/// Every tier but the hand-off posts without the person.
constexpr bool isAutomatic(PlatformTier tier)
{
    return tier != PlatformTier::handoff;
}

/// The tier as people see it, as in "does not support the <label> tier".
inline QString tierLabel(PlatformTier tier)
{
    switch (tier) {
    case PlatformTier::openApi:
        return QStringLiteral("Open API");
    case PlatformTier::byokApi:
        return QStringLiteral("Your own API keys");
    case PlatformTier::handoff:
        return QStringLiteral("Hand-off (share sheet)");
    case PlatformTier::webSession:
        return QStringLiteral("Web session (experimental)");
    }
    return {}; // not a tier
}

using PlatformTiers = EnumSet<PlatformTier>;

} // namespace pelmora
