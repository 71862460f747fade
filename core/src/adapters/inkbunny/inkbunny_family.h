#pragma once

#include "adapters/family_spec.h"
#include "adapters/inkbunny/inkbunny_api.h"

namespace pelmora {

/// The hand-off through Inkbunny's upload wizard, at the hosts in use; none for a post the art sites refuse.
std::optional<HandoffPlan> inkbunnyHandoff(const InkbunnyHosts& hosts, const PostVariant& variant,
    const ConnectedAccount& account, const PlatformDescriptor& descriptor);
/// "inkbunny.keywords": fewer than four tags that are not blank; "inkbunny.ai": a note that Inkbunny has no
/// field for work made with AI.
PostCheckFunction inkbunnyChecks;

/// Inkbunny as data: an art site reached through its API with the person's own sign-in, or by hand-off.
FamilySpec inkbunnyFamily(const InkbunnyHosts& hosts);

} // namespace pelmora
