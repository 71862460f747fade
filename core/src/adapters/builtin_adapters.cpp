/*
 * Puts together the set of platform adapters that the application is built with and wraps it in a
 * registry. One function creates the adapter objects, the other passes that list to a new
 * AdapterRegistry and returns it under shared ownership. Nothing is cached here: there is no
 * static state, so two calls give two independent sets. Code that is meant to see the same
 * adapters therefore has to share one registry instead of asking for another.
 */
#include "adapters/builtin_adapters.h"

#include "adapters/art_sites/art_sites.h"
#include "adapters/bluesky/bluesky_adapter.h"
#include "adapters/dev/devto_adapter.h"
#include "adapters/deviantart/deviantart_adapter.h"
#include "adapters/discord/discord_adapter.h"
#include "adapters/dribbble/dribbble_adapter.h"
#include "adapters/emdash/emdash_adapter.h"
#include "adapters/facebook/facebook_adapter.h"
#include "adapters/flickr/flickr_adapter.h"
#include "adapters/ghost/ghost_adapter.h"
#include "adapters/handoff_networks/handoff_networks.h"
#include "adapters/hashnode/hashnode_adapter.h"
#include "adapters/inkbunny/inkbunny_adapter.h"
#include "adapters/instagram/instagram_adapter.h"
#include "adapters/lemmy/lemmy_adapter.h"
#include "adapters/linkedin/linkedin_adapter.h"
#include "adapters/mastodon/mastodon_adapter.h"
#include "adapters/matrix/matrix_adapter.h"
#include "adapters/micropub/micropub_adapter.h"
#include "adapters/misskey/misskey_adapter.h"
#include "adapters/nostr/nostr_adapter.h"
#include "adapters/pinterest/pinterest_adapter.h"
#include "adapters/pixelfed/pixelfed_adapter.h"
#include "adapters/reddit/reddit_adapter.h"
#include "adapters/telegram/telegram_adapter.h"
#include "adapters/threads/threads_adapter.h"
#include "adapters/tiktok/tiktok_adapter.h"
#include "adapters/tumblr/tumblr_adapter.h"
#include "adapters/video_sites/bitchute_adapter.h"
#include "adapters/video_sites/odysee_adapter.h"
#include "adapters/video_sites/rumble_adapter.h"
#include "adapters/wordpress/wordpress_adapter.h"
#include "adapters/writefreely/writefreely_adapter.h"
#include "adapters/x/x_adapter.h"
#include "adapters/youtube/youtube_adapter.h"
#include "adapters/youtube_posts/youtube_posts_adapter.h"

namespace pelmora {

// Each entry is a freshly made object held through a shared_ptr to the PlatformAdapter base, so
// the list can mix classes, and an adapter lives as long as some copy of its pointer does. Most
// networks have a class of their own. The art sites share ArtHandoffAdapter instead, and each
// instance differs by the site description passed to its constructor; one more site of that sort
// needs a description and a line here, not a new class. A network with its own class needs its
// header included above and its own make_shared line; an adapter left out of this list does not
// reach the registry built below.
QList<std::shared_ptr<PlatformAdapter>> builtinAdapters()
{
    // Registration order, as each network's adapter joins: mastodon, bluesky, misskey, nostr, lemmy, matrix,
    // x, threads, facebook, linkedin, reddit, tumblr, parler, instagram, tiktok, youtube_posts, pinterest,
    // snapchat, youtube, rumble, odysee, bitchute, telegram, discord, whatsapp, wordpress, ghost, emdash,
    // writefreely, micropub, devto, hashnode, substack, locals, google_business, deviantart, dribbble,
    // pixelfed, flickr, inkbunny, behance, artstation, cara, pixiv, itaku, newgrounds, furaffinity, weasyl,
    // kofi, artfol, fivehundredpx. The lists the application shows come sorted by name from the registry.
    return {
        std::make_shared<MastodonAdapter>(),
        std::make_shared<BlueskyAdapter>(),
        std::make_shared<MisskeyAdapter>(),
        std::make_shared<NostrAdapter>(),
        std::make_shared<LemmyAdapter>(),
        std::make_shared<MatrixAdapter>(),
        std::make_shared<XAdapter>(),
        std::make_shared<ThreadsAdapter>(),
        std::make_shared<FacebookAdapter>(),
        std::make_shared<LinkedInAdapter>(),
        std::make_shared<RedditAdapter>(),
        std::make_shared<TumblrAdapter>(),
        std::make_shared<InstagramAdapter>(),
        std::make_shared<PinterestAdapter>(),
        std::make_shared<TikTokAdapter>(),
        std::make_shared<YouTubePostsAdapter>(),
        std::make_shared<YouTubeAdapter>(),
        std::make_shared<RumbleAdapter>(),
        std::make_shared<OdyseeAdapter>(),
        std::make_shared<BitChuteAdapter>(),
        std::make_shared<TelegramAdapter>(),
        std::make_shared<DiscordAdapter>(),
        std::make_shared<WordPressAdapter>(),
        std::make_shared<GhostAdapter>(),
        std::make_shared<MicropubAdapter>(),
        std::make_shared<EmDashAdapter>(),
        std::make_shared<WriteFreelyAdapter>(),
        std::make_shared<DevtoAdapter>(),
        std::make_shared<HashnodeAdapter>(),
        std::make_shared<PixelfedAdapter>(),
        std::make_shared<ArtHandoffAdapter>(behanceSite()),
        std::make_shared<ArtHandoffAdapter>(artStationSite()),
        std::make_shared<ArtHandoffAdapter>(caraSite()),
        std::make_shared<ArtHandoffAdapter>(pixivSite()),
        std::make_shared<ArtHandoffAdapter>(itakuSite()),
        std::make_shared<ArtHandoffAdapter>(newgroundsSite()),
        std::make_shared<ArtHandoffAdapter>(furAffinitySite()),
        std::make_shared<ArtHandoffAdapter>(weasylSite()),
        std::make_shared<ArtHandoffAdapter>(kofiSite()),
        std::make_shared<ArtHandoffAdapter>(artfolSite()),
        std::make_shared<ArtHandoffAdapter>(fiveHundredPxSite()),
        std::make_shared<ParlerAdapter>(),
        std::make_shared<SnapchatAdapter>(),
        std::make_shared<WhatsAppAdapter>(),
        std::make_shared<SubstackAdapter>(),
        std::make_shared<LocalsAdapter>(),
        std::make_shared<GoogleBusinessAdapter>(),
        std::make_shared<FlickrAdapter>(),
        std::make_shared<DeviantArtAdapter>(),
        std::make_shared<InkbunnyAdapter>(),
        std::make_shared<DribbbleAdapter>(),
    };
}

// Builds a new registry over new adapters on every call, and the returned pointer is the sole
// owner at first. The list is a temporary that goes straight into the registry's constructor, so
// no other handle to these adapters is kept here. Keep the result and pass it on where the same
// instances are needed.
std::shared_ptr<AdapterRegistry> builtinRegistry()
{
    return std::make_shared<AdapterRegistry>(builtinAdapters());
}

} // namespace pelmora
