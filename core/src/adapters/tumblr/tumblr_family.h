#pragma once

#include "adapters/browser_sign_in.h"
#include "adapters/family_spec.h"
#include "adapters/tumblr/tumblr_api.h"

namespace pelmora {

/// Where the Tumblr adapter reaches Tumblr: the API, website and blog hosts, and (for tests) the sign-in
/// pages of another authorization server.
struct TumblrSites {
    TumblrHosts hosts {};
    SignInPages signIn {};
};

/// The checks of a Tumblr post beyond the descriptor's rules: the blog, GIF and alt text sizes, blocks and links,
/// tags, the post type and state, the schedule, visibility, content labels and a hand-off's media
/// (tumblr_publish.cpp).
PostCheckFunction tumblrChecks;

/// Tumblr as data: its descriptor (text and media rules, the post options, the daily quota) and the connect
/// forms (the person's own app, by browser sign-in or by its four OAuth 1.0a keys; the hand-off). The checks
/// of a post and the hand-off plans are code (tumblr_publish.cpp, tumblr_handoff.cpp).
FamilySpec tumblrFamily(const TumblrSites& sites);

} // namespace pelmora
