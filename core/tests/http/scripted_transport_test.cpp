/*
 * Runs the whole HTTP client over ScriptedTransport to check the failures it reports and the
 * progress of a watched body. The two failure tests go through a table of transport error kinds,
 * build a new client for each row and compare the exception's text with the expected words. The
 * last test sends one body that succeeds and looks at the progress reports and at the request the
 * transport was given. Time comes from VirtualTime, whose run drives each call to its end.
 */
#include "scripted_transport.h"

#include "http/pelmora_http.h"
#include "virtual_time.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::testing;

namespace {

// The client takes both its delays and its clock from the same VirtualTime, so the two agree; the
// caller keeps that object alive for as long as the client is in use.
std::shared_ptr<PelmoraHttp> clientOver(std::shared_ptr<ScriptedTransport> transport, VirtualTime& time)
{
    return std::make_shared<PelmoraHttp>(HttpClientSetup { transport, time.delay(), time.clock(), std::nullopt });
}

} // namespace

// Failures a loopback socket cannot produce, through the whole client: which prove that nothing reached
// the server, which are retried, and what the caller is told.
TEST(ScriptedTransport, TransportFailureKinds)
{
    // text is the raw wording the transport gives; message is what the user is told instead.
    // connectFailure says whether the failure proves that no connection was made, and so that the
    // server got nothing.
    struct Case {
        TransportErrorKind kind;
        const char* text;
        bool connectFailure;
        const char* message;
    };
    // A connection that could not be made says why; a dropped one keeps the plain words.
    const Case cases[] = {
        { TransportErrorKind::tls, "SSL handshake failed: The certificate has expired", true,
            "No secure connection to api.example.com could be set up." },
        { TransportErrorKind::hostNotFound, "Host api.example.com not found", true,
            "No server named api.example.com could be found (the name lookup failed)." },
        { TransportErrorKind::unreachable, "Network unreachable", true,
            "There is no route to api.example.com from this network." },
        { TransportErrorKind::timedOut, "Socket operation timed out", false,
            "The connection to api.example.com failed." },
        { TransportErrorKind::protocol, "Too many redirects", false, "The connection to api.example.com failed." },
        { TransportErrorKind::remoteClosed, "Connection closed", false, "The connection to api.example.com failed." },
        // A refused connection names the port, the scheme's own when the address gives none.
        { TransportErrorKind::refused, "Connection refused", true,
            "Nothing answers at api.example.com:443: the connection was refused." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Time, transport and client are new for each row, so the request count below starts from
        // zero.
        VirtualTime time;
        auto transport = std::make_shared<ScriptedTransport>([&](const TransportRequest&, int) {
            // Status 0 is just a filler: with a failure set, the step is never answered.
            return ScriptedTransport::Step { 0, {}, {}, c.kind, QString::fromUtf8(c.text) };
        });
        auto http = clientOver(transport, time);
        try {
            time.run(http->get(QUrl(QStringLiteral("https://api.example.com/v1/x?token=abc"))));
            ADD_FAILURE() << "the call succeeded";
        } catch (const ConnectionFailed& e) {
            // The message names the host, and for a refusal the port, but neither the path nor the
            // query of the address.
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
            EXPECT_EQ(e.connectFailure(), c.connectFailure);
            // The free function is given only an exception pointer and must come to the same
            // verdict as the exception itself.
            EXPECT_EQ(neverReachedServer(std::make_exception_ptr(e)), c.connectFailure);
            // The system's own wording is kept here, next to the plain message, so nothing is lost
            // for diagnosis.
            EXPECT_EQ(e.details(), QString::fromUtf8(c.text));
        }
        EXPECT_EQ(transport->requests.size(), 3u); // a GET is retried twice after any transport failure
        time.runOut();
    }
}

// A watched upload that fails in transport says what happened and to which host, with the tries counted:
// a name lookup that fails is no upload "cut off".
TEST(ScriptedTransport, UploadFailuresSayWhatHappenedAndWhere)
{
    // retrySafe is part of the row because it decides whether a POST that may have reached the
    // server is sent again, and with that whether the message counts the tries.
    struct Case {
        TransportErrorKind kind;
        bool retrySafe;
        const char* message;
    };
    // The first four kinds mean that no connection was made, so the upload "could not start"; the
    // others "cut off" one that may have begun. Only the retry-safe row is expected to mention
    // three tries. The kind other has no explanation to add, so its message ends after the first
    // sentence.
    const Case cases[] = {
        { TransportErrorKind::hostNotFound, false,
            "The upload to video.example could not start. No server named video.example could be found (the name "
            "lookup failed)." },
        { TransportErrorKind::refused, false,
            "The upload to video.example could not start. Nothing answers at video.example:443: the connection was "
            "refused." },
        { TransportErrorKind::unreachable, false,
            "The upload to video.example could not start. There is no route to video.example from this network." },
        { TransportErrorKind::tls, false,
            "The upload to video.example could not start. No secure connection to video.example could be set up." },
        { TransportErrorKind::timedOut, false,
            "The upload to video.example was cut off. The connection to video.example timed out." },
        { TransportErrorKind::remoteClosed, true,
            "The upload to video.example was cut off (tried 3 times). The server at video.example closed the "
            "connection." },
        { TransportErrorKind::protocol, false,
            "The upload to video.example was cut off. The answer from video.example is not valid HTTP." },
        { TransportErrorKind::other, false, "The upload to video.example was cut off." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        VirtualTime time;
        auto transport = std::make_shared<ScriptedTransport>([&](const TransportRequest&, int) {
            // The same raw text for each kind: none of the expected messages contains it, so their
            // wording must come from the kind alone.
            return ScriptedTransport::Step { 0, {}, {}, c.kind, QStringLiteral("system text") };
        });
        auto http = clientOver(transport, time);
        try {
            // One byte above watchThreshold makes this a watched upload, which is why the failure
            // is expected as UploadInterrupted and not as the ConnectionFailed of the test above.
            time.run(http->send(QStringLiteral("POST"), QUrl(QStringLiteral("https://video.example/xrpc/up")),
                SendOptions { .bytes = QByteArray(PelmoraHttp::watchThreshold + 1, 'v'), .retrySafe = c.retrySafe }));
            ADD_FAILURE() << "the upload succeeded";
        } catch (const UploadInterrupted& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        } catch (const std::exception& e) {
            // Catches a failure of the wrong type and names it, so that the remaining rows still
            // run.
            ADD_FAILURE() << "unexpected " << typeid(e).name() << ": " << e.what();
        }
        time.runOut();
    }
}

// The watched transfer over the scripted connection: the body is read in pieces and every piece counted.
TEST(ScriptedTransport, WatchedBodyIsFedInPieces)
{
    VirtualTime time;
    auto transport = std::make_shared<ScriptedTransport>([](const TransportRequest&, int) {
        return ScriptedTransport::Step { 201, { { QStringLiteral("Location"), QStringLiteral("/m/1") } }, "{}" };
    });
    // The sink writes here by reference, so the vector has to outlive the transfer.
    std::vector<BodyProgress> reports;
    auto sink = std::make_shared<const BodyProgressFunction>([&](const BodyProgress& p) { reports.push_back(p); });
    auto http = clientOver(transport, time)->bound(nullptr, sink);
    const auto response = time.run(http->putBytes(QUrl(QStringLiteral("https://media.example/up")),
        QByteArray(100000, 'p'), { { QStringLiteral("Content-Type"), QStringLiteral("image/jpeg") } }));
    EXPECT_EQ(response.statusCode, 201);
    // The script sent "Location"; the lookup in lower case shows that the case of the name does
    // not matter.
    EXPECT_EQ(response.headers.value(QStringLiteral("location")), u"/m/1");
    // Stops the test on a wrong count, since the next lines index up to 7. The seventh report
    // already has all 100000 bytes as sent, and the eighth adds only that the answer has come.
    ASSERT_EQ(reports.size(), 8u);
    EXPECT_EQ(reports[6].sent, 100000);
    EXPECT_TRUE(reports[7].answered);
    const auto& sent = transport->requests.at(0);
    // The full length is known to the transport up front, although the body is handed over in
    // pieces.
    EXPECT_EQ(sent.contentLength, 100000);
    bool userAgent = false;
    // The caller set only Content-Type, so a User-Agent found here was added by the client.
    for (const auto& [name, value] : sent.headers)
        userAgent = userAgent || (name == u"User-Agent" && value == PelmoraHttp::userAgent);
    EXPECT_TRUE(userAgent);
    time.runOut();
}
