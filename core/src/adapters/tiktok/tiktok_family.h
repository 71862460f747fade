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

/// TikTok as data: its descriptor (text, media and quota rules, post options) and the connect forms (the
/// hand-off, the person's own developer app). The checks of a post and the hand-off plan are code
/// (tiktok_adapter.cpp).
FamilySpec tiktokFamily(const TikTokSites& sites);

} // namespace pelmora
