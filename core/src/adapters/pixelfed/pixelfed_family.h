#pragma once

#include "adapters/connect_spec.h"
#include "adapters/mastodon/mastodon_instance.h"
#include "model/platform_descriptor.h"

#include <QList>
#include <QString>

namespace pelmora {

/// Pixelfed's home page: the descriptor's and the hand-off's address when no server is known.
inline constexpr char16_t pixelfedHomepage[] = u"https://pixelfed.org";
/// The largest public Pixelfed server, the example in the connect form's texts.
inline constexpr char16_t pixelfedFlagship[] = u"pixelfed.social";

/// The descriptor of one Pixelfed server: an art network on the Mastodon API with the server's caption
/// length and media limits, Pixelfed's defaults where the profile names none.
PlatformDescriptor pixelfedDescriptorFor(const MastodonInstanceProfile& profile);

/// The descriptor of an empty Pixelfed profile, for where no account is at hand.
const PlatformDescriptor& pixelfedDescriptor();

/// The connect forms: the browser sign-in (or a pasted personal access token), and the hand-off.
QList<ConnectSpec> pixelfedConnectForms();

} // namespace pelmora
