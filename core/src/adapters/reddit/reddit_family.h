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

/// The checks of a Reddit post beyond the descriptor's rules (reddit_publish.cpp).
PostCheckFunction redditChecks;
/// The hand-off to Reddit's Create post page at `sites` (reddit_publish.cpp).
std::optional<HandoffPlan> redditHandoff(const RedditSites& sites, const PostVariant& variant,
    const ConnectedAccount& account, const PlatformDescriptor& descriptor);

} // namespace pelmora
