// "Export posts" and "Delete everything" in the settings window over a data folder of the person's own,
// with the secrets in a fresh GNOME Keyring on a private session bus: the export carries no keys, and
// deleting leaves no account, key, post, media file, media host secret or remembered result behind.
#include "main_window_fixture.h"

#include "media_hosts/media_host_registry.h"
#include "platform/media_library.h"
#include "platform/secure_secret_store.h"
#include "state/cloud_sync.h"
#include "state/media_host_config.h"
#include "state/results/unseen_results.h"
#include "state/settings_notifier.h"
#include "ui/settings/data_privacy.h"
#include "ui/settings/settings_screen.h"
#include "util/json.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QSignalSpy>

void qml_register_types_Pelmora_Settings();

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::drainEvents;
using testing::waitForTask;
using testing::waitUntil;

class DeleteEverythingTest : public testing::MainWindowTest {
protected:
    void SetUp() override
    {
        if (qgetenv("PELMORA_KEYCHAIN_TEST_BUS") != "keyring")
            GTEST_SKIP() << "Runs only under run_with_keyring.sh keyring.";
        MainWindowTest::SetUp();
        qml_register_types_Pelmora_Settings();
        testing::openWorkspace(nullptr);
        drainEvents();
        services->dispose();
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(data.path()));
        options.keychain = std::make_shared<SecureSecretStore>();
        services = waitForTask(AppServices::create(false, options));
        testing::openWorkspace(services);
        ASSERT_TRUE(
            testing::openedWorkspace().settings->setValue(u"syncOfferAnsweredAt"_s, u"2026-12-01T10:00:00.000Z"_s));
    }
    void openSettings()
    {
        open(1280, 900);
        testing::openedWorkspace().router->go(u"/settings"_s);
        ASSERT_TRUE(waitUntil([this] { return shownNamed(u"SettingsScreen"_s) != nullptr; }));
    }
    /// Scrolls the page so that the named item stands in the upper part of the window.
    void reveal(const QString& name)
    {
        QQuickItem* body = shownNamed(u"settings-page"_s);
        ASSERT_TRUE(body);
        QQuickItem* item = testing::findQuickItem(body, name);
        ASSERT_TRUE(item) << name.toStdString();
        auto* content = body->property("contentItem").value<QQuickItem*>();
        const double y = item->mapToItem(content, QPointF(0, 0)).y();
        const double most = std::max(0.0, body->property("contentHeight").toDouble() - body->height());
        body->setProperty("contentY", std::clamp(y - 120, 0.0, most));
        drainEvents();
    }
    /// Presses the button once the page around it has stopped moving. The first pointer press on this
    /// window's buttons goes astray under the offscreen platform, so the button is pressed as assistive
    /// technology presses it.
    void pressButton(const QString& name)
    {
        QPointF last(-1, -1);
        ASSERT_TRUE(waitUntil([&] {
            reveal(name);
            QQuickItem* item = shownNamed(name);
            if (!item)
                return false;
            const QPointF now = item->mapToScene(QPointF(0, 0));
            const bool still = now == last;
            last = now;
            return still;
        })) << name.toStdString();
        QQuickItem* button = shownNamed(name);
        ASSERT_TRUE(button->isEnabled());
        ASSERT_TRUE(QMetaObject::invokeMethod(button, "clicked"));
        drainEvents();
    }
    SettingsScreenController* controller() const
    {
        QQuickItem* screen = shownNamed(u"SettingsScreen"_s);
        return screen ? screen->findChild<SettingsScreenController*>() : nullptr;
    }
    /// What the keychain holds under the id, read by a store with nothing cached.
    std::optional<SecretMap> inKeyring(const QString& id) const
    {
        SecureSecretStore cold;
        return waitForTask(cold.read(id));
    }
    QStringList filesUnder(const QString& folder) const
    {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        return files;
    }

    /// An account with its token, a post, a media file, both media hosts with their secrets, remembered
    /// results and the settings that name what the person used.
    void seed()
    {
        ConnectedAccount account;
        account.id = u"acct-real"_s;
        account.platformId = u"mastodon"_s;
        account.tier = PlatformTier::openApi;
        account.displayName = u"Real person"_s;
        account.createdAt = DateTime::utc(2026, 12, 1);
        waitForTask(services->accounts()->upsert(account));
        waitForTask(services->secrets()->write(account.id, SecretMap { { u"access_token"_s, u"tok-secret-1"_s } }));

        Post post;
        post.id = u"post-1"_s;
        post.text = u"Hello from the export"_s;
        post.createdAt = DateTime::utc(2026, 12, 2);
        post.updatedAt = post.createdAt;
        PostTarget target;
        target.accountId = account.id;
        post.targets = { target };
        waitForTask(services->posts()->upsert(std::make_shared<const Post>(post)));

        QFile media(QDir(data.path()).filePath(u"media/photo.jpg"_s));
        ASSERT_TRUE(media.open(QIODevice::WriteOnly));
        media.write(QByteArray(1536, 'x'));
        media.close();

        // A downloaded family, a preview, the saved font list and a font the person imported.
        const QDir dataFolder(data.path());
        for (const char* name :
            { "fonts/catalog/inter@5.0.1/inter-latin-400-normal.woff2", "font-previews/inter", "fonts/Mine.ttf" }) {
            ASSERT_TRUE(dataFolder.mkpath(QFileInfo(dataFolder.filePath(QString::fromLatin1(name))).path()));
            QFile font(dataFolder.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(font.open(QIODevice::WriteOnly));
            font.write("font bytes");
        }
        waitForTask(services->storage()->writeJson(u"font-catalog.json"_s, Json::object({ { "version", 1 } })));

        SettingsNotifier* settings = testing::openedWorkspace().settings;
        MediaHostConfig s3;
        s3.insert(u"endpoint"_s, u"http://127.0.0.1:1"_s);
        s3.insert(u"bucket"_s, u"media"_s);
        s3.insert(u"accessKeyId"_s, u"key-id"_s);
        s3.insert(u"secretAccessKey"_s, u"s3-secret-1"_s);
        AppSettings next
            = waitForTask(storeMediaHost(settings->settings(), services->secrets(), u"s3"_s, s3, MediaHostSlot::main));
        MediaHostConfig litterbox;
        litterbox.insert(u"time"_s, u"1h"_s);
        next = waitForTask(
            storeMediaHost(next, services->secrets(), u"litterbox"_s, litterbox, MediaHostSlot::fallback));
        next = next.copyWith({ .defaultTargetIds = QStringList { account.id },
            .fontDownloads = FontDownloadMode::on,
            .emojiRecents = QStringList { u"\U0001F600"_s },
            .emojiSkinTone = 2 });
        waitForTask(settings->update([next](const AppSettings&) { return next; }));

        // Sync over a folder that stands for the other devices' storage, with its first pass done.
        waitForTask(
            services->secrets()->write(u"pelmora.sync"_s, SecretMap { { u"passphrase"_s, u"sync pass phrase"_s } }));
        waitForTask(services->secrets()->write(u"pelmora.sync.oauth"_s, SecretMap { { u"token"_s, u"sync-tok"_s } }));
        SettingsTextMap folder;
        folder.insert(u"folder"_s, syncFolder.path());
        const AppSettings syncing
            = settings->settings().copyWith({ .syncProviderId = u"dropbox"_s, .syncConfig = folder });
        // Saving the set-up starts sync over it, as the sync set-up does.
        waitForTask(settings->update([syncing](const AppSettings&) { return syncing; }));
        ASSERT_TRUE(waitUntil([this] { return services->cloudSync()->status().lastSyncAt.has_value(); }))
            << static_cast<int>(services->cloudSync()->status().phase) << " "
            << services->cloudSync()->status().error.value_or(QString()).toStdString();

        UnseenResults unseen(services->storage());
        UnseenResult result;
        result.postId = post.id;
        result.at = DateTime::utc(2026, 12, 3);
        waitForTask(unseen.add(result));
    }

    /// Every file of the folder with its bytes.
    QMap<QString, QByteArray> contentsOf(const QString& folder) const
    {
        QMap<QString, QByteArray> contents;
        for (const QString& path : filesUnder(folder)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                contents.insert(path, file.readAll());
        }
        return contents;
    }

    QTemporaryDir data;
    QTemporaryDir elsewhere;
    QTemporaryDir syncFolder;
};

TEST_F(DeleteEverythingTest, TheExportCarriesNoKeysAndDeletingLeavesNothingBehind)
{
    seed();
    const QMap<QString, QByteArray> synced = contentsOf(syncFolder.path());
    ASSERT_FALSE(synced.isEmpty());
    ASSERT_TRUE(inKeyring(u"pelmora.sync"_s));
    ASSERT_TRUE(inKeyring(u"acct-real"_s));
    ASSERT_TRUE(inKeyring(secretId(MediaHostSlot::main)));
    ASSERT_TRUE(inKeyring(secretId(MediaHostSlot::fallback)));
    openSettings();
    SettingsScreenController* screen = controller();
    ASSERT_TRUE(screen);

    // The media library's size, measured once.
    const QString measured = MediaLibrary::formatBytes(1536) + u" of attached photos and videos"_s;
    ASSERT_TRUE(waitUntil([&] { return screen->mediaSizeText() == measured; }))
        << screen->mediaSizeText().toStdString();

    // The export goes where the person chose, never into the data folder, and holds no secret.
    QSignalSpy exported(screen, &SettingsScreenController::exported);
    const QString target = elsewhere.filePath(QString::fromLatin1(postsExportFileName));
    screen->exportPostsTo(QUrl::fromLocalFile(target));
    ASSERT_TRUE(waitUntil([&] { return exported.size() == 1; }));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const Json document = Json::parse(text.toStdString());
    std::vector<std::string> keys;
    for (auto it = document.begin(); it != document.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "app", "version", "exportedAt", "note", "accounts", "posts" }));
    EXPECT_EQ(document["app"], "PELMORA");
    EXPECT_EQ(document["version"], 1);
    EXPECT_EQ(document["note"], "Accounts are exported without keys or tokens.");
    ASSERT_EQ(document["accounts"].size(), 1u);
    EXPECT_EQ(document["accounts"][0]["id"], "acct-real");
    ASSERT_EQ(document["posts"].size(), 1u);
    EXPECT_EQ(document["posts"][0]["text"], "Hello from the export");
    EXPECT_TRUE(text.startsWith("{\n  \"app\": \"PELMORA\""));
    for (const char* secret : { "tok-secret-1", "s3-secret-1" })
        EXPECT_FALSE(text.contains(secret)) << secret;
    // The app keeps writing its own files in the data folder meanwhile, so the check is that none of
    // them is the export.
    for (const QString& path : filesUnder(data.path())) {
        EXPECT_NE(QFileInfo(path).fileName(), QString::fromLatin1(postsExportFileName)) << path.toStdString();
        QFile kept(path);
        if (!kept.open(QIODevice::ReadOnly)) {
            // A write's temporary file renamed into place between the listing and the read.
            EXPECT_FALSE(QFileInfo::exists(path)) << "a file the app keeps cannot be read: " << path.toStdString();
            continue;
        }
        EXPECT_NE(kept.readAll(), text) << path.toStdString();
    }

    // Cancelling the confirmation changes nothing.
    pressButton(u"setting-delete-everything"_s);
    clickShown(u"confirm-dialog-cancel"_s);
    drainEvents();
    EXPECT_EQ(waitForTask(services->accounts()->all()).size(), 1);
    EXPECT_TRUE(inKeyring(u"acct-real"_s));

    QSignalSpy deleted(screen, &SettingsScreenController::everythingDeleted);
    QSignalSpy toasts(screen, &SettingsScreenController::toast);
    pressButton(u"setting-delete-everything"_s);
    clickShown(u"confirm-dialog-confirm"_s);
    ASSERT_TRUE(waitUntil([&] { return deleted.size() == 1; }));
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.first().first().toString(), u"Everything was deleted"_s);
    EXPECT_EQ(screen->mediaSizeText(), MediaLibrary::formatBytes(0) + u" of attached photos and videos"_s);

    EXPECT_TRUE(waitForTask(services->accounts()->all()).isEmpty());
    EXPECT_TRUE(waitForTask(services->posts()->all()).isEmpty());
    // The keys are gone from the keyring itself, and no fallback host was promoted.
    EXPECT_FALSE(inKeyring(u"acct-real"_s));
    EXPECT_FALSE(inKeyring(secretId(MediaHostSlot::main)));
    EXPECT_FALSE(inKeyring(secretId(MediaHostSlot::fallback)));
    const AppSettings& after = testing::openedWorkspace().settings->settings();
    EXPECT_FALSE(after.mediaHostId);
    EXPECT_FALSE(after.fallbackMediaHostId);
    EXPECT_TRUE(after.mediaHostConfig.isEmpty());
    EXPECT_TRUE(after.defaultTargetIds.isEmpty());
    EXPECT_TRUE(after.emojiRecents.isEmpty());
    EXPECT_EQ(after.emojiSkinTone, 0);
    EXPECT_EQ(after.fontDownloads, FontDownloadMode::ask);
    EXPECT_TRUE(filesUnder(QDir(data.path()).filePath(u"media"_s)).isEmpty());
    // The downloaded fonts, their previews and the saved list are gone; the imported font stays.
    EXPECT_FALSE(QFileInfo::exists(QDir(data.path()).filePath(u"fonts/catalog"_s)));
    EXPECT_FALSE(QFileInfo::exists(QDir(data.path()).filePath(u"font-previews"_s)));
    EXPECT_FALSE(QFileInfo::exists(QDir(data.path()).filePath(u"font-catalog.json"_s)));
    EXPECT_TRUE(QFileInfo::exists(QDir(data.path()).filePath(u"fonts/Mine.ttf"_s)));
    EXPECT_TRUE(waitForTask(UnseenResults(services->storage()).read()).entries.isEmpty());
    // This device left sync: the other devices keep everything the sync file holds, and nothing here
    // would join it again.
    EXPECT_FALSE(after.syncProviderId);
    EXPECT_TRUE(after.syncConfig.isEmpty());
    EXPECT_FALSE(inKeyring(u"pelmora.sync"_s));
    EXPECT_FALSE(inKeyring(u"pelmora.sync.oauth"_s));
    EXPECT_FALSE(services->cloudSync()->hasEngine());
    EXPECT_FALSE(waitForTask(services->cloudSync()->syncNow()));
    EXPECT_EQ(waitForTask(services->storage()->readJson(u"sync-state.json"_s)), Json::object());
    EXPECT_EQ(contentsOf(syncFolder.path()), synced);
    // What the folder still holds names none of it.
    for (const QString& path : filesUnder(data.path())) {
        QFile kept(path);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray content = kept.readAll();
        for (const char* gone : { "acct-real", "post-1", "Hello from the export", "tok-secret-1", "s3-secret-1" })
            EXPECT_FALSE(content.contains(gone)) << path.toStdString() << " names " << gone;
    }
}

} // namespace
} // namespace pelmora
