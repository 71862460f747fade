/*
 * Checks LinkedInApi from both ends: how it turns an HTTP failure into a PublishError, and what it
 * sends and expects while uploading media and creating a post. The mapping, escaping and host
 * checks are plain function calls, while the upload tests run coroutines against a fake server on
 * loopback. In those tests a route is given its answers first, the upload is then run, and the
 * requests the fake recorded are compared with the expected ones. The fake, the recorded progress
 * events and the log lines are shared within one test, so request counts add up over the uploads
 * made there.
 */
#include "linkedin_fixture.h"

#include "../recorded_answer.h"
#include "http/local_host.h"

#include <algorithm>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::Behaviour;
using testing::FakeLinkedInServer;

// Builds a failure straight from a status, a body and optional headers, so the mapping can be
// tried without a server. The address is only a label here: nothing is sent to it.
HttpFailure answer(int status, const QByteArray& body, QMap<QString, QString> headers = {})
{
    return HttpFailure(
        testing::answerFrom(QUrl(QStringLiteral("http://127.0.0.1:1/rest/posts")), status, body, std::move(headers)));
}

// Reads a recorded error body by its short name: "unauthorized" becomes
// "error-handling_unauthorized.json" in the fixture folder. The check is an EXPECT because ASSERT
// macros return without a value and do not compile in a function that returns one. A missing file
// therefore gives an empty body, and the test goes on to fail at the comparisons too.
QByteArray fixtureBody(const char* name)
{
    QFile file(QStringLiteral(PELMORA_LINKEDIN_FIXTURES "/error-handling_") + QString::fromLatin1(name)
        + QStringLiteral(".json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

TEST(LinkedInMapFailure, EachRefusalGetsItsKindAndSentence)
{
    // One hour before midnight UTC, which makes the wait for the daily limit below exactly one
    // hour.
    const DateTime at2300 = DateTime::utc(2026, 3, 1, 23);
    struct Case {
        const char* name;
        int status;
        const char* fixture;
        PublishErrorKind kind;
        bool retryable;
        QString message;
        // The two defaulted members come last so that most rows can leave them out. Rows are
        // filled by position, so a row that changes keepsStatus has to spell out notAllowed first,
        // as "version not active" does.
        bool notAllowed = false;
        bool keepsStatus = true;
    };
    const QString tooLong
        = QStringLiteral("Field Value validation failed in REQUEST_BODY: Data length (3142) cannot be longer than 3000 "
                         "characters");
    // The status alone does not decide the outcome. 400 leads to configuration for an inactive
    // version but to network, with a retry, for media that is not ready, and 422 gives a different
    // sentence for a duplicate than for a text that is too long. The body has to be read to tell
    // them apart.
    const QList<Case> cases = {
        { "revoked token", 401, "unauthorized", PublishErrorKind::auth, false,
            QStringLiteral("LinkedIn no longer accepts this sign-in: The token used in the request has been revoked by "
                           "the user. Reconnect LinkedIn in Accounts (LinkedIn tokens expire after 60 days and cannot "
                           "be renewed automatically).") },
        { "missing product", 403, "access-denied", PublishErrorKind::auth, false,
            QStringLiteral("Creating the post: LinkedIn refused access: Not enough permissions to access: "
                           "partnerApiPostsExternal.CREATE.20260901. Check that your developer app has the \"Share on "
                           "LinkedIn\" product (w_member_social) and reconnect LinkedIn."),
            true },
        { "daily limit", 429, "too-many-requests", PublishErrorKind::quota, true,
            QStringLiteral("LinkedIn daily limit reached; it resets at midnight UTC") },
        { "version not active", 400, "version-not-active", PublishErrorKind::configuration, false,
            QStringLiteral("LinkedIn no longer supports the API version this account uses: Requested version 20230101 "
                           "is not active. Edit the account and set a newer \"LinkedIn API version\" (format YYYYMM)."),
            false, false },
        { "duplicate", 422, "duplicate-post", PublishErrorKind::validation, false,
            QStringLiteral("LinkedIn rejected this as a duplicate of a recent post. Change the text and try again.") },
        { "media not ready", 400, "media-waiting-upload", PublishErrorKind::network, true,
            QStringLiteral("LinkedIn is still processing the media; try again in a minute") },
        // The message and the first input error say the same: it is listed once.
        { "commentary too long", 422, "commentary-too-long", PublishErrorKind::validation, false,
            QStringLiteral("Creating the post: LinkedIn rejected the request: ") + tooLong
                + QStringLiteral(" / commentary exceeds the maximum length") },
        { "write conflict", 409, "write-conflict", PublishErrorKind::network, true,
            QStringLiteral("Creating the post: LinkedIn reported a write conflict; retrying should help") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The action name shows up only in some sentences: refused access, the rejected request
        // and the write conflict begin with "Creating the post", while the other rows have a
        // sentence of their own that leaves it out.
        const PublishError e = LinkedInApi::mapFailure(
            answer(c.status, fixtureBody(c.fixture)), QStringLiteral("Creating the post"), at2300);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.retryable, c.retryable);
        EXPECT_EQ(e.message, c.message);
        // An unset notAllowed counts as false here, so a row passes whether the mapping leaves it
        // empty or sets it to false.
        EXPECT_EQ(e.notAllowed.value_or(false), c.notAllowed);
        // The status code and the raw body are kept or dropped together, so one flag covers both.
        // The inactive version is the row that carries neither.
        EXPECT_EQ(e.statusCode.has_value(), c.keepsStatus);
        EXPECT_EQ(e.raw.has_value(), c.keepsStatus);
    }

    // The daily limit waits for LinkedIn's Retry-After, else until midnight UTC.
    const HttpFailure limit = answer(429, fixtureBody("too-many-requests"));
    // This answer has no Retry-After header, so the wait is reckoned from the given time: 23:00 to
    // 24:00 UTC is 1h.
    EXPECT_EQ(LinkedInApi::mapFailure(limit, QStringLiteral("x"), at2300).retryAfter, 1h);
    // The header wins over the clock: 90 is read as seconds, although midnight is still an hour
    // away. The body is an empty object, so status 429 is enough to be taken as the limit.
    EXPECT_EQ(LinkedInApi::mapFailure(answer(429, "{}", { { QStringLiteral("retry-after"), QStringLiteral("90") } }),
                  QStringLiteral("x"), at2300)
                  .retryAfter,
        90s);
    // Media that is still being processed gets a fixed wait of 60 seconds, which does not depend
    // on the time passed in.
    EXPECT_EQ(LinkedInApi::mapFailure(answer(400, fixtureBody("media-waiting-upload")), QStringLiteral("x"), at2300)
                  .retryAfter,
        60s);
    // Midnight here is also the turn of the year: from 23:59:30 on 31 December the next day is 1
    // January 2027, 30 seconds away.
    EXPECT_EQ(LinkedInApi::untilNextUtcMidnight(DateTime::utc(2026, 12, 31, 23, 59, 30)), 30s);

    // Anything else goes through the general mapping, named for LinkedIn, with LinkedIn's message after it.
    const HttpFailure broken = answer(500, fixtureBody("internal-server-error"));
    // The expectation is taken from the general mapping itself, so this test holds when that
    // mapping's wording changes. What it pins down is that the kind and the retry flag pass
    // through unchanged and that the server's message is appended after a colon.
    const PublishError general = broken.toPublishError(QStringLiteral("LinkedIn"), at2300);
    const PublishError e = LinkedInApi::mapFailure(broken, QStringLiteral("Creating the post"), at2300);
    EXPECT_EQ(e.kind, general.kind);
    EXPECT_EQ(e.retryable, general.retryable);
    EXPECT_EQ(e.message, general.message + QStringLiteral(": Internal Server Error"));

    // A long body is kept cut, with the ellipsis.
    const QByteArray huge = "{\"status\":400,\"message\":\"" + QByteArray(900, 'a') + "\"}";
    const auto raw = LinkedInApi::mapFailure(answer(400, huge), QStringLiteral("x"), at2300).raw;
    ASSERT_TRUE(raw);
    // 600 characters of the body plus the ellipsis, which is a single UTF-16 unit in a QString.
    EXPECT_EQ(raw->size(), 601);
    EXPECT_TRUE(raw->endsWith(QChar(0x2026)));
}

// A '#' stays bare when it starts a hashtag, and is escaped otherwise. In these rows that means a
// letter must follow it and no word character or backslash may stand before it: "C#" and "# space"
// fail the first condition, the second '#' of "#one#two" and the one in "\#not" fail the other.
// Letters outside ASCII count as letters, as in "#Grüße". Other reserved characters are escaped
// even inside a tag, so "#my_tag" keeps its '#' but gets a backslash before the underscore.
TEST(LinkedInLittleText, ReservedCharactersAreEscapedButHashtagsAreNot)
{
    // Backslashes are doubled once more by the C++ literals: the expected text for "\#not" is two
    // backslashes for the original one, then a third that escapes the '#'.
    const QList<std::pair<QString, QString>> cases = {
        { QStringLiteral("Ship it #AI"), QStringLiteral("Ship it #AI") },
        { QString::fromUtf8("#Grüße aus Köln"), QString::fromUtf8("#Grüße aus Köln") },
        { QStringLiteral("I write C#"), QStringLiteral("I write C\\#") },
        { QStringLiteral("thanks @dana"), QStringLiteral("thanks \\@dana") },
        { QStringLiteral("(x) [y] {z} <w>"), QStringLiteral("\\(x\\) \\[y\\] \\{z\\} \\<w\\>") },
        { QStringLiteral("#my_tag"), QStringLiteral("#my\\_tag") },
        { QStringLiteral("a|b*c~d\\e"), QStringLiteral("a\\|b\\*c\\~d\\\\e") },
        { QStringLiteral("end #"), QStringLiteral("end \\#") },
        { QStringLiteral("# space"), QStringLiteral("\\# space") },
        { QStringLiteral("\\#not"), QStringLiteral("\\\\\\#not") },
        { QStringLiteral("#one#two"), QStringLiteral("#one\\#two") },
        { QString(), QString() },
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(LittleText::escape(text), escaped) << text.toStdString();
}

// Adds a context and a LinkedInApi to the LinkedIn fixture, so that tests can call the upload
// methods directly and not through the adapter.
class LinkedInApiTest : public testing::LinkedInTest {
protected:
    // Takes the item by value because a coroutine's parameters live in its frame: the attachment
    // then stays valid across suspensions even when the caller passed a temporary. The LinkedInApi
    // is a reference and has to outlive the task, which holds as long as the task is run before
    // TearDown.
    QCoro::Task<QString> video(LinkedInApi& linkedIn, MediaAttachment item)
    {
        co_return co_await linkedIn.uploadVideo(std::move(item), QStringLiteral("urn:li:person:782bbtaQ"));
    }
    std::shared_ptr<AdapterContext> context;
    std::unique_ptr<LinkedInApi> api;
    void SetUp() override
    {
        // The base comes first here and last in TearDown, since the context, the hosts and the
        // clock used below belong to the base fixture.
        LinkedInTest::SetUp();
        context = makeContext();
        // The token and the version given here are the ones the upload test looks for in the
        // authorization and linkedin-version headers.
        api = std::make_unique<LinkedInApi>(
            *context, adapter->hosts(), QStringLiteral("li-access-1"), QStringLiteral("202609"), time.delay());
    }
    void TearDown() override
    {
        // The api was built on *context, so it goes before the context does.
        api.reset();
        context.reset();
        LinkedInTest::TearDown();
    }
};

TEST_F(LinkedInApiTest, AVideoGoesUpInThePartsLinkedInAsksForAndIsFinalizedWithTheirETags)
{
    // A different letter for each part makes a shifted range or swapped parts visible in the
    // bodies compared below.
    const QByteArray bytes = QByteArray(100, 'a') + QByteArray(100, 'b') + QByteArray(50, 'c');
    files[QStringLiteral("/media/v1")] = bytes;
    // Byte ranges include their last byte, so 0-99, 100-199 and 200-249 cover 100 + 100 + 50 = 250
    // bytes. The ETags come quoted, bare and quoted with spaces around them; the finalize request
    // must carry all three without quotes or spaces. The statuses are answered in turn, and
    // AVAILABLE ends the checks.
    fake.acceptsVideo({ { 0, 99 }, { 100, 199 }, { 200, 249 } }, { "\"etag-1\"", "etag-2", " \"etag-3\" " },
        { "PROCESSING", "PROCESSING", "AVAILABLE" });
    MediaAttachment item = media(QStringLiteral("v1"), QStringLiteral("video/mp4"), bytes.size());
    context->uploading(item, QStringLiteral("Uploading video"));

    EXPECT_EQ(run(video(*api, item)), QString::fromLatin1(FakeLinkedInServer::videoUrn));

    const auto init = fake.requestsTo("POST", "/rest/videos");
    // Both POSTs share this path and differ only in the action in the query: the first
    // initializes, the second finalizes. The assertion stops the test here because both entries
    // are indexed below.
    ASSERT_EQ(init.size(), 2);
    EXPECT_EQ(init[0].target, "/rest/videos?action=initializeUpload");
    // Compared as text, so the order of the keys and the lack of spaces count too.
    EXPECT_EQ(init[0].body,
        R"({"initializeUploadRequest":{"owner":"urn:li:person:782bbtaQ","fileSizeBytes":250,"uploadCaptions":false,)"
        R"("uploadThumbnail":false}})");
    for (const auto& r : init) {
        EXPECT_EQ(r.header("authorization"), "Bearer li-access-1");
        EXPECT_EQ(r.header("linkedin-version"), "202609");
        EXPECT_EQ(r.header("x-restli-protocol-version"), "2.0.0");
    }
    // Each part carries its bytes and nothing of the REST headers.
    const QList<QByteArray> parts = { QByteArray(100, 'a'), QByteArray(100, 'b'), QByteArray(50, 'c') };
    for (int i = 0; i < 3; ++i) {
        // Upload addresses are numbered from 1, while the expected parts are indexed from 0.
        const auto put = fake.requestsTo("PUT", "/upload/video/" + QByteArray::number(i + 1));
        ASSERT_EQ(put.size(), 1);
        EXPECT_EQ(put[0].body, parts[i]);
        EXPECT_EQ(put[0].header("content-type"), "application/octet-stream");
        EXPECT_FALSE(put[0].headers.contains("authorization"));
        EXPECT_FALSE(put[0].headers.contains("linkedin-version"));
    }
    EXPECT_EQ(init[1].target, "/rest/videos?action=finalizeUpload");
    // The part ids must stand in the order of the parts, and the upload token from the first
    // answer has to be handed back.
    EXPECT_EQ(init[1].body,
        R"({"finalizeUploadRequest":{"video":"urn:li:video:C5F10AQGKQg_6y2a4sQ","uploadToken":"token-1",)"
        R"("uploadedPartIds":["etag-1","etag-2","etag-3"]}})");
    // Three checks, two pauses of five seconds between them.
    EXPECT_EQ(fake.count("GET", "/rest/videos/urn%3Ali%3Avideo%3AC5F10AQGKQg_6y2a4sQ"), 3);
    EXPECT_EQ(context->waitPolls(), 2);
    // One label can come with many progress events, so the list keeps the first of each.
    QStringList labels;
    for (const ProgressEvent& e : events)
        if (!labels.contains(e.label))
            labels << e.label;
    EXPECT_TRUE(labels.contains(u"Uploading video part 1 of 3"));
    EXPECT_TRUE(labels.contains(u"Uploading video part 3 of 3"));
    EXPECT_TRUE(labels.contains(u"Waiting for LinkedIn to process the video"));
    // The progress runs once across the whole file, not once per part.
    QList<qint64> positions;
    // Some events carry no position and are skipped. For the rest the total has to be the size of
    // the whole file, not that of the part being sent.
    for (const ProgressEvent& e : events)
        if (e.position) {
            EXPECT_EQ(e.slotTotal, 250);
            positions << *e.position;
        }
    ASSERT_FALSE(positions.isEmpty());
    // Equal neighbours are allowed; a step back is not, and that is what a count restarting at a
    // new part would show.
    EXPECT_TRUE(std::is_sorted(positions.cbegin(), positions.cend()));
    EXPECT_EQ(positions.last(), 250);
    // The largest part has 100 bytes, so a position above 100 can only come from adding the
    // earlier parts.
    EXPECT_GT(std::count_if(positions.cbegin(), positions.cend(), [](qint64 p) { return p > 100; }), 0);
}

TEST_F(LinkedInApiTest, OneInstructionShowsNoPartTextAndAStillProcessingVideoIsPostedAnyway)
{
    // A single range covers the 80,000 bytes, since 79,999 is the last byte and not the length.
    // The one status given is answered again at each check, so the video stays in processing until
    // the checks run out.
    fake.acceptsVideo({ { 0, 79'999 } }, { "e1" }, { "PROCESSING" });
    MediaAttachment item = media(QStringLiteral("v1"), QStringLiteral("video/mp4"), 80'000);
    EXPECT_EQ(run(video(*api, item)), QString::fromLatin1(FakeLinkedInServer::videoUrn));
    EXPECT_EQ(fake.count("GET", "/rest/videos/urn%3Ali%3Avideo%3AC5F10AQGKQg_6y2a4sQ"), 36);
    for (const ProgressEvent& e : events)
        EXPECT_FALSE(e.label.startsWith(u"Uploading video part"));
    // The whole list of warnings is compared, so a second warning would fail the test as well.
    EXPECT_EQ(logLines(LogLevel::warn),
        QStringList { QStringLiteral("Video urn:li:video:C5F10AQGKQg_6y2a4sQ still processing after 36 checks; posting "
                                     "anyway") });
}

TEST_F(LinkedInApiTest, TheVideoChecksEndOnAFailedCheckOrAFailedProcessing)
{
    // Encodes the colons of the URN as %3A, because the URN is one segment of the path.
    const QByteArray status
        = "/rest/videos/" + QUrl::toPercentEncoding(QString::fromLatin1(FakeLinkedInServer::videoUrn));
    MediaAttachment item = media(QStringLiteral("v1"), QStringLiteral("video/mp4"), 80'000);

    // A check answering 500 ends the wait at once: the post goes ahead.
    fake.acceptsVideo({ { 0, 79'999 } }, { "e1" });
    // Replaces the status answers that acceptsVideo set up, so it has to come after that call. The
    // other upload routes stay as they are and serve the two later uploads in this test as well.
    fake.on("GET", status, { fake.error(QStringLiteral("internal-server-error"), 500) });
    EXPECT_EQ(run(video(*api, item)), QString::fromLatin1(FakeLinkedInServer::videoUrn));
    // Has to be counted before the next uploads, which add their own checks to the same route.
    EXPECT_EQ(fake.count("GET", status), 1);
    EXPECT_TRUE(logLines(LogLevel::debug).contains(u"Video status check returned HTTP 500; continuing without it"));

    // A 401 is the sign-in's end.
    fake.on("GET", status, { fake.error(QStringLiteral("unauthorized"), 401) });
    auto e = failure<AdapterException>(video(*api, item)).error();
    EXPECT_EQ(e.kind, PublishErrorKind::auth);

    // LinkedIn gave up on the file: the reason is shown.
    fake.on("GET", status,
        { fake.fixture(QStringLiteral("videos-api_get-video.json"), 200,
            { { "video", FakeLinkedInServer::videoUrn }, { "status", "PROCESSING_FAILED" },
                { "more", R"(, "processingFailureReason": "UNSUPPORTED_CODEC")" } }) });
    e = failure<AdapterException>(video(*api, item)).error();
    EXPECT_EQ(e.kind, PublishErrorKind::validation);
    EXPECT_FALSE(e.retryable);
    EXPECT_EQ(e.message, u"LinkedIn could not process the video (UNSUPPORTED_CODEC)");
}

TEST_F(LinkedInApiTest, MissingAnswersStopTheUploadWithWhatWasMissing)
{
    MediaAttachment item = media(QStringLiteral("v1"), QStringLiteral("video/mp4"), 200);

    // The second part comes back without an ETag: nothing is finalized.
    fake.acceptsVideo({ { 0, 99 }, { 100, 199 } }, { "e1", "" });
    auto e = failure<AdapterException>(video(*api, item)).error();
    EXPECT_EQ(e.kind, PublishErrorKind::platform);
    EXPECT_EQ(e.message, u"LinkedIn did not acknowledge video part 2 (no ETag)");
    // The one POST is the initialize request; a finalize request would go to the same path and
    // make it two.
    EXPECT_EQ(fake.count("POST", "/rest/videos"), 1);

    // The answer names a video but gives no upload instructions. The body is kept as raw, so the
    // error shows what came back.
    fake.on("POST", "/rest/videos", { FakeLinkedInServer::json(200, R"({"value":{"video":"urn:li:video:1"}})") });
    e = failure<AdapterException>(video(*api, item)).error();
    EXPECT_EQ(e.message, u"LinkedIn returned no video upload instructions");
    EXPECT_EQ(e.raw, u"{\"value\":{\"video\":\"urn:li:video:1\"}}");

    fake.on("POST", "/rest/images", { FakeLinkedInServer::json(200, R"({"value":{}})") });
    e = failure<AdapterException>(api->uploadImage(media(QStringLiteral("p1")), QStringLiteral("urn:li:person:1")))
            .error();
    EXPECT_EQ(e.message, u"LinkedIn returned no image upload URL");

    // A created post without an id in the header or the body.
    fake.on("POST", "/rest/posts", { FakeLinkedInServer::json(201, "{}") });
    e = failure<AdapterException>(api->createPost(Json::object())).error();
    EXPECT_EQ(e.message, u"LinkedIn accepted the post but did not return its id (HTTP 201)");
    EXPECT_EQ(e.statusCode, 201);
    // With the id in the body alone, the post counts as created and that id is returned.
    fake.on("POST", "/rest/posts", { FakeLinkedInServer::json(201, R"({"id":"urn:li:share:9"})") });
    EXPECT_EQ(run(api->createPost(Json::object())), u"urn:li:share:9");
}

// Both upload paths check where an address leads before they use it: uploadImage its single
// address, uploadVideo the addresses of all parts. The message names the host that was refused.
TEST_F(LinkedInApiTest, UploadAddressesOutsideLinkedInsSecureHostsAreRefusedBeforeAnyByteGoesUp)
{
    files[QStringLiteral("/media/v1")] = QByteArray(200, 'v');
    // The rows vary one thing at a time: a foreign host, LinkedIn's host without https, a foreign
    // domain that merely begins with linkedin.com, a loopback port other than the fake's, a scheme
    // other than http, and no address at all.
    const struct Case {
        QByteArray address;
        const char16_t* host;
    } cases[] = {
        { "https://uploads.evil.example/up", u"uploads.evil.example" },
        { "http://www.linkedin.com/dms-uploads/1", u"www.linkedin.com" },
        { "https://linkedin.com.evil.example/up", u"linkedin.com.evil.example" },
        { "http://127.0.0.1:1/up", u"127.0.0.1" },
        { "ftp://127.0.0.1/up", u"127.0.0.1" },
        { "", u"no host" },
    };
    for (const Case& c : cases) {
        fake.on("POST", "/rest/images",
            { FakeLinkedInServer::json(
                200, R"({"value":{"uploadUrl":")" + c.address + R"(","image":"urn:li:image:1"}})") });
        auto e = failure<AdapterException>(
            api->uploadImage(media(QStringLiteral("p1")), QStringLiteral("urn:li:person:1")))
                     .error();
        EXPECT_EQ(e.kind, PublishErrorKind::platform);
        // An empty address counts as missing for an image. For a video part it goes through the
        // host check and is refused with "no host", as the second half of the loop expects.
        if (c.address.isEmpty())
            EXPECT_EQ(e.message, QStringLiteral("LinkedIn returned no image upload URL"));
        else
            EXPECT_EQ(e.message,
                QStringLiteral("LinkedIn named an image upload address outside its own secure addresses (")
                    + QString::fromUtf16(c.host) + QStringLiteral("), so PELMORA did not send your sign-in there."))
                << c.address.toStdString();

        // One good part first: no part goes up when any address is foreign.
        fake.on("POST", "/rest/videos",
            { FakeLinkedInServer::json(200,
                R"({"value":{"video":"urn:li:video:1","uploadToken":"","uploadInstructions":[{"uploadUrl":")"
                    + fake.base().toUtf8() + R"(/upload/video/1","firstByte":0,"lastByte":99},{"uploadUrl":")"
                    + c.address + R"(","firstByte":100,"lastByte":199}]}})") });
        e = failure<AdapterException>(video(*api, media(QStringLiteral("v1"), QStringLiteral("video/mp4"), 200)))
                .error();
        EXPECT_EQ(e.message,
            QStringLiteral("LinkedIn named a video upload address outside its own secure addresses (")
                + QString::fromUtf16(c.host) + QStringLiteral("), so PELMORA did not send your sign-in there."))
            << c.address.toStdString();
    }
    // Counted after the loop, so it covers every row: checking addresses one by one while
    // uploading would have sent the first part before reaching the second address.
    EXPECT_EQ(fake.count("PUT", "/upload/video/1"), 0);
}

TEST(LinkedInOwnHosts, OnlyLinkedInsHttpsHostsOrTheApiItselfGetTheToken)
{
    const QUrl api(QStringLiteral("https://api.linkedin.com"));
    const QStringList own { QStringLiteral("linkedin.com") };
    const QList<std::pair<const char*, bool>> cases = {
        { "https://www.linkedin.com/dms-uploads/x", true },
        { "https://api.linkedin.com/mediaUpload/x", true },
        { "https://LINKEDIN.com/x", true },
        { "http://www.linkedin.com/x", false },
        { "https://linkedin.com.evil.example/x", false },
        { "https://evillinkedin.com/x", false },
        { "https://user@www.linkedin.com/x", false },
        { "https://127.0.0.1/x", false },
        { "wss://www.linkedin.com/x", false },
    };
    for (const auto& [address, allowed] : cases)
        EXPECT_EQ(isNetworksOwnAddress(QUrl(QString::fromLatin1(address)), api, own), allowed) << address;
    // In tests the network answers on loopback: its own origin, or https on any loopback host.
    const QUrl local(QStringLiteral("http://127.0.0.1:4000"));
    EXPECT_TRUE(isNetworksOwnAddress(QUrl(QStringLiteral("http://127.0.0.1:4000/up")), local, own));
    EXPECT_TRUE(isNetworksOwnAddress(QUrl(QStringLiteral("https://localhost:4001/up")), local, own));
    EXPECT_FALSE(isNetworksOwnAddress(QUrl(QStringLiteral("http://127.0.0.1:4001/up")), local, own));
    EXPECT_FALSE(isNetworksOwnAddress(QUrl(QStringLiteral("https://www.linkedin.com/up")), local, own));
}

} // namespace
} // namespace pelmora
