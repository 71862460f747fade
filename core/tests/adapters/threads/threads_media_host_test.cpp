// Threads fetches media from the person's host: here a real WebDAV server (rclone) takes the files and a
// real web server serves them, the fake Threads fetches them as Meta would, and the copies are gone after.

#include "threads_fixture.h"

#include "media_hosts/webdav_media_host.h"

#include "webdav_peer.h"

#include <QDir>
#include <QList>

#include <algorithm>

namespace pelmora {
namespace {

class ThreadsOnWebDav : public testing::ThreadsTest {
protected:
    void SetUp() override
    {
        ThreadsTest::SetUp();
        if (!testing::WebDavPeer::available())
            GTEST_SKIP() << "rclone is not installed (tools/setup installs it)";
        ASSERT_TRUE(peer.start());
        QDir().mkpath(peer.root() + QStringLiteral("/PELMORA"));
        webBase = peer.webBase();
    }

    MediaHostPtr webdav(const QString& publicTemplate)
    {
        MediaHostDeps deps;
        deps.http = http;
        deps.delay = time.delay();
        return WebDavMediaHost::fromConfig(peer.config(publicTemplate), deps);
    }
    QStringList filesOnHost() const { return peer.files(); }

    testing::WebDavPeer peer;
    QString webBase;
};

TEST_F(ThreadsOnWebDav, ThePhotosThreadsFetchedAreTheFilesAndTheirCopiesAreRemoved)
{
    PostVariant v = post(QStringLiteral("two photos"));
    v.media = { media(QStringLiteral("p1")), media(QStringLiteral("p2"), QStringLiteral("image/png")) };
    const PublishResult result = publish(v, webdav(webBase + QStringLiteral("/PELMORA/{name}")));
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    ASSERT_EQ(fake.fetched.size(), 2u);
    QList<QByteArray> fetched;
    for (const auto& [address, bytes] : fake.fetched)
        fetched << bytes;
    std::sort(fetched.begin(), fetched.end());
    QList<QByteArray> sent { bytesOf(v.media[0]), bytesOf(v.media[1]) };
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(fetched, sent);
    EXPECT_EQ(fake.published().front().at(QStringLiteral("media_type")), u"CAROUSEL");
    EXPECT_TRUE(filesOnHost().isEmpty()) << filesOnHost().join(u' ').toStdString();
}

TEST_F(ThreadsOnWebDav, AHostThatTakesTheFileButDoesNotServeItFailsTheContainerAndIsCleanedUp)
{
    // The public addresses point to a folder the web server does not have.
    PostVariant v = post(QStringLiteral("video"));
    v.media = { media(QStringLiteral("v1"), QStringLiteral("video/mp4")) };
    const QString wrong = webBase + QStringLiteral("/elsewhere/{name}");
    const PublishResult result = publish(v, webdav(wrong));
    ASSERT_FALSE(result.success);
    EXPECT_EQ(result.error->kind, PublishErrorKind::configuration);
    EXPECT_FALSE(result.error->retryable);
    ASSERT_EQ(fake.containers.size(), 1u);
    const QString address = fake.containers.front().params.at(QStringLiteral("video_url"));
    EXPECT_TRUE(address.startsWith(webBase + QStringLiteral("/elsewhere/")));
    // The random file name reads like a key, so the sentence keeps only its start.
    const QString message = result.error->message;
    EXPECT_TRUE(message.startsWith(
        QStringLiteral("Threads could not download the media from ") + webBase + QStringLiteral("/elsewhere/")))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral(
        " Check that your media host serves the file publicly over HTTPS without redirects or bot protection "
        "(FAILED_DOWNLOADING_VIDEO).")))
        << message.toStdString();
    EXPECT_TRUE(fake.posts.empty());
    EXPECT_TRUE(filesOnHost().isEmpty()) << filesOnHost().join(u' ').toStdString();
}

} // namespace
} // namespace pelmora
