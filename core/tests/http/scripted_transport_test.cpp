#include "scripted_transport.h"

#include "http/pelmora_http.h"
#include "virtual_time.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::testing;

namespace {

std::shared_ptr<PelmoraHttp> clientOver(std::shared_ptr<ScriptedTransport> transport, VirtualTime& time)
{
    return std::make_shared<PelmoraHttp>(HttpClientSetup { transport, time.delay(), time.clock(), std::nullopt });
}

} // namespace

// Failures a loopback socket cannot produce, through the whole client: which prove that nothing reached
// the server, which are retried, and what the caller is told.
TEST(ScriptedTransport, TransportFailureKinds)
{
    struct Case {
        TransportErrorKind kind;
        const char* text;
        bool connectFailure;
    };
    const Case cases[] = {
        { TransportErrorKind::tls, "SSL handshake failed: The certificate has expired", true },
        { TransportErrorKind::hostNotFound, "Host api.example.com not found", true },
        { TransportErrorKind::unreachable, "Network unreachable", true },
        { TransportErrorKind::timedOut, "Socket operation timed out", false },
        { TransportErrorKind::protocol, "Too many redirects", false },
        { TransportErrorKind::remoteClosed, "Connection closed", false },
        { TransportErrorKind::refused, "Connection refused", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        VirtualTime time;
        auto transport = std::make_shared<ScriptedTransport>([&](const TransportRequest&, int) {
            return ScriptedTransport::Step { 0, {}, {}, c.kind, QString::fromUtf8(c.text) };
        });
        auto http = clientOver(transport, time);
        try {
            time.run(http->get(QUrl(QStringLiteral("https://api.example.com/v1/x?token=abc"))));
            ADD_FAILURE() << "the call succeeded";
        } catch (const ConnectionFailed& e) {
            // A refused connection names the port, the scheme's own when the address gives none.
            EXPECT_EQ(e.message(),
                c.kind == TransportErrorKind::refused
                    ? QStringLiteral("Nothing answers at api.example.com:443: the connection was refused.")
                    : QStringLiteral("The connection to api.example.com failed."));
            EXPECT_EQ(e.connectFailure(), c.connectFailure);
            EXPECT_EQ(neverReachedServer(std::make_exception_ptr(e)), c.connectFailure);
            EXPECT_EQ(e.details(), QString::fromUtf8(c.text));
        }
        EXPECT_EQ(transport->requests.size(), 3u); // a GET is retried twice after any transport failure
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
    std::vector<BodyProgress> reports;
    auto sink = std::make_shared<const BodyProgressFunction>([&](const BodyProgress& p) { reports.push_back(p); });
    auto http = clientOver(transport, time)->bound(nullptr, sink);
    const auto response = time.run(http->putBytes(QUrl(QStringLiteral("https://media.example/up")),
        QByteArray(100000, 'p'), { { QStringLiteral("Content-Type"), QStringLiteral("image/jpeg") } }));
    EXPECT_EQ(response.statusCode, 201);
    EXPECT_EQ(response.headers.value(QStringLiteral("location")), u"/m/1");
    ASSERT_EQ(reports.size(), 8u);
    EXPECT_EQ(reports[6].sent, 100000);
    EXPECT_TRUE(reports[7].answered);
    const auto& sent = transport->requests.at(0);
    EXPECT_EQ(sent.contentLength, 100000);
    bool userAgent = false;
    for (const auto& [name, value] : sent.headers)
        userAgent = userAgent || (name == u"User-Agent" && value == PelmoraHttp::userAgent);
    EXPECT_TRUE(userAgent);
    time.runOut();
}
