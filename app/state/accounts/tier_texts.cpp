#include "state/accounts/tier_texts.h"

namespace pelmora {

QString tierDescription(PlatformTier tier)
{
    switch (tier) {
    case PlatformTier::openApi:
        return QStringLiteral("Posts automatically through the platform's open API. Nothing to pay, no review.");
    case PlatformTier::byokApi:
        return QStringLiteral("Posts automatically through the official API using a developer app you create. "
                              "Subject to the platform's quota.");
    case PlatformTier::handoff:
        return QStringLiteral("PELMORA prepares the post and gives you buttons to copy the text and open the "
                              "app or website. You click Post. Works with any account.");
    case PlatformTier::webSession:
        return QStringLiteral(
            "Experimental: drives the website you are signed into. May break or break terms of service.");
    }
    return {};
}

} // namespace pelmora
