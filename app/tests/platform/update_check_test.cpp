// The update check's rules: comparing versions, reading "latest.json", the automatic check's delay, and
// reading the feed from a server on 127.0.0.1.
#include "platform/update_check.h"

#include "http/loopback_server.h"
#include "wait_for.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::Behaviour;
using testing::LoopbackServer;
using testing::waitForTask;

const QString digest = u"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"_s;

TEST(UpdateCheckTest, VersionsCompareByTheirLeadingDigitsPartByPart)
{
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    const Case cases[] = {
        { "1.4.10", "1.4.4", 1 },
        { "1.4.4", "1.4.10", -1 },
        { "1.5", "1.5.0", 0 },
        { "1.4.4+12", "1.4.4", 0 },
        { "1.4.4-beta", "1.4.4", 0 },
        { "2.0.0+7", "2.0.0", 0 },
        { "1.5.0+7", "1.4.4", 1 },
        { "1.4.4.0", "1.4.4", 0 },
        { " 2.0 ", "1.9.9", 1 },
        { "x.1", "0.1", 0 },
        { "10", "9.99", 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.result) << c.a << " " << c.b;
}

TEST(UpdateCheckTest, AReleaseIsReadWithItsUsableDownloadsOnly)
{
    const Json feed = Json::parse(R"({
        "version": " 2.0 ",
        "published": "2026-12-01T10:00:00Z",
        "notes": "  Faster.  ",
        "critical": "yes",
        "downloads": {
            "linux": {"url": "https://example.org/p.AppImage", "sha256": "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"},
            "plain": {"url": "http://example.org/p.zip", "sha256": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
            "short": {"url": "https://example.org/p.zip", "sha256": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde"},
            "odd": "https://example.org/p.zip"
        }
    })");
    const LatestRelease release = LatestRelease::fromJson(feed);
    EXPECT_EQ(release.version, u"2.0"_s);
    ASSERT_TRUE(release.published);
    EXPECT_EQ(*release.published, DateTime::utc(2026, 12, 1, 10));
    EXPECT_EQ(release.notes, u"Faster."_s);
    EXPECT_FALSE(release.critical);
    ASSERT_EQ(release.downloads.size(), 1);
    EXPECT_EQ(release.downloads[0].first, u"linux"_s);
    EXPECT_EQ(release.downloads[0].second.sha256, digest);
    EXPECT_TRUE(release.isNewerThan());
    // Its stored form reads back the same.
    EXPECT_EQ(LatestRelease::fromJson(release.toJson()), release);

    struct Bad {
        const char* json;
        const char* message;
    };
    const Bad bad[] = {
        { R"([1])", "latest.json is not an object" },
        { R"({})", "latest.json has no usable version: null" },
        { R"({"version": "v2.0"})", "latest.json has no usable version: v2.0" },
        { R"({"version": 2})", "latest.json has no usable version: 2" },
        { R"({"version": "2..0"})", "latest.json has no usable version: 2..0" },
    };
    for (const Bad& b : bad) {
        try {
            LatestRelease::fromJson(Json::parse(b.json));
            ADD_FAILURE() << b.json;
        } catch (const UpdateFeedException& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(b.message));
        }
    }
    const LatestRelease exact = LatestRelease::fromJson(Json::parse(R"({"version": "1.4.4", "critical": true})"));
    EXPECT_TRUE(exact.critical);
    EXPECT_FALSE(exact.isNewerThan());
    EXPECT_FALSE(LatestRelease::fromJson(Json::parse(R"({"version": "1.4.4.0"})")).isNewerThan());
}

TEST(UpdateCheckTest, TheAutomaticCheckWaitsForADayAfterTheLastOnePlusItsSpread)
{
    const DateTime now = DateTime::utc(2026, 12, 10, 12);
    using std::chrono::hours;
    using std::chrono::seconds;
    struct Case {
        const char* what;
        std::optional<DateTime> last;
        int spread;
        seconds delay;
    };
    const Case cases[] = {
        { "never checked", std::nullopt, 0, seconds(600) },
        { "never checked, most spread", std::nullopt, 6600, seconds(7200) },
        { "30 hours ago", DateTime::utc(2026, 12, 9, 6), 100, seconds(700) },
        { "an hour ago", DateTime::utc(2026, 12, 10, 11), 0, hours(23) + seconds(600) },
        { "an hour ago, most spread", DateTime::utc(2026, 12, 10, 11), 6600, hours(23) + seconds(7200) },
        { "in the future", DateTime::utc(2026, 12, 12, 12), 0, hours(24) + seconds(600) },
        { "spread out of range", std::nullopt, 99999, seconds(7200) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextUpdateDelay(c.last, now, c.spread), c.delay) << c.what;
}

TEST(UpdateCheckTest, OnlyHttpsSitesOrThisComputerServeTheFeed)
{
    EXPECT_TRUE(acceptableUpdateSite(QUrl(u"https://pelmora.app"_s)));
    EXPECT_TRUE(acceptableUpdateSite(QUrl(u"http://127.0.0.1:8080"_s)));
    EXPECT_FALSE(acceptableUpdateSite(QUrl(u"http://pelmora.app"_s)));
    EXPECT_FALSE(acceptableUpdateSite(QUrl(u"ftp://pelmora.app"_s)));
    EXPECT_FALSE(acceptableUpdateSite(QUrl(u"https://user:secret@pelmora.app"_s)));
    EXPECT_FALSE(acceptableUpdateSite(QUrl()));
    EXPECT_EQ(
        updateFeedAddress(QUrl(u"https://pelmora.app/old?x=1"_s)), QUrl(u"https://pelmora.app/pelmora/latest.json"_s));
    EXPECT_EQ(downloadPageAddress(QUrl(u"https://pelmora.app"_s)), QUrl(u"https://pelmora.app/pelmora/"_s));
}

TEST(UpdateCheckTest, TheFeedIsReadFromTheServerWithoutIdentifyingHeaders)
{
    LoopbackServer server;
    server.script({ Behaviour::reply(
        200, R"({"version": "1.5.0", "notes": "New"})", { { "Content-Type", "application/json" } }) });
    const LatestRelease release = waitForTask(fetchLatestRelease(server.url(u"/pelmora/latest.json"_s)));
    EXPECT_EQ(release.version, u"1.5.0"_s);
    EXPECT_EQ(release.notes, u"New"_s);
    ASSERT_EQ(server.requests().size(), 1);
    const testing::ReceivedRequest& request = server.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/pelmora/latest.json");
    EXPECT_EQ(request.header("user-agent"), "PELMORA update check");
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_TRUE(request.header("cookie").isEmpty());
}

TEST(UpdateCheckTest, AFeedThatIsNotAReleaseFailsWithItsReason)
{
    struct Case {
        const char* what;
        Behaviour answer;
        const char* message;
    };
    const QList<Case> cases = {
        { "not found", Behaviour::reply(404, "missing"), "latest.json answered 404" },
        { "too large", Behaviour::reply(200, QByteArray(latestJsonLimit + 1, ' ')), "latest.json is too large" },
        { "a list", Behaviour::reply(200, "[]"), "latest.json is not an object" },
        { "not JSON", Behaviour::reply(200, "<html>"), "latest.json is not an object" },
        { "not UTF-8", Behaviour::reply(200, "{\"version\": \"1.5\", \"notes\": \"\xff\"}"),
            "latest.json is not UTF-8" },
        { "no version", Behaviour::reply(200, R"({"notes": "x"})"), "latest.json has no usable version: null" },
        // Nested far deeper than any feed: refused by the reader instead of overflowing the stack.
        { "deeply nested",
            Behaviour::reply(200, "{\"version\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}"),
            "latest.json is not an object" },
        { "a long version", Behaviour::reply(200, "{\"version\": \"" + QByteArray(5000, 'v') + "\"}"),
            "latest.json has no usable version: vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv…" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server;
        server.script({ c.answer });
        try {
            waitForTask(fetchLatestRelease(server.url(u"/pelmora/latest.json"_s)));
            ADD_FAILURE() << "no failure";
        } catch (const UpdateFeedException& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
    }
}

} // namespace
} // namespace pelmora
