// Threads the way a person reaches it: the application's window over a fresh data folder and the real
// keychain, a WebDAV media host (rclone) set up in the settings, the Threads account added through the
// wizard with a pasted token against the fake Threads, and a post with a photo written and published
// through the compose screen. Threads fetched the photo from the host, and the copy is gone afterwards.
#include "main_window_fixture.h"

#include "adapters/builtin_adapters.h"
#include "adapters/threads/threads_adapter.h"
#include "model/post.h"
#include "state/composer/composer_notifier.h"
#include "state/media_host_config.h"
#include "storage/post_repository.h"
#include "theme/pm_theme_state.h"

#include "fake_threads.h"
#include "test_photos.h"
#include "webdav_peer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::drainEvents;
using testing::waitForTask;
using testing::waitUntil;

class ThreadsEndToEnd : public testing::MainWindowTest {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("PELMORA_KEYCHAIN_TEST_BUS") != u"keyring")
            GTEST_SKIP() << "needs the test keyring (run_with_keyring.sh keyring)";
        if (!testing::WebDavPeer::available())
            GTEST_SKIP() << "rclone is not installed (tools/setup installs it)";
        MainWindowTest::SetUp();
        PmThemeState::instance()->setPlatformReduceMotion(true);
        ASSERT_TRUE(home.isValid());
        dataFolder = QDir(home.path()).filePath(QStringLiteral("pelmora"));
        ASSERT_TRUE(QDir().mkpath(dataFolder));
        ASSERT_TRUE(peer.start());
        ASSERT_TRUE(QDir().mkpath(peer.root() + QStringLiteral("/PELMORA")));

        // The token's times as Threads would give them for a token made an hour ago.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        fake.tokenIssued = now - 3600;
        fake.tokenEnds = now + 59 * 86400;
        fake.dataAccessEnds = now + 89 * 86400;

        // The person's own workspace over the real keychain, with the built-in networks, Threads at the fake.
        AppState::instance()->setServices(nullptr);
        drainEvents();
        services->dispose();
        AppServices::Options options;
        options.storage = waitForTask(openAppStorage(dataFolder));
        auto registry = std::make_shared<AdapterRegistry>(builtinAdapters());
        const auto threads = std::dynamic_pointer_cast<ThreadsAdapter>(registry->require(QStringLiteral("threads")));
        ASSERT_TRUE(threads);
        ThreadsHosts hosts;
        hosts.graph = QUrl(fake.base());
        hosts.website = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(testing::LoopbackServer::closedPort()));
        threads->setHosts(hosts);
        options.registry = registry;
        services = waitForTask(AppServices::create(false, options));
        AppState::instance()->setServices(services);
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        letThrottledProgressEnd();
        PmThemeState::instance()->setPlatformReduceMotion(false);
    }

    QQuickItem* shown(const QString& name) const { return shownNamed(name); }
    void click(const QString& name) { clickShown(name); }
    QString formError() const
    {
        QQuickItem* error = shown(QStringLiteral("connect-form-error-text"));
        return error ? error->property("text").toString() : QStringLiteral("none");
    }
    QUrl picture()
    {
        const QString path = QDir(home.path()).filePath(QStringLiteral("harbour.jpg"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(testing::jpegPhoto(1600, 1200, 90));
        return QUrl::fromLocalFile(path);
    }
    QStringList filesOnHost() const { return peer.files(); }

    QTemporaryDir home;
    QString dataFolder;
    testing::WebDavPeer peer;
    testing::LoopbackServer server;
    testing::FakeThreads fake { server };
};

TEST_F(ThreadsEndToEnd, APhotoPostReachesThreadsThroughTheMediaHostWhichKeepsNoCopy)
{
    // The media host, as the settings page stores it: plain fields in the settings, the password in the keychain.
    const MediaHostConfig host = peer.config();
    const QString publicTemplate = peer.publicTemplate();
    AppSettings settings = waitForTask(
        storeMediaHost(services->settings(), services->secrets(), QStringLiteral("webdav"), host, MediaHostSlot::main));
    // Published posts stay, so that the test can read the result back.
    settings.publishedPostRetention = PublishedPostRetention::retainIndefinitely;
    waitForTask(services->saveSettings(settings));
    ASSERT_TRUE(waitUntil([&] { return services->mediaHost() != nullptr; }));

    open(1400, 1700);
    click(QStringLiteral("syncOfferNewUser"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("syncOfferNewUser")) == nullptr; }));

    // The account: Threads, its own Meta app, the token from the User Token Generator pasted.
    AppState::instance()->router()->go(QStringLiteral("/accounts/add"));
    click(QStringLiteral("platformCard-threads"));
    click(QStringLiteral("tierContinue"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("connectForm")) != nullptr; }));
    typeInto(QStringLiteral("connect-input-access_token"), fake.validToken);
    snapshot(QStringLiteral("threads-connect"));
    click(QStringLiteral("connect-action"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("wizardDone")) != nullptr; }, 180s))
        << "form error: " << formError().toStdString();
    EXPECT_EQ(
        shown(QStringLiteral("wizardDoneTitle"))->property("text").toString(), QStringLiteral("Threads is connected"));
    QString account;
    for (const ConnectedAccount& a : waitForTask(services->accounts()->all()))
        if (a.platformId == u"threads")
            account = a.id;
    ASSERT_EQ(account, QStringLiteral("threads:") + fake.userId);
    EXPECT_TRUE(waitForTask(services->secrets()->read(account)).has_value());

    // The post: typed, a photo picked, the Threads account chosen, published.
    AppState::instance()->router()->go(QStringLiteral("/compose"));
    click(QStringLiteral("editor-text"));
    const QString text = QStringLiteral("Harbour at dawn, posted to Threads from PELMORA.");
    typeText(text);
    ComposerNotifier* composer = AppState::instance()->composer();
    ASSERT_TRUE(waitUntil([&] { return composer->text() == text; })) << composer->text().toStdString();
    QObject* screenState = shown(QStringLiteral("composeScreen"))->property("screenState").value<QObject*>();
    ASSERT_TRUE(screenState);
    QMetaObject::invokeMethod(screenState, "attachPicked", Q_ARG(QList<QUrl>, { picture() }), Q_ARG(int, 0));
    ASSERT_TRUE(waitUntil([&] { return composer->state().media.size() == 1; }));
    if (!composer->selectedIds().contains(account)) {
        ASSERT_TRUE(waitUntil([&] {
            return !sliding(window->contentItem())
                && (shown(QStringLiteral("target-") + account) || shown(QStringLiteral("account-cell-box-") + account)
                    || shown(QStringLiteral("target-picker-summary-open")));
        }));
        if (shown(QStringLiteral("target-") + account)) {
            click(QStringLiteral("target-") + account);
        } else {
            if (!shown(QStringLiteral("account-cell-box-") + account))
                click(QStringLiteral("target-picker-summary-open"));
            click(QStringLiteral("account-cell-box-") + account);
        }
    }
    ASSERT_TRUE(waitUntil([&] { return composer->selectedIds() == QStringList { account }; }))
        << composer->selectedIds().join(u',').toStdString();
    snapshot(QStringLiteral("threads-written"));
    click(QStringLiteral("compose-post"));
    ASSERT_TRUE(waitUntil([&] {
        return shown(QStringLiteral("publish-progress-headline")) || shown(QStringLiteral("composeConfirmOk"));
    }));
    if (shown(QStringLiteral("composeConfirmOk")))
        click(QStringLiteral("composeConfirmOk"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("publish-progress-done")) != nullptr; }, 240s))
        << shown(QStringLiteral("publish-progress-headline"))->property("text").toString().toStdString();
    snapshot(QStringLiteral("threads-published"));

    // Threads holds one post: the photo's container, fetched from the host, with the text.
    const QString headline = shown(QStringLiteral("publish-progress-headline"))->property("text").toString();
    ASSERT_EQ(fake.posts.size(), 1u) << headline.toStdString();
    const auto published = fake.published().front();
    EXPECT_EQ(published.at(QStringLiteral("media_type")), u"IMAGE");
    EXPECT_EQ(published.at(QStringLiteral("text")), text);
    const QString address = published.at(QStringLiteral("image_url"));
    EXPECT_TRUE(address.startsWith(publicTemplate.left(publicTemplate.indexOf(u'{')))) << address.toStdString();
    ASSERT_EQ(fake.fetched.count(address), 1u);
    EXPECT_TRUE(fake.fetched.at(address).startsWith("\xFF\xD8")) << "Threads fetched no JPEG";
    // And the host keeps no copy.
    EXPECT_TRUE(waitUntil([&] { return filesOnHost().isEmpty(); })) << filesOnHost().join(u' ').toStdString();

    QList<PostPtr> posts = waitForTask(services->posts()->all());
    ASSERT_EQ(posts.size(), 1);
    ASSERT_EQ(posts.first()->targets.size(), 1);
    const PostTarget& target = posts.first()->targets.first();
    EXPECT_EQ(target.status, TargetStatus::published);
    ASSERT_TRUE(target.result.has_value());
    EXPECT_EQ(target.result->remoteId, fake.posts.front().id);
}

} // namespace
} // namespace pelmora
