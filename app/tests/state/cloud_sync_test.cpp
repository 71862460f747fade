/*
 * Runs the sync driver against in-memory stores and a real folder on disk that plays the cloud
 * storage, with one or two devices sharing it. A test first writes settings and a pass phrase,
 * then calls start() or settingsChanged() so that the driver picks them up, and passes data
 * between devices by calling syncNow() on them in turn. Since devices meet only in the shared
 * file, the order of those calls decides what each one knows. Further tests call the helpers
 * around the driver directly: error wording, building a backend from settings, storage identity
 * and opening the encrypted file.
 */
#include "auth/oauth2.h"
#include "backup/backup_cipher.h"
#include "data_folder.h"
#include "http/pelmora_http.h"
#include "platform/app_storage.h"
#include "platform/files_app_folder.h"
#include "platform/host_channels.h"
#include "state/cloud_sync.h"
#include "storage/account_repository.h"
#include "storage/post_repository.h"
#include "storage/secret_store.h"
#include "sync/google_drive_sync_backend.h"
#include "sync/s3_sync_backend.h"
#include "sync/webdav_sync_backend.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

// One device: its own data folder, stores and settings, with sync over a folder the person picked.
struct Device {
    // Declared first and so destroyed last: the driver's storage points into this path, and
    // members are released in reverse order.
    DataFolder data;
    std::shared_ptr<InMemoryAccountRepository> accounts = std::make_shared<InMemoryAccountRepository>();
    std::shared_ptr<InMemoryPostRepository> posts = std::make_shared<InMemoryPostRepository>();
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    // Tests replace the content and keep the pointer. The driver's callbacks hold this same
    // object, so a new pointer would leave them reading the old settings.
    std::shared_ptr<AppSettings> settings = std::make_shared<AppSettings>();
    std::shared_ptr<CloudSync> sync;

    // A test that moves time forward hands the same clock to both of its devices; the others leave
    // it empty.
    explicit Device(const QString& label, Clock clock = {})
    {
        CloudSync::Parts parts;
        parts.clock = std::move(clock);
        parts.storage = std::make_shared<IoStorage>(data.path());
        parts.accounts = accounts;
        parts.posts = posts;
        parts.secrets = secrets;
        // The callbacks capture the shared settings object and not the Device, so they stay valid
        // for as long as the driver keeps them. What a test writes through settings is what the
        // driver reads next, and what the driver saves is visible to the test.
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
    // The body runs before the members are destroyed, so the driver is shut down while its stores
    // and its data folder still exist.
    ~Device() { sync->dispose(); }

    // Stores the set-up without telling the driver, so start() or settingsChanged() has to follow.
    // Devices that share a folder need the same pass phrase, because it opens the shared file; the
    // default argument takes care of that.
    void useFolder(const QString& folder, const QString& passphrase = u"the same pass phrase"_s)
    {
        // Going through JSON changes the two sync keys and carries the other settings over.
        Json json = settings->toJson();
        json["syncProviderId"] = "dropbox";
        json["syncConfig"] = Json { { "folder", toStd(folder) } };
        *settings = AppSettings::fromJson(json);
        waitForTask(secrets->write(u"pelmora.sync"_s, SecretMap { { u"passphrase"_s, passphrase } }));
    }
};

// Builds a post whose creation, update and scheduled times are all midnight UTC on 1 March 2026,
// held as local time. In the test whose clock starts at noon on 2 March, the post is therefore 36
// hours overdue from the beginning.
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
        // The path doubles as the id, so attachments with different paths have different ids.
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
    // With no provider chosen, starting is not a failure: the phase is off, there is no engine and
    // syncNow() just returns false.
    EXPECT_EQ(device.sync->status().phase, CloudSyncPhase::off);
    EXPECT_FALSE(device.sync->hasEngine());
    // With sync off there is no shared claim to respect, so the device may publish its own posts.
    EXPECT_TRUE(waitForTask(device.sync->mayPublish(scheduledPost(u"p"_s))));
    EXPECT_FALSE(waitForTask(device.sync->syncNow()));

    // A folder provider without a folder, and a folder without a pass phrase: not set up.
    Json json = device.settings->toJson();
    json["syncProviderId"] = "dropbox";
    *device.settings = AppSettings::fromJson(json);
    waitForTask(device.sync->settingsChanged());
    // A provider that is chosen but incomplete gives an error and not off, so the person can tell
    // that sync was wanted and isn't running.
    EXPECT_EQ(device.sync->status().phase, CloudSyncPhase::error);
    EXPECT_EQ(device.sync->status().error, u"Sync is not fully set up: open Settings > Sync."_s);
    QTemporaryDir folder;
    // The empty second argument stores an empty pass phrase in place of the default one. The
    // folder exists, so the phrase is the one piece still missing.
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
    // The phase is ok straight after start(), before the test has called syncNow().
    EXPECT_EQ(laptop.sync->status().phase, CloudSyncPhase::ok);

    waitForTask(laptop.posts->upsert(scheduledPost(u"p1"_s)));
    Json json = laptop.settings->toJson();
    json["themeMode"] = "dark";
    *laptop.settings = AppSettings::fromJson(json);
    // The order matters. The laptop uploads the post and the theme, the desktop fetches them and
    // writes its own part, and the laptop's second pass reads what the desktop wrote. The device
    // list checked below is the laptop's view after that last pass.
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
    // The order in which the map hands out devices isn't part of the check, so the labels are
    // sorted first.
    labels.sort();
    EXPECT_EQ(labels, (QStringList { u"Desktop (Linux)"_s, u"Laptop (Linux)"_s }));

    // The device keeps its sync id across restarts of the driver.
    const QString id = waitForTask(laptop.sync->deviceId());
    // The id was read before detach(), so the status after the second start() is compared with a
    // value from the first run. A changed id would make the same laptop look like another device.
    laptop.sync->detach();
    waitForTask(laptop.sync->start(true));
    EXPECT_EQ(laptop.sync->status().deviceId, id);

    // One of them publishes the scheduled post.
    const PostPtr post = *std::make_optional(waitForTask(laptop.posts->get(u"p1"_s)));
    const bool laptopMay = waitForTask(laptop.sync->mayPublish(post));
    const bool desktopMay = waitForTask(desktop.sync->mayPublish(post));
    // Exactly one answer has to be true: two would publish the post twice, and none would leave it
    // unpublished. Which device wins is left open.
    EXPECT_NE(laptopMay, desktopMay);
    // A post the sync file does not know is this device's.
    EXPECT_TRUE(
        waitForTask(desktop.sync->mayPublish(scheduledPost(u"local"_s, { folder.filePath(u"missing.jpg"_s) }))));
}

TEST(CloudSyncDriver, aPostTakenOverFromASilentDeviceIsLookedForOnTheNetworksFromItsTime)
{
    // The clock reads through a shared pointer, so one assignment to *now moves the time for both
    // devices at once.
    auto now = std::make_shared<DateTime>(DateTime::utc(2026, 3, 2, 12));
    const Clock clock = [now] { return *now; };
    QTemporaryDir folder;
    Device laptop(u"Laptop (Linux)"_s, clock);
    Device desktop(u"Desktop (Linux)"_s, clock);
    laptop.useFolder(folder.path());
    desktop.useFolder(folder.path());
    waitForTask(laptop.sync->start(true));
    waitForTask(desktop.sync->start(true));
    const PostPtr post = scheduledPost(u"p1"_s);
    waitForTask(laptop.posts->upsert(post));
    // The laptop syncs first so that the file records the post as held by it; the desktop then
    // syncs and learns of that claim.
    ASSERT_TRUE(waitForTask(laptop.sync->syncNow()));
    ASSERT_TRUE(waitForTask(desktop.sync->syncNow()));
    // The laptop, which holds the post, goes silent; the desktop takes it over, knowing that the laptop
    // may have published it since its time.
    *now = now->add(std::chrono::minutes(31));
    ASSERT_TRUE(waitForTask(desktop.sync->mayPublish(post)));
    // The result is the post's scheduled time, 1 March, and not the moment of the takeover, 2
    // March at 12:31. A search that began at the takeover would miss a post that the laptop had
    // published in between.
    EXPECT_EQ(desktop.sync->takenOverSince(*post), post->scheduledAt);
    // The laptop took nothing over, so it has no time to report for the same post.
    EXPECT_FALSE(laptop.sync->takenOverSince(*post));
    // The laptop has run no syncNow() since the desktop took the post, yet it has to find out that
    // its claim is gone. A true here would let both devices publish.
    EXPECT_FALSE(waitForTask(laptop.sync->mayPublish(post)));
    // A post the file does not know is this device's own.
    const PostPtr local = scheduledPost(u"local"_s);
    ASSERT_TRUE(waitForTask(desktop.sync->mayPublish(local)));
    // Permission alone doesn't make a takeover: the desktop may publish this post, but no other
    // device held it, so there is nothing to look for.
    EXPECT_FALSE(desktop.sync->takenOverSince(*local));
}

TEST(CloudSyncDriver, pausesWithAClearStatusWhenTheFolderGoes)
{
    QTemporaryDir root;
    // A subfolder of the temporary root, so that it can be renamed away while its parent stays in
    // place.
    const QString folder = QDir(root.path()).filePath(u"Dropbox"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    Device laptop(u"Laptop (Linux)"_s);
    laptop.useFolder(folder);
    waitForTask(laptop.sync->start(true));
    ASSERT_TRUE(waitForTask(laptop.sync->syncNow()));
    // Kept from the good sync, to compare with the status after the failed one.
    const auto lastSync = laptop.sync->status().lastSyncAt;
    // Renaming makes the configured path vanish, much as an unmounted drive would, while the files
    // live on under the new name.
    ASSERT_TRUE(QDir(root.path()).rename(u"Dropbox"_s, u"Unmounted"_s));
    waitForTask(laptop.posts->upsert(scheduledPost(u"p1"_s)));
    // The missing folder comes back as false with the details in the status; the caller doesn't
    // have to catch an exception.
    EXPECT_FALSE(waitForTask(laptop.sync->syncNow()));
    const CloudSyncStatus status = laptop.sync->status();
    EXPECT_EQ(status.phase, CloudSyncPhase::error);
    EXPECT_EQ(
        status.error, u"The folder %1 is not there. Is the cloud app running and the drive connected?"_s.arg(folder));
    // A failed attempt must leave the time of the last good sync alone, or the person would
    // believe that the data had reached the storage.
    EXPECT_EQ(status.lastSyncAt, lastSync);
    // The post was stored while the folder was gone. Sync trouble must not cost local data.
    EXPECT_TRUE(waitForTask(laptop.posts->get(u"p1"_s)));
}

TEST(CloudSyncDriver, saysWhenAScheduledPostWaitsForTheSyncFile)
{
    QTemporaryDir root;
    const QString folder = QDir(root.path()).filePath(u"Dropbox"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    Device laptop(u"Laptop (Linux)"_s);
    Device desktop(u"Desktop (Linux)"_s);
    laptop.useFolder(folder);
    desktop.useFolder(folder);
    waitForTask(laptop.sync->start(true));
    waitForTask(desktop.sync->start(true));
    waitForTask(laptop.posts->upsert(scheduledPost(u"p1"_s)));
    // The laptop goes first again, so the claim on the post is its own by the time the desktop
    // reads the file.
    ASSERT_TRUE(waitForTask(laptop.sync->syncNow()));
    ASSERT_TRUE(waitForTask(desktop.sync->syncNow()));
    const PostPtr post = waitForTask(desktop.posts->get(u"p1"_s));
    ASSERT_TRUE(post);

    ASSERT_TRUE(QDir(root.path()).rename(u"Dropbox"_s, u"Unmounted"_s));
    // The desktop can't reach the file now, but it still knows from its earlier sync that the post
    // is shared.
    EXPECT_FALSE(waitForTask(desktop.sync->syncNow()));
    // The laptop holds the claim; the desktop cannot check whether it may take it, so it waits and says so.
    EXPECT_FALSE(waitForTask(desktop.sync->mayPublish(post)));
    EXPECT_EQ(desktop.sync->status().postsWaiting, 1);
    // The rename back restores the same path with the sync file in it, so no new set-up is needed.
    ASSERT_TRUE(QDir(root.path()).rename(u"Unmounted"_s, u"Dropbox"_s));
    ASSERT_TRUE(waitForTask(desktop.sync->syncNow()));
    // One good sync brings the count from 1 back to 0, with no second mayPublish() call in
    // between.
    EXPECT_EQ(desktop.sync->status().postsWaiting, 0);
}

TEST(CloudSyncDriver, describesFailuresForThePerson)
{
    // Failures are passed as exception pointers, so the type of the exception can choose the
    // wording. The kinds known to sync get their own text; any other gets a general prefix and a
    // shortened message.
    EXPECT_EQ(describeSyncError(std::make_exception_ptr(BackupException(BackupErrorKind::wrongPassphraseOrDamaged))),
        u"The sync passphrase does not open the sync file (or the file is damaged). Use the passphrase you chose on "
        u"your "
        "first device."_s);
    // A backend's message is shown as it stands, without the "Sync failed: " prefix.
    EXPECT_EQ(describeSyncError(std::make_exception_ptr(SyncBackendException(u"Could not write x: full"_s, true))),
        u"Could not write x: full"_s);
    // The input is 300 characters, a line break and a second line. The second line is dropped, the
    // first is cut to 240 characters and an ellipsis is added, so 241 characters follow the
    // prefix.
    const QString longLine(300, u'a');
    EXPECT_EQ(
        describeSyncError(std::make_exception_ptr(std::runtime_error(QString(longLine + u"\nsecond"_s).toStdString()))),
        u"Sync failed: "_s + longLine.left(240) + QChar(0x2026));
    // Right at the limit: 240 characters pass whole and get no ellipsis, so the mark appears when
    // something was cut from the line.
    const QString exactLine(240, u'b');
    EXPECT_EQ(describeSyncError(std::make_exception_ptr(std::runtime_error(exactLine.toStdString()))),
        u"Sync failed: "_s + exactLine);
    // The first line is also trimmed on both sides: "  disk full  " becomes "disk full".
    EXPECT_EQ(describeSyncError(std::make_exception_ptr(std::runtime_error("  disk full  \nat write"))),
        u"Sync failed: disk full"_s);
    // The expected text is put together with toString(), so the test checks that the server's
    // answer is included without fixing its format.
    const OAuthException refused(u"Token request failed"_s, u"invalid_client"_s, u"Unauthorized"_s, 401);
    EXPECT_EQ(describeSyncError(std::make_exception_ptr(refused)),
        u"Google refused the sign-in: "_s + refused.toString()
            + u". Check the Client ID and secret (a \"Desktop app\" client), and that the Google Drive API is "
              "enabled."_s);
    EXPECT_EQ(
        describeSyncError(std::make_exception_ptr(AuthCancelled(u"closed"_s))), u"The Google sign-in was cancelled."_s);
    // This kind carries a message of its own, which is shown unchanged. The exception at the top
    // of the test was built without one and gets fixed wording.
    EXPECT_EQ(describeSyncError(std::make_exception_ptr(BackupException(BackupErrorKind::tooNew, u"Too new."_s))),
        u"Too new."_s);
}

namespace {

// Puts the two sync keys on top of default settings. A missing provider is written as JSON null
// and not as an empty string, so "none chosen" stays distinct from a provider with an odd name.
AppSettings withSync(std::optional<QString> provider, SettingsTextMap config)
{
    AppSettings settings;
    Json json = settings.toJson();
    json["syncProviderId"] = provider ? Json(toStd(*provider)) : Json();
    Json map = Json::object();
    // The keys come from the map itself, so value() has something to dereference for each of them.
    for (const QString& key : config.keys())
        map[toStd(key)] = toStd(*config.value(key));
    json["syncConfig"] = map;
    return AppSettings::fromJson(json);
}

// Lets a table row spell out its configuration in plain literals, which are read as UTF-8.
SettingsTextMap textMap(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    SettingsTextMap map;
    for (const auto& [key, value] : entries)
        map.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    return map;
}

// A host without any behaviour: the backend is only built, never called.
class IdleChannel final : public HostChannel {
public:
    QCoro::Task<QVariant> invokeMethod(QString, QVariant) override { co_return QVariant(); }
    void setMethodCallHandler(Handler) override { }
};

} // namespace

TEST(CloudSyncDriver, buildsABackendOnlyForAFullySetUpStorage)
{
    // Nothing here talks to a server, so there are no renewed tokens to store and the callback can
    // be empty.
    const SyncTokenSave noSave = [](SecretMap) -> QCoro::Task<void> { co_return; };
    const SecretMap tokens { { u"access_token"_s, u"at"_s }, { u"refresh_token"_s, u"rt"_s } };
    struct Case {
        const char* what;
        std::optional<QString> provider;
        SettingsTextMap config;
        SecretMap secrets;
        // No value means that no tokens are stored at all, which is a different case from a map
        // without an access token. Both have a row below, and both must build nothing.
        std::optional<SecretMap> oauth;
    };
    // Storages missing one piece build nothing (the set-up status then asks to finish the set-up).
    const Case incomplete[] = {
        { "no provider", std::nullopt, textMap({ { "folder", "/tmp" } }), {}, {} },
        { "an unknown provider", u"Dropbox"_s, textMap({ { "folder", "/tmp" } }), {}, {} },
        { "a folder row without a folder", u"dropbox"_s, textMap({ { "folder", "   " } }), {}, {} },
        { "S3 without a bucket", u"aws"_s,
            textMap({ { "endpoint", "https://s3.amazonaws.com" }, { "accessKeyId", "AK" } }),
            { { u"secretAccessKey"_s, u"sk"_s } }, {} },
        { "S3 without its secret", u"r2"_s,
            textMap(
                { { "endpoint", "https://x.r2.cloudflarestorage.com" }, { "bucket", "b" }, { "accessKeyId", "AK" } }),
            { { u"secretAccessKey"_s, u""_s } }, {} },
        { "WebDAV with an empty password", u"nextcloud"_s,
            textMap({ { "url", "https://cloud.example.com/dav" }, { "username", "me" } }), { { u"password"_s, u""_s } },
            {} },
        { "WebDAV without a username", u"webdav"_s, textMap({ { "url", "https://dav.example.com" } }),
            { { u"password"_s, u"pw"_s } }, {} },
        { "Google Drive without tokens", u"googledrive-direct"_s, textMap({ { "clientId", "id.apps" } }), {},
            std::nullopt },
        { "Google Drive with tokens lacking an access token", u"googledrive-direct"_s,
            textMap({ { "clientId", "id.apps" } }), {}, SecretMap { { u"refresh_token"_s, u"rt"_s } } },
        { "Google Drive without a client id", u"googledrive-direct"_s, {}, {}, tokens },
    };
    // Provider ids are matched with their case, so "Dropbox" is unknown although "dropbox" is a
    // valid row. A folder of three spaces is trimmed to nothing and counts as missing, and so does
    // a secret that is present but empty.
    for (const Case& c : incomplete) {
        // The rows share one EXPECT line, so the trace is what names the failing row.
        SCOPED_TRACE(c.what);
        // The HTTP client is null, which is enough here because these rows are turned down for
        // their missing piece.
        EXPECT_FALSE(buildSyncBackend(withSync(c.provider, c.config), c.secrets, nullptr, c.oauth, noSave));
    }

    // The network storages, fully set up.
    const auto http = std::make_shared<PelmoraHttp>();
    // Several provider rows can lead to one kind of backend: "nextcloud" gives the WebDAV one and
    // "r2" below the S3 one.
    const auto dav = buildSyncBackend(
        withSync(u"nextcloud"_s,
            textMap({ { "url", "https://cloud.example.com/remote.php/dav/files/me/PELMORA" }, { "username", "me" } })),
        { { u"password"_s, u"app password"_s } }, http, {}, noSave);
    // The cast gives null both when nothing was built and when another kind of backend was, so one
    // check covers both.
    EXPECT_TRUE(std::dynamic_pointer_cast<WebDavSyncBackend>(dav));
    const auto r2 = std::dynamic_pointer_cast<S3SyncBackend>(
        buildSyncBackend(withSync(u"r2"_s,
                             textMap({ { "endpoint", "https://acc.r2.cloudflarestorage.com" }, { "bucket", "b" },
                                 { "accessKeyId", "AK" }, { "folder", "team/sync" } })),
            { { u"secretAccessKey"_s, u"sk"_s } }, http, {}, noSave));
    ASSERT_TRUE(r2);
    // No region was configured; for this provider the gap is filled with "auto".
    EXPECT_EQ(r2->signer().region(), u"auto"_s);
    // The configured folder becomes the prefix of the key, followed by a slash and the fixed file
    // name.
    EXPECT_EQ(r2->fileKey(), u"team/sync/PELMORA.pelmorasync"_s);
    // The tokens come in through their own argument; the secrets map holds just the client secret.
    const auto drive = buildSyncBackend(withSync(u"googledrive-direct"_s, textMap({ { "clientId", "id.apps" } })),
        { { u"clientSecret"_s, u"cs"_s } }, http, tokens, noSave);
    EXPECT_TRUE(std::dynamic_pointer_cast<GoogleDriveSyncBackend>(drive));

    // A desktop folder: the configured path, trimmed, or the override the set-up is checking.
    const AppSettings dropbox = withSync(u"dropbox"_s, textMap({ { "folder", "  /home/me/Dropbox/PELMORA " } }));
    const auto folder
        = std::dynamic_pointer_cast<FolderSyncBackend>(buildSyncBackend(dropbox, {}, nullptr, {}, noSave));
    ASSERT_TRUE(folder);
    // The stored path has two spaces in front and one behind. Left in, they would name a different
    // folder.
    EXPECT_EQ(folder->folder(), u"/home/me/Dropbox/PELMORA"_s);
    EXPECT_EQ(QFileInfo(folder->filePath()).fileName(), u"PELMORA.pelmorasync"_s);
    SyncFolderPlace checking;
    // The override applies to this one call. The settings keep their own path, so a place can be
    // tried before it is saved.
    checking.folderOverride = u"/media/share"_s;
    const auto overridden
        = std::dynamic_pointer_cast<FolderSyncBackend>(buildSyncBackend(dropbox, {}, nullptr, {}, noSave, checking));
    ASSERT_TRUE(overridden);
    EXPECT_EQ(overridden->folder(), u"/media/share"_s);

    // A Files-app place: the bookmark, labelled with the folder's name or the row's.
    IdleChannel channel;
    SyncFolderPlace phone;
    phone.filesApp = true;
    // Only the address is handed over, so the channel has to outlive the backends that use it. It
    // does, as a local declared before them.
    phone.channel = &channel;
    // The row holds a path and no bookmark, and without pathBookmarks the path can't take the
    // bookmark's place.
    EXPECT_FALSE(buildSyncBackend(dropbox, {}, nullptr, {}, noSave, phone)) << "a path is no Files-app place";
    const auto picked = std::dynamic_pointer_cast<FilesAppSyncBackend>(
        buildSyncBackend(withSync(u"icloud"_s, textMap({ { "bookmark", " bm-1 " }, { "target", "file" } })), {},
            nullptr, {}, noSave, phone));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->bookmark(), u"bm-1"_s);
    EXPECT_EQ(picked->label(), u"iCloud Drive"_s);
    // The "target" entry decides this: "file" makes the bookmark stand for one file, and without
    // the entry, as in the next case, it stands for a folder.
    EXPECT_TRUE(picked->isFile());
    const auto named = std::dynamic_pointer_cast<FilesAppSyncBackend>(
        buildSyncBackend(withSync(u"icloud"_s, textMap({ { "bookmark", "bm-2" }, { "folder", "PELMORA" } })), {},
            nullptr, {}, noSave, phone));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->label(), u"PELMORA"_s);
    EXPECT_FALSE(named->isFile());

    // A desktop whose host bookmarks places by path: a row that holds only the folder's path keeps working.
    SyncFolderPlace desktop = phone;
    // The copy keeps filesApp and the channel, so this flag is the one difference. With it the
    // path "/home/me/Dropbox/PELMORA" can serve as a bookmark, while the bare name "Dropbox"
    // further down still can't.
    desktop.pathBookmarks = true;
    const auto stored
        = std::dynamic_pointer_cast<FilesAppSyncBackend>(buildSyncBackend(dropbox, {}, nullptr, {}, noSave, desktop));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->bookmark(), u"/home/me/Dropbox/PELMORA"_s);
    EXPECT_FALSE(stored->isFile());
    // With both entries present the bookmark is used; "Sync" is just the folder's name here.
    const auto file = std::dynamic_pointer_cast<FilesAppSyncBackend>(buildSyncBackend(
        withSync(u"dropbox"_s,
            textMap(
                { { "folder", "Sync" }, { "bookmark", "/home/me/Sync/PELMORA.pelmorasync" }, { "target", "file" } })),
        {}, nullptr, {}, noSave, desktop));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->bookmark(), u"/home/me/Sync/PELMORA.pelmorasync"_s);
    EXPECT_TRUE(file->isFile());
    EXPECT_FALSE(buildSyncBackend(
        withSync(u"dropbox"_s, textMap({ { "folder", "Dropbox" } })), {}, nullptr, {}, noSave, desktop))
        << "a name without a bookmark is no place";
    // The same file row where the host has no sync folder channel: the file in its folder, by path.
    const auto byPath = std::dynamic_pointer_cast<FolderSyncBackend>(buildSyncBackend(
        withSync(u"dropbox"_s, textMap({ { "folder", "/home/me/Sync/mine.pelmorasync" }, { "target", "file" } })), {},
        nullptr, {}, noSave));
    ASSERT_TRUE(byPath);
    // With the target "file", the last part of the path is the file's own name.
    // "/home/me/Sync/mine.pelmorasync" splits into the folder "/home/me/Sync" and the file
    // "mine.pelmorasync", which replaces the default name.
    EXPECT_EQ(byPath->folder(), u"/home/me/Sync"_s);
    EXPECT_EQ(byPath->filePath(), u"/home/me/Sync/mine.pelmorasync"_s);
}

TEST(CloudSyncDriver, readsTheNetworkStoragesFromSettingsAndSecrets)
{
    struct Case {
        const char* what;
        QString provider;
        SettingsTextMap config;
        // No value means that the set-up leaves the region open for the backend to work out.
        std::optional<QString> region;
        S3AddressingStyle addressing;
        QString folder;
    };
    const SecretMap keys { { u"secretAccessKey"_s, u"sk"_s } };
    // Starts from a complete S3 configuration, to which a row adds its own keys. The endpoint has
    // a space on each side, so every row also checks that it is trimmed.
    const auto base = [](std::initializer_list<std::pair<const char*, const char*>> more) {
        SettingsTextMap map
            = textMap({ { "endpoint", " https://e.example " }, { "bucket", "b" }, { "accessKeyId", "AK" } });
        for (const auto& [key, value] : more)
            map.insert(QString::fromUtf8(key), QString::fromUtf8(value));
        return map;
    };
    const Case cases[] = {
        { "R2 without a region", u"r2"_s, base({}), u"auto"_s, S3AddressingStyle::automatic, u""_s },
        { "R2 with a blank region", u"r2"_s, base({ { "region", "  " } }), u"auto"_s, S3AddressingStyle::automatic,
            u""_s },
        { "R2 with its own region", u"r2"_s, base({ { "region", " weur " } }), u"weur"_s, S3AddressingStyle::automatic,
            u""_s },
        { "Amazon without a region: the backend's rule", u"aws"_s, base({}), std::nullopt, S3AddressingStyle::automatic,
            u""_s },
        { "addressing by name, any case", u"minio"_s, base({ { "addressing", " PATH " }, { "folder", " /team/ " } }),
            std::nullopt, S3AddressingStyle::path, u"/team/"_s },
        { "virtual addressing", u"s3"_s, base({ { "addressing", "Virtual" } }), std::nullopt,
            S3AddressingStyle::virtualHost, u""_s },
        { "an unknown style is automatic", u"s3"_s, base({ { "addressing", "dns" } }), std::nullopt,
            S3AddressingStyle::automatic, u""_s },
    };
    // Names are trimmed and compared without case, so " PATH " selects the path style. The unknown
    // "dns" falls back to automatic and doesn't make the set-up fail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<S3SyncSetup> setup = s3SyncSetup(withSync(c.provider, c.config), keys);
        ASSERT_TRUE(setup);
        EXPECT_EQ(setup->endpoint, u"https://e.example"_s);
        EXPECT_EQ(setup->secretAccessKey, u"sk"_s);
        // Blank counts as missing: "  " gives "auto" for R2, just as no entry does, while " weur "
        // is trimmed and kept.
        EXPECT_EQ(setup->region, c.region);
        EXPECT_EQ(setup->addressing, c.addressing);
        // Trimming takes off the spaces and leaves the slashes: " /team/ " becomes "/team/".
        EXPECT_EQ(setup->folder, c.folder);
    }

    // Secrets are taken as typed: only an empty one is missing.
    const std::optional<WebDavSyncSetup> dav = webDavSyncSetup(
        withSync(u"webdav"_s, textMap({ { "url", " https://dav.example/PELMORA " }, { "username", " me " } })),
        { { u"password"_s, u" pass word "_s } });
    ASSERT_TRUE(dav);
    EXPECT_EQ(dav->url, u"https://dav.example/PELMORA"_s);
    EXPECT_EQ(dav->username, u"me"_s);
    // The spaces around and inside the password stay, because they may belong to it and a changed
    // password would be refused. The URL and the username above are trimmed.
    EXPECT_EQ(dav->password, u" pass word "_s);

    const SecretMap tokens { { u"access_token"_s, u"at"_s }, { u"refresh_token"_s, u"rt"_s } };
    const AppSettings drive = withSync(u"googledrive-direct"_s, textMap({ { "clientId", " id.apps " } }));
    const std::optional<GoogleDriveSyncSetup> withSecret
        = googleDriveSyncSetup(drive, { { u"clientSecret"_s, u"cs"_s } }, tokens);
    ASSERT_TRUE(withSecret);
    EXPECT_EQ(withSecret->clientId, u"id.apps"_s);
    EXPECT_EQ(withSecret->clientSecret, u"cs"_s);
    EXPECT_EQ(withSecret->tokens, tokens);
    // Unlike the password, a client secret made of spaces counts as none. As this secret is
    // optional, the set-up is still built, with no value in its place.
    const std::optional<GoogleDriveSyncSetup> blank
        = googleDriveSyncSetup(drive, { { u"clientSecret"_s, u"  "_s } }, tokens);
    ASSERT_TRUE(blank);
    EXPECT_FALSE(blank->clientSecret) << "a client without a secret";
}

TEST(CloudSyncDriver, tellsStoragePlacesApartByTheirIdentity)
{
    struct Case {
        const char* what;
        QString providerA;
        SettingsTextMap a;
        QString providerB;
        SettingsTextMap b;
        // Applies to both sides of a row, so a row compares two places on the same kind of host.
        bool filesApp;
        bool same;
    };
    const Case cases[] = {
        { "a WebDAV URL with a trailing slash and capitals", u"nextcloud"_s,
            textMap({ { "url", "https://cloud.example.com/dav/PELMORA" }, { "username", "me" } }), u"webdav"_s,
            textMap({ { "url", " HTTPS://Cloud.Example.com/dav/PELMORA// " }, { "username", "me" } }), false, true },
        { "another WebDAV user", u"webdav"_s, textMap({ { "url", "https://a.example" }, { "username", "me" } }),
            u"webdav"_s, textMap({ { "url", "https://a.example" }, { "username", "you" } }), false, false },
        { "an S3 folder with slashes", u"aws"_s,
            textMap({ { "endpoint", "https://s3.amazonaws.com/" }, { "bucket", "b" }, { "folder", "/sync/" } }),
            u"s3"_s, textMap({ { "endpoint", "https://S3.amazonaws.com" }, { "bucket", "b" }, { "folder", "sync" } }),
            false, true },
        { "another bucket", u"aws"_s, textMap({ { "endpoint", "https://s3.amazonaws.com" }, { "bucket", "a" } }),
            u"aws"_s, textMap({ { "endpoint", "https://s3.amazonaws.com" }, { "bucket", "B" } }), false, false },
        { "two folder rows on one folder", u"dropbox"_s, textMap({ { "folder", "/home/me/Sync" } }), u"folder"_s,
            textMap({ { "folder", "/home/me/Sync " } }), false, true },
        { "a folder and a WebDAV server", u"folder"_s, textMap({ { "folder", "x" } }), u"webdav"_s,
            textMap({ { "url", "x" } }), false, false },
        { "a Files-app place picked again as a file", u"icloud"_s, textMap({ { "bookmark", "bm" } }), u"icloud"_s,
            textMap({ { "bookmark", "bm" }, { "target", "file" } }), true, false },
        { "a Files-app place under another name", u"icloud"_s, textMap({ { "bookmark", "bm" }, { "folder", "A" } }),
            u"dropbox"_s, textMap({ { "bookmark", "bm" }, { "folder", "B" } }), true, true },
        { "another Google client", u"googledrive-direct"_s, textMap({ { "clientId", "one" } }), u"googledrive-direct"_s,
            textMap({ { "clientId", "two" } }), false, false },
    };
    // The kind of storage counts and not the provider row, so "nextcloud" can equal "webdav" and
    // "aws" can equal "s3". The host's capitals, outer spaces and trailing slashes make no
    // difference. A folder "x" and a WebDAV URL "x" still differ, because the kind is part of the
    // identity.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For a Files-app place the bookmark and the target count and the display name doesn't:
        // "A" and "B" on the bookmark "bm" are one place, but a folder and a file on it are two.
        EXPECT_EQ(
            syncStorageIdentity(c.providerA, c.a, c.filesApp) == syncStorageIdentity(c.providerB, c.b, c.filesApp),
            c.same);
    }
    EXPECT_EQ(
        syncStorageIdentity(u"webdav"_s, textMap({ { "url", "https://A.example/" }, { "username", " me " } }), false),
        u"webdav\nhttps://a.example\nme"_s);
    EXPECT_EQ(syncStorageIdentity(u"unknown"_s, textMap({ { "folder", "x" } }), false), u""_s);
}

TEST(CloudSyncDriver, opensASyncFileOnAWorkerThread)
{
    const Json document { { "version", 1 }, { "records", Json::object() } };
    // The sync file is sealed with the backup cipher, so encryptBackup() makes a valid input for
    // the sync reader.
    const QByteArray sealed = encryptBackup(document, u"correct horse"_s);
    EXPECT_EQ(waitForTask(openSyncFileOffThread(u"correct horse"_s, sealed)), document);
    try {
        // Differs from the right phrase by one capital letter. The exception arises off the
        // calling thread and still has to reach the caller who waits for the task, with its type
        // intact.
        waitForTask(openSyncFileOffThread(u"Correct horse"_s, sealed));
        ADD_FAILURE() << "another pass phrase opened the file";
    } catch (const BackupException& e) {
        EXPECT_EQ(e.kind(), BackupErrorKind::wrongPassphraseOrDamaged);
    }
}

TEST(CloudSyncDriver, rebuildsWhenTheGoogleRefreshTokenChanges)
{
    QTemporaryDir folder;
    Device laptop(u"Laptop (Linux)"_s);
    laptop.useFolder(folder.path());
    waitForTask(laptop.sync->start(true));
    // Engines are compared by identity here: a different one after settingsChanged() means that
    // the driver has rebuilt.
    const auto first = laptop.sync->engine();
    ASSERT_TRUE(first);

    // A save that keeps the configuration keeps the engine.
    waitForTask(laptop.sync->settingsChanged());
    EXPECT_EQ(laptop.sync->engine(), first);

    const SecretMap tokens { { u"access_token"_s, u"at"_s }, { u"refresh_token"_s, u"rt-1"_s } };
    // The storage in use is a folder, yet the new refresh token still leads to a rebuild: it is
    // compared whichever provider is chosen.
    waitForTask(laptop.secrets->write(u"pelmora.sync.oauth"_s, tokens));
    waitForTask(laptop.sync->settingsChanged());
    const auto second = laptop.sync->engine();
    EXPECT_NE(second, first);

    // A new access token alone is no new configuration; a new refresh token is.
    SecretMap renewed = tokens;
    // Access tokens are short-lived and get renewed in normal use. If each renewal counted as a
    // new configuration, the engine would be thrown away again and again.
    renewed.insert(u"access_token"_s, u"at-2"_s);
    waitForTask(laptop.secrets->write(u"pelmora.sync.oauth"_s, renewed));
    waitForTask(laptop.sync->settingsChanged());
    EXPECT_EQ(laptop.sync->engine(), second);
    renewed.insert(u"refresh_token"_s, u"rt-2"_s);
    // The write has to be finished before settingsChanged(), which compares the secrets as they
    // are stored at that moment.
    waitForTask(laptop.secrets->write(u"pelmora.sync.oauth"_s, renewed));
    waitForTask(laptop.sync->settingsChanged());
    EXPECT_NE(laptop.sync->engine(), second);
    laptop.sync->stop();
}

TEST(CloudSyncDriver, turningOffForgetsTheStorageAndStartsTheNextJoinAfresh)
{
    QTemporaryDir folder;
    Device laptop(u"Laptop (Linux)"_s);
    laptop.useFolder(folder.path());
    // A folder needs no tokens; they are stored here so that the test can see turnOff() remove
    // them too.
    waitForTask(laptop.secrets->write(u"pelmora.sync.oauth"_s, SecretMap { { u"access_token"_s, u"at"_s } }));
    waitForTask(laptop.sync->start(true));
    ASSERT_TRUE(waitForTask(laptop.sync->syncNow()));
    const QString statePath = QDir(laptop.data.path()).filePath(u"sync-state.json"_s);
    // Makes sure that there is a state file to clear, so that the check for an empty object below
    // has a meaning.
    ASSERT_TRUE(QFileInfo::exists(statePath));

    waitForTask(laptop.sync->turnOff());
    EXPECT_FALSE(laptop.sync->hasEngine());
    EXPECT_FALSE(waitForTask(laptop.secrets->read(u"pelmora.sync"_s)));
    EXPECT_FALSE(waitForTask(laptop.secrets->read(u"pelmora.sync.oauth"_s)));
    QFile state(statePath);
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    // The file stays but holds an empty object. With the old sync state gone, a later join can't
    // mistake records of the former storage for ones it has already dealt with.
    EXPECT_EQ(Json::parse(state.readAll().toStdString()), Json::object());
    // turnOff() saves through the driver's own callback, which writes into this same settings
    // object.
    EXPECT_FALSE(laptop.settings->syncProviderId);
    EXPECT_TRUE(laptop.settings->syncConfig.isEmpty());
    // With the provider gone as well, another look at the settings ends in off and not in the
    // error for a half-finished set-up.
    waitForTask(laptop.sync->settingsChanged());
    EXPECT_EQ(laptop.sync->status().phase, CloudSyncPhase::off);
    EXPECT_TRUE(QFileInfo::exists(QDir(folder.path()).filePath(u"PELMORA.pelmorasync"_s)))
        << "the sync file stays for the other devices";
}

TEST(CloudSyncDriver, previewsAJoinOfAnotherFolderWithoutTouchingIt)
{
    QTemporaryDir shared;
    Device laptop(u"Laptop (Linux)"_s);
    laptop.useFolder(shared.path());
    waitForTask(laptop.posts->upsert(scheduledPost(u"from-laptop"_s)));
    waitForTask(laptop.sync->start(true));
    // Puts the laptop's post into the shared file, which is what the desktop will find there.
    ASSERT_TRUE(waitForTask(laptop.sync->syncNow()));

    // The desktop syncs with a folder of its own and previews joining the laptop's.
    QTemporaryDir own;
    Device desktop(u"Desktop (Linux)"_s);
    desktop.useFolder(own.path());
    waitForTask(desktop.posts->upsert(scheduledPost(u"from-desktop"_s)));
    waitForTask(desktop.sync->start(true));
    ASSERT_TRUE(waitForTask(desktop.sync->syncNow()));
    const QString sharedFile = QDir(shared.path()).filePath(u"PELMORA.pelmorasync"_s);
    const QString stateFile = QDir(desktop.data.path()).filePath(u"sync-state.json"_s);
    const auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Both snapshots are taken after the last syncNow() and before the planner exists, so a write
    // made by the preview would show up as a difference.
    const QByteArray sharedBefore = bytesOf(sharedFile);
    const QByteArray stateBefore = bytesOf(stateFile);

    SyncJoinPlanner planner = waitForTask(
        desktop.sync->joinPlanner(std::make_shared<FolderSyncBackend>(shared.path()), u"the same pass phrase"_s));
    // The planner works with an engine of its own on the laptop's folder, while the desktop's
    // running engine stays tied to its own folder.
    EXPECT_NE(planner.engine, desktop.sync->engine());
    // Without a seed the preview covers both directions: the laptop's post would be received and
    // the desktop's sent.
    const SyncPreview preview = waitForTask(planner.preview(std::nullopt));
    // Records are listed by kind and id, so the post "from-laptop" appears as "post:from-laptop".
    EXPECT_TRUE(preview.received.contains(u"post:from-laptop"_s));
    EXPECT_TRUE(preview.sent.contains(u"post:from-desktop"_s));
    EXPECT_EQ(preview.fromDevices, QStringList { u"Laptop (Linux)"_s });
    // The headline counts the one post received and names the device it comes from; the post to be
    // sent isn't in it.
    EXPECT_EQ(describeJoinPreview(preview, false).headline, u"This device gets 1 post from Laptop (Linux)."_s);
    // The same planner can be asked again with another choice, so the person can compare the
    // outcomes before joining.
    const SyncPreview mine = waitForTask(planner.preview(SyncSeed::thisDevice));
    EXPECT_EQ(mine.seed, SyncSeed::thisDevice);

    // Checked after both previews: neither the shared file nor this device's own sync state may
    // change, or a join that the person calls off would leave traces.
    EXPECT_EQ(bytesOf(sharedFile), sharedBefore);
    EXPECT_EQ(bytesOf(stateFile), stateBefore);
    // The preview listed this post as received, but nothing has been stored yet.
    EXPECT_FALSE(waitForTask(desktop.posts->get(u"from-laptop"_s)));
}
