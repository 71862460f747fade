// Three devices, each over a data folder and keychain entries of its own, sync one WebDAV folder that goes
// away, answers 503, acknowledges writes it drops or serves the file as it was one write ago, for all of
// them or for one, while they restart at random and their background publishing runs alone or together.
// Each round schedules one post to Bluesky and Nostr; at the end the reference PDS and the relay are read
// back: every post is there exactly once on each network. Time runs on one injected clock, so the
// half-hour take-over costs nothing; the sockets are real.
//
// PELMORA_OUTAGE_SEED replays a run's choices (the seed is printed first).
#include "adapters/nostr/nostr_event.h"
#include "adapters/nostr/nostr_relay.h"
#include "platform/app_storage.h"
#include "platform/secure_secret_store.h"
#include "state/app_services.h"
#include "state/cloud_sync.h"
#include "state/scheduler/background_publish.h"
#include "storage/account_repository.h"
#include "storage/post_repository.h"
#include "util/clock.h"

#include "../sync_settings/prefixed_keychain.h"
#include "dav_fake.h"
#include "manual_clock.h"
#include "pds_harness.h"
#include "relay_harness.h"
#include "wait_for.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using testing::waitForTask;
using testing::waitUntil;

const QString outageNostrKey = u"4b1f0c2e9d8a7b6c5d4e3f2a1b0c9d8e7f6a5b4c3d2e1f0a9b8c7d6e5f4a3b21"_s;
const QString outagePassphrase = u"TIDE-LINE-HOLD-FAST-WXYZ-QRST"_s;

enum class StorageMode { ok, down, busy, lostWrites, oldReads };

struct OutageDevice {
    QString name;
    QTemporaryDir data;
    std::shared_ptr<AppServices> services;
    StorageMode mode = StorageMode::ok;
    /// Published a round's post that the storage has not seen yet: since when.
    std::map<int, DateTime> unshared;
};

class SyncOutageOnePublisher : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("PELMORA_KEYCHAIN_TEST_BUS") != u"keyring")
            GTEST_SKIP() << "needs the test keyring (run_with_keyring.sh keyring)";
        ASSERT_TRUE(pds.failure().empty()) << pds.failure();
        dav.addFolder("/Sync/");
        for (const QString& name : { u"laptop"_s, u"phone"_s, u"tablet"_s }) {
            auto d = std::make_unique<OutageDevice>();
            d->name = name;
            ASSERT_TRUE(d->data.isValid());
            devices.push_back(std::move(d));
        }
        dav.users = { u"laptop"_s, u"phone"_s, u"tablet"_s };
        dav.before = [this](const testing::ReceivedRequest& r) { return misbehave(r); };
    }
    void TearDown() override
    {
        for (const auto& d : devices)
            if (d->services)
                d->services->dispose();
    }

    /// What the storage does to this device's request instead of answering it, if anything.
    std::optional<testing::Behaviour> misbehave(const testing::ReceivedRequest& r)
    {
        const QString who
            = QString::fromUtf8(QByteArray::fromBase64(r.header("authorization").mid(6))).section(u':', 0, 0);
        StorageMode mode = StorageMode::ok;
        for (const auto& d : devices)
            if (d->name == who)
                mode = d->mode;
        const QByteArray path = QByteArray::fromPercentEncoding(r.target.split('?').first());
        switch (mode) {
        case StorageMode::ok:
            break;
        case StorageMode::down:
            ++drops;
            return testing::Behaviour::of(testing::Behaviour::Mode::resetMidBody, 0);
        case StorageMode::busy:
            return testing::Behaviour::reply(503, "Service Unavailable", { { "Retry-After", "0" } });
        case StorageMode::lostWrites:
            if (r.method == "PUT")
                return testing::Behaviour::reply(201, {}, { { "ETag", "\"lost-" + QByteArray::number(++lost) + '"' } });
            break;
        case StorageMode::oldReads:
            if (r.method == "GET" && previous.contains(path))
                return testing::Behaviour::reply(200, previous.value(path), { { "ETag", "\"old\"" } });
            break;
        }
        if (r.method == "PUT") {
            if (const auto was = dav.file(path))
                previous.insert(path, *was);
        }
        return std::nullopt;
    }

    /// The device's application, started (again) over its data folder, syncing in the background.
    void start(OutageDevice& d, bool first)
    {
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(d.data.path()));
        options.keychain = std::make_shared<SecureSecretStore>(
            std::make_shared<testing::PrefixedKeychain>(u"outage."_s + d.name + u'.'));
        // Every reading a microsecond on, as a real clock moves between two writes of one device.
        options.clock = [at = clock.clock(), ticks = ticks] { return at().add(std::chrono::microseconds(++*ticks)); };
        d.services = waitForTask(AppServices::create(false, options));
        if (first) {
            waitForTask(d.services->secrets()->write(CloudSync::secretsEntry,
                SecretMap { { u"passphrase"_s, outagePassphrase }, { u"password"_s, testing::DavFake::password() } }));
            Json json = d.services->settings().toJson();
            json["syncProviderId"] = "webdav";
            json["syncConfig"] = Json { { "url", toStd(dav.url(u"Sync"_s)) }, { "username", toStd(d.name) } };
            AppSettings settings = AppSettings::fromJson(json);
            settings.publishedPostRetention = PublishedPostRetention::retainIndefinitely;
            waitForTask(d.services->saveSettings(settings));
        }
        waitForTask(d.services->startCloudSync(true));
    }
    /// A restart: what the application held in memory is gone; its data folder stays.
    void restart(OutageDevice& d)
    {
        d.services->dispose();
        d.services.reset();
        start(d, false);
        ++restarts;
        trace(u"restart "_s + d.name + u' ' + d.services->cloudSync()->status().deviceId.value_or(QString()).left(6));
    }

    bool publishedHere(OutageDevice& d, int round)
    {
        const PostPtr p = waitForTask(d.services->posts()->get(postId(round)));
        if (!p || p->targets.isEmpty())
            return false;
        for (const PostTarget& t : p->targets)
            if (t.status != TargetStatus::published)
                return false;
        return true;
    }
    bool trySync(OutageDevice& d)
    {
        // A change a device made starts a sync of its own after a short pause of real time; syncNow answers
        // none while one runs. Waiting for it to end keeps a slow machine's timing out of the verdict.
        const std::shared_ptr<CloudSync> sync = d.services->cloudSync();
        if (!waitUntil([&] { return sync->status().phase != CloudSyncPhase::syncing; }, std::chrono::seconds(120)))
            return false;
        const bool passed = waitForTask(d.services->cloudSync()->syncNow()).has_value();
        trace(u"sync "_s + d.name + (passed ? u" passed"_s : u" failed"_s));
        if (passed && d.mode == StorageMode::ok)
            d.unshared.clear();
        return passed;
    }
    /// The background publishing of the devices at once, each followed by a pass of its own.
    void ask(const std::vector<OutageDevice*>& which, int round)
    {
        std::vector<QCoro::Task<int>> runs;
        std::vector<bool> before;
        for (OutageDevice* d : which) {
            before.push_back(publishedHere(*d, round));
            runs.push_back(publishDueHeadless(d->services));
        }
        asks += int(which.size());
        QStringList names;
        for (OutageDevice* d : which)
            names << d->name;
        trace(u"ask "_s + names.join(u' '));
        together += which.size() > 1 ? 1 : 0;
        for (auto& run : runs) {
            try {
                waitForTask(std::move(run));
            } catch (const std::exception&) {
                // A failed run is retried by a later one, as the periodic task would.
            }
        }
        for (std::size_t i = 0; i < which.size(); ++i) {
            if (!before[i] && publishedHere(*which[i], round)) {
                which[i]->unshared.emplace(round, clock.now());
                trace(u"published on "_s + which[i]->name);
            }
            trySync(*which[i]);
        }
        if (tracing) {
            for (const auto& d : devices) {
                const PostPtr p = waitForTask(d->services->posts()->get(postId(round)));
                QStringList targets;
                if (p) {
                    for (const PostTarget& t : p->targets)
                        targets << QString::number(int(t.status)) + u'/' + QString::number(t.attempts);
                }
                trace(u"  "_s + d->name + u": "_s
                    + (p ? QString::number(int(p->status)) + u" updated "_s + p->updatedAt.toTimestamp() + u' '
                                + targets.join(u',')
                         : u"none"_s));
            }
            const auto held = readBack(round + 1);
            trace(u"PDS holds %1, relay %2"_s.arg(held.at(round).first).arg(held.at(round).second));
        }
    }

    void trace(const QString& what)
    {
        if (!tracing)
            return;
        QStringList modes;
        for (const auto& d : devices)
            modes << d->name + u'=' + QString::number(int(d->mode)) + (d->unshared.empty() ? QString() : u"*"_s);
        std::printf(
            "%s [%s] %s\n", qPrintable(clock.now().toTimestamp()), qPrintable(modes.join(u' ')), qPrintable(what));
    }
    const bool tracing = qEnvironmentVariableIsSet("PELMORA_OUTAGE_TRACE");

    static QString postId(int round) { return u"outage-%1"_s.arg(round); }
    static QString postText(int round)
    {
        return u"Round %1: the harbour stays shut until the swell drops."_s.arg(round);
    }

    void schedule(int round, DateTime due)
    {
        Post post;
        post.id = postId(round);
        post.text = postText(round);
        post.createdAt = clock.now();
        post.updatedAt = post.createdAt;
        post.status = PostStatus::scheduled;
        post.scheduledAt = due;
        for (const QString& account : accountIds) {
            PostTarget target;
            target.accountId = account;
            post.targets.append(target);
        }
        waitForTask(devices[0]->services->posts()->upsert(std::make_shared<const Post>(std::move(post))));
    }

    /// Copies of each round's post: on the PDS and on the relay, by its author.
    std::map<int, std::pair<int, int>> readBack(int rounds)
    {
        std::map<int, std::pair<int, int>> copies;
        for (int round = 0; round < rounds; ++round)
            copies[round] = { 0, 0 };
        const Json records = pds.command({ { "cmd", "listRecords" }, { "did", pds.account(0).did.toStdString() } });
        for (const Json& record : records) {
            const QString text = QString::fromStdString(record["value"].value("text", std::string()));
            for (int round = 0; round < rounds; ++round)
                copies[round].first += text == postText(round) ? 1 : 0;
        }
        RelayOpenResult opened = waitForTask(RelaySession::open(relay.url(u"main"_s), Logger(u"e2e"_s), {}, 10s), 60s);
        if (!opened.session) {
            ADD_FAILURE() << "the relay could not be read";
            return copies;
        }
        const Json filter { { "kinds", Json::array({ 1 }) },
            { "authors", Json::array({ NostrKeys::parse(outageNostrKey).publicKeyHex().toStdString() }) },
            { "limit", 10000 } };
        const RelayQueryResult read = waitForTask(opened.session->query(filter, 30s, 10000), 60s);
        EXPECT_TRUE(read.complete);
        for (const NostrEvent& e : read.events) {
            for (int round = 0; round < rounds; ++round)
                copies[round].second += e.content == postText(round) ? 1 : 0;
        }
        waitForTask(opened.session->close());
        return copies;
    }

    // Hours behind real time, so that the notes' times never lie ahead of the relay's clock.
    testing::ManualClock clock { systemClock().add(-12h) };
    std::shared_ptr<qint64> ticks = std::make_shared<qint64>(0);
    testing::PdsHarness pds { { u"outage"_s } };
    testing::RelayHarness relay { { u"main=accept"_s } };
    testing::DavFake dav;
    std::vector<std::unique_ptr<OutageDevice>> devices;
    QList<QString> accountIds;
    QMap<QByteArray, QByteArray> previous;
    int lost = 0;
    int drops = 0;
    int restarts = 0;
    int asks = 0;
    int together = 0;
};

TEST_F(SyncOutageOnePublisher, OneCopyOnEachNetworkWhateverTheStorageDoes)
{
    const quint32 seed = qEnvironmentVariableIsSet("PELMORA_OUTAGE_SEED")
        ? quint32(qEnvironmentVariableIntValue("PELMORA_OUTAGE_SEED"))
        : QRandomGenerator::global()->generate();
    std::printf("PELMORA_OUTAGE_SEED=%u\n", seed);
    QRandomGenerator random(seed);
    QElapsedTimer took;
    took.start();

    for (std::size_t i = 0; i < devices.size(); ++i)
        start(*devices[i], true);
    // The laptop connects both accounts; the others get them, and the keys, through the sync file.
    OutageDevice& laptop = *devices[0];
    const auto context = laptop.services->connectContext();
    const std::pair<QString, ConnectInput> inputs[] = {
        { u"bluesky"_s,
            { { u"identifier"_s, pds.account(0).handle }, { u"app_password"_s, pds.account(0).appPassword },
                { u"service"_s, pds.url().toString() } } },
        { u"nostr"_s, { { u"privateKey"_s, outageNostrKey }, { u"relays"_s, relay.url(u"main"_s) } } },
    };
    for (const auto& [platform, input] : inputs) {
        const ConnectResult connected = waitForTask(
            laptop.services->registry()->require(platform)->connect(PlatformTier::openApi, input, *context), 120s);
        waitForTask(laptop.services->accounts()->upsert(connected.account));
        waitForTask(laptop.services->secrets()->write(connected.account.id, connected.secrets));
        accountIds.append(connected.account.id);
    }
    for (const auto& d : devices)
        ASSERT_TRUE(trySync(*d));
    ASSERT_TRUE(trySync(laptop));
    for (const auto& d : devices)
        ASSERT_EQ(waitForTask(d->services->accounts()->all()).size(), 2) << d->name.toStdString();

    const int rounds = 4;
    for (int round = 0; round < rounds; ++round) {
        schedule(round, clock.now().add(std::chrono::minutes(int(random.bounded(15)))));
        for (const auto& d : devices) {
            if (random.bounded(4) != 0)
                trySync(*d);
        }
        for (int step = 0; step < 12; ++step) {
            clock.advance(std::chrono::seconds(random.bounded(5 * 60)));
            // Every dropped connection costs the client's real pauses between its tries: fewer of them.
            const StorageMode modes[]
                = { StorageMode::ok, StorageMode::ok, StorageMode::down, StorageMode::busy, StorageMode::busy,
                      StorageMode::lostWrites, StorageMode::lostWrites, StorageMode::oldReads, StorageMode::oldReads };
            const StorageMode mode = modes[random.bounded(quint32(std::size(modes)))];
            if (random.bounded(3) == 0) {
                for (const auto& d : devices)
                    d->mode = mode;
            } else {
                devices[random.bounded(quint32(devices.size()))]->mode = mode;
            }
            // A device that published shares it within ten minutes: one silent for half an hour after
            // its claim counts as gone, and another may take the post over.
            for (const auto& d : devices) {
                if (!d->unshared.empty() && clock.now() - d->unshared.begin()->second > std::chrono::minutes(10)) {
                    d->mode = StorageMode::ok;
                    trySync(*d);
                }
            }
            OutageDevice& one = *devices[random.bounded(quint32(devices.size()))];
            const quint32 action = random.bounded(10);
            if (action < 3) {
                trySync(one);
            } else if (action < 5) {
                restart(one);
            } else if (action < 7) {
                ask({ &one }, round);
            } else {
                std::vector<OutageDevice*> everyone;
                for (const auto& d : devices)
                    everyone.push_back(d.get());
                ask(everyone, round);
            }
        }
        // The storage comes back for good; whoever holds the post, or takes it over, publishes it.
        for (const auto& d : devices)
            d->mode = StorageMode::ok;
        const auto everywhere = [&] {
            for (const auto& d : devices)
                if (!publishedHere(*d, round))
                    return false;
            return true;
        };
        for (int tries = 0; tries < 4 && !everywhere(); ++tries) {
            for (const auto& d : devices)
                trySync(*d);
            std::vector<OutageDevice*> everyone;
            for (const auto& d : devices)
                everyone.push_back(d.get());
            ask(everyone, round);
            for (const auto& d : devices)
                trySync(*d);
            clock.advance(35min);
        }
        for (const auto& d : devices)
            EXPECT_TRUE(publishedHere(*d, round)) << d->name.toStdString() << " round " << round;
    }

    const auto copies = readBack(rounds);
    for (int round = 0; round < rounds; ++round) {
        EXPECT_EQ(copies.at(round).first, 1) << "Bluesky, round " << round;
        EXPECT_EQ(copies.at(round).second, 1) << "Nostr, round " << round;
    }
    std::printf("%d rounds, %d asks (%d by several devices at once), %d restarts, %d writes lost, %d connections "
                "dropped, %lld ms\n",
        rounds, asks, together, restarts, lost, drops, static_cast<long long>(took.elapsed()));
}

} // namespace
} // namespace pelmora
