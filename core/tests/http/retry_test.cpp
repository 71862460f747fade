/*
 * Checks when the HTTP client repeats a request, how long it pauses before each repeat and what
 * the caller gets in the end. Two tables of RetryCase rows drive the parameterised tests: one goes
 * through the fixture's loopback server, the other through ScriptedTransport on a VirtualTime.
 * optionsOf turns a row into SendOptions, and the test then compares the final status, the number
 * of requests, the pauses and the body length of each attempt. The plain Retry tests cover what a
 * row cannot express: log text, the thrown failure, a later success and dates in Retry-After.
 */
#include "http_fixture.h"
#include "scripted_transport.h"

#include <cctype>

using namespace pelmora;
using namespace pelmora::testing;
using namespace std::chrono_literals;
using Mode = Behaviour::Mode;

namespace {

class Retry : public HttpTest { };

// One row of a table: the request to send, the answer each attempt gets, and the retries expected
// from it.
struct RetryCase {
    const char* name;
    const char* method;
    bool idempotencyKey;
    bool retrySafe;
    int status;
    const char* retryAfter; // nullptr: no header
    qint64 bodySize;
    // Counts the first send too, so 3 attempts go with two entries in waits and 1 attempt with
    // none.
    int attempts;
    std::vector<std::chrono::milliseconds> waits;
};

// GoogleTest prints a failing parameter through this operator; without it the row would show up as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const RetryCase& c)
{
    return out << c.name;
}

/// The case's name as a test name: letters and digits, words joined by "_".
std::string retryCaseName(const ::testing::TestParamInfo<RetryCase>& info)
{
    // GoogleTest accepts only letters, digits and underscores here and needs each name in a suite
    // to be unique. "POST 429 Retry-After 1" becomes "POST_429_Retry_After_1". Two rows that
    // differ only in punctuation would collide.
    std::string out;
    for (const char* p = info.param.name; *p; ++p) {
        // The cast matters because isalnum is undefined for a negative char, which a non-ASCII
        // byte can be.
        if (std::isalnum(static_cast<unsigned char>(*p)))
            out += *p;
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    // A run of other characters at the end has left one "_" behind, since the loop cannot know
    // that no word follows.
    while (!out.empty() && out.back() == '_')
        out.pop_back();
    return out;
}

SendOptions optionsOf(const RetryCase& c)
{
    SendOptions options;
    options.retrySafe = c.retrySafe;
    // The last answer has to come back as a response, even a 503, so that its status can be
    // compared; with the default it would be thrown as HttpFailure.
    options.throwOnError = false;
    if (c.idempotencyKey)
        options.headers = TextPairs { { QStringLiteral("Idempotency-Key"), QStringLiteral("k1") } };
    // A size of 0 leaves bytes untouched, so the GET and DELETE rows set no body at all.
    if (c.bodySize > 0)
        options.bytes = QByteArray(c.bodySize, 'x');
    return options;
}

// Method × idempotency key × retry-safe × status × Retry-After, against a real socket. The bodies are small:
// the size rule has its own cases below.
class RetryRules : public HttpTest, public ::testing::WithParamInterface<RetryCase> { };

// Without a usable header the pauses go from 500 ms to 1000 ms, and the third answer is final. A
// Retry-After that is honoured sets both pauses: "1" gives 1000 ms twice, "-5" gives 0 ms twice.
// Above 30 seconds the first answer stands, so "31" means one attempt. An unreadable value such as
// "1.5" counts as no header, which lets a GET back off but leaves a POST 429 at one attempt.
const RetryCase retryRules[] = {
    { "POST 503 backs off", "POST", false, false, 503, nullptr, 10, 3, { 500ms, 1000ms } },
    { "POST 502 not retried", "POST", false, false, 502, nullptr, 10, 1, {} },
    { "POST 502 retry-safe", "POST", false, true, 502, nullptr, 10, 3, { 500ms, 1000ms } },
    { "POST 504 not retried", "POST", false, false, 504, nullptr, 10, 1, {} },
    { "POST 504 retry-safe", "POST", false, true, 504, nullptr, 10, 3, { 500ms, 1000ms } },
    { "POST 502 with idempotency key", "POST", true, false, 502, nullptr, 10, 3, { 500ms, 1000ms } },
    { "POST 500 never retried", "POST", false, true, 500, nullptr, 10, 1, {} },
    { "POST 400 is an answer", "POST", false, true, 400, nullptr, 10, 1, {} },
    { "GET 404 is an answer", "GET", false, false, 404, nullptr, 0, 1, {} },
    { "GET 401 is an answer", "GET", false, false, 401, nullptr, 0, 1, {} },
    { "GET 500 never retried", "GET", false, false, 500, nullptr, 0, 1, {} },
    { "GET 502", "GET", false, false, 502, nullptr, 0, 3, { 500ms, 1000ms } },
    { "DELETE 504", "DELETE", false, false, 504, nullptr, 0, 3, { 500ms, 1000ms } },
    { "POST 429 without Retry-After", "POST", false, false, 429, nullptr, 10, 1, {} },
    { "POST 429 unreadable Retry-After", "POST", false, true, 429, "soon", 10, 1, {} },
    { "POST 429 Retry-After 1", "POST", false, false, 429, "1", 10, 3, { 1000ms, 1000ms } },
    { "GET 429 without Retry-After backs off", "GET", false, false, 429, nullptr, 0, 3, { 500ms, 1000ms } },
    { "GET 429 Retry-After 30 honoured", "GET", false, false, 429, "30", 0, 3, { 30000ms, 30000ms } },
    { "GET 429 Retry-After 29", "GET", false, false, 429, " 29 ", 0, 3, { 29000ms, 29000ms } },
    { "GET 429 Retry-After 31 not honoured", "GET", false, false, 429, "31", 0, 1, {} },
    { "GET 503 Retry-After absurd", "GET", false, false, 503, "99999999999999999999999", 0, 1, {} },
    { "GET 503 Retry-After negative", "GET", false, false, 503, "-5", 0, 3, { 0ms, 0ms } },
    { "GET 503 Retry-After garbage", "GET", false, false, 503, "1.5", 0, 3, { 500ms, 1000ms } },
    { "PATCH 503", "PATCH", false, false, 503, nullptr, 10, 3, { 500ms, 1000ms } },
    { "PUT 503", "PUT", false, false, 503, nullptr, 10, 3, { 500ms, 1000ms } },
};

// Bodies up to the limit are repeated; one byte over it, only when the caller says repeating is harmless.
// The bodies are exactly at and one byte over the limit, fed through the in-process transport: the rule
// rests on the size alone, and the real socket's part in a watched upload has tests of its own.
class RetryBodyLimit : public ::testing::TestWithParam<RetryCase> { };

// The table above shows a small PUT being retried on 503, so a different count here can come only
// from the size or from retrySafe.
const RetryCase retryBodyLimits[] = {
    { "PUT at the limit 503", "PUT", false, false, 503, nullptr, PelmoraHttp::retryBodyLimit, 3, { 500ms, 1000ms } },
    { "PUT over the limit 503 not retried", "PUT", false, false, 503, nullptr, PelmoraHttp::retryBodyLimit + 1, 1, {} },
    { "PUT over the limit 503 retry-safe", "PUT", false, true, 503, nullptr, PelmoraHttp::retryBodyLimit + 1, 3,
        { 500ms, 1000ms } },
};

TEST_P(RetryRules, Case)
{
    const RetryCase& c = GetParam();
    QList<std::pair<QByteArray, QByteArray>> headers;
    if (c.retryAfter)
        headers.append(std::pair<QByteArray, QByteArray>(QByteArray("Retry-After"), QByteArray(c.retryAfter)));
    // The one scripted reply has to serve every attempt of the case, up to three.
    server.script({ Behaviour::reply(c.status, "no", headers) });
    const auto response = run(http->send(QString::fromUtf8(c.method), server.url(QStringLiteral("/r")), optionsOf(c)));
    EXPECT_EQ(response.statusCode, c.status);
    EXPECT_EQ(server.requests().size(), c.attempts);
    EXPECT_EQ(retryWaits(), c.waits);
    // A repeat that sent an empty or half-read body would still get the same status, so the length
    // is checked for each request.
    for (const auto& r : server.requests())
        EXPECT_EQ(r.bodyLength, c.bodySize);
}

INSTANTIATE_TEST_SUITE_P(Matrix, RetryRules, ::testing::ValuesIn(retryRules), retryCaseName);

TEST_P(RetryBodyLimit, Case)
{
    const RetryCase& c = GetParam();
    VirtualTime time;
    // The attempt index is ignored: each attempt gets the same status.
    auto transport = std::make_shared<ScriptedTransport>([&](const TransportRequest&, int) {
        return ScriptedTransport::Step { c.status, {}, "no" };
    });
    auto http = std::make_shared<PelmoraHttp>(HttpClientSetup { transport, time.delay(), time.clock(), std::nullopt });
    const auto response = time.run(
        http->send(QString::fromUtf8(c.method), QUrl(QStringLiteral("https://media.example/r")), optionsOf(c)));
    EXPECT_EQ(response.statusCode, c.status);
    ASSERT_EQ(transport->requests.size(), static_cast<std::size_t>(c.attempts));
    std::vector<std::chrono::milliseconds> pauses;
    // The recorded waits can include ones that are no retry pause. Those longer than
    // longestHonouredWait are left out, since no retry waits that long.
    for (auto w : time.waits())
        if (w <= PelmoraHttp::longestHonouredWait)
            pauses.push_back(w);
    EXPECT_EQ(pauses, c.waits);
    // Every attempt sends the whole body again.
    for (std::size_t i = 0; i < transport->requests.size(); ++i)
        EXPECT_EQ(transport->bodyLength(i), c.bodySize) << "attempt " << i + 1;
    time.runOut();
}

INSTANTIATE_TEST_SUITE_P(Matrix, RetryBodyLimit, ::testing::ValuesIn(retryBodyLimits), retryCaseName);

TEST_F(Retry, StatusRetriesAreLoggedAndFinalAnswerThrows)
{
    server.script({ Behaviour::reply(503, "busy") });
    // No throwOnError = false here, so the 503 left after the last retry arrives as an exception.
    const auto e = failure<HttpFailure>(http->get(server.url(QStringLiteral("/a?token=secret"))));
    EXPECT_EQ(e.response().statusCode, 503);
    EXPECT_EQ(e.body(), u"busy");
    EXPECT_EQ(e.toString(), u"HttpFailure(503 127.0.0.1/a): busy");
    // The log shows whole seconds, cut off: the 500 ms pause reads "0s" and the 1000 ms pause
    // "1s".
    EXPECT_EQ(warnings(),
        (QStringList { QStringLiteral("HTTP 503 from 127.0.0.1; retrying in 0s"),
            QStringLiteral("HTTP 503 from 127.0.0.1; retrying in 1s") }));
    // Goes through all log records, not just the warnings, because the query could leak at any
    // level.
    for (const auto& r : logs)
        EXPECT_FALSE(r.message.contains(u"secret")) << r.message.toStdString();
    // The debug line of each attempt names the host alone.
    EXPECT_EQ(logs.front().message, u"GET 127.0.0.1 (attempt 1)");
}

TEST_F(Retry, LaterSuccessIsReturned)
{
    server.script(
        { Behaviour::reply(503), Behaviour::reply(200, R"({"id":7})", { { "X-Thing", "a" }, { "x-thing", "b" } }) });
    const auto response = run(http->get(server.url()));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.jsonMap()["id"], 7);
    // Header names that differ only in case are one header; the values are joined in the order
    // they arrived.
    EXPECT_EQ(response.headers.value(QStringLiteral("x-thing")), u"a, b");
    EXPECT_EQ(response.uri, server.url());
}

// The three date forms HTTP allows, reckoned against the client's clock; a date in the past retries at once.
// The clock stands still while the request travels, so the wait is the whole distance to the date.
TEST_F(Retry, RetryAfterDates)
{
    const auto clock = time.clock();
    const auto formats = std::vector<QString> { QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"),
        QStringLiteral("dddd, dd-MMM-yy HH:mm:ss 'GMT'"), QStringLiteral("ddd MMM d HH:mm:ss yyyy") };
    for (const auto& format : formats) {
        // 20 seconds stays under the 30 second ceiling, so the wait is honoured; -3600 is an hour
        // ago and must become 0 ms, not a negative wait.
        for (const int ahead : { 20, -3600 }) {
            SCOPED_TRACE(format.toStdString() + " " + std::to_string(ahead));
            // A new server for each round, because the handler tells the first request from the
            // repeat by the number received so far.
            LoopbackServer s;
            s.handler([&](const ReceivedRequest&) {
                const QDateTime when = clock().add(std::chrono::seconds(ahead)).toQDateTime().toUTC();
                // The C locale keeps day and month names English, as HTTP dates need, whatever the
                // machine's locale.
                QString text = QLocale::c().toString(when, format);
                // The third form pads a one-digit day with a second space, as in "Mar  1", which
                // the format "d" alone does not produce.
                if (format.startsWith(u"ddd MMM d") && when.date().day() < 10)
                    text = QLocale::c().toString(when, QStringLiteral("ddd MMM  d HH:mm:ss yyyy"));
                // Checked apart from the wait, so that a date that cannot be read shows up as such
                // and not just as a wrong pause.
                EXPECT_TRUE(parseHttpDate(text)) << text.toStdString();
                // The current request is already in the list when the handler runs, so size 1
                // means the first attempt.
                return s.requests().size() == 1 ? Behaviour::reply(503, {}, { { "Retry-After", text.toUtf8() } })
                                                : Behaviour::reply(200);
            });
            // The fixture's time is shared by all rounds; waits left from the one before would
            // break the count of 1 below.
            time.clearWaits();
            run(http->get(s.url()));
            ASSERT_EQ(retryWaits().size(), 1u);
            EXPECT_EQ(retryWaits()[0], ahead < 0 ? 0ms : std::chrono::milliseconds(std::chrono::seconds(ahead)));
        }
    }
}

} // namespace
