// The Media hosting section through its controllers, without a display: the kind cards, the fallback's
// choice of kinds, the form's values, Save, Remove and Test over a data folder and a keychain of its own,
// and the services' host after each change, against a real WebDAV server on this machine.
#include "ui/settings/media_host_section.h"

#include "media_hosts/media_host.h"
#include "platform/app_storage.h"
#include "state/app_services.h"
#include "state/media_host_config.h"
#include "state/media_host_setup/media_host_setup.h"
#include "state/refresh_tick.h"
#include "state/settings_notifier.h"

#include "data_folder.h"
#include "open_workspace.h"
#include "wait_for.h"
#include "webdav_peer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::drainEvents;
using testing::waitForTask;
using testing::waitUntil;

/// A keychain that answers reads but refuses every write.
class RefusingSecretStore final : public SecretStore {
public:
    // An empty answer rather than an error, so an editor can load; saving a secret is what fails.
    QCoro::Task<std::optional<SecretMap>> read(const QString&) override { co_return std::nullopt; }
    QCoro::Task<void> write(const QString&, const SecretMap&) override
    {
        // The co_return below is never reached, but it makes this a coroutine: the exception is
        // then kept in the task and thrown to whoever awaits it, not at the call.
        throw std::runtime_error("The keychain is locked");
        co_return;
    }
    QCoro::Task<void> delete_(const QString&) override { co_return; }
};

class MediaHostSectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        start();
    }
    // Runs even when SetUp() stopped at its check, hence the test for null services. The workspace
    // is closed and pending events are run before the services go, and the storage work is
    // finished before the temporary folder is deleted with the fixture.
    void TearDown() override
    {
        testing::openWorkspace(nullptr);
        drainEvents();
        if (services)
            services->dispose();
        testing::finishStorageWork();
    }
    // Opens the services over the folder and the keychain that the fixture holds at that moment.
    // Calling it again acts like a restart with the same data; a keychain put in place later
    // reaches the services only through such a call.
    void start()
    {
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(folder.path()));
        options.keychain = keychain;
        services = waitForTask(AppServices::create(false, options));
        testing::openWorkspace(services);
    }
    const AppSettings& settings() const { return testing::openedWorkspace().settings->settings(); }
    // The slot is set first, so that what is loaded belongs to it. The wait is needed because the
    // stored values are read asynchronously.
    std::unique_ptr<MediaHostEditorController> editor(MediaHostSlot slot = MediaHostSlot::main)
    {
        auto e = std::make_unique<MediaHostEditorController>();
        e->setSlot(slot);
        e->setSettings(testing::openedWorkspace().settings);
        e->setOperations(testing::openedWorkspace().mediaHostSetup);
        e->setRefreshTick(testing::openedWorkspace().refreshTick);
        EXPECT_TRUE(waitUntil([&] { return e->loaded(); }));
        return e;
    }
    static void fill(MediaHostEditorController& e, const MediaHostConfig& values)
    {
        for (const QString& key : values.keys())
            e.setText(key, *values.value(key));
    }
    /// Stores a host as Save would, without the form.
    void store(const QString& id, const MediaHostConfig& config, MediaHostSlot slot)
    {
        // Secrets go to the keychain and the rest comes back as new settings, which the update
        // then puts in place whole. Nothing here asks for the host to be rebuilt.
        const AppSettings next = waitForTask(storeMediaHost(settings(), services->secrets(), id, config, slot));
        waitForTask(testing::openedWorkspace().settings->update([next](const AppSettings&) { return next; }));
    }
    void save(MediaHostEditorController& e)
    {
        waitForTask(e.saveTask());
        EXPECT_FALSE(e.busy());
    }
    // Reads the store itself, past the services, so it shows what was really written. No value
    // means that nothing is kept for the slot.
    std::optional<SecretMap> inKeychain(MediaHostSlot slot) const
    {
        return waitForTask(keychain->read(secretId(slot)));
    }
    // Gives raw bytes, so a secret would be found under any key. Empty while the file cannot be
    // opened, which lets a wait poll it before the first write.
    QByteArray settingsFile() const
    {
        QFile file(folder.filePath(u"settings.json"_s));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared first, so it is destroyed last: the folder is removed after the fixture has let go
    // of the services.
    QTemporaryDir folder;
    std::shared_ptr<SecretStore> keychain = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<AppServices> services;
};

MediaHostConfig values(std::initializer_list<std::pair<QString, QString>> entries)
{
    MediaHostConfig c;
    for (const auto& [key, value] : entries)
        c.insert(key, value);
    return c;
}

TEST(MediaHostCards, EachKindShowsItsPillsInOrderWithItsLargestFileInBinaryUnits)
{
    struct Case {
        const char* id;
        QStringList labels;
        QStringList tones;
    };
    // Labels and tones are matched by position. Sizes go in steps of 1024: 1,000,000,000 bytes
    // give 953.7 MB, 200,000,000 give 190.7 MB and 5,000,000,000 give 4.66 GB, so MB shows one
    // decimal and GB two. An empty row, as for webdav, means no pill at all.
    const Case cases[] = {
        { "litterbox", { u"Temporary links"_s, u"No account"_s, u"Third party"_s, u"Up to 953.7 MB"_s },
            { u"info"_s, u"success"_s, u"warning"_s, u"neutral"_s } },
        { "s3", { u"Up to 4.66 GB"_s }, { u"neutral"_s } },
        { "webdav", {}, {} },
        { "catbox", { u"No account"_s, u"Third party"_s, u"Up to 190.7 MB"_s },
            { u"success"_s, u"warning"_s, u"neutral"_s } },
        { "manual", { u"No account"_s }, { u"success"_s } },
    };
    for (const Case& c : cases) {
        const auto descriptor = mediaHostRegistry().descriptor(QString::fromLatin1(c.id));
        ASSERT_TRUE(descriptor) << c.id;
        QStringList labels;
        QStringList tones;
        for (const MediaHostPill& pill : mediaHostKindPills(*descriptor)) {
            labels.append(pill.label);
            tones.append(pill.tone);
        }
        EXPECT_EQ(labels, c.labels) << c.id;
        EXPECT_EQ(tones, c.tones) << c.id;
    }
    // The part in brackets at the end is cut together with the space before it; a slash is part of
    // the name and stays.
    EXPECT_EQ(mediaHostShortName(u"Litterbox (temporary, free)"_s), u"Litterbox"_s);
    EXPECT_EQ(mediaHostShortName(u"S3-compatible bucket (AWS, R2, B2, MinIO)"_s), u"S3-compatible bucket"_s);
    EXPECT_EQ(mediaHostShortName(u"Nextcloud / WebDAV"_s), u"Nextcloud / WebDAV"_s);
}

TEST(MediaHostForm, ValuesAreTrimmedAndBlankFieldsLeftOutInFieldOrder)
{
    const auto s3 = *mediaHostRegistry().descriptor(u"s3"_s);
    // A QHash has no order of its own, so the order of the result must come from the descriptor's
    // fields. The region holds only blanks and the prefix is null: both count as not entered. The
    // key that no field bears is ignored.
    const QHash<QString, QString> texts {
        { u"bucket"_s, u"  media \t"_s },
        { u"endpoint"_s, u"https://s3.example.org "_s },
        { u"region"_s, u"   "_s },
        { u"pathPrefix"_s, QString() },
        { u"notAField"_s, u"x"_s },
    };
    const MediaHostConfig entered = enteredMediaHostValues(s3, texts);
    EXPECT_EQ(entered.keys(), (QStringList { u"endpoint"_s, u"bucket"_s }));
    EXPECT_EQ(entered.value(u"endpoint"_s), u"https://s3.example.org"_s);
    EXPECT_EQ(entered.value(u"bucket"_s), u"media"_s);
}

TEST_F(MediaHostSectionTest, WithoutAMainHostNothingButTheCardsShowsAndTheFallbackRowsStayAway)
{
    MediaHostSectionController section;
    section.setSettings(testing::openedWorkspace().settings);
    section.setOperations(testing::openedWorkspace().mediaHostSetup);
    EXPECT_EQ(section.mainPill().value(u"label"_s), u"Not set up"_s);
    EXPECT_EQ(section.mainPill().value(u"tone"_s), u"neutral"_s);
    EXPECT_FALSE(section.mainSet());
    EXPECT_FALSE(section.fallbackEditorShown());

    const auto main = editor();
    EXPECT_EQ(main->offeredKinds(), (QStringList { u"litterbox"_s, u"s3"_s, u"webdav"_s, u"catbox"_s, u"manual"_s }));
    EXPECT_TRUE(main->chosen().isEmpty());
    EXPECT_FALSE(main->formShown());
    EXPECT_FALSE(main->hasStored());
    EXPECT_TRUE(main->fields().isEmpty());

    // An id that no kind bears is not a host: no fallback rows, no form, but it can be removed.
    store(u"ftp"_s, values({ { u"server"_s, u"files.example.org"_s } }), MediaHostSlot::main);
    EXPECT_EQ(section.mainPill().value(u"label"_s), u"Not set up"_s);
    EXPECT_FALSE(section.mainSet());
    const auto unknown = editor();
    EXPECT_FALSE(unknown->formShown());
    EXPECT_TRUE(unknown->hasStored());
    EXPECT_FALSE(unknown->offeredKinds().contains(unknown->chosen()));
    waitForTask(unknown->removeTask());
    EXPECT_FALSE(settings().mediaHostId);
}

TEST_F(MediaHostSectionTest, TheFallbackOffersEveryOtherKindAndHostsOnOwnServersTwice)
{
    // Catbox and Litterbox each leave only themselves out of the list, while s3 and webdav stay in
    // it, since two buckets or servers can be different ones. The order of the kinds is the same
    // in each row.
    const struct {
        const char* main;
        QStringList offered;
    } cases[] = {
        { "catbox", { u"litterbox"_s, u"s3"_s, u"webdav"_s, u"manual"_s } },
        { "litterbox", { u"s3"_s, u"webdav"_s, u"catbox"_s, u"manual"_s } },
        { "s3", { u"litterbox"_s, u"s3"_s, u"webdav"_s, u"catbox"_s, u"manual"_s } },
        { "webdav", { u"litterbox"_s, u"s3"_s, u"webdav"_s, u"catbox"_s, u"manual"_s } },
    };
    MediaHostSectionController section;
    section.setSettings(testing::openedWorkspace().settings);
    section.setOperations(testing::openedWorkspace().mediaHostSetup);
    for (const auto& c : cases) {
        // No values are needed: mainSet() holds for a known kind even when its fields are empty.
        store(QString::fromLatin1(c.main), {}, MediaHostSlot::main);
        EXPECT_TRUE(section.mainSet()) << c.main;
        // The key contains the main kind, so it changes whenever that kind does, for example from
        // fallback-catbox to fallback-litterbox.
        EXPECT_EQ(section.fallbackEditorKey(), u"fallback-"_s + QString::fromLatin1(c.main));
        const auto fallback = editor(MediaHostSlot::fallback);
        EXPECT_EQ(fallback->offeredKinds(), c.offered) << c.main;
        // A kind that is not offered cannot be chosen.
        fallback->choose(QString::fromLatin1(c.main));
        // The choice stays empty exactly when the kind is missing from the list: catbox behind
        // catbox is refused, s3 behind s3 is taken.
        EXPECT_EQ(fallback->chosen().isEmpty(), !c.offered.contains(QString::fromLatin1(c.main))) << c.main;
    }

    // The fallback editor appears once asked for and stays.
    EXPECT_FALSE(section.fallbackEditorShown());
    EXPECT_EQ(section.fallbackPill().value(u"label"_s), u"None"_s);
    section.addFallback();
    EXPECT_TRUE(section.fallbackEditorShown());
    store(u"litterbox"_s, {}, MediaHostSlot::fallback);
    EXPECT_EQ(section.fallbackPill().value(u"label"_s), u"Litterbox \u00B7 ready"_s);
    EXPECT_EQ(section.fallbackPill().value(u"tone"_s), u"success"_s);
    // The last round of the loop left webdav as the main host, hence its name in the text.
    EXPECT_EQ(section.fallbackDescription(),
        u"If Nextcloud / WebDAV can't store a file (for example because its server is down), PELMORA tries this host "
        "instead, so the post still goes out. Choose one from a different provider: Litterbox and Catbox are run by "
        "the same people."_s);
}

TEST_F(MediaHostSectionTest, SavingNeedsTheRequiredFieldsAndKeepsSecretsOutOfTheSettings)
{
    const auto main = editor();
    main->choose(u"s3"_s);
    ASSERT_TRUE(main->formShown());
    QStringList labels;
    for (const QVariant& field : main->fields())
        labels.append(field.toMap().value(u"label"_s).toString());
    EXPECT_EQ(labels,
        (QStringList { u"Endpoint"_s, u"Region (optional)"_s, u"Bucket"_s, u"Access key ID"_s, u"Secret access key"_s,
            u"Public base URL (optional)"_s, u"Folder in the bucket (optional)"_s, u"Addressing style (optional)"_s }));

    // The bucket holds only blanks and the secret key is not typed at all; both are reported as
    // missing, by label and in field order. The empty optional fields are not named.
    fill(*main,
        values({ { u"endpoint"_s, u"https://s3.example.org"_s }, { u"accessKeyId"_s, u"AKID"_s },
            { u"bucket"_s, u"   "_s } }));
    save(*main);
    EXPECT_EQ(main->status(), u"Fill in Bucket, Secret access key"_s);
    EXPECT_FALSE(main->statusSuccess());
    EXPECT_FALSE(settings().mediaHostId);
    EXPECT_FALSE(inKeychain(MediaHostSlot::main));

    // Endpoint and access key ID are still in the form from the first try. The blanks around the
    // bucket and the secret must be gone when stored, and the blank region must not be stored at
    // all.
    fill(*main,
        values(
            { { u"bucket"_s, u" media "_s }, { u"secretAccessKey"_s, u" s3-secret-7 "_s }, { u"region"_s, u"  "_s } }));
    save(*main);
    EXPECT_EQ(main->status(), u"Saved"_s);
    EXPECT_TRUE(main->statusSuccess());
    EXPECT_EQ(settings().mediaHostId, u"s3"_s);
    EXPECT_EQ(settings().mediaHostConfig,
        values({ { u"endpoint"_s, u"https://s3.example.org"_s }, { u"bucket"_s, u"media"_s },
            { u"accessKeyId"_s, u"AKID"_s } }));
    EXPECT_EQ(inKeychain(MediaHostSlot::main), (SecretMap { { u"secretAccessKey"_s, u"s3-secret-7"_s } }));
    // The file may be written after the save has returned, so the test first waits for a value of
    // this save. Without that, the search for the secret could pass on a file from before it.
    ASSERT_TRUE(waitUntil([&] { return settingsFile().contains("AKID"); }));
    EXPECT_FALSE(settingsFile().contains("s3-secret-7"));
    // Save also has the services build the new host; no restart is needed.
    ASSERT_TRUE(services->mediaHost());
    EXPECT_EQ(services->mediaHost()->id(), u"s3"_s);

    // Another kind and back: the plain fields return, the secret stays in the keychain only.
    main->choose(u"catbox"_s);
    EXPECT_EQ(main->textOf(u"userhash"_s), QString());
    main->choose(u"s3"_s);
    EXPECT_EQ(main->textOf(u"bucket"_s), u"media"_s);
    EXPECT_EQ(main->textOf(u"secretAccessKey"_s), QString());
    EXPECT_TRUE(main->status().isEmpty());

    // A new editor (the page opened again) reads the secret back.
    const auto reopened = editor();
    EXPECT_EQ(reopened->chosen(), u"s3"_s);
    EXPECT_EQ(reopened->textOf(u"secretAccessKey"_s), u"s3-secret-7"_s);
    EXPECT_TRUE(reopened->hasStored());
}

TEST_F(MediaHostSectionTest, AKeychainThatRefusesTheSecretChangesNoSettings)
{
    // The keychain is handed over in start(), so the services are closed in the order TearDown()
    // uses and started again. The folder stays the same.
    keychain = std::make_shared<RefusingSecretStore>();
    testing::openWorkspace(nullptr);
    services->dispose();
    start();
    const auto main = editor();
    main->choose(u"catbox"_s);
    // The userhash is a secret, so saving it must write to the keychain, which refuses.
    fill(*main, values({ { u"userhash"_s, u"hash-1"_s } }));
    save(*main);
    EXPECT_FALSE(main->statusSuccess());
    EXPECT_TRUE(main->status().startsWith(u"Could not save: "_s)) << main->status().toStdString();
    EXPECT_FALSE(main->status().contains(u"hash-1"_s));
    EXPECT_FALSE(settings().mediaHostId);
    // The form keeps what was typed.
    EXPECT_EQ(main->textOf(u"userhash"_s), u"hash-1"_s);
}

TEST_F(MediaHostSectionTest, RemovingTheMainHostMakesTheFallbackTheMainOneWithItsSecrets)
{
    // Both hosts have a secret, so the checks after the removal can tell a moved secret from one
    // left behind.
    store(u"catbox"_s, values({ { u"userhash"_s, u"main-hash"_s } }), MediaHostSlot::main);
    store(u"s3"_s,
        values({ { u"endpoint"_s, u"https://s3.example.org"_s }, { u"bucket"_s, u"b"_s }, { u"accessKeyId"_s, u"k"_s },
            { u"secretAccessKey"_s, u"fallback-secret"_s } }),
        MediaHostSlot::fallback);
    MediaHostSectionController section;
    section.setSettings(testing::openedWorkspace().settings);
    section.setOperations(testing::openedWorkspace().mediaHostSetup);
    EXPECT_TRUE(section.fallbackEditorShown());

    const auto main = editor();
    EXPECT_EQ(main->removeLabel(), u"Remove"_s);
    // One removal does three things: main-hash is dropped, the fallback's settings and secret move
    // to the main slot, and the fallback slot is emptied. The open editor then shows the new main
    // host, secret included, without being made again.
    waitForTask(main->removeTask());
    EXPECT_EQ(main->status(), u"Removed. S3-compatible bucket, the fallback, is now the main host."_s);
    EXPECT_TRUE(main->statusSuccess());
    EXPECT_EQ(main->chosen(), u"s3"_s);
    EXPECT_EQ(main->textOf(u"secretAccessKey"_s), u"fallback-secret"_s);
    EXPECT_EQ(settings().mediaHostId, u"s3"_s);
    EXPECT_FALSE(settings().fallbackMediaHostId);
    EXPECT_EQ(inKeychain(MediaHostSlot::main), (SecretMap { { u"secretAccessKey"_s, u"fallback-secret"_s } }));
    EXPECT_FALSE(inKeychain(MediaHostSlot::fallback));
    EXPECT_EQ(section.fallbackPill().value(u"label"_s), u"None"_s);
    EXPECT_FALSE(section.fallbackEditorShown());

    // Without a fallback, removing leaves nothing and says nothing.
    waitForTask(main->removeTask());
    EXPECT_TRUE(main->status().isEmpty());
    EXPECT_FALSE(settings().mediaHostId);
    EXPECT_FALSE(inKeychain(MediaHostSlot::main));
    EXPECT_FALSE(main->hasStored());
    // With both slots empty the services hold no host at all, so callers must check the pointer.
    EXPECT_FALSE(services->mediaHost());
}

TEST_F(MediaHostSectionTest, ATestOnlyReportsAndNeverStores)
{
    const auto main = editor();
    struct Case {
        const char* kind;
        MediaHostConfig typed;
        QString says;
    };
    // Two rules for a link pattern are tried one at a time: the first row breaks only the need for
    // https, the second only the need for {name}. The webdav row gives just a user name, so the
    // two other required fields are named.
    const Case cases[] = {
        { "manual", values({ { u"urlTemplate"_s, u"http://example.org/media/{name}"_s } }), u"Link pattern"_s },
        { "manual", values({ { u"urlTemplate"_s, u"https://example.org/media/photo.jpg"_s } }), u"Link pattern"_s },
        { "webdav", values({ { u"username"_s, u"alice"_s } }),
            u"Fill in \"WebDAV folder URL\", \"App password\" in the media host settings"_s },
    };
    for (const Case& c : cases) {
        main->choose(QString::fromLatin1(c.kind));
        fill(*main, c.typed);
        waitForTask(main->testTask());
        EXPECT_FALSE(main->busy());
        EXPECT_FALSE(main->statusSuccess()) << c.kind;
        EXPECT_TRUE(main->status().contains(c.says)) << main->status().toStdString();
    }
    main->choose(u"manual"_s);
    fill(*main, values({ { u"urlTemplate"_s, u"https://example.org/media/{name}"_s } }));
    waitForTask(main->testTask());
    EXPECT_TRUE(main->statusSuccess());
    EXPECT_EQ(main->status(),
        u"The link pattern is valid: PELMORA uploads nothing here, so open one of your links in a browser to check it."_s);
    EXPECT_FALSE(settings().mediaHostId);
    EXPECT_FALSE(inKeychain(MediaHostSlot::main));
}

TEST_F(MediaHostSectionTest, ANewPasswordAloneReachesTheHostThatPublishes)
{
    if (!testing::WebDavPeer::available())
        GTEST_SKIP() << "rclone is not installed";
    testing::WebDavPeer peer;
    ASSERT_TRUE(peer.start());
    // Everything but the password is the peer's own, so a failing verify() points to the password.
    MediaHostConfig wrong = peer.config();
    wrong.insert(u"password"_s, u"not-the-password"_s);
    const auto main = editor();
    main->choose(u"webdav"_s);
    fill(*main, wrong);
    save(*main);
    // Save does not try the password, so a wrong one is stored all the same.
    ASSERT_EQ(main->status(), u"Saved"_s);
    ASSERT_TRUE(services->mediaHost());
    // Shows that the host in use really holds the wrong password; without this, success at the end
    // would prove little.
    EXPECT_ANY_THROW(waitForTask(services->mediaHost()->verify()));

    // Only the secret changes: the settings stay the same, the host must still be built again.
    const MediaHostConfig plainBefore = settings().mediaHostConfig;
    main->setText(u"password"_s, peer.password());
    save(*main);
    // The password is in the keychain, not in these values. A rebuild triggered only by a
    // difference in the settings would be skipped here.
    EXPECT_EQ(settings().mediaHostConfig, plainBefore);
    ASSERT_TRUE(services->mediaHost());
    waitForTask(services->mediaHost()->verify());
}

TEST_F(MediaHostSectionTest, TheFallbacksStepInIsShownWithItsTimeAndReason)
{
    if (!testing::WebDavPeer::available())
        GTEST_SKIP() << "rclone is not installed";
    testing::WebDavPeer peer;
    ASSERT_TRUE(peer.start());
    // The main host's server is down; the fallback is the peer.
    MediaHostConfig down = peer.config();
    // Same login as the peer but a port picked because it is free, so the main host cannot be
    // reached and the file has to go to the fallback.
    down.insert(u"webdavUrl"_s, u"http://127.0.0.1:%1/PELMORA"_s.arg(testing::freeLocalPort()));
    store(u"webdav"_s, down, MediaHostSlot::main);
    store(u"webdav"_s, peer.config(), MediaHostSlot::fallback);
    // store() does not ask for this; until it is done, the services may hold no host or an older
    // one.
    waitForTask(services->rebuildMediaHost());
    MediaHostSectionController section;
    section.setSettings(testing::openedWorkspace().settings);
    section.setOperations(testing::openedWorkspace().mediaHostSetup);
    EXPECT_TRUE(section.fallbackNotice().isEmpty());

    MediaAttachment photo;
    photo.path = u"photo.jpg"_s;
    photo.mimeType = u"image/jpeg"_s;
    photo.fileName = u"photo.jpg"_s;
    ASSERT_TRUE(services->mediaHost());
    // Succeeds for the caller although the main host is down, so the failure shows up in
    // mediaHostProblem() and not as an exception.
    const HostedMedia hosted = waitForTask(services->mediaHost()->upload(photo, QByteArray(64, 'p')));
    EXPECT_EQ(peer.files().size(), 1);
    ASSERT_TRUE(services->mediaHostProblem());
    const QString notice = section.fallbackNotice();
    // The time in the middle varies, so the start and the end are compared separately.
    EXPECT_TRUE(notice.startsWith(u"The fallback stepped in at "_s)) << notice.toStdString();
    EXPECT_TRUE(notice.endsWith(u". "_s + services->mediaHostProblem()->message)) << notice.toStdString();
    EXPECT_TRUE(services->mediaHostProblem()->message.contains(u"photo.jpg"_s));
    waitForTask(services->mediaHost()->delete_(hosted));

    // Without a fallback set, no step-in is shown.
    const auto fallback = editor(MediaHostSlot::fallback);
    waitForTask(fallback->removeTask());
    EXPECT_TRUE(section.fallbackNotice().isEmpty());
}

} // namespace
} // namespace pelmora
