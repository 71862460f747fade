/*
 * Exercises the Bluesky client in two layers: first the free functions that build addresses, map
 * errors, encode record keys, read rate limits and parse link pages, then BlueskyApi itself
 * speaking HTTP to a loopback server. Tables of cases carry much of it, with an input next to the
 * exact result or sentence it must give. In the second layer a test sets the server's answers,
 * builds a context and a client on top of it, runs a call to its end, and then reads back the
 * requests, log lines and progress events gathered on the way. Waiting goes through the fixture's
 * clock, so ten minutes of polling can be measured to the second.
 */
#include "adapters/bluesky/bluesky_api.h"

#include "../recorded_answer.h"
#include "http_fixture.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <stdexcept>

namespace pelmora {
namespace {

using testing::Behaviour;
using testing::ReceivedRequest;

// Builds an HTTP answer without any network: called with a status, a body and optionally headers,
// always for this one address. The tests of the pure functions wrap its result in HttpFailure or
// pass it on directly.
const testing::AnswersAt answerOfCase { QUrl(QStringLiteral("https://pds.test/xrpc/x")) };

// Path and query of the base address are dropped while scheme, host and port stay, so a stored
// server address with a stray path still reaches /xrpc/.
TEST(BlueskyApiFunctionsTest, XrpcAddressesKeepOnlyTheOrigin)
{
    // The port 8443 must survive, while "/some/path?q=1" must leave no trace in the result.
    EXPECT_EQ(xrpcUrl(QUrl(QStringLiteral("https://pds.example.com:8443/some/path?q=1")), QStringLiteral("a.b.c")),
        QUrl(QStringLiteral("https://pds.example.com:8443/xrpc/a.b.c")));
    // Compared in fully encoded form because that is what goes over the wire. The plus has to
    // become %2B: a bare "+" in a query is read as a space by many servers, which would turn "a
    // b+c" into "a b c".
    EXPECT_EQ(xrpcUrl(QUrl(QStringLiteral("http://127.0.0.1:9/")), QStringLiteral("m"),
                  { { QStringLiteral("actor"), QStringLiteral("a b+c") } })
                  .toString(QUrl::FullyEncoded),
        QStringLiteral("http://127.0.0.1:9/xrpc/m?actor=a%20b%2Bc"));
}

// The scheme rule decides where credentials may travel: https to any host, http only to a loopback
// host, other schemes nowhere.
TEST(BlueskyApiFunctionsTest, PlainHttpOnlyOnThisMachine)
{
    const std::pair<const char*, bool> cases[] = {
        { "https://pds.example.com", true },
        { "http://127.0.0.1:2583", true },
        { "http://[::1]:80", true },
        { "http://localhost:1", true },
        { "http://pds.test", false },
        { "http://pds.localhost", true },
        { "http://pds.example.com", false },
        { "http://10.0.0.1", false },
        { "ftp://127.0.0.1", false },
    };
    for (const auto& [address, allowed] : cases)
        EXPECT_EQ(blueskySchemeAllowed(QUrl(QString::fromLatin1(address))), allowed) << address;
}

// An entry must pass three tests to be chosen: its id ends in "#atproto_pds", its endpoint is a
// string, and that address has an allowed scheme. A failing entry is skipped and the search goes
// on.
TEST(BlueskyApiFunctionsTest, TheFirstUsablePdsOfADidDocumentWins)
{
    // Each of the first three services fails for a different reason: the wrong id, a scheme that
    // is not allowed, and a number in place of an address. Only the fourth is usable, and its id
    // is written in the long form with the DID in front.
    const Json doc = Json::parse(R"({"service": [
        {"id": "#other", "serviceEndpoint": "https://wrong.example"},
        {"id": "#atproto_pds", "serviceEndpoint": "ftp://files.example"},
        {"id": "#atproto_pds", "serviceEndpoint": 7},
        {"id": "did:plc:x#atproto_pds", "serviceEndpoint": "https://pds.example.com"}]})");
    EXPECT_EQ(pdsFromDidDoc(doc), QUrl(QStringLiteral("https://pds.example.com")));
    // A document of the wrong shape gives no address and does not throw: here "service" is an
    // object where a list is expected, and below the document itself is an array.
    EXPECT_EQ(pdsFromDidDoc(Json::parse(R"({"service": {}})")), std::nullopt);
    EXPECT_EQ(pdsFromDidDoc(Json::array()), std::nullopt);
}

// The kind of an error decides what happens next, such as a retry or a request to reconnect, so
// each row fixes kind, retryable flag and sentence together.
TEST(BlueskyApiFunctionsTest, ErrorAnswersMapByCodeThenStatus)
{
    // A fixed moment is passed in because the mapping may turn a reset time into a delay relative
    // to it.
    const DateTime now = DateTime::utc(2026, 3, 1, 12);
    struct Case {
        int status;
        const char* body;
        PublishErrorKind kind;
        bool retryable;
        const char* message;
    };
    // The order of the checks shows in the rows: status 429 makes a quota error even with the code
    // InvalidRequest, and the code RateLimitExceeded makes one even with status 400. A blob size
    // in the message is used only after that, which is why the last row stays a quota error
    // although it names a maximum. The row with a maximum of 22 digits does not fit a 64-bit
    // integer, so it falls back to the plain rejection sentence, as does "blob too big" without
    // any number.
    const Case cases[] = {
        { 429, R"({"error":"InvalidRequest","message":"slow"})", PublishErrorKind::quota, true,
            "Bluesky rate limit reached (InvalidRequest: slow)" },
        { 400, R"({"error":"RateLimitExceeded"})", PublishErrorKind::quota, true,
            "Bluesky rate limit reached (RateLimitExceeded)" },
        { 400, R"({"error":"AccountTakedown","message":"gone"})", PublishErrorKind::auth, false,
            "Bluesky will not let this account post (AccountTakedown: gone). Reconnecting will not help: check the "
            "account on Bluesky" },
        { 400, R"({"error":"ExpiredToken","message":"Token has expired"})", PublishErrorKind::auth, false,
            "Bluesky sign-in is no longer valid (ExpiredToken: Token has expired); reconnect the account" },
        { 413, "", PublishErrorKind::validation, false, "Bluesky rejected a file as too large (HTTP 413)" },
        { 400, R"({"error":"InvalidRequest","message":"Record/text must not be longer than 300 graphemes"})",
            PublishErrorKind::validation, false,
            "Bluesky rejected the post (InvalidRequest: Record/text must not be longer than 300 graphemes)" },
        { 502, R"({"error":"UpstreamFailure","message":"down"})", PublishErrorKind::network, true,
            "Bluesky: UpstreamFailure: down (HTTP 502)" },
        // A blob over the record's size limit gives the server's own limit.
        { 400,
            R"({"error":"InvalidRequest","message":"Invalid app.bsky.feed.post record: blob too big (maximum 1000000, got 1500000) at $.record.embed.images[2].image"})",
            PublishErrorKind::validation, false,
            "One of the images is 1,500,000 bytes; Bluesky accepts images up to 1,000,000 bytes. Resize or compress it "
            "and try again." },
        { 400,
            R"({"error":"InvalidRequest","message":"Invalid app.bsky.feed.post record: Blob too big (maximum 950000) at $.record.embed.images[0].image"})",
            PublishErrorKind::validation, false,
            "One of the images is too large; Bluesky accepts images up to 950,000 bytes. Resize or compress it and try "
            "again." },
        { 400,
            R"({"error":"BlobTooLarge","message":"blob too big (maximum 100000000, got 100000001) at $.record.embed.video"})",
            PublishErrorKind::validation, false,
            "One of the files is 100,000,001 bytes; Bluesky accepts files up to 100,000,000 bytes there. Make it "
            "smaller and try again." },
        { 400, R"j({"error":"InvalidRequest","message":"blob too big (maximum 1000000000000000000000)"})j",
            PublishErrorKind::validation, false,
            "Bluesky rejected the post (InvalidRequest: blob too big (maximum 1000000000000000000000))" },
        { 400, R"({"error":"InvalidRequest","message":"blob too big"})", PublishErrorKind::validation, false,
            "Bluesky rejected the post (InvalidRequest: blob too big)" },
        { 429, R"j({"error":"RateLimitExceeded","message":"blob too big (maximum 1000000)"})j", PublishErrorKind::quota,
            true, "Bluesky rate limit reached (RateLimitExceeded: blob too big (maximum 1000000))" },
    };
    // The status and the body must come through unchanged beside the friendly sentence, so that
    // the server's own words remain available in raw.
    for (const Case& c : cases) {
        const PublishError error = mapBlueskyFailure(HttpFailure(answerOfCase(c.status, c.body)), now);
        EXPECT_EQ(error.kind, c.kind) << c.body;
        EXPECT_EQ(error.retryable, c.retryable) << c.body;
        EXPECT_EQ(error.message, QString::fromUtf8(c.message));
        EXPECT_EQ(error.statusCode, c.status);
        EXPECT_EQ(error.raw, QString::fromUtf8(c.body));
    }
    // A deactivated account is marked notAllowed, which sets it apart from an expired sign-in:
    // both are refusals of the account, but only the second is cured by reconnecting.
    EXPECT_EQ(
        mapBlueskyFailure(HttpFailure(answerOfCase(400, R"({"error":"AccountDeactivated"})")), now).notAllowed, true);

    // Without code or message the generic sentence of the HTTP layer stays.
    const HttpFailure bare(answerOfCase(500, "oops"));
    // The expected text is computed from the same failure, not written out, so this row checks
    // only that the Bluesky mapping leaves the generic sentence alone.
    EXPECT_EQ(mapBlueskyFailure(bare, now).message, bare.toPublishError(QStringLiteral("Bluesky"), now).message);

    // Raw bodies are cut after 600 characters: exactly 600 are kept whole, while 601 become the
    // first 600 plus an ellipsis, 601 characters in all.
    const QByteArray exact(600, 'x');
    EXPECT_EQ(mapBlueskyFailure(HttpFailure(answerOfCase(500, exact)), now).raw, QString::fromLatin1(exact));
    const QByteArray longer(601, 'y');
    EXPECT_EQ(mapBlueskyFailure(HttpFailure(answerOfCase(500, longer)), now).raw, QString(600, u'y') + u'…');
}

// A TID is a 63-bit number, 53 bits of microseconds above 10 bits of clock id, written as 13
// base32 digits of 5 bits. The alphabet is in ASCII order, so comparing the strings compares the
// numbers.
TEST(BlueskyApiFunctionsTest, TidsEncodeTimeThenClockIdInSortableBase32)
{
    // Vectors from the AT Protocol's TID page (zero, the example) and from public TID codecs.
    struct Case {
        std::int64_t micros;
        int clockId;
        const char* tid;
    };
    // The last two digits hold the clock id: "2a" is 0 * 32 + 6 = 6, "k2" is 16 * 32 + 0 = 512 and
    // "tk" is 25 * 32 + 16 = 816. In the last row all 63 bits are set, which leaves 3 bits for the
    // first digit, so it is "b" (7) and not "z" (31).
    const Case cases[] = {
        { 0, 0, "2222222222222" },
        { 1688137381887007, 6, "3jzfcijpj2z2a" },
        { 1724171495793000, 512, "3l25zusnsfck2" },
        { 1724171495793000, 816, "3l25zusnsfctk" },
        { tidMaxMicros, 1023, "bzzzzzzzzzzzz" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(atprotoTid(c.micros, c.clockId), QLatin1String(c.tid)) << c.micros << " " << c.clockId;

    // 13 characters of the alphabet, the first one with the top bit clear; later times and, at one time,
    // higher clock ids sort after.
    static const QRegularExpression shape(QStringLiteral("^[234567abcdefghij][234567abcdefghijklmnopqrstuvwxyz]{12}$"));
    const std::int64_t at = DateTime::utc(2026, 3, 1, 12).microsecondsSinceEpoch();
    // The first pair is the critical one: the highest clock id at one microsecond must still sort
    // before the lowest clock id at the next. It would fail if the clock id spilled into the bits
    // of the time.
    const QString keys[] = { atprotoTid(at, 1023), atprotoTid(at + 1, 0), atprotoTid(at + 1, 1), atprotoTid(at + 2, 0),
        atprotoTid(at + 1000000, 0) };
    // Each key is compared with its neighbour only; as "less than" is transitive, that orders the
    // whole list.
    for (qsizetype i = 0; i < std::ssize(keys); ++i) {
        EXPECT_TRUE(shape.match(keys[i]).hasMatch()) << keys[i].toStdString();
        if (i > 0) {
            EXPECT_LT(keys[i - 1], keys[i]);
        }
    }

    // Values outside either field throw instead of being masked. A masked time would wrap round
    // and give a key that sorts among old ones, and a clock id of 1024 would need an eleventh bit.
    EXPECT_THROW(atprotoTid(-1, 0), std::out_of_range);
    EXPECT_THROW(atprotoTid(tidMaxMicros + 1, 0), std::out_of_range);
    EXPECT_THROW(atprotoTid(0, 1024), std::out_of_range);
    EXPECT_THROW(atprotoTid(0, -1), std::out_of_range);
}

// The delay comes from "ratelimit-reset", a point in time in whole seconds since the epoch, or
// from "retry-after", here a plain number of seconds. With neither there is no delay to report.
TEST(BlueskyApiFunctionsTest, RateLimitDelayFromRetryAfterOrReset)
{
    const DateTime now = DateTime::utc(2026, 3, 1, 12);
    const qint64 nowSeconds = now.millisecondsSinceEpoch() / 1000;
    // Wraps one reset value as a header map, with the name in lower case as the lookup expects it.
    const auto reset = [](const QString& value) {
        return QMap<QString, QString> { { QStringLiteral("ratelimit-reset"), value } };
    };
    EXPECT_EQ(rateLimitResetIn(answerOfCase(429, "", reset(QString::number(nowSeconds + 90))), now),
        std::chrono::seconds(90));
    // Two edges in one: blanks around the number are tolerated, and a reset that passed 5 seconds
    // ago gives 0 and not a negative delay.
    EXPECT_EQ(rateLimitResetIn(answerOfCase(429, "", reset(QStringLiteral(" %1 ").arg(nowSeconds - 5))), now),
        std::chrono::seconds(0));
    // An unreadable value counts as no information, which differs from 0: nothing tells the caller
    // that it may try again at once.
    EXPECT_EQ(rateLimitResetIn(answerOfCase(429, "", reset(QStringLiteral("soon"))), now), std::nullopt);
    EXPECT_EQ(rateLimitResetIn(answerOfCase(429, "", { { QStringLiteral("retry-after"), QStringLiteral("7") } }), now),
        std::chrono::seconds(7));
    EXPECT_EQ(rateLimitResetIn(answerOfCase(429, ""), now), std::nullopt);
    // The same header must also arrive through the error mapping, since callers see the
    // PublishError and not the answer.
    const PublishError error
        = mapBlueskyFailure(HttpFailure(answerOfCase(429, "", reset(QString::number(nowSeconds + 30)))), now);
    EXPECT_EQ(error.retryAfter, std::chrono::seconds(30));
}

// Each row runs a small piece of HTML through the parser; the result is a card or nothing. The
// page address is needed to resolve relative image links and is kept in the card.
TEST(BlueskyApiFunctionsTest, LinkPagesBecomeCards)
{
    const QString page = QStringLiteral("https://site.example/a/page.html");
    struct Case {
        const char* html;
        std::optional<LinkPreview> preview;
    };
    // Builds the expected card for the fixed page. Leaving out the image means the card must have
    // none, which is also how a rejected image address shows.
    const auto card = [&](const QString& title, const QString& description, std::optional<QString> image = {}) {
        return std::optional<LinkPreview>(
            LinkPreview { page, title, description, image ? std::optional<QUrl>(QUrl(*image)) : std::nullopt });
    };
    // The rows fix the order of preference and the clean-up. Of two og:title tags the first wins;
    // twitter:title, then the title element, fill in when it is absent; names match in any case
    // and with either quote; blanks at the ends go. In the fourth row 1114112 is 0x110000, one
    // past the last Unicode code point, so it stays as written. "../img/c.png" against
    // /a/page.html gives /img/c.png, and a javascript: image is dropped while the card stays. A
    // description alone is enough for a card, but empty titles are not.
    const Case cases[] = {
        { R"(<meta property="og:title" content="First"><meta property="og:title" content="Second">)",
            card(QStringLiteral("First"), {}) },
        { R"(<META NAME='twitter:title' CONTENT='Tw'><meta name="description" content=" plain ">)",
            card(QStringLiteral("Tw"), QStringLiteral("plain")) },
        { R"(<title lang="en">  Page &amp; co </title><meta name="twitter:description" content="d">)",
            card(QStringLiteral("Page & co"), QStringLiteral("d")) },
        { R"(<meta property="og:title" content="&#x1F600;&#1114112;&nbsp;&lt;b&gt;&#39;&quot;">)",
            card(QString::fromUtf8("\xF0\x9F\x98\x80&#1114112; <b>'\""), {}) },
        // A reference to no character (a lone surrogate, NUL) stays as written; upper-case hex is read.
        { R"(<meta property="og:title" content="&#xD800;&#0;&#X41;">)", card(QStringLiteral("&#xD800;&#0;A"), {}) },
        // The named references pages write in their titles read as their characters, once.
        { R"(<meta property="og:title" content="Notes &mdash; a&ndash;b &hellip; &laquo;q&raquo; &amp;mdash;">)",
            card(QString::fromUtf8("Notes \u2014 a\u2013b \u2026 \u00ABq\u00BB &mdash;"), {}) },
        { R"(<meta property="og:title" content="T"><meta property="og:image" content="../img/c.png">)",
            card(QStringLiteral("T"), {}, QStringLiteral("https://site.example/img/c.png")) },
        { R"x(<meta property="og:title" content="T"><meta property="og:image" content="javascript:alert(1)">)x",
            card(QStringLiteral("T"), {}) },
        { R"(<meta property="og:image:url" content="https://cdn.example/x.jpg"><meta name="description" content="only">)",
            card({}, QStringLiteral("only"), QStringLiteral("https://cdn.example/x.jpg")) },
        { R"(<meta property="og:title" content=""><title></title>)", std::nullopt },
        { "<p>nothing here</p>", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseLinkPreview(page, QString::fromUtf8(c.html)), c.preview) << c.html;

    // Builds a page with a title and a description of the given lengths. It dereferences the
    // result unchecked, so both lengths must not be 0, or there would be no card.
    const auto clipped = [&](int titleLength, int descriptionLength) {
        const QString html
            = QStringLiteral("<meta property=\"og:title\" content=\"%1\"><meta name=\"description\" content=\"%2\">")
                  .arg(QString(titleLength, u't'), QString(descriptionLength, u'd'));
        return *parseLinkPreview(page, html);
    };
    // The limits are 300 for the title and 1000 for the description, ellipsis included: 301
    // characters become 299 plus the ellipsis, and 1001 become 999 plus one.
    EXPECT_EQ(clipped(300, 1000).title, QString(300, u't'));
    EXPECT_EQ(clipped(300, 1000).description, QString(1000, u'd'));
    EXPECT_EQ(clipped(301, 1001).title, QString(299, u't') + u'…');
    EXPECT_EQ(clipped(301, 1001).description, QString(999, u'd') + u'…');
}

/// The client against a loopback server standing in for the account's server and the video service.
class BlueskyApiTest : public testing::HttpTest {
protected:
    // Wires the context to the fixture: its clock, its HTTP client, and callbacks that append to
    // the two vectors below. The callbacks capture the fixture, so a context must not outlive the
    // test that made it.
    std::shared_ptr<AdapterContext> makeContext()
    {
        AdapterContextOptions options;
        options.clock = time.clock();
        options.log = Logger(QStringLiteral("bluesky"), [this](const LogRecord& r) { adapterLogs.push_back(r); });
        options.onEvent = [this](const ProgressEvent& e) { events.push_back(e); };
        return std::make_shared<AdapterContext>(
            nullptr, http, nullptr, StatusCallback {}, MediaReader {}, std::move(options));
    }

    // The loopback server plays both roles, the account's server and the video service under
    // "/video", so the path and the token of a request tell which one was meant. Waits use the
    // fixture's delay, which moves the fixture's clock.
    BlueskyApi api(AdapterContext& context)
    {
        return BlueskyApi(
            context, server.url(), QStringLiteral("access-1"), server.url(QStringLiteral("/video")), time.delay());
    }

    // Keeps the messages of exactly one level, in the order they were logged, so a count at debug
    // does not include info lines.
    QStringList messagesAt(LogLevel level) const
    {
        QStringList out;
        for (const auto& r : adapterLogs)
            if (r.level == level)
                out << r.message;
        return out;
    }

    QList<QByteArray> paths() const
    {
        QList<QByteArray> out;
        for (const auto& r : server.requests())
            out << r.target.split('?').first();
        return out;
    }

    // Adds the JSON content type to whatever headers a case brings; taking the list by value keeps
    // the caller's copy unchanged.
    static Behaviour json(int status, const char* body, QList<std::pair<QByteArray, QByteArray>> headers = {})
    {
        headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
        return Behaviour::reply(status, QByteArray(body), headers);
    }

    std::vector<ProgressEvent> events;
    std::vector<LogRecord> adapterLogs;
};

// Covers the doubt after a failed create: the record may already exist from an earlier attempt
// with the same key. The client then reads the record under that key and takes it as its own only
// if text and creation time both match; otherwise the original failure is thrown.
TEST_F(BlueskyApiTest, AKeyedCreateReadsTheRecordBackOnlyWhenTheKeyMayBeTaken)
{
    // The record as the server would hold it after a first attempt. It agrees with the one sent
    // below in text and createdAt.
    const char* same = R"({"uri":"at://did:plc:me/app.bsky.feed.post/3mabc2222222a","cid":"bafy-there",
                          "value":{"$type":"app.bsky.feed.post","text":"hello","createdAt":"2026-03-01T12:00:00.000Z"}})";
    struct Case {
        const char* name;
        bool keyed;
        int createStatus;
        const char* createBody;
        int readStatus; // 0: the record is not asked for
        const char* readBody;
        std::optional<int> failsWith; // none: the record there is the answer
    };
    // Only two answers lead to a read: 500 with InternalServerError and 409 with
    // RecordAlreadyExists. A refusal, a gateway error or another code at 500 does not, and neither
    // does a create without a key. When the read itself fails with 400 or 401, or finds something
    // else, the status reported is still the 500 of the create, never that of the read.
    const Case cases[] = {
        { "the reference server's answer for a taken key", true, 500,
            R"({"error":"InternalServerError","message":"Internal Server Error"})", 200, same, std::nullopt },
        { "a server that names it", true, 409, R"({"error":"RecordAlreadyExists","message":"exists"})", 200, same,
            std::nullopt },
        { "the record is not there", true, 500, R"({"error":"InternalServerError"})", 400,
            R"({"error":"RecordNotFound","message":"Could not locate record"})", 500 },
        { "another post under the key", true, 500, R"({"error":"InternalServerError"})", 200,
            R"({"uri":"at://x/app.bsky.feed.post/k","cid":"c","value":{"text":"other","createdAt":"2026-03-01T12:00:00.000Z"}})",
            500 },
        { "the same text at another time", true, 500, R"({"error":"InternalServerError"})", 200,
            R"({"uri":"at://x/app.bsky.feed.post/k","cid":"c","value":{"text":"hello","createdAt":"2026-03-01T12:00:01.000Z"}})",
            500 },
        { "the record cannot be read", true, 500, R"({"error":"InternalServerError"})", 401,
            R"({"error":"AuthenticationRequired"})", 500 },
        { "a refused record", true, 400, R"({"error":"InvalidRequest","message":"grapheme too big"})", 0, "", 400 },
        { "a gateway failure", true, 502, "{}", 0, "", 502 },
        { "another server error", true, 500, R"({"error":"UpstreamFailure"})", 0, "", 500 },
        { "no key of our own", false, 500, R"({"error":"InternalServerError"})", 0, "", 500 },
    };
    const Json record
        = { { "$type", "app.bsky.feed.post" }, { "text", "hello" }, { "createdAt", "2026-03-01T12:00:00.000Z" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One handler serves both calls and tells them apart by path; anything but createRecord is
        // answered as the read.
        server.handler([&](const ReceivedRequest& r) {
            if (r.target.startsWith("/xrpc/com.atproto.repo.createRecord"))
                return json(c.createStatus, c.createBody);
            return json(c.readStatus, c.readBody);
        });
        // The server keeps its requests over all cases, so the count is noted here and only what
        // follows it is examined.
        const qsizetype before = server.requests().size();
        auto context = makeContext();
        auto client = api(*context);
        const std::optional<QString> rkey = c.keyed ? std::optional(QStringLiteral("3mabc2222222a")) : std::nullopt;
        std::optional<StrongRef> made;
        std::optional<int> failed;
        // Success and failure fill separate optionals, so a case that throws where it should not,
        // or the reverse, shows up as a mismatch below.
        try {
            made = run(client.createPost(QStringLiteral("did:plc:me"), record, rkey));
        } catch (const HttpFailure& failure) {
            failed = failure.response().statusCode;
        }
        EXPECT_EQ(failed, c.failsWith);
        if (!c.failsWith) {
            EXPECT_EQ(made,
                (StrongRef { QStringLiteral("at://did:plc:me/app.bsky.feed.post/3mabc2222222a"),
                    QStringLiteral("bafy-there") }));
        }

        const auto requests = server.requests().mid(before);
        // Must be an assertion that stops the test, because the lines after it index into this
        // list.
        ASSERT_EQ(requests.size(), c.readStatus ? 2 : 1);
        const Json sent = Json::parse(requests[0].body.toStdString());
        // An absent key reads as null through the default, so an unkeyed create is checked to send
        // no rkey at all.
        EXPECT_EQ(sent.value("rkey", Json()), c.keyed ? Json("3mabc2222222a") : Json());
        EXPECT_EQ(sent["record"], record);
        if (c.readStatus) {
            const QUrlQuery query(QString::fromLatin1(requests[1].target.mid(requests[1].target.indexOf('?') + 1)));
            EXPECT_TRUE(requests[1].target.startsWith("/xrpc/com.atproto.repo.getRecord?"));
            EXPECT_EQ(query.queryItemValue(QStringLiteral("repo"), QUrl::FullyDecoded), QStringLiteral("did:plc:me"));
            EXPECT_EQ(query.queryItemValue(QStringLiteral("collection")), QStringLiteral("app.bsky.feed.post"));
            EXPECT_EQ(query.queryItemValue(QStringLiteral("rkey")), QStringLiteral("3mabc2222222a"));
        }
    }
}

// The service may already know the video and return its blob in the upload answer. The client then
// makes just two requests: one to the account's server for a token, one to the video service with
// it.
TEST_F(BlueskyApiTest, VideoBlobInTheFirstAnswerNeedsNoPolling)
{
    server.handler([](const ReceivedRequest& r) {
        if (r.target.startsWith("/xrpc/com.atproto.server.getServiceAuth"))
            return json(200, R"({"token":"svc"})");
        return json(200, R"({"jobStatus":{"jobId":"j1","blob":{"$type":"blob","ref":{"$link":"bafy"}}}})");
    });
    auto context = makeContext();
    auto client = api(*context);
    const Json blob
        = run(client.uploadVideo(QByteArray(10, 'v'), QStringLiteral("did:plc:me"), QStringLiteral("a.mp4")));
    EXPECT_EQ(blob["ref"]["$link"], "bafy");
    ASSERT_EQ(server.requests().size(), 2);
    const ReceivedRequest& auth = server.requests()[0];
    const QUrlQuery authQuery(QString::fromLatin1(auth.target.mid(auth.target.indexOf('?') + 1)));
    // The audience names the account's own server by host, without the port. The token asks for
    // uploadBlob, not for the video method, and runs for 1800 seconds from the fixture's clock.
    EXPECT_EQ(authQuery.queryItemValue(QStringLiteral("aud"), QUrl::FullyDecoded), QStringLiteral("did:web:127.0.0.1"));
    EXPECT_EQ(authQuery.queryItemValue(QStringLiteral("lxm")), QStringLiteral("com.atproto.repo.uploadBlob"));
    EXPECT_EQ(authQuery.queryItemValue(QStringLiteral("exp")),
        QString::number(time.now().millisecondsSinceEpoch() / 1000 + 1800));
    const ReceivedRequest& upload = server.requests()[1];
    // The "/video" path of the service address is gone, as for any other xrpc address, and the
    // colons of the DID are percent-encoded.
    EXPECT_EQ(upload.target, "/xrpc/app.bsky.video.uploadVideo?did=did%3Aplc%3Ame&name=a.mp4");
    // The upload carries the token from the first answer; the account's access token "access-1"
    // must not go to the video service.
    EXPECT_EQ(upload.header("authorization"), "Bearer svc");
    EXPECT_EQ(upload.header("content-type"), "video/mp4");
}

// The blob is what ends the polling, whatever the status: the third answer is a 500 and still
// finishes the job.
TEST_F(BlueskyApiTest, VideoJobIsPolledUntilItHasABlobEvenInA500Answer)
{
    int polls = 0;
    server.handler([&](const ReceivedRequest& r) {
        if (r.target.startsWith("/xrpc/com.atproto.server.getServiceAuth"))
            return json(200, R"({"token":"svc"})");
        if (r.target.startsWith("/xrpc/app.bsky.video.uploadVideo"))
            return json(200, R"({"jobId":"j1","state":"JOB_STATE_CREATED"})");
        // Reached only by status requests, as the two other paths have returned by now; the
        // counter therefore picks the answer and checks the number of polls.
        ++polls;
        if (polls == 1)
            return json(200, R"({"jobStatus":{"jobId":"j1","progress":40}})");
        if (polls == 2)
            return json(200, R"({"jobStatus":{"jobId":"j1","progress":40.5}})");
        return json(500, R"({"jobStatus":{"jobId":"j1","blob":{"ref":{"$link":"late"}}}})");
    });
    auto context = makeContext();
    auto client = api(*context);
    const Json blob
        = run(client.uploadVideo(QByteArray(10, 'v'), QStringLiteral("did:plc:me"), QStringLiteral("a.mp4")));
    EXPECT_EQ(blob["ref"]["$link"], "late");
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(server.requests().last().target, "/xrpc/app.bsky.video.getJobStatus?jobId=j1");
    // The job status is asked for without any credentials.
    EXPECT_TRUE(server.requests().last().header("authorization").isEmpty());
    QStringList labels;
    QList<int> percents;
    // Collapses runs of equal labels and percentages, so the test depends on what was shown and
    // not on how often an event was sent. A label that fell back to the plain sentence after 40.5
    // would appear as a third entry and fail the check.
    for (const ProgressEvent& e : events) {
        if (e.stage != ProgressStage::serverProcessing)
            continue;
        if (labels.isEmpty() || labels.last() != e.label)
            labels << e.label;
        if (e.serverPercent && (percents.isEmpty() || percents.last() != *e.serverPercent))
            percents << *e.serverPercent;
    }
    EXPECT_EQ(labels.join(u"|").toStdString(), "Bluesky is processing the video|Bluesky is processing the video (40%)");
    EXPECT_EQ(percents, QList<int> { 40 }); // 40.5 is not a whole percentage and is not shown
    EXPECT_EQ(context->waitPolls(), 3);
}

// A video can fail at the upload, in the job or in its status request, and each place leads to its
// own kind of error.
TEST_F(BlueskyApiTest, VideoFailuresMapToTheirKinds)
{
    struct Case {
        Behaviour upload;
        Behaviour poll;
        PublishErrorKind kind;
        bool retryable;
        const char* message;
    };
    // A job that reports JOB_STATE_FAILED is final although its answer is a 200, while a 500
    // without a job in it is worth a retry. The unverified address and the daily limit both arrive
    // as status 400 with a general code, so the message text tells them apart. Rows that end at
    // the upload leave the poll answer empty. In the last row there is neither a job id nor a
    // blob, so there is nothing to poll for.
    const Case cases[] = {
        { json(200, R"({"jobId":"j"})"),
            json(200, R"({"jobStatus":{"jobId":"j","state":"JOB_STATE_FAILED","error":"bad codec"}})"),
            PublishErrorKind::validation, false, "Bluesky could not process the video: bad codec" },
        { json(200, R"({"jobId":"j"})"), json(500, R"({"error":"InternalError","message":"boom"})"),
            PublishErrorKind::network, true, "Bluesky video: InternalError: boom (HTTP 500)" },
        { json(400, R"({"error":"InvalidRequest","message":"Please verify your email"})"), {},
            PublishErrorKind::configuration, false,
            "Bluesky only accepts video from accounts with a verified email address. Verify it in Bluesky > Settings > "
            "Account, then try again." },
        { json(400, R"({"error":"Forbidden","message":"Daily limit exceeded"})"), {}, PublishErrorKind::quota, true,
            "Bluesky daily video upload limit reached: Daily limit exceeded" },
        { json(200, R"({"state":"JOB_STATE_CREATED"})"), {}, PublishErrorKind::platform, false,
            "Bluesky video service returned no job id" },
    };
    for (const Case& c : cases) {
        server.handler([&](const ReceivedRequest& r) {
            if (r.target.startsWith("/xrpc/com.atproto.server.getServiceAuth"))
                return json(200, R"({"token":"svc"})");
            if (r.target.startsWith("/xrpc/app.bsky.video.uploadVideo"))
                return c.upload;
            return c.poll;
        });
        auto context = makeContext();
        auto client = api(*context);
        const auto error = failure<AdapterException>(
            client.uploadVideo(QByteArray(4, 'v'), QStringLiteral("did:plc:me"), QStringLiteral("a.mp4")))
                               .error();
        EXPECT_EQ(error.kind, c.kind) << c.message;
        EXPECT_EQ(error.retryable, c.retryable) << c.message;
        EXPECT_EQ(error.message, QString::fromUtf8(c.message));
    }
}

// Every poll says the job is running, so only the deadline can end the loop.
TEST_F(BlueskyApiTest, VideoStillProcessingAfterTenMinutesIsARetryableNetworkError)
{
    server.handler([](const ReceivedRequest& r) {
        if (r.target.startsWith("/xrpc/com.atproto.server.getServiceAuth"))
            return json(200, R"({"token":"svc"})");
        return json(200, R"({"jobId":"j","state":"JOB_STATE_RUNNING"})");
    });
    auto context = makeContext();
    auto client = api(*context);
    const DateTime start = time.now();
    const auto error = failure<AdapterException>(
        client.uploadVideo(QByteArray(4, 'v'), QStringLiteral("did:plc:me"), QStringLiteral("a.mp4")))
                           .error();
    EXPECT_EQ(error.message, QStringLiteral("Bluesky is still processing the video; try again later"));
    EXPECT_TRUE(error.retryable);
    // After 300 waits the clock stands at exactly 600 s, which is not yet past the deadline, so
    // one more wait follows: 301 * 2 s = 602 s.
    EXPECT_EQ(context->waitPolls(), 301); // 2 s apart, the deadline passed after 600 s
    EXPECT_EQ(time.now() - start, std::chrono::seconds(602));
}

// A card image is optional, so a bad one gives an empty result and no exception, and the post can
// go ahead without it.
TEST_F(BlueskyApiTest, LinkCardImagesAreCappedAtAMillionBytes)
{
    struct Case {
        Behaviour image;
        bool uploaded;
    };
    // Odd on purpose: the type is in mixed case and has a parameter. It must be recognised as an
    // image and passed on as plain "image/png".
    const QList<std::pair<QByteArray, QByteArray>> png = { { "Content-Type", "image/PNG; q=1" } };
    // A chunked answer has no Content-Length, so the size comes out only while the body is read;
    // the limit must hold there as well. Exactly 1,000,000 bytes pass in both forms, and one more
    // byte is refused in both.
    Behaviour chunkedLarge = Behaviour::of(Behaviour::Mode::chunked, 65536);
    chunkedLarge.body = QByteArray(1000001, 'i');
    chunkedLarge.headers = png;
    Behaviour chunkedExact = chunkedLarge;
    chunkedExact.body = QByteArray(1000000, 'i');
    const Case cases[] = {
        { Behaviour::reply(200, QByteArray(1000000, 'i'), png), true },
        { Behaviour::reply(200, QByteArray(1000001, 'i'), png), false },
        { chunkedExact, true },
        { chunkedLarge, false },
        { Behaviour::reply(200, QByteArray(10, 'i'), { { "Content-Type", "text/html" } }), false },
        { Behaviour::reply(404, QByteArray(10, 'i'), png), false },
    };
    for (const Case& c : cases) {
        server.handler([&](const ReceivedRequest& r) {
            if (r.target.startsWith("/xrpc/com.atproto.repo.uploadBlob"))
                return json(200, R"({"blob":{"ref":{"$link":"thumb"}}})");
            return c.image;
        });
        const qsizetype before = server.requests().size();
        auto context = makeContext();
        auto client = api(*context);
        const auto blob = run(client.uploadThumb(server.url(QStringLiteral("/img.png"))));
        EXPECT_EQ(blob.has_value(), c.uploaded) << c.image.body.size();
        // Two requests mean that the image was fetched and uploaded; a refused one must stop after
        // the fetch.
        const bool sent = server.requests().size() - before == 2;
        EXPECT_EQ(sent, c.uploaded);
        if (c.uploaded) {
            EXPECT_EQ(server.requests().last().header("content-type"), "image/png");
        }
    }
    EXPECT_TRUE(
        messagesAt(LogLevel::info)
            .contains(QStringLiteral("Link-card image is 1000001 bytes (> 1000000); posting the card without it")));
}

// A preview is an extra: a wrong content type, an error status or a refused connection gives no
// preview and never throws.
TEST_F(BlueskyApiTest, LinkPreviewsAskForHtmlAndGiveUpQuietly)
{
    // Three answers used up in order by the three fetches of the same page. Their bodies are equal
    // and hold a valid title, so only the type or the status can be the reason for the two
    // refusals.
    server.script({ Behaviour::reply(200, R"(<meta property="og:title" content="Hi">)",
                        { { "Content-Type", "text/html; charset=utf-8" } }),
        Behaviour::reply(200, R"(<meta property="og:title" content="Hi">)", { { "Content-Type", "application/pdf" } }),
        Behaviour::reply(404, R"(<meta property="og:title" content="Hi">)", { { "Content-Type", "text/html" } }) });
    auto context = makeContext();
    auto client = api(*context);
    const QUrl page = server.url(QStringLiteral("/page"));
    EXPECT_EQ(run(client.fetchLinkPreview(page)).value().title, QStringLiteral("Hi"));
    EXPECT_EQ(server.requests().last().header("accept"), "text/html,application/xhtml+xml");
    EXPECT_EQ(run(client.fetchLinkPreview(page)), std::nullopt);
    EXPECT_EQ(run(client.fetchLinkPreview(page)), std::nullopt);
    EXPECT_EQ(run(client.fetchLinkPreview(
                  QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(testing::LoopbackServer::closedPort())))),
        std::nullopt);
    // The four fetches together leave a single debug line, so an ordinary page without a usable
    // preview does not fill the log.
    EXPECT_EQ(messagesAt(LogLevel::debug).size(), 1);
}

} // namespace
} // namespace pelmora
