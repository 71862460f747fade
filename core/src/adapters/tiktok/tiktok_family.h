#pragma once

#include "adapters/browser_sign_in.h"
#include "adapters/family_spec.h"
#include "adapters/tiktok/tiktok_api.h"

namespace pelmora {

/// Where the TikTok adapter reaches TikTok: the API and web hosts, and (for tests) the sign-in pages of
/// another authorization server.
struct TikTokSites {
    TikTokHosts hosts {};
    SignInPages signIn {};
};

/// TikTok as data: its descriptor (text, media and quota rules, post options), the connect forms (the
/// hand-off, the person's own developer app), how progress is counted, and the checks of a post and the hand-off
/// plan it names.
FamilySpec tiktokFamily(const TikTokSites& sites);

/// The checks of a TikTok post beyond the descriptor's rules (tiktok_adapter.cpp).
PostCheckFunction tiktokChecks;
/// The hand-off to the TikTok app (the share sheet) or TikTok Studio's upload page at `sites`
/// (tiktok_adapter.cpp).
std::optional<HandoffPlan> tiktokHandoff(const TikTokSites& sites, const PostVariant& variant,
    const ConnectedAccount& account, const PlatformDescriptor& descriptor);

} // namespace pelmora
