#include "media_hosts/webdav_media_host.h"

#include "http_fixture.h"
#include "peer_process.h"
#include "printing.h"
#include "util/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

MediaAttachment picture()
{
    MediaAttachment a;
    a.id = u"p1"_s;
    a.path = u"media/p1.png"_s;
    a.mimeType = u"image/png"_s;
    a.fileName = u"Private Name.png"_s;
    return a;
}

quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QByteArray fixture(const QString& name)
{
    QFile f(QStringLiteral(PELMORA_MEDIA_HOSTS_FIXTURES "/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

} // namespace

TEST(WebDavHost, FolderPathsAsTheSharingApiSeesThem)
{
    struct Case {
        QString folder;
        QString userPath;
        QString server;
    };
    const QList<Case> cases {
        { u"https://cloud.test/remote.php/dav/files/alice/PELMORA"_s, u"/PELMORA"_s, u"https://cloud.test"_s },
        { u"https://cloud.test/nc/remote.php/webdav/Media/"_s, u"/Media"_s, u"https://cloud.test/nc"_s },
        { u"https://cloud.test/remote.php/dav/files/alice/"_s, u"/"_s, u"https://cloud.test"_s },
    };
    for (const auto& c : cases) {
        const WebDavMediaHost host(QUrl(c.folder), u"alice"_s, u"pw"_s, std::nullopt, NextcloudLinkStyle::download, {});
        EXPECT_EQ(host.userFolderPath(), c.userPath);
        EXPECT_EQ(host.serverBase().toString(), c.server);
        EXPECT_TRUE(host.folder().path().endsWith(u'/'));
        EXPECT_EQ(host.name(), u"Nextcloud"_s);
    }
    // Shares last a day longer than asked: the server counts whole days.
    MediaHostDeps deps;
    deps.clock = [] { return DateTime::utc(2026, 3, 1, 23, 30); };
    const WebDavMediaHost late(
        QUrl(cases.first().folder), u"a"_s, u"p"_s, std::nullopt, NextcloudLinkStyle::download, deps);
    EXPECT_EQ(late.expireDate(std::chrono::hours(2)), u"2026-03-03"_s);
}

class WebDavPeer : public HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        if (QStringLiteral(PELMORA_RCLONE).isEmpty() || QStringLiteral(PELMORA_RCLONE).endsWith(u"NOTFOUND"_s))
            GTEST_SKIP() << "rclone is not installed (tools/setup installs it)";
        root = dir.filePath(u"share"_s);
        QDir().mkpath(root);
        const quint16 davPort = freePort();
        ASSERT_TRUE(dav.startListeningOn(QStringLiteral(PELMORA_RCLONE),
            { u"serve"_s, u"webdav"_s, root, u"--addr"_s, u"127.0.0.1:%1"_s.arg(davPort), u"--user"_s, u"alice"_s,
                u"--pass"_s, u"app-secret"_s, u"--dir-cache-time"_s, u"0s"_s },
            davPort));
        const quint16 webPort = freePort();
        ASSERT_TRUE(web.startListeningOn(QStringLiteral(PELMORA_RCLONE),
            { u"serve"_s, u"http"_s, root, u"--addr"_s, u"127.0.0.1:%1"_s.arg(webPort), u"--dir-cache-time"_s,
                u"0s"_s },
            webPort));
        davUrl = u"http://127.0.0.1:%1/PELMORA"_s.arg(davPort);
        publicTemplate = u"http://127.0.0.1:%1/PELMORA/{name}"_s.arg(webPort);
    }

    std::shared_ptr<WebDavMediaHost> host(QString password = u"app-secret"_s, std::optional<QString> folder = {})
    {
        MediaHostConfig c;
        c.insert(u"webdavUrl"_s, folder.value_or(davUrl));
        c.insert(u"username"_s, u"alice"_s);
        c.insert(u"password"_s, password);
        c.insert(u"publicUrlTemplate"_s, publicTemplate);
        MediaHostDeps deps;
        deps.http = http;
        deps.delay = time.delay();
        return WebDavMediaHost::fromConfig(c, deps);
    }

    QTemporaryDir dir;
    QString root;
    PeerProcess dav;
    PeerProcess web;
    QString davUrl;
    QString publicTemplate;
};

TEST_F(WebDavPeer, AMissingFolderIsMadeAndTheFileIsServedUnderARandomName)
{
    const auto webdav = host();
    EXPECT_EQ(webdav->name(), u"WebDAV server"_s);
    const QByteArray bytes(100000, 'p');
    const HostedMedia hosted = waitForTask(webdav->upload(picture(), bytes, {}));
    EXPECT_EQ(hosted.hostId, u"webdav"_s);
    EXPECT_FALSE(hosted.url.toString().contains(u"Private"_s));
    EXPECT_TRUE(hosted.url.path().endsWith(u".png"_s));
    const QStringList files = QDir(root + u"/PELMORA"_s).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(waitForTask(http->download(hosted.url)), bytes);
    ASSERT_TRUE(hosted.deleteHandle.has_value());
    EXPECT_TRUE(hosted.deleteHandle->startsWith(u"{\"file\":"_s)) << hosted.deleteHandle->toStdString();

    waitForTask(webdav->delete_(hosted));
    EXPECT_TRUE(QDir(root + u"/PELMORA"_s).entryList(QDir::Files).isEmpty());
    waitForTask(webdav->delete_(hosted));

    waitForTask(webdav->verify());
    EXPECT_TRUE(QDir(root + u"/PELMORA"_s).entryList(QDir::Files).isEmpty());
}

// A server may refuse a PUT into a missing folder before it has read the body and close the connection:
// with a large file from disk the client then sees no answer, only a connection cut off mid-upload.
TEST_F(WebDavPeer, ALargeFileFromDiskStillMakesTheMissingFolder)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString path = files.filePath(u"long.mp4"_s);
    {
        QFile big(path);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(40'000'000));
    }
    MediaAttachment video = picture();
    video.mimeType = u"video/mp4"_s;
    video.path = path;
    advanceSoon(std::chrono::seconds(3)); // the guard's pause before its second attempt
    const HostedMedia hosted = waitForTask(host()->uploadFile(video, path, {}));
    const QStringList stored = QDir(root + u"/PELMORA"_s).entryList(QDir::Files);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(QFileInfo(root + u"/PELMORA/"_s + stored.first()).size(), 40'000'000);
    EXPECT_TRUE(hosted.url.path().endsWith(u".mp4"_s));
}

TEST_F(WebDavPeer, RefusedCredentialsAndAMissingParentSayWhatToFix)
{
    try {
        waitForTask(host(u"wrong"_s)->upload(picture(), "x", {}));
        FAIL() << "no failure";
    } catch (const MediaHostException& e) {
        EXPECT_EQ(e.message(), u"Could not upload the file (HTTP 401): username or app password is wrong"_s);
        EXPECT_FALSE(e.transient());
        EXPECT_FALSE(e.message().contains(u"wrong"_s) && e.message().contains(u"app-secret"_s));
    }
    const QString deep = davUrl + u"/missing/inner"_s;
    try {
        waitForTask(host(u"app-secret"_s, deep)->upload(picture(), "x", {}));
        FAIL() << "no failure";
    } catch (const MediaHostException& e) {
        const QString folder = deep + u'/';
        EXPECT_EQ(
            e.message(), u"Could not create the folder %1 (HTTP 409): the folder %1 does not exist"_s.arg(folder));
    }
}

// Nextcloud's sharing API, shaped after its documented answers, over a loopback server that also plays the
// WebDAV side.
class NextcloudFake : public HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        server.keepBodies(true);
        server.handler([this](const ReceivedRequest& r) { return answer(r); });
    }

    Behaviour answer(const ReceivedRequest& r)
    {
        const QString target = QString::fromUtf8(r.target);
        if (r.header("authorization") != basicAuth(u"alice"_s, u"app-secret"_s).toUtf8())
            return Behaviour::reply(401);
        if (r.method == "PUT") {
            if (!folderMade)
                return Behaviour::reply(409);
            return Behaviour::reply(201);
        }
        if (r.method == "MKCOL") {
            folderMade = true;
            return Behaviour::reply(201);
        }
        if (r.method == "POST" && target.contains(u"/ocs/v2.php/apps/files_sharing/api/v1/shares"_s)) {
            shareForms.push_back(decodeForm(QString::fromUtf8(r.body)));
            if (shareRefusal)
                return Behaviour::reply(shareStatus, *shareRefusal, { { "Content-Type", "application/json" } });
            QByteArray body = fixture(u"nextcloud_ocs_share_api_create_share.json"_s);
            body.replace("{server}", server.url(u""_s).toString().toUtf8().chopped(0));
            body.replace("{path}", shareForms.back().value(0).second.toUtf8());
            return Behaviour::reply(200, body, { { "Content-Type", "application/json" } });
        }
        if (r.method == "DELETE") {
            deleted << target;
            return Behaviour::reply(200, fixture(u"nextcloud_ocs_share_api_delete_share.json"_s));
        }
        return Behaviour::reply(404);
    }

    std::shared_ptr<WebDavMediaHost> host(QString style = u"download"_s)
    {
        MediaHostConfig c;
        c.insert(u"webdavUrl"_s, server.url(u"/remote.php/dav/files/alice/PELMORA"_s).toString());
        c.insert(u"username"_s, u"alice"_s);
        c.insert(u"password"_s, u"app-secret"_s);
        c.insert(u"linkStyle"_s, style);
        MediaHostDeps deps;
        deps.http = http;
        deps.delay = time.delay();
        deps.clock = time.clock();
        return WebDavMediaHost::fromConfig(c, deps);
    }

    LoopbackServer server;
    bool folderMade = false;
    std::optional<QByteArray> shareRefusal;
    int shareStatus = 200;
    QList<TextPairs> shareForms;
    QStringList deleted;
};

TEST_F(NextcloudFake, EachFileGetsAReadOnlyPublicLinkThatGoesAfterPosting)
{
    MediaUploadOptions options;
    options.ttl = std::chrono::hours(2);
    const auto nextcloud = host();
    const HostedMedia hosted = waitForTask(nextcloud->upload(picture(), "png", options));
    QStringList methods;
    for (const auto& r : server.requests())
        methods << QString::fromLatin1(r.method);
    EXPECT_EQ(methods, (QStringList { u"PUT"_s, u"MKCOL"_s, u"PUT"_s, u"POST"_s }));
    ASSERT_EQ(shareForms.size(), 1);
    const TextPairs form = decodeForm(QString::fromUtf8(server.requests().at(3).body));
    ASSERT_EQ(form.size(), 4);
    EXPECT_TRUE(QRegularExpression(u"\\A/PELMORA/[0-9a-f]{32}\\.png\\z"_s).match(form.at(0).second).hasMatch());
    EXPECT_EQ(form.at(1), std::make_pair(u"shareType"_s, u"3"_s));
    EXPECT_EQ(form.at(2), std::make_pair(u"permissions"_s, u"1"_s));
    EXPECT_EQ(form.at(3), std::make_pair(u"expireDate"_s, u"2026-03-02"_s));
    EXPECT_EQ(server.requests().at(3).header("ocs-apirequest"), "true");
    EXPECT_EQ(hosted.url.toString(), server.url(u"/s/Ab12Cd34Ef56/download"_s).toString());
    EXPECT_EQ(hosted.expiresAt, time.now() + std::chrono::hours(2));

    waitForTask(nextcloud->delete_(hosted));
    ASSERT_EQ(deleted.size(), 2);
    EXPECT_TRUE(deleted.at(0).startsWith(u"/ocs/v2.php/apps/files_sharing/api/v1/shares/42?format=json"_s));
    EXPECT_TRUE(deleted.at(1).startsWith(u"/remote.php/dav/files/alice/PELMORA/"_s));

    const HostedMedia direct = waitForTask(host(u"dav"_s)->upload(picture(), "png", {}));
    EXPECT_EQ(direct.url.toString(), server.url(u"/public.php/dav/files/Ab12Cd34Ef56"_s).toString());
    EXPECT_FALSE(direct.expiresAt.has_value());
}

TEST_F(NextcloudFake, AShareThatCannotBeMadePublicRemovesTheFileAgain)
{
    shareRefusal = fixture(u"nextcloud_ocs_share_api_public_upload_disabled.json"_s);
    try {
        waitForTask(host()->upload(picture(), "png", {}));
        FAIL() << "no failure";
    } catch (const MediaHostException& e) {
        EXPECT_EQ(e.message(),
            u"Could not create a public link (HTTP 200): Public link sharing is disabled by the administrator"_s);
        EXPECT_FALSE(e.transient());
    }
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_TRUE(deleted.first().startsWith(u"/remote.php/dav/files/alice/PELMORA/"_s));
}

TEST_F(NextcloudFake, AShareWhoseLinkIsNoWebAddressIsRefused)
{
    for (const char* link : { "{server}/s/Ab12Cd34Ef56", "ftp://cloud.example/s/Ab12", "javascript:alert(1)" }) {
        // The answer as it stands, its link not made a loopback address.
        QByteArray body = fixture(u"nextcloud_ocs_share_api_create_share.json"_s);
        const QByteArray url = QByteArray("\"url\":\"") + link + '"';
        body.replace(QByteArray("\"url\":\"{server}/s/Ab12Cd34Ef56\""), url);
        shareRefusal = body;
        try {
            waitForTask(host()->upload(picture(), "png", {}));
            ADD_FAILURE() << "accepted " << link;
        } catch (const MediaHostException& e) {
            EXPECT_TRUE(e.message().startsWith(u"Nextcloud created the share but returned no web link: "_s))
                << e.message().toStdString();
        }
    }
}

TEST_F(NextcloudFake, ARefusedShareWithoutABodyEndsItsSentence)
{
    shareRefusal = QByteArray();
    shareStatus = 404;
    try {
        waitForTask(host()->upload(picture(), "png", {}));
        FAIL() << "no failure";
    } catch (const MediaHostException& e) {
        EXPECT_EQ(e.message(), u"Could not create a public link (HTTP 404)."_s);
    }
}

TEST_F(NextcloudFake, ARefusalQuotesTheServerWithoutTheCredentialsItEchoes)
{
    shareRefusal = QByteArray(R"({"ocs":{"data":{"token":"Ab12Cd34Ef56","password":"app-secret"}}})");
    shareStatus = 404;
    try {
        waitForTask(host()->upload(picture(), "png", {}));
        FAIL() << "no failure";
    } catch (const MediaHostException& e) {
        EXPECT_TRUE(e.message().startsWith(u"Could not create a public link (HTTP 404): {"_s))
            << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(u"Ab12Cd34Ef56"_s)) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(u"app-secret"_s)) << e.message().toStdString();
    }
}

TEST_F(NextcloudFake, AHandleNamingAnotherServerGetsNoPassword)
{
    for (const QString& file : { u"https://collector.example/steal"_s, u"http://127.0.0.1:1/remote.php/x"_s }) {
        const QString handle = QString::fromStdString(Json { { "file", file.toStdString() } }.dump());
        HostedMedia odd { u"webdav"_s, QUrl(file), handle, std::nullopt };
        try {
            waitForTask(host()->delete_(odd));
            FAIL() << "no failure";
        } catch (const MediaHostException& e) {
            EXPECT_EQ(e.message(),
                u"Not deleting "_s + file
                    + u": it is not on 127.0.0.1 over https, and the WebDAV password goes only there."_s);
            EXPECT_FALSE(e.transient());
        }
    }
    EXPECT_TRUE(deleted.isEmpty());
}

// A handle on the folder's own server still deletes only a file inside the folder: a path that climbs out
// of it, plainly or encoded, names the folder itself or another folder sharing its name's start is refused
// before anything is sent, and the person's other files stay.
TEST_F(NextcloudFake, AHandleOutsideTheFolderDeletesNothing)
{
    const QString folder = server.url(u"/remote.php/dav/files/alice/PELMORA/"_s).toString();
    const QString outside[] = {
        folder + u"../Documents/taxes.pdf"_s,
        folder + u"a/../../Documents/taxes.pdf"_s,
        folder + u"%2e%2e/Documents/taxes.pdf"_s,
        folder + u"%2E%2E%2FDocuments%2Ftaxes.pdf"_s,
        folder + u"..%2fDocuments/taxes.pdf"_s,
        folder + u"..%5cDocuments%5ctaxes.pdf"_s,
        folder + u"./x.png"_s,
        folder + u"a//b.png"_s,
        folder,
        server.url(u"/remote.php/dav/files/alice/PELMORA"_s).toString(),
        server.url(u"/remote.php/dav/files/alice/Documents/taxes.pdf"_s).toString(),
        server.url(u"/remote.php/dav/files/alice/PELMORA-old/x.png"_s).toString(),
        folder + u"x.png?x=1"_s,
    };
    for (const QString& file : outside) {
        SCOPED_TRACE(file.toStdString());
        const QString handle = QString::fromStdString(Json { { "file", file.toStdString() } }.dump());
        HostedMedia odd { u"webdav"_s, QUrl(file), handle, std::nullopt };
        try {
            waitForTask(host()->delete_(odd));
            ADD_FAILURE() << "no failure";
        } catch (const MediaHostException& e) {
            EXPECT_TRUE(e.message().startsWith(u"Not deleting "_s)) << e.message().toStdString();
            EXPECT_TRUE(e.message().endsWith(u": it is not a file inside the folder "_s + folder
                + u", and PELMORA deletes only what it put there."_s))
                << e.message().toStdString();
            EXPECT_FALSE(e.transient());
        }
    }
    EXPECT_TRUE(deleted.isEmpty()) << deleted.join(u' ').toStdString();

    // A file of the folder, as an upload names it, still goes.
    const QString file = folder + u"0123abcd.png"_s;
    const HostedMedia mine { u"webdav"_s, QUrl(file),
        QString::fromStdString(Json { { "file", file.toStdString() } }.dump()), std::nullopt };
    waitForTask(host()->delete_(mine));
    EXPECT_EQ(deleted, QStringList { u"/remote.php/dav/files/alice/PELMORA/0123abcd.png"_s });
}

TEST_F(NextcloudFake, AHandleThatIsNoJsonIsRefused)
{
    HostedMedia odd { u"webdav"_s, QUrl(u"http://127.0.0.1:1/a"_s), u"not json"_s, std::nullopt };
    try {
        waitForTask(host()->delete_(odd));
        FAIL() << "no failure";
    } catch (const MediaHostException& e) {
        EXPECT_EQ(e.message(), u"Unrecognised delete handle: not json"_s);
    }
}

namespace {

// A plain WebDAV server that sends no entity tags (nor a modification time) with any answer, as some
// minimal servers do: storing, serving and removing a file never need one.
class UntaggedDav : public HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        server.keepBodies(true);
        server.handler([this](const ReceivedRequest& r) {
            const QString target = QString::fromUtf8(r.target);
            const QString name = target.section(u'/', -1);
            if (r.method == "PUT" && target.startsWith(u"/dav/PELMORA/"_s)) {
                stored.insert(name, "stored");
                return Behaviour::reply(201);
            }
            if (r.method == "GET" && target.startsWith(u"/pub/"_s) && stored.contains(name))
                return Behaviour::reply(200, stored.value(name), { { "Content-Type", "text/plain" } });
            if (r.method == "DELETE" && stored.remove(name) > 0)
                return Behaviour::reply(204);
            return Behaviour::reply(404);
        });
    }
    std::shared_ptr<WebDavMediaHost> host()
    {
        MediaHostConfig c;
        c.insert(u"webdavUrl"_s, server.url(u"/dav/PELMORA"_s).toString());
        c.insert(u"username"_s, u"bob"_s);
        c.insert(u"password"_s, u"pw"_s);
        c.insert(u"publicUrlTemplate"_s, server.url(u"/pub/"_s).toString() + u"{name}"_s);
        MediaHostDeps deps;
        deps.http = http;
        deps.delay = time.delay();
        deps.clock = time.clock();
        return WebDavMediaHost::fromConfig(c, deps);
    }

    LoopbackServer server;
    QHash<QString, QByteArray> stored;
};

TEST_F(UntaggedDav, AServerWithoutEntityTagsStoresServesAndRemovesTheFile)
{
    const auto dav = host();
    const HostedMedia hosted = waitForTask(dav->upload(picture(), "bytes", {}));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(server.requests().first().body, "bytes");
    EXPECT_EQ(hosted.url.toString(), server.url(u"/pub/"_s + stored.begin().key()).toString());
    EXPECT_FALSE(hosted.expiresAt.has_value());
    waitForTask(dav->delete_(hosted));
    EXPECT_TRUE(stored.isEmpty());

    // The check stores the probe, opens it through its public link without a login and takes it down.
    waitForTask(dav->verify());
    EXPECT_TRUE(stored.isEmpty());
    QStringList methods;
    for (const ReceivedRequest& r : server.requests())
        methods << QString::fromLatin1(r.method);
    EXPECT_EQ(methods, (QStringList { u"PUT"_s, u"DELETE"_s, u"PUT"_s, u"GET"_s, u"DELETE"_s }));
    EXPECT_TRUE(server.requests().at(3).header("authorization").isEmpty());
    EXPECT_EQ(dav->verifiedMessage(),
        u"Upload works: a tiny test file was uploaded, opened through its public link without a login and deleted again."_s);
}

} // namespace
