// Threads fetches media from the person's host: here a real WebDAV server (rclone) takes the files and a
// real web server serves them, the fake Threads fetches them as Meta would, and the copies are gone after.

#include "threads_fixture.h"

#include "media_hosts/webdav_media_host.h"

#include <QDir>
#include <QList>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>

namespace pelmora {
namespace {

quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

/// rclone serving one folder on a port, stopped with the test.
class Rclone {
public:
    bool start(const QStringList& arguments, quint16 port)
    {
        m_process.start(QStringLiteral(PELMORA_RCLONE), arguments);
        if (!m_process.waitForStarted(testing::processHangLimitMs))
            return false;
        for (int i = 0; i < testing::processHangLimitMs / 100 && m_process.state() == QProcess::Running; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), port);
            if (probe.waitForConnected(100))
                return true;
            m_process.waitForFinished(100);
        }
        return false;
    }
    ~Rclone()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};

class ThreadsOnWebDav : public testing::ThreadsTest {
protected:
    void SetUp() override
    {
        ThreadsTest::SetUp();
        if (QStringLiteral(PELMORA_RCLONE).isEmpty() || QStringLiteral(PELMORA_RCLONE).endsWith(u"NOTFOUND"))
            GTEST_SKIP() << "rclone is not installed (tools/setup installs it)";
        ASSERT_TRUE(dir.isValid());
        root = dir.filePath(QStringLiteral("share"));
        QDir().mkpath(root + QStringLiteral("/PELMORA"));
        const quint16 davPort = freePort();
        ASSERT_TRUE(dav.start({ QStringLiteral("serve"), QStringLiteral("webdav"), root, QStringLiteral("--addr"),
                                  QStringLiteral("127.0.0.1:%1").arg(davPort), QStringLiteral("--user"),
                                  QStringLiteral("alice"), QStringLiteral("--pass"), QStringLiteral("app-secret"),
                                  QStringLiteral("--dir-cache-time"), QStringLiteral("0s") },
            davPort));
        const quint16 webPort = freePort();
        ASSERT_TRUE(web.start(
            { QStringLiteral("serve"), QStringLiteral("http"), root, QStringLiteral("--addr"),
                QStringLiteral("127.0.0.1:%1").arg(webPort), QStringLiteral("--dir-cache-time"), QStringLiteral("0s") },
            webPort));
        davUrl = QStringLiteral("http://127.0.0.1:%1/PELMORA").arg(davPort);
        webBase = QStringLiteral("http://127.0.0.1:%1").arg(webPort);
    }

    MediaHostPtr webdav(const QString& publicTemplate)
    {
        MediaHostConfig c;
        c.insert(QStringLiteral("webdavUrl"), davUrl);
        c.insert(QStringLiteral("username"), QStringLiteral("alice"));
        c.insert(QStringLiteral("password"), QStringLiteral("app-secret"));
        c.insert(QStringLiteral("publicUrlTemplate"), publicTemplate);
        MediaHostDeps deps;
        deps.http = http;
        deps.delay = time.delay();
        return WebDavMediaHost::fromConfig(c, deps);
    }
    QStringList filesOnHost() const { return QDir(root + QStringLiteral("/PELMORA")).entryList(QDir::Files); }

    QTemporaryDir dir;
    QString root;
    Rclone dav;
    Rclone web;
    QString davUrl;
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
