#pragma once

#include "adapters/browser_sign_in.h"
#include "adapters/family_spec.h"
#include "adapters/pinterest/pinterest_api.h"

namespace pelmora {

/// Where the Pinterest adapter reaches Pinterest: the API, sandbox and web hosts, and (for tests) sign-in
/// pages of another authorization server.
struct PinterestSites {
    PinterestHosts hosts {};
    SignInPages signIn {};
};

/// The checks of a Pin beyond the descriptor's rules: the board, the ids a post names, the sandbox, the link, alt
/// text, video length and visibility (pinterest_publish.cpp).
PostCheckFunction pinterestChecks;

/// Pinterest as data: its descriptor and the connect forms (the person's own app, or hand-off). The checks
/// of a post and the hand-off plan are code (pinterest_publish.cpp).
FamilySpec pinterestFamily(const PinterestSites& sites);

} // namespace pelmora
