#pragma once

#include "adapters/browser_sign_in.h"
#include "adapters/family_spec.h"
#include "adapters/reddit/reddit_api.h"

namespace pelmora {

/// Where the Reddit adapter reaches Reddit: the API and web hosts, and (for tests) sign-in pages of another
/// authorization server.
struct RedditSites {
    RedditHosts hosts {};
    SignInPages signIn {};
};

/// Reddit as data: its descriptor and the connect forms (the installed app's browser sign-in, the hand-off).
/// The checks of a post and the hand-off plan it names are code (reddit_publish.cpp).
FamilySpec redditFamily(const RedditSites& sites);

} // namespace pelmora
