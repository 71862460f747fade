#pragma once

#include "adapters/art_sites/art_handoff_adapter.h"

namespace pelmora {

// The art and photography sites reached through their upload pages, one declaration each.
ArtSite artfolSite();
ArtSite artStationSite();
ArtSite behanceSite();
ArtSite caraSite();
ArtSite fiveHundredPxSite();
ArtSite furAffinitySite();
ArtSite itakuSite();
ArtSite kofiSite();
ArtSite newgroundsSite();
ArtSite pixivSite();
ArtSite weasylSite();

} // namespace pelmora
