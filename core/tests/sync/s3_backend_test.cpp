// The S3 sync backend: its addresses and folder prefix, its reading of error documents, its answers to a
// scripted store on a loopback socket, and s3rver behind conditional writes,
// refusing them, and as it is. (s3rver knows the access key ids but does not recompute version 4 signatures.)

#include "remote_sync_peers.h"
#include "scripted_transport.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

// Drives S3SyncBackend against four kinds of peer: none at all where only addresses, regions and
// error bodies are computed, a LoopbackServer that records requests, a ScriptedTransport that must
// stay unused, and an s3rver process run by S3Peer. The task of each backend call goes to
// waitForTask when a result is expected, to backendFailure when the error is to be examined, and
// to conflicts for a refused precondition. The version one write returns is often the expected
// version of the next, so the order of calls within a test matters. A backend also remembers that
// its store refused conditions, which atomicWrites() reveals, so each refusal case starts with a
// new backend.
QByteArray errorDocument(const QByteArray& code)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code
        + "</Code><Message>a message</Message><RequestId>1</RequestId></Error>";
}

} // namespace

// Segments are trimmed first, and then empty ones, "." and ".." are dropped. They are not
// resolved: in "my sync folder/../second" the ".." does not remove the segment before it, so the
// prefix is "my-sync-folder/second/". A character outside the safe set becomes "-", and that
// includes letters such as "ü". A prefix that is not empty ends in a slash, so a file name can be
// appended directly.
TEST(S3SyncAddresses, theFolderBecomesAPrefixOfSafeSegments)
{
    const struct {
        QString folder;
        QString prefix;
    } cases[] = {
        { QString(), QString() },
        { u"/"_s, QString() },
        { u"  my sync folder  /../second"_s, u"my-sync-folder/second/"_s },
        { u"a/./b//c/"_s, u"a/b/c/"_s },
        { u"ünï/cöde?x=1"_s, u"-n-/c-de-x-1/"_s },
        { u" . / .. "_s, QString() },
        { u"keep_this-one.v2"_s, u"keep_this-one.v2/"_s },
    };
    LoopbackClients clients;
    for (const auto& c : cases) {
        EXPECT_EQ(S3SyncBackend::normalizeFolder(c.folder), c.prefix) << c.folder.toStdString();
        // The backend gets the raw folder, so this also proves that its constructor normalises.
        // For "/" the prefix is empty and the key is the bare file name, without a leading slash.
        const S3SyncBackend b(u"AK"_s, S3AddressingStyle::path, u"bucket"_s, u"https://s3.example"_s, c.folder,
            clients.make(), std::nullopt, u"SK"_s);
        EXPECT_EQ(b.fileKey(), c.prefix + u"PELMORA.pelmorasync"_s);
    }
}

// Automatic addressing puts the bucket into the host name for the Amazon and Backblaze endpoints
// and into the path for other hosts, while an explicit choice wins over both. The port survives
// either way, the endpoint's query and fragment are dropped, and an endpoint without a scheme gets
// https.
TEST(S3SyncAddresses, objectsAreAddressedByTheStoreAndTheAddressing)
{
    const struct {
        QString endpoint;
        S3AddressingStyle addressing;
        QString bucket;
        QString key;
        QString address;
    } cases[] = {
        { u"https://s3.eu-west-1.amazonaws.com"_s, S3AddressingStyle::automatic, u"notes"_s, u"a/PELMORA.pelmorasync"_s,
            u"https://notes.s3.eu-west-1.amazonaws.com/a/PELMORA.pelmorasync"_s },
        // A dotted bucket would break the certificate of a virtual host.
        { u"https://s3.eu-west-1.amazonaws.com"_s, S3AddressingStyle::automatic, u"my.notes"_s, u"k"_s,
            u"https://s3.eu-west-1.amazonaws.com/my.notes/k"_s },
        { u"https://s3.us-west-004.backblazeb2.com/"_s, S3AddressingStyle::automatic, u"notes"_s, u"k"_s,
            u"https://notes.s3.us-west-004.backblazeb2.com/k"_s },
        { u"https://minio.example:9000"_s, S3AddressingStyle::automatic, u"notes"_s, u"k"_s,
            u"https://minio.example:9000/notes/k"_s },
        { u"https://minio.example:9000"_s, S3AddressingStyle::virtualHost, u"notes"_s, u"k"_s,
            u"https://notes.minio.example:9000/k"_s },
        { u"https://s3.amazonaws.com"_s, S3AddressingStyle::path, u"notes"_s, u"k"_s,
            u"https://s3.amazonaws.com/notes/k"_s },
        // The endpoint's path, without its slashes, sits between host and bucket.
        { u"http://127.0.0.1:9000//storage/s3//?q=1#f"_s, S3AddressingStyle::path, u"notes"_s, u"dir/my file+x"_s,
            u"http://127.0.0.1:9000/storage/s3/notes/dir/my%20file%2Bx"_s },
        { u"https://store.example/base"_s, S3AddressingStyle::virtualHost, u"notes"_s, u"k"_s,
            u"https://notes.store.example/base/k"_s },
        { u"store.example"_s, S3AddressingStyle::path, u"notes"_s, u"k"_s, u"https://store.example/notes/k"_s },
    };
    LoopbackClients clients;
    for (const auto& c : cases) {
        const S3SyncBackend b(
            u"AK"_s, c.addressing, c.bucket, c.endpoint, QString(), clients.make(), std::nullopt, u"SK"_s);
        // The fully encoded form is compared because the escapes are part of the rule: in "dir/my
        // file+x" the slash stays a separator, the space becomes %20 and the plus becomes %2B.
        EXPECT_EQ(b.objectUri(c.key).toString(QUrl::FullyEncoded), c.address) << c.endpoint.toStdString();
    }
}

// A configured region is trimmed, and one of blanks only counts as not configured. The region in
// the endpoint's host name is used next, as in s3.eu-central-1.amazonaws.com, and us-east-1 is the
// last resort for a host that names none.
TEST(S3SyncAddresses, theRegionIsTheConfiguredOneElseTheEndpointsOwn)
{
    const struct {
        QString endpoint;
        std::optional<QString> region;
        QString used;
    } cases[] = {
        { u"https://s3.eu-central-1.amazonaws.com"_s, std::nullopt, u"eu-central-1"_s },
        { u"https://s3.eu-central-1.amazonaws.com"_s, u"   "_s, u"eu-central-1"_s },
        { u"https://minio.example"_s, u" eu-north-1 "_s, u"eu-north-1"_s },
        { u"https://minio.example"_s, std::nullopt, u"us-east-1"_s },
    };
    LoopbackClients clients;
    for (const auto& c : cases) {
        const S3SyncBackend b(
            u"AK"_s, S3AddressingStyle::automatic, u"b"_s, c.endpoint, QString(), clients.make(), c.region, u"SK"_s);
        // The region is read from the signer because it belongs to the credential scope of a
        // version 4 signature; a right value held anywhere else would not help.
        EXPECT_EQ(b.signer().region(), c.used);
    }
}

// The first Code element in document order counts at whatever depth, so "Inner" wins over the
// later, shallower "Outer". Its text is trimmed, and leading white space before the XML is
// tolerated. An element cut off before its end tag gives no code, so half a name is never reported
// as one.
TEST(S3SyncErrors, theCodeIsTheFirstCodeElementOfAnXmlBody)
{
    const struct {
        QByteArray body;
        std::optional<QString> code;
    } cases[] = {
        { errorDocument("NoSuchBucket"), u"NoSuchBucket"_s },
        { "  \n<Error><Code>\n  SlowDown  </Code></Error>", u"SlowDown"_s },
        { "<Error><Nested><Code>Inner</Code></Nested><Code>Outer</Code></Error>", u"Inner"_s },
        { "<Error><Message>no code</Message></Error>", std::nullopt },
        { "<Error><Code>Cut", std::nullopt },
        { "Service unavailable", std::nullopt },
        { "{\"Code\":\"json\"}", std::nullopt },
        { QByteArray(), std::nullopt },
        // Far longer than any error document: not searched.
        { "<Error><Code>Huge</Code>" + QByteArray(200000, ' ') + "</Error>", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(S3SyncBackend::errorCode(c.body), c.code) << c.body.left(60).toStdString();
}

namespace {

// Fixture for a store whose answers each test writes itself. The log collects what the backend
// says, so a test can demand either an exact notice or silence.
class S3SyncScripted : public ::testing::Test {
protected:
    LoopbackClients clients;
    LoopbackServer store;
    LogLines log;

    // Each call makes a new backend with no memory of earlier refusals, all talking to the same
    // store. Path addressing is used because a bucket name cannot be put in front of an IP
    // address. With the bucket "notes" and the folder "sync", the sync file is requested as
    // /notes/sync/PELMORA.pelmorasync.
    std::shared_ptr<S3SyncBackend> backend()
    {
        return std::make_shared<S3SyncBackend>(u"AKID"_s, S3AddressingStyle::path, u"notes"_s, store.url().toString(),
            u"sync"_s, clients.make(), u"eu-west-1"_s, u"secret"_s, Clock {}, log.logger(u"sync.s3"_s));
    }
};

} // namespace

TEST_F(S3SyncScripted, writesAreSignedAndConditional)
{
    // The two answers are given in order, and their ETags become the versions the two writes
    // return.
    store.script(
        { Behaviour::reply(200, {}, { { "ETag", "\"e1\"" } }), Behaviour::reply(200, {}, { { "ETag", "\"e2\"" } }) });
    auto b = backend();
    // No expected version means that the object must not exist yet, which is sent as
    // If-None-Match: *. A version is sent as If-Match instead, so a request carries one condition
    // or the other. The quotes belong to the ETag and travel back unchanged.
    EXPECT_EQ(waitForTask(b->write("one", std::nullopt)), u"\"e1\""_s);
    EXPECT_EQ(waitForTask(b->write("two", u"\"e1\""_s)), u"\"e2\""_s);
    ASSERT_EQ(store.requests().size(), 2);
    const ReceivedRequest& first = store.requests()[0];
    EXPECT_EQ(first.method, "PUT");
    EXPECT_EQ(first.target, "/notes/sync/PELMORA.pelmorasync");
    EXPECT_EQ(first.header("if-none-match"), "*");
    EXPECT_FALSE(first.headers.contains("if-match"));
    EXPECT_EQ(first.header("content-type"), "application/octet-stream");
    // The hash is of this request's own body, "one", so the signature covers the content as well
    // as the headers.
    EXPECT_EQ(first.header("x-amz-content-sha256"), sha256Hex("one").toLatin1());
    const QByteArray authorization = first.header("authorization");
    EXPECT_TRUE(authorization.startsWith("AWS4-HMAC-SHA256 Credential=AKID/")) << authorization.toStdString();
    EXPECT_TRUE(authorization.contains("/eu-west-1/s3/aws4_request"));
    // Version 4 signing wants the header names in lower case and sorted. The condition is among
    // them, so a request sent without it needs a signature of its own.
    EXPECT_TRUE(authorization.contains("SignedHeaders=content-type;host;if-none-match;x-amz-content-sha256;x-amz-date"))
        << authorization.toStdString();
    const ReceivedRequest& second = store.requests()[1];
    EXPECT_EQ(second.header("if-match"), "\"e1\"");
    EXPECT_FALSE(second.headers.contains("if-none-match"));
    EXPECT_TRUE(b->atomicWrites());
}

// The first write goes out with a condition, is refused and is repeated without one inside the
// same call, so the caller just sees it succeed. The second write skips the attempt. That makes 2
// + 1 = 3 requests for two writes.
TEST_F(S3SyncScripted, aStoreWithoutConditionalWritesIsWrittenPlainlyFromThenOn)
{
    const struct {
        Behaviour refusal;
        QString named;
    } cases[] = {
        { Behaviour::reply(501, errorDocument("NotImplemented")), u"NotImplemented"_s },
        { Behaviour::reply(501), u"501"_s },
    };
    for (const auto& c : cases) {
        LoopbackServer plain;
        // The fixture's log is shared by both cases. Without this the second case would find the
        // first one's notice as well, and the comparison with a single line would fail.
        log.lines.clear();
        // A handler is used instead of a script because the answer depends on the headers, not on
        // how many requests came before.
        plain.handlerOfWholeRequests([&](const ReceivedRequest& r) {
            if (r.headers.contains("if-match") || r.headers.contains("if-none-match"))
                return c.refusal;
            return Behaviour::reply(200, {}, { { "ETag", "\"plain\"" } });
        });
        auto b = std::make_shared<S3SyncBackend>(u"AKID"_s, S3AddressingStyle::path, u"notes"_s, plain.url().toString(),
            QString(), clients.make(), std::nullopt, u"secret"_s, Clock {}, log.logger(u"sync.s3"_s));
        EXPECT_EQ(waitForTask(b->write("one", std::nullopt)), u"\"plain\""_s);
        EXPECT_FALSE(b->atomicWrites());
        // The notice names the error code if the body holds one, and otherwise the bare status,
        // here 501.
        EXPECT_EQ(log.lines,
            QStringList { u"This store does not support conditional writes (%1); writing plainly. Two devices writing "
                          u"at the same "
                          u"moment may overwrite each other's change."_s.arg(c.named) });
        EXPECT_EQ(waitForTask(b->write("two", u"\"plain\""_s)), u"\"plain\""_s);
        ASSERT_EQ(plain.requests().size(), 3);
        // Request 0 is the refused conditional one, so the loop starts with its plain repetition.
        for (int i = 1; i < 3; ++i) {
            EXPECT_FALSE(plain.requests()[i].headers.contains("if-match"));
            EXPECT_FALSE(plain.requests()[i].headers.contains("if-none-match"));
            // The list of signed headers must not name a condition that is no longer sent, or the
            // signature would not match the request. The repetition therefore has to be signed
            // afresh, not sent again with the old authorization.
            EXPECT_FALSE(plain.requests()[i].header("authorization").contains("if-"));
        }
        // Still one line after the second write: the notice is given when the backend switches,
        // not for each plain write.
        EXPECT_EQ(log.lines.size(), 1);
    }
}

// A 400 may have many causes, so it is not read as a lack of support for conditions, unlike a 501.
// The third write shows that the same backend still works and still sends its condition
// afterwards.
TEST_F(S3SyncScripted, aBadRequestFailsTheWriteAndKeepsTheConditions)
{
    store.script({ Behaviour::reply(400, "bad request"), Behaviour::reply(400, errorDocument("InvalidArgument")),
        Behaviour::reply(200, {}, { { "ETag", "\"e1\"" } }) });
    auto b = backend();
    // The first answer's body is plain text and yields no code, so the message ends after the
    // status. The second answer's code is appended.
    for (const QString& expected : { u"Could not write the sync file (HTTP 400)"_s,
             u"Could not write the sync file (HTTP 400): InvalidArgument"_s }) {
        const auto failure = backendFailure(b->write("x", u"\"e\""_s));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), expected);
        EXPECT_TRUE(b->atomicWrites());
    }
    EXPECT_EQ(waitForTask(b->write("x", u"\"e\""_s)), u"\"e1\""_s);
    ASSERT_EQ(store.requests().size(), 3);
    for (const ReceivedRequest& r : store.requests())
        EXPECT_EQ(r.header("if-match"), "\"e\"");
    EXPECT_TRUE(log.lines.isEmpty());
}

// The status alone does not decide what a conflict is: a 409 counts as one with
// ConditionalRequestConflict but is an ordinary failure with OperationAborted. The caller needs
// the difference, since a conflict says that the expected version no longer holds.
TEST_F(S3SyncScripted, refusedPreconditionsAreConflictsAndAnUnknownKeyIsNoReasonToWritePlainly)
{
    store.script({ Behaviour::reply(412, errorDocument("PreconditionFailed")),
        Behaviour::reply(409, errorDocument("ConditionalRequestConflict")),
        Behaviour::reply(409, errorDocument("OperationAborted")),
        Behaviour::reply(400, errorDocument("InvalidAccessKeyId")) });
    auto b = backend();
    EXPECT_TRUE(conflicts(b->write("x", u"\"e\""_s)));
    EXPECT_TRUE(conflicts(b->write("x", u"\"e\""_s)));
    const auto aborted = backendFailure(b->write("x", u"\"e\""_s));
    ASSERT_TRUE(aborted);
    EXPECT_EQ(aborted->message(), u"Could not write the sync file (HTTP 409): OperationAborted"_s);
    const auto unknown = backendFailure(b->write("x", std::nullopt));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->message(), u"Could not write the sync file (HTTP 400): the access key ID is not recognised"_s);
    EXPECT_FALSE(unknown->retryable());
    EXPECT_TRUE(b->atomicWrites());
    EXPECT_TRUE(log.lines.isEmpty());
    // Four writes made four requests, so none of them was quietly repeated without its condition.
    EXPECT_EQ(store.requests().size(), 4);
}

// Known codes become a sentence the user can act on, other codes are appended as they are, and a
// body without a code adds nothing. Whether to retry is not a matter of 5xx against 4xx: 429, 500
// and 503 are worth another try, while 501, 505 and 507 are not.
TEST_F(S3SyncScripted, errorAnswersSayWhatIsWrongAndWhetherToTryAgain)
{
    const struct {
        int status;
        QByteArray body;
        QString detail;
        bool retryable;
    } cases[] = {
        { 403, errorDocument("InvalidAccessKeyId"), u": the access key ID is not recognised"_s, false },
        { 403, errorDocument("SignatureDoesNotMatch"), u": the secret access key is wrong"_s, false },
        { 403, errorDocument("RequestTimeTooSkewed"), u": this device's clock is off; fix the date and time"_s, false },
        { 400, errorDocument("AuthorizationHeaderMalformed"), u": the region is wrong"_s, false },
        { 403, errorDocument("AccessDenied"), u": the key may not read and write in bucket \"notes\""_s, false },
        { 301, errorDocument("PermanentRedirect"), u": the bucket lives in another region; use its regional endpoint"_s,
            false },
        { 503, errorDocument("SlowDown"), u": SlowDown"_s, true },
        { 500, "Internal error", QString(), true },
        { 429, QByteArray(), QString(), true },
        { 501, errorDocument("NotImplemented"), u": NotImplemented"_s, false },
        { 505, QByteArray(), QString(), false },
        { 507, QByteArray(), QString(), false },
        { 403, "<html><body>Forbidden</body></html>", QString(), false },
    };
    for (const auto& c : cases) {
        // A 503 is asked again by the client before it gives up: the script repeats its last answer.
        LoopbackServer answering;
        answering.script({ Behaviour::reply(c.status, c.body) });
        auto b = std::make_shared<S3SyncBackend>(u"AKID"_s, S3AddressingStyle::path, u"notes"_s,
            answering.url().toString(), QString(), clients.make(), std::nullopt, u"secret"_s);
        const auto failure = backendFailure(b->read());
        ASSERT_TRUE(failure) << c.status;
        EXPECT_EQ(failure->message(), u"Could not read the sync file (HTTP %1)"_s.arg(c.status) + c.detail);
        EXPECT_EQ(failure->retryable(), c.retryable) << c.status;
    }
    // A read finding no object is no sync file yet, whatever the reason; the write says what is missing.
    LoopbackServer empty;
    // One scripted answer serves both the read and the write below, because the last answer
    // repeats.
    empty.script({ Behaviour::reply(404, errorDocument("NoSuchBucket")) });
    auto b = std::make_shared<S3SyncBackend>(u"AKID"_s, S3AddressingStyle::path, u"notes"_s, empty.url().toString(),
        QString(), clients.make(), std::nullopt, u"secret"_s);
    // The absent value is a normal result, not a failure. A first sync depends on this, as it has
    // to get past the read to create the file.
    EXPECT_EQ(waitForTask(b->read()), std::nullopt);
    const auto write = backendFailure(b->write("x", std::nullopt));
    ASSERT_TRUE(write);
    EXPECT_EQ(
        write->message(), u"Could not write the sync file (HTTP 404): bucket \"notes\" does not exist at 127.0.0.1"_s);
    EXPECT_FALSE(write->retryable());
}

// The check works on the sync file only by reading it. Writing is tried on a separate object
// beside it, so checking a store in use cannot change the synced data.
TEST_F(S3SyncScripted, theCheckReadsThenWritesAndRemovesATestObject)
{
    store.script({ Behaviour::reply(404), Behaviour::reply(200), Behaviour::reply(204) });
    waitForTask(backend()->check());
    QStringList seen;
    // Both condition headers are joined to the line, so the bare space at the end of each expected
    // string proves that neither was sent.
    for (const ReceivedRequest& r : store.requests())
        seen << QString::fromLatin1(r.method + ' ' + r.target + ' ' + r.header("if-none-match") + r.header("if-match"));
    EXPECT_EQ(seen,
        (QStringList { u"GET /notes/sync/PELMORA.pelmorasync "_s, u"PUT /notes/sync/.PELMORA.pelmorasync.check "_s,
            u"DELETE /notes/sync/.PELMORA.pelmorasync.check "_s }));
    EXPECT_EQ(store.requests()[1].body, "1");

    LoopbackServer refusing;
    // The 404 answers the read, which passes as no file yet, and the 403 then meets the test
    // write. The message therefore speaks of writing to the bucket and not of the sync file.
    refusing.script({ Behaviour::reply(404), Behaviour::reply(403, errorDocument("AccessDenied")) });
    auto b = std::make_shared<S3SyncBackend>(u"AKID"_s, S3AddressingStyle::path, u"notes"_s, refusing.url().toString(),
        QString(), clients.make(), std::nullopt, u"secret"_s);
    const auto failure = backendFailure(b->check());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(),
        u"Could not write to the bucket (HTTP 403): the key may not read and write in bucket \"notes\""_s);
}

// The constructor accepts such an endpoint, and read, write and check each refuse it on their own.
// The failure is not retryable, since a later attempt would use the same address.
TEST(S3SyncAddresses, aStoredPlainHttpEndpointOnAnotherHostIsRefusedAtUse)
{
    // A store that would take anything: the refusal must come before any request is signed and sent.
    auto transport = std::make_shared<ScriptedTransport>([](const TransportRequest&, int) {
        return ScriptedTransport::Step { 200, { { u"ETag"_s, u"\"e1\""_s } }, QByteArray() };
    });
    HttpClientSetup setup;
    setup.transport = transport;
    setup.logger = Logger(u"http"_s, [](const LogRecord&) {});
    const auto http = std::make_shared<PelmoraHttp>(std::move(setup));
    for (const QString& endpoint : { u"http://s3.example.org"_s, u"http://192.0.2.7:9000/storage"_s }) {
        for (const S3AddressingStyle addressing : { S3AddressingStyle::path, S3AddressingStyle::virtualHost }) {
            S3SyncBackend b(u"AKID"_s, addressing, u"notes"_s, endpoint, u"sync"_s, http, std::nullopt, u"secret"_s);
            // The host is taken from the object's address and not from the endpoint, because
            // virtual host addressing puts the bucket in front: s3.example.org becomes
            // notes.s3.example.org, and the message has to name the host that would be contacted.
            const QString host = b.objectUri(b.fileKey()).host();
            for (const auto& failure :
                { backendFailure(b.read()), backendFailure(b.write("x", std::nullopt)), backendFailure(b.check()) }) {
                ASSERT_TRUE(failure) << endpoint.toStdString();
                EXPECT_EQ(failure->message(),
                    u"\"Sync address\" must start with https:// ("_s + host
                        + u" would receive your password unencrypted); plain http is only for this computer's own "
                          u"addresses such as localhost."_s);
                EXPECT_FALSE(failure->retryable());
            }
        }
    }
    // Looked at once after all rounds: two endpoints, two addressings and three operations make 12
    // calls, and not one may have reached the transport.
    EXPECT_TRUE(transport->requests.empty());
}

TEST_F(S3SyncScripted, aStoreOutOfReachIsRetryable)
{
    auto b = std::make_shared<S3SyncBackend>(u"AKID"_s, S3AddressingStyle::path, u"notes"_s,
        u"http://127.0.0.1:%1"_s.arg(LoopbackServer::closedPort()), QString(), clients.make(), std::nullopt,
        u"secret"_s);
    const auto failure = backendFailure(b->write("x", std::nullopt));
    ASSERT_TRUE(failure);
    // Only the start is compared, because what follows is the reason given by the network layer
    // and its wording may differ between systems.
    EXPECT_TRUE(failure->message().startsWith(u"Could not reach 127.0.0.1 to write the sync file: "_s))
        << failure->message().toStdString();
    // In contrast to a refused address, an unreachable store may come back, so the caller is told
    // that trying again makes sense.
    EXPECT_TRUE(failure->retryable());
}

namespace {

// Fixture for a running s3rver process. The log is handed to the backend only where the notice
// about plain writes is checked.
class S3SyncOverS3rver : public ::testing::Test {
protected:
    // The mode decides what s3rver does with conditions: "conditional" enforces them, "refusing"
    // answers NotImplemented, and "stock" leaves s3rver unchanged. The return type has to be void
    // because the skip and assert macros return without a value.
    void start(const QString& mode)
    {
        if (!S3Peer::available())
            GTEST_SKIP() << "node is not installed (tools/setup installs it)";
        ASSERT_TRUE(peer.start(mode));
    }

    LoopbackClients clients;
    S3Peer peer;
    LogLines log;
};

} // namespace

// Follows one object through its versions: absent, "one", "two". Each successful write needs the
// version that is current at that moment.
TEST_F(S3SyncOverS3rver, conditionalWritesKeepTheObjectOfTheLastVersionRead)
{
    start(u"conditional"_s);
    auto b = s3Backend(peer, u"devices"_s, clients.make());
    waitForTask(b->check());
    // Read after the check on purpose: the check's own test object must not be taken for a sync
    // file.
    EXPECT_EQ(waitForTask(b->read()), std::nullopt);
    const std::optional<QString> first = waitForTask(b->write("one", std::nullopt));
    ASSERT_TRUE(first);
    const std::optional<SyncBlob> blob = waitForTask(b->read());
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->bytes, "one");
    // A read and the write before it report the same version, so a device may build its next write
    // on either of them.
    EXPECT_EQ(blob->version, first);
    const std::optional<QString> second = waitForTask(b->write("two", first));
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    // Both writes rest on an outdated view: the first names the version that "two" replaced, the
    // second claims that there is no object at all. Reading "two" afterwards shows that neither
    // changed anything.
    EXPECT_TRUE(conflicts(b->write("stale", first)));
    EXPECT_TRUE(conflicts(b->write("stale", std::nullopt)));
    EXPECT_EQ(waitForTask(b->read())->bytes, "two");
    EXPECT_TRUE(b->atomicWrites());
    // The check leaves nothing but the sync file.
    waitForTask(b->check());
    auto other = std::make_shared<S3SyncBackend>(S3Peer::key(), S3AddressingStyle::path, S3Peer::bucket(),
        peer.endpoint(), u"devices/.PELMORA.pelmorasync.check/.."_s, clients.make(), std::nullopt, S3Peer::key());
    EXPECT_EQ(waitForTask(other->read()), std::nullopt);
}

// The whole fallback against a real server process: the refused first write still returns a
// version. The later write names a version this store never gave and succeeds all the same,
// because no condition is sent any more.
TEST_F(S3SyncOverS3rver, aStoreRefusingConditionsIsWrittenPlainly)
{
    start(u"refusing"_s);
    auto b = s3Backend(peer, QString(), clients.make(), log.logger(u"sync.s3"_s));
    const std::optional<QString> first = waitForTask(b->write("one", std::nullopt));
    ASSERT_TRUE(first);
    EXPECT_FALSE(b->atomicWrites());
    EXPECT_EQ(log.lines,
        QStringList {
            u"This store does not support conditional writes (NotImplemented); writing plainly. Two devices writing "
            u"at the same moment may overwrite each other's change."_s });
    // Plain writes: the store keeps the last one.
    EXPECT_TRUE(waitForTask(b->write("two", u"\"stale\""_s)));
    EXPECT_EQ(waitForTask(b->read())->bytes, "two");
}

TEST_F(S3SyncOverS3rver, s3rverAsItIsTakesAStaleConditionalWrite)
{
    // What the conditional mode is for: s3rver 3.7 stores a PUT whatever its if-match says, so the backend
    // cannot tell, and a crossing write would be lost.
    start(u"stock"_s);
    auto b = s3Backend(peer, QString(), clients.make());
    const std::optional<QString> first = waitForTask(b->write("one", std::nullopt));
    ASSERT_TRUE(first);
    ASSERT_TRUE(waitForTask(b->write("two", first)));
    // The version in first was replaced by "two" one line earlier, so a store that compares
    // versions would answer with a conflict here.
    EXPECT_TRUE(waitForTask(b->write("stale", first)));
    EXPECT_EQ(waitForTask(b->read())->bytes, "stale");
    // The flag stays true because no refusal was ever seen. It says that the backend still sends
    // conditions, not that the store obeys them.
    EXPECT_TRUE(b->atomicWrites());
}

TEST_F(S3SyncOverS3rver, anUnknownKeyAndAMissingBucketSayWhatToFix)
{
    start(u"conditional"_s);
    auto unknown = std::make_shared<S3SyncBackend>(u"NOBODY"_s, S3AddressingStyle::path, S3Peer::bucket(),
        peer.endpoint(), QString(), clients.make(), std::nullopt, S3Peer::key());
    // The check begins with a read, so an unknown key already fails there and the message speaks
    // of reading.
    const auto key = backendFailure(unknown->check());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->message(), u"Could not read the sync file (HTTP 403): the access key ID is not recognised"_s);
    EXPECT_FALSE(key->retryable());
    // Neither does a write under an unknown key switch to plain writes.
    const auto write = backendFailure(unknown->write("x", std::nullopt));
    ASSERT_TRUE(write);
    EXPECT_EQ(write->message(), u"Could not write the sync file (HTTP 403): the access key ID is not recognised"_s);
    EXPECT_TRUE(unknown->atomicWrites());

    // Here the key is known and only the bucket is wrong, so the failure can be put down to the
    // bucket alone.
    auto missing = std::make_shared<S3SyncBackend>(S3Peer::key(), S3AddressingStyle::path, u"elsewhere"_s,
        peer.endpoint(), QString(), clients.make(), std::nullopt, S3Peer::key());
    // The read finds no object, which is no sync file yet; the test write finds the bucket missing.
    const auto bucket = backendFailure(missing->check());
    ASSERT_TRUE(bucket);
    EXPECT_EQ(bucket->message(),
        u"Could not write to the bucket (HTTP 404): bucket \"elsewhere\" does not exist at 127.0.0.1"_s);
}
