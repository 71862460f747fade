// Exactly once, under fire: two processes race over one data folder — the application (its scheduler's sweep,
// race_app_child) and the periodic task (`pelmora --publish-due`, as the systemd timer starts it) — started at
// random offsets and killed (SIGKILL) at random points, each round followed by the person's Retry (itself
// sometimes killed). The networks are real where one runs here: the reference Bluesky PDS and a real Nostr
// relay; Mastodon is a fake server that keeps its statuses, once honouring Idempotency-Key (Mastodon) and
// once a Mastodon-API server that ignores it (GoToSocial); Misskey and Lemmy are fake servers that know no
// idempotency key at all, so that only the adapters' look at their own latest posts before a retry keeps a
// copy from going out twice; WordPress is real too (Debian's WordPress on PHP's server), and takes no key either;
// Odysee publishes through a fake LBRY daemon, where a claim name already held is updated rather than claimed
// again, so that the claim name drawn from the attempt and the look at the wallet's claims before a retry are
// what keep one claim per post; WriteFreely is a fake server that knows no key either, so that the look at the
// user's own posts before a retry keeps one post per create. At the end everything is let finish and every network is
// read back: each post, on each of its accounts, must be there exactly once, each part of a thread exactly once, and
// stored as published with the id the network shows.
//
// The switches of every race (PELMORA_RACE_KILLS, PELMORA_RACE_SEED, PELMORA_RACE_KEEP) are in race_support.h.
// Where a kill lands depends on the machine's speed; what must hold does not.

#include "adapters/emdash/emdash_adapter.h"
#include "adapters/mastodon/mastodon_instance.h"
#include "adapters/nostr/nostr_event.h"
#include "adapters/nostr/nostr_relay.h"
#include "model/media_attachment.h"
#include "platform/app_storage.h"
#include "platform/notification_service.h"
#include "state/app_services.h"
#include "util/clock.h"
#include "util/enum_names.h"

#include "pds_harness.h"
#include "race_support.h"
#include "relay_harness.h"
#include "wait_for.h"
#include "wordpress_peer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::waitForTask;

enum class Network {
    bluesky,
    nostr,
    mastodon,
    misskey,
    lemmy,
    wordpress,
    odysee,
    micropub,
    emdash,
    writefreely,
    hashnode,
    devto
};

/// One account of the race and where its copies are read back.
struct RaceAccount {
    QString id;
    Network network;
    /// "bluesky alice.test", "mastodon honour", ...: for the report.
    QString label;
    /// The PDS repository, the Nostr public key or the fake server's name.
    QString where;
};

class PublishRace : public RaceFixture {
protected:
    void SetUp() override
    {
        RaceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Hundreds of sessions and records in minutes: more than the PDS's limits let one account do.
        qputenv("PELMORA_PDS_RATE_LIMITS", "off");
        pds = std::make_unique<testing::PdsHarness>(QStringList { QStringLiteral("racer1"), QStringLiteral("racer2") });
        ASSERT_TRUE(pds->failure().empty()) << pds->failure();
        relay = std::make_unique<testing::RelayHarness>(QStringList { QStringLiteral("main=accept") });
        mastodon = std::make_unique<NodeServers>(QStringLiteral("fake_mastodon_servers.js"),
            QStringList { QStringLiteral("honour=honour"), QStringLiteral("ignore=ignore"),
                QStringLiteral("--delay=150"), QStringLiteral("--seed=%1").arg(seed % 1000000007) });
        ASSERT_TRUE(mastodon->failure().empty()) << mastodon->failure();
        others = std::make_unique<NodeServers>(QStringLiteral("fake_misskey_lemmy_servers.js"),
            QStringList { QStringLiteral("misskey=misskey"), QStringLiteral("lemmy=lemmy"),
                QStringLiteral("--delay=150"), QStringLiteral("--seed=%1").arg((seed / 7) % 1000000007) });
        ASSERT_TRUE(others->failure().empty()) << others->failure();
        wordpress = testing::WordPressInstance::shared();
        ASSERT_NE(wordpress, nullptr);
        lbry = std::make_unique<NodeServers>(QStringLiteral("fake_lbry_daemon.js"),
            QStringList { QStringLiteral("race"), QStringLiteral("--delay=150"),
                QStringLiteral("--seed=%1").arg((seed / 11) % 1000000007) });
        ASSERT_TRUE(lbry->failure().empty()) << lbry->failure();
        writefreely = std::make_unique<NodeServers>(QStringLiteral("fake_writefreely_server.js"),
            QStringList { QStringLiteral("race"), QStringLiteral("--delay=150"),
                QStringLiteral("--seed=%1").arg((seed / 13) % 1000000007) });
        ASSERT_TRUE(writefreely->failure().empty()) << writefreely->failure();
        emdash = std::make_unique<NodeServers>(QStringLiteral("fake_emdash_server.js"),
            QStringList { QStringLiteral("emdash"), QStringLiteral("--delay=150"),
                QStringLiteral("--seed=%1").arg((seed / 13) % 1000000007) });
        ASSERT_TRUE(emdash->failure().empty()) << emdash->failure();
        micropub = std::make_unique<NodeServers>(QStringLiteral("fake_micropub_site.js"),
            QStringList { QStringLiteral("site"), QStringLiteral("--delay=150"),
                QStringLiteral("--seed=%1").arg((seed / 13) % 1000000007) });
        ASSERT_TRUE(micropub->failure().empty()) << micropub->failure();
        // Hashnode and DEV know no idempotency key either: their retries look at the account's latest posts.
        blogs = std::make_unique<NodeServers>(QStringLiteral("fake_hashnode_devto_servers.js"),
            QStringList { QStringLiteral("hashnode=hashnode"), QStringLiteral("devto=devto"),
                QStringLiteral("--delay=150"), QStringLiteral("--seed=%1").arg((seed / 13) % 1000000007) });
        ASSERT_TRUE(blogs->failure().empty()) << blogs->failure();
        videoFolder = QDir(home.path()).filePath(QStringLiteral("videos"));
        ASSERT_TRUE(QDir().mkpath(videoFolder));

        openServices();
        connectAccounts();
    }

    void connect(const QString& platformId, ConnectInput input, Network network, QString label, QString where)
    {
        const auto adapter = services->registry()->require(platformId);
        const auto context = services->connectContext();
        const ConnectResult result
            = waitForTask(adapter->connect(PlatformTier::openApi, std::move(input), *context), 120s);
        waitForTask(services->accounts()->upsert(result.account));
        waitForTask(services->secrets()->write(result.account.id, result.secrets));
        accounts.append({ result.account.id, network, std::move(label), std::move(where) });
    }

    void connectAccounts()
    {
        for (int i = 0; i < 2; ++i) {
            const testing::PdsAccount& a = pds->account(i);
            connect(QStringLiteral("bluesky"),
                { { QStringLiteral("identifier"), a.handle }, { QStringLiteral("app_password"), a.appPassword },
                    { QStringLiteral("service"), pds->url().toString() } },
                Network::bluesky, QStringLiteral("Bluesky ") + a.handle, a.did);
        }
        const QStringList nostrKeys
            = { QStringLiteral("67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa"),
                  QStringLiteral("3b2c0ffee5d1a6f4e9b87c65d4e3f2a1b0c9d8e7f6a5b4c3d2e1f0a9b8c7d6e5") };
        for (const QString& key : nostrKeys) {
            connect(QStringLiteral("nostr"),
                { { QStringLiteral("privateKey"), key },
                    { QStringLiteral("relays"), relay->url(QStringLiteral("main")) } },
                Network::nostr, QStringLiteral("Nostr ") + NostrKeys::parse(key).publicKeyHex().left(8),
                NostrKeys::parse(key).publicKeyHex());
        }
        // Mastodon's sign-in runs through a browser; the accounts are stored as a finished sign-in leaves them.
        for (const auto& [name, software] : { std::pair(QStringLiteral("honour"), QStringLiteral("mastodon")),
                 std::pair(QStringLiteral("ignore"), QStringLiteral("gotosocial")) }) {
            const NodeServers::Server server = mastodon->server(name);
            MastodonInstanceProfile profile;
            profile.instance = server.url;
            profile.domain = QUrl(server.url).host();
            profile.software = software;
            profile.maxCharacters = 500;
            ConnectedAccount account;
            account.id = QStringLiteral("mastodon-") + name;
            account.platformId = QStringLiteral("mastodon");
            account.tier = PlatformTier::openApi;
            account.displayName = QStringLiteral("Race ") + name;
            account.handle = QStringLiteral("@") + name + QStringLiteral("@127.0.0.1");
            account.createdAt = DateTime::utc(2026, 1, 1);
            account.config = profile.toConfig();
            waitForTask(services->accounts()->upsert(account));
            waitForTask(
                services->secrets()->write(account.id, SecretMap { { QStringLiteral("access_token"), server.token } }));
            accounts.append(
                { account.id, Network::mastodon, QStringLiteral("Mastodon ") + name + u" (" + software + u')', name });
        }
        // Misskey and Lemmy as their sign-ins leave them: a token, a login token and a default community.
        {
            const NodeServers::Server server = others->server(QStringLiteral("misskey"));
            ConnectedAccount account;
            account.id = QStringLiteral("misskey:") + server.userId + QStringLiteral("@127.0.0.1");
            account.platformId = QStringLiteral("misskey");
            account.tier = PlatformTier::openApi;
            account.displayName = QStringLiteral("Race misskey (127.0.0.1)");
            account.handle = QStringLiteral("@misskey@127.0.0.1");
            account.createdAt = DateTime::utc(2026, 1, 1);
            account.config = Json { { "instance", server.url.toStdString() }, { "host", "127.0.0.1" },
                { "authMethod", "token" }, { "userId", server.userId.toStdString() } };
            waitForTask(services->accounts()->upsert(account));
            waitForTask(services->secrets()->write(account.id,
                SecretMap { { QStringLiteral("access_token"), server.token },
                    { QStringLiteral("token_type"), QStringLiteral("Misskey") } }));
            accounts.append({ account.id, Network::misskey, QStringLiteral("Misskey"), QStringLiteral("misskey") });
        }
        {
            const NodeServers::Server server = others->server(QStringLiteral("lemmy"));
            ConnectedAccount account;
            account.id = QStringLiteral("lemmy:lemmy@127.0.0.1");
            account.platformId = QStringLiteral("lemmy");
            account.tier = PlatformTier::openApi;
            account.displayName = QStringLiteral("Race lemmy (127.0.0.1)");
            account.handle = QStringLiteral("@lemmy@127.0.0.1");
            account.createdAt = DateTime::utc(2026, 1, 1);
            account.config = Json { { "instance", server.url.toStdString() }, { "host", "127.0.0.1" },
                { "username", "lemmy" }, { "authMethod", "password" }, { "personId", server.userId.toInt() },
                { "community", "race@127.0.0.1" }, { "communityId", 15 } };
            // The race posts far more than an instance's default limit lets a person.
            account.quotaOverrides = { { QStringLiteral("lemmy.posts_per_10min"), 1000000 } };
            waitForTask(services->accounts()->upsert(account));
            waitForTask(services->secrets()->write(account.id,
                SecretMap { { QStringLiteral("access_token"), server.token },
                    { QStringLiteral("token_type"), QStringLiteral("Bearer") } }));
            accounts.append({ account.id, Network::lemmy, QStringLiteral("Lemmy"), QStringLiteral("lemmy") });
        }
        // A Micropub site as a pasted app token leaves it: the site, its endpoint and the token.
        {
            const NodeServers::Server server = micropub->server(QStringLiteral("site"));
            ConnectedAccount account;
            account.id = QStringLiteral("micropub:") + server.url + u'/';
            account.platformId = QStringLiteral("micropub");
            account.tier = PlatformTier::openApi;
            account.displayName = QStringLiteral("127.0.0.1");
            account.handle = QStringLiteral("127.0.0.1");
            account.createdAt = DateTime::utc(2026, 1, 1);
            account.config = Json { { "me", QString(server.url + u'/').toStdString() },
                { "micropubEndpoint", QString(server.url + QStringLiteral("/micropub")).toStdString() },
                { "authMethod", "token" }, { "microblog", false } };
            waitForTask(services->accounts()->upsert(account));
            waitForTask(services->secrets()->write(account.id,
                SecretMap { { QStringLiteral("access_token"), server.token },
                    { QStringLiteral("token_type"), QStringLiteral("Bearer") } }));
            accounts.append({ account.id, Network::micropub, QStringLiteral("Micropub"), QStringLiteral("site") });
        }
        // Hashnode and DEV as their connects leave them: the publication or the community, the token or the key.
        {
            const NodeServers::Server server = blogs->server(QStringLiteral("hashnode"));
            ConnectedAccount account;
            account.id = QStringLiteral("hashnode:") + server.userId;
            account.platformId = QStringLiteral("hashnode");
            account.tier = PlatformTier::byokApi;
            account.displayName = QStringLiteral("Race notes");
            account.handle = QStringLiteral("@race");
            account.createdAt = DateTime::utc(2026, 1, 1);
            account.config = Json { { "publicationId", server.userId.toStdString() },
                { "publicationUrl", "https://race.hashnode.dev" }, { "username", "race" },
                { "endpoint", QString(server.url + u'/').toStdString() } };
            account.quotaOverrides = { { QStringLiteral("hashnode.mutations_per_minute"), 1000000 } };
            waitForTask(services->accounts()->upsert(account));
            waitForTask(services->secrets()->write(account.id,
                SecretMap { { QStringLiteral("access_token"), server.token },
                    { QStringLiteral("token_type"), QStringLiteral("PAT") } }));
            accounts.append({ account.id, Network::hashnode, QStringLiteral("Hashnode"), QStringLiteral("hashnode") });
        }
        {
            const NodeServers::Server server = blogs->server(QStringLiteral("devto"));
            ConnectedAccount account;
            account.id = QStringLiteral("devto:") + server.userId + QStringLiteral("@127.0.0.1");
            account.platformId = QStringLiteral("devto");
            account.tier = PlatformTier::openApi;
            account.displayName = QStringLiteral("Race (127.0.0.1)");
            account.handle = QStringLiteral("@race");
            account.createdAt = DateTime::utc(2026, 1, 1);
            account.config = Json { { "base", server.url.toStdString() }, { "userId", server.userId.toStdString() },
                { "username", "race" } };
            // DEV's limit is 10 new articles per 30 seconds; the race makes more.
            account.quotaOverrides = { { QStringLiteral("devto.articles_per_30s"), 1000000 } };
            waitForTask(services->accounts()->upsert(account));
            waitForTask(services->secrets()->write(account.id,
                SecretMap { { QStringLiteral("access_token"), server.token },
                    { QStringLiteral("token_type"), QStringLiteral("api-key") } }));
            accounts.append({ account.id, Network::devto, QStringLiteral("DEV"), QStringLiteral("devto") });
        }
        // WordPress as an application-password sign-in leaves it: the REST root, the user and the password.
        {
            const QUrl site = wordpress->site("pretty");
            ConnectedAccount account;
            account.id = QStringLiteral("wordpress:author@127.0.0.1:%1").arg(site.port());
            account.platformId = QStringLiteral("wordpress");
            account.tier = PlatformTier::openApi;
            account.displayName = QStringLiteral("Race author (Pelmora test site)");
            account.handle = QStringLiteral("author");
            account.createdAt = DateTime::utc(2026, 1, 1);
            account.config = Json { { "site", site.toString().toStdString() },
                { "restBase", QString(site.toString() + QStringLiteral("/wp-json/")).toStdString() },
                { "username", "author" }, { "canPublish", true }, { "canUpload", true } };
            waitForTask(services->accounts()->upsert(account));
            waitForTask(services->secrets()->write(account.id,
                SecretMap { { QStringLiteral("app_password"),
                    wordpress->applicationPassword("pretty", "author").remove(u' ') } }));
            accounts.append({ account.id, Network::wordpress, QStringLiteral("WordPress"), QStringLiteral("pretty") });
        }
        // WriteFreely as its sign-in leaves it: the token it swapped the password for, and the blog "race".
        {
            const NodeServers::Server server = writefreely->server(QStringLiteral("race"));
            ConnectedAccount account;
            account.id = QStringLiteral("writefreely:racer@127.0.0.1/race");
            account.platformId = QStringLiteral("writefreely");
            account.tier = PlatformTier::openApi;
            account.displayName = QStringLiteral("Race (127.0.0.1)");
            account.handle = QStringLiteral("racer");
            account.createdAt = DateTime::utc(2026, 1, 1);
            account.config = Json { { "instance", server.url.toStdString() }, { "anonymous", false },
                { "username", "racer" }, { "alias", "race" },
                { "collectionUrl", QString(server.url + QStringLiteral("/race/")).toStdString() },
                { "collectionTitle", "Race" } };
            waitForTask(services->accounts()->upsert(account));
            waitForTask(services->secrets()->write(account.id,
                SecretMap { { QStringLiteral("access_token"), server.token },
                    { QStringLiteral("token_type"), QStringLiteral("Token") } }));
            accounts.append(
                { account.id, Network::writefreely, QStringLiteral("WriteFreely"), QStringLiteral("race") });
        }
        // Odysee through its connect form, against the LBRY daemon the account's address names.
        connect(QStringLiteral("odysee"),
            { { QStringLiteral("channel"), QStringLiteral("@race") },
                { QStringLiteral("bid"), QStringLiteral("0.001") },
                { QStringLiteral("daemon"), lbry->server(QStringLiteral("race")).url } },
            Network::odysee, QStringLiteral("Odysee @race"), QStringLiteral("race"));
        // EmDash through its connect form: the site's address and a personal API token.
        {
            const NodeServers::Server server = emdash->server(QStringLiteral("emdash"));
            connect(QStringLiteral("emdash"),
                { { QStringLiteral("site"), server.url }, { QStringLiteral("token"), server.token } }, Network::emdash,
                QStringLiteral("EmDash"), QStringLiteral("emdash"));
        }
    }

    const RaceAccount* accountById(const QString& id) const
    {
        for (const RaceAccount& a : accounts) {
            if (a.id == id)
                return &a;
        }
        return nullptr;
    }

    /// A new due post: one to six accounts; some are threads of 2 to 4 parts, on Bluesky, Mastodon and Misskey
    /// and now and then Nostr too, never on Lemmy, WordPress, Odysee or WriteFreely (which have no threads). A
    /// Lemmy, WordPress, Odysee or WriteFreely post carries a title; one for Odysee carries a video of its own (a small
    /// file the daemon only checks is there), which the other accounts leave out.
    Post newPost() override
    {
        const int n = ++postCount;
        const bool thread = chance(35);
        const int parts = thread ? pick(2, 4) : 1;
        Post post;
        post.id = QStringLiteral("race-%1").arg(n, 4, 10, QLatin1Char('0'));
        post.text = QStringLiteral("Publish race %1: out once, whoever sends it").arg(partMark(n, 1));
        for (int part = 2; part <= parts; ++part)
            post.additionalParts
                << QStringLiteral("Publish race %1: part %2 of %3").arg(partMark(n, part)).arg(part).arg(parts);
        post.createdAt = systemClock();
        post.updatedAt = post.createdAt;
        post.status = PostStatus::scheduled;
        post.scheduledAt = post.createdAt - 1s;
        QList<RaceAccount> chosen;
        for (const RaceAccount& a : accounts) {
            if (thread
                && (a.network == Network::lemmy || a.network == Network::wordpress || a.network == Network::odysee
                    || a.network == Network::micropub || a.network == Network::emdash
                    || a.network == Network::writefreely || a.network == Network::hashnode
                    || a.network == Network::devto))
                continue;
            if (!thread || a.network != Network::nostr || chance(30))
                chosen.append(a);
        }
        std::shuffle(chosen.begin(), chosen.end(), random);
        // At most six, as many as before Misskey and Lemmy joined: a child's run, and so the race, stays as long.
        chosen = chosen.mid(0, pick(1, std::min(6, static_cast<int>(chosen.size()))));
        const bool video = std::any_of(
            chosen.begin(), chosen.end(), [](const RaceAccount& a) { return a.network == Network::odysee; });
        if (video) {
            MediaAttachment file;
            file.id = QStringLiteral("v1");
            file.path = QDir(videoFolder).filePath(post.id + QStringLiteral(".mp4"));
            file.mimeType = QStringLiteral("video/mp4");
            file.fileName = post.id + QStringLiteral(".mp4");
            QFile written(file.path);
            EXPECT_TRUE(written.open(QIODevice::WriteOnly));
            file.sizeBytes = written.write("a stand-in for a video: the daemon only checks that it is there");
            post.media = { file };
        }
        for (const RaceAccount& a : chosen) {
            PostTarget target;
            target.accountId = a.id;
            if (a.network == Network::lemmy || a.network == Network::wordpress || a.network == Network::odysee
                || a.network == Network::emdash || a.network == Network::writefreely || a.network == Network::hashnode
                || a.network == Network::devto)
                target.overrides.edit().title = QStringLiteral("Race %1").arg(partMark(n, 1));
            if (video && a.network != Network::odysee)
                target.overrides.edit().mediaIds = QStringList();
            post.targets.append(target);
        }
        return post;
    }

    /// One round: the application's sweep and `--publish-due` at random offsets, each mostly killed at a random
    /// point; then the person's Retry, now and then killed too.
    void round()
    {
        removeEmptyLocks();
        tidyAndTopUp();
        const qint64 offset = pick(0, 400);
        const bool sweepFirst = chance(50);
        auto sweep = makeChild(Child::Kind::sweep, sweepFirst ? 0 : offset, std::nullopt);
        auto due = makeChild(Child::Kind::publishDue, sweepFirst ? offset : 0, std::nullopt);
        // Mostly both, now one, now the other; and sometimes neither, so that whole runs meet too.
        const int which = pick(0, 9);
        if (which < 2 || which >= 4)
            sweep->killAt = killPoint(Child::Kind::sweep);
        if (which >= 2 && which < 9)
            due->killAt = killPoint(Child::Kind::publishDue);
        drive({ sweep.get(), due.get() });
        removeEmptyLocks();
        if (anyToRetry()) {
            auto retry = makeChild(Child::Kind::retry, 0, std::nullopt);
            if (chance(40))
                retry->killAt = killPoint(Child::Kind::retry);
            drive({ retry.get() });
        }
        ++rounds;
    }

    /// Lets everything finish: the application's start-up and sweep, the periodic task and the Retry, one after
    /// another, until no target is left to do or to retry.
    void settleEverything()
    {
        for (int pass = 0; pass < 6; ++pass) {
            removeEmptyLocks();
            for (const Child::Kind kind : { Child::Kind::sweep, Child::Kind::publishDue, Child::Kind::retry }) {
                auto child = makeChild(kind, 0, std::nullopt);
                drive({ child.get() });
            }
            acceptWhatIsThere();
            bool left = false;
            for (const PostPtr& post : storedPosts()) {
                left = left || post->status == PostStatus::publishing
                    || std::any_of(post->targets.begin(), post->targets.end(),
                        [](const PostTarget& t) { return unfinished(t) || retryable(t); });
            }
            if (!left)
                return;
        }
    }

    /// What each network holds, by account id: every copy whose text carries a race mark.
    std::map<QString, QList<Copy>> readNetworks() override
    {
        std::map<QString, QList<Copy>> held;
        for (const RaceAccount& account : accounts) {
            QList<Copy>& copies = held[account.id];
            switch (account.network) {
            case Network::bluesky: {
                const Json records = pds->command({ { "cmd", "listRecords" }, { "did", account.where.toStdString() } });
                for (const Json& record : records) {
                    if (const auto mark = markIn(QString::fromStdString(record["value"].value("text", std::string()))))
                        copies.append({ mark->first, mark->second, record["uri"].get<QString>() });
                }
                break;
            }
            case Network::nostr: {
                RelayOpenResult opened = waitForTask(
                    RelaySession::open(relay->url(QStringLiteral("main")), Logger(QStringLiteral("race")), {}, 10s),
                    60s);
                if (!opened.session) {
                    ADD_FAILURE() << "the relay could not be read";
                    break;
                }
                // The relay keeps its answer to a filter for a moment: each reading asks a filter of its own.
                const Json filter { { "kinds", Json::array({ 1 }) },
                    { "authors", Json::array({ account.where.toStdString() }) },
                    { "limit", 100000 + ++relayReadings } };
                // The whole history of the account: far more events than a lookup keeps.
                const RelayQueryResult read = waitForTask(opened.session->query(filter, 30s, 100000), 60s);
                EXPECT_TRUE(read.complete) << "the relay did not finish its answer for " << account.label.toStdString();
                for (const NostrEvent& event : read.events) {
                    if (const auto mark = markIn(event.content))
                        copies.append({ mark->first, mark->second, event.id });
                }
                waitForTask(opened.session->close());
                break;
            }
            case Network::mastodon:
                for (const Json& status : mastodon->list("statuses", account.where)) {
                    if (const auto mark = markIn(status["text"].get<QString>()))
                        copies.append({ mark->first, mark->second, status["id"].get<QString>() });
                }
                break;
            case Network::misskey:
            case Network::lemmy:
                for (const Json& note : others->list("posts", account.where)) {
                    if (const auto mark = markIn(note["text"].get<QString>()))
                        copies.append({ mark->first, mark->second, note["id"].get<QString>() });
                }
                break;
            case Network::micropub:
                for (const Json& entry : micropub->list("posts", account.where)) {
                    if (const auto mark = markIn(entry["text"].get<QString>()))
                        copies.append({ mark->first, mark->second, entry["id"].get<QString>() });
                }
                break;
            case Network::hashnode:
            case Network::devto:
                for (const Json& post : blogs->list("posts", account.where)) {
                    if (const auto mark = markIn(post["text"].get<QString>()))
                        copies.append({ mark->first, mark->second, post["id"].get<QString>() });
                }
                break;
            case Network::odysee:
                // Every stream claim of the wallet: a name published again is updated, not claimed twice, so
                // a second copy is a second name (an attempt that did not find its own claim).
                for (const Json& claim : lbry->list("claims", account.where)) {
                    const QString text = claim["title"].get<QString>() + u'\n' + claim["description"].get<QString>();
                    if (const auto mark = markIn(text))
                        copies.append({ mark->first, mark->second, claim["id"].get<QString>() });
                }
                break;
            case Network::emdash:
                // Every post of the site, draft or published: a post made twice is a second entry (under the
                // fallback slug, since the first is taken).
                for (const Json& post : emdash->list("posts", account.where)) {
                    if (const auto mark = markIn(post["title"].get<QString>() + u'\n' + post["text"].get<QString>()))
                        copies.append({ mark->first, mark->second, post["id"].get<QString>() });
                }
                break;
            case Network::writefreely:
                for (const Json& post : writefreely->list("posts", account.where)) {
                    if (const auto mark = markIn(post["text"].get<QString>()))
                        copies.append({ mark->first, mark->second, post["id"].get<QString>() });
                }
                break;
            case Network::wordpress:
                for (const Json& post : wordpressPosts()) {
                    const Json content = post.value("content", Json::object());
                    if (const auto mark = markIn(QString::fromStdString(content.value("raw", std::string()))))
                        copies.append({ mark->first, mark->second, QString::number(post.value("id", 0)) });
                }
                break;
            }
        }
        return held;
    }

    /// Every post of the race's WordPress author, in any status, read page by page with the site's own API.
    /// The pages follow the post ids: in the default order (by date) posts made in the same second may
    /// change places between two pages, so that one is read twice and another never.
    QList<Json> wordpressPosts() const
    {
        QList<Json> out;
        QSet<int> seen;
        const QString password = wordpress->applicationPassword("pretty", "author").remove(u' ');
        for (int page = 1; page < 100; ++page) {
            QProcess curl;
            curl.start(QStringLiteral("curl"),
                { QStringLiteral("-sf"), QStringLiteral("-u"), QStringLiteral("author:") + password,
                    wordpress->site("pretty").toString()
                        + QStringLiteral("/wp-json/wp/v2/posts?context=edit&per_page=100&status=publish,future,draft,"
                                         "pending,private&orderby=id&order=asc&page=%1")
                              .arg(page) });
            if (!curl.waitForFinished(60000) || curl.exitCode() != 0)
                break;
            const auto list = parseJson(curl.readAllStandardOutput().toStdString());
            if (!list || !list->is_array() || list->empty())
                break;
            for (const Json& post : *list) {
                // A post read twice is the reading's fault, not a second copy on the site.
                const int id = post.value("id", 0);
                if (seen.contains(id)) {
                    ADD_FAILURE() << "WordPress listed post " << id << " on two pages";
                    continue;
                }
                seen.insert(id);
                out << post;
            }
            // A page may hold fewer than asked and still not be the last: the site leaves out, after its
            // query, a post the author may not read. The pages end with an empty one or a refusal.
        }
        return out;
    }

    std::unique_ptr<testing::PdsHarness> pds;
    std::unique_ptr<testing::RelayHarness> relay;
    std::unique_ptr<NodeServers> mastodon;
    std::unique_ptr<NodeServers> others;
    std::unique_ptr<NodeServers> lbry;
    std::unique_ptr<NodeServers> writefreely;
    std::unique_ptr<NodeServers> emdash;
    std::unique_ptr<NodeServers> micropub;
    std::unique_ptr<NodeServers> blogs;
    QString videoFolder;
    testing::WordPressInstance* wordpress = nullptr;
    QList<RaceAccount> accounts;
    int relayReadings = 0;
};

TEST_F(PublishRace, EveryPostIsOnEveryNetworkExactlyOnceHoweverTheProcessesRaceAndDie)
{
    std::printf("publish race: seed %llu (PELMORA_RACE_SEED=%llu replays it), %d kills\n",
        static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed), kills);
    std::fflush(stdout);
    SCOPED_TRACE("seed " + std::to_string(seed));

    while (killed < kills) {
        // Rounds that keep ending before their kill points would never reach the count.
        ASSERT_LT(rounds, kills * 4 + 10) << "the children ended before they could be killed";
        round();
    }
    settleEverything();

    QMap<QString, QString> labels;
    for (const RaceAccount& account : accounts)
        labels.insert(account.id, account.label);
    const Tally seen = tally(labels);
    std::map<Network, int> copiesPerNetwork;
    for (const auto& [accountId, copies] : seen.held)
        copiesPerNetwork[accountById(accountId)->network] += static_cast<int>(copies.size());

    std::printf("publish race: %d kills in %d rounds (%d children), %d posts, %d targets (%d published); copies held: "
                "Bluesky %d, Nostr %d, Mastodon %d, Misskey %d, Lemmy %d, WordPress %d, Odysee %d; %d duplicates, %d "
                "missing, %d "
                "not published, "
                "%d stored ids "
                "unlike the network's, %d unclean exits\n",
        killed, rounds, childCount, static_cast<int>(seen.posts.size()), seen.targets, seen.published,
        copiesPerNetwork[Network::bluesky], copiesPerNetwork[Network::nostr], copiesPerNetwork[Network::mastodon],
        copiesPerNetwork[Network::misskey], copiesPerNetwork[Network::lemmy], copiesPerNetwork[Network::wordpress],
        copiesPerNetwork[Network::odysee], static_cast<int>(seen.duplicates.size()),
        static_cast<int>(seen.missing.size()), static_cast<int>(seen.notPublished.size()),
        static_cast<int>(seen.wrongIds.size()), uncleanExits);
    std::printf("publish race: copies held: Hashnode %d, DEV %d; their own latest posts were read %d times before a "
                "retry\n",
        copiesPerNetwork[Network::hashnode], copiesPerNetwork[Network::devto],
        blogs->list("looks", QStringLiteral("hashnode")).get<int>()
            + blogs->list("looks", QStringLiteral("devto")).get<int>());
    // Neither server knows an idempotency key: every retry after a cut-off create looked first.
    const int looks = others->list("looks", QStringLiteral("misskey")).get<int>()
        + others->list("looks", QStringLiteral("lemmy")).get<int>();
    std::printf(
        "publish race: Misskey and Lemmy were asked for their own latest posts %d times before a retry\n", looks);
    // A claim name published again is updated in place: how often a retry sent the same name again.
    int republished = 0;
    for (const Json& claim : lbry->list("claims", QStringLiteral("race")))
        republished += claim.value("updates", 0);
    std::printf("publish race: Odysee's wallet was asked for a claim by name %d times; %d publishes named a claim "
                "it already held\n",
        lbry->list("looks", QStringLiteral("race")).get<int>(), republished);
    std::printf("publish race: WriteFreely held %d copies; it was asked for the user's posts %d times before a "
                "retry\n",
        copiesPerNetwork[Network::writefreely], writefreely->list("looks", QStringLiteral("race")).get<int>());
    std::printf("publish race: EmDash held %d copies; a post was read by its slug %d times (a retry finding its own)\n",
        copiesPerNetwork[Network::emdash], emdash->list("looks", QStringLiteral("emdash")).get<int>());
    // Micropub knows no idempotency key either: a retry after a cut-off create reads the site's post list.
    std::printf("publish race: Micropub (%d copies) was asked for its post list %d times before a retry\n",
        copiesPerNetwork[Network::micropub], micropub->list("looks", QStringLiteral("site")).get<int>());
    printDurations("publish race");
    expectEachOnce(seen, "publish race");
    // With as many kills as a full run makes, some surely cut a Misskey or Lemmy create short.
    if (kills >= 100) {
        EXPECT_GT(looks, 0) << "no retry on Misskey or Lemmy had to find out whether a cut-off create went out";
    }
}

// A thread reached Bluesky while Nostr's relay was away, so the Nostr target waits for its automatic retry,
// and the application is killed before it comes. The next start settles the post as part-live and sends
// nothing by itself, however long it runs; the person's Retry (killed once on its way) sends Nostr alone,
// and each network holds each part exactly once.
TEST_F(PublishRace, APostCutOffBeforeItsRetryWaitsForThePersonAndGoesOutOnce)
{
    const auto firstOf = [this](Network network) {
        const auto it = std::find_if(
            accounts.cbegin(), accounts.cend(), [network](const RaceAccount& a) { return a.network == network; });
        return it == accounts.cend() ? RaceAccount {} : *it;
    };
    const RaceAccount bluesky = firstOf(Network::bluesky);
    const RaceAccount nostr = firstOf(Network::nostr);
    std::optional<ConnectedAccount> relayed = waitForTask(services->accounts()->get(nostr.id));
    ASSERT_TRUE(relayed);
    const auto relaysAt = [&](const QString& url) {
        ConnectedAccount account = *relayed;
        account.config["relays"] = Json::array({ url.toStdString() });
        waitForTask(services->accounts()->upsert(account));
    };
    // The relay is away: nothing listens where the account sends.
    relaysAt(testing::RelayHarness::refusedUrl());

    const int n = ++postCount;
    Post post;
    post.id = QStringLiteral("race-%1").arg(n, 4, 10, QLatin1Char('0'));
    post.text = QStringLiteral("Cut off before its retry %1").arg(partMark(n, 1));
    post.additionalParts = { QStringLiteral("Cut off before its retry %1, the second part").arg(partMark(n, 2)) };
    post.createdAt = systemClock();
    post.updatedAt = post.createdAt;
    post.status = PostStatus::scheduled;
    post.scheduledAt = post.createdAt - 1s;
    for (const QString& id : { bluesky.id, nostr.id }) {
        PostTarget target;
        target.accountId = id;
        post.targets.append(target);
    }
    waitForTask(services->posts()->upsert(std::make_shared<const Post>(post)));
    const auto stored = [&] {
        for (const PostPtr& p : storedPosts()) {
            if (p->id == post.id)
                return p;
        }
        return PostPtr();
    };
    const auto copiesOf = [&](const RaceAccount& account) {
        std::map<int, int> parts;
        const std::map<QString, QList<Copy>> held = readNetworks();
        const auto own = held.find(account.id);
        for (const Copy& copy : own == held.end() ? QList<Copy>() : own->second) {
            if (copy.postId == post.id)
                ++parts[copy.part];
        }
        return parts;
    };

    // The application's sweep, killed once its run has left Nostr waiting for the retry (or gone by then).
    auto sweep = makeChild(Child::Kind::sweep, 0, std::nullopt);
    start(*sweep);
    QElapsedTimer waited;
    waited.start();
    while (sweep->process->state() != QProcess::NotRunning && waited.elapsed() < testing::processHangLimitMs) {
        const PostPtr now = stored();
        const auto target = now ? now->targetFor(nostr.id) : std::nullopt;
        if (now && now->status == PostStatus::scheduled && target && target->status == TargetStatus::pending
            && target->attempts >= 1)
            break;
        QThread::msleep(20);
    }
    sweep->process->kill();
    sweep->killed = true;
    sweep->process->waitForFinished(testing::processHangLimitMs);
    finish(*sweep);
    const PostPtr cut = stored();
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->targetFor(bluesky.id)->status, TargetStatus::published) << logTail(*sweep).toStdString();
    ASSERT_EQ(cut->targetFor(nostr.id)->status, TargetStatus::pending) << logTail(*sweep).toStdString();

    // The application stays closed past the retry's back-off, and the relay comes back. It starts again and
    // sweeps: nothing goes out by itself, and the post is part-live, its Nostr target for the person to retry.
    PostTarget late = *cut->targetFor(nostr.id);
    late.lastAttemptAt = late.lastAttemptAt->add(-std::chrono::duration_cast<DateTime::Micros>(300s));
    waitForTask(services->posts()->upsert(std::make_shared<const Post>(cut->withTarget(late))));
    relaysAt(relay->url(QStringLiteral("main")));
    for (int again = 0; again < 2; ++again) {
        auto restarted = makeChild(Child::Kind::sweep, 0, std::nullopt);
        drive({ restarted.get() });
    }
    const PostPtr settled = stored();
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->status, PostStatus::partial);
    const auto waiting = settled->targetFor(nostr.id);
    EXPECT_EQ(waiting->status, TargetStatus::failed);
    EXPECT_TRUE(retryable(*waiting));
    EXPECT_TRUE(copiesOf(nostr).empty());

    // The person's Retry, killed somewhere on its way (a few tries, so that one dies before it ends); then
    // everything is let finish.
    const int killedBefore = killed;
    for (int tries = 0; tries < 6 && killed == killedBefore && stored()->status != PostStatus::published; ++tries) {
        auto retry = makeChild(Child::Kind::retry, 0, std::nullopt);
        start(*retry);
        // Once its run has the post, somewhere within the next moments.
        waited.restart();
        while (retry->process->state() != QProcess::NotRunning && waited.elapsed() < testing::processHangLimitMs
            && stored()->status != PostStatus::publishing)
            QThread::msleep(5);
        QThread::msleep(static_cast<unsigned long>(pick(0, 120)));
        retry->process->kill();
        retry->killed = true;
        retry->process->waitForFinished(testing::processHangLimitMs);
        finish(*retry);
        removeEmptyLocks();
    }
    std::printf("cut-off post: %d Retry killed before it ended\n", killed - killedBefore);
    std::fflush(stdout);
    settleEverything();

    const PostPtr done = stored();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, PostStatus::published);
    const std::map<int, int> once { { 1, 1 }, { 2, 1 } };
    EXPECT_EQ(copiesOf(bluesky), once);
    EXPECT_EQ(copiesOf(nostr), once);
    EXPECT_EQ(uncleanExits, 0);
    EXPECT_TRUE(waitForTask(services->journal()->entries()).isEmpty());
}

// A Micropub create that reached the site, killed before its answer came back: the site made the post, and
// PELMORA never heard where. Micropub takes no idempotency key, so the next run looks at the site's post
// list ("q=source") for the text the cut-off attempt sent, finds it and stores its address; the site holds the
// post once, never twice.
TEST_F(PublishRace, AMicropubCreateKilledBeforeItsAnswerIsFoundNotSentAgain)
{
    const auto it = std::find_if(
        accounts.cbegin(), accounts.cend(), [](const RaceAccount& a) { return a.network == Network::micropub; });
    ASSERT_NE(it, accounts.cend());
    const RaceAccount site = *it;
    micropub->list("hold", site.where);

    const int n = ++postCount;
    Post post;
    post.id = QStringLiteral("race-%1").arg(n, 4, 10, QLatin1Char('0'));
    post.text = QStringLiteral("Killed before its answer %1").arg(partMark(n, 1));
    post.createdAt = systemClock();
    post.updatedAt = post.createdAt;
    post.status = PostStatus::scheduled;
    post.scheduledAt = post.createdAt - 1s;
    PostTarget target;
    target.accountId = site.id;
    post.targets.append(target);
    waitForTask(services->posts()->upsert(std::make_shared<const Post>(post)));
    const auto stored = [&] {
        for (const PostPtr& p : storedPosts()) {
            if (p->id == post.id)
                return p;
        }
        return PostPtr();
    };
    const auto copies = [&] {
        int count = 0;
        const std::map<QString, QList<Copy>> held = readNetworks();
        const auto own = held.find(site.id);
        for (const Copy& copy : own == held.end() ? QList<Copy>() : own->second)
            count += copy.postId == post.id ? 1 : 0;
        return count;
    };

    // The sweep sends the create; the site makes the post and holds its answer; the sweep is killed.
    auto sweep = makeChild(Child::Kind::sweep, 0, std::nullopt);
    start(*sweep);
    QElapsedTimer waited;
    waited.start();
    while (sweep->process->state() != QProcess::NotRunning && waited.elapsed() < testing::processHangLimitMs
        && micropub->list("posts", site.where).empty())
        QThread::msleep(10);
    sweep->process->kill();
    sweep->killed = true;
    sweep->process->waitForFinished(testing::processHangLimitMs);
    finish(*sweep);
    ASSERT_EQ(copies(), 1) << logTail(*sweep).toStdString();
    const int looksBefore = micropub->list("looks", site.where).get<int>();
    micropub->list("release", site.where);

    // Restarted, and the person's Retry: the post is looked for, found, and not sent again.
    for (int again = 0; again < 2; ++again) {
        auto restarted = makeChild(Child::Kind::sweep, 0, std::nullopt);
        drive({ restarted.get() });
    }
    auto retry = makeChild(Child::Kind::retry, 0, std::nullopt);
    drive({ retry.get() });
    settleEverything();

    EXPECT_EQ(copies(), 1);
    EXPECT_GT(micropub->list("looks", site.where).get<int>(), looksBefore) << "no retry looked for the post first";
    const PostPtr done = stored();
    ASSERT_TRUE(done);
    const auto settled = done->targetFor(site.id);
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->status, TargetStatus::published);
    const Json posts = micropub->list("posts", site.where);
    ASSERT_EQ(posts.size(), 1u);
    ASSERT_TRUE(settled->result);
    EXPECT_EQ(settled->result->remoteId, posts[0]["id"].get<QString>());
}

// An EmDash post whose create reached the site, which made the post (a draft until its publish step), while
// the application was killed waiting for the answer: the site holds a post the application never heard of,
// and knows no idempotency key. The application starts again and the person presses Retry: the retry finds
// its own post behind the slug (its block keys carry the post's key) and publishes it. One post on the site,
// never two, under the slug the title gave, stored as published with the site's id.
TEST_F(PublishRace, AnEmDashPostKilledBetweenItsCreateAndItsPublishGoesOutOnceUnderItsSlug)
{
    const auto found = std::find_if(
        accounts.cbegin(), accounts.cend(), [](const RaceAccount& a) { return a.network == Network::emdash; });
    ASSERT_NE(found, accounts.cend());
    const RaceAccount site = *found;
    const int n = ++postCount;
    Post post;
    post.id = QStringLiteral("race-%1").arg(n, 4, 10, QLatin1Char('0'));
    post.text = QStringLiteral("Killed between create and publish %1").arg(partMark(n, 1));
    post.createdAt = systemClock();
    post.updatedAt = post.createdAt;
    post.status = PostStatus::scheduled;
    post.scheduledAt = post.createdAt - 1s;
    PostTarget target;
    target.accountId = site.id;
    const QString title = QStringLiteral("Killed between %1").arg(partMark(n, 1));
    target.overrides.edit().title = title;
    post.targets.append(target);
    waitForTask(services->posts()->upsert(std::make_shared<const Post>(post)));
    const auto held = [&] {
        QList<Json> out;
        for (const Json& p : emdash->list("posts", site.where))
            if (markIn(p["title"].get<QString>()) && markIn(p["title"].get<QString>())->first == post.id)
                out << p;
        return out;
    };

    // The sweep sends the post; the site makes it and holds its answer; the sweep is killed meanwhile.
    emdash->list("holdCreates", site.where);
    auto sweep = makeChild(Child::Kind::sweep, 0, std::nullopt);
    start(*sweep);
    QElapsedTimer waited;
    waited.start();
    while (sweep->process->state() != QProcess::NotRunning && waited.elapsed() < testing::processHangLimitMs
        && held().isEmpty())
        QThread::msleep(5);
    sweep->process->kill();
    sweep->killed = true;
    sweep->process->waitForFinished(testing::processHangLimitMs);
    finish(*sweep);
    emdash->list("releaseCreates", site.where);
    ASSERT_EQ(held().size(), 1) << logTail(*sweep).toStdString();
    EXPECT_EQ(held().first()["status"].get<QString>(), QStringLiteral("draft"));

    // Restarted, then the person's Retry; everything is let finish.
    for (const Child::Kind kind : { Child::Kind::sweep, Child::Kind::retry }) {
        auto child = makeChild(kind, 0, std::nullopt);
        drive({ child.get() });
    }
    settleEverything();

    const QList<Json> copies = held();
    ASSERT_EQ(copies.size(), 1) << "the site holds the post twice";
    EXPECT_EQ(copies.first()["status"].get<QString>(), QStringLiteral("published"));
    EXPECT_EQ(copies.first()["slug"].get<QString>(), emdashSlug(title)) << "the slug the person saw";
    PostPtr stored;
    for (const PostPtr& p : storedPosts())
        if (p->id == post.id)
            stored = p;
    if (!stored)
        stored = finished.value(post.id);
    ASSERT_TRUE(stored);
    const auto done = stored->targetFor(site.id);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, TargetStatus::published);
    ASSERT_TRUE(done->result);
    EXPECT_EQ(done->result->remoteId, copies.first()["id"].get<QString>());
    EXPECT_EQ(uncleanExits, 0);
}

// A WriteFreely create that the server made but had not answered when the application was killed: the next
// start sends nothing by itself, and the person's Retry looks at the user's own posts first, finds the post and
// stores it with the server's id; the blog holds it once.
TEST_F(PublishRace, AWriteFreelyCreateKilledBeforeItsAnswerGoesOutOnce)
{
    const auto it = std::find_if(
        accounts.cbegin(), accounts.cend(), [](const RaceAccount& a) { return a.network == Network::writefreely; });
    ASSERT_NE(it, accounts.cend());
    const RaceAccount blog = *it;
    const int n = ++postCount;
    Post post;
    post.id = QStringLiteral("race-%1").arg(n, 4, 10, QLatin1Char('0'));
    post.text = QStringLiteral("Killed before its answer %1").arg(partMark(n, 1));
    post.createdAt = systemClock();
    post.updatedAt = post.createdAt;
    post.status = PostStatus::scheduled;
    post.scheduledAt = post.createdAt - 1s;
    PostTarget target;
    target.accountId = blog.id;
    target.overrides.edit().title = QStringLiteral("Race %1").arg(partMark(n, 1));
    post.targets.append(target);
    waitForTask(services->posts()->upsert(std::make_shared<const Post>(post)));
    const auto stored = [&] {
        for (const PostPtr& p : storedPosts()) {
            if (p->id == post.id)
                return p;
        }
        return PostPtr();
    };
    const auto copies = [&] {
        QStringList ids;
        for (const Json& held : writefreely->list("posts", blog.where)) {
            const auto mark = markIn(held["text"].get<QString>());
            if (mark && mark->first == post.id)
                ids << held["id"].get<QString>();
        }
        return ids;
    };

    // The server makes the post at once and holds its answer; the sweep is killed once the post is there.
    writefreely->list("hold", blog.where);
    auto sweep = makeChild(Child::Kind::sweep, 0, std::nullopt);
    start(*sweep);
    QElapsedTimer waited;
    waited.start();
    while (sweep->process->state() != QProcess::NotRunning && waited.elapsed() < testing::processHangLimitMs
        && copies().isEmpty())
        QThread::msleep(20);
    sweep->process->kill();
    sweep->killed = true;
    sweep->process->waitForFinished(testing::processHangLimitMs);
    finish(*sweep);
    writefreely->list("release", blog.where);
    ASSERT_EQ(copies().size(), 1) << logTail(*sweep).toStdString();
    const int looksBefore = writefreely->list("looks", blog.where).get<int>();

    // Started again, the application sends nothing by itself; the person's Retry looks first.
    for (int again = 0; again < 2; ++again) {
        auto restarted = makeChild(Child::Kind::sweep, 0, std::nullopt);
        drive({ restarted.get() });
    }
    EXPECT_EQ(copies().size(), 1);
    auto retry = makeChild(Child::Kind::retry, 0, std::nullopt);
    drive({ retry.get() });
    settleEverything();

    const QStringList held = copies();
    ASSERT_EQ(held.size(), 1);
    const PostPtr done = stored();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, PostStatus::published);
    const auto ended = done->targetFor(blog.id);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->status, TargetStatus::published);
    EXPECT_EQ(ended->result ? ended->result->remoteId : std::nullopt, std::optional<QString>(held.first()));
    EXPECT_GT(writefreely->list("looks", blog.where).get<int>(), looksBefore)
        << "the Retry did not look at the user's posts before it sent again";
    EXPECT_EQ(uncleanExits, 0);
    EXPECT_TRUE(waitForTask(services->journal()->entries()).isEmpty());
}

// Hashnode's publishPost and DEV's article POST take no idempotency key. On each in turn a post is killed in flight:
// the network has made it but holds its answer back. The application starts again and the person presses Retry
// (killed once on its way too): before anything is sent again, the adapter looks among the account's latest posts
// for the title, published in the time of the cut-off attempt, and takes what it finds. The network holds the post
// exactly once, and the target is stored as published with the id the network shows.
TEST_F(PublishRace, AHashnodeOrDevCreateKilledInFlightIsFoundByTheRetryAndGoesOutOnce)
{
    QList<RaceAccount> raced;
    for (const RaceAccount& a : accounts)
        if (a.network == Network::hashnode || a.network == Network::devto)
            raced.append(a);
    ASSERT_EQ(raced.size(), 2);
    for (const RaceAccount& account : raced) {
        SCOPED_TRACE(account.label.toStdString());
        const int n = ++postCount;
        Post post;
        post.id = QStringLiteral("race-%1").arg(n, 4, 10, QLatin1Char('0'));
        post.text = QStringLiteral("Killed in flight %1").arg(partMark(n, 1));
        post.createdAt = systemClock();
        post.updatedAt = post.createdAt;
        post.status = PostStatus::scheduled;
        post.scheduledAt = post.createdAt - 1s;
        PostTarget target;
        target.accountId = account.id;
        target.overrides.edit().title = QStringLiteral("Killed in flight %1").arg(partMark(n, 1));
        post.targets.append(target);
        waitForTask(services->posts()->upsert(std::make_shared<const Post>(post)));
        const auto stored = [&] {
            for (const PostPtr& p : storedPosts()) {
                if (p->id == post.id)
                    return p;
            }
            return PostPtr();
        };
        const auto copies = [&] {
            QStringList ids;
            for (const Json& held : blogs->list("posts", account.where)) {
                const auto mark = markIn(held["text"].get<QString>());
                if (mark && mark->first == post.id)
                    ids << held["id"].get<QString>();
            }
            return ids;
        };
        const int looksBefore = blogs->list("looks", account.where).get<int>();

        // The network makes the post and holds its answer back; the application is killed once it has it.
        blogs->list("holdLong", account.where);
        auto sweep = makeChild(Child::Kind::sweep, 0, std::nullopt);
        start(*sweep);
        QElapsedTimer waited;
        waited.start();
        while (sweep->process->state() != QProcess::NotRunning && waited.elapsed() < testing::processHangLimitMs
            && copies().isEmpty())
            QThread::msleep(20);
        const bool inFlight = sweep->process->state() != QProcess::NotRunning;
        sweep->process->kill();
        sweep->killed = true;
        sweep->process->waitForFinished(testing::processHangLimitMs);
        finish(*sweep);
        blogs->list("holdOff", account.where);
        ASSERT_TRUE(inFlight) << "the application ended before it was killed: " << logTail(*sweep).toStdString();
        ASSERT_EQ(copies().size(), 1) << logTail(*sweep).toStdString();

        // The application starts again and sweeps; then the person's Retry, killed once on its way, and everything
        // is let finish.
        auto restarted = makeChild(Child::Kind::sweep, 0, std::nullopt);
        drive({ restarted.get() });
        auto retry = makeChild(Child::Kind::retry, 0, std::nullopt);
        retry->killAt = killPoint(Child::Kind::retry);
        drive({ retry.get() });
        settleEverything();

        const PostPtr done = stored();
        ASSERT_TRUE(done);
        EXPECT_EQ(done->status, PostStatus::published);
        const QStringList ids = copies();
        EXPECT_EQ(ids.size(), 1) << "the post is on the network " << ids.size() << " times";
        const auto settled = done->targetFor(account.id);
        ASSERT_TRUE(settled);
        EXPECT_EQ(settled->status, TargetStatus::published);
        ASSERT_TRUE(settled->result);
        EXPECT_TRUE(ids.contains(settled->result->remoteId.value_or(QString())));
        const int looks = blogs->list("looks", account.where).get<int>() - looksBefore;
        EXPECT_GT(looks, 0) << "no retry looked for what the killed attempt made";
        std::printf(
            "killed in flight: %s was asked for its latest posts %d times\n", qUtf8Printable(account.label), looks);
        std::fflush(stdout);
    }
    EXPECT_TRUE(waitForTask(services->journal()->entries()).isEmpty());
}

} // namespace
} // namespace pelmora
