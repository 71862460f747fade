// The WebDAV sync backend against an in-memory WebDAV server on a loopback socket (for the answers no real
// server gives on demand) and against rclone serving a temporary folder.

#include "remote_sync_peers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

class WebDavSync : public ::testing::Test {
protected:
    LoopbackClients clients;
    DavFake dav;
    LogLines log;

    std::shared_ptr<WebDavSyncBackend> backend(const QString& folder = u"Sync"_s)
    {
        return dav.backend(folder, clients.make(), log.logger(u"sync.webdav"_s));
    }
};

} // namespace

TEST_F(WebDavSync, theFolderAddressKeepsOnlySchemeHostPortAndPath)
{
    const struct {
        QString configured;
        QString base;
        QString file;
    } cases[] = {
        { u"https://alice:pw@cloud.example:8443/remote.php/dav/files/alice/PELMORA?x=1#top"_s,
            u"https://cloud.example:8443/remote.php/dav/files/alice/PELMORA/"_s,
            u"https://cloud.example:8443/remote.php/dav/files/alice/PELMORA/PELMORA.pelmorasync"_s },
        { u"https://cloud.example/dav/"_s, u"https://cloud.example/dav/"_s,
            u"https://cloud.example/dav/PELMORA.pelmorasync"_s },
        { u"  https://cloud.example  "_s, u"https://cloud.example/"_s, u"https://cloud.example/PELMORA.pelmorasync"_s },
        { u"https://cloud.example/My%20Files"_s, u"https://cloud.example/My%20Files/"_s,
            u"https://cloud.example/My%20Files/PELMORA.pelmorasync"_s },
    };
    for (const auto& c : cases) {
        const WebDavSyncBackend b(c.configured, clients.make(), u"pw"_s, u"alice"_s);
        EXPECT_EQ(b.baseUrl().toString(QUrl::FullyEncoded), c.base) << c.configured.toStdString();
        EXPECT_EQ(b.fileUrl().toString(QUrl::FullyEncoded), c.file) << c.configured.toStdString();
        EXPECT_EQ(b.testFileUrl().toString(QUrl::FullyEncoded), c.base + u".PELMORA.pelmorasync.check"_s);
    }
}

TEST_F(WebDavSync, theFirstWriteMakesAMissingFolderAndLaterWritesExpectTheTagRead)
{
    auto b = backend();
    EXPECT_EQ(waitForTask(b->read()), std::nullopt);
    const std::optional<QString> first = waitForTask(b->write("one", std::nullopt));
    ASSERT_TRUE(first);
    EXPECT_TRUE(log.contains(u"Creating WebDAV folder "_s + dav.url(u"Sync/"_s)));
    QStringList seen;
    for (const ReceivedRequest& r : dav.requests())
        seen << QString::fromLatin1(r.method + ' ' + r.target + ' ' + r.header("if-none-match"));
    EXPECT_EQ(seen,
        (QStringList { u"GET /Sync/PELMORA.pelmorasync "_s, u"PUT /Sync/PELMORA.pelmorasync *"_s, u"MKCOL /Sync/ "_s,
            u"PUT /Sync/PELMORA.pelmorasync *"_s }));
    EXPECT_EQ(dav.requests().last().header("content-type"), "application/octet-stream");
    EXPECT_EQ(dav.requests().first().header("cache-control"), "no-cache");

    const std::optional<SyncBlob> blob = waitForTask(b->read());
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->bytes, "one");
    EXPECT_EQ(blob->version, first);
    const std::optional<QString> second = waitForTask(b->write("two", first));
    EXPECT_EQ(dav.requests().last().header("if-match"), first->toLatin1());
    EXPECT_NE(second, first);
    // The tag read before the second write is stale now, and a first write finds a file.
    EXPECT_TRUE(conflicts(b->write("three", first)));
    EXPECT_TRUE(conflicts(b->write("three", std::nullopt)));
    EXPECT_EQ(dav.file("/Sync/PELMORA.pelmorasync"), "two");
}

TEST_F(WebDavSync, aFolderThatAnswersMkcolWith405IsThereAlready)
{
    int puts = 0;
    dav.before = [&](const ReceivedRequest& r) -> std::optional<Behaviour> {
        if (r.method == "PUT" && ++puts == 1)
            return Behaviour::reply(404);
        if (r.method == "MKCOL")
            return Behaviour::reply(405);
        return std::nullopt;
    };
    dav.addFolder("/Sync/");
    auto b = backend();
    EXPECT_TRUE(waitForTask(b->write("one", std::nullopt)));
    EXPECT_EQ(puts, 2);
    EXPECT_EQ(dav.file("/Sync/PELMORA.pelmorasync"), "one");
}

TEST_F(WebDavSync, aWriteExpectingAVersionNeverMakesTheFolder)
{
    auto b = backend();
    const auto failure = backendFailure(b->write("one", u"\"v1\""_s));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(),
        u"Could not write the sync file (HTTP 409): the folder "_s + dav.url(u"Sync/"_s) + u" does not exist"_s);
    for (const ReceivedRequest& r : dav.requests())
        EXPECT_NE(r.method, "MKCOL");
}

TEST_F(WebDavSync, onlyAStrongTagIsAVersion)
{
    const struct {
        QList<std::pair<QByteArray, QByteArray>> headers;
        std::optional<QString> version;
    } cases[] = {
        { { { "ETag", "\"abc\"" } }, u"\"abc\""_s },
        { { { "ETag", "W/\"abc\"" } }, std::nullopt },
        { {}, std::nullopt },
        { { { "OC-ETag", "\"oc1\"" } }, u"\"oc1\""_s },
        // The Nextcloud tag counts only when the standard one is missing.
        { { { "ETag", "W/\"abc\"" }, { "OC-ETag", "\"oc1\"" } }, std::nullopt },
        { { { "ETag", "\"abc\"" }, { "OC-ETag", "\"oc1\"" } }, u"\"abc\""_s },
    };
    for (const auto& c : cases) {
        dav.before
            = [&](const ReceivedRequest&) -> std::optional<Behaviour> { return Behaviour::reply(201, {}, c.headers); };
        auto b = backend();
        EXPECT_EQ(waitForTask(b->write("x", std::nullopt)), c.version);
    }
    for (const auto& c : cases) {
        dav.before
            = [&](const ReceivedRequest&) -> std::optional<Behaviour> { return Behaviour::reply(200, "x", c.headers); };
        auto b = backend();
        const std::optional<SyncBlob> blob = waitForTask(b->read());
        ASSERT_TRUE(blob);
        // A read looks at "etag" only.
        EXPECT_EQ(blob->version,
            WebDavSyncBackend::strongTag(c.headers.isEmpty() || c.headers[0].first != "ETag"
                    ? std::nullopt
                    : std::optional<QString>(QString::fromLatin1(c.headers[0].second))));
    }
}

TEST_F(WebDavSync, anEmptyFileReadsAsABlobWithItsTag)
{
    dav.before = [](const ReceivedRequest&) -> std::optional<Behaviour> {
        return Behaviour::reply(200, {}, { { "ETag", "\"e\"" } });
    };
    const std::optional<SyncBlob> blob = waitForTask(backend()->read());
    ASSERT_TRUE(blob);
    EXPECT_TRUE(blob->bytes.isEmpty());
    EXPECT_EQ(blob->version, u"\"e\""_s);
}

TEST_F(WebDavSync, weakTagsReadAsNoVersionSoAWriterMeets412)
{
    dav.tags = DavFake::Tags::weak;
    auto first = backend();
    ASSERT_EQ(waitForTask(first->write("one", std::nullopt)), std::nullopt);
    auto second = backend();
    const std::optional<SyncBlob> blob = waitForTask(second->read());
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->version, std::nullopt);
    EXPECT_TRUE(conflicts(second->write("two", blob->version)));
    EXPECT_EQ(dav.requests().last().header("if-none-match"), "*");
    EXPECT_EQ(dav.file("/Sync/PELMORA.pelmorasync"), "one");
    // Once the server gives strong tags the writer gets through.
    dav.tags = DavFake::Tags::strong;
    const std::optional<SyncBlob> again = waitForTask(second->read());
    ASSERT_TRUE(again && again->version);
    EXPECT_TRUE(waitForTask(second->write("two", again->version)));
    EXPECT_EQ(dav.file("/Sync/PELMORA.pelmorasync"), "two");
}

TEST_F(WebDavSync, errorAnswersSayWhatIsWrongAndWhetherToTryAgain)
{
    const QString base = dav.url(u"Sync/"_s);
    const struct {
        int status;
        QString detail;
        bool retryable;
    } cases[] = {
        { 401, u": the username or app password is wrong"_s, false },
        { 403, u": this account may not use "_s + base, false },
        { 405, u": this address is not a WebDAV folder"_s, false },
        { 423, u": the file is locked on the server; try again in a moment"_s, true },
        { 507, u": the account is out of storage space"_s, false },
        { 429, QString(), true },
        { 500, QString(), true },
        { 502, QString(), true },
        { 501, QString(), false },
        { 505, QString(), false },
        { 400, QString(), false },
        { 418, QString(), false },
    };
    for (const auto& c : cases) {
        dav.before = [&](const ReceivedRequest&) -> std::optional<Behaviour> {
            return Behaviour::reply(c.status, "<html>nope</html>");
        };
        auto b = backend();
        const auto read = backendFailure(b->read());
        ASSERT_TRUE(read) << c.status;
        EXPECT_EQ(read->message(), u"Could not read the sync file (HTTP %1)"_s.arg(c.status) + c.detail);
        EXPECT_EQ(read->retryable(), c.retryable) << c.status;
        const auto write = backendFailure(b->write("x", u"\"v\""_s));
        ASSERT_TRUE(write) << c.status;
        EXPECT_EQ(write->message(), u"Could not write the sync file (HTTP %1)"_s.arg(c.status) + c.detail);
        EXPECT_EQ(write->retryable(), c.retryable) << c.status;
    }
}

TEST_F(WebDavSync, aServerOutOfReachIsRetryable)
{
    WebDavSyncBackend b(
        u"http://127.0.0.1:%1/Sync"_s.arg(LoopbackServer::closedPort()), clients.make(), u"pw"_s, u"alice"_s);
    const auto failure = backendFailure(b.read());
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->message().startsWith(u"Could not reach 127.0.0.1 to read the sync file: "_s))
        << failure->message().toStdString();
    EXPECT_TRUE(failure->retryable());
}

TEST_F(WebDavSync, aStoredPlainHttpAddressToAnotherHostIsRefusedAtUse)
{
    for (const QString& folder : { u"http://dav.example.org/Sync"_s, u"http://192.0.2.7:8080/Sync"_s }) {
        WebDavSyncBackend b(folder, clients.make(), u"pw"_s, u"alice"_s);
        const QString host = QUrl(folder).host();
        for (const auto& failure : { backendFailure(b.read()), backendFailure(b.write("x", std::nullopt)) }) {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->message(),
                u"\"Sync address\" must start with https:// ("_s + host
                    + u" would receive your password unencrypted); plain http is only for this computer's own "
                      u"addresses such as localhost."_s);
            EXPECT_FALSE(failure->retryable());
        }
    }
}

TEST_F(WebDavSync, theCheckMakesTheFolderAndLeavesNoTestFile)
{
    auto b = backend(u"Sync"_s);
    waitForTask(b->check());
    EXPECT_TRUE(dav.filePaths().isEmpty());
    QStringList seen;
    for (const ReceivedRequest& r : dav.requests())
        seen << QString::fromLatin1(r.method + ' ' + r.target);
    EXPECT_EQ(seen,
        (QStringList { u"GET /Sync/PELMORA.pelmorasync"_s, u"PUT /Sync/.PELMORA.pelmorasync.check"_s, u"MKCOL /Sync/"_s,
            u"PUT /Sync/.PELMORA.pelmorasync.check"_s, u"DELETE /Sync/.PELMORA.pelmorasync.check"_s }));
}

TEST_F(WebDavSync, theCheckSaysWhatStopsIt)
{
    const QString base = dav.url(u"Deep/Sync/"_s);
    const struct {
        QByteArray refusedMethod;
        int status;
        QString message;
    } cases[] = {
        { "GET", 401, u"Could not read the sync file (HTTP 401): the username or app password is wrong"_s },
        { "PUT", 403, u"Could not write to the folder (HTTP 403): this account may not use "_s + base },
        { "PUT", 507, u"Could not write to the folder (HTTP 507): the account is out of storage space"_s },
        // The parent folder is missing too: MKCOL answers 409.
        { "NONE", 0,
            u"Could not create the folder "_s + base + u" (HTTP 409): the folder "_s + base + u" does not exist"_s },
    };
    for (const auto& c : cases) {
        dav.before = [&](const ReceivedRequest& r) -> std::optional<Behaviour> {
            if (r.method == c.refusedMethod)
                return Behaviour::reply(c.status);
            return std::nullopt;
        };
        const auto failure = backendFailure(backend(u"Deep/Sync"_s)->check());
        ASSERT_TRUE(failure) << c.message.toStdString();
        EXPECT_EQ(failure->message(), c.message);
        EXPECT_FALSE(failure->retryable());
    }
    EXPECT_TRUE(dav.filePaths().isEmpty());
}

namespace {

class WebDavSyncOverRclone : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!DavPeer::available())
            GTEST_SKIP() << "rclone or node is not installed (tools/setup installs them)";
        ASSERT_TRUE(peer.start());
    }
    std::shared_ptr<WebDavSyncBackend> backend(const QString& url, const QString& password = DavPeer::password())
    {
        return std::make_shared<WebDavSyncBackend>(url, clients.make(), password, DavPeer::user());
    }

    LoopbackClients clients;
    DavPeer peer;
};

} // namespace

TEST_F(WebDavSyncOverRclone, readsWritesAndChecksARealFolder)
{
    auto b = backend(peer.url(u"PELMORA"_s));
    waitForTask(b->check());
    EXPECT_TRUE(QDir(peer.root() + u"/PELMORA"_s).exists());
    EXPECT_TRUE(QDir(peer.root() + u"/PELMORA"_s).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(waitForTask(b->read()), std::nullopt);

    const std::optional<QString> first = waitForTask(b->write("one", std::nullopt));
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->startsWith(u"W/"_s));
    const std::optional<SyncBlob> blob = waitForTask(b->read());
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->bytes, "one");
    EXPECT_EQ(blob->version, first);

    const std::optional<QString> second = waitForTask(b->write("second", first));
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(conflicts(b->write("stale", first)));
    EXPECT_TRUE(conflicts(b->write("stale", std::nullopt)));
    QFile stored(peer.root() + u"/PELMORA/PELMORA.pelmorasync"_s);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), "second");
}

TEST_F(WebDavSyncOverRclone, rcloneItselfTakesAStaleConditionalWrite)
{
    // What the front is for: rclone 1.60 stores a PUT whatever If-Match and If-None-Match say.
    auto b = backend(peer.directUrl(u"PELMORA"_s));
    const std::optional<QString> first = waitForTask(b->write("one", std::nullopt));
    ASSERT_TRUE(first);
    ASSERT_TRUE(waitForTask(b->write("two", first)));
    EXPECT_TRUE(waitForTask(b->write("stale", first)));
    EXPECT_TRUE(waitForTask(b->write("first again", std::nullopt)));
    EXPECT_EQ(waitForTask(b->read())->bytes, "first again");
}

TEST_F(WebDavSyncOverRclone, aWrongPasswordFailsTheCheckAtItsRead)
{
    const auto failure = backendFailure(backend(peer.url(u"PELMORA"_s), u"wrong"_s)->check());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), u"Could not read the sync file (HTTP 401): the username or app password is wrong"_s);
    EXPECT_FALSE(failure->retryable());
}

TEST_F(WebDavSync, anAnswerBeyondTheLimitIsRefused)
{
    dav.before = [](const ReceivedRequest&) -> std::optional<Behaviour> {
        return Behaviour::reply(200, QByteArray(syncAnswerLimit + 1, 'x'), { { "ETag", "\"big\"" } });
    };
    const auto failure = backendFailure(backend()->read());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), u"Could not read the sync file: 127.0.0.1 sent more than 64 MB"_s);
    EXPECT_FALSE(failure->retryable());
}
