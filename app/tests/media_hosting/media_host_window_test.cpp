// The Media hosting section in the settings window over a data folder of the person's own, with the
// secrets in a fresh GNOME Keyring on a private session bus: a WebDAV host on this machine is set up
// through the form, tested and saved, and is still set after a restart; bad input is said clearly and
// keeps what was set.
#include "main_window_fixture.h"

#include "media_hosts/media_host.h"
#include "platform/secure_secret_store.h"
#include "state/media_host_config.h"
#include "state/settings_notifier.h"
#include "ui/settings/media_host_section.h"
#include "ui/settings/settings_screen.h"

#include "webdav_peer.h"

#include <QFile>
#include <QQuickItem>

void qml_register_types_Pelmora_Settings();

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::drainEvents;
using testing::waitForTask;
using testing::waitUntil;

class MediaHostWindowTest : public testing::MainWindowTest {
protected:
    void SetUp() override
    {
        if (qgetenv("PELMORA_KEYCHAIN_TEST_BUS") != "keyring")
            GTEST_SKIP() << "Runs only under run_with_keyring.sh keyring.";
        if (!testing::WebDavPeer::available())
            GTEST_SKIP() << "rclone is not installed";
        MainWindowTest::SetUp();
        qml_register_types_Pelmora_Settings();
        ASSERT_TRUE(peer.start());
        startOwnWorkspace();
    }
    /// The person's own workspace over `data`, with the system keychain.
    void startOwnWorkspace()
    {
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
    void openMediaHosting()
    {
        open(1280, 900);
        testing::openedWorkspace().router->go(u"/settings"_s);
        ASSERT_TRUE(waitUntil([this] { return shownNamed(u"SettingsScreen"_s) != nullptr; }));
        // The window comes back at the size it was left at: wide again, for the table of contents.
        window->resize(1280, 900);
        ASSERT_TRUE(waitUntil([this] { return shownNamed(u"settings-toc-Media hosting"_s) != nullptr; }));
        clickShown(u"settings-toc-Media hosting"_s);
        ASSERT_TRUE(waitUntil([this] { return mainEditor() && mainEditor()->loaded(); }));
        // The jump's scroll ends before the page is moved by hand.
        QQuickItem* screen = shownNamed(u"SettingsScreen"_s);
        auto* page = screen ? screen->findChild<SettingsScreenController*>() : nullptr;
        ASSERT_TRUE(page);
        ASSERT_TRUE(waitUntil([page] { return page->jumpTarget().isEmpty(); }));
    }
    MediaHostEditorController* mainEditor() const
    {
        QQuickItem* item = shownNamed(u"media-host-editor-main"_s);
        return item ? item->findChild<MediaHostEditorController*>() : nullptr;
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
    /// Chooses a kind by clicking its card (again, should the first press go astray).
    void chooseKind(const QString& id)
    {
        const QString card = u"media-host-main-card-"_s + id;
        ASSERT_TRUE(waitUntil([&] {
            reveal(card);
            clickShown(card);
            return mainEditor()->chosen() == id;
        })) << id.toStdString();
    }
    /// Puts the text in the form's field as typing would.
    void enter(const QString& key, const QString& text)
    {
        const QString name = u"media-host-main-field-"_s + key;
        reveal(name);
        QQuickItem* field = shownNamed(name);
        ASSERT_TRUE(field) << name.toStdString();
        field->setProperty("text", text);
        drainEvents();
    }
    QString fieldText(const QString& key) const
    {
        QQuickItem* field = shownNamed(u"media-host-main-field-"_s + key);
        return field ? field->property("text").toString() : QString();
    }
    /// Presses the button as assistive technology does and waits for the editor to be idle again.
    void press(const QString& name)
    {
        reveal(name);
        QQuickItem* button = shownNamed(name);
        ASSERT_TRUE(button) << name.toStdString();
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        ASSERT_TRUE(QMetaObject::invokeMethod(button, "clicked"));
        drainEvents();
        ASSERT_TRUE(waitUntil([this] { return !mainEditor()->busy(); }));
    }
    QString statusLine() const
    {
        QQuickItem* status = shownNamed(u"media-host-main-status"_s);
        return status ? status->property("text").toString() : QString();
    }
    QString pill() const
    {
        QQuickItem* item = find(u"setting-mediaHostId-pill"_s);
        return item ? item->property("label").toString() : QString();
    }
    std::optional<SecretMap> inKeyring() const
    {
        SecureSecretStore cold;
        return waitForTask(cold.read(secretId(MediaHostSlot::main)));
    }
    QByteArray settingsFile() const
    {
        QFile file(QDir(data.path()).filePath(u"settings.json"_s));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    /// Tests what the form holds and gives the line it ends with, which must be a failure.
    QString failedTest()
    {
        press(u"media-host-main-test"_s);
        EXPECT_FALSE(mainEditor()->statusSuccess()) << statusLine().toStdString();
        return statusLine();
    }

    testing::WebDavPeer peer;
    QTemporaryDir data;
};

TEST_F(MediaHostWindowTest, AWebDavHostSetUpInTheFormIsTestedSavedAndStillSetAfterARestart)
{
    openMediaHosting();
    EXPECT_EQ(pill(), u"Not set up"_s);
    EXPECT_FALSE(shown(u"media-host-main-save"_s));
    EXPECT_FALSE(shown(u"media-host-fallback"_s));

    chooseKind(u"webdav"_s);
    ASSERT_TRUE(shown(u"media-host-main-save"_s));
    EXPECT_FALSE(shown(u"media-host-main-remove"_s));
    // The password is hidden until asked for.
    QQuickItem* password = shownNamed(u"media-host-main-field-password"_s);
    ASSERT_TRUE(password);
    EXPECT_EQ(password->property("echoMode").toInt(), 2 /* TextInput.Password */);

    // A folder address that is no web address.
    enter(u"webdavUrl"_s, u"http://exa mple.org/PELMORA"_s);
    enter(u"username"_s, u" "_s + testing::WebDavPeer::user() + u" "_s);
    enter(u"password"_s, peer.password());
    enter(u"publicUrlTemplate"_s, peer.publicTemplate());
    const QString badUrl = failedTest();
    EXPECT_TRUE(badUrl.contains(u"WebDAV folder URL"_s)) << badUrl.toStdString();

    // A server that does not answer.
    enter(u"webdavUrl"_s, u"http://127.0.0.1:%1/PELMORA"_s.arg(testing::freeLocalPort()));
    const QString unreachable = failedTest();
    EXPECT_FALSE(unreachable.isEmpty());

    // The wrong password.
    enter(u"webdavUrl"_s, peer.davUrl());
    enter(u"password"_s, u"not-the-app-password"_s);
    const QString refused = failedTest();
    EXPECT_FALSE(refused.isEmpty());
    EXPECT_FALSE(refused.contains(u"not-the-app-password"_s));
    EXPECT_NE(refused, unreachable);
    // None of the tests stored anything.
    EXPECT_EQ(pill(), u"Not set up"_s);
    EXPECT_FALSE(inKeyring());
    EXPECT_FALSE(testing::openedWorkspace().settings->settings().mediaHostId);

    enter(u"password"_s, peer.password());
    press(u"media-host-main-test"_s);
    EXPECT_TRUE(mainEditor()->statusSuccess());
    EXPECT_EQ(statusLine(),
        u"Upload works: a tiny test file was uploaded, opened through its public link without a login and deleted "
        "again."_s);
    EXPECT_TRUE(peer.files().isEmpty()) << "the probe was deleted again";

    press(u"media-host-main-save"_s);
    EXPECT_EQ(statusLine(), u"Saved"_s);
    EXPECT_EQ(pill(), u"Nextcloud / WebDAV \u00B7 ready"_s);
    EXPECT_TRUE(shown(u"media-host-main-remove"_s));
    EXPECT_TRUE(shown(u"media-host-add-fallback"_s));
    // The password lives in the keyring only; the settings hold the rest, trimmed.
    EXPECT_EQ(inKeyring(), (SecretMap { { u"password"_s, peer.password() } }));
    ASSERT_TRUE(waitUntil([this] { return settingsFile().contains("webdavUrl"); }));
    EXPECT_FALSE(settingsFile().contains(peer.password().toUtf8()));
    const AppSettings& saved = testing::openedWorkspace().settings->settings();
    EXPECT_EQ(saved.mediaHostId, u"webdav"_s);
    EXPECT_EQ(saved.mediaHostConfig.value(u"username"_s), testing::WebDavPeer::user());
    EXPECT_FALSE(saved.mediaHostConfig.contains(u"password"_s));
    EXPECT_FALSE(saved.mediaHostConfig.contains(u"linkStyle"_s));
    reveal(u"setting-mediaHostId"_s);
    snapshot(u"media-hosting-webdav"_s);

    // A failing test after the save keeps what was set.
    enter(u"password"_s, u"typo"_s);
    failedTest();
    EXPECT_EQ(inKeyring(), (SecretMap { { u"password"_s, peer.password() } }));
    EXPECT_EQ(pill(), u"Nextcloud / WebDAV \u00B7 ready"_s);

    // A restart over the same data folder and keyring.
    window.reset();
    drainEvents();
    startOwnWorkspace();
    openMediaHosting();
    EXPECT_EQ(pill(), u"Nextcloud / WebDAV \u00B7 ready"_s);
    EXPECT_EQ(mainEditor()->chosen(), u"webdav"_s);
    EXPECT_EQ(fieldText(u"webdavUrl"_s), peer.davUrl());
    EXPECT_EQ(fieldText(u"password"_s), peer.password());
    ASSERT_TRUE(services->mediaHost());
    waitForTask(services->mediaHost()->verify());
}

} // namespace
} // namespace pelmora
