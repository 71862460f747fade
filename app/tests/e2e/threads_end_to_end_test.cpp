// Threads the way a person reaches it: the application's window over a fresh data folder and the real
// keychain, a WebDAV media host (rclone) set up in the settings, the Threads account added through the
// wizard with a pasted token against the fake Threads, and a post with a photo written and published
// through the compose screen. Threads fetched the photo from the host, and the copy is gone afterwards.
#include "person_workspace_test.h"

#include "adapters/builtin_adapters.h"
#include "adapters/threads/threads_adapter.h"
#include "model/post.h"
#include "state/composer/composer_notifier.h"
#include "state/media_host_config.h"
#include "storage/post_repository.h"

#include "fake_threads.h"
#include "webdav_peer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::waitForTask;
using testing::waitUntil;

class ThreadsEndToEnd : public testing::PersonWorkspaceTest {
protected:
    void SetUp() override
    {
        if (!testing::WebDavPeer::available())
            GTEST_SKIP() << "rclone is not installed (tools/setup installs it)";
        PersonWorkspaceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(peer.start());
        ASSERT_TRUE(QDir().mkpath(peer.root() + QStringLiteral("/PELMORA")));

        // The token's times as Threads would give them for a token made an hour ago.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        fake.tokenIssued = now - 3600;
        fake.tokenEnds = now + 59 * 86400;
        fake.dataAccessEnds = now + 89 * 86400;

        // The built-in networks, Threads at the fake.
        auto registry = std::make_shared<AdapterRegistry>(builtinAdapters());
        const auto threads = std::dynamic_pointer_cast<ThreadsAdapter>(registry->require(QStringLiteral("threads")));
        ASSERT_TRUE(threads);
        ThreadsHosts hosts;
        hosts.graph = QUrl(fake.base());
        hosts.website = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(testing::LoopbackServer::closedPort()));
        threads->setHosts(hosts);
        startServices(registry);
    }
    QStringList filesOnHost() const { return peer.files(); }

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
    startAsNewPerson();

    // The account: Threads, its own Meta app, the token from the User Token Generator pasted.
    addAccount(QStringLiteral("threads"), QStringLiteral("Threads is connected"),
        [&] { typeInto(QStringLiteral("connect-input-access_token"), fake.validToken); });
    const QString account = accountOf(QStringLiteral("threads"));
    ASSERT_EQ(account, QStringLiteral("threads:") + fake.userId);
    EXPECT_TRUE(waitForTask(services->secrets()->read(account)).has_value());

    // The post: typed, a photo picked, the Threads account chosen, published.
    const QString text = QStringLiteral("Harbour at dawn, posted to Threads from PELMORA.");
    writePost(text, { picture(QStringLiteral("harbour.jpg"), 1600, 1200) });
    chooseAccounts({ account });
    snapshot(QStringLiteral("threads-written"));
    const QString headline = publishFromCompose();

    // Threads holds one post: the photo's container, fetched from the host, with the text.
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
