#pragma once

#include "auth/sign_in_lifetime.h"
#include "model/connected_account.h"

namespace pelmora {

/// The sign-in policy of each network, chosen for one account by its tier and configuration. Every
/// function answers the no-sign-in policy for a hand-off account; none reads anything but the tier and
/// `config`, and none fails.
namespace SignInPolicies {

/// No stored sign-in to track at all.
const SignInPolicy& none();

/// The X OAuth 1 keys row and the date X stops accepting them.
const SignInPolicy& xKeys();
DateTime xKeysEnd();

/// The host of the main hosted WriteFreely instance.
inline constexpr const char* writeFreelyMainHost = "write.as";

SignInPolicy deviantArt(const ConnectedAccount& account);
SignInPolicy dribbble(const ConnectedAccount& account);
SignInPolicy flickr(const ConnectedAccount& account);
SignInPolicy inkbunny(const ConnectedAccount& account);
SignInPolicy pixelfed(const ConnectedAccount& account);
SignInPolicy mastodon(const ConnectedAccount& account);
SignInPolicy emDash(const ConnectedAccount& account);
SignInPolicy ghost(const ConnectedAccount& account);
SignInPolicy wordPress(const ConnectedAccount& account);
SignInPolicy writeFreely(const ConnectedAccount& account);
SignInPolicy devTo(const ConnectedAccount& account);
SignInPolicy hashnode(const ConnectedAccount& account);
SignInPolicy micropub(const ConnectedAccount& account);
SignInPolicy bluesky(const ConnectedAccount& account);
SignInPolicy discord(const ConnectedAccount& account);
SignInPolicy matrix(const ConnectedAccount& account);
SignInPolicy telegram(const ConnectedAccount& account);
SignInPolicy facebookFor(const ConnectedAccount& account);
SignInPolicy instagramFor(const ConnectedAccount& account);
SignInPolicy lemmy(const ConnectedAccount& account);
SignInPolicy linkedInFor(const ConnectedAccount& account);
SignInPolicy misskey(const ConnectedAccount& account);
SignInPolicy nostr(const ConnectedAccount& account);
SignInPolicy pinterestFor(const ConnectedAccount& account);
SignInPolicy redditFor(const ConnectedAccount& account);
SignInPolicy threadsFor(const ConnectedAccount& account);
SignInPolicy tikTokFor(const ConnectedAccount& account);
SignInPolicy tumblr(const ConnectedAccount& account);
SignInPolicy x(const ConnectedAccount& account);
SignInPolicy youTubeFor(const ConnectedAccount& account);

} // namespace SignInPolicies

} // namespace pelmora
