// Adding accounts the way a person does, in the application's window: the wizard's platform and tier steps,
// the connect form typed into key by key, and the done page. A Bluesky account signs in to the reference PDS
// and a Nostr account is added with its key; the keys end up in the keychain and never in "accounts.json".
#include "main_window_fixture.h"

#include "adapters/bluesky/bluesky_adapter.h"
#include "adapters/nostr/nostr_adapter.h"
#include "loopback_server.h"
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
        testing::openWorkspace(nullptr);
        drainEvents();
        services->dispose();
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(data.path()));
        options.keychain = keychain;
        options.registry = std::make_shared<AdapterRegistry>(QList<std::shared_ptr<PlatformAdapter>> {
            std::make_shared<BlueskyAdapter>(BlueskyAdapterOptions {
                QUrl(QStringLiteral("https://bsky.invalid")), QUrl(QStringLiteral("https://video.invalid")), {} }),
            std::make_shared<NostrAdapter>(localRelaysOnly()) });
        services = waitForTask(AppServices::create(false, options));
        testing::openWorkspace(services);
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        PmThemeState::instance()->setPlatformReduceMotion(false);
    }

    /// The relays a new Nostr account starts with refuse at once: the public ones would make the test wait
    /// on this machine's name lookups.
    static NostrAdapterOptions localRelaysOnly()
    {
        const QString closed = QStringLiteral("ws://127.0.0.1:%1").arg(testing::LoopbackServer::closedPort());
        NostrAdapterOptions options;
        options.defaultRelays = QStringList { closed };
        options.relayListRelay = closed;
        return options;
    }

    QQuickItem* shown(const QString& name) const { return shownNamed(name); }
    void click(const QString& name) { clickShown(name); }
    void type(const QString& name, const QString& text) { typeInto(name, text); }
    /// A first start offers to join the sync of another device; the person is new.
    void openAsNewPerson()
    {
        // Tall enough for a whole connect form.
        open(1280, 1700);
        click(QStringLiteral("syncOfferNewUser"));
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("syncOfferNewUser")) == nullptr; }));
    }
    void pickNetwork(const QString& platformId)
    {
        testing::openedWorkspace().router->go(QStringLiteral("/accounts/add"));
        click(QStringLiteral("platformCard-") + platformId);
        EXPECT_EQ(location(), QStringLiteral("/accounts/add?step=tier&platform=") + platformId);
        click(QStringLiteral("tierContinue"));
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("connectForm")) != nullptr; }));
        EXPECT_EQ(location(),
            QStringLiteral("/accounts/add?step=connect&platform=") + platformId + QStringLiteral("&tier=openApi"));
    }
    void expectDone(const QString& title)
    {
        ASSERT_TRUE(
            waitUntil([&] { return shown(QStringLiteral("wizardDone")) != nullptr; }, std::chrono::seconds(120)))
            << "form error: "
            << (shown(QStringLiteral("connect-form-error-text"))
                       ? shown(QStringLiteral("connect-form-error-text"))->property("text").toString().toStdString()
                       : std::string("none"));
        EXPECT_EQ(shown(QStringLiteral("wizardDoneTitle"))->property("text").toString(), title);
        EXPECT_TRUE(location().startsWith(QStringLiteral("/accounts/add?step=done&account=")))
            << location().toStdString();
    }
    QByteArray accountsFile() const
    {
        QFile file(QDir(data.path()).filePath(QStringLiteral("accounts.json")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "accounts.json was not written";
        return file.readAll();
    }
    QList<ConnectedAccount> storedAccounts() { return waitForTask(services->accounts()->all()); }

    QTemporaryDir data;
    std::shared_ptr<InMemorySecretStore> keychain = std::make_shared<InMemorySecretStore>();
};

TEST_F(ConnectThroughScreensTest, ABlueskyAccountIsAddedThroughTheWizardAgainstTheReferenceServer)
{
    testing::PdsHarness pds({ QStringLiteral("alice") });
    ASSERT_TRUE(pds.failure().empty()) << pds.failure();
    openAsNewPerson();
    pickNetwork(QStringLiteral("bluesky"));
    EXPECT_EQ(shown(QStringLiteral("connect-action"))->property("label").toString(), QStringLiteral("Connect"));

    type(QStringLiteral("connect-input-identifier"), pds.account(0).handle);
    type(QStringLiteral("connect-input-app_password"), pds.account(0).appPassword);
    type(QStringLiteral("connect-input-service"), pds.url().toString());
    click(QStringLiteral("connect-action"));
    expectDone(QStringLiteral("Bluesky is connected"));

    const QList<ConnectedAccount> accounts = storedAccounts();
    ASSERT_EQ(accounts.size(), 1);
    EXPECT_EQ(accounts.first().platformId, u"bluesky");
    EXPECT_EQ(QUrlQuery(QUrl(location()).query()).queryItemValue(QStringLiteral("account"), QUrl::FullyDecoded),
        accounts.first().id);
    const std::optional<SecretMap> keys = waitForTask(keychain->read(accounts.first().id));
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->value(QStringLiteral("app_password")), pds.account(0).appPassword);
    ASSERT_FALSE(keys->value(QStringLiteral("refresh_token")).isEmpty());
    const QByteArray stored = accountsFile();
    for (const QString& secret : { pds.account(0).appPassword, keys->value(QStringLiteral("refresh_token")),
             keys->value(QStringLiteral("access_token"), keys->value(QStringLiteral("jwt"))) }) {
        if (!secret.isEmpty()) {
            EXPECT_FALSE(stored.contains(secret.toUtf8())) << "a key is in accounts.json";
        }
    }
}

TEST_F(ConnectThroughScreensTest, ANostrAccountIsAddedWithItsKeyAndTheKeyStaysInTheKeychain)
{
    openAsNewPerson();
    pickNetwork(QStringLiteral("nostr"));
    const QString privateKey = QStringLiteral("67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa");
    type(QStringLiteral("connect-input-privateKey"), privateKey);
    // The key field hides what is typed until the eye is pressed.
    EXPECT_EQ(shown(QStringLiteral("connect-input-privateKey"))->property("echoMode").toInt(), 2);
    click(QStringLiteral("connect-action"));
    // Its relay refuses: the form says so and asks; the person keeps the account.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("connectReplaceOk")) != nullptr; }));
    EXPECT_EQ(shown(QStringLiteral("connectReplaceOk"))->property("label").toString(), u"Keep it");
    click(QStringLiteral("connectReplaceOk"));
    expectDone(QStringLiteral("Nostr is connected"));

    const QList<ConnectedAccount> accounts = storedAccounts();
    ASSERT_EQ(accounts.size(), 1);
    const std::optional<SecretMap> keys = waitForTask(keychain->read(accounts.first().id));
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->value(QStringLiteral("privateKey")), privateKey);
    EXPECT_FALSE(accountsFile().contains(privateKey.toUtf8()));

    // The account is on the accounts page now, and the wizard offers another of its kind.
    click(QStringLiteral("wizardAnotherOnNetwork"));
    EXPECT_EQ(location(), QStringLiteral("/accounts/add?step=tier&platform=nostr"));
}

} // namespace
} // namespace pelmora
