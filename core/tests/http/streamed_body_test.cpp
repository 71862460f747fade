#include "http_fixture.h"
#include "scripted_transport.h"
#include "virtual_time.h"

#include <QBuffer>
#include <QFile>
#include <QMetaObject>
#include <QTemporaryDir>

#include <cstring>
#include <random>

using namespace pelmora;
using namespace pelmora::testing;
using namespace std::chrono_literals;
using Mode = Behaviour::Mode;

namespace {

QByteArray pattern(qsizetype size, unsigned seed = 7)
{
    std::mt19937 random(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (char& c : out)
        c = static_cast<char>(random() & 0xff);
    return out;
}

/// A pipe: its bytes come once, in order, and it cannot go back.
class Pipe : public QIODevice {
public:
    explicit Pipe(QByteArray data)
        : m_data(std::move(data))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_data.size() - m_at + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        const qint64 n = std::min<qint64>(max, m_data.size() - m_at);
        if (n <= 0)
            return -1;
        std::memcpy(out, m_data.constData() + m_at, static_cast<size_t>(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_at = 0;
};

/// A pipe whose bytes come a piece at a time from the event loop: a read finds nothing until the next piece
/// has come, and readyRead says when it has.
class TricklingPipe : public QIODevice {
public:
    TricklingPipe(QByteArray data, qint64 piece)
        : m_data(std::move(data))
        , m_piece(piece)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_come - m_at + QIODevice::bytesAvailable(); }
    int waits() const { return m_waits; }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        if (m_at >= m_data.size())
            return -1;
        if (m_at >= m_come) {
            if (!m_coming) {
                m_coming = true;
                ++m_waits;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        m_coming = false;
                        m_come = std::min<qint64>(m_data.size(), m_come + m_piece);
                        Q_EMIT readyRead();
                    },
                    Qt::QueuedConnection);
            }
            return 0;
        }
        const qint64 n = std::min<qint64>(max, m_come - m_at);
        std::memcpy(out, m_data.constData() + m_at, static_cast<size_t>(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_piece;
    qint64 m_at = 0;
    qint64 m_come = 0;
    bool m_coming = false;
    int m_waits = 0;
};

/// A random-access device that breaks: a read error from `failAt` on, or no way back to an earlier byte.
class FaultyDevice : public QIODevice {
public:
    FaultyDevice(QByteArray data, qint64 failAt, bool refusesToGoBack)
        : m_data(std::move(data))
        , m_failAt(failAt)
        , m_refusesToGoBack(refusesToGoBack)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return m_data.size(); }
    bool seek(qint64 position) override
    {
        if (m_refusesToGoBack && position < pos())
            return false;
        return QIODevice::seek(position);
    }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        if (m_failAt >= 0 && pos() >= m_failAt) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        qint64 n = std::min<qint64>(max, m_data.size() - pos());
        if (m_failAt >= 0)
            n = std::min(n, m_failAt - pos());
        std::memcpy(out, m_data.constData() + pos(), static_cast<size_t>(n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_failAt;
    bool m_refusesToGoBack;
};

class StreamedBody : public HttpTest {
protected:
    QString writeFile(const QByteArray& bytes, const QString& name = QStringLiteral("video.mp4"))
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    std::shared_ptr<PelmoraHttp> withProgress()
    {
        auto sink
            = std::make_shared<const BodyProgressFunction>([this](const BodyProgress& p) { reports.push_back(p); });
        return http->bound(nullptr, sink);
    }

    QTemporaryDir dir;
    std::vector<BodyProgress> reports;
};

} // namespace

TEST_F(StreamedBody, AFileArrivesByteForByte)
{
    const QByteArray content = pattern(3 * 1024 * 1024 + 123);
    const QString path = writeFile(content);
    const auto response = run(withProgress()->putStream(server.url(QStringLiteral("/up")),
        HttpBodyStream::openFile(path), { { QStringLiteral("Content-Type"), QStringLiteral("video/mp4") } }));
    EXPECT_EQ(response.statusCode, 200);
    const auto& got = server.requests().last();
    EXPECT_EQ(got.method, "PUT");
    EXPECT_EQ(got.header("content-length"), QByteArray::number(content.size()));
    EXPECT_EQ(got.header("content-type"), "video/mp4");
    EXPECT_EQ(got.body.size(), content.size());
    EXPECT_TRUE(got.body == content);

    // Fed in pieces of at most 16 KiB, each counted, then the answer.
    ASSERT_GT(reports.size(), 190u);
    EXPECT_EQ(reports.front().sent, 16384);
    for (size_t i = 1; i + 1 < reports.size(); ++i) {
        EXPECT_GT(reports[i].sent, reports[i - 1].sent);
        EXPECT_LE(reports[i].sent - reports[i - 1].sent, 16384);
    }
    EXPECT_EQ(reports.back(), (BodyProgress { content.size(), content.size(), 0, std::nullopt, 1, true, 200 }));
}

// A chunked upload: ranges of one open file, watched and unwatched, as raw bodies and as multipart files.
TEST_F(StreamedBody, RangesOfAFileMakeTheWhole)
{
    const QByteArray content = pattern(200000);
    const QString path = writeFile(content);
    auto file = std::make_shared<QFile>(path);
    ASSERT_TRUE(file->open(QIODevice::ReadOnly));
    QByteArray joined;
    const qint64 chunk = 70000; // the last range, 60,000 bytes, goes unwatched
    for (qint64 offset = 0; offset < content.size(); offset += chunk) {
        const qint64 length = std::min<qint64>(chunk, content.size() - offset);
        run(http->putStream(server.url(), HttpBodyStream { file, offset, length }, {},
            SendOptions { .bodyOffset = offset, .bodyWhole = content.size() }));
        EXPECT_EQ(server.requests().last().header("content-type"), "application/octet-stream");
        joined += server.requests().last().body;
    }
    EXPECT_TRUE(joined == content);

    for (const qint64 length : { 50000, 100000 }) {
        run(http->multipart(server.url(), { { QStringLiteral("segment_index"), QStringLiteral("1") } },
            { HttpFilePart { QStringLiteral("media"), {}, QStringLiteral("v.mp4"), QStringLiteral("video/mp4"),
                HttpBodyStream::openFile(path, 100000, length) } }));
        const QByteArray part = "filename=\"v.mp4\"\r\n\r\n" + content.mid(100000, length) + "\r\n--";
        EXPECT_TRUE(server.requests().last().body.contains(part)) << length;
    }
}

// Every attempt reads the range again from its start, whether the first answer was an error or the
// connection broke in mid-body.
TEST_F(StreamedBody, EveryAttemptSendsTheRangeFromItsStart)
{
    const QByteArray content = pattern(300000);
    const QString path = writeFile(content);
    const QByteArray range = content.mid(1000, 250000);
    struct Case {
        const char* name;
        QList<Behaviour> script;
    };
    const Case cases[] = {
        { "answered 503", { Behaviour::reply(503), Behaviour::reply(201) } },
        { "reset in mid-body", { Behaviour::of(Mode::resetMidBody, 100000), Behaviour::reply(201) } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer target;
        target.script(c.script);
        reports.clear();
        const auto response
            = run(withProgress()->putStream(target.url(), HttpBodyStream::openFile(path, 1000, 250000), {}));
        EXPECT_EQ(response.statusCode, 201);
        ASSERT_EQ(target.requests().size(), 2);
        EXPECT_TRUE(target.requests()[1].body == range);
        EXPECT_EQ(reports.back(), (BodyProgress { 250000, 250000, 0, std::nullopt, 2, true, 201 }));
    }
}

// A streamed upload cut off keeps the trace of a byte body: how far the range got, of how much. The range
// is larger than the socket buffers on both sides of a loopback connection can hold, so that the part
// never handed over does not depend on how fast the client feeds the connection.
TEST_F(StreamedBody, ACutOffUploadCarriesItsTrace)
{
    const QString path = writeFile(pattern(33 * 1024 * 1024));
    server.script({ Behaviour::of(Mode::resetMidBody, 300000) });
    const auto e = failure<UploadInterrupted>(http->send(QStringLiteral("POST"), server.url(),
        SendOptions { .stream = HttpBodyStream::openFile(path, 1024 * 1024, 32 * 1024 * 1024) }));
    EXPECT_TRUE(isCutOffByReset(e.message())) << e.message().toStdString();
    EXPECT_EQ(e.trace().total, 32 * 1024 * 1024);
    EXPECT_LT(e.trace().sent, e.trace().total);
    EXPECT_TRUE(neverReachedServer(std::make_exception_ptr(e)));
    EXPECT_EQ(server.requests().size(), 1); // a POST is not repeated
}

TEST_F(StreamedBody, ADeviceThatCannotGoBackIsSentOnce)
{
    const QByteArray content = pattern(100000);
    server.script({ Behaviour::reply(503), Behaviour::reply(201) });
    const auto e = failure<HttpFailure>(http->putStream(
        server.url(), HttpBodyStream { std::make_shared<Pipe>(content), std::nullopt, content.size() }, {}));
    EXPECT_EQ(e.response().statusCode, 503);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests()[0].body == content);
}

// A device with nothing to give yet is waited for, not taken for a body that ended early: as a raw body and as
// a multipart file, unwatched and watched.
TEST_F(StreamedBody, ADeviceWithNothingYetIsWaitedFor)
{
    for (const qint64 size : { 30000, 300000 }) {
        for (const bool multipart : { false, true }) {
            SCOPED_TRACE(std::to_string(size) + (multipart ? " bytes as a multipart file" : " bytes raw"));
            const QByteArray content = pattern(size, unsigned(size));
            auto pipe = std::make_shared<TricklingPipe>(content, 7000);
            const HttpBodyStream stream { pipe, std::nullopt, content.size() };
            if (multipart) {
                HttpFilePart file { .field = QStringLiteral("photo"),
                    .bytes = {},
                    .filename = QStringLiteral("a.jpg"),
                    .contentType = QStringLiteral("image/jpeg"),
                    .stream = stream };
                run(http->multipart(server.url(), { { QStringLiteral("h"), QStringLiteral("entry") } }, { file }));
                EXPECT_TRUE(server.requests().last().body.contains(content));
            } else {
                run(http->putStream(server.url(), stream, {}));
                EXPECT_TRUE(server.requests().last().body == content);
            }
            EXPECT_GE(pipe->waits(), int(size / 7000));
        }
    }
}

// A device that breaks ends the call with its own reason: not a connection failure, and not repeated.
TEST_F(StreamedBody, ADeviceThatBreaksEndsTheCallWithItsReason)
{
    struct Case {
        const char* name;
        qint64 failAt;
        bool refusesToGoBack;
        QList<Behaviour> script;
        const char* message;
    };
    const Case cases[] = {
        { "read error", 20000, false, { Behaviour::reply(200) },
            "The body to send to 127.0.0.1 could not be read: Input/output error." },
        { "no way back for the retry", -1, true, { Behaviour::reply(503), Behaviour::reply(201) },
            "The body to send to 127.0.0.1 could not be read: its device cannot go to byte 0." },
    };
    for (const auto& c : cases) {
        for (const qint64 size : { 30000, 100000 }) { // unwatched and watched
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " bytes");
            LoopbackServer target;
            target.script(c.script);
            auto device = std::make_shared<FaultyDevice>(pattern(size), c.failAt, c.refusesToGoBack);
            const auto e = failure<BodyReadFailed>(http->putStream(target.url(), HttpBodyStream { device }, {}));
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
            EXPECT_FALSE(isTransportError(std::make_exception_ptr(e)));
            EXPECT_LE(target.requests().size(), 1);
        }
    }
}

TEST_F(StreamedBody, ARangeTheFileDoesNotHoldIsRefusedBeforeSending)
{
    const QString path = writeFile(pattern(1000));
    EXPECT_THROW(HttpBodyStream::openFile(path, 500, 501), BodyReadFailed);
    try {
        HttpBodyStream::openFile(dir.filePath(QStringLiteral("missing.mp4")));
        ADD_FAILURE() << "a missing file opened";
    } catch (const BodyReadFailed& e) {
        EXPECT_EQ(e.message(), u"The file missing.mp4 could not be opened to be sent: No such file or directory.");
    }
    auto file = std::make_shared<QFile>(path);
    ASSERT_TRUE(file->open(QIODevice::ReadOnly));
    const auto e = failure<BodyReadFailed>(http->putStream(server.url(), HttpBodyStream { file, 500, 501 }, {}));
    EXPECT_EQ(e.message(),
        u"The body to send to 127.0.0.1 could not be read: it asks for bytes 500 to 1001 of a device of 1000 bytes.");
    EXPECT_TRUE(server.requests().isEmpty());
}

// The scripted connection reads streamed bodies like the real one; the range starts where the device stands.
TEST(StreamedBodyScripted, ReadAgainForTheRetry)
{
    VirtualTime time;
    auto transport = std::make_shared<ScriptedTransport>([](const TransportRequest&, int index) {
        return ScriptedTransport::Step { index == 0 ? 503 : 201, {}, {} };
    });
    auto http = std::make_shared<PelmoraHttp>(HttpClientSetup { transport, time.delay(), time.clock(), std::nullopt });
    const QByteArray content = pattern(100000);
    auto buffer = std::make_shared<QBuffer>();
    buffer->setData(content);
    ASSERT_TRUE(buffer->open(QIODevice::ReadOnly));
    buffer->seek(10);
    const auto response
        = time.run(http->putStream(QUrl(QStringLiteral("https://media.example/up")), HttpBodyStream { buffer }, {}));
    EXPECT_EQ(response.statusCode, 201);
    ASSERT_EQ(transport->bodies.size(), 2u);
    EXPECT_TRUE(*transport->bodies[0] == content.mid(10));
    EXPECT_TRUE(*transport->bodies[1] == content.mid(10));
    EXPECT_EQ(transport->requests[1].contentLength, content.size() - 10);
    time.flush();
    drainEvents();
}
