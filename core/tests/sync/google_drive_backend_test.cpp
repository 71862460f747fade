#include "google_drive_fake.h"
#include "http_fixture.h"
#include "sync/google_drive_sync_backend.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

const QString syncName = QStringLiteral("PELMORA.pelmorasync");
const QMap<QString, QString> syncMark { { QStringLiteral("pelmora"), QStringLiteral("sync") } };
const QMap<QString, QString> folderMark { { QStringLiteral("pelmora"), QStringLiteral("syncFolder") } };
const QString folderType = QStringLiteral("application/vnd.google-apps.folder");

class GoogleDriveBackendTest : public HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        backend = makeBackend();
    }

    std::unique_ptr<GoogleDriveSyncBackend> makeBackend()
    {
        return std::make_unique<GoogleDriveSyncBackend>(
            http,
            [this](bool force) -> QCoro::Task<QString> {
                tokenCalls.push_back(force);
                co_return force ? QStringLiteral("renewed-token") : token;
            },
            drive.url(),
            Logger(QStringLiteral("sync.gdrive"), [this](const LogRecord& r) { lines.push_back(r.message); }));
    }

    bool logged(const QString& part) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(part); });
    }

    QList<const ReceivedRequest*> requestsTo(const QByteArray& method, const QString& pathPart) const
    {
        QList<const ReceivedRequest*> out;
        for (const ReceivedRequest& r : drive.server.requests()) {
            if (r.method == method && QString::fromUtf8(r.target).contains(pathPart))
                out.push_back(&r);
        }
        return out;
    }

    FakeGoogleDrive drive;
    QString token = QStringLiteral("token-1");
    QList<bool> tokenCalls;
    QStringList lines;
    std::unique_ptr<GoogleDriveSyncBackend> backend;
};

TEST_F(GoogleDriveBackendTest, FirstWriteCreatesTheMarkedFolderInTheRootAndTheFileInIt)
{
    const std::optional<QString> version = run(backend->write("first", std::nullopt));

    const QList<FakeGoogleDrive::File*> folders = drive.marked(QStringLiteral("syncFolder"));
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders[0]->name, QStringLiteral("PELMORA Sync"));
    EXPECT_EQ(folders[0]->mimeType, folderType);
    EXPECT_EQ(folders[0]->parents, QStringList { QStringLiteral("root") });
    const QList<FakeGoogleDrive::File*> synced = drive.marked(QStringLiteral("sync"));
    ASSERT_EQ(synced.size(), 1);
    EXPECT_EQ(synced[0]->name, syncName);
    EXPECT_EQ(synced[0]->parents, QStringList { folders[0]->id });
    EXPECT_EQ(synced[0]->revisions.last().content, QByteArray("first"));
    EXPECT_EQ(version, synced[0]->id + QStringLiteral(":1"));
    EXPECT_TRUE(logged(QStringLiteral("Creating the folder \"PELMORA Sync\" in Google Drive")));
    EXPECT_TRUE(logged(QStringLiteral("Creating PELMORA.pelmorasync in Google Drive")));

    const std::optional<SyncBlob> blob = run(backend->read());
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->bytes, QByteArray("first"));
    EXPECT_EQ(blob->version, version);
    // Every request carried the bearer token, and downloads asked past any cache.
    for (const ReceivedRequest& r : drive.server.requests())
        EXPECT_EQ(r.header("authorization"), QByteArray("Bearer token-1")) << r.target.toStdString();
    for (const ReceivedRequest* r : requestsTo("GET", QStringLiteral("alt=media")))
        EXPECT_EQ(r->header("cache-control"), QByteArray("no-cache"));
}

TEST_F(GoogleDriveBackendTest, RequestsCarryTheQueriesDriveIsAskedWith)
{
    run(backend->write("first", std::nullopt));
    const auto lists = requestsTo("GET", QStringLiteral("/drive/v3/files?"));
    ASSERT_GE(lists.size(), 3);
    const auto pairs = [](std::initializer_list<std::pair<const char*, const char*>> list) {
        TextPairs out;
        for (const auto& [k, v] : list)
            out.push_back({ QString::fromUtf8(k), QString::fromUtf8(v) });
        return out;
    };
    const auto query = [](const ReceivedRequest* r) {
        const QByteArray t = r->target;
        return decodeForm(QString::fromUtf8(t.mid(t.indexOf('?') + 1)));
    };
    EXPECT_EQ(query(lists[0]),
        (pairs({ { "q", "appProperties has { key='pelmora' and value='sync' } and trashed=false" },
            { "fields", "files(id,version,headRevisionId,createdTime,size)" }, { "orderBy", "createdTime" },
            { "pageSize", "100" } })));
    EXPECT_EQ(query(lists[1]),
        (pairs({ { "q",
                     "mimeType='application/vnd.google-apps.folder' and appProperties has { key='pelmora' and "
                     "value='syncFolder' } and trashed=false" },
            { "fields", "files(id,createdTime)" }, { "orderBy", "createdTime" }, { "pageSize", "100" } })));
    EXPECT_EQ(query(lists[2]),
        (pairs({ { "q", "mimeType='application/vnd.google-apps.folder' and name='PELMORA Sync' and trashed=false" },
            { "fields", "files(id,createdTime)" }, { "orderBy", "createdTime" }, { "pageSize", "100" } })));
    // Query values are fully encoded: no raw blank, quote or brace reaches the address.
    EXPECT_FALSE(lists[0]->target.contains(' '));
    EXPECT_FALSE(lists[0]->target.contains('{'));
    EXPECT_FALSE(lists[0]->target.contains('\''));

    const auto creates = requestsTo("POST", QStringLiteral("/drive/v3/files?fields=id"));
    ASSERT_EQ(creates.size(), 1);
    EXPECT_EQ(Json::parse(creates[0]->body.toStdString()),
        Json::parse(R"({"name": "PELMORA Sync", "mimeType": "application/vnd.google-apps.folder", "parents": ["root"],
            "appProperties": {"pelmora": "syncFolder"}})"));
    const auto uploads = requestsTo(
        "POST", QStringLiteral("/upload/drive/v3/files?uploadType=multipart&fields=id%2Cversion%2CheadRevisionId"));
    EXPECT_EQ(uploads.size(), 1);
}

TEST_F(GoogleDriveBackendTest, MultipartBodyIsLaidOutByteForByte)
{
    static const char expected[]
        = "--pelmora-0123456789ab\r\n"
          "Content-Type: application/json; charset=UTF-8\r\n\r\n"
          R"({"name":"PELMORA.pelmorasync","parents":["F1"],"mimeType":"application/octet-stream",)"
          R"("appProperties":{"pelmora":"sync"}})"
          "\r\n--pelmora-0123456789ab\r\n"
          "Content-Type: application/octet-stream\r\n\r\n"
          "\x00\xff\r\nbytes"
          "\r\n--pelmora-0123456789ab--\r\n";
    EXPECT_EQ(GoogleDriveSyncBackend::multipartBody(
                  QStringLiteral("pelmora-0123456789ab"), QStringLiteral("F1"), QByteArray("\x00\xff\r\nbytes", 9)),
        QByteArray(expected, sizeof(expected) - 1));

    static const QRegularExpression shape(QStringLiteral("^pelmora-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 32; ++i) {
        const QString b = GoogleDriveSyncBackend::multipartBoundary();
        EXPECT_TRUE(shape.match(b).hasMatch()) << b.toStdString();
        seen.insert(b);
    }
    EXPECT_GT(seen.size(), 30);

    run(backend->write("payload", std::nullopt));
    const auto uploads = requestsTo("POST", QStringLiteral("/upload/drive/v3/files"));
    ASSERT_EQ(uploads.size(), 1);
    const QByteArray type = uploads[0]->header("content-type");
    ASSERT_TRUE(type.startsWith("multipart/related; boundary=pelmora-"));
    const QString boundary = QString::fromLatin1(type.mid(QByteArray("multipart/related; boundary=").size()));
    EXPECT_EQ(uploads[0]->body,
        GoogleDriveSyncBackend::multipartBody(boundary, drive.marked(QStringLiteral("syncFolder"))[0]->id, "payload"));
}

TEST_F(GoogleDriveBackendTest, AnEmptyListedFileReadsAsNoneAndIsReplacedInPlace)
{
    FakeGoogleDrive::File& empty = drive.addFile(syncName, {}, syncMark);
    EXPECT_FALSE(run(backend->read()));
    const std::optional<QString> version = run(backend->write("now", std::nullopt));
    EXPECT_EQ(drive.marked(QStringLiteral("sync")).size(), 1);
    EXPECT_EQ(drive.file(empty.id)->revisions.last().content, QByteArray("now"));
    EXPECT_EQ(version, empty.id + QStringLiteral(":2"));
    EXPECT_TRUE(requestsTo("POST", QStringLiteral("/upload/")).isEmpty());
    const auto patches = requestsTo("PATCH", QStringLiteral("/upload/drive/v3/files/") + empty.id);
    ASSERT_EQ(patches.size(), 1);
    EXPECT_TRUE(patches[0]->target.contains("uploadType=media"));
    EXPECT_EQ(patches[0]->header("content-type"), QByteArray("application/octet-stream"));
}

TEST_F(GoogleDriveBackendTest, AFileListedAsTooLargeIsNeitherReadNorDownloaded)
{
    FakeGoogleDrive::File& big = drive.addFile(syncName, "small", syncMark);
    big.listedSize = maxSyncFileBytes + 1;
    try {
        run(backend->read());
        ADD_FAILURE() << "a file over the limit should not be read";
    } catch (const SyncBackendException& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("The sync file is 65 MB, more than the 64 MB PELMORA reads")))
            << e.message().toStdString();
    }
    big.listedSize.reset();
    FakeGoogleDrive::File& copy = drive.addFile(syncName, "copy", syncMark);
    copy.listedSize = maxSyncFileBytes + 1;
    EXPECT_TRUE(run(backend->conflictCopies()).isEmpty());
    for (const ReceivedRequest& r : drive.server.requests())
        EXPECT_FALSE(r.target.contains("alt=media")) << r.target.toStdString();
}

TEST_F(GoogleDriveBackendTest, AStaleOrMissingVersionIsAConflictAndWritesNothing)
{
    const QString v1 = *run(backend->write("one", std::nullopt));
    const QString id = drive.marked(QStringLiteral("sync"))[0]->id;
    struct Case {
        const char* name;
        std::optional<QString> expected;
    };
    for (const Case& c :
        { Case { "no version over a file", std::nullopt }, Case { "an older version", id + QStringLiteral(":0") },
            Case { "another file's version", QStringLiteral("other:1") } }) {
        SCOPED_TRACE(c.name);
        failure<SyncConflict>(backend->write("two", c.expected));
        EXPECT_EQ(drive.file(id)->revisions.size(), 1);
    }
    EXPECT_EQ(run(backend->write("two", v1)), id + QStringLiteral(":2"));
}

TEST_F(GoogleDriveBackendTest, TheOldestOfSeveralSyncFilesIsTheFileAndTheOthersAreCopiesTrashedAfterMerging)
{
    FakeGoogleDrive::File& older = drive.addFile(syncName, "older", syncMark);
    FakeGoogleDrive::File& newer = drive.addFile(syncName, "newer", syncMark);
    FakeGoogleDrive::File& blank = drive.addFile(syncName, {}, syncMark);
    const QString newerId = newer.id;

    const std::optional<SyncBlob> blob = run(backend->read());
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->bytes, QByteArray("older"));
    EXPECT_EQ(blob->version, older.id + QStringLiteral(":1"));

    const QList<SyncSideCopy> copies = run(backend->conflictCopies());
    ASSERT_EQ(copies.size(), 1) << "an empty duplicate is no copy";
    EXPECT_EQ(copies[0].name, QStringLiteral("gdrive:") + newerId);
    EXPECT_EQ(copies[0].bytes, QByteArray("newer"));
    EXPECT_TRUE(requestsTo("GET", blank.id + QStringLiteral("?alt=media")).isEmpty());

    run(backend->removeConflictCopy(copies[0]));
    EXPECT_TRUE(drive.file(newerId)->trashed);
    EXPECT_TRUE(logged(QStringLiteral("Moved a merged duplicate of PELMORA.pelmorasync to the Google Drive trash")));
    const auto trash = requestsTo("PATCH", QStringLiteral("/drive/v3/files/") + newerId);
    ASSERT_EQ(trash.size(), 1);
    EXPECT_EQ(Json::parse(trash[0]->body.toStdString()), Json::parse(R"({"trashed": true})"));
    EXPECT_TRUE(trash[0]->target.endsWith("?fields=id"));

    // Names the backend did not hand out are left alone.
    for (const QString& name : QStringList {
             QStringLiteral("gdrive:"), QStringLiteral("PELMORA 2.pelmorasync"), QStringLiteral("x:") + older.id }) {
        run(backend->removeConflictCopy(SyncSideCopy { name, {} }));
    }
    EXPECT_EQ(requestsTo("PATCH", QStringLiteral("/drive/v3/files/")).size(), 1);
    EXPECT_FALSE(drive.file(older.id)->trashed);
}

TEST_F(GoogleDriveBackendTest, ListedFilesAreTakenOldestFirstWhateverOrderDriveAnswersIn)
{
    // Times first, files without one last, equal times by id; versions and sizes as texts or as numbers.
    drive.intercept = [](const ReceivedRequest& r) -> std::optional<Behaviour> {
        if (r.target.contains("alt=media")) {
            const QByteArray path = r.target.left(r.target.indexOf('?'));
            return Behaviour::reply(200, "content of " + path.mid(path.lastIndexOf('/') + 1));
        }
        if (r.method == "GET" && r.target.startsWith("/drive/v3/files?"))
            return FakeGoogleDrive::json(200, Json::parse(R"({"files": [
                {"id": "c", "version": "3", "size": "10"},
                {"id": "b", "version": "2", "size": "10", "createdTime": "2026-12-01T10:00:00.000Z"},
                {"id": "x", "version": 9, "size": "ten", "createdTime": "not a time"},
                {"version": "5"},
                "not a file",
                {"id": "a", "version": "1", "size": 10, "createdTime": "2026-12-01T10:00:00.000Z"},
                {"id": "d", "version": 7, "createdTime": "2026-12-01T09:00:00Z"}
            ]})"));
        return std::nullopt;
    };
    const std::optional<SyncBlob> blob = run(backend->read());
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->bytes, QByteArray("content of d"));
    EXPECT_EQ(blob->version, QStringLiteral("d:7"));
    QStringList names;
    for (const SyncSideCopy& copy : run(backend->conflictCopies()))
        names.push_back(copy.name);
    EXPECT_EQ(names,
        (QStringList { QStringLiteral("gdrive:a"), QStringLiteral("gdrive:b"), QStringLiteral("gdrive:c"),
            QStringLiteral("gdrive:x") }));
}

TEST_F(GoogleDriveBackendTest, RevisionsAfterTheWriteDecideWhetherAnotherDevicesWriteWasReplaced)
{
    struct Case {
        const char* name;
        int crossing; // writes of another device between the version test and this write
        int pageSize;
    };
    for (const Case& c : { Case { "nothing came between", 0, 200 }, Case { "one write came between", 1, 200 },
             Case { "two writes came between, over pages", 2, 2 } }) {
        SCOPED_TRACE(c.name);
        FakeGoogleDrive local;
        local.revisionPageSize = c.pageSize;
        GoogleDriveSyncBackend b(
            http, [](bool) -> QCoro::Task<QString> { co_return QStringLiteral("t"); }, local.url(),
            Logger(QStringLiteral("sync.gdrive"), [this](const LogRecord& r) { lines.push_back(r.message); }));
        FakeGoogleDrive::File& f = local.addFile(syncName, "base", syncMark);
        f.revisions.push_back(FakeGoogleDrive::Revision { QStringLiteral("0Bold"), "older" });
        const std::optional<SyncBlob> seen = run(b.read());
        ASSERT_TRUE(seen);
        // The other device's writes land while this one is between its test and its upload.
        QList<QByteArray> theirs;
        for (int i = 0; i < c.crossing; ++i)
            theirs.push_back(QByteArray("theirs ") + QByteArray::number(i));
        local.intercept = [&](const ReceivedRequest& r) -> std::optional<Behaviour> {
            if (r.method == "PATCH" && !theirs.isEmpty()) {
                for (const QByteArray& t : theirs) {
                    local.files[f.id].revisions.push_back(
                        FakeGoogleDrive::Revision { QStringLiteral("0Bx") + QString::fromLatin1(t.right(1)), t });
                    local.files[f.id].version += 1;
                }
                theirs.clear();
            }
            return std::nullopt;
        };
        lines.clear();
        if (c.crossing == 0) {
            EXPECT_EQ(run(b.write("mine", seen->version)), f.id + QStringLiteral(":2"));
            EXPECT_TRUE(run(b.conflictCopies()).isEmpty());
            continue;
        }
        failure<SyncConflict>(b.write("mine", seen->version));
        const QList<SyncSideCopy> copies = run(b.conflictCopies());
        ASSERT_EQ(copies.size(), c.crossing);
        for (int i = 0; i < c.crossing; ++i) {
            EXPECT_EQ(copies[i].name, QStringLiteral("gdrive-rev:%1:0Bx%2").arg(f.id).arg(i));
            EXPECT_EQ(copies[i].bytes, QByteArray("theirs ") + QByteArray::number(i));
        }
        EXPECT_TRUE(logged(c.crossing == 1 ? QStringLiteral("merging in the write this one replaced")
                                           : QStringLiteral("merging in 2 writes this one replaced")));
        // After the merge the rescued copies go; the mine-over-theirs file is written over the new version.
        for (const SyncSideCopy& copy : copies)
            run(b.removeConflictCopy(copy));
        EXPECT_TRUE(run(b.conflictCopies()).isEmpty());
        const std::optional<SyncBlob> now = run(b.read());
        ASSERT_TRUE(now);
        EXPECT_EQ(now->bytes, QByteArray("mine"));
        EXPECT_TRUE(run(b.write("merged", now->version)));
    }
}

TEST_F(GoogleDriveBackendTest, AReplacedRevisionWithoutContentIsKeptAndReadAgainOrReportedLost)
{
    for (const bool purged : { false, true }) {
        SCOPED_TRACE(purged ? "gone for good" : "held back until kept");
        FakeGoogleDrive local;
        GoogleDriveSyncBackend b(
            http, [](bool) -> QCoro::Task<QString> { co_return QStringLiteral("t"); }, local.url(),
            Logger(QStringLiteral("sync.gdrive"), [this](const LogRecord& r) { lines.push_back(r.message); }));
        FakeGoogleDrive::File& f = local.addFile(syncName, "base", syncMark);
        const std::optional<SyncBlob> seen = run(b.read());
        local.intercept = [&](const ReceivedRequest& r) -> std::optional<Behaviour> {
            if (r.method == "PATCH" && r.target.startsWith("/upload/") && local.files[f.id].revisions.size() == 1) {
                FakeGoogleDrive::Revision theirs { QStringLiteral("0Btheirs"), "theirs" };
                theirs.contentHeld = false;
                theirs.purged = purged;
                local.files[f.id].revisions.push_back(theirs);
                local.files[f.id].version += 1;
            }
            return std::nullopt;
        };
        lines.clear();
        failure<SyncConflict>(b.write("mine", seen->version));
        const auto keeps = [&] {
            int n = 0;
            for (const ReceivedRequest& r : local.server.requests())
                n += r.method == "PATCH" && r.target.contains("/revisions/0Btheirs") ? 1 : 0;
            return n;
        }();
        EXPECT_EQ(keeps, 1);
        const QList<SyncSideCopy> copies = run(b.conflictCopies());
        if (purged) {
            EXPECT_TRUE(copies.isEmpty());
            EXPECT_TRUE(logged(QStringLiteral("Could not read revision 0Btheirs of PELMORA.pelmorasync, which another "
                                              "device wrote; its changes may be lost: Could not read another device's "
                                              "write of the sync file on Google Drive (HTTP 404)")));
        } else {
            ASSERT_EQ(copies.size(), 1);
            EXPECT_EQ(copies[0].bytes, QByteArray("theirs"));
            EXPECT_TRUE(local.files[f.id].revisions[1].keepForever);
        }
    }
}

TEST_F(GoogleDriveBackendTest, RevisionListingFailuresAndUnlistedHeads)
{
    struct Case {
        const char* name;
        std::function<std::optional<Behaviour>(const ReceivedRequest&)> revisions;
        enum { conflict, backendError, stands } outcome;
        QString message;
    };
    const QList<Case> cases {
        { "the file is gone", [](const ReceivedRequest&) { return FakeGoogleDrive::notFound(QStringLiteral("x")); },
            Case::conflict, {} },
        { "Drive fails",
            [](const ReceivedRequest&) { return Behaviour::reply(500, R"({"error": {"message": "Backend Error"}})"); },
            Case::backendError,
            QStringLiteral("Could not list the revisions of the sync file on Google Drive (HTTP 500): Backend Error") },
        { "the new head is not listed",
            [](const ReceivedRequest&) {
                return FakeGoogleDrive::json(200, Json::parse(R"({"revisions": [{"id": "a"}, {"id": "b"}]})"));
            },
            Case::stands, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGoogleDrive local;
        GoogleDriveSyncBackend b(
            http, [](bool) -> QCoro::Task<QString> { co_return QStringLiteral("t"); }, local.url(),
            Logger(QStringLiteral("sync.gdrive"), [this](const LogRecord& r) { lines.push_back(r.message); }));
        FakeGoogleDrive::File& f = local.addFile(syncName, "base", syncMark);
        const std::optional<SyncBlob> seen = run(b.read());
        local.intercept = [&](const ReceivedRequest& r) -> std::optional<Behaviour> {
            if (r.target.contains("/revisions"))
                return c.revisions(r);
            return std::nullopt;
        };
        lines.clear();
        if (c.outcome == Case::conflict) {
            failure<SyncConflict>(b.write("mine", seen->version));
        } else if (c.outcome == Case::backendError) {
            const SyncBackendException e = failure<SyncBackendException>(b.write("mine", seen->version));
            EXPECT_EQ(e.message(), c.message);
            EXPECT_TRUE(e.retryable());
        } else {
            EXPECT_EQ(run(b.write("mine", seen->version)), f.id + QStringLiteral(":2"));
            EXPECT_TRUE(
                logged(QStringLiteral("Google Drive did not list the revision of PELMORA.pelmorasync PELMORA just "
                                      "wrote; cannot tell whether it replaced another device's write")));
        }
    }
}

TEST_F(GoogleDriveBackendTest, TheFolderIsFoundByMarkThenByNameAndFoundAgainWhenTrashed)
{
    // A folder of that name made by hand is used when none carries the mark.
    FakeGoogleDrive::File& byHand = drive.addFile(QStringLiteral("PELMORA Sync"), {}, {}, folderType);
    const QString byHandId = byHand.id;
    run(backend->check());
    EXPECT_EQ(backend->folderId(), byHandId);
    EXPECT_TRUE(drive.marked(QStringLiteral("sync")).isEmpty()) << "check writes nothing";

    // Trashed since: the next first write finds or makes another.
    drive.files[byHandId].trashed = true;
    run(backend->write("x", std::nullopt));
    const QList<FakeGoogleDrive::File*> marked = drive.marked(QStringLiteral("syncFolder"));
    ASSERT_EQ(marked.size(), 1);
    EXPECT_EQ(backend->folderId(), marked[0]->id);
    EXPECT_EQ(drive.marked(QStringLiteral("sync"))[0]->parents, QStringList { marked[0]->id });

    // Of two marked folders the oldest is used.
    FakeGoogleDrive other;
    other.addFile(QStringLiteral("PELMORA Sync"), {}, folderMark, folderType);
    other.addFile(QStringLiteral("PELMORA Sync"), {}, folderMark, folderType);
    GoogleDriveSyncBackend b(
        http, [](bool) -> QCoro::Task<QString> { co_return QStringLiteral("t"); }, other.url());
    run(b.check());
    EXPECT_EQ(b.folderId(), other.order[0]);
}

TEST_F(GoogleDriveBackendTest, AFolderCreatedWithoutAnIdIsARetryableFailure)
{
    drive.intercept = [](const ReceivedRequest& r) -> std::optional<Behaviour> {
        if (r.method == "POST" && r.target.startsWith("/drive/v3/files"))
            return FakeGoogleDrive::json(200, Json::object());
        return std::nullopt;
    };
    const SyncBackendException e = failure<SyncBackendException>(backend->check());
    EXPECT_EQ(e.message(),
        QStringLiteral("Google Drive did not say which folder it created for \"PELMORA Sync\"; try again"));
    EXPECT_TRUE(e.retryable());
}

TEST_F(GoogleDriveBackendTest, ARefusedTokenIsRenewedOnceAndTheRequestSentOnceMore)
{
    drive.refusedTokens = { QStringLiteral("token-1") };
    run(backend->write("x", std::nullopt));
    EXPECT_EQ(tokenCalls.count(true), 6) << "one forced renewal per refused request, no more";
    EXPECT_TRUE(logged(QStringLiteral("Google Drive refused the access token; renewing it")));

    // A renewed token that Drive refuses too: the answer stands.
    drive.refusedTokens.insert(QStringLiteral("renewed-token"));
    tokenCalls.clear();
    const SyncBackendException e = failure<SyncBackendException>(backend->read());
    EXPECT_EQ(tokenCalls, (QList<bool> { false, true }));
    EXPECT_EQ(e.message(),
        QStringLiteral(
            "Could not look for the sync file on Google Drive (HTTP 401): Google did not accept the sign-in: sign "
            "in again in Settings > Sync"));
    EXPECT_FALSE(e.retryable());
}

TEST_F(GoogleDriveBackendTest, AnUnreachableDriveIsARetryableFailureNamingTheAction)
{
    GoogleDriveSyncBackend b(
        http, [](bool) -> QCoro::Task<QString> { co_return QStringLiteral("t"); },
        QUrl(QStringLiteral("http://127.0.0.1:%1").arg(LoopbackServer::closedPort())));
    const SyncBackendException e = failure<SyncBackendException>(b.read());
    EXPECT_TRUE(e.message().startsWith(QStringLiteral("Could not reach Google Drive to look for the sync file: ")))
        << e.message().toStdString();
    EXPECT_TRUE(e.retryable());
}

TEST_F(GoogleDriveBackendTest, DownloadFailuresOtherThanGoneFailTheCall)
{
    drive.addFile(syncName, "one", syncMark);
    drive.addFile(syncName, "two", syncMark);
    drive.intercept = [](const ReceivedRequest& r) -> std::optional<Behaviour> {
        if (r.target.contains("alt=media"))
            return FakeGoogleDrive::rateLimitExceeded();
        return std::nullopt;
    };
    const SyncBackendException e = failure<SyncBackendException>(backend->conflictCopies());
    EXPECT_EQ(e.message(),
        QStringLiteral(
            "Could not read a copy of the sync file on Google Drive (HTTP 403): Google Drive is rate limiting "
            "PELMORA; it tries again shortly"));
    EXPECT_TRUE(e.retryable());

    drive.intercept = [](const ReceivedRequest& r) -> std::optional<Behaviour> {
        if (r.target.contains("alt=media"))
            return FakeGoogleDrive::notFound(QStringLiteral("x"));
        return std::nullopt;
    };
    EXPECT_FALSE(run(backend->read())) << "a file gone between listing and download reads as none";
    EXPECT_TRUE(run(backend->conflictCopies()).isEmpty());
}

TEST(GoogleDriveErrors, DriveAnswersBecomeSentencesWithTheirRetryRule)
{
    const auto body = [](const char* reason, const char* list = "errors") {
        Json error = Json::object({ { "code", 403 }, { "message", "Drive says no" } });
        error[list] = Json::array({ Json::object({ { "reason", reason } }) });
        return QByteArray::fromStdString(Json::object({ { "error", error } }).dump());
    };
    struct Case {
        int status;
        QByteArray body;
        QString detail;
        bool retryable;
    };
    const QList<Case> cases {
        { 403, body("userRateLimitExceeded"),
            QStringLiteral("Google Drive is rate limiting PELMORA; it tries again shortly"), true },
        { 403, body("rateLimitExceeded"),
            QStringLiteral("Google Drive is rate limiting PELMORA; it tries again shortly"), true },
        { 429, {}, QStringLiteral("Google Drive is rate limiting PELMORA; it tries again shortly"), true },
        { 403, body("accessNotConfigured"),
            QStringLiteral(
                "the Google Drive API is not enabled in your Google Cloud project. Enable the Google Drive API "
                "there (APIs & Services > Library), wait a few minutes and try again"),
            false },
        { 403, body("SERVICE_DISABLED", "details"),
            QStringLiteral(
                "the Google Drive API is not enabled in your Google Cloud project. Enable the Google Drive API "
                "there (APIs & Services > Library), wait a few minutes and try again"),
            false },
        { 403, body("insufficientPermissions"),
            QStringLiteral("the Google sign-in does not let PELMORA use its files in Google Drive: sign in again in "
                           "Settings > Sync and allow access"),
            false },
        { 403, body("ACCESS_TOKEN_SCOPE_INSUFFICIENT", "details"),
            QStringLiteral("the Google sign-in does not let PELMORA use its files in Google Drive: sign in again in "
                           "Settings > Sync and allow access"),
            false },
        { 403, body("storageQuotaExceeded"), QStringLiteral("your Google Drive storage is full"), false },
        { 403, body("domainPolicy"),
            QStringLiteral("your Google Workspace administrator does not allow this app to use Google Drive"), false },
        { 401, body("authError"), QStringLiteral("Google did not accept the sign-in: sign in again in Settings > Sync"),
            false },
        { 404, body("notFound"), QStringLiteral("the folder or the file is gone from Google Drive"), false },
        { 503, body("backendError"), QStringLiteral("Drive says no"), true },
        { 500, {}, {}, true },
        { 501, {}, {}, false },
        { 505, {}, {}, false },
        { 507, {}, {}, false },
        { 400, "not json", {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        SCOPED_TRACE(c.body.toStdString());
        PelmoraResponse answer;
        answer.statusCode = c.status;
        answer.bodyBytes = c.body;
        const SyncBackendException e = googleDriveError(answer, QStringLiteral("write the sync file"));
        QString expected = QStringLiteral("Could not write the sync file on Google Drive (HTTP %1)").arg(c.status);
        if (!c.detail.isEmpty())
            expected += QStringLiteral(": ") + c.detail;
        EXPECT_EQ(e.message(), expected);
        EXPECT_EQ(e.retryable(), c.retryable);
    }
}

TEST_F(GoogleDriveBackendTest, AFullDriveRefusesTheWriteForGood)
{
    drive.intoFullDrive = true;
    const SyncBackendException e = failure<SyncBackendException>(backend->write("x", std::nullopt));
    EXPECT_EQ(e.message(),
        QStringLiteral("Could not write the sync file on Google Drive (HTTP 403): your Google Drive storage is full"));
    EXPECT_FALSE(e.retryable());
}

} // namespace
} // namespace pelmora::testing
