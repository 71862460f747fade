#pragma once

#include "adapters/discord/discord_api.h"
#include "adapters/family_spec.h"

namespace pelmora {

/// Discord as data: its descriptor and the connect form (a channel webhook). `hosts` place the example
/// webhook address the form shows.
FamilySpec discordFamily(const DiscordHosts& hosts);

} // namespace pelmora
