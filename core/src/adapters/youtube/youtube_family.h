#pragma once

#include "adapters/browser_sign_in.h"
#include "adapters/family_spec.h"
#include "adapters/subscription_tiers.h"
#include "adapters/youtube/youtube_api.h"

#include <QList>
#include <QString>
#include <utility>

namespace pelmora {

/// Where the YouTube adapter reaches Google and YouTube.
struct YouTubeSites {
    YouTubeHosts hosts {};
    /// For tests: the pages of another authorization server.
    SignInPages signIn {};
};

/// YouTube's video upload as data: the descriptor, the connect forms (the person's own Google OAuth client with a
/// browser sign-in, and the hand-off), how progress is counted, and the checks and the hand-off plan it names.
FamilySpec youtubeFamily(const YouTubeSites& sites);

/// The description for channels that YouTube limits to videos of 15 minutes.
const PlatformDescriptor& youtubeStandardDescriptor();

/// The two channel plans of API accounts, read from YouTube when the account connects.
SubscriptionPlans youtubePlans();

/// The categories YouTube's checks know, by id ("1" … "29"), in id order.
const QList<std::pair<QString, QString>>& youtubeCategories();

/// "www.youtube.com/verify": the phone-verification page, written without a scheme.
QString youtubeVerifyPage();

/// The checks of a YouTube video beyond the descriptor's rules (youtube_publish.cpp).
PostCheckFunction youtubeChecks;
/// The hand-off to YouTube Studio's upload page at `sites` (youtube_publish.cpp).
std::optional<HandoffPlan> youtubeHandoff(const YouTubeSites& sites, const PostVariant& variant,
    const ConnectedAccount& account, const PlatformDescriptor& descriptor);

} // namespace pelmora
