/*
 * Turns a job's address into the list of hosts that serve the same network, and tells whether the
 * extension fills a page on one of them. browserJobHosts takes the host out of the address, adds
 * the alias group it falls in and then the extra hosts registered for the platform id.
 * extensionFillsPage runs that same expansion and stops at the first host an extension entry
 * covers. The tables are constant and written in lower case, so a host has to be lowered before it
 * is compared with them.
 */
#include "browser_job_hosts.h"

#include <QUrl>

#include <array>
#include <initializer_list>
#include <span>
#include <string_view>

namespace pelmora {

namespace {

using HostGroup = std::initializer_list<std::string_view>;

/// The hosts under which one network serves its pages, one group per network.
const std::array<HostGroup, 28> aliasGroups { {
    { "x.com", "www.x.com", "mobile.x.com", "twitter.com", "www.twitter.com", "mobile.twitter.com" },
    { "facebook.com", "www.facebook.com", "m.facebook.com", "web.facebook.com" },
    { "instagram.com", "www.instagram.com" },
    { "threads.net", "www.threads.net", "threads.com", "www.threads.com" },
    { "bsky.app", "www.bsky.app" },
    { "linkedin.com", "www.linkedin.com" },
    { "reddit.com", "www.reddit.com", "old.reddit.com", "new.reddit.com" },
    { "tumblr.com", "www.tumblr.com" },
    { "pinterest.com", "www.pinterest.com" },
    { "tiktok.com", "www.tiktok.com" },
    { "youtube.com", "www.youtube.com", "m.youtube.com", "studio.youtube.com" },
    { "whatsapp.com", "www.whatsapp.com", "web.whatsapp.com" },
    { "web.telegram.org", "t.me", "telegram.me" },
    { "discord.com", "www.discord.com", "discordapp.com", "ptb.discord.com", "canary.discord.com" },
    { "snapchat.com", "www.snapchat.com", "web.snapchat.com" },
    { "substack.com", "www.substack.com" },
    { "business.google.com" },
    { "parler.com", "www.parler.com", "app.parler.com" },
    { "locals.com", "www.locals.com" },
    { "flickr.com", "www.flickr.com" },
    { "artstation.com", "www.artstation.com" },
    { "behance.net", "www.behance.net" },
    { "furaffinity.net", "www.furaffinity.net" },
    { "newgrounds.com", "www.newgrounds.com" },
    { "pixiv.net", "www.pixiv.net" },
    { "rumble.com", "www.rumble.com" },
    { "odysee.com", "www.odysee.com" },
    { "bitchute.com", "www.bitchute.com", "old.bitchute.com" },
} };

// Chosen by exact, case-sensitive platform id and not by the address's host, so these hosts are
// added even when the address falls in no alias group.
struct ExtraHosts {
    std::string_view platformId;
    HostGroup hosts;
};

/// A network that also takes posts on a second site of the same service.
const std::array<ExtraHosts, 1> extraHosts { {
    { "instagram", { "business.facebook.com" } },
} };

/// The page hosts the extension fills. "*.name" covers the domain and every host under it.
const std::array<std::string_view, 27> extensionPageHosts { {
    "*.x.com",
    "*.twitter.com",
    "*.facebook.com",
    "*.instagram.com",
    "*.threads.net",
    "*.threads.com",
    "bsky.app",
    "*.linkedin.com",
    "*.reddit.com",
    "*.tumblr.com",
    "*.pinterest.com",
    "*.tiktok.com",
    "studio.youtube.com",
    "www.youtube.com",
    "web.whatsapp.com",
    "web.telegram.org",
    "discord.com",
    "substack.com",
    "business.google.com",
    "*.flickr.com",
    "*.artstation.com",
    "*.behance.net",
    "*.furaffinity.net",
    "*.newgrounds.com",
    "*.pixiv.net",
    "rumble.com",
    "*.bitchute.com",
} };

// A string_view carries no promise of a closing null, so the length goes along with the pointer.
QString hostText(std::string_view text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The linear search keeps the order of insertion, which is what leaves the address's own host at
// the front of the list.
void addHostOnce(QStringList& hosts, const QString& host)
{
    if (!hosts.contains(host))
        hosts.append(host);
}

bool pageHostCovers(std::string_view entry, const QString& host)
{
    if (entry.starts_with("*.")) {
        const QString domain = hostText(entry.substr(2));
        return host == domain || host.endsWith(QLatin1Char('.') + domain);
    }
    return host == hostText(entry);
}

} // namespace

QString bareHost(const QString& host)
{
    QString bare = host.trimmed().toLower();
    if (bare.startsWith(QLatin1String("www.")))
        bare.remove(0, 4);
    return bare;
}

QStringList browserJobHosts(const QString& address, const QString& platformId)
{
    const QString host = QUrl(address).host().toLower();
    // QUrl finds no host in an address without a scheme: "x.com/home" is read as a path and ends
    // here.
    if (host.isEmpty())
        return {};
    QStringList hosts { host };
    const QString bare = bareHost(host);
    for (const HostGroup& group : aliasGroups) {
        bool holds = false;
        for (const std::string_view alias : group)
            holds = holds || bareHost(hostText(alias)) == bare;
        if (!holds)
            continue;
        for (const std::string_view alias : group)
            addHostOnce(hosts, hostText(alias));
    }
    for (const ExtraHosts& extra : extraHosts) {
        if (hostText(extra.platformId) != platformId)
            continue;
        for (const std::string_view alias : extra.hosts)
            addHostOnce(hosts, hostText(alias));
    }
    return hosts;
}

bool extensionFillsPage(const QString& address, const QString& platformId)
{
    for (const QString& host : browserJobHosts(address, platformId)) {
        const QString lower = host.toLower();
        for (const std::string_view entry : extensionPageHosts) {
            if (pageHostCovers(entry, lower))
                return true;
        }
    }
    return false;
}

} // namespace pelmora
