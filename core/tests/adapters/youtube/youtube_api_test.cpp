// Google's error answers as the YouTube adapter words them, the quota's wait until midnight Pacific time
// around both daylight-saving changes of 2026 (checked against the zone database through QTimeZone and
// by hand), and the small readers of the upload.

#include "../recorded_answer.h"
#include "adapters/youtube/youtube_api.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;
using K = PublishErrorKind;

// Turns a status, a body and optional headers into an answer from the upload address, so the tests
// need no server.
const AnswersAt answerOfCase { QUrl(QStringLiteral("https://www.googleapis.com/upload/youtube/v3/videos")) };

// Builds the error envelope of the Data API, with the reason inside the first entry of "errors".
// Both strings are pasted in unescaped, so they must not contain quotes or backslashes.
QByteArray google(int status, const char* reason, const char* message = "Something")
{
    return QByteArray(R"({"error": {"code": )") + QByteArray::number(status) + R"(, "message": ")" + message
        + R"(", "errors": [{"reason": ")" + reason + R"(", "domain": "youtube.video"}]}})";
}

TEST(YouTubeErrorsTest, GoogleAnswersMapToOneKindAndSentenceEach)
{
    // 06:59 UTC in June is 23:59 Pacific daylight time, one minute before the quota resets. That
    // is where the 1min in the first row comes from.
    const DateTime now = DateTime::utc(2026, 6, 15, 6, 59);
    const QString upload = QStringLiteral("YouTube video upload");
    // The reason inside the body takes precedence over the status: authError on a 400 is a sign-in
    // problem, and the 403 rows end in four different kinds depending on their reason. Where the
    // body gives no known reason the status decides, as with 429, 401 and 503. The fallback
    // sentence names the action and then "reason: message", or the HTTP status when the body
    // offers neither. The OAuth form, where "error" is a plain string, is read into the same two
    // parts.
    const std::vector<RefusalCase> cases = {
        { "daily quota on a 403", 403, google(403, "quotaExceeded"), {}, K::quota, true,
            QStringLiteral("Your Google Cloud project used up today's YouTube API quota; it resets at midnight Pacific "
                           "time"),
            1min },
        { "rate limit by reason", 403, google(403, "userRateLimitExceeded"), {}, K::quota, true,
            QStringLiteral("YouTube is rate limiting this project (YouTube video upload)"), 60s },
        { "rate limit by status", 429, "{}", {}, K::quota, true,
            QStringLiteral("YouTube is rate limiting this project (YouTube video upload)"), 60s },
        { "upload limit of the channel", 400, google(400, "uploadLimitExceeded"), {}, K::quota, true,
            QStringLiteral("This YouTube channel has reached its upload limit for now; try again later") },
        { "no channel", 401, google(401, "youtubeSignupRequired"), {}, K::configuration, false,
            QStringLiteral("This Google account has no YouTube channel yet. Create one at "
                           "https://www.youtube.com/create_channel and try again.") },
        { "API not enabled", 403, google(403, "accessNotConfigured"), {}, K::configuration, false,
            QStringLiteral("The YouTube Data API v3 is not enabled in your Google Cloud project. Enable it under APIs "
                           "& Services > Library and try again.") },
        { "a channel without the upload permission", 403, google(403, "insufficientPermissions"), {}, K::auth, false,
            QStringLiteral("YouTube video upload: Google did not grant PELMORA the YouTube permission this needs; "
                           "reconnect and tick every YouTube box"),
            std::nullopt, true },
        { "authError on a 400 is a sign-in problem", 400, google(400, "authError"), {}, K::auth, false,
            QStringLiteral("Your YouTube sign-in is no longer valid; reconnect the account") },
        { "a plain 401", 401, "not json", {}, K::auth, false,
            QStringLiteral("Your YouTube sign-in is no longer valid; reconnect the account") },
        { "an invalid title", 400, google(400, "invalidTitle", "The title is invalid"), {}, K::validation, false,
            QStringLiteral("YouTube video upload failed (invalidTitle: The title is invalid)") },
        { "a server error with a wait", 503, "<html>busy</html>", {}, K::network, true,
            QStringLiteral("YouTube video upload failed (HTTP 503)"), 30s },
        { "another 403", 403, google(403, "forbidden", "Forbidden"), {}, K::platform, false,
            QStringLiteral("YouTube video upload failed (forbidden: Forbidden)") },
        { "a status the table leaves to the HTTP layer", 409, "{}", {}, K::platform, false,
            QStringLiteral("YouTube video upload failed (HTTP 409)") },
        { "the OAuth form of an error", 400, R"({"error": "invalid_grant", "error_description": "Bad Request"})", {},
            K::validation, false, QStringLiteral("YouTube video upload failed (invalid_grant: Bad Request)") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QMap<QString, QString> headers;
        // Only the 503 row carries this header, and its expected 30s wait is read from it. The 60s
        // of the rate-limit rows therefore come from the mapping itself.
        if (c.status == 503)
            headers.insert(QStringLiteral("retry-after"), QStringLiteral("30"));
        const PublishError e = mapYouTubeError(answerOfCase(c.status, c.body, headers), upload, now);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.retryable, c.retryable);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.retryAfter, c.wait);
        // The flag is optional in the error, and an unset one counts as false. Only the missing
        // upload permission sets it, which separates that case from a sign-in that merely expired.
        EXPECT_EQ(e.notAllowed.value_or(false), c.notAllowed);
        EXPECT_EQ(e.statusCode, c.status);
        // The raw answer is kept for every row, even when the body is just "{}" or not JSON.
        EXPECT_TRUE(e.raw.has_value());
    }
}

TEST(YouTubeErrorsTest, ALongBodyIsKeptCutAndTheReasonFallsBackToTheStatusText)
{
    // There is no "errors" list here, so the reason has to come from "status". The 700 letters
    // push the body past the length that is kept.
    const QByteArray longBody
        = R"({"error": {"status": "PERMISSION_DENIED", "message": ")" + QByteArray(700, 'a') + R"("}})";
    const PublishError e
        = mapYouTubeError(answerOfCase(403, longBody), QStringLiteral("YouTube"), DateTime::utc(2026, 1, 1));
    EXPECT_TRUE(e.message.startsWith(u"YouTube failed (PERMISSION_DENIED: aaa"));
    ASSERT_TRUE(e.raw);
    // 600 characters of the body plus the ellipsis, which is a single UTF-16 unit.
    EXPECT_EQ(e.raw->size(), 601);
    EXPECT_TRUE(e.raw->endsWith(u"…"));
}

// One instant in UTC and the time left from it until the next midnight on the Pacific clock.
struct MidnightCase {
    const char* name;
    DateTime now;
    std::chrono::milliseconds wait;
};

TEST(YouTubeQuotaTest, TheQuotaWaitEndsAtTheNextPacificMidnightAcrossBothChangesOf2026)
{
    // Midnight falls at 08:00 UTC in winter and 07:00 UTC in summer, and the offset that counts is
    // the one in force at the coming midnight, not the current one. From 09:30 UTC on 8 March
    // (01:30 PST) the target is 07:00 UTC on the 9th, so 21h 30min remain. From 08:00 UTC on 1
    // November (01:00 PDT) the target is 08:00 UTC the next day, so 24h remain although an hour of
    // that day has passed.
    const std::vector<MidnightCase> cases = {
        // 8 March 2026: 02:00 PST becomes 03:00 PDT (10:00 UTC); that day has 23 hours.
        { "the evening before spring forward", DateTime::utc(2026, 3, 8, 7, 30), 30min },
        { "midnight of the short day", DateTime::utc(2026, 3, 8, 8, 0), 23h },
        { "the morning of spring forward", DateTime::utc(2026, 3, 8, 9, 30), 21h + 30min },
        { "just after the change", DateTime::utc(2026, 3, 8, 10, 0), 21h },
        // 1 November 2026: 02:00 PDT becomes 01:00 PST (09:00 UTC); that day has 25 hours.
        { "the evening before fall back", DateTime::utc(2026, 11, 1, 6, 30), 30min },
        { "the first 01:00 of the long day", DateTime::utc(2026, 11, 1, 8, 0), 24h },
        { "the second 01:00 of the long day", DateTime::utc(2026, 11, 1, 9, 0), 23h },
        { "a summer midnight", DateTime::utc(2026, 6, 15, 7, 0), 24h },
        { "a minute before it", DateTime::utc(2026, 6, 15, 6, 59), 1min },
        { "a winter day rolling into a new year", DateTime::utc(2027, 1, 1, 7, 59, 30), 30s },
    };
    // A second source for the same answer: the expected waits are worked out by hand, while this
    // zone comes from the time zone database.
    const QTimeZone pacific(QByteArrayLiteral("America/Los_Angeles"));
    // Without zone data the conversions below would mean nothing, so the test stops here.
    ASSERT_TRUE(pacific.isValid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto wait = untilPacificMidnight(c.now);
        EXPECT_EQ(wait, c.wait);
        // The moment it ends is a midnight on the Pacific wall clock.
        const QDateTime end = c.now.add(wait).toQDateTime().toTimeZone(pacific);
        EXPECT_EQ(end.time(), QTime(0, 0));
        // At midnight itself the wait is the whole coming day and not zero; a zero wait would
        // allow a retry at once. The upper bound is the length of the longest day, the one on
        // which the clocks go back.
        EXPECT_GT(wait.count(), 0);
        EXPECT_LE(wait, 25h);
    }
}

TEST(YouTubeQuotaTest, AQuotaRefusalOnTheMorningOfSpringForwardWaitsUntilTheResetAfterTheChange)
{
    // Runs the same calculation through the error mapping. Keeping the winter offset of 09:30 UTC
    // for the coming midnight would give 22h 30min, an hour too long.
    const PublishError e = mapYouTubeError(answerOfCase(403, google(403, "quotaExceeded")),
        QStringLiteral("YouTube upload start"), DateTime::utc(2026, 3, 8, 9, 30));
    EXPECT_EQ(e.kind, K::quota);
    EXPECT_TRUE(e.retryable);
    EXPECT_EQ(e.retryAfter, 21h + 30min);
}

TEST(YouTubeReadersTest, RangesScopesAndReasonsReadAsTheUploadNeeds)
{
    // The header names the last byte received, counted from zero, so the offset to continue from
    // is one more: 0-1048575 gives 1048576, and 0-0 means that one byte has arrived.
    EXPECT_EQ(parseUploadedOffset(QStringLiteral("bytes=0-1048575")), 1048576);
    EXPECT_EQ(parseUploadedOffset(QStringLiteral("bytes=0-0")), 1);
    // A missing header, one without the "bytes=" unit and a number too large to hold all read as
    // 0, so the upload starts again from the first byte and never skips data.
    EXPECT_EQ(parseUploadedOffset(std::nullopt), 0);
    EXPECT_EQ(parseUploadedOffset(QStringLiteral("0-99")), 0);
    EXPECT_EQ(parseUploadedOffset(QStringLiteral("bytes=0-99999999999999999999999")), 0);

    // Scopes are separated by spaces and must be compared whole. The full youtube scope is also
    // the beginning of youtube.upload and youtube.readonly, so a plain substring search would let
    // an account delete with those two alone.
    EXPECT_TRUE(scopesAllowDelete(QStringLiteral("https://www.googleapis.com/auth/youtube.upload "
                                                 "https://www.googleapis.com/auth/youtube.force-ssl")));
    EXPECT_FALSE(scopesAllowDelete(QStringLiteral("https://www.googleapis.com/auth/youtube.upload "
                                                  "https://www.googleapis.com/auth/youtube.readonly")));
    EXPECT_TRUE(scopesAllowDelete(QStringLiteral("https://www.googleapis.com/auth/youtube")));
    EXPECT_FALSE(scopesAllowDelete(QString()));

    // A body that is valid JSON but not an object gives two empty strings instead of an exception.
    EXPECT_EQ(googleErrorReason(answerOfCase(400, "[1, 2]")), (std::pair<QString, QString> {}));
    // The "errors" list is present but empty, which must lead to the status text just as a missing
    // list does.
    EXPECT_EQ(googleErrorReason(answerOfCase(400, R"({"error": {"errors": [], "status": "INVALID_ARGUMENT"}})")).first,
        QStringLiteral("INVALID_ARGUMENT"));
}

TEST(YouTubeReadersTest, TheUploadSessionAddressAsksForResumableUploadsAndOnlyOmitsTheNotification)
{
    // Default hosts, so the addresses below are the ones used outside the tests; a change to them
    // shows up here.
    const YouTubeEndpoints e = YouTubeEndpoints::at(YouTubeHosts {});
    EXPECT_EQ(e.uploadSession(true).toString(),
        QStringLiteral("https://www.googleapis.com/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status"));
    // Only a declined notification is written into the address. When it is wanted the parameter is
    // left out, and YouTube's own default applies.
    EXPECT_EQ(e.uploadSession(false).toString(),
        QStringLiteral("https://www.googleapis.com/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status"
                       "&notifySubscribers=false"));
    EXPECT_EQ(e.token.toString(), QStringLiteral("https://oauth2.googleapis.com/token"));
    EXPECT_EQ(e.authorize.toString(), QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"));
    EXPECT_EQ(e.video(QStringLiteral("abc")).toString(),
        QStringLiteral("https://www.googleapis.com/youtube/v3/videos?id=abc"));
}

} // namespace
} // namespace pelmora::testing
