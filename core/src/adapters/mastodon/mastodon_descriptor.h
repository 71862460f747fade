#pragma once

#include "adapters/mastodon/mastodon_instance.h"
#include "model/platform_descriptor.h"

namespace pelmora {

/// The descriptor of one Mastodon-API server: its own limits, the defaults of vanilla Mastodon elsewhere.
PlatformDescriptor mastodonDescriptorFor(const MastodonInstanceProfile& profile);

/// The descriptor of an empty profile, for where no account is at hand.
const PlatformDescriptor& mastodonDescriptor();

} // namespace pelmora
