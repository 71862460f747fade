#include "backup/backup_cipher.h"
#include "platform/app_storage.h"
#include "state/cloud_sync.h"
#include "storage/account_repository.h"
#include "storage/post_repository.h"
#include "storage/secret_store.h"
#include "wait_for.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

// One device: its own data folder, stores and settings, with sync over a folder the person picked.
struct Device {
    QTemporaryDir data;
    std::shared_ptr<InMemoryAccountRepository> accounts = std::make_shared<InMemoryAccountRepository>();
    std::shared_ptr<InMemoryPostRepository> posts = std::make_shared<InMemoryPostRepository>();
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<AppSettings> settings = std::make_shared<AppSettings>();
    std::shared_ptr<CloudSync> sync;

    explicit Device(const QString& label)
    {
        CloudSync::Parts parts;
        parts.storage = std::make_shared<IoStorage>(data.path());
        parts.accounts = accounts;
        parts.posts = posts;
        parts.secrets = secrets;
        auto held = settings;
        parts.readSettings = [held] { return *held; };
        parts.saveSettings = [held](AppSettings next) -> QCoro::Task<void> {
            *held = std::move(next);
            co_return;
        };
        parts.deviceLabel = label;
        parts.platform = u"Linux"_s;
        parts.appVersion = u"1.4.4"_s;
        sync = std::make_shared<CloudSync>(std::move(parts));
    }
    ~Device() { sync->dispose(); }

    void useFolder(const QString& folder, const QString& passphrase = u"the same pass phrase"_s)
    {
        Json json = settings->toJson();
        json["syncProviderId"] = "dropbox";
        json["syncConfig"] = Json { { "folder", toStd(folder) } };
        *settings = AppSettings::fromJson(json);
        waitForTask(secrets->write(u"pelmora.sync"_s, SecretMap { { u"passphrase"_s, passphrase } }));
    }
};

PostPtr scheduledPost(const QString& id, const QStringList& mediaPaths = {})
{
    Post p;
    p.id = id;
    p.text = u"hello"_s;
    p.createdAt = DateTime::utc(2026, 3, 1).toLocal();
    p.updatedAt = p.createdAt;
    p.status = PostStatus::scheduled;
    p.scheduledAt = p.createdAt;
    for (const QString& path : mediaPaths) {
        MediaAttachment m;
        m.id = path;
        m.path = path;
        p.media.push_back(m);
    }
    return std::make_shared<const Post>(std::move(p));
}

} // namespace

TEST(CloudSyncDriver, staysOffUntilAStorageIsFullySetUp)
{
    Device device(u"Laptop (Linux)"_s);
    waitForTask(device.sync->start(true));
    EXPECT_EQ(device.sync->status().phase, CloudSyncPhase::off);
    EXPECT_FALSE(device.sync->hasEngine());
    EXPECT_TRUE(waitForTask(device.sync->mayPublish(scheduledPost(u"p"_s))));
    EXPECT_FALSE(waitForTask(device.sync->syncNow()));

    // A folder provider without a folder, and a folder without a pass phrase: not set up.
    Json json = device.settings->toJson();
    json["syncProviderId"] = "dropbox";
    *device.settings = AppSettings::fromJson(json);
    waitForTask(device.sync->settingsChanged());
    EXPECT_EQ(device.sync->status().phase, CloudSyncPhase::error);
    EXPECT_EQ(device.sync->status().error, u"Sync is not fully set up: open Settings > Sync."_s);
    QTemporaryDir folder;
    device.useFolder(folder.path(), {});
    waitForTask(device.sync->settingsChanged());
    EXPECT_EQ(device.sync->status().error, u"Sync is not fully set up: open Settings > Sync."_s);
    EXPECT_FALSE(device.sync->hasEngine());
}

TEST(CloudSyncDriver, twoDevicesShareTheirPostsThroughThePickedFolder)
{
    QTemporaryDir folder;
    Device laptop(u"Laptop (Linux)"_s);
    Device desktop(u"Desktop (Linux)"_s);
    laptop.useFolder(folder.path());
    desktop.useFolder(folder.path());
    waitForTask(laptop.sync->start(true));
    waitForTask(desktop.sync->start(true));
    ASSERT_TRUE(laptop.sync->hasEngine());
    EXPECT_EQ(laptop.sync->status().phase, CloudSyncPhase::ok);

    waitForTask(laptop.posts->upsert(scheduledPost(u"p1"_s)));
    Json json = laptop.settings->toJson();
    json["themeMode"] = "dark";
    *laptop.settings = AppSettings::fromJson(json);
    ASSERT_TRUE(waitForTask(laptop.sync->syncNow()));
    ASSERT_TRUE(waitForTask(desktop.sync->syncNow()));
    ASSERT_TRUE(waitForTask(laptop.sync->syncNow()));
    EXPECT_TRUE(waitForTask(desktop.posts->get(u"p1"_s)));
    EXPECT_EQ(desktop.settings->toJson()["themeMode"], "dark");
    EXPECT_EQ(desktop.settings->syncProviderId, u"dropbox"_s) << "the storage choice stays on the device";

    const CloudSyncStatus status = laptop.sync->status();
    EXPECT_EQ(status.phase, CloudSyncPhase::ok);
    EXPECT_TRUE(status.lastSyncAt);
    ASSERT_EQ(status.devices.size(), 2);
    QStringList labels;
    for (const SyncDeviceInfo& d : status.devices.values())
        labels.push_back(d.label);
    labels.sort();
    EXPECT_EQ(labels, (QStringList { u"Desktop (Linux)"_s, u"Laptop (Linux)"_s }));

    // The device keeps its sync id across restarts of the driver.
    const QString id = waitForTask(laptop.sync->deviceId());
    laptop.sync->detach();
    waitForTask(laptop.sync->start(true));
    EXPECT_EQ(laptop.sync->status().deviceId, id);

    // One of them publishes the scheduled post.
    const PostPtr post = *std::make_optional(waitForTask(laptop.posts->get(u"p1"_s)));
    const bool laptopMay = waitForTask(laptop.sync->mayPublish(post));
    const bool desktopMay = waitForTask(desktop.sync->mayPublish(post));
    EXPECT_NE(laptopMay, desktopMay);
    // A post the sync file does not know is this device's.
    EXPECT_TRUE(
        waitForTask(desktop.sync->mayPublish(scheduledPost(u"local"_s, { folder.filePath(u"missing.jpg"_s) }))));
}

TEST(CloudSyncDriver, pausesWithAClearStatusWhenTheFolderGoes)
{
    QTemporaryDir root;
    const QString folder = QDir(root.path()).filePath(u"Dropbox"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    Device laptop(u"Laptop (Linux)"_s);
    laptop.useFolder(folder);
    waitForTask(laptop.sync->start(true));
    ASSERT_TRUE(waitForTask(laptop.sync->syncNow()));
    const auto lastSync = laptop.sync->status().lastSyncAt;
    ASSERT_TRUE(QDir(root.path()).rename(u"Dropbox"_s, u"Unmounted"_s));
    waitForTask(laptop.posts->upsert(scheduledPost(u"p1"_s)));
    EXPECT_FALSE(waitForTask(laptop.sync->syncNow()));
    const CloudSyncStatus status = laptop.sync->status();
    EXPECT_EQ(status.phase, CloudSyncPhase::error);
    EXPECT_EQ(
        status.error, u"The folder %1 is not there. Is the cloud app running and the drive connected?"_s.arg(folder));
    EXPECT_EQ(status.lastSyncAt, lastSync);
    EXPECT_TRUE(waitForTask(laptop.posts->get(u"p1"_s)));
}

TEST(CloudSyncDriver, describesFailuresForThePerson)
{
    EXPECT_EQ(describeSyncError(std::make_exception_ptr(BackupException(BackupErrorKind::wrongPassphraseOrDamaged))),
        u"The sync passphrase does not open the sync file (or the file is damaged). Use the passphrase you chose on "
        u"your "
        "first device."_s);
    EXPECT_EQ(describeSyncError(std::make_exception_ptr(SyncBackendException(u"Could not write x: full"_s, true))),
        u"Could not write x: full"_s);
    const QString longLine(300, u'a');
    EXPECT_EQ(
        describeSyncError(std::make_exception_ptr(std::runtime_error(QString(longLine + u"\nsecond"_s).toStdString()))),
        u"Sync failed: "_s + longLine.left(240) + QChar(0x2026));
}
