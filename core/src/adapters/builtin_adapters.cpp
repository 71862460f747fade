#include "adapters/builtin_adapters.h"

namespace pelmora {

// Each network's adapter is made in its family's library. The makers are declared here rather than
// included, so that this layer names no family header; the families' libraries are linked into the
// engine's (see core/CMakeLists.txt).
std::shared_ptr<PlatformAdapter> makeNostrAdapter();

QList<std::shared_ptr<PlatformAdapter>> builtinAdapters()
{
    // Registration order, as each network's adapter joins: mastodon, bluesky, misskey, nostr, lemmy, matrix,
    // x, threads, facebook, linkedin, reddit, tumblr, parler, instagram, tiktok, youtube_posts, pinterest,
    // snapchat, youtube, rumble, odysee, bitchute, telegram, discord, whatsapp, wordpress, ghost, emdash,
    // writefreely, micropub, devto, hashnode, substack, locals, google_business, deviantart, dribbble,
    // pixelfed, flickr, inkbunny, behance, artstation, cara, pixiv, itaku, newgrounds, furaffinity, weasyl,
    // kofi, artfol, fivehundredpx. The lists the application shows come sorted by name from the registry.
    QList<std::shared_ptr<PlatformAdapter>> adapters;
    adapters.append(makeNostrAdapter());
    return adapters;
}

std::shared_ptr<AdapterRegistry> builtinRegistry()
{
    return std::make_shared<AdapterRegistry>(builtinAdapters());
}

} // namespace pelmora
