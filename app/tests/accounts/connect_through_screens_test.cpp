// Adding accounts the way a person does, in the application's window: the wizard's platform and tier steps,
// the connect form typed into key by key, and the done page. A Bluesky account signs in to the reference PDS
// and a Nostr account is added with its key; the keys end up in the keychain and never in "accounts.json".
#include "main_window_fixture.h"

#include "adapters/bluesky/bluesky_adapter.h"
#include "adapters/nostr/nostr_adapter.h"
#include "pds_harness.h"
#include "theme/pm_theme_state.h"

#include <QFile>
#include <QKeyEvent>
#include <QUrlQuery>

namespace pelmora {
namespace {

using testing::drainEvents;
using testing::waitForTask;
using testing::waitUntil;

class ConnectThroughScreensTest : public testing::MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        PmThemeState::instance()->setPlatformReduceMotion(true);
        // The person's own workspace, with the networks these tests reach.
        AppState::instance()->setServices(nullptr);
        drainEvents();
        services->dispose();
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(data.path()));
        options.keychain = keychain;
        options.registry = std::make_shared<AdapterRegistry>(QList<std::shared_ptr<PlatformAdapter>> {
            std::make_shared<BlueskyAdapter>(
                BlueskyAdapterOptions { QUrl(u"https://bsky.invalid"_s), QUrl(u"https://video.invalid"_s), {} }),
            std::make_shared<NostrAdapter>() });
        services = waitForTask(AppServices::create(false, options));
        AppState::instance()->setServices(services);
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        PmThemeState::instance()->setPlatformReduceMotion(false);
    }

    QQuickItem* shown(const QString& name) const { return shownNamed(name); }
    void click(const QString& name) { clickShown(name); }
    void type(const QString& name, const QString& text) { typeInto(name, text); }
    /// A first start offers to join the sync of another device; the person is new.
    void openAsNewPerson()
    {
        // Tall enough for a whole connect form.
        open(1280, 1700);
        click(u"syncOfferNewUser"_s);
        ASSERT_TRUE(waitUntil([&] { return shown(u"syncOfferNewUser"_s) == nullptr; }));
    }
    void pickNetwork(const QString& platformId)
    {
        AppState::instance()->router()->go(u"/accounts/add"_s);
        click(u"platformCard-"_s + platformId);
        EXPECT_EQ(location(), u"/accounts/add?step=tier&platform="_s + platformId);
        click(u"tierContinue"_s);
        ASSERT_TRUE(waitUntil([&] { return shown(u"connectForm"_s) != nullptr; }));
        EXPECT_EQ(location(), u"/accounts/add?step=connect&platform="_s + platformId + u"&tier=openApi"_s);
    }
    void expectDone(const QString& title)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(u"wizardDone"_s) != nullptr; }, std::chrono::seconds(120)))
            << "form error: "
            << (shown(u"connect-form-error-text"_s)
                       ? shown(u"connect-form-error-text"_s)->property("text").toString().toStdString()
                       : std::string("none"));
        EXPECT_EQ(shown(u"wizardDoneTitle"_s)->property("text").toString(), title);
        EXPECT_TRUE(location().startsWith(u"/accounts/add?step=done&account="_s)) << location().toStdString();
    }
    QByteArray accountsFile() const
    {
        QFile file(QDir(data.path()).filePath(u"accounts.json"_s));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "accounts.json was not written";
        return file.readAll();
    }
    QList<ConnectedAccount> storedAccounts() { return waitForTask(services->accounts()->all()); }

    QTemporaryDir data;
    std::shared_ptr<InMemorySecretStore> keychain = std::make_shared<InMemorySecretStore>();
};

TEST_F(ConnectThroughScreensTest, ABlueskyAccountIsAddedThroughTheWizardAgainstTheReferenceServer)
{
    testing::PdsHarness pds({ u"alice"_s });
    ASSERT_TRUE(pds.failure().empty()) << pds.failure();
    openAsNewPerson();
    pickNetwork(u"bluesky"_s);
    EXPECT_EQ(shown(u"connect-action"_s)->property("label").toString(), u"Connect"_s);

    type(u"connect-input-identifier"_s, pds.account(0).handle);
    type(u"connect-input-app_password"_s, pds.account(0).appPassword);
    type(u"connect-input-service"_s, pds.url().toString());
    click(u"connect-action"_s);
    expectDone(u"Bluesky is connected"_s);

    const QList<ConnectedAccount> accounts = storedAccounts();
    ASSERT_EQ(accounts.size(), 1);
    EXPECT_EQ(accounts.first().platformId, u"bluesky");
    EXPECT_EQ(
        QUrlQuery(QUrl(location()).query()).queryItemValue(u"account"_s, QUrl::FullyDecoded), accounts.first().id);
    const std::optional<SecretMap> keys = waitForTask(keychain->read(accounts.first().id));
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->value(u"app_password"_s), pds.account(0).appPassword);
    ASSERT_FALSE(keys->value(u"refresh_token"_s).isEmpty());
    const QByteArray stored = accountsFile();
    for (const QString& secret : { pds.account(0).appPassword, keys->value(u"refresh_token"_s),
             keys->value(u"access_token"_s, keys->value(u"jwt"_s)) }) {
        if (!secret.isEmpty()) {
            EXPECT_FALSE(stored.contains(secret.toUtf8())) << "a key is in accounts.json";
        }
    }
}

TEST_F(ConnectThroughScreensTest, ANostrAccountIsAddedWithItsKeyAndTheKeyStaysInTheKeychain)
{
    openAsNewPerson();
    pickNetwork(u"nostr"_s);
    const QString privateKey = u"67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa"_s;
    type(u"connect-input-privateKey"_s, privateKey);
    // The key field hides what is typed until the eye is pressed.
    EXPECT_EQ(shown(u"connect-input-privateKey"_s)->property("echoMode").toInt(), 2);
    click(u"connect-action"_s);
    expectDone(u"Nostr is connected"_s);

    const QList<ConnectedAccount> accounts = storedAccounts();
    ASSERT_EQ(accounts.size(), 1);
    const std::optional<SecretMap> keys = waitForTask(keychain->read(accounts.first().id));
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->value(u"privateKey"_s), privateKey);
    EXPECT_FALSE(accountsFile().contains(privateKey.toUtf8()));

    // The account is on the accounts page now, and the wizard offers another of its kind.
    click(u"wizardAnotherOnNetwork"_s);
    EXPECT_EQ(location(), u"/accounts/add?step=tier&platform=nostr"_s);
}

} // namespace
} // namespace pelmora
