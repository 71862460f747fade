// Requests with a body over the transport's own connections, against Node's HTTP/1.1 server (plain and
// TLS), and the answer reader against a table of answers, whole and cut at every byte.

#include "http/http1_answer.h"
#include "http/socket_exchange.h"
#include "http_fixture.h"
#include "test_tls.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace pelmora;
using namespace pelmora::testing;

namespace {

struct Framed {
    const char* name;
    QByteArray answer;
    bool headRequest;
    int status;
    QByteArray body;
    bool keeps;
};

// Every framing an HTTP/1.1 answer may have, each read the same whether it comes whole or in two pieces
// cut anywhere.
TEST(Http1Answer, ReadsEveryFramingAlikeWholeAndCutAnywhere)
{
    const Framed cases[] = {
        { "length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, 200, "hello", true },
        { "chunks with an extension and a trailer",
            "HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n1\r\n!\r\n0\r\nEnd: 1\r\n\r\n",
            false, 201, "hello!", true },
        { "interim answers first",
            "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
            false, 200, "ok", true },
        { "to the end of the connection", "HTTP/1.1 200 OK\r\n\r\nall of it", false, 200, "all of it", false },
        { "closed by the server", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", false, 200,
            "ok", false },
        { "HTTP/1.0 without keep-alive", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", false, 200, "ok", false },
        { "HTTP/1.0 with keep-alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok", false,
            200, "ok", true },
        { "bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", false, 200, "ok", true },
        { "a HEAD answer announces a body it does not send", "HTTP/1.1 200 OK\r\nContent-Length: 900\r\n\r\n", true,
            200, "", true },
        { "204 has no body", "HTTP/1.1 204 No Content\r\n\r\n", false, 204, "", true },
        { "repeated equal lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\nContent-Length: 2\r\n\r\nok", false,
            200, "ok", true },
        { "chunked wins over a length",
            "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", false,
            200, "ok", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (qsizetype cut = 0; cut <= c.answer.size(); ++cut) {
            SCOPED_TRACE(cut);
            Http1AnswerReader reader(c.headRequest);
            ASSERT_TRUE(reader.feed(QByteArrayView(c.answer).first(cut))) << reader.error().toStdString();
            QByteArray body = reader.takeBody();
            ASSERT_TRUE(reader.feed(QByteArrayView(c.answer).sliced(cut))) << reader.error().toStdString();
            body += reader.takeBody();
            if (!reader.isComplete()) {
                ASSERT_TRUE(reader.finish()) << reader.error().toStdString();
            }
            EXPECT_EQ(reader.status(), c.status);
            EXPECT_EQ(body, c.body);
            EXPECT_EQ(reader.keepsConnection(), c.keeps);
        }
    }
}

// Answers that break HTTP, or that would hold the memory without end, fail with a sentence; so does one cut
// off before its end.
TEST(Http1Answer, RefusesBrokenAnswersAndNoticesOnesCutOff)
{
    struct Broken {
        const char* name;
        QByteArray answer;
        const char* error;
    };
    const Broken cases[] = {
        { "not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", "not HTTP/1.1" },
        { "HTTP/2 preface", "HTTP/2 200\r\n\r\n", "not HTTP/1.1" },
        { "a status of two digits", "HTTP/1.1 20 OK\r\n\r\n", "not HTTP/1.1" },
        { "a field without a colon", "HTTP/1.1 200 OK\r\nBroken\r\n\r\n", "malformed header field" },
        { "a space in a field name", "HTTP/1.1 200 OK\r\nBad Name: x\r\n\r\n", "malformed header field" },
        { "lengths that disagree", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok",
            "conflicting" },
        { "a negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "Content-Length" },
        { "a chunk size that is not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "chunk size" },
        { "a chunk size that overflows", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000000000000000\r\n",
            "chunk size" },
        { "a chunk longer than its size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nok\r\n",
            "longer than its size" },
        { "an unasked protocol switch", "HTTP/1.1 101 Switching Protocols\r\n\r\n", "switched protocols" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Http1AnswerReader reader;
        EXPECT_FALSE(reader.feed(c.answer));
        EXPECT_TRUE(reader.error().contains(QLatin1StringView(c.error))) << reader.error().toStdString();
    }

    // Limits: a head that never ends, a head of too many fields, endless interim answers, an endless line.
    {
        Http1AnswerReader reader;
        bool ok = reader.feed("HTTP/1.1 200 OK\r\n");
        for (int i = 0; ok && i < 10000; ++i)
            ok = reader.feed(QByteArray("X-Pad: " + QByteArray(100, 'a') + "\r\n"));
        EXPECT_FALSE(ok);
        EXPECT_TRUE(reader.error().contains(u"head is longer")) << reader.error().toStdString();
    }
    {
        QByteArray head = "HTTP/1.1 200 OK\r\n";
        for (int i = 0; i <= Http1AnswerReader::fieldLimit; ++i)
            head += "A: b\r\n";
        Http1AnswerReader reader;
        EXPECT_FALSE(reader.feed(QByteArray(head + "\r\n")));
        EXPECT_TRUE(reader.error().contains(u"header fields")) << reader.error().toStdString();
    }
    {
        Http1AnswerReader reader;
        bool ok = true;
        for (int i = 0; ok && i < 100; ++i)
            ok = reader.feed("HTTP/1.1 100 Continue\r\n\r\n");
        EXPECT_FALSE(ok);
        EXPECT_TRUE(reader.error().contains(u"interim")) << reader.error().toStdString();
    }
    {
        Http1AnswerReader reader;
        bool ok = reader.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1");
        for (int i = 0; ok && i < 100; ++i)
            ok = reader.feed(QByteArray(100, '0'));
        EXPECT_FALSE(ok);
        EXPECT_TRUE(reader.error().contains(u"line longer")) << reader.error().toStdString();
    }

    struct Cut {
        const char* name;
        QByteArray answer;
        const char* error;
    };
    const Cut cuts[] = {
        { "nothing at all", "", "before an answer" },
        { "inside the head", "HTTP/1.1 200 OK\r\nContent-Le", "before an answer" },
        { "inside a body of known length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf", "after 4 of 10" },
        { "inside chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", "inside a chunk" },
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.name);
        Http1AnswerReader reader;
        ASSERT_TRUE(reader.feed(c.answer));
        EXPECT_FALSE(reader.finish());
        EXPECT_TRUE(reader.error().contains(QLatin1StringView(c.error))) << reader.error().toStdString();
    }
}

/// Node's server on 127.0.0.1, plain and TLS, for as long as the test runs.
class EchoServer {
public:
    explicit EchoServer(const TestTls& tls, const QTemporaryDir& dir)
    {
        const QString cert = dir.filePath(QStringLiteral("cert.pem"));
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        for (const auto& [path, pem] : { std::pair(cert, tls.certificate.toPem()), std::pair(key, tls.key.toPem()) }) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(pem);
        }
        m_node.start(QStringLiteral(PELMORA_NODE), { QStringLiteral(PELMORA_BODY_ECHO_SERVER), cert, key });
        QDeadlineTimer deadline(processHangLimitMs);
        while (!m_node.canReadLine() && !deadline.hasExpired() && m_node.state() != QProcess::NotRunning)
            m_node.waitForReadyRead(100);
        const Json ready = Json::parse(m_node.readLine().toStdString(), nullptr, false);
        if (ready.is_object() && ready.value("ready", false)) {
            plain = QStringLiteral("http://127.0.0.1:%1").arg(ready["http"].get<int>());
            secure = QStringLiteral("https://127.0.0.1:%1").arg(ready["https"].get<int>());
        }
    }
    ~EchoServer()
    {
        m_node.closeWriteChannel();
        if (!m_node.waitForFinished(processHangLimitMs))
            m_node.kill();
    }

    QString plain;
    QString secure;

private:
    QProcess m_node;
};

class OwnConnection : public HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        ASSERT_TRUE(tls.failure.empty()) << tls.failure;
        ASSERT_TRUE(dir.isValid());
        server = std::make_unique<EchoServer>(tls, dir);
        ASSERT_FALSE(server->plain.isEmpty()) << "node's server did not start";
    }
    void TearDown() override
    {
        server.reset();
        HttpTest::TearDown();
    }

    static TransportRequest post(const QString& url, QByteArray body)
    {
        TransportRequest request;
        request.method = "POST";
        request.url = QUrl(url);
        request.headers = { { QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream") } };
        request.body = std::move(body);
        request.hasBody = true;
        return request;
    }

    /// The server's account of what it received.
    Json exchange(HttpTransport& transport, TransportRequest request, int* status = nullptr)
    {
        auto ex = transport.start(std::move(request));
        const TransportHead head = run(ex->head());
        if (status)
            *status = head.status;
        const QByteArray body = run(ex->body());
        return Json::parse(body.toStdString(), nullptr, false);
    }

    const TestTls tls = TestTls::make();
    QTemporaryDir dir;
    std::unique_ptr<EchoServer> server;
};

QByteArray patterned(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char((i * 131 + i / 977) & 0xff);
    return out;
}

QString sha256Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Bodies in memory and streamed from a file arrive whole, over plain TCP and over TLS verified against the
// test's authority; back-to-back requests to one origin share one connection.
TEST_F(OwnConnection, BodiesArriveWholeAndOneConnectionCarriesTheNext)
{
    NetworkTransport transport(nullptr, tls.clientSide());
    const QByteArray big = patterned(3 * 1024 * 1024 + 17);
    QFile file(dir.filePath(QStringLiteral("body.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(big);
    file.close();

    for (const QString& origin : { server->plain, server->secure }) {
        SCOPED_TRACE(origin.toStdString());
        std::optional<int> port;
        for (int i = 0; i < 3; ++i) {
            TransportRequest request = post(origin + u"/echo", {});
            auto stream = std::make_shared<QFile>(file.fileName());
            ASSERT_TRUE(stream->open(QIODevice::ReadOnly));
            request.streamedBody = stream;
            request.contentLength = big.size();
            const Json echoed = exchange(transport, std::move(request));
            ASSERT_TRUE(echoed.is_object());
            EXPECT_EQ(echoed["length"].get<qint64>(), big.size());
            EXPECT_EQ(QString::fromStdString(echoed["sha256"].get<std::string>()), sha256Of(big));
            EXPECT_EQ(echoed["contentLength"], std::to_string(big.size()));
            if (port) {
                EXPECT_EQ(echoed["port"].get<int>(), *port) << "a new connection for the next request";
            }
            port = echoed["port"].get<int>();
        }
        // An answer in chunks; an empty body still says its length.
        const Json chunked = exchange(transport, post(origin + u"/chunked", "four"));
        EXPECT_EQ(chunked["sha256"], sha256Of("four").toStdString());
        const Json empty = exchange(transport, post(origin + u"/echo", {}));
        EXPECT_EQ(empty["contentLength"], "0");
    }
}

// What a server does to a request with a body: redirects that keep it or turn it into a GET, an answer
// before the body was read, a connection dropped in the middle, and a certificate nobody vouches for.
TEST_F(OwnConnection, RedirectsEarlyAnswersCutsAndUntrustedServers)
{
    NetworkTransport transport(nullptr, tls.clientSide());
    const QByteArray body = patterned(200000);
    for (const QString& origin : { server->plain, server->secure }) {
        SCOPED_TRACE(origin.toStdString());
        const Json kept = exchange(transport, post(origin + u"/redirect/307", body));
        EXPECT_EQ(kept["method"], "POST");
        EXPECT_EQ(kept["sha256"], sha256Of(body).toStdString());
        const Json turned = exchange(transport, post(origin + u"/redirect/303", body));
        EXPECT_EQ(turned["method"], "GET");
        EXPECT_EQ(turned["length"], 0);

        // The server's answer is the answer, not the reset of a connection it closed on a body it will not
        // read.
        int status = 0;
        auto early = transport.start(post(origin + u"/early", patterned(32 * 1024 * 1024)));
        status = run(early->head()).status;
        EXPECT_EQ(status, 413);
        EXPECT_EQ(run(early->body()), "too large");

        auto cut = transport.start(post(origin + u"/cut", patterned(8 * 1024 * 1024)));
        try {
            run(cut->body());
            ADD_FAILURE() << "a dropped connection gave an answer";
        } catch (const TransportException& e) {
            EXPECT_EQ(e.kind(), TransportErrorKind::remoteClosed) << e.message().toStdString();
        }
    }

    NetworkTransport untrusting;
    auto refused = untrusting.start(post(server->secure + u"/echo", "secret words"));
    try {
        run(refused->head());
        ADD_FAILURE() << "an untrusted certificate was accepted";
    } catch (const TransportException& e) {
        EXPECT_EQ(e.kind(), TransportErrorKind::tls) << e.message().toStdString();
    }
}

// A header value with a line break would start a header of its own: the request is refused before a byte
// leaves.
TEST_F(OwnConnection, HeaderThatWouldSplitIsRefused)
{
    NetworkTransport transport;
    TransportRequest request = post(server->plain + u"/echo", "x");
    request.headers.append({ QStringLiteral("X-Note"), QStringLiteral("a\r\nAuthorization: stolen") });
    auto ex = transport.start(std::move(request));
    try {
        run(ex->head());
        ADD_FAILURE() << "a header with a line break was sent";
    } catch (const TransportException& e) {
        EXPECT_EQ(e.kind(), TransportErrorKind::protocol);
    }
}

} // namespace
