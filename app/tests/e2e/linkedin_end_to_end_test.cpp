// LinkedIn as a person reaches it: the application's window over a fresh data folder and the real keychain,
// the account added through the wizard (the developer app's Client ID and secret typed into the connect
// form, the sign-in in a test "browser" against a real OAuth 2 authorization server, the answer caught by
// the loopback relay), then one post with a picture written and published from the compose screen to a
// fake LinkedIn REST API on 127.0.0.1, and read back there.
//
// Not driven like a person: the picture is attached through the compose screen's pick path, and the
// registry's LinkedIn adapter is pointed at the fakes (the others are the built-in ones).
#include "main_window_fixture.h"

#include "adapters/builtin_adapters.h"
#include "adapters/linkedin/linkedin_adapter.h"
#include "model/post.h"
#include "publish/publish_progress.h"
#include "state/composer/composer_notifier.h"
#include "storage/post_repository.h"
#include "theme/pm_theme_state.h"

#include "linkedin_fixture.h"
#include "mastodon_sign_in_peer.h"
#include "oauth2_mock_server.h"
#include "test_photos.h"

#include <QFile>
#include <QTest>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::drainEvents;
using testing::FakeLinkedInServer;
using testing::waitForTask;
using testing::waitUntil;

class LinkedInEndToEnd : public testing::MainWindowTest {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("PELMORA_KEYCHAIN_TEST_BUS") != u"keyring")
            GTEST_SKIP() << "needs the test keyring (run_with_keyring.sh keyring)";
        MainWindowTest::SetUp();
        ASSERT_NE(authServer.port(), 0) << "the authorization server did not start";
        PmThemeState::instance()->setPlatformReduceMotion(true);
        ASSERT_TRUE(home.isValid());
        dataFolder = QDir(home.path()).filePath(QStringLiteral("pelmora"));
        ASSERT_TRUE(QDir().mkpath(dataFolder));
        AppState::instance()->setServices(nullptr);
        drainEvents();
        services->dispose();

        auto linkedIn = std::make_shared<LinkedInAdapter>();
        LinkedInHosts hosts;
        hosts.api = QUrl(fake.base());
        hosts.website = QUrl(fake.base());
        hosts.authorizePage = authServer.url(QStringLiteral("/authorize"));
        hosts.tokenEndpoint = authServer.url(QStringLiteral("/token"));
        linkedIn->setHosts(hosts);
        QList<std::shared_ptr<PlatformAdapter>> adapters;
        for (const auto& adapter : builtinAdapters())
            adapters.append(adapter->descriptor().id == u"linkedin" ? linkedIn : adapter);
        if (std::none_of(
                adapters.cbegin(), adapters.cend(), [](const auto& a) { return a->descriptor().id == u"linkedin"; }))
            adapters.append(linkedIn);

        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(dataFolder));
        options.registry = std::make_shared<AdapterRegistry>(adapters);
        options.openExternalUrl = [this](QUrl address) -> QCoro::Task<void> {
            browser.browse(std::move(address));
            co_return;
        };
        services = waitForTask(AppServices::create(false, options));
        AppSettings keep = services->settings();
        keep.publishedPostRetention = PublishedPostRetention::retainIndefinitely;
        waitForTask(services->saveSettings(keep));
        AppState::instance()->setServices(services);
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        PmThemeState::instance()->setPlatformReduceMotion(false);
    }

    QQuickItem* shown(const QString& name) const { return shownNamed(name); }
    QString formError() const
    {
        QQuickItem* error = shown(QStringLiteral("connect-form-error-text"));
        return error ? error->property("text").toString() : QStringLiteral("none");
    }
    QUrl picture()
    {
        const QString path = QDir(home.path()).filePath(QStringLiteral("office.jpg"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(testing::jpegPhoto(1200, 800, 90));
        return QUrl::fromLocalFile(path);
    }

    QTemporaryDir home;
    QString dataFolder;
    testing::SignInBrowser browser;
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
    clickShown(QStringLiteral("syncOfferNewUser"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("syncOfferNewUser")) == nullptr; }));

    // The wizard: LinkedIn, the developer app's tier, its two keys, the browser sign-in.
    AppState::instance()->router()->go(QStringLiteral("/accounts/add"));
    clickShown(QStringLiteral("platformCard-linkedin"));
    clickShown(QStringLiteral("tierContinue"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("connectForm")) != nullptr; }));
    typeInto(QStringLiteral("connect-input-clientId"), QStringLiteral("li-e2e-client"));
    typeInto(QStringLiteral("connect-input-clientSecret"), QStringLiteral("li-e2e-secret-0987654321"));
    snapshot(QStringLiteral("connect-linkedin"));
    clickShown(QStringLiteral("connect-action"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("wizardDone")) != nullptr; }, 180s))
        << "form error: " << formError().toStdString();
    EXPECT_EQ(shown(QStringLiteral("wizardDoneTitle"))->property("text").toString(), u"LinkedIn is connected");
    snapshot(QStringLiteral("connected-linkedin"));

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
    AppState::instance()->router()->go(QStringLiteral("/compose"));
    clickShown(QStringLiteral("editor-text"));
    typeText(text);
    ComposerNotifier* composer = AppState::instance()->composer();
    ASSERT_TRUE(waitUntil([&] { return composer->text() == text; })) << composer->text().toStdString();
    QObject* screenState = shown(QStringLiteral("composeScreen"))->property("screenState").value<QObject*>();
    ASSERT_TRUE(screenState);
    QMetaObject::invokeMethod(screenState, "attachPicked", Q_ARG(QList<QUrl>, { picture() }), Q_ARG(int, 0));
    ASSERT_TRUE(waitUntil([&] { return composer->state().media.size() == 1; }));
    if (!composer->selectedIds().contains(account.id)) {
        ASSERT_TRUE(waitUntil([&] {
            return !sliding(window->contentItem())
                && (shown(QStringLiteral("target-") + account.id)
                    || shown(QStringLiteral("account-cell-box-") + account.id)
                    || shown(QStringLiteral("target-picker-summary-open")));
        }));
        if (shown(QStringLiteral("target-") + account.id)) {
            clickShown(QStringLiteral("target-") + account.id);
        } else {
            if (!shown(QStringLiteral("account-cell-box-") + account.id))
                clickShown(QStringLiteral("target-picker-summary-open"));
            clickShown(QStringLiteral("account-cell-box-") + account.id);
        }
    }
    ASSERT_TRUE(waitUntil([&] { return composer->selectedIds() == QStringList { account.id }; }))
        << composer->selectedIds().join(u',').toStdString();
    snapshot(QStringLiteral("linkedin-written"));
    clickShown(QStringLiteral("compose-post"));
    ASSERT_TRUE(waitUntil([&] {
        return shown(QStringLiteral("publish-progress-headline")) || shown(QStringLiteral("composeConfirmOk"));
    }));
    if (shown(QStringLiteral("composeConfirmOk")))
        clickShown(QStringLiteral("composeConfirmOk"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("publish-progress-done")) != nullptr; }, 240s))
        << shown(QStringLiteral("publish-progress-headline"))->property("text").toString().toStdString();
    snapshot(QStringLiteral("linkedin-published"));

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

    // The progress dialog's last throttled update is still on its timer: it ends before the test does.
    window.reset();
    AppState::instance()->setServices(nullptr);
    services->dispose();
    services.reset();
    QTest::qWait(static_cast<int>(4 * PublishProgressTracker::throttle.count()));
    drainEvents();
}

} // namespace
} // namespace pelmora
