#pragma once

#include "adapters/family_spec.h"
#include "adapters/linkedin/linkedin_api.h"

namespace pelmora {

/// LinkedIn as data: its descriptor, the connect forms (the developer app's sign-in, the hand-off) and the
/// hand-off account's naming. `hosts` place the developer-portal addresses of the form's guide.
FamilySpec linkedInFamily(const LinkedInHosts& hosts);

} // namespace pelmora
