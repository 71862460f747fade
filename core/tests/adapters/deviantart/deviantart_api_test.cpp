// DeviantArt's wire format without a network: its error answers through the error table, its answers read
// leniently, its tags, comments and publish form.

#include "adapters/deviantart/deviantart_adapter.h"
#include "adapters/deviantart/deviantart_api.h"
#include "adapters/deviantart/deviantart_family.h"

#include <gtest/gtest.h>

#include <chrono>

namespace pelmora {
namespace {

using K = PublishErrorKind;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

HttpFailure answerOf(int status, const QByteArray& body, QMap<QString, QString> headers = {})
{
    PelmoraResponse response;
    response.statusCode = status;
    response.bodyBytes = body;
    response.headers = std::move(headers);
    response.uri = QUrl(u"https://www.deviantart.com/api/v1/oauth2/stash/publish"_s);
    return HttpFailure(response);
}

TEST(DeviantArtErrors, EveryRefusalIsWordedByTheTableFirstMatchFirst)
{
    const DateTime now = DateTime::utc(2026, 3, 1, 12);
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        bool publishing;
        K kind;
        QString message;
        bool retryable = false;
        bool notAllowed = false;
        std::optional<std::chrono::milliseconds> wait {};
    };
    const QString up = u"Posting to DeviantArt: "_s;
    const QString pub = u"Publishing on DeviantArt: "_s;
    const Case cases[] = {
        { "an unverified account, by its error", 403, R"({"error":"unverified_account","error_description":"x"})",
            false, K::auth,
            up
                + u"DeviantArt wants you to verify your email address first. Verify it on www.deviantart.com, then try "
                  u"again."_s,
            false, true },
        { "an unverified account, by its words", 400,
            R"({"error":"invalid_request","error_description":"Account is unverified_account"})", true, K::auth,
            pub
                + u"DeviantArt wants you to verify your email address first. Verify it on www.deviantart.com, then "
                  u"try again."_s,
            false, true },
        { "a 401", 401, R"({"error":"invalid_token","error_description":"Expired oAuth2 user token."})", false, K::auth,
            up + u"DeviantArt refused the sign-in (Expired oAuth2 user token.). Reconnect DeviantArt in Accounts."_s },
        { "an invalid token answered 400", 400, R"({"error":"invalid_token"})", false, K::auth,
            up + u"DeviantArt refused the sign-in (invalid_token). Reconnect DeviantArt in Accounts."_s },
        { "a scope not granted", 403, R"({"error":"insufficient_scope","error_description":"Missing scope publish."})",
            true, K::auth,
            pub
                + u"DeviantArt says PELMORA may not post for you (Missing scope publish.). Reconnect DeviantArt and "
                  u"allow every permission."_s,
            false, true },
        { "another 403 keeps the base mapping", 403, R"({"error":"forbidden","error_description":"Nope."})", false,
            K::auth, up + u"Nope."_s, false, true },
        { "a rate limit with its wait", 429, R"({"error":"rate_limited"})", false, K::quota,
            up + u"DeviantArt is rate limiting requests; PELMORA tries again later"_s, true, false, 30'000ms },
        { "code 9 while publishing", 400,
            R"({"error":"invalid_request","error_description":"Already published.","error_code":9})", true,
            K::validation, pub + u"this Sta.sh item is already published"_s },
        { "code 9 sent as text", 400, R"({"error":"invalid_request","error_description":"x","error_code":"9"})", true,
            K::validation, pub + u"this Sta.sh item is already published"_s },
        { "code 9 from the upload step", 400,
            R"({"error":"invalid_request","error_description":"Already published.","error_code":9})", false,
            K::validation, up + u"Already published."_s },
        { "code 2 names the detail", 400,
            R"({"error":"invalid_request","error_description":"Bad category.","error_code":2})", true, K::validation,
            pub + u"DeviantArt did not accept the category (Bad category.)"_s },
        { "code 0 names the policy", 400, R"({"error":"invalid_request","error_code":0})", true, K::validation,
            pub + u"you have to accept DeviantArt's submission policy first (submit once on www.deviantart.com)"_s },
        { "an unknown code falls through to the status", 400,
            R"({"error":"invalid_request","error_description":"Odd.","error_code":77})", true, K::validation,
            pub + u"Odd."_s },
        { "a full Sta.sh", 400,
            R"({"error":"invalid_request","error_description":"Not enough space in your Sta.sh for this file."})",
            false, K::quota,
            up
                + u"your Sta.sh is full (Not enough space in your Sta.sh for this file.). Make room in it on "
                  u"www.deviantart.com/stash, then retry"_s },
        { "a server failure with its wait", 503, R"({"error":"server_error"})", false, K::network,
            up + u"DeviantArt had a problem (server_error); PELMORA tries again later"_s, true, false, 30'000ms },
        { "a page that is no JSON", 502, "<html>Bad gateway</html>", false, K::network,
            up + u"DeviantArt had a problem (HTTP 502); PELMORA tries again later"_s, true },
        { "anything else keeps the base's kind", 404, R"({"error":"not_found","error_description":"  Gone.  "})", false,
            K::platform, up + u"Gone."_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMap<QString, QString> headers;
        if (c.wait)
            headers.insert(u"retry-after"_s, u"30"_s);
        const PublishError e = DeviantArtApi::mapFailure(answerOf(c.status, c.body, headers),
            c.publishing ? u"Publishing on DeviantArt"_s : u"Posting to DeviantArt"_s, now, c.publishing);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.retryable, c.retryable);
        EXPECT_EQ(e.notAllowed.value_or(false), c.notAllowed);
        EXPECT_EQ(e.statusCode, c.status);
        EXPECT_EQ(e.retryAfter, c.wait);
        EXPECT_TRUE(e.raw.has_value());
    }
}

TEST(DeviantArtAnswers, AreReadLenientlyAndWhatMustBeThereIsChecked)
{
    using namespace DeviantArtAnswers;
    const DeviantArtUser named
        = userFrom(Json::parse(R"({"username":" ink ","userid":1234,"usericon":"https://i/a"})"));
    EXPECT_EQ(named.username, u"ink"_s);
    EXPECT_EQ(named.userId, u"1234"_s);
    EXPECT_EQ(named.avatarUrl, u"https://i/a"_s);
    const DeviantArtUser bare = userFrom(Json::parse(R"({"username":"ink"})"));
    EXPECT_EQ(bare.userId, std::nullopt);
    EXPECT_EQ(userFrom(Json::parse("[1]")).username, QString());

    EXPECT_EQ(itemIdFrom(Json::parse(R"({"itemid":74823517019457})")), u"74823517019457"_s);
    EXPECT_EQ(itemIdFrom(Json::parse(R"({"status":"success"})")), std::nullopt);

    EXPECT_TRUE(deviationFrom(Json::parse(R"({"url":"https://d/x","deviationid":"AB-1"})")));
    EXPECT_FALSE(deviationFrom(Json::parse(R"({"url":"https://d/x"})")));
    EXPECT_FALSE(deviationFrom(Json::parse(R"({"deviationid":"AB-1","url":""})")));
    EXPECT_FALSE(deviationFrom(Json::parse(R"({"deviationid":"AB-1","url":7})")));

    const QList<DeviantArtStashItem> items = stashFrom(Json::parse(
        R"({"entries":[{"itemid":1,"metadata":{"title":"A","creation_time":1772366400}},{"itemid":2,"metadata":null},
            {"metadata":{"title":"no id"}},{"itemid":"3","metadata":{"title":"B"}}]})"));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].itemId, u"1"_s);
    EXPECT_EQ(items[0].created, DateTime::utc(2026, 3, 1, 12));
    EXPECT_EQ(items[1].itemId, u"3"_s);
    EXPECT_EQ(items[1].created, std::nullopt);

    const QList<DeviantArtListedDeviation> listed = galleryFrom(Json::parse(
        R"({"results":[{"deviationid":"X","title":"T","published_time":"1772366400","url":"https://d/x"},{"title":"none"}]})"));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].published, DateTime::utc(2026, 3, 1, 12));
    EXPECT_TRUE(galleryFrom(Json::parse(R"({"results":{}})")).isEmpty());

    EXPECT_EQ(errorText(Json::parse(R"({"error":"e","error_description":"   "})")), u"e"_s);
    EXPECT_EQ(errorText(Json::parse(R"({"error":5})")), std::nullopt);
    EXPECT_EQ(errorCode(Json::parse(R"({"error_code":" 8 "})")), 8);
    EXPECT_EQ(errorCode(Json::parse(R"({"error_code":"eight"})")), std::nullopt);
}

TEST(DeviantArtText, TagsCommentsAndThePublishFormAreWhatDeviantArtTakes)
{
    EXPECT_EQ(deviantArtTag(u"oil-painting!"_s), u"oilpainting"_s);
    EXPECT_EQ(deviantArtTag(u"ölmalerei_2"_s), u"ölmalerei_2"_s);
    EXPECT_EQ(deviantArtTag(u"日本画"_s), u"日本画"_s);
    EXPECT_EQ(deviantArtTags({ u"oil-painting"_s, u"oil painting"_s, u"!!!"_s, u"harbour"_s, u"oilpainting"_s }),
        (QStringList { u"oilpainting"_s, u"harbour"_s }));
    EXPECT_EQ(deviantArtComments(u"Ink & <b>wash</b>\r\nsecond\nthird"_s),
        u"Ink &amp; &lt;b&gt;wash&lt;/b&gt;<br />second<br />third"_s);

    struct Case {
        ArtworkDetails artwork;
        TextPairs form;
    };
    const Case cases[] = {
        { ArtworkDetails {},
            { { u"itemid"_s, u"77"_s }, { u"is_mature"_s, u"false"_s }, { u"is_ai_generated"_s, u"false"_s },
                { u"noai"_s, u"true"_s } } },
        { ArtworkDetails { .maturity = ArtworkMaturity::mature, .aiGenerated = true, .disallowAiTraining = false },
            { { u"itemid"_s, u"77"_s }, { u"is_mature"_s, u"true"_s }, { u"mature_level"_s, u"moderate"_s },
                { u"is_ai_generated"_s, u"true"_s }, { u"noai"_s, u"false"_s } } },
        { ArtworkDetails { .maturity = ArtworkMaturity::adult },
            { { u"itemid"_s, u"77"_s }, { u"is_mature"_s, u"true"_s }, { u"mature_level"_s, u"strict"_s },
                { u"is_ai_generated"_s, u"false"_s }, { u"noai"_s, u"true"_s } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(deviantArtPublishForm(u"77"_s, c.artwork), c.form);

    const SecretMap ended = DeviantArtAdapter::withRefreshEnd({ { u"a"_s, u"b"_s } }, DateTime::utc(2026, 3, 1, 12));
    EXPECT_EQ(ended.value(u"refresh_expires_at"_s), u"2026-05-30T12:00:00.000Z"_s);
    EXPECT_EQ(ended.value(u"refresh_expires_source"_s), u"computed"_s);
    EXPECT_EQ(ended.value(u"a"_s), u"b"_s);
}

} // namespace
} // namespace pelmora
