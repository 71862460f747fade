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
// what keep one claim per post. At the end everything is let finish and every network is read back: each post, on each
// of its accounts, must be there exactly once, each part of a thread exactly once, and stored as published with the id
// the network shows.
//
// PELMORA_RACE_KILLS: the number of kills (at least that many children are killed); unset, the CTest default
// (PELMORA_RACE_DEFAULT_KILLS) applies, and 0 skips the test. PELMORA_RACE_SEED replays a run's choices (the
// seed is printed first); PELMORA_RACE_KEEP=1 keeps the data folder and the children's output. Where a kill
// lands depends on the machine's speed; what must hold does not.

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

int killsWanted()
{
    for (const char* name : { "PELMORA_RACE_KILLS", "PELMORA_RACE_DEFAULT_KILLS" }) {
        if (qEnvironmentVariableIsSet(name))
            return std::max(0, qEnvironmentVariableIntValue(name));
    }
    return 200;
}

/// Fake servers run by node (fake_mastodon_servers.js, fake_misskey_lemmy_servers.js), started once for the
/// whole test.
class NodeServers {
public:
    struct Server {
        QString url;
        QString token;
        QString userId;
    };

    NodeServers(const QString& script, const QStringList& arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
        m_node.setProcessEnvironment(env);
        m_node.start(QStringLiteral(PELMORA_NODE),
            QStringList { QStringLiteral(PELMORA_RACE_TEST_DIR "/") + script } + arguments);
        if (!m_node.waitForStarted(testing::processHangLimitMs)) {
            m_failure = "node did not start";
            return;
        }
        const auto ready = readLine();
        if (!ready || !ready->value("ready", false)) {
            m_failure = script.toStdString() + " did not start: " + m_node.readAllStandardError().toStdString();
            return;
        }
        for (const auto& [name, server] : (*ready)["servers"].items())
            m_servers[QString::fromStdString(name)] = { server["url"].get<QString>(), server["token"].get<QString>(),
                server.contains("userId") ? server["userId"].get<QString>() : QString() };
    }
    ~NodeServers()
    {
        m_node.closeWriteChannel();
        if (!m_node.waitForFinished(10000)) {
            m_node.kill();
            m_node.waitForFinished(10000);
        }
    }

    const std::string& failure() const { return m_failure; }
    Server server(const QString& name) const { return m_servers.value(name); }

    /// Every status ("statuses") or note or post ("posts") the server made, oldest first; or how often a client
    /// read its own latest posts there ("looks").
    Json list(const char* command, const QString& name)
    {
        m_node.write(
            QByteArray::fromStdString(Json { { "cmd", command }, { "server", name.toStdString() } }.dump() + "\n"));
        const auto answer = readLine();
        if (!answer || !answer->value("ok", false)) {
            ADD_FAILURE() << "the fake server " << name.toStdString() << " did not list what it holds";
            return Json::array();
        }
        return (*answer)["result"];
    }

private:
    std::optional<Json> readLine()
    {
        QDeadlineTimer deadline(testing::processHangLimitMs);
        while (!m_node.canReadLine()) {
            if (deadline.hasExpired() || m_node.state() == QProcess::NotRunning)
                return std::nullopt;
            m_node.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
        const Json line = Json::parse(m_node.readLine().toStdString(), nullptr, false);
        if (line.is_discarded())
            return std::nullopt;
        return line;
    }

    QProcess m_node;
    std::string m_failure;
    QMap<QString, Server> m_servers;
};

enum class Network { bluesky, nostr, mastodon, misskey, lemmy, wordpress, odysee };

/// One account of the race and where its copies are read back.
struct RaceAccount {
    QString id;
    Network network;
    /// "bluesky alice.test", "mastodon honour", ...: for the report.
    QString label;
    /// The PDS repository, the Nostr public key or the fake server's name.
    QString where;
};

/// A copy a network holds: which part of which post, and its id there.
struct Copy {
    QString postId;
    int part = 0;
    QString remoteId;
};

/// The part's mark in its text: "rp0007x2" is part 2 of race-0007.
QString partMark(int post, int part)
{
    return QStringLiteral("rp%1x%2").arg(post, 4, 10, QLatin1Char('0')).arg(part);
}

std::optional<std::pair<QString, int>> markIn(const QString& text)
{
    static const QRegularExpression mark(QStringLiteral("rp(\\d{4})x(\\d)"));
    const auto found = mark.match(text);
    if (!found.hasMatch())
        return std::nullopt;
    return std::make_pair(QStringLiteral("race-") + found.captured(1), found.captured(2).toInt());
}

bool unfinished(const PostTarget& target)
{
    return target.status == TargetStatus::pending || target.status == TargetStatus::publishing;
}

bool retryable(const PostTarget& target)
{
    if (target.status != TargetStatus::failed && target.status != TargetStatus::cancelled)
        return false;
    return !target.isPartlyLive() || target.canResume();
}

/// One child process of a round, with where it should be killed.
struct Child {
    enum class Kind { sweep, publishDue, retry };
    Kind kind;
    int number = 0;
    qint64 startAt = 0;
    std::optional<qint64> killAt;
    std::unique_ptr<QProcess> process;
    QElapsedTimer clock;
    bool killed = false;
    bool done = false;
    QString log;
};

const char* kindName(Child::Kind kind)
{
    switch (kind) {
    case Child::Kind::sweep:
        return "application sweep";
    case Child::Kind::publishDue:
        return "pelmora --publish-due";
    case Child::Kind::retry:
        return "Retry";
    }
    return "?";
}

class PublishRace : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("PELMORA_KEYCHAIN_TEST_BUS") != u"keyring")
            GTEST_SKIP() << "needs the test keyring (run_with_keyring.sh keyring)";
        kills = killsWanted();
        if (kills == 0)
            GTEST_SKIP() << "PELMORA_RACE_KILLS=0: the publish race is switched off";
        ASSERT_TRUE(home.isValid());
        // PELMORA_RACE_KEEP=1 keeps the data folder and every child's output for a look afterwards.
        if (qEnvironmentVariableIntValue("PELMORA_RACE_KEEP") == 1) {
            home.setAutoRemove(false);
            std::printf(
                "publish race: the data folder and the children's output stay in %s\n", qUtf8Printable(home.path()));
        }
        dataFolder = QDir(home.path()).filePath(QStringLiteral("pelmora"));
        logFolder = QDir(home.path()).filePath(QStringLiteral("logs"));
        ASSERT_TRUE(QDir().mkpath(dataFolder));
        ASSERT_TRUE(QDir().mkpath(logFolder));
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
        videoFolder = QDir(home.path()).filePath(QStringLiteral("videos"));
        ASSERT_TRUE(QDir().mkpath(videoFolder));

        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(dataFolder));
        options.notifications = std::make_shared<NoNotificationService>();
        services = waitForTask(AppServices::create(false, options));
        // Finished posts stay, so that the test can read them back.
        AppSettings keep = services->settings();
        keep.publishedPostRetention = PublishedPostRetention::retainIndefinitely;
        waitForTask(services->saveSettings(keep));
        connectAccounts();
    }

    void TearDown() override
    {
        for (Child* child : running) {
            if (child->process && child->process->state() != QProcess::NotRunning) {
                child->process->kill();
                child->process->waitForFinished(testing::processHangLimitMs);
            }
        }
        if (services)
            services->dispose();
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
        // Odysee through its connect form, against the LBRY daemon the account's address names.
        connect(QStringLiteral("odysee"),
            { { QStringLiteral("channel"), QStringLiteral("@race") },
                { QStringLiteral("bid"), QStringLiteral("0.001") },
                { QStringLiteral("daemon"), lbry->server(QStringLiteral("race")).url } },
            Network::odysee, QStringLiteral("Odysee @race"), QStringLiteral("race"));
    }

    int pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); }
    bool chance(int percent) { return pick(1, 100) <= percent; }

    const RaceAccount* accountById(const QString& id) const
    {
        for (const RaceAccount& a : accounts) {
            if (a.id == id)
                return &a;
        }
        return nullptr;
    }

    /// A new due post: one to six accounts; some are threads of 2 to 4 parts, on Bluesky, Mastodon and Misskey
    /// and now and then Nostr too, never on Lemmy, WordPress or Odysee (which have no threads). A Lemmy,
    /// WordPress or Odysee post carries a title; one for Odysee carries a video of its own (a small file the
    /// daemon only checks is there), which the other accounts leave out.
    Post newPost()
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
                && (a.network == Network::lemmy || a.network == Network::wordpress || a.network == Network::odysee))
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
            if (a.network == Network::lemmy || a.network == Network::wordpress || a.network == Network::odysee)
                target.overrides.title = QStringLiteral("Race %1").arg(partMark(n, 1));
            if (video && a.network != Network::odysee)
                target.overrides.mediaIds = QStringList();
            post.targets.append(target);
        }
        return post;
    }

    QList<PostPtr> storedPosts()
    {
        const auto posts = services->posts();
        waitForTask(posts->reload());
        return waitForTask(posts->all());
    }

    /// Between rounds, with no child alive: posts that are done leave the data folder (kept here for the
    /// count), and new due posts keep a few to do.
    void tidyAndTopUp()
    {
        const QMap<QString, PublishJournalEntry> journal = waitForTask(services->journal()->entries());
        int open = 0;
        for (const PostPtr& post : storedPosts()) {
            const bool done = post->status == PostStatus::published && !journal.contains(post->id)
                && std::all_of(post->targets.begin(), post->targets.end(),
                    [](const PostTarget& t) { return t.status == TargetStatus::published; });
            if (done) {
                finished.insert(post->id, post);
                waitForTask(services->posts()->delete_(post->id));
            } else if (post->status == PostStatus::scheduled
                || std::any_of(post->targets.begin(), post->targets.end(), retryable)) {
                ++open;
            }
        }
        // A few new ones every round; a post stuck where no process takes it up again does not hold them back.
        for (int add = pick(2, 4); add > 0 && open < 16; --add, ++open)
            waitForTask(services->posts()->upsert(std::make_shared<const Post>(newPost())));
        // The race posts more in minutes than a person does in days: the local record of each account's
        // posting limits would soon hand its posts off. The limits are not what is tested here.
        QFile::remove(QDir(dataFolder).filePath(QStringLiteral("quota.json")));
    }

    /// A child killed between creating a lock file and writing its name into it leaves an empty one, which
    /// the next writer takes over only once it is 60 s old; no child runs now, so it is plainly stale.
    void removeEmptyLocks()
    {
        for (const QFileInfo& lock : QDir(dataFolder).entryInfoList({ QStringLiteral("*.lock") }, QDir::Files)) {
            if (lock.size() == 0)
                QFile::remove(lock.filePath());
        }
    }

    std::unique_ptr<Child> makeChild(Child::Kind kind, qint64 startAt, std::optional<qint64> killAt)
    {
        auto child = std::make_unique<Child>();
        child->kind = kind;
        child->number = ++childCount;
        child->startAt = startAt;
        child->killAt = killAt;
        child->log = QDir(logFolder).filePath(QStringLiteral("%1.log").arg(child->number, 5, 10, QLatin1Char('0')));
        return child;
    }

    void start(Child& child)
    {
        child.process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // The children run under the leak checker like every other test: a child that ends by itself with
        // something left on the heap ends with the checker's exit code, an unclean exit with its report.
        child.process->setProcessEnvironment(environment);
        child.process->setProcessChannelMode(QProcess::MergedChannels);
        child.process->setStandardOutputFile(child.log);
        switch (child.kind) {
        case Child::Kind::sweep:
            child.process->start(QStringLiteral(PELMORA_RACE_CHILD), { QStringLiteral("sweep"), dataFolder });
            break;
        case Child::Kind::retry:
            child.process->start(QStringLiteral(PELMORA_RACE_CHILD), { QStringLiteral("retry"), dataFolder });
            break;
        case Child::Kind::publishDue:
            child.process->start(QStringLiteral(PELMORA_HOST_EXECUTABLE), { QStringLiteral("--publish-due") });
            break;
        }
        child.clock.start();
        EXPECT_TRUE(child.process->waitForStarted(testing::processHangLimitMs)) << kindName(child.kind);
        running.append(&child);
    }

    /// Where a hung child's threads wait, when a debugger is at hand; empty otherwise.
    static QString stacksOf(const Child& child)
    {
        const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
        if (gdb.isEmpty() || !child.process || child.process->state() == QProcess::NotRunning)
            return {};
        QProcess debugger;
        debugger.setProcessChannelMode(QProcess::MergedChannels);
        debugger.start(gdb,
            { QStringLiteral("-p"), QString::number(child.process->processId()), QStringLiteral("-batch"),
                QStringLiteral("-ex"), QStringLiteral("thread apply all bt 40") });
        if (!debugger.waitForFinished(testing::processHangLimitMs)) {
            debugger.kill();
            debugger.waitForFinished(testing::processHangLimitMs);
        }
        return QStringLiteral("\nits threads:\n") + QString::fromUtf8(debugger.readAll().right(20000));
    }

    QString logTail(const Child& child) const
    {
        QFile file(child.log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray all = file.readAll();
        return QString::fromUtf8(all.right(3000));
    }

    /// Runs the children of one step together: each starts at its offset and is killed at its point (when it
    /// has one and is still running then); returns when all have ended. Every wait has a hard limit.
    void drive(const std::vector<Child*>& children)
    {
        QElapsedTimer step;
        step.start();
        while (true) {
            bool all = true;
            for (Child* child : children) {
                if (child->done)
                    continue;
                all = false;
                if (!child->process) {
                    if (step.elapsed() >= child->startAt)
                        start(*child);
                    continue;
                }
                if (child->killAt && !child->killed && child->clock.elapsed() >= *child->killAt
                    && child->process->state() != QProcess::NotRunning) {
                    child->process->kill();
                    child->killed = true;
                }
                if (child->process->state() == QProcess::NotRunning || child->process->waitForFinished(2)) {
                    finish(*child);
                    continue;
                }
                if (child->clock.elapsed() > testing::processHangLimitMs) {
                    ADD_FAILURE() << kindName(child->kind) << " (child " << child->number << ") never ended:\n"
                                  << logTail(*child).toStdString() << stacksOf(*child).toStdString();
                    child->process->kill();
                    child->process->waitForFinished(testing::processHangLimitMs);
                    finish(*child);
                }
            }
            if (all)
                return;
            // Only children that are still to start: nothing to wait on yet.
            QThread::msleep(1);
        }
    }

    void finish(Child& child)
    {
        child.done = true;
        running.removeAll(&child);
        const bool crashed = child.process->exitStatus() == QProcess::CrashExit;
        if (child.killed && crashed) {
            ++killed;
            return;
        }
        // Ended by itself (maybe just before its kill): how long a whole run takes places later kills.
        durations[child.kind].push_back(child.clock.elapsed());
        if (crashed || child.process->exitCode() != 0) {
            ++uncleanExits;
            if (uncleanExits <= 3)
                ADD_FAILURE() << kindName(child.kind) << " (child " << child.number << ") ended with "
                              << (crashed ? "a crash" : "exit code " + std::to_string(child.process->exitCode()))
                              << ":\n"
                              << logTail(child).toStdString();
        }
    }

    /// A point somewhere in a whole run of that kind, as long as those runs took so far.
    qint64 killPoint(Child::Kind kind)
    {
        std::vector<qint64> seen = durations[kind];
        qint64 typical = 2500;
        if (!seen.empty()) {
            std::nth_element(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(seen.size() / 2), seen.end());
            typical = seen[seen.size() / 2];
        }
        return pick(0, static_cast<int>(std::max<qint64>(200, typical * 6 / 5)));
    }

    bool anyToRetry()
    {
        for (const PostPtr& post : storedPosts()) {
            if (post->status != PostStatus::publishing
                && std::any_of(post->targets.begin(), post->targets.end(), retryable))
                return true;
        }
        return false;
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

    /// The person with the facts: a target whose network could not tell whether the cut-off attempt is there
    /// (the race posts more in minutes than a lookup reads) is looked at on the network, and marked as posted
    /// ("It's there") when the network holds it; otherwise the next Retry posts it.
    void acceptWhatIsThere()
    {
        std::optional<std::map<QString, QList<Copy>>> held;
        for (const PostPtr& post : storedPosts()) {
            for (const PostTarget& target : post->targets) {
                const auto& error = target.result ? target.result->error : std::nullopt;
                if (!target.isOutcomeUnknown() || !error || !error->attempt || !error->attempt->lookedFor)
                    continue;
                if (!held)
                    held = readNetworks();
                const QList<Copy>& copies = (*held)[target.accountId];
                const bool there = std::any_of(
                    copies.begin(), copies.end(), [&](const Copy& c) { return c.postId == post->id && c.part == 1; });
                if (there)
                    waitForTask(services->publisher()->confirmPosted(post->id, target.accountId));
            }
        }
    }

    /// What each network holds, by account id: every copy whose text carries a race mark.
    std::map<QString, QList<Copy>> readNetworks()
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
            case Network::odysee:
                // Every stream claim of the wallet: a name published again is updated, not claimed twice, so
                // a second copy is a second name (an attempt that did not find its own claim).
                for (const Json& claim : lbry->list("claims", account.where)) {
                    const QString text = claim["title"].get<QString>() + u'\n' + claim["description"].get<QString>();
                    if (const auto mark = markIn(text))
                        copies.append({ mark->first, mark->second, claim["id"].get<QString>() });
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

    QTemporaryDir home;
    QString dataFolder;
    QString logFolder;
    quint64 seed = qEnvironmentVariableIsSet("PELMORA_RACE_SEED")
        ? qEnvironmentVariable("PELMORA_RACE_SEED").toULongLong()
        : (quint64(std::random_device {}()) << 32) ^ std::random_device {}();
    std::mt19937_64 random { seed };
    int kills = 0;
    std::unique_ptr<testing::PdsHarness> pds;
    std::unique_ptr<testing::RelayHarness> relay;
    std::unique_ptr<NodeServers> mastodon;
    std::unique_ptr<NodeServers> others;
    std::unique_ptr<NodeServers> lbry;
    QString videoFolder;
    testing::WordPressInstance* wordpress = nullptr;
    std::shared_ptr<AppServices> services;
    QList<RaceAccount> accounts;
    QMap<QString, PostPtr> finished;
    QList<Child*> running;
    std::map<Child::Kind, std::vector<qint64>> durations;
    int postCount = 0;
    int childCount = 0;
    int killed = 0;
    int rounds = 0;
    int uncleanExits = 0;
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

    // The posts as stored at the end, with those put aside on the way.
    QMap<QString, PostPtr> posts = finished;
    for (const PostPtr& post : storedPosts())
        posts.insert(post->id, post);
    const std::map<QString, QList<Copy>> held = readNetworks();

    std::map<Network, int> copiesPerNetwork;
    int targets = 0;
    int published = 0;
    QStringList duplicates;
    QStringList missing;
    QStringList strays;
    QStringList notPublished;
    QStringList wrongIds;
    for (const auto& [accountId, copies] : held) {
        const RaceAccount* account = accountById(accountId);
        copiesPerNetwork[account->network] += static_cast<int>(copies.size());
        // Copies by post and part.
        std::map<std::pair<QString, int>, QStringList> byPart;
        for (const Copy& copy : copies)
            byPart[{ copy.postId, copy.part }].append(copy.remoteId);
        for (const auto& [key, ids] : byPart) {
            const PostPtr post = posts.value(key.first);
            if (!post || !post->targetFor(accountId) || key.second > 1 + post->additionalParts.size())
                strays << QStringLiteral("%1 part %2 on %3").arg(key.first).arg(key.second).arg(account->label);
            else if (ids.size() > 1)
                duplicates << QStringLiteral("%1 part %2 is on %3 %4 times (%5)")
                                  .arg(key.first)
                                  .arg(key.second)
                                  .arg(account->label)
                                  .arg(ids.size())
                                  .arg(ids.join(u", "));
        }
        for (const PostPtr& post : posts) {
            const auto target = post->targetFor(accountId);
            if (!target)
                continue;
            ++targets;
            const int parts = 1 + static_cast<int>(post->additionalParts.size());
            QStringList shown;
            for (int part = 1; part <= parts; ++part) {
                const QStringList ids = byPart[{ post->id, part }];
                if (ids.isEmpty())
                    missing << QStringLiteral("%1 part %2 is not on %3 (target %4)")
                                   .arg(post->id)
                                   .arg(part)
                                   .arg(account->label, enumName(target->status));
                shown << ids.value(0);
            }
            if (target->status != TargetStatus::published) {
                notPublished << QStringLiteral("%1 (%2) on %3: %4 (%5)")
                                    .arg(post->id, enumName(post->status), account->label, enumName(target->status),
                                        target->result && target->result->error ? target->result->error->message
                                                                                : QString());
                continue;
            }
            ++published;
            const QString stored = target->result && target->result->remoteId ? *target->result->remoteId : QString();
            const QStringList storedParts = target->result ? target->result->threadRemoteIds : QStringList();
            const bool same = stored == shown.first() && (parts == 1 || storedParts == shown);
            // Only where the network holds one copy of each part does "the id it shows" mean one thing.
            bool single = true;
            for (int part = 1; part <= parts; ++part)
                single = single && byPart[{ post->id, part }].size() == 1;
            if (single && !same)
                wrongIds << QStringLiteral("%1 on %2 is stored as %3 [%4], the network shows %5")
                                .arg(post->id, account->label, stored, storedParts.join(u", "), shown.join(u", "));
        }
    }

    std::printf("publish race: %d kills in %d rounds (%d children), %d posts, %d targets (%d published); copies held: "
                "Bluesky %d, Nostr %d, Mastodon %d, Misskey %d, Lemmy %d, WordPress %d, Odysee %d; %d duplicates, %d "
                "missing, %d "
                "not published, "
                "%d stored ids "
                "unlike the network's, %d unclean exits\n",
        killed, rounds, childCount, static_cast<int>(posts.size()), targets, published,
        copiesPerNetwork[Network::bluesky], copiesPerNetwork[Network::nostr], copiesPerNetwork[Network::mastodon],
        copiesPerNetwork[Network::misskey], copiesPerNetwork[Network::lemmy], copiesPerNetwork[Network::wordpress],
        copiesPerNetwork[Network::odysee], static_cast<int>(duplicates.size()), static_cast<int>(missing.size()),
        static_cast<int>(notPublished.size()), static_cast<int>(wrongIds.size()), uncleanExits);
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
    for (const Child::Kind kind : { Child::Kind::sweep, Child::Kind::publishDue, Child::Kind::retry }) {
        std::vector<qint64> seen = durations[kind];
        std::sort(seen.begin(), seen.end());
        std::printf("publish race: %s ran whole %d times, median %lld ms\n", kindName(kind),
            static_cast<int>(seen.size()), seen.empty() ? 0LL : static_cast<long long>(seen[seen.size() / 2]));
    }
    for (const RaceAccount& account : accounts) {
        const QList<Copy>& copies = held.at(account.id);
        std::map<std::pair<QString, int>, int> seen;
        int extra = 0;
        for (const Copy& copy : copies) {
            if (++seen[{ copy.postId, copy.part }] > 1)
                ++extra;
        }
        std::printf("publish race: %s holds %d copies of %d parts, %d of them extra\n", qUtf8Printable(account.label),
            static_cast<int>(copies.size()), static_cast<int>(seen.size()), extra);
    }
    std::fflush(stdout);

    // By post, so that the first named are spread over the accounts.
    duplicates.sort();
    const auto firstOf = [](const QStringList& list) { return list.mid(0, 12).join(u'\n').toStdString(); };
    EXPECT_TRUE(duplicates.isEmpty()) << duplicates.size() << " parts are held more than once, the first:\n"
                                      << firstOf(duplicates);
    EXPECT_TRUE(strays.isEmpty()) << "copies of no target:\n" << firstOf(strays);
    EXPECT_TRUE(missing.isEmpty()) << missing.size() << " parts are on no network, the first:\n" << firstOf(missing);
    EXPECT_TRUE(notPublished.isEmpty()) << notPublished.size() << " targets are not published after every retry:\n"
                                        << firstOf(notPublished);
    EXPECT_TRUE(wrongIds.isEmpty()) << firstOf(wrongIds);
    EXPECT_EQ(uncleanExits, 0);
    EXPECT_TRUE(waitForTask(services->journal()->entries()).isEmpty());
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

} // namespace
} // namespace pelmora
