// The Sync section in the settings window over a data folder of the person's own, with the secrets in a
// fresh GNOME Keyring: sync is set up through the dialog to a folder and to a WebDAV server on this
// machine with a generated code, the section then shows the storage and its status, and "Turn off" brings
// back "Set up…".
#include "main_window_fixture.h"

#include "platform/secure_secret_store.h"
#include "state/cloud_sync.h"
#include "state/settings_notifier.h"
#include "sync/sync_document.h"
#include "ui/settings/settings_screen.h"
#include "ui/settings/sync_setup.h"
#include "ui/shell/sync_setup_request.h"

#include "prefixed_keychain.h"
#include "webdav_peer.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>

// Qt's build generates this function for the QML module, at global scope. Declared inside the
// namespace below, it would name a different function and fail to link.
void qml_register_types_Pelmora_Settings();

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::drainEvents;
using testing::waitForTask;
using testing::waitUntil;

// Holds up to two devices: the inherited services, rebuilt over the data folder and shown in the
// window, and firstDevice, which only the join test creates. The tests act through named QML items
// and then check the settings, the keychain and the storage itself.
class SyncWindowTest : public testing::MainWindowTest {
protected:
    // Replaces the services made by the base fixture with ones that use a real folder and the real
    // keyring. The test bodies start with these open as the workspace, cloud sync started and no
    // sync secrets stored.
    void SetUp() override
    {
        if (qgetenv("PELMORA_KEYCHAIN_TEST_BUS") != "keyring")
            GTEST_SKIP() << "Runs only under run_with_keyring.sh keyring.";
        MainWindowTest::SetUp();
        qml_register_types_Pelmora_Settings();
        // The workspace lets go of the old services, and pending events run, before those services
        // are disposed. In the other order the workspace would still hold disposed services.
        testing::openWorkspace(nullptr);
        drainEvents();
        services->dispose();
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(data.path()));
        keychain = std::make_shared<SecureSecretStore>();
        // Clears an entry left by an earlier run in the same keyring, before the services that
        // could read it exist. The join test ends with sync still on, so it does leave one.
        waitForTask(keychain->delete_(u"pelmora.sync"_s));
        options.keychain = keychain;
        services = waitForTask(AppServices::create(false, options));
        testing::openWorkspace(services);
        waitForTask(services->startCloudSync());
    }
    void TearDown() override
    {
        // Null unless the join test ran. GoogleTest also calls TearDown after a skip in SetUp, so
        // the pointer can't be taken for granted.
        if (firstDevice)
            firstDevice->dispose();
        MainWindowTest::TearDown();
    }
    // Leaves the window on the settings screen, jumped to the Sync section. The test goes on to
    // press buttons there.
    void openSync()
    {
        // With an answer already recorded, the start-up question about sync doesn't come up. The
        // join test leaves this unset because it needs that question.
        ASSERT_TRUE(
            testing::openedWorkspace().settings->setValue(u"syncOfferAnsweredAt"_s, u"2026-12-01T10:00:00.000Z"_s));
        open(1280, 900);
        testing::openedWorkspace().router->go(u"/settings"_s);
        ASSERT_TRUE(waitUntil([this] { return shownNamed(u"SettingsScreen"_s) != nullptr; }));
        window->resize(1280, 900);
        ASSERT_TRUE(waitUntil([this] { return shownNamed(u"settings-toc-Sync"_s) != nullptr; }));
        clickShown(u"settings-toc-Sync"_s);
        QQuickItem* screen = shownNamed(u"SettingsScreen"_s);
        auto* page = screen ? screen->findChild<SettingsScreenController*>() : nullptr;
        ASSERT_TRUE(page);
        // The click on the contents entry starts a jump, and an empty target means it is over.
        // Waiting here keeps later steps from acting on a page that is still moving.
        ASSERT_TRUE(waitUntil([page] { return page->jumpTarget().isEmpty(); }));
    }
    // Gives an empty string both for an item that isn't shown and for one without text, so it can
    // be polled in waits and used in failure messages without a null check.
    QString textOf(const QString& name) const
    {
        QQuickItem* item = shownNamed(name);
        return item ? item->property("text").toString() : QString();
    }
    // Waits for the button, then emits its signal directly, so the button's position and scrolling
    // play no part. A fatal assertion here ends only this helper, not the calling test.
    void press(const QString& name)
    {
        ASSERT_TRUE(waitUntil([&] { return shownNamed(name) != nullptr; })) << name.toStdString();
        QQuickItem* button = shownNamed(name);
        // Emitting the signal would work on a disabled button too, so a button that a person
        // couldn't press has to be caught here.
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        ASSERT_TRUE(QMetaObject::invokeMethod(button, "clicked"));
        drainEvents();
    }
    // Sets the text property instead of sending keys. The key is the end of the item's name: "url"
    // fills "sync-field-url".
    void enter(const QString& key, const QString& text)
    {
        const QString name = u"sync-field-"_s + key;
        ASSERT_TRUE(waitUntil([&] { return shownNamed(name) != nullptr; })) << name.toStdString();
        shownNamed(name)->setProperty("text", text);
        drainEvents();
    }

    /// The open set-up dialog's controller.
    SyncSetupController* setup() const
    {
        // Null when no dialog exists. If several controllers are found, the last in child order is
        // taken.
        const auto all = window->contentItem()->findChildren<SyncSetupController*>();
        return all.isEmpty() ? nullptr : all.last();
    }
    /// Generates the code, ticks the box, turns sync on and waits for the dialog to close; gives the code.
    QString turnOn()
    {
        press(u"sync-generate"_s);
        const QString code = textOf(u"sync-passphrase"_s);
        EXPECT_TRUE(isCodeShaped(code));
        // Ticked as a click would: checked, then the toggle the dialog listens to.
        QQuickItem* box = shownNamed(u"sync-written-down"_s);
        EXPECT_TRUE(box);
        if (!box)
            return {};
        box->setProperty("checked", true);
        QMetaObject::invokeMethod(box, "toggled");
        drainEvents();
        press(u"sync-connect"_s);
        // The connect button disappearing is the sign that the dialog closed. A failed attempt
        // keeps it open, and the message then carries the dialog's own error.
        EXPECT_TRUE(waitUntil([&] { return shownNamed(u"sync-connect"_s) == nullptr; }, std::chrono::seconds(60)))
            << textOf(u"sync-error"_s).toStdString();
        return code;
    }
    // Needs sync to be on. Checks both places where set-up leaves traces: the provider in the
    // settings and the secrets in the keychain.
    void turnOffAgain()
    {
        press(u"sync-turn-off"_s);
        clickShown(u"confirm-dialog-confirm"_s);
        ASSERT_TRUE(waitUntil([&] { return shownNamed(u"sync-set-up"_s) != nullptr; }));
        EXPECT_FALSE(testing::openedWorkspace().settings->settings().syncProviderId.has_value());
        EXPECT_FALSE(waitForTask(keychain->read(u"pelmora.sync"_s)).has_value());
    }

    QTemporaryDir data;
    // The same object the services use, so a test reads exactly the entry the app wrote.
    std::shared_ptr<SecretStore> keychain;
    // Declared before firstDevice: members are destroyed in reverse order, so this pointer to the
    // device is released before its folder is removed.
    QTemporaryDir firstData;
    std::shared_ptr<AppServices> firstDevice;
};

TEST_F(SyncWindowTest, SyncToAFolderIsSetUpThroughTheDialogShownInTheSectionAndTurnedOff)
{
    QTemporaryDir folder;
    openSync();
    EXPECT_EQ(textOf(u"sync-title"_s), u"Sync between devices"_s);
    press(u"sync-set-up"_s);
    press(u"sync-provider-syncthing"_s);
    EXPECT_EQ(textOf(u"sync-folder"_s), u"Nothing chosen yet"_s);
    // Every button of the dialog says what it does to a screen reader, the icon-only ones too.
    EXPECT_EQ(namelessButtonsUnder(window->contentItem()).join(u", "_s).toStdString(), "");
    EXPECT_EQ(accessibleNameOf(shownNamed(u"sync-generate"_s)), u"Generate"_s);
    EXPECT_EQ(accessibleNameOf(shownNamed(u"sync-copy"_s)), u"Copy"_s);
    const QString eyeBefore = accessibleNameOf(shownNamed(u"sync-eye"_s));
    // The name follows the button's current state, so either word is accepted.
    EXPECT_TRUE(eyeBefore == u"Show"_s || eyeBefore == u"Hide"_s) << eyeBefore.toStdString();
    // Pressed too early, the dialog says what is missing and writes nothing.
    press(u"sync-connect"_s);
    EXPECT_EQ(textOf(u"sync-error"_s), u"Choose a folder for the sync file."_s);
    // The desktop's folder dialog answers with the folder.
    ASSERT_TRUE(setup());
    setup()->chooseFolder(QUrl::fromLocalFile(folder.path()));
    drainEvents();
    EXPECT_EQ(textOf(u"sync-folder"_s), u"Folder: "_s + QDir::cleanPath(folder.path()));
    const QString code = turnOn();
    EXPECT_EQ(testing::openedWorkspace().settings->settings().syncProviderId, u"syncthing"_s);
    // A missing entry or key reads as an empty string here, so it shows up as a failed comparison
    // with the code.
    EXPECT_EQ(waitForTask(keychain->read(u"pelmora.sync"_s)).value_or(SecretMap()).value(u"passphrase"_s), code);
    ASSERT_TRUE(waitUntil([&] { return textOf(u"sync-title"_s) == u"Syncing with Syncthing"_s; }));
    // The description has two lines, the status with a time and then the storage's location. The
    // time varies, so only the beginning and the end are compared.
    ASSERT_TRUE(waitUntil([&] { return textOf(u"sync-description"_s).startsWith(u"Up to date (synced at "_s); },
        std::chrono::seconds(60)))
        << textOf(u"sync-description"_s).toStdString();
    EXPECT_TRUE(textOf(u"sync-description"_s).endsWith(u"\n"_s + QDir::cleanPath(folder.path())));
    EXPECT_TRUE(QFile::exists(QDir(folder.path()).filePath(syncFileName)));
    EXPECT_EQ(shownNamed(u"sync-other-devices"_s), nullptr) << "no other device uses the file yet";
    turnOffAgain();
    EXPECT_TRUE(QFile::exists(QDir(folder.path()).filePath(syncFileName))) << "the file stays for the other devices";
}

// Plays both devices in one process by switching the opened workspace between them. The first is
// set up through the controller alone, the second through the window.
TEST_F(SyncWindowTest, AFreshDeviceAnswersYesJoinsWithTheCodeAndGetsTheFirstDevicesAccountsAndDrafts)
{
    // The first device sets sync up to a folder, with an account and a draft.
    QTemporaryDir folder;
    // Kept because opening the first device's workspace replaces the current one, and the test
    // returns to these services later.
    const auto second = testing::openedWorkspace().services;
    AppServices::Options options;
    options.storage = waitForTask(openAppStorage(firstData.path()));
    // Both devices store their secrets under "pelmora.sync" in one keyring. The prefix keeps the
    // first device's entry apart from the one the second device writes and the test reads.
    auto firstKeys = std::make_shared<SecureSecretStore>(std::make_shared<testing::PrefixedKeychain>(u"first."_s));
    waitForTask(firstKeys->delete_(u"pelmora.sync"_s));
    options.keychain = firstKeys;
    firstDevice = waitForTask(AppServices::create(false, options));
    testing::openWorkspace(firstDevice);
    waitForTask(firstDevice->startCloudSync());
    ConnectedAccount account;
    account.id = u"m1"_s;
    account.platformId = u"mastodon"_s;
    account.displayName = u"Me on Mastodon"_s;
    account.createdAt = DateTime::utc(2026, 1, 1);
    waitForTask(firstDevice->accounts()->upsert(account));
    Post draft;
    draft.id = u"p1"_s;
    draft.text = u"written on the first device"_s;
    draft.createdAt = draft.updatedAt = DateTime::local(2026, 12, 1);
    waitForTask(firstDevice->posts()->upsert(std::make_shared<const Post>(draft)));
    QString code;
    {
        // Runs the set-up without a dialog. The controller works on the opened workspace, here the
        // first device's, and the block ends its life before the workspace is switched.
        SyncSetupController first;
        first.setSettings(testing::openedWorkspace().settings);
        first.setOperations(testing::openedWorkspace().syncSetup);
        first.pick(u"folder"_s);
        first.chooseFolder(QUrl::fromLocalFile(folder.path()));
        first.generate();
        code = first.passphrase();
        first.setWrittenDown(true);
        waitForTask(first.connectTask());
        ASSERT_EQ(first.error(), QString());
    }
    // The second device can only join what is already in the folder, so the first sync has to
    // finish before it looks there.
    ASSERT_TRUE(
        waitUntil([&] { return firstDevice->cloudSync()->status().lastSyncAt.has_value(); }, std::chrono::seconds(60)));

    // The fresh device starts, answers that its other device syncs through a folder, and joins.
    testing::openWorkspace(second);
    drainEvents();
    // A window lower than the form, so that the dialog's body scrolls.
    open(1280, 640);
    // This test skips openSync, so the question is still unanswered and appears when the window
    // opens.
    ASSERT_TRUE(waitUntil([&] { return shownNamed(u"syncOffer-folder"_s) != nullptr; }));
    drainEvents();
    clickShown(u"syncOffer-folder"_s);
    press(u"sync-provider-folder"_s);
    ASSERT_TRUE(setup());
    setup()->chooseFolder(QUrl::fromLocalFile(folder.path()));
    drainEvents();
    QQuickItem* box = shownNamed(u"sync-written-down"_s);
    ASSERT_TRUE(box);
    box->setProperty("checked", true);
    QMetaObject::invokeMethod(box, "toggled");
    drainEvents();

    // A wrong code says so where the person looks, under the button's row of a form taller than the dialog,
    // and writes nothing.
    typeInto(u"sync-passphrase"_s, u"zzzz-zzzz-zzzz-zzzz-zzzz-zzzz"_s);
    press(u"sync-connect"_s);
    ASSERT_TRUE(waitUntil([&] { return !textOf(u"sync-error"_s).isEmpty(); }, std::chrono::seconds(60)));
    drainEvents();
    QQuickItem* error = shownNamed(u"sync-error"_s);
    ASSERT_TRUE(error);
    QQuickItem* body = error->parentItem();
    // Climbs to the nearest ancestor that scrolls, recognised by its contentY property. The loop
    // ends with null if there is none.
    while (body && !body->property("contentY").isValid())
        body = body->parentItem();
    ASSERT_TRUE(body);
    ASSERT_GT(body->property("contentHeight").toReal(), body->height())
        << "the form fits; the check would prove nothing";
    // Mapped to the scrolling item itself, the position already includes the scroll offset, so 0
    // to its height is the visible part. With a height of 400, an error 20 high passes at y 380
    // (bottom 400) and fails at 390 (410). The extra 0.5 allows for fractional layout.
    const QPointF errorAt = error->mapToItem(body, QPointF(0, 0));
    EXPECT_GE(errorAt.y(), 0.0);
    EXPECT_LE(errorAt.y() + error->height(), body->height() + 0.5) << "the error is out of sight";
    EXPECT_FALSE(testing::openedWorkspace().settings->settings().syncProviderId.has_value());

    // The code is typed in lower case without dashes, and the field must bring back the original
    // form: "abcdefgh" at the start of the input has to read "ABCD-EFGH" if the code begins that
    // way.
    typeInto(u"sync-passphrase"_s, code.toLower().remove(u'-'));
    EXPECT_EQ(textOf(u"sync-passphrase"_s), code);
    press(u"sync-connect"_s);
    // Unlike a first set-up, the right code doesn't close the dialog at once. It leads to a join
    // step that waits for consent.
    ASSERT_TRUE(waitUntil([&] { return shownNamed(u"sync-join"_s) != nullptr; }, std::chrono::seconds(60)))
        << textOf(u"sync-error"_s).toStdString();
    EXPECT_FALSE(textOf(u"sync-join-headline"_s).isEmpty());
    EXPECT_EQ(textOf(u"sync-join-swap"_s), u"Use this device's setup instead"_s);
    EXPECT_FALSE(testing::openedWorkspace().settings->settings().syncProviderId.has_value())
        << "nothing is written before the person joins";
    clickShown(u"sync-join"_s);
    ASSERT_TRUE(waitUntil([&] { return shownNamed(u"sync-connect"_s) == nullptr; }, std::chrono::seconds(60)))
        << textOf(u"sync-error"_s).toStdString();
    EXPECT_EQ(testing::openedWorkspace().settings->settings().syncProviderId, u"folder"_s);
    EXPECT_EQ(waitForTask(keychain->read(u"pelmora.sync"_s)).value_or(SecretMap()).value(u"passphrase"_s), code);
    // The dialog closes before the data is sure to have arrived, so accounts and posts are each
    // polled. Waiting for a size of 1 also makes the calls to first() below valid.
    ASSERT_TRUE(
        waitUntil([&] { return waitForTask(second->accounts()->all()).size() == 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(waitForTask(second->accounts()->all()).first().displayName, u"Me on Mastodon"_s);
    ASSERT_TRUE(waitUntil([&] { return waitForTask(second->posts()->all()).size() == 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(waitForTask(second->posts()->all()).first()->text, u"written on the first device"_s);
}

// Covers what a folder doesn't have: an address with a user name and password, and opening the
// form again with the stored values.
TEST_F(SyncWindowTest, SyncToAWebDavServerIsSetUpThroughTheDialog)
{
    if (!testing::WebDavPeer::available())
        GTEST_SKIP() << "rclone is not installed";
    if (!syncKindReachable(SyncBackendKind::webdav))
        GTEST_SKIP() << "this build does not reach WebDAV storage yet";
    testing::WebDavPeer peer;
    ASSERT_TRUE(peer.start());
    openSync();
    press(u"sync-set-up"_s);
    press(u"sync-provider-webdav"_s);
    enter(u"url"_s, peer.davUrl());
    enter(u"username"_s, testing::WebDavPeer::user());
    enter(u"password"_s, peer.password());
    const QString code = turnOn();
    EXPECT_EQ(testing::openedWorkspace().settings->settings().syncProviderId, u"webdav"_s);
    EXPECT_EQ(waitForTask(keychain->read(u"pelmora.sync"_s)).value_or(SecretMap()).value(u"passphrase"_s), code);
    ASSERT_TRUE(waitUntil([&] { return textOf(u"sync-description"_s).startsWith(u"Up to date (synced at "_s); },
        std::chrono::seconds(60)))
        << textOf(u"sync-description"_s).toStdString();
    // For a server, the second line is its address instead of a folder path.
    EXPECT_TRUE(textOf(u"sync-description"_s).endsWith(u"\n"_s + peer.davUrl()));
    EXPECT_TRUE(peer.files().contains(syncFileName));

    // "Change…" shows the stored set-up, the password from the keychain included, which arrives after the
    // form is shown.
    press(u"sync-change"_s);
    // On failure the message gives only the length of the text, which keeps the password out of
    // the test log.
    EXPECT_TRUE(waitUntil([&] { return textOf(u"sync-field-password"_s) == peer.password(); }))
        << "the password field shows " << textOf(u"sync-field-password"_s).size() << " characters";
    EXPECT_EQ(textOf(u"sync-field-username"_s), testing::WebDavPeer::user());
    // Leaves the form without connecting again, so sync is still on for the turn-off below. That
    // happens while the server is running, since the peer lives only until the end of this body.
    press(u"sync-cancel"_s);
    turnOffAgain();
}

} // namespace
} // namespace pelmora
