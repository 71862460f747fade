#include "http_fixture.h"
#include "scripted_transport.h"
#include "virtual_time.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace pelmora;
using namespace pelmora::testing;
using namespace std::chrono_literals;
using Mode = Behaviour::Mode;

namespace {

class AnswerLimit : public HttpTest { };

Behaviour declaring(qint64 length, QByteArray body, int status = 200)
{
    return Behaviour::reply(status, std::move(body), { { "Content-Length", QByteArray::number(length) } });
}

Behaviour inMode(Mode mode, QByteArray body, qint64 piece = 0)
{
    Behaviour b = Behaviour::of(mode, piece);
    b.body = std::move(body);
    return b;
}

} // namespace

// A limit of 1000 bytes against answers that announce their length and answers sent in chunks. An answer
// whose head says too much fails before its body is read; a chunked one as soon as it passes the limit,
// without waiting for its end (the stalled ones never end: a wait for them would run into the time-out).
TEST_F(AnswerLimit, BeforeAndWhileReading)
{
    struct Case {
        const char* name;
        Behaviour behaviour;
        std::optional<qint64> declared; // none: accepted
        bool tooLarge;
    };
    const QByteArray exact(1000, 'x');
    const QByteArray over(1001, 'x');
    const Case cases[] = {
        { "declared exactly the limit", declaring(1000, exact), std::nullopt, false },
        { "declared over, body never sent", declaring(1001, "x"), 1001, true },
        { "declared over, head then stall", inMode(Mode::headThenStall, "partial"), 1007, true },
        { "error answer declared over", declaring(5000, "x", 500), 5000, true },
        { "chunked, exactly the limit", inMode(Mode::chunked, exact, 300), std::nullopt, false },
        { "chunked, one byte over", inMode(Mode::chunked, over, 300), std::nullopt, true },
        { "chunked over, then stalled", inMode(Mode::chunkedStall, QByteArray(5000, 'y'), 400), std::nullopt, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer target;
        target.script({ c.behaviour });
        if (!c.tooLarge) {
            const auto bytes = run(http->download(target.url(), 1000));
            EXPECT_EQ(bytes.size(), 1000);
            continue;
        }
        const auto e = failure<AnswerTooLarge>(
            http->get(target.url(), SendOptions { .throwOnError = false, .answerLimit = 1000 }));
        EXPECT_EQ(e.message(), u"The answer from 127.0.0.1 is larger than 1000 bytes, more than this request accepts.");
        EXPECT_EQ(e.limit(), 1000);
        EXPECT_EQ(e.declaredLength(), c.declared);
        EXPECT_FALSE(isTransportError(std::make_exception_ptr(e)));
    }
    // The same answer would come again: never retried.
    EXPECT_TRUE(retryWaits().empty());
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

// Every call has a limit: API answers get 8 MiB, downloads 64 MiB, unless the caller names its own. (A server
// for each call: the connection of a refused answer is dropped, and a call right after could meet it closing.)
TEST_F(AnswerLimit, Defaults)
{
    struct Case {
        const char* name;
        qint64 declared;
        std::function<QCoro::Task<void>(const QUrl&)> call;
        qint64 limit;
    };
    auto discardBody = [](QCoro::Task<PelmoraResponse> task) -> QCoro::Task<void> { co_await std::move(task); };
    auto discardBytes = [](QCoro::Task<QByteArray> task) -> QCoro::Task<void> { co_await std::move(task); };
    const Case cases[] = {
        { "get", PelmoraHttp::defaultAnswerLimit + 1, [&](const QUrl& url) { return discardBody(http->get(url)); },
            8388608 },
        { "postJson", PelmoraHttp::defaultAnswerLimit + 1,
            [&](const QUrl& url) { return discardBody(http->postJson(url, Json::object())); }, 8388608 },
        { "download", PelmoraHttp::defaultDownloadLimit + 1,
            [&](const QUrl& url) { return discardBytes(http->download(url)); }, 67108864 },
        { "get with its own limit", PelmoraHttp::defaultDownloadLimit + 1,
            [&](const QUrl& url) { return discardBody(http->get(url, SendOptions { .answerLimit = 64 })); }, 64 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer target;
        target.script({ declaring(c.declared, "x") });
        EXPECT_EQ(failure<AnswerTooLarge>(c.call(target.url())).limit(), c.limit);
    }
}

// The platform reports some answers cut off by a closed connection as complete (most often on a repeated
// request); the announced length decides, so a short body is a broken connection, never a success.
TEST_F(AnswerLimit, ACutOffAnswerIsNeverASuccess)
{
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        LoopbackServer target;
        target.script({ declaring(9000000, "x") }); // within the download limit
        const auto e = failure<ConnectionFailed>(http->download(target.url()));
        EXPECT_EQ(e.message(), u"The connection to 127.0.0.1 failed.");
        EXPECT_FALSE(neverReachedServer(std::make_exception_ptr(e)));
    }
}

// A HEAD answer's Content-Length describes a body that never comes: it is neither waited for nor held
// against the limit, whether the server keeps the connection or closes it.
TEST_F(AnswerLimit, HeadAnswersHaveNoBody)
{
    const Behaviour behaviours[] = {
        Behaviour::of(Mode::headThenStall), // Content-Length 1000, and the connection stays open
        declaring(PelmoraHttp::defaultAnswerLimit * 4, {}),
    };
    for (const auto& b : behaviours) {
        LoopbackServer target;
        target.script({ b });
        const auto response = run(http->send(QStringLiteral("HEAD"), target.url(), SendOptions { .answerLimit = 10 }));
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_TRUE(response.bodyBytes.isEmpty());
        EXPECT_EQ(target.requests().last().method, "HEAD");
    }
}

// A download to a file: the body goes to the file as it arrives, and the file is replaced only by a whole
// 2xx answer; a refused, failed or error answer leaves the old file as it was.
TEST_F(AnswerLimit, DownloadToAFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("copy.mp4"));
    auto contentOf = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    };
    QByteArray body(300000, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 13);

    server.script({ Behaviour::reply(503), inMode(Mode::chunked, body, 7000) });
    EXPECT_EQ(run(http->downloadToFile(server.url(), path)), body.size());
    EXPECT_TRUE(contentOf() == body);
    EXPECT_EQ(server.requests().size(), 2);

    struct Case {
        const char* name;
        Behaviour behaviour;
        qint64 limit;
    };
    const Case failing[] = {
        { "over the limit while reading", inMode(Mode::chunked, QByteArray(5000, 'n'), 1000), 4000 },
        { "over the limit by its length", declaring(5000, "n"), 4000 },
        { "an error answer", Behaviour::reply(404, "not here"), 4000 },
        { "cut off", inMode(Mode::truncated, "partial"), 4000 },
    };
    for (const auto& c : failing) {
        SCOPED_TRACE(c.name);
        LoopbackServer target;
        target.script({ c.behaviour });
        EXPECT_THROW(run(http->downloadToFile(target.url(), path, c.limit)), std::exception);
        EXPECT_TRUE(contentOf() == body);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("copy.mp4") }); // no leftovers
    }

    // A folder that cannot take the file: a clear error before anything is sent.
    LoopbackServer untouched;
    const auto e = failure<AnswerWriteFailed>(
        http->downloadToFile(untouched.url(), dir.filePath(QStringLiteral("no/such/dir/f"))));
    EXPECT_TRUE(e.message().startsWith(u"The answer from 127.0.0.1 could not be written to f: "))
        << e.message().toStdString();
    EXPECT_TRUE(untouched.requests().isEmpty());
}

// The scripted transport keeps the same rules, and the client holds to the limit whatever a transport does.
TEST(AnswerLimitScripted, RefusedLikeTheRealTransport)
{
    VirtualTime time;
    auto transport = std::make_shared<ScriptedTransport>([](const TransportRequest& r, int) {
        if (r.url.path() == u"/declared")
            return ScriptedTransport::Step { 200, { { QStringLiteral("Content-Length"), QStringLiteral("2000") } },
                "x" };
        return ScriptedTransport::Step { 200, {}, QByteArray(1500, 'b') };
    });
    auto http = std::make_shared<PelmoraHttp>(HttpClientSetup { transport, time.delay(), time.clock(), std::nullopt });
    const QUrl base(QStringLiteral("https://api.example.com"));
    try {
        time.run(http->get(base.resolved(QUrl(QStringLiteral("/declared"))), SendOptions { .answerLimit = 1000 }));
        ADD_FAILURE() << "accepted";
    } catch (const AnswerTooLarge& e) {
        EXPECT_EQ(e.declaredLength(), 2000);
    }
    EXPECT_THROW(time.run(http->download(base, 1000)), AnswerTooLarge);
    EXPECT_EQ(time.run(http->download(base, 1500)).size(), 1500);
    ASSERT_EQ(transport->requests.size(), 3u);
    EXPECT_EQ(transport->requests[0].answerLimit, 1000);
    time.flush();
    drainEvents();
}

// A long answer is bounded by a stall limit, not by one limit on the whole: pieces that keep coming keep it
// going however long it takes in all, and an answer that stops fails once nothing came for the limit (the
// call's time limit when it names none), saying so.
TEST_F(AnswerLimit, ALongAnswerHasAStallLimitNotATotalOne)
{
    struct Case {
        const char* name;
        SendOptions options;
        VirtualTime::Duration gap; // between two pieces
        int piecesBeforeSilence; // each attempt's answer goes silent after these (-1: never)
        std::optional<QString> failure;
    };
    const QList<Case> cases {
        { "six pieces 55 s apart, the default limit", {}, 55s, -1, std::nullopt },
        { "pieces 25 s apart, a stall limit of 30 s", SendOptions { .timeout = 5s, .stallLimit = 30s }, 25s, -1,
            std::nullopt },
        { "silent after two pieces", SendOptions { .stallLimit = 20s }, 10s, 2,
            QStringLiteral("127.0.0.1 sent nothing of its answer for 20 s.") },
    };
    const QByteArray body(600, 'a');
    // The stall watch, woken before its limit, waits out the rest (5 s here): only the pauses between
    // attempts end at once.
    time.endWaitsUpTo(1s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer slow;
        slow.script({ inMode(Mode::trickle, body, 100) });
        int pieces = 0;
        hooks->started = [&](const TransportRequest&) { pieces = 0; };
        hooks->received = [&](qint64) {
            ++pieces;
            QTimer::singleShot(0, &slow, [&] {
                if (pieces == c.piecesBeforeSilence) {
                    time.advance(*c.options.stallLimit);
                    return;
                }
                time.advance(c.gap);
                slow.trickle();
            });
        };
        auto getting = http->get(slow.url(), c.options);
        if (c.failure) {
            try {
                run(std::move(getting));
                ADD_FAILURE() << "the call succeeded";
            } catch (const RequestTimedOut& e) {
                EXPECT_EQ(e.message().toStdString(), c.failure->toStdString());
                EXPECT_EQ(e.duration(), *c.options.stallLimit);
            }
            EXPECT_EQ(slow.requests().size(), 3);
        } else {
            EXPECT_EQ(run(std::move(getting)).bodyBytes, body);
            EXPECT_EQ(slow.requests().size(), 1);
        }
        hooks->received = {};
        hooks->started = {};
    }
}
