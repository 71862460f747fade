#pragma once

#include "adapters/family_spec.h"
#include "adapters/network_hosts.h"

namespace pelmora {

/// The hosts of the hosted WriteFreely service: its image host (`api`, where photos are uploaded) and the main
/// hosted instance (`web`), the server a blank "Server" field means. Tests point both at loopback.
using WriteFreelyHosts = ApiAndWeb<"https://snap.as", "https://write.as">;

/// WriteFreely as data: its descriptor and the connect forms (a user name and password, anonymous posts, the
/// hand-off). The checks of a post and the hand-off plan are code (writefreely_adapter.cpp).
FamilySpec writeFreelyFamily(const WriteFreelyHosts& hosts);

} // namespace pelmora
