// LinkedIn as a person reaches it: the application's window over a fresh data folder and the real keychain,
// the account added through the wizard (the developer app's Client ID and secret typed into the connect
// form, the sign-in in a test "browser" against a real OAuth 2 authorization server, the answer caught by
// the loopback relay), then one post with a picture written and published from the compose screen to a
// fake LinkedIn REST API on 127.0.0.1, and read back there.
//
// Not driven like a person: the picture is attached through the compose screen's pick path, and the
// registry's LinkedIn adapter is pointed at the fakes (the others are the built-in ones).
#include "person_workspace_test.h"

#include "adapters/builtin_adapters.h"
#include "adapters/linkedin/linkedin_adapter.h"
#include "model/post.h"
#include "state/composer/composer_notifier.h"
#include "storage/post_repository.h"

#include "linkedin_fixture.h"
#include "oauth2_mock_server.h"

#include <QFile>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::FakeLinkedInServer;
using testing::waitForTask;
using testing::waitUntil;

class LinkedInEndToEnd : public testing::PersonWorkspaceTest {
protected:
    void SetUp() override
    {
        PersonWorkspaceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(authServer.port(), 0) << "the authorization server did not start";
        auto linkedIn = std::make_shared<LinkedInAdapter>();
        LinkedInHosts hosts;
        hosts.api = QUrl(fake.base());
        hosts.web = QUrl(fake.base());
        hosts.authorizePage = authServer.url(QStringLiteral("/authorize"));
        hosts.tokenEndpoint = authServer.url(QStringLiteral("/token"));
        linkedIn->setHosts(hosts);
        QList<std::shared_ptr<PlatformAdapter>> adapters;
        for (const auto& adapter : builtinAdapters())
            adapters.append(adapter->descriptor().id == u"linkedin" ? linkedIn : adapter);
        if (std::none_of(
                adapters.cbegin(), adapters.cend(), [](const auto& a) { return a->descriptor().id == u"linkedin"; }))
            adapters.append(linkedIn);
        startServices(std::make_shared<AdapterRegistry>(adapters));
    }

    testing::AuthorizationServer authServer;
    testing::LoopbackServer server;
    FakeLinkedInServer fake { server };
};

TEST_F(LinkedInEndToEnd, APostWithAPictureReachesLinkedInThroughTheWizardAndTheComposeScreen)
{
    fake.on("GET", "/v2/userinfo", { fake.fixture(QStringLiteral("sign-in-with-linkedin-v2_userinfo.json")) });
    fake.acceptsImages(1);
    fake.acceptsPosts();

    open(1400, 1700);
    startAsNewPerson();

    // The wizard: LinkedIn, the developer app's tier, its two keys, the browser sign-in.
    addAccount(QStringLiteral("linkedin"), QStringLiteral("LinkedIn is connected"), [&] {
        typeInto(QStringLiteral("connect-input-clientId"), QStringLiteral("li-e2e-client"));
        typeInto(QStringLiteral("connect-input-clientSecret"), QStringLiteral("li-e2e-secret-0987654321"));
    });

    const QList<ConnectedAccount> accounts = waitForTask(services->accounts()->all());
    ASSERT_EQ(accounts.size(), 1);
    const ConnectedAccount account = accounts.first();
    EXPECT_EQ(account.id, u"linkedin:782bbtaQ");
    EXPECT_EQ(account.configString(QStringLiteral("personUrn")), u"urn:li:person:782bbtaQ");
    // The keys are in the keychain, none in the data folder.
    const auto secrets = waitForTask(services->secrets()->read(account.id));
    ASSERT_TRUE(secrets.has_value());
    EXPECT_EQ(secrets->value(QStringLiteral("client_secret")), u"li-e2e-secret-0987654321");
    QFile accountsFile(QDir(dataFolder).filePath(QStringLiteral("accounts.json")));
    ASSERT_TRUE(accountsFile.open(QIODevice::ReadOnly));
    const QByteArray stored = accountsFile.readAll();
    EXPECT_FALSE(stored.contains("li-e2e-secret-0987654321"));
    EXPECT_FALSE(stored.contains(secrets->value(QStringLiteral("access_token")).toUtf8()));

    // The post: typed, a picture picked, the account chosen, published.
    const QString text = QStringLiteral("Pelmora on LinkedIn (end to end) #pelmora");
    writePost(text, { picture(QStringLiteral("office.jpg")) });
    chooseAccounts({ account.id });
    snapshot(QStringLiteral("linkedin-written"));
    publishFromCompose();

    // LinkedIn holds one post: the picture uploaded first, the text escaped, the hashtag kept.
    ASSERT_EQ(fake.posts().size(), 1);
    const Json body = fake.posts().first();
    EXPECT_EQ(body["author"], "urn:li:person:782bbtaQ");
    EXPECT_EQ(body["commentary"], "Pelmora on LinkedIn \\(end to end\\) #pelmora");
    EXPECT_EQ(body["content"]["media"]["id"], "urn:li:image:C4E10AQFoyyAjHPMQuQ1");
    const auto upload = fake.requestsTo("PUT", "/upload/image/1");
    ASSERT_EQ(upload.size(), 1);
    EXPECT_EQ(upload.first().body.left(2), QByteArray("\xFF\xD8"));
    EXPECT_EQ(fake.requestsTo("POST", "/rest/posts").first().header("authorization"),
        "Bearer " + secrets->value(QStringLiteral("access_token")).toUtf8());

    const QList<PostPtr> posts = waitForTask(services->posts()->all());
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.first()->status, PostStatus::published);
    ASSERT_EQ(posts.first()->targets.size(), 1);
    const PostTarget& target = posts.first()->targets.first();
    EXPECT_EQ(target.status, TargetStatus::published);
    ASSERT_TRUE(target.result && target.result->success);
    EXPECT_EQ(target.result->remoteId, QString::fromLatin1(FakeLinkedInServer::postUrn));
    EXPECT_EQ(target.result->remoteUrl,
        fake.base() + QStringLiteral("/feed/update/") + QString::fromLatin1(FakeLinkedInServer::postUrn) + u'/');
}

} // namespace
} // namespace pelmora
