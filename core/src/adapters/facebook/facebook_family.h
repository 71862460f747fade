#pragma once

#include "adapters/facebook/facebook_api.h"
#include "adapters/family_spec.h"

namespace pelmora {

/// Facebook as data: its descriptor and the two connect forms (a Page through the person's own Meta app, then
/// hand-off). `hosts` place the addresses the forms quote. A hand-off account is named in code, from the
/// address it checks.
FamilySpec facebookFamily(const FacebookHosts& hosts);

/// Addresses the forms quote.
namespace FacebookPlaces {
inline constexpr const char* appList = "developers.facebook.com/apps";
inline constexpr const char* appCreate = "https://developers.facebook.com/apps/create/";
inline constexpr const char* explorer = "developers.facebook.com/tools/explorer";
inline constexpr const char* privacyPolicy = "https://pelmora.app/privacy";
} // namespace FacebookPlaces

} // namespace pelmora
