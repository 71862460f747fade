// Two devices keep their accounts, keys and a scheduled post in step through one synced folder, each over a
// data folder of its own and its own entries in the real keychain (GNOME Keyring on a private session bus).
// When the post falls due both run their background publishing at the same moment: one publishes it, the
// other leaves it, the relay on this machine holds the note, and both devices end knowing it went out.
#include "adapters/adapter_context.h"
#include "adapters/nostr/nostr_adapter.h"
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
#include "relay_harness.h"
#include "relay_read_back.h"
#include "wait_for.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using testing::waitForTask;

const QString sharedNostrKey = u"5a0cb1ee8e2b5a8a4c4f1b1e6f0b7b1d8a9c3e2f1d0c9b8a7f6e5d4c3b2a1908"_s;
const QString sharedPassphrase = u"HARB-OURS-ATDA-WNXY-QPRS-TUVW"_s;

class SyncOnePublisher : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("PELMORA_KEYCHAIN_TEST_BUS") != u"keyring")
            GTEST_SKIP() << "needs the test keyring (run_with_keyring.sh keyring)";
        ASSERT_TRUE(syncFolder.isValid() && laptopData.isValid() && desktopData.isValid());
    }
    void TearDown() override
    {
        for (const auto& device : { laptop, desktop })
            if (device && device->cloudSync())
                device->cloudSync()->dispose();
    }

    /// A device over its own data folder and keychain entries, syncing through the shared folder.
    std::shared_ptr<AppServices> device(const QTemporaryDir& data, const QString& keyPrefix)
    {
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(data.path()));
        options.keychain = std::make_shared<SecureSecretStore>(std::make_shared<testing::PrefixedKeychain>(keyPrefix));
        auto services = waitForTask(AppServices::create(false, options));
        waitForTask(
            services->secrets()->write(CloudSync::secretsEntry, SecretMap { { u"passphrase"_s, sharedPassphrase } }));
        Json json = services->settings().toJson();
        json["syncProviderId"] = "folder";
        json["syncConfig"] = Json { { "folder", toStd(syncFolder.path()) } };
        AppSettings settings = AppSettings::fromJson(json);
        // Kept after it went out, so that both devices can be asked what became of it.
        settings.publishedPostRetention = PublishedPostRetention::retainIndefinitely;
        waitForTask(services->saveSettings(settings));
        waitForTask(services->startCloudSync(true));
        return services;
    }

    /// One completed pass, once the engine is built (its key derivation runs on a worker thread) and no
    /// other pass of this device runs.
    bool synced(const std::shared_ptr<AppServices>& services)
    {
        return testing::waitUntil([&] { return waitForTask(services->cloudSync()->syncNow()).has_value(); }, 60s);
    }

    testing::RelayHarness relay { { u"main=accept"_s } };
    QTemporaryDir syncFolder;
    QTemporaryDir laptopData;
    QTemporaryDir desktopData;
    std::shared_ptr<AppServices> laptop;
    std::shared_ptr<AppServices> desktop;
};

TEST_F(SyncOnePublisher, AScheduledPostDueOnTwoDevicesReachesTheRelayOnce)
{
    laptop = device(laptopData, u"laptop."_s);
    desktop = device(desktopData, u"desktop."_s);

    // The laptop connects Nostr and schedules a post; the desktop gets both through the sync file.
    NostrAdapter nostr;
    AdapterContext context(nullptr, std::make_shared<PelmoraHttp>(), nullptr, {}, {}, AdapterContextOptions {});
    const ConnectInput input = { { u"privateKey"_s, sharedNostrKey }, { u"relays"_s, relay.url(u"main"_s) } };
    const ConnectResult connected = waitForTask(nostr.connect(PlatformTier::openApi, input, context));
    waitForTask(laptop->accounts()->upsert(connected.account));
    waitForTask(laptop->secrets()->write(connected.account.id, connected.secrets));
    Post post;
    post.id = u"harbour"_s;
    post.text = u"Boats in at dawn, scheduled on the laptop."_s;
    post.createdAt = systemClock() - 3600s;
    post.updatedAt = post.createdAt;
    post.status = PostStatus::scheduled;
    post.scheduledAt = systemClock() - 60s;
    PostTarget target;
    target.accountId = connected.account.id;
    post.targets = { target };
    waitForTask(laptop->posts()->upsert(std::make_shared<const Post>(std::move(post))));
    ASSERT_TRUE(synced(laptop));
    ASSERT_TRUE(synced(desktop));
    ASSERT_EQ(waitForTask(desktop->accounts()->all()).size(), 1);
    ASSERT_TRUE(waitForTask(desktop->secrets()->read(connected.account.id)).has_value())
        << "the key reached the desktop's own keychain entries";
    ASSERT_TRUE(waitForTask(desktop->posts()->get(u"harbour"_s)));

    // Both devices find it due at the same moment.
    QCoro::Task<int> onLaptop = publishDueHeadless(laptop);
    QCoro::Task<int> onDesktop = publishDueHeadless(desktop);
    waitForTask(std::move(onLaptop));
    waitForTask(std::move(onDesktop));

    // Before either syncs again, exactly one of them holds it as published: the other left it alone. (The
    // relay alone could not tell: a second run would send the same event again, which it keeps once.)
    int publishedOn = 0;
    for (const auto& services : { laptop, desktop }) {
        const PostPtr seen = waitForTask(services->posts()->get(u"harbour"_s));
        ASSERT_TRUE(seen);
        publishedOn += seen->targets.size() == 1 && seen->targets.first().status == TargetStatus::published ? 1 : 0;
    }
    EXPECT_EQ(publishedOn, 1);

    int copies = 0;
    for (const NostrEvent& e : testing::relayNotes(relay))
        copies += e.content == u"Boats in at dawn, scheduled on the laptop."_s ? 1 : 0;
    EXPECT_EQ(copies, 1);

    // After a pass each, both know it went out.
    ASSERT_TRUE(synced(laptop));
    ASSERT_TRUE(synced(desktop));
    ASSERT_TRUE(synced(laptop));
    for (const auto& services : { laptop, desktop }) {
        const PostPtr seen = waitForTask(services->posts()->get(u"harbour"_s));
        ASSERT_TRUE(seen);
        ASSERT_EQ(seen->targets.size(), 1);
        EXPECT_EQ(seen->targets.first().status, TargetStatus::published);
    }
}

} // namespace
} // namespace pelmora
