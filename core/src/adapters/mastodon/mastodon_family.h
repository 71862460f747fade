#pragma once

#include "adapters/family_spec.h"
#include "adapters/mastodon/mastodon_instance.h"

namespace pelmora {

/// The Mastodon API family as data, for one server: the descriptor (the server's own limits, the defaults of
/// vanilla Mastodon elsewhere; Pixelfed's where the profile says Pixelfed) and the connect forms (browser
/// sign-in, the hand-off). The hand-off account is named in code, from the server it checks.
FamilySpec mastodonFamily(const MastodonInstanceProfile& profile);

/// The descriptor of one Mastodon-API server.
PlatformDescriptor mastodonDescriptorFor(const MastodonInstanceProfile& profile);

/// The descriptor of an empty profile, for where no account is at hand.
const PlatformDescriptor& mastodonDescriptor();

} // namespace pelmora
