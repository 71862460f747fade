// Sign-ins through the connect form against real peers: Bluesky's reference PDS, a Nostr key, and a
// Mastodon browser sign-in through the loopback relay, answered by a test "browser" over plain HTTP.
// Each checks that the keys are in the keychain and that nothing secret reaches "accounts.json".
#include "connect_form_fixture.h"

#include "adapters/bluesky/bluesky_adapter.h"
#include "adapters/mastodon/mastodon_adapter.h"
#include "adapters/nostr/nostr_adapter.h"
#include "platform/app_auth_broker.h"

#include "loopback_server.h"
#include "mastodon_sign_in_peer.h"
#include "pds_harness.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

#include <chrono>

namespace pelmora {
namespace {

using testing::ConnectFormTest;
using testing::rowOf;
using testing::waitForTask;

class ConnectPeersTest : public ConnectFormTest {
protected:
    QByteArray accountsFile() const
    {
        QFile file(folder.filePath(QStringLiteral("accounts.json")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "accounts.json was not written";
        return file.readAll();
    }
    /// No value of the keys, nor the typed secrets, is in the stored accounts.
    void expectNoSecretsInAccountsFile(const SecretMap& keys, const QStringList& typed)
    {
        const QByteArray stored = accountsFile();
        for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
            // The keys' stamps and scope are no secrets; their tokens, passwords and keys are.
            static const QRegularExpression secretKey(
                QStringLiteral("token|secret|password|key"), QRegularExpression::CaseInsensitiveOption);
            if (it.value().size() >= 8 && it.key().contains(secretKey)) {
                EXPECT_FALSE(stored.contains(it.value().toUtf8()))
                    << "the key " << it.key().toStdString() << " is in accounts.json";
            }
        }
        for (const QString& secret : typed)
            EXPECT_FALSE(stored.contains(secret.toUtf8())) << "a typed secret is in accounts.json";
    }
};

TEST_F(ConnectPeersTest, ABlueskyAccountConnectsWithAnAppPasswordAgainstTheReferenceServer)
{
    testing::PdsHarness pds({ QStringLiteral("alice") });
    ASSERT_TRUE(pds.failure().empty()) << pds.failure();
    build({ std::make_shared<BlueskyAdapter>(BlueskyAdapterOptions {
        QUrl(QStringLiteral("https://bsky.invalid")), QUrl(QStringLiteral("https://video.invalid")), {} }) });
    auto& f = open(QStringLiteral("bluesky"));
    EXPECT_EQ(f.actionLabel(), u"Connect");
    f.setText(QStringLiteral("identifier"), QStringLiteral("@") + pds.account(0).handle);
    f.setText(QStringLiteral("app_password"), pds.account(0).appPassword);
    f.setText(QStringLiteral("service"), pds.url().toString());
    connectNow();
    ASSERT_EQ(f.formError(), u"");
    ASSERT_EQ(connectedIds.size(), 1);
    const auto accounts = storedAccounts();
    ASSERT_EQ(accounts.size(), 1);
    EXPECT_EQ(accounts.first().id, connectedIds.first());
    EXPECT_EQ(accounts.first().handle.value_or(QString()).remove(u'@'), pds.account(0).handle);
    const auto keys = storedSecrets(connectedIds.first());
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->value(QStringLiteral("app_password")), pds.account(0).appPassword);
    EXPECT_FALSE(keys->value(QStringLiteral("refresh_token")).isEmpty());
    expectNoSecretsInAccountsFile(*keys, { pds.account(0).appPassword });
}

TEST_F(ConnectPeersTest, ANostrKeyConnectsAndStaysInTheKeychain)
{
    build({ std::make_shared<NostrAdapter>() });
    auto& f = open(QStringLiteral("nostr"));
    const QString privateKey = QStringLiteral("67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa");
    f.setText(QStringLiteral("privateKey"), privateKey);
    // Nothing listens at either relay: the person is told, and keeps the account.
    const QString relays = QStringLiteral("ws://127.0.0.1:%1\nws://127.0.0.1:%2")
                               .arg(testing::LoopbackServer::closedPort())
                               .arg(testing::LoopbackServer::closedPort());
    f.setText(QStringLiteral("relays"), relays);
    connectNow();
    ASSERT_EQ(f.formError(), u"");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].value(QStringLiteral("title")).toString(), u"No relay answered");
    ASSERT_EQ(connectedIds.size(), 1);
    const auto keys = storedSecrets(connectedIds.first());
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->value(QStringLiteral("privateKey")), privateKey);
    const auto accounts = storedAccounts();
    ASSERT_EQ(accounts.size(), 1);
    EXPECT_EQ(accounts.first().platformId, u"nostr");
    expectNoSecretsInAccountsFile(*keys, { privateKey });

    // A key that is no key is marked on its field, and nothing more is stored.
    f.setText(QStringLiteral("privateKey"), QStringLiteral("nsec1nonsense"));
    connectNow();
    EXPECT_FALSE(rowOf(f, QStringLiteral("privateKey")).error.isEmpty());
    EXPECT_EQ(storedAccounts().size(), 1);
}

TEST_F(ConnectPeersTest, AMastodonBrowserSignInReturnsThroughTheLoopbackRelay)
{
    testing::LoopbackServer server;
    testing::FakeMastodonServer fake(server);
    // The server's sign-in page: approves at once and sends the browser to the redirect with a code.
    testing::LoopbackServer signInPage;
    signInPage.handler(testing::approveSignInAtOnce);
    testing::serveMastodonSignIn(fake, signInPage);

    // The browser: follows the sign-in page to the relay's address with plain requests.
    QNetworkAccessManager browser;
    browser.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QStringList visited;
    int relayStatus = 0;
    auto visit = [&](QUrl address) {
        QTimer::singleShot(0, &browser, [&, address] {
            visited.append(address.toString(QUrl::RemoveQuery));
            QNetworkReply* page = browser.get(QNetworkRequest(address));
            QObject::connect(page, &QNetworkReply::finished, &browser, [&, page] {
                page->deleteLater();
                const QUrl next = page->header(QNetworkRequest::LocationHeader).toUrl();
                visited.append(next.toString(QUrl::RemoveQuery));
                QNetworkReply* relay = browser.get(QNetworkRequest(next));
                QObject::connect(relay, &QNetworkReply::finished, &browser, [&, relay] {
                    relay->deleteLater();
                    relayStatus = relay->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                });
            });
        });
    };
    build({ std::make_shared<MastodonAdapter>() }, [&](QUrl address) -> QCoro::Task<void> {
        visit(std::move(address));
        co_return;
    });

    auto& f = open(QStringLiteral("mastodon"));
    EXPECT_EQ(f.actionLabel(), u"Sign in with Mastodon");
    EXPECT_EQ(f.redirectUri(), u"http://127.0.0.1:52771/callback");
    f.setText(QStringLiteral("instance"), fake.base());
    connectNow();

    ASSERT_EQ(f.formError(), u"");
    EXPECT_EQ(visited,
        (QStringList { signInPage.url(QStringLiteral("/oauth/authorize")).toString(),
            QStringLiteral("http://127.0.0.1:52771/callback") }));
    EXPECT_TRUE(testing::waitUntil([&] { return relayStatus != 0; }));
    // The relay sends the browser on to its closing page.
    EXPECT_TRUE(relayStatus >= 200 && relayStatus < 400) << relayStatus;
    ASSERT_EQ(connectedIds.size(), 1);
    const auto token = fake.requestsTo("POST", "/oauth/token");
    ASSERT_EQ(token.size(), 1);
    EXPECT_EQ(testing::formValue(token[0], QStringLiteral("code")), u"code-1");
    const auto keys = storedSecrets(connectedIds.first());
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->value(QStringLiteral("access_token")), u"access-ZZ-1234567890");
    EXPECT_FALSE(keys->value(QStringLiteral("client_secret")).isEmpty());
    const auto accounts = storedAccounts();
    ASSERT_EQ(accounts.size(), 1);
    EXPECT_EQ(accounts.first().handle, u"@trwnh@127.0.0.1");
    expectNoSecretsInAccountsFile(*keys, {});
}

// The desktop's browser never says that its page was closed: the person gives up from the form.
TEST_F(ConnectPeersTest, AWaitingBrowserSignInCanBeGivenUpFromTheForm)
{
    testing::LoopbackServer server;
    testing::FakeMastodonServer fake(server);
    testing::LoopbackServer signInPage;
    signInPage.handler(
        [](const testing::ReceivedRequest&) { return testing::Behaviour::reply(200, "<p>Sign in</p>"); });
    testing::serveMastodonSignIn(fake, signInPage);
    int opened = 0;
    build({ std::make_shared<MastodonAdapter>() }, [&](QUrl) -> QCoro::Task<void> {
        ++opened;
        co_return;
    });

    auto& f = open(QStringLiteral("mastodon"));
    f.setText(QStringLiteral("instance"), fake.base());
    EXPECT_FALSE(f.canCancel());
    f.connectAccount();
    ASSERT_TRUE(testing::waitUntil([&] { return opened == 1 && services->authSession()->waiting() == 1; }));
    EXPECT_TRUE(f.busy());
    EXPECT_TRUE(f.canCancel());
    EXPECT_FALSE(f.status().isEmpty());

    f.cancelSignIn();
    ASSERT_TRUE(testing::waitUntil([&] { return !f.busy(); }));
    EXPECT_FALSE(f.canCancel());
    EXPECT_EQ(f.formError(), u"");
    EXPECT_EQ(toasts, QStringList { QStringLiteral("info:Sign-in was cancelled") });
    EXPECT_TRUE(connectedIds.isEmpty());
    EXPECT_TRUE(storedAccounts().isEmpty());
}

// A server that takes the connection and never answers: the person gives up at once, the form is as it was
// and nothing is stored. A port where nothing listens: the sentence names the address and port.
TEST_F(ConnectPeersTest, ASignInToAServerThatDoesNotAnswerCanBeGivenUp)
{
    testing::LoopbackServer silent;
    silent.script({ testing::Behaviour::of(testing::Behaviour::Mode::neverAnswer) });
    build({ std::make_shared<BlueskyAdapter>(BlueskyAdapterOptions {
        QUrl(QStringLiteral("https://bsky.invalid")), QUrl(QStringLiteral("https://video.invalid")), {} }) });
    auto& f = open(QStringLiteral("bluesky"));
    f.setText(QStringLiteral("identifier"), QStringLiteral("me.example.com"));
    f.setText(QStringLiteral("app_password"), QStringLiteral("abcd-efgh-ijkl-mnop"));
    f.setText(QStringLiteral("service"), silent.url().toString());
    EXPECT_FALSE(f.canCancel());
    f.connectAccount();
    ASSERT_TRUE(testing::waitUntil([&] { return silent.requests().size() == 1; }, std::chrono::seconds(20)));
    EXPECT_TRUE(f.busy());
    EXPECT_TRUE(f.canCancel()) << "every wait of the form can be given up";

    f.cancelSignIn();
    // Far within the client's own time-out: only the cancellation can end the wait this soon.
    ASSERT_TRUE(testing::waitUntil([&] { return !f.busy(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(f.canCancel());
    EXPECT_EQ(f.formError(), u"");
    EXPECT_EQ(f.status(), u"");
    EXPECT_EQ(toasts, QStringList { QStringLiteral("info:Sign-in was cancelled") });
    EXPECT_TRUE(connectedIds.isEmpty());
    EXPECT_TRUE(storedAccounts().isEmpty());
    EXPECT_EQ(f.textOf(QStringLiteral("identifier")), u"me.example.com");
    EXPECT_EQ(f.textOf(QStringLiteral("app_password")), u"abcd-efgh-ijkl-mnop");
    EXPECT_EQ(f.textOf(QStringLiteral("service")), silent.url().toString());

    // The form works again: now against a port where nothing listens.
    const quint16 closed = testing::LoopbackServer::closedPort();
    f.setText(QStringLiteral("service"), QStringLiteral("http://127.0.0.1:") + QString::number(closed));
    connectNow();
    EXPECT_EQ(f.formError(),
        QStringLiteral("Nothing answers at 127.0.0.1:%1: the connection was refused. Check the address.").arg(closed));
    EXPECT_FALSE(f.busy());
    EXPECT_EQ(toasts.size(), 1);
    EXPECT_TRUE(storedAccounts().isEmpty());
}

} // namespace
} // namespace pelmora
