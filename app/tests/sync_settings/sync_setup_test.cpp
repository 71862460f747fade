// The Sync section and the sync set-up through their controllers, without a display: the form's checks
// and the configuration it writes, the status texts, and whole set-ups over data folders of their own with
// the secrets in the real keychain: a first device sets sync up to a folder or to a WebDAV server on this
// machine with a generated code, a second device joins with the code typed in small letters and finds the
// first device's accounts and drafts; a wrong code and a storage that refuses writes change nothing here.
#include "ui/settings/sync_section.h"
#include "ui/settings/sync_setup.h"
#include "ui/shell/opened_sync_file.h"
#include "ui/shell/sync_setup_request.h"

#include "auth/oauth2.h"
#include "http/pelmora_http.h"
#include "platform/app_storage.h"
#include "platform/host_channels.h"
#include "platform/secure_secret_store.h"
#include "state/app_services.h"
#include "state/built_features.h"
#include "state/settings_notifier.h"
#include "state/sync_setup/sync_setup_operation.h"
#include "storage/storage_worker.h"
#include "sync/sync_document.h"
#include "sync/sync_engine.h"

#include "open_workspace.h"
#include "prefixed_keychain.h"
#include "sync_folder_channel.h"
#include "wait_for.h"
#include "webdav_peer.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::drainEvents;
using testing::waitForTask;
using testing::waitUntil;

// Throws on an unknown id, so a mistyped one fails the test with a message instead of
// dereferencing null. The reference points into the provider table, and formFor() stores its
// address in the form.
const SyncProvider& row(const QString& id)
{
    const SyncProvider* found = syncProviderById(id);
    if (!found)
        throw std::logic_error("no such provider");
    return *found;
}

// The defaults are a long enough passphrase and a ticked confirmation, so a case that gives only
// field texts is judged by those texts alone. The cases about the passphrase or the tick override
// the defaults and supply complete fields instead.
SyncSetupForm formFor(const QString& id, std::initializer_list<std::pair<QString, QString>> texts,
    QString passphrase = u"a passphrase of some length"_s, bool writtenDown = true)
{
    SyncSetupForm form;
    form.provider = &row(id);
    for (const auto& [key, value] : texts)
        form.texts.insert(key, value);
    form.passphrase = std::move(passphrase);
    form.writtenDown = writtenDown;
    return form;
}

// The check gives one message at a time, for the first thing missing, and nullopt for a complete
// form. That makes the order of the checks part of what is tested: a form without a provider is
// told to choose a storage, whatever else it lacks.
TEST(SyncSetupForm, TheFirstMissingThingIsSaidAndACompleteFormPasses)
{
    struct Case {
        const char* what;
        SyncSetupForm form;
        std::optional<QString> message;
    };
    SyncSetupForm none;
    SyncSetupForm folder = formFor(u"folder"_s, {});
    SyncSetupForm chosenFolder = folder;
    chosenFolder.folder = u"/home/me/Dropbox/PELMORA"_s;
    // Several cases sit in pairs on either side of a limit. Nine characters of passphrase are
    // refused and ten pass; plain http is refused for dav.example.com and passes for 127.0.0.1.
    // Blanks differ by kind: three spaces count as a WebDAV password, because a server may accept
    // them, while an S3 secret of two spaces counts as not filled in.
    const QList<Case> cases {
        { "no storage", none, u"Choose where the sync file goes."_s },
        { "folder not chosen", folder, u"Choose a folder for the sync file."_s },
        { "folder chosen", chosenFolder, std::nullopt },
        { "webdav example left in",
            formFor(u"nextcloud"_s,
                { { u"url"_s, u"https://<your server>/remote.php/dav/files/<user>/PELMORA"_s },
                    { u"username"_s, u"me"_s }, { u"password"_s, u"pw"_s } }),
            u"Fill in the WebDAV address (replace the <parts>)."_s },
        { "webdav without scheme",
            formFor(u"webdav"_s,
                { { u"url"_s, u"dav.example.com/PELMORA"_s }, { u"username"_s, u"me"_s }, { u"password"_s, u"pw"_s } }),
            u"Fill in the WebDAV address (replace the <parts>)."_s },
        { "webdav over plain http to another host",
            formFor(u"webdav"_s,
                { { u"url"_s, u"http://dav.example.com/PELMORA"_s }, { u"username"_s, u"me"_s },
                    { u"password"_s, u"pw"_s } }),
            u"\"WebDAV folder address\" must start with https:// (dav.example.com would receive your password "
            u"unencrypted); plain http is only for this computer's own addresses such as localhost."_s },
        { "webdav over plain http on this computer",
            formFor(u"webdav"_s,
                { { u"url"_s, u"http://127.0.0.1:8080/PELMORA"_s }, { u"username"_s, u"me"_s },
                    { u"password"_s, u"pw"_s } }),
            std::nullopt },
        { "s3 over plain http to another host",
            formFor(u"s3"_s,
                { { u"endpoint"_s, u"http://minio.example.com:9000"_s }, { u"bucket"_s, u"b"_s },
                    { u"accessKeyId"_s, u"AK"_s }, { u"secretAccessKey"_s, u"SK"_s } }),
            u"\"Endpoint\" must start with https:// (minio.example.com would receive your password unencrypted); "
            u"plain http is only for this computer's own addresses such as localhost."_s },
        { "webdav password of spaces is a password",
            formFor(u"webdav"_s,
                { { u"url"_s, u"https://dav.example.com/PELMORA"_s }, { u"username"_s, u"me"_s },
                    { u"password"_s, u"   "_s } }),
            std::nullopt },
        { "webdav without password",
            formFor(u"webdav"_s, { { u"url"_s, u"https://dav.example.com/PELMORA"_s }, { u"username"_s, u"me"_s } }),
            u"Fill in the username and password."_s },
        { "s3 secret of spaces is none",
            formFor(u"s3"_s,
                { { u"endpoint"_s, u"https://s3.example.com"_s }, { u"bucket"_s, u"b"_s },
                    { u"accessKeyId"_s, u"AK"_s }, { u"secretAccessKey"_s, u"  "_s } }),
            u"Fill in the bucket and the access key with its secret."_s },
        { "s3 endpoint not an address",
            formFor(u"s3"_s,
                { { u"endpoint"_s, u"not an address"_s }, { u"bucket"_s, u"b"_s }, { u"accessKeyId"_s, u"AK"_s },
                    { u"secretAccessKey"_s, u"SK"_s } }),
            u"Fill in the endpoint (replace the <parts>)."_s },
        { "google without secret",
            formFor(u"googledrive-direct"_s, { { u"clientId"_s, u"123-abc.apps.googleusercontent.com"_s } }),
            u"Paste the Client ID and Client secret of your Google Cloud \"Desktop app\" client."_s },
        { "google id of another kind",
            formFor(u"googledrive-direct"_s, { { u"clientId"_s, u"123-abc"_s }, { u"clientSecret"_s, u"s"_s } }),
            u"That does not look like a Google Client ID (it ends in .apps.googleusercontent.com)."_s },
        { "pass phrase of 9 characters",
            formFor(u"webdav"_s,
                { { u"url"_s, u"https://dav.example.com/PELMORA"_s }, { u"username"_s, u"me"_s },
                    { u"password"_s, u"pw"_s } },
                u"123456789"_s),
            u"The passphrase needs at least 10 characters."_s },
        { "pass phrase of 10 characters",
            formFor(u"webdav"_s,
                { { u"url"_s, u"https://dav.example.com/PELMORA"_s }, { u"username"_s, u"me"_s },
                    { u"password"_s, u"pw"_s } },
                u"1234567890"_s),
            std::nullopt },
        { "not written down",
            formFor(u"webdav"_s,
                { { u"url"_s, u"https://dav.example.com/PELMORA"_s }, { u"username"_s, u"me"_s },
                    { u"password"_s, u"pw"_s } },
                u"1234567890"_s, false),
            u"Confirm that you wrote the passphrase down."_s },
    };
    // EXPECT rather than ASSERT, so one wrong message does not hide the cases after it; the name
    // printed tells which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(syncSetupMissing(c.form), c.message) << c.what;
}

TEST(SyncSetupForm, ThePlainPartLeavesOutEmptyOptionalsAndTheSecretsKeepWhatWasTyped)
{
    // Carries one example of each treatment. The endpoint loses its outer spaces, the region of
    // two blanks and the empty folder are left out, and the secret key " SK " becomes "SK". The
    // passphrase alone keeps its spaces, since trimming it would give a different passphrase from
    // the one typed.
    SyncSetupForm s3 = formFor(u"s3"_s,
        { { u"endpoint"_s, u" https://s3.example.com "_s }, { u"region"_s, u"  "_s }, { u"bucket"_s, u"b"_s },
            { u"folder"_s, u""_s }, { u"accessKeyId"_s, u"AK"_s }, { u"secretAccessKey"_s, u" SK "_s } },
        u" spaced pass phrase "_s);
    const SettingsTextMap config = syncSetupConfig(s3);
    // Compares ordered lists, so the order of the keys counts as well as their presence. The
    // absence of secretAccessKey matters most: this map goes into the settings, while secrets
    // belong in the keychain.
    EXPECT_EQ(config.keys(), (QStringList { u"endpoint"_s, u"bucket"_s, u"accessKeyId"_s }));
    EXPECT_EQ(config.value(u"endpoint"_s), u"https://s3.example.com"_s);
    const SecretMap secrets = syncSetupSecrets(s3);
    EXPECT_EQ(secrets.value(u"passphrase"_s), u" spaced pass phrase "_s);
    EXPECT_EQ(secrets.value(u"secretAccessKey"_s), u"SK"_s);

    // A WebDAV password is kept exactly as typed, unlike the S3 secret above. The text left under
    // secretAccessKey imitates a form that was first filled in for another kind of storage: it
    // must reach neither the plain part nor the secrets of this one.
    SyncSetupForm dav = formFor(u"webdav"_s,
        { { u"url"_s, u"https://dav.example.com/PELMORA"_s }, { u"username"_s, u"me"_s }, { u"password"_s, u" pw "_s },
            { u"secretAccessKey"_s, u"not for this kind"_s } });
    EXPECT_EQ(syncSetupConfig(dav).keys(), (QStringList { u"url"_s, u"username"_s }));
    const SecretMap davSecrets = syncSetupSecrets(dav);
    EXPECT_EQ(davSecrets.value(u"password"_s), u" pw "_s);
    EXPECT_FALSE(davSecrets.contains(u"secretAccessKey"_s));
}

TEST(SyncSectionTexts, TheStatusSaysThePhaseAndThePlaceFollowsTheKind)
{
    // These flags give times such as "3:04 PM". One status object is carried through the whole
    // test and changed a field at a time, so each expectation also depends on the fields set
    // before it.
    const TimeFormatting twelve { false, false };
    CloudSyncStatus status;
    EXPECT_EQ(syncStatusText(status, twelve), u"Starting\u2026"_s);
    status.phase = CloudSyncPhase::syncing;
    EXPECT_EQ(syncStatusText(status, twelve), u"Syncing\u2026"_s);
    status.phase = CloudSyncPhase::ok;
    // Without a time of the last sync there is nothing to call up to date, so the text is just
    // "On." until lastSyncAt is set.
    EXPECT_EQ(syncStatusText(status, twelve), u"On."_s);
    status.lastSyncAt = DateTime::local(2026, 12, 15, 15, 4);
    EXPECT_EQ(syncStatusText(status, twelve), u"Up to date (synced at 3:04 PM)."_s);
    status.phase = CloudSyncPhase::error;
    EXPECT_EQ(syncStatusText(status, twelve), u"Sync failed."_s);
    // The engine's own message replaces the general "Sync failed." rather than being added to it.
    status.error = u"The server refused the write."_s;
    EXPECT_EQ(syncStatusText(status, twelve), u"The server refused the write."_s);
    // The sentence about waiting posts follows the text of the phase, whichever that is: here it
    // stands after an error, and further down after the time of the last sync.
    status.postsWaiting = 2;
    EXPECT_EQ(syncStatusText(status, twelve),
        u"The server refused the write. 2 scheduled posts wait until the sync file can be checked, so that only one "
        u"device publishes each."_s);
    status.postsWaiting = 1;
    // The error text is still set from before, yet the phase decides: with ok the section shows
    // the time of the last sync and leaves the old error out.
    status.phase = CloudSyncPhase::ok;
    EXPECT_EQ(syncStatusText(status, twelve),
        u"Up to date (synced at 3:04 PM). A scheduled post waits until the sync file can be checked, so that only one "
        u"device publishes it."_s);
    status.postsWaiting = 0;
    status.plainWrites = true;
    EXPECT_EQ(syncStatusText(status, twelve),
        u"Up to date (synced at 3:04 PM). This store does not refuse a write that crosses another device's, so two "
        u"devices changing something at the same moment may overwrite each other."_s);
    status.plainWrites = false;
    status.phase = CloudSyncPhase::error;

    // Holds the keys of several kinds at once, so what comes out shows which one a row's kind
    // reads: Dropbox the folder, Koofr the url, Wasabi the bucket with the host of the endpoint.
    // The scheme and the closing slash of the endpoint are dropped.
    SettingsTextMap config;
    config.insert(u"folder"_s, u"/home/me/Dropbox/PELMORA"_s);
    config.insert(u"url"_s, u"https://dav.example.com/PELMORA"_s);
    config.insert(u"endpoint"_s, u"https://s3.eu.example.com/"_s);
    config.insert(u"bucket"_s, u"mine"_s);
    EXPECT_EQ(syncPlaceText(&row(u"dropbox"_s), config), u"/home/me/Dropbox/PELMORA"_s);
    EXPECT_EQ(syncPlaceText(&row(u"koofr"_s), config), u"https://dav.example.com/PELMORA"_s);
    EXPECT_EQ(syncPlaceText(&row(u"wasabi"_s), config), u"mine at s3.eu.example.com"_s);
    EXPECT_EQ(syncPlaceText(&row(u"googledrive-direct"_s), config), u"The PELMORA Sync folder in your Google Drive"_s);
    EXPECT_EQ(syncPlaceText(nullptr, config), QString());
    // An endpoint that does not parse has no host, so the line ends after "at " and the bucket is
    // still shown.
    config.insert(u"endpoint"_s, u"::not parsed::"_s);
    EXPECT_EQ(syncPlaceText(&row(u"s3"_s), config), u"mine at "_s);
    EXPECT_EQ(syncingTitle(nullptr), u"Syncing with your storage"_s);
    EXPECT_EQ(syncingTitle(&row(u"koofr"_s)), u"Syncing with Koofr"_s);
}

TEST(SyncSectionTexts, OtherDevicesLeaveThisOneOutNewestFirstNamedByLabelOrPlatform)
{
    // This device has the latest time of all, 16:00, and is still missing from the lines because
    // its key equals deviceId. The other two were added oldest first and come out newest first.
    // The empty label of "old" makes its platform, Android, stand in for a name.
    CloudSyncStatus status;
    status.deviceId = u"me"_s;
    status.devices.insert(u"me"_s, { u"this one"_s, u"Linux"_s, u"1.4.4"_s, DateTime::local(2026, 12, 15, 16, 0) });
    status.devices.insert(u"old"_s, { u""_s, u"Android"_s, u"1.4.2"_s, DateTime::local(2026, 12, 1, 9, 5) });
    status.devices.insert(
        u"new"_s, { u"studio (macOS)"_s, u"macOS"_s, u"1.4.4"_s, DateTime::local(2026, 12, 15, 15, 4) });
    EXPECT_EQ(otherSyncDeviceLines(status, false),
        (QStringList { u"studio (macOS) \u00B7 PELMORA 1.4.4 \u00B7 last seen Dec 15, 2026 3:04 PM"_s,
            u"Android \u00B7 PELMORA 1.4.2 \u00B7 last seen Dec 1, 2026 9:05 AM"_s }));
    // With this device's own entry as the only one, there are no lines at all.
    status.devices = {};
    status.devices.insert(u"me"_s, { u"this one"_s, u"Linux"_s, u"1.4.4"_s, DateTime::local(2026, 12, 15, 16, 0) });
    EXPECT_TRUE(otherSyncDeviceLines(status, false).isEmpty());
}

TEST(SyncSetupList, AKindGivenShowsOnlyItsGroupAndTheDesktopOffersNoPhoneOnlyWording)
{
    // No kind given means the full list. A group without rows would show a heading over nothing,
    // and a row of another kind under it would be missed by the filter by kind below.
    const auto all = syncProviderGroups(std::nullopt);
    for (const SyncProviderGroup& group : all) {
        EXPECT_FALSE(group.rows.isEmpty());
        EXPECT_FALSE(group.description.contains(u"Files app"_s)) << group.title.toStdString();
        EXPECT_FALSE(group.title.contains(u"Files app"_s));
        for (const SyncProvider* r : group.rows)
            EXPECT_EQ(r->kind, group.kind);
    }
    const auto folders = syncProviderGroups(SyncBackendKind::folder);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders.first().description, u"Then pick the folder that holds the sync file, or where it should go."_s);
    EXPECT_EQ(folders.first().rows.first()->id, u"onedrive"_s);
    // A kind this build cannot reach is not offered at all.
    for (SyncBackendKind kind : { SyncBackendKind::googleDrive, SyncBackendKind::webdav, SyncBackendKind::s3 })
        EXPECT_EQ(syncProviderGroups(kind).isEmpty(), !syncKindReachable(kind));
    // The Files-app steps ("tap Browse") are the iPhone's; a desktop reads each row's own help.
    for (const SyncProvider& row : syncProviders()) {
        // Both flags are false for a desktop. The hints are checked for every provider, not just
        // for the groups listed above, because rows of a kind this build leaves out could show up
        // later with phone wording.
        EXPECT_EQ(phoneWordsIn(row.hintFor(false, false)), QStringList()) << row.id.toStdString();
        EXPECT_FALSE(row.hintFor(false, false).contains(u"Files app"_s)) << row.id.toStdString();
    }
}

/// A platform whose browser cannot come back to a loopback address; the browser is never opened.
class NoLoopbackBroker final : public AuthBroker {
public:
    // Gives a redirect with an app scheme whatever the arguments ask for. The sign-in has to
    // notice from this answer that no loopback address is to be had.
    QUrl chooseRedirectUri(bool, bool, const std::optional<QUrl>&) override
    {
        return QUrl(u"com.example.pelmora:/oauth"_s);
    }
    QCoro::Task<QUrl> authorize(QUrl, QUrl, std::chrono::milliseconds) override
    {
        // Counts calls instead of failing on them, so the test can state afterwards that none was
        // made.
        ++opened;
        co_return QUrl();
    }
    int opened = 0;
};

TEST(GoogleDriveSignIn, WithoutALoopbackRedirectItSaysSoAndOpensNoBrowser)
{
    auto broker = std::make_shared<NoLoopbackBroker>();
    // The failure is expected as a SyncBackendException; an exception of another type leaves the
    // block and fails the test. It must not be retryable, as another attempt would get the same
    // redirect from the same platform.
    try {
        (void)waitForTask(signInToGoogleDrive(
            std::make_shared<PelmoraHttp>(), broker, u"1-a.apps.googleusercontent.com"_s, u"secret"_s));
        ADD_FAILURE() << "the sign-in went on";
    } catch (const SyncBackendException& e) {
        EXPECT_EQ(e.message(), u"Google sign-in is not available on this device."_s);
        EXPECT_FALSE(e.retryable());
    }
    // The refusal has to come between choosing the redirect and authorizing. Otherwise the person
    // would sign in on a page that has no way back to the application.
    EXPECT_EQ(broker->opened, 0);
}

// Varies only the id and the name; the platform and the creation time are fixed. The join tests
// count accounts by their ids, so each id used in a test has to be different.
ConnectedAccount account(QString id, QString name)
{
    ConnectedAccount a;
    a.id = std::move(id);
    a.platformId = u"mastodon"_s;
    a.displayName = std::move(name);
    a.createdAt = DateTime::utc(2026, 1, 1);
    return a;
}

// One simulated installation: a data folder, a keychain and the services over them. Members are
// destroyed in reverse order, so the services let go of their files before QTemporaryDir deletes
// the folder. Keep `data` first.
struct Device {
    QTemporaryDir data;
    std::shared_ptr<SecretStore> keychain;
    std::shared_ptr<AppServices> services;

    QString file(const QString& name) const { return data.filePath(name); }
    bool exists(const QString& name) const { return QFile::exists(file(name)); }
    // Gives empty bytes for a missing file as well as for an empty one. That suits comparisons of
    // before and after; a test that needs to know whether the file is there uses exists().
    QByteArray read(const QString& name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Plays two devices in one process. The application state holds one open workspace at a time, so
// start() makes a device the current one, and settings(), dialog(), seed(), join() and passDone()
// all speak of whichever was started last. The two devices share just the storage under test; data
// folders and keychain prefixes are their own.
class SyncSetupFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These tests write to a real keyring, so they run only where the wrapper script has
        // announced one through this variable. Anywhere else they are skipped before anything is
        // written.
        if (qgetenv("PELMORA_KEYCHAIN_TEST_BUS") != "keyring")
            GTEST_SKIP() << "Runs only under run_with_keyring.sh keyring.";
        ASSERT_TRUE(syncFolder.isValid());
    }
    void TearDown() override
    {
        // The workspace closes before the services are disposed, so the stores built over them go
        // first. The events drained in between let deletions that were put off take place.
        testing::openWorkspace(nullptr);
        drainEvents();
        for (Device* d : { &first, &second })
            if (d->services)
                d->services->dispose();
        // One wait is not enough: a finished storage job can resume a coroutine in the event loop,
        // and that coroutine can queue another job. Waiting and draining take turns until no
        // storage thread is active, so that no job outlives the data folders.
        do {
            storageThreadPool()->waitForDone();
            drainEvents();
        } while (storageThreadPool()->activeThreadCount() > 0);
    }

    /// Starts a device over its own data folder and makes it current; cloud sync runs as at start-up.
    void start(Device& device, const QString& keyPrefix)
    {
        // Closes the other device's workspace without disposing its services. Its Device keeps
        // them, so a test can still ask for its accounts or its keychain after this one has taken
        // over.
        testing::openWorkspace(nullptr);
        drainEvents();
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(device.data.path()));
        // The prefix is what makes two keychains out of one keyring: "pelmora.sync" is stored as
        // "first.pelmora.sync" for one device and as "second.pelmora.sync" for the other. Without
        // it the second device would find the first one's passphrase and count as set up.
        device.keychain = std::make_shared<SecureSecretStore>(std::make_shared<testing::PrefixedKeychain>(keyPrefix));
        // Entries left by an earlier run of the same keyring would make this device configured.
        waitForTask(device.keychain->delete_(u"pelmora.sync"_s));
        waitForTask(device.keychain->delete_(u"pelmora.sync.oauth"_s));
        options.keychain = device.keychain;
        device.services = waitForTask(AppServices::create(false, options));
        testing::openWorkspace(device.services);
        waitForTask(device.services->startCloudSync());
    }
    void use(Device& device)
    {
        testing::openWorkspace(device.services);
        drainEvents();
    }
    // Reads from the workspace open now, so after start(second) it gives the second device's
    // settings. The reference belongs to that workspace's notifier and must not be kept across a
    // start().
    const AppSettings& settings() const { return testing::openedWorkspace().settings->settings(); }

    // Makes the controller the way the window does, over the stores of the workspace open now, and
    // returns once it has loaded. Loading runs in the event loop and brings in a stored
    // configuration with its secrets; a test that looked at the form sooner could see it still
    // empty. Make a new dialog after changing the device.
    std::unique_ptr<SyncSetupController> dialog(const QString& kind = {})
    {
        auto c = std::make_unique<SyncSetupController>();
        c->setSettings(testing::openedWorkspace().settings);
        c->setOperations(testing::openedWorkspace().syncSetup);
        if (!kind.isEmpty())
            c->setKindName(kind);
        EXPECT_TRUE(waitUntil([&] { return c->loaded(); }));
        return c;
    }
    static void typeInto(SyncSetupController& c, const QString& chars)
    {
        // Reads the field again before each letter, because the controller may have changed the
        // text by adding a dash or a capital. The first argument is the cursor position after the
        // new letter: with "ab" in the field, typing "c" passes 3 and "abc".
        for (QChar ch : chars) {
            const QString now = c.passphrase();
            c.editPassphrase(int(now.size()) + 1, now + ch);
        }
    }
    // The WebDAV row has to be picked before this, as its three texts belong to the form of that
    // row.
    static void fill(SyncSetupController& c, const testing::WebDavPeer& peer)
    {
        c.setText(u"url"_s, peer.davUrl());
        c.setText(u"username"_s, testing::WebDavPeer::user());
        c.setText(u"password"_s, peer.password());
    }

    /// Sets sync up on the current device with a generated code, which it gives.
    QString setUpFirst(const std::function<void(SyncSetupController&)>& where)
    {
        // Runs the whole set-up as a person would: `where` picks the storage and the place, then a
        // code is generated, ticked as written down and connected. The storage must not hold a
        // sync file yet. If it did, the join question would come up with nobody to answer it, and
        // the wait for connectTask() would not end.
        auto c = dialog();
        QSignalSpy toasts(c.get(), &SyncSetupController::toastRequested);
        where(*c);
        c->generate();
        // The form is refused without this tick, even for a generated code.
        c->setWrittenDown(true);
        // Taken from the field before connecting, in the form with capitals and dashes. Tests
        // compare it with what the keychain holds and type it on the second device.
        const QString code = c->passphrase();
        waitForTask(c->connectTask());
        EXPECT_EQ(c->error(), QString());
        EXPECT_FALSE(c->busy());
        EXPECT_EQ(toasts.size(), 1);
        if (!toasts.isEmpty()) {
            EXPECT_EQ(toasts.first().first().toString(), u"Sync is on: the sync file was created"_s);
        }
        return code;
    }
    /// Seeds the current device with two accounts and a draft.
    void seed()
    {
        // Two accounts and one draft are the numbers the tests count on later: a device that
        // joined holds 2 accounts and 1 post, and the join question compares the 2 with the
        // accounts of the joining device.
        const auto services = testing::openedWorkspace().services;
        waitForTask(services->accounts()->upsert(account(u"m1"_s, u"Me on Mastodon"_s)));
        waitForTask(services->accounts()->upsert(account(u"m2"_s, u"Work on Mastodon"_s)));
        Post draft;
        draft.id = u"p1"_s;
        draft.text = u"a draft from the first device"_s;
        draft.createdAt = draft.updatedAt = DateTime::local(2026, 12, 1);
        waitForTask(services->posts()->upsert(std::make_shared<const Post>(draft)));
    }
    // Asks for the time as well as the phase, because a status can be ok with no sync behind it
    // yet. It looks at the workspace open now, which must be there, as the services are used
    // without a check.
    bool passDone() const
    {
        const auto& sync = testing::openedWorkspace().services->cloudSync();
        return sync->status().phase == CloudSyncPhase::ok && sync->status().lastSyncAt.has_value();
    }
    /// Joins from the current (fresh) device with the code typed in small letters without dashes.
    void join(SyncSetupController& c, const QString& code)
    {
        // A code copied by hand from another screen loses its capitals and dashes. The controller
        // puts them back while the letters arrive, and what it holds at the end has to equal the
        // first device's code exactly, since the sync file opens with that text.
        typeInto(c, code.toLower().remove(u'-'));
        EXPECT_EQ(c.passphrase(), code) << "the field shows the code in capitals with dashes";
        c.setWrittenDown(true);
    }

    QTemporaryDir syncFolder;
    Device first;
    Device second;
};

TEST_F(SyncSetupFlowTest, ASecondDeviceJoinsTheFolderOfTheFirstAndFindsItsAccountsAndDrafts)
{
    start(first, u"first."_s);
    seed();
    const QString code = setUpFirst([&](SyncSetupController& c) {
        c.pick(u"folder"_s);
        c.chooseFolder(QUrl::fromLocalFile(syncFolder.path()));
        // The controller stores the cleaned path, so the expectation cleans it too. Without that,
        // a temporary path with a doubled slash or a dot in it would fail the comparison.
        EXPECT_EQ(c.folderText(), u"Folder: "_s + QDir::cleanPath(syncFolder.path()));
    });
    EXPECT_EQ(settings().syncProviderId, u"folder"_s);
    EXPECT_EQ(settings().syncConfig.value(u"folder"_s), QDir::cleanPath(syncFolder.path()));
    // The passphrase is in the keychain in the same form the dialog showed. A folder needs no
    // sign-in, so the separate entry for that has to be missing, not merely empty.
    EXPECT_EQ(waitForTask(first.keychain->read(u"pelmora.sync"_s)).value_or(SecretMap()).value(u"passphrase"_s), code);
    EXPECT_FALSE(waitForTask(first.keychain->read(u"pelmora.sync.oauth"_s)).has_value());
    ASSERT_TRUE(waitUntil([&] { return passDone(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(QFile::exists(syncFolder.filePath(syncFileName)));
    QFile settingsFile(first.file(u"settings.json"_s));
    ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
    // Searches the raw bytes rather than one known key, so the code is found wherever in the
    // settings it might have been written.
    EXPECT_FALSE(settingsFile.readAll().contains(code.toUtf8())) << "the code stays in the keychain";

    start(second, u"second."_s);
    // Naming a kind changes the wording from choosing a storage to finding the file that other
    // devices use already.
    auto c = dialog(u"folder"_s);
    EXPECT_EQ(c->title(), u"Where is your sync file?"_s);
    EXPECT_EQ(c->listLine(), u"Pick the storage your other devices use."_s);
    c->pick(u"folder"_s);
    c->chooseFolder(QUrl::fromLocalFile(syncFolder.path()));
    join(*c, code);
    QSignalSpy toasts(c.get(), &SyncSetupController::toastRequested);
    // Started but not waited for. The coroutine reads the sync file and then stops at the join
    // question, while waitUntil() keeps the event loop turning. Waiting for the task at this point
    // would hang, as answerJoin() comes later in this same function. Once answered, the task is
    // moved into waitForTask(), which sees it through to its end.
    QCoro::Task<void> run = c->connectTask();
    ASSERT_TRUE(waitUntil([&] { return !c->joinQuestion().isEmpty(); }, std::chrono::seconds(60)))
        << c->error().toStdString();
    const QVariantMap question = c->joinQuestion();
    EXPECT_FALSE(question.value(u"headline"_s).toString().isEmpty());
    EXPECT_EQ(question.value(u"swapLabel"_s).toString(), u"Use this device's setup instead"_s)
        << "the file has more accounts, so its setup wins";
    EXPECT_FALSE(second.exists(u"sync-state.json"_s)) << "nothing is written while the person decides";
    c->answerJoin(u"join"_s);
    waitForTask(std::move(run));
    EXPECT_EQ(c->error(), QString());
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.first().first().toString(), u"Sync is on: this device joined the sync file"_s);
    // The second device stores the code as the first one shows it, although it was typed in small
    // letters without dashes.
    EXPECT_EQ(waitForTask(second.keychain->read(u"pelmora.sync"_s)).value_or(SecretMap()).value(u"passphrase"_s), code);

    // The end of the set-up does not mean the data has arrived: the accounts come with a pass that
    // follows it. The accounts are read again at every turn, and the pass must be done too, so the
    // posts checked next are there.
    ASSERT_TRUE(waitUntil([&] { return waitForTask(second.services->accounts()->all()).size() == 2 && passDone(); },
        std::chrono::seconds(60)));
    const auto posts = waitForTask(second.services->posts()->all());
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.first()->text, u"a draft from the first device"_s);

    // The section of the second device lists the first one.
    SyncSectionController section;
    section.setSettings(testing::openedWorkspace().settings);
    section.setOperations(testing::openedWorkspace().syncSetup);
    EXPECT_TRUE(section.configured());
    EXPECT_EQ(section.title(), u"Syncing with Any other synced folder"_s);
    // The description has the status text on its first line and the place on its last. The WebDAV
    // test relies on the same layout when it takes the first line as the error.
    EXPECT_TRUE(section.description().endsWith(u"\n"_s + QDir::cleanPath(syncFolder.path())));
    EXPECT_EQ(section.otherDevices().size(), 1);
}

TEST_F(SyncSetupFlowTest, AWrongCodeAtJoinSaysSoAndWritesNothing)
{
    start(first, u"first."_s);
    seed();
    setUpFirst([&](SyncSetupController& c) {
        c.pick(u"folder"_s);
        c.chooseFolder(QUrl::fromLocalFile(syncFolder.path()));
    });
    ASSERT_TRUE(waitUntil([&] { return passDone(); }, std::chrono::seconds(60)));

    start(second, u"second."_s);
    // The bytes as they were after start-up. Comparing the whole file later also catches a change
    // that no single setting would show.
    const QByteArray settingsBefore = second.read(u"settings.json"_s);
    auto c = dialog();
    c->pick(u"folder"_s);
    c->chooseFolder(QUrl::fromLocalFile(syncFolder.path()));
    // A second generated code is well formed, so it passes the checks of the form and of join()
    // itself. The failure then has to come from the attempt to open the sync file.
    join(*c, generatePassphrase());
    // Can be waited for directly, because a code that does not open the file ends the task before
    // a join question is asked.
    waitForTask(c->connectTask());
    EXPECT_EQ(c->error(),
        u"The sync passphrase does not open the sync file (or the file is damaged). Use the passphrase you chose on "
        "your first device."_s);
    EXPECT_FALSE(c->busy());
    EXPECT_EQ(c->progress(), QString());
    // A refusal must leave no trace in any of the places a set-up writes to: the settings, the
    // engine's state file, the keychain and the accounts. A passphrase left behind would make the
    // next dialog start from a code that does not work.
    EXPECT_FALSE(settings().syncProviderId.has_value());
    EXPECT_EQ(second.read(u"settings.json"_s), settingsBefore);
    EXPECT_FALSE(second.exists(u"sync-state.json"_s));
    EXPECT_FALSE(waitForTask(second.keychain->read(u"pelmora.sync"_s)).has_value());
    EXPECT_TRUE(waitForTask(second.services->accounts()->all()).isEmpty());
}

TEST_F(SyncSetupFlowTest, CancellingTheJoinLeavesTheDialogOpenAndTheDeviceAsItWas)
{
    start(first, u"first."_s);
    seed();
    const QString code = setUpFirst([&](SyncSetupController& c) {
        c.pick(u"folder"_s);
        c.chooseFolder(QUrl::fromLocalFile(syncFolder.path()));
    });
    ASSERT_TRUE(waitUntil([&] { return passDone(); }, std::chrono::seconds(60)));

    start(second, u"second."_s);
    // Three accounts here against two in the sync file turn the default round: the side with more
    // accounts wins, so this time it is this device. In the joining test above the device was
    // empty and the file won.
    waitForTask(second.services->accounts()->upsert(account(u"here1"_s, u"A"_s)));
    waitForTask(second.services->accounts()->upsert(account(u"here2"_s, u"B"_s)));
    waitForTask(second.services->accounts()->upsert(account(u"here3"_s, u"C"_s)));
    auto c = dialog();
    QSignalSpy closes(c.get(), &SyncSetupController::closeRequested);
    c->pick(u"folder"_s);
    c->chooseFolder(QUrl::fromLocalFile(syncFolder.path()));
    join(*c, code);
    QCoro::Task<void> run = c->connectTask();
    ASSERT_TRUE(waitUntil([&] { return !c->joinQuestion().isEmpty(); }, std::chrono::seconds(60)))
        << c->error().toStdString();
    EXPECT_EQ(c->joinQuestion().value(u"swapLabel"_s).toString(), u"Use the sync file's setup instead"_s)
        << "this device has more accounts";
    EXPECT_EQ(c->joinQuestion().value(u"headline"_s).toString(),
        u"This device's setup will be used (it has more accounts: 3 against 2 in the sync file)."_s);
    // Swapping does not end the question. The changes are worked out again with the other side
    // winning, and the question returns with its offer reversed: the label goes from the sync
    // file's setup to this device's. The task goes on waiting until it hears "join" or "cancel".
    c->answerJoin(u"swap"_s);
    ASSERT_TRUE(waitUntil([&] { return !c->joinQuestion().isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(c->progress(), u"Working out what changes\u2026"_s);
    const QStringList lines = c->joinQuestion().value(u"lines"_s).toStringList();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), u"Where the two differ, the sync file's setup wins (as you chose)."_s);
    EXPECT_EQ(c->joinQuestion().value(u"swapLabel"_s).toString(), u"Use this device's setup instead"_s);
    // Cancelling ends the task normally and without an error text. No close is requested, so the
    // dialog stays with its form filled in and the person can try again.
    c->answerJoin(u"cancel"_s);
    waitForTask(std::move(run));
    EXPECT_TRUE(closes.isEmpty());
    EXPECT_FALSE(c->busy());
    EXPECT_EQ(c->error(), QString());
    EXPECT_EQ(c->progress(), QString());
    EXPECT_FALSE(settings().syncProviderId.has_value());
    EXPECT_FALSE(second.exists(u"sync-state.json"_s));
    EXPECT_FALSE(waitForTask(second.keychain->read(u"pelmora.sync"_s)).has_value());
    // Still the 3 of before; a merge that had gone ahead would have made 5.
    EXPECT_EQ(waitForTask(second.services->accounts()->all()).size(), 3);
}

TEST_F(SyncSetupFlowTest, SyncThroughARealWebDavServerAndARefusedWriteShowsInTheStatus)
{
    // The server is a separate program, so the test is skipped where that is not installed. Both
    // conditions come before start(), which keeps a skipped run from touching the keyring.
    if (!testing::WebDavPeer::available())
        GTEST_SKIP() << "rclone is not installed";
    if (!syncKindReachable(SyncBackendKind::webdav))
        GTEST_SKIP() << "this build does not reach WebDAV storage yet";
    testing::WebDavPeer peer;
    ASSERT_TRUE(peer.start());
    start(first, u"first."_s);
    seed();
    const QString code = setUpFirst([&](SyncSetupController& c) {
        c.pick(u"webdav"_s);
        fill(c, peer);
    });
    EXPECT_EQ(settings().syncProviderId, u"webdav"_s);
    EXPECT_EQ(settings().syncConfig.value(u"url"_s), peer.davUrl());
    // The address and the user name are plain settings, the password is not. It may be found only
    // in the keychain, beside the passphrase.
    EXPECT_FALSE(settings().syncConfig.contains(u"password"_s));
    const SecretMap stored = waitForTask(first.keychain->read(u"pelmora.sync"_s)).value_or(SecretMap());
    EXPECT_EQ(stored.value(u"password"_s), peer.password());
    EXPECT_EQ(stored.value(u"passphrase"_s), code);
    ASSERT_TRUE(waitUntil([&] { return passDone(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(waitUntil([&] { return peer.files().contains(syncFileName); }, std::chrono::seconds(60)));

    start(second, u"second."_s);
    auto c = dialog(u"webdav"_s);
    c->pick(u"webdav"_s);
    fill(*c, peer);
    join(*c, code);
    QCoro::Task<void> run = c->connectTask();
    ASSERT_TRUE(waitUntil([&] { return !c->joinQuestion().isEmpty(); }, std::chrono::seconds(60)))
        << c->error().toStdString();
    c->answerJoin(u"join"_s);
    waitForTask(std::move(run));
    EXPECT_EQ(c->error(), QString());
    ASSERT_TRUE(waitUntil([&] { return waitForTask(second.services->accounts()->all()).size() == 2 && passDone(); },
        std::chrono::seconds(60)));

    // The server takes no more writes: a local change shows the failure and stays here.
    QFile file(peer.root() + u"/PELMORA/"_s + syncFileName);
    // Read before the address changes, as the state a refused write must leave behind. The lambda
    // closes the file again at once, so it is not held open while the servers work on the same
    // folder.
    const QByteArray onServer = [&] {
        QFile f(file.fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // The same folder served without writes, with the same user: point this device at it.
    testing::PeerProcess readOnly;
    // A second server over the same folder with the same user and password, so the port and the
    // ban on writing are what tell it apart. Reading the sync file through it still works, and the
    // pass fails when it comes to write. A directory cache time of 0s keeps it from answering with
    // an old listing of files written through the first server.
    const quint16 port = testing::freeLocalPort();
    ASSERT_TRUE(readOnly.startListeningOn(QStringLiteral(PELMORA_RCLONE),
        { u"serve"_s, u"webdav"_s, peer.root(), u"--addr"_s, u"127.0.0.1:%1"_s.arg(port), u"--user"_s,
            testing::WebDavPeer::user(), u"--pass"_s, peer.password(), u"--dir-cache-time"_s, u"0s"_s,
            u"--read-only"_s },
        port));
    const QString readOnlyUrl = u"http://127.0.0.1:%1/PELMORA"_s.arg(port);
    // Copies the current settings and replaces just the address, so the provider and the user name
    // stay as they were. It refers to readOnlyUrl rather than holding it, which is fine as the
    // update is waited for in this function.
    SettingsNotifier::Change elsewhere = [&](const AppSettings& now) {
        AppSettings next = now;
        next.syncConfig.insert(u"url"_s, readOnlyUrl);
        return next;
    };
    SyncSectionController section;
    section.setSettings(testing::openedWorkspace().settings);
    section.setOperations(testing::openedWorkspace().syncSetup);
    // The change waits for its pass; the new address makes that pass start at once.
    waitForTask(second.services->accounts()->upsert(account(u"new"_s, u"Added here"_s)));
    waitForTask(testing::openedWorkspace().settings->update(elsewhere));
    ASSERT_TRUE(waitUntil([&] { return second.services->cloudSync()->status().phase == CloudSyncPhase::error; },
        std::chrono::seconds(60)));
    EXPECT_FALSE(section.description().startsWith(u"Up to date"_s));
    // The section shows the engine's message word for word. The wait above ended with the phase at
    // error, and the message is taken to be there whenever that is so.
    EXPECT_EQ(section.description().section(u'\n', 0, 0), *second.services->cloudSync()->status().error);
    // The 2 accounts from the join and the 1 added since: the failed pass takes nothing back here.
    EXPECT_EQ(waitForTask(second.services->accounts()->all()).size(), 3);
    QFile after(file.fileName());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // Byte for byte the same file, so the refused write left neither a part of a file nor a new
    // version.
    EXPECT_EQ(after.readAll(), onServer);
}

TEST_F(SyncSetupFlowTest, TurningOffKeepsEverythingHereAndForgetsTheSyncSecrets)
{
    start(first, u"first."_s);
    seed();
    setUpFirst([&](SyncSetupController& c) {
        c.pick(u"folder"_s);
        c.chooseFolder(QUrl::fromLocalFile(syncFolder.path()));
    });
    ASSERT_TRUE(waitUntil([&] { return passDone(); }, std::chrono::seconds(60)));
    SyncSectionController section;
    section.setSettings(testing::openedWorkspace().settings);
    section.setOperations(testing::openedWorkspace().syncSetup);
    QSignalSpy toasts(&section, &SyncSectionController::toastRequested);
    ASSERT_TRUE(section.configured());
    // Clears the setting, the configuration and both keychain entries, and stops the engine. The
    // first device's accounts and its draft are not part of that.
    waitForTask(section.turnOffTask());
    EXPECT_FALSE(section.configured());
    EXPECT_FALSE(settings().syncProviderId.has_value());
    EXPECT_TRUE(settings().syncConfig.isEmpty());
    EXPECT_FALSE(waitForTask(first.keychain->read(u"pelmora.sync"_s)).has_value());
    EXPECT_FALSE(waitForTask(first.keychain->read(u"pelmora.sync.oauth"_s)).has_value());
    // The state file is emptied to `{}` rather than deleted, so the next set-up finds no knowledge
    // of the old storage in it.
    EXPECT_EQ(Json::parse(first.read(u"sync-state.json"_s).toStdString()), Json::object());
    EXPECT_EQ(waitForTask(first.services->accounts()->all()).size(), 2);
    EXPECT_EQ(waitForTask(first.services->posts()->all()).size(), 1);
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.first().first().toString(), u"Sync is off on this device"_s);
    // With no engine left, no further pass can start and write to the folder after sync was turned
    // off.
    EXPECT_FALSE(first.services->cloudSync()->hasEngine());
}

TEST_F(SyncSetupFlowTest, OnlyWhatThePersonTypedKeepsTheDialogFromClosingByEscape)
{
    start(first, u"first."_s);
    auto c = dialog();
    EXPECT_FALSE(c->holdsTyping()) << "the list of storages";
    // A server row fills its example address in; without one this build reaches, a folder row.
    const auto server = std::find_if(syncProviders().begin(), syncProviders().end(),
        [](const SyncProvider& row) { return row.urlExample && syncKindReachable(row.kind); });
    // `server` may be the end iterator when this build reaches no kind with an example address,
    // hence the check before it is used. The folder row then takes its place.
    c->pick(server != syncProviders().end() ? server->id : u"folder"_s);
    ASSERT_TRUE(c->formShown());
    EXPECT_FALSE(c->holdsTyping()) << "the row's example address is no typing";
    // Imitates a text field that reports the value it was just given. Setting a text to what it
    // already is must not count as typing.
    c->setText(u"url"_s, c->textOf(u"url"_s));
    EXPECT_FALSE(c->holdsTyping()) << "the field showing what the form holds";
    c->setText(u"username"_s, u"alice"_s);
    EXPECT_TRUE(c->holdsTyping());
    // Going back to the empty text ends the protection again. What counts is whether the form
    // differs from where it started, not whether it was ever edited.
    c->setText(u"username"_s, QString());
    EXPECT_FALSE(c->holdsTyping());
    typeInto(*c, u"a phrase"_s);
    EXPECT_TRUE(c->holdsTyping()) << "a passphrase typed";

    // A stored configuration with its secrets is where the form starts: nothing typed yet.
    const QString code = setUpFirst([&](SyncSetupController& set) {
        set.pick(u"folder"_s);
        set.chooseFolder(QUrl::fromLocalFile(syncFolder.path()));
    });
    auto again = dialog();
    // The stored passphrase then becomes the starting point for the comparison. If it counted as
    // typing, a dialog opened just to look could not be closed by Escape.
    ASSERT_TRUE(waitUntil([&] { return again->passphrase() == code; }));
    EXPECT_FALSE(again->holdsTyping());
    again->editPassphrase(-1, u"another passphrase entirely"_s);
    EXPECT_TRUE(again->holdsTyping());
}

TEST_F(SyncSetupFlowTest, ChangeStartsFromTheStoredConfigurationWithItsSecrets)
{
    start(first, u"first."_s);
    const QString code = setUpFirst([&](SyncSetupController& c) {
        c.pick(u"folder"_s);
        c.chooseFolder(QUrl::fromLocalFile(syncFolder.path()));
    });
    // With a configuration stored, the dialog skips the list and opens on its form. The folder
    // comes from the settings and the code from the keychain, and the tick is set already because
    // this code was confirmed at the first set-up.
    auto c = dialog();
    EXPECT_TRUE(c->formShown());
    EXPECT_EQ(c->selectedId(), u"folder"_s);
    EXPECT_EQ(c->form().folder, QDir::cleanPath(syncFolder.path()));
    EXPECT_EQ(c->passphrase(), code);
    EXPECT_TRUE(c->writtenDown());

    // The same place again, with a pass phrase that does not open the file there.
    ASSERT_TRUE(waitUntil([&] { return passDone(); }, std::chrono::seconds(60)));
    // The file has to exist by now, which is why the pass is awaited first: in a folder without a
    // sync file a new passphrase would simply make a new one, and no error would come.
    c->editPassphrase(-1, u"another passphrase entirely"_s);
    waitForTask(c->connectTask());
    EXPECT_EQ(c->error(),
        u"The sync passphrase does not open the sync file (or the file is damaged). Use the passphrase you chose on "
        "your first device."_s);
    // The keychain keeps the code that works, so sync goes on with it after the failed change.
    EXPECT_EQ(waitForTask(first.keychain->read(u"pelmora.sync"_s)).value_or(SecretMap()).value(u"passphrase"_s), code);
}

TEST_F(SyncSetupFlowTest, TheSameStorageWithoutASyncFileKeepsTheLocalStateAndMakesTheFileAgain)
{
    start(first, u"first."_s);
    setUpFirst([&](SyncSetupController& c) {
        c.pick(u"folder"_s);
        c.chooseFolder(QUrl::fromLocalFile(syncFolder.path()));
    });
    ASSERT_TRUE(waitUntil([&] { return passDone(); }, std::chrono::seconds(60)));
    ASSERT_FALSE(first.read(u"sync-state.json"_s).isEmpty());
    // Leaves the settings and the engine's state in place while the file they speak of is gone, as
    // when somebody tidies up the folder.
    ASSERT_TRUE(QFile::remove(syncFolder.filePath(syncFileName)));

    auto c = dialog();
    QSignalSpy toasts(c.get(), &SyncSetupController::toastRequested);
    // Connects with the form as it was loaded. There is no file to join, so no question is asked
    // and the toast speaks of a file created, although the device was set up before.
    waitForTask(c->connectTask());
    EXPECT_EQ(c->error(), QString());
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.first().first().toString(), u"Sync is on: the sync file was created"_s);
    // The place did not change: the engine keeps what it knows (a pass may have added to it meanwhile),
    // never the empty or join state of a new place.
    const Json after = Json::parse(first.read(u"sync-state.json"_s).toStdString());
    EXPECT_NE(after, Json::object());
    EXPECT_NE(after, SyncEngine::joinState(SyncSeed::thisDevice));
    EXPECT_NE(after, SyncEngine::joinState(SyncSeed::file));

    // "Sync now" runs a pass that writes the file again.
    SyncSectionController section;
    section.setSettings(testing::openedWorkspace().settings);
    section.setOperations(testing::openedWorkspace().syncSetup);
    // The section ignores syncNow() while a pass is running. Setting sync up may have started one,
    // so the test waits for it to finish before it asks for its own.
    ASSERT_TRUE(waitUntil([&] { return !section.syncing(); }, std::chrono::seconds(60)));
    section.syncNow();
    EXPECT_TRUE(waitUntil(
        [&] { return QFile::exists(syncFolder.filePath(syncFileName)) && passDone(); }, std::chrono::seconds(60)));
}

// The desktop host's own sync folder channel, as the window starts with it: the person picks the sync file
// itself through the host, and both devices then read and write it through the host.
class DesktopHost final : public HostChannels {
public:
    // The lambda keeps `this` and reads the member `picked` when it is called, not when it is
    // made, so a test can change the answer between two picks. It also works although m_channel is
    // constructed before `picked` and `modes`, since it runs later. `this->` is needed because the
    // parameter has the same name. An object of this class must stay where it is, as the lambda
    // points to it.
    explicit DesktopHost(QString picked)
        : m_channel([this](QString mode) -> QCoro::Task<std::optional<QString>> {
            modes.append(mode);
            const std::optional<QString> answer = this->picked;
            co_return answer;
        })
        , picked(std::move(picked))
    { }
    // Other channels are answered with null, so the sync folder is the one thing this host offers.
    HostChannel* channel(const QString& name) override
    {
        return name == channel_names::syncFolder ? &m_channel : nullptr;
    }

    host::SyncFolderChannel& syncFolder() { return m_channel; }

private:
    host::SyncFolderChannel m_channel;

public:
    // What the person picks next; nullopt stands for a dialog that was cancelled.
    std::optional<QString> picked;
    QStringList modes;
};

TEST_F(SyncSetupFlowTest, TheSyncFileChosenThroughTheDesktopHostIsReadAndWrittenThroughIt)
{
    const QString file = QDir(syncFolder.path()).filePath(syncFileName);
    DesktopHost host(file);
    setHostChannels(HostChannelSet(&host));
    // `host` is a local of the test, so the channels must stop pointing to it before it goes. The
    // guard is declared after it and therefore runs first, also when an ASSERT leaves the test
    // early.
    const auto restore = qScopeGuard([] { setHostChannels(HostChannelSet()); });

    start(first, u"first."_s);
    seed();
    const QString code = setUpFirst([&](SyncSetupController& c) {
        c.pick(u"folder"_s);
        ASSERT_TRUE(c.hostPicks());
        c.chooseWithHost(u"create"_s);
        // chooseWithHost() returns before the pick is done, as a button in the window would need,
        // so the choice is waited for. The second device uses chooseWithHostTask() instead, which
        // can be awaited itself.
        ASSERT_TRUE(waitUntil([&] { return c.folderChosen(); }));
        EXPECT_EQ(c.folderText(), u"Sync file: "_s + file);
    });
    // The path is stored twice: as the bookmark the host opens the file by, and as the folder text
    // shown to the person. The target says that this is the file itself and not the folder around
    // it.
    EXPECT_EQ(settings().syncConfig.value(u"bookmark"_s), file);
    EXPECT_EQ(settings().syncConfig.value(u"target"_s), u"file"_s);
    EXPECT_EQ(settings().syncConfig.value(u"folder"_s), file) << "a desktop keeps the path";
    ASSERT_TRUE(waitUntil([&] { return passDone(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(QFile::exists(file));

    start(second, u"second."_s);
    auto c = dialog();
    c->pick(u"folder"_s);
    // A copy a cloud app made is refused, and the earlier choice stays.
    host.picked = QDir(syncFolder.path()).filePath(u"PELMORA (conflicted copy).pelmorasync"_s);
    waitForTask(c->chooseWithHostTask(u"file"_s));
    EXPECT_EQ(c->error(),
        u"That is a copy a cloud app made (PELMORA (conflicted copy).pelmorasync). Pick PELMORA.pelmorasync instead."_s);
    EXPECT_FALSE(c->folderChosen());
    host.picked.reset();
    // Cancelling is no failure: the task ends quietly and the form still has no place chosen.
    waitForTask(c->chooseWithHostTask(u"file"_s));
    EXPECT_FALSE(c->folderChosen()) << "the person cancelled";
    host.picked = file;
    waitForTask(c->chooseWithHostTask(u"file"_s));
    EXPECT_EQ(c->error(), QString());
    join(*c, code);
    QCoro::Task<void> run = c->connectTask();
    ASSERT_TRUE(waitUntil([&] { return !c->joinQuestion().isEmpty(); }, std::chrono::seconds(60)))
        << c->error().toStdString();
    c->answerJoin(u"join"_s);
    waitForTask(std::move(run));
    EXPECT_EQ(c->error(), QString());
    ASSERT_TRUE(waitUntil([&] { return waitForTask(second.services->accounts()->all()).size() == 2 && passDone(); },
        std::chrono::seconds(60)));
    // One entry for each time the host was asked: "create" on the first device, then "file" for
    // the refused copy, for the cancelled pick and for the one that was accepted. Reading and
    // writing the file afterwards asks for nothing.
    EXPECT_EQ(host.modes, (QStringList { u"create"_s, u"file"_s, u"file"_s, u"file"_s }));
}

// A sync file opened with PELMORA from the file manager: the desktop host holds it, the shell goes to the
// settings and opens the set-up on it, and the second device joins through it without picking anything.
TEST_F(SyncSetupFlowTest, ASyncFileOpenedFromTheFileManagerOpensTheSetUpOnItAndJoins)
{
    const QString file = QDir(syncFolder.path()).filePath(syncFileName);
    DesktopHost host(file);
    setHostChannels(HostChannelSet(&host));
    const auto restore = qScopeGuard([] { setHostChannels(HostChannelSet()); });

    start(first, u"first."_s);
    seed();
    const QString code = setUpFirst([&](SyncSetupController& c) {
        c.pick(u"folder"_s);
        c.chooseWithHost(u"create"_s);
        ASSERT_TRUE(waitUntil([&] { return c.folderChosen(); }));
    });
    ASSERT_TRUE(waitUntil([&] { return passDone(); }, std::chrono::seconds(60)));

    start(second, u"second."_s);
    std::unique_ptr<SyncSetupController> c;
    int settingsShown = 0;
    int copies = 0;
    QList<PickedPlace> places;
    OpenedSyncFileSteps steps;
    steps.mounted = [] { return true; };
    steps.goToSettings = [&settingsShown] { ++settingsShown; };
    steps.tellCopy = [&copies]() -> QCoro::Task<void> {
        ++copies;
        co_return;
    };
    steps.setUp = [&places](PickedPlace place) -> QCoro::Task<void> {
        places.append(place);
        co_return;
    };
    // Offered before anyone listens, as at a start with the file: announced once the shell listens.
    host.syncFolder().offerOpened(file);
    // The listener asks for the steps when it has a file to show, and gets a copy of `steps`. The
    // copied lambdas still refer to the counters and the list in this test.
    listenForOpenedSyncFiles(&host.syncFolder(), [&steps] { return steps; });
    ASSERT_TRUE(waitUntil([&] { return places.size() == 1; }));
    EXPECT_EQ(settingsShown, 1);
    EXPECT_EQ(copies, 0) << "the desktop hands over the file itself";
    EXPECT_EQ(places.first().bookmark, file);
    EXPECT_TRUE(places.first().isFile);
    EXPECT_EQ(places.first().name, syncFileName);
    // Showing the file has already taken it from the host. Were it still there, the same file
    // would open the set-up again at the next look.
    EXPECT_FALSE(waitForTask(FilesAppFolder::takeOpened(&host.syncFolder()))) << "taken once";

    c = dialog(u"folder"_s);
    c->pick(u"folder"_s);
    // usePlace() applies the same rules as a pick made in the dialog. The two refusals come before
    // the real place so that folderChosen() starts out false and each of them can be seen to leave
    // it so.
    c->usePlace({ { u"bookmark"_s, u""_s }, { u"isFile"_s, true }, { u"name"_s, syncFileName } });
    EXPECT_FALSE(c->folderChosen()) << "a place without a bookmark names nothing";
    c->usePlace({ { u"bookmark"_s, QDir(syncFolder.path()).filePath(u"PELMORA (2).pelmorasync"_s) },
        { u"isFile"_s, true }, { u"name"_s, u"PELMORA (2).pelmorasync"_s } });
    EXPECT_FALSE(c->folderChosen()) << "a conflict copy is refused";
    EXPECT_FALSE(c->error().isEmpty());
    const PickedPlace& place = places.first();
    // Passes the place on as a map, the form in which the window would hand it to the dialog, with
    // the values the host announced.
    c->usePlace({ { u"bookmark"_s, place.bookmark }, { u"isFile"_s, place.isFile }, { u"name"_s, place.name } });
    EXPECT_TRUE(c->folderChosen());
    EXPECT_EQ(c->folderText(), u"Sync file: "_s + file);
    join(*c, code);
    QCoro::Task<void> run = c->connectTask();
    ASSERT_TRUE(waitUntil([&] { return !c->joinQuestion().isEmpty(); }, std::chrono::seconds(60)))
        << c->error().toStdString();
    c->answerJoin(u"join"_s);
    waitForTask(std::move(run));
    EXPECT_EQ(c->error(), QString());
    EXPECT_EQ(settings().syncConfig.value(u"bookmark"_s), file);
    ASSERT_TRUE(waitUntil([&] { return waitForTask(second.services->accounts()->all()).size() == 2 && passDone(); },
        std::chrono::seconds(60)));
    EXPECT_EQ(host.modes, QStringList { u"create"_s }) << "the second device picked nothing";
}

/// A host's sync folder channel that answers "takeOpened" as told and records its handler.
class OpenedFileHost final : public HostChannel {
public:
    QVariant answer;
    bool fails = false;
    Handler handler;
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant) override
    {
        // Any other method counts as missing on this platform, which differs from a method that is
        // there and fails.
        if (method != u"takeOpened"_s)
            throw HostChannelMissing(u"no "_s + method);
        // Fails before the answer is taken, so the file is still waiting in the host after the
        // error.
        if (fails)
            throw HostChannelError(u"io"_s, u"the bridge broke"_s);
        // Gives the answer and leaves an empty one behind: a file opened once is taken once, and a
        // second call finds nothing.
        co_return std::exchange(answer, QVariant());
    }
    void setMethodCallHandler(Handler h) override { handler = std::move(h); }
};

// The last three numbers are how often each step is expected to run for the given answer.
struct OpenedCase {
    const char* name;
    QVariant answer;
    bool fails;
    bool mounted;
    int settings;
    int copies;
    int setUps;
};

TEST(OpenedSyncFile, ACopyIsExplainedAFileIsSetUpAndNothingShowsWithoutAShell)
{
    // Neither map says whether it is a file; the showing fills that in, as the check of isFile
    // below expects. An empty bookmark means the host has nothing lasting to open the file by,
    // which makes it a copy.
    const QVariantMap withBookmark { { u"bookmark"_s, u"content://cloud/PELMORA.pelmorasync"_s },
        { u"name"_s, u"PELMORA.pelmorasync"_s } };
    const QVariantMap copy { { u"bookmark"_s, u""_s } };
    // The copy still leads to the settings, once, but there it is explained and no set-up follows.
    // Without a mounted shell nothing runs, even though a file is waiting. In the last row there
    // is a file as well, so the zeros come from the failure alone.
    const OpenedCase cases[] = {
        { "nothing opened", QVariant(), false, true, 0, 0, 0 },
        { "the file itself", withBookmark, false, true, 1, 0, 1 },
        { "a copy", copy, false, true, 1, 1, 0 },
        { "no shell to show it", withBookmark, false, false, 0, 0, 0 },
        { "the host fails", withBookmark, true, true, 0, 0, 0 },
    };
    for (const OpenedCase& c : cases) {
        OpenedFileHost host;
        host.answer = c.answer;
        host.fails = c.fails;
        int settingsShown = 0;
        int copies = 0;
        QList<PickedPlace> places;
        OpenedSyncFileSteps steps;
        steps.mounted = [mounted = c.mounted] { return mounted; };
        steps.goToSettings = [&settingsShown] { ++settingsShown; };
        steps.tellCopy = [&copies]() -> QCoro::Task<void> {
            ++copies;
            co_return;
        };
        steps.setUp = [&places](PickedPlace place) -> QCoro::Task<void> {
            places.append(place);
            co_return;
        };
        // Has to end normally in every row, including the one where the host throws: an error
        // while looking for an opened file must not stop the application's start.
        waitForTask(showOpenedSyncFile(&host, steps));
        EXPECT_EQ(settingsShown, c.settings) << c.name;
        EXPECT_EQ(copies, c.copies) << c.name;
        ASSERT_EQ(places.size(), c.setUps) << c.name;
        if (!places.isEmpty()) {
            EXPECT_EQ(places.first().bookmark, u"content://cloud/PELMORA.pelmorasync"_s);
            EXPECT_TRUE(places.first().isFile);
            EXPECT_EQ(places.first().name, u"PELMORA.pelmorasync"_s);
        }
    }
    EXPECT_EQ(openedCopyTitle, u"That was a copy of the sync file"_s);
}

TEST(OpenedSyncFile, StepsThatHoldTheShellEndWithTheShowingOnce)
{
    // The shell's steps hold a guarded pointer to it and shared state; each showing must end with its own
    // copy of them, freed once (a copy freed twice took the application down when a set-up closed).
    OpenedFileHost host;
    QObject shell;
    auto held = std::make_shared<int>(0);
    QList<PickedPlace> places;
    // The listener keeps one copy of `held`, and every call puts four more into the steps it
    // returns. The count is 2 before a showing, at least 6 while the steps exist and 2 again once
    // they are gone. A higher count at the end means a copy was left behind.
    listenForOpenedSyncFiles(&host, [&places, guard = QPointer<QObject>(&shell), held] {
        OpenedSyncFileSteps steps;
        steps.mounted = [guard, held] { return !guard.isNull(); };
        steps.goToSettings = [guard, held] { ++*held; };
        steps.tellCopy = [guard, held]() -> QCoro::Task<void> { co_return; };
        steps.setUp = [&places, guard, held](PickedPlace place) -> QCoro::Task<void> {
            places.append(place);
            co_return;
        };
        return steps;
    });
    ASSERT_TRUE(host.handler);
    for (int round = 1; round <= 2; ++round) {
        // The answer is set anew in each round, because taking the file empties it. The handler
        // call is how the host says that a file is waiting.
        host.answer = QVariantMap { { u"bookmark"_s, u"/a/PELMORA.pelmorasync"_s } };
        waitForTask(host.handler(u"openedAvailable"_s, QVariant()));
        ASSERT_TRUE(waitUntil([&] { return places.size() == round; }));
    }
    // The coroutines of the last showing may still have to finish in the event loop. Their copies
    // go with them, so the count is taken after this.
    drainEvents();
    EXPECT_EQ(*held, 2);
    EXPECT_EQ(held.use_count(), 2) << "only the listener's own copy is left";
}

TEST(OpenedSyncFile, AFileOpenedWhileTheLastOneIsShownWaitsForIt)
{
    OpenedFileHost host;
    QObject gate;
    int shown = 0;
    OpenedSyncFileSteps steps;
    steps.mounted = [] { return true; };
    steps.setUp = [&shown, &gate](PickedPlace) -> QCoro::Task<void> {
        ++shown;
        // Keeps the set-up open until the object's name changes, in place of a person who has not
        // closed the dialog yet.
        co_await qCoro(&gate, &QObject::objectNameChanged);
    };
    listenForOpenedSyncFiles(&host, [&steps] { return steps; });
    ASSERT_TRUE(host.handler);
    host.answer = QVariantMap { { u"bookmark"_s, u"/a/PELMORA.pelmorasync"_s } };
    // The handler's task ends although the set-up is still open, so the host is not kept waiting
    // for the person.
    waitForTask(host.handler(u"openedAvailable"_s, QVariant()));
    EXPECT_EQ(shown, 1);
    host.answer = QVariantMap { { u"bookmark"_s, u"/b/PELMORA.pelmorasync"_s } };
    waitForTask(host.handler(u"openedAvailable"_s, QVariant()));
    // A call the listener does not know is let through without effect and starts no showing.
    waitForTask(host.handler(u"somethingElse"_s, QVariant()));
    EXPECT_EQ(shown, 1) << "the first set-up is still open";
    // Closing the first set-up lets the second file through; it stayed with the host meanwhile.
    // The next name has to differ from this one, since the signal comes only when the name really
    // changes.
    gate.setObjectName(u"closed"_s);
    ASSERT_TRUE(waitUntil([&shown] { return shown == 2; }));
    // Lets the second set-up end before the locals it refers to are destroyed. The count staying
    // at 2 shows that the two announcements led to no third showing.
    gate.setObjectName(u"closed again"_s);
    drainEvents();
    EXPECT_EQ(shown, 2);
}

} // namespace
} // namespace pelmora
