#include "../adapter_fixture.h"
#include "../graph_error_cases.h"
#include "../recorded_answer.h"
#include "adapters/instagram/instagram_adapter.h"
#include "adapters/instagram/instagram_family.h"
#include "model/post_placement.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

const DateTime now = DateTime::utc(2026, 12, 20, 5, 0, 0);

HttpFailure answer(int status, const QByteArray& body, QMap<QString, QString> headers = {})
{
    return HttpFailure(
        testing::answerFrom(QUrl(QStringLiteral("https://graph.instagram.com/v25.0/17841400000000001/media")), status,
            body, std::move(headers)));
}

QByteArray graphError(const QByteArray& fields)
{
    return testing::graphErrorObject("Failed", fields);
}

MediaAttachment photo(const char* id, std::int64_t w, std::int64_t h, const char* type = "image/jpeg")
{
    MediaAttachment m;
    m.id = QString::fromLatin1(id);
    m.path = QStringLiteral("/media/") + m.id;
    m.fileName = m.id + QStringLiteral(".jpg");
    m.mimeType = QString::fromLatin1(type);
    m.sizeBytes = 1000;
    m.width = w;
    m.height = h;
    return m;
}

ConnectedAccount account(PlatformTier tier = PlatformTier::byokApi)
{
    ConnectedAccount a;
    a.id = QStringLiteral("instagram-1");
    a.platformId = QStringLiteral("instagram");
    a.tier = tier;
    a.config = { { "igUserId", "17841400000000001" } };
    return a;
}

QStringList codesOf(const PostVariant& v, PlatformTier tier = PlatformTier::byokApi)
{
    return testing::issueCodes(InstagramAdapter().validate(v, account(tier)));
}

TEST(InstagramErrorTest, MapsCodesAndPublishingSubcodes)
{
    const QList<testing::GraphErrorCase> cases = {
        { 400, R"("code":9004,"error_subcode":2207052)", PublishErrorKind::configuration, false, false,
            QStringLiteral("returns the file itself)") },
        { 400, R"("code":190,"error_subcode":459)", PublishErrorKind::auth, false, false,
            QStringLiteral("Failed (reconnect your Instagram account)") },
        { 400, R"("code":200)", PublishErrorKind::auth, false, true,
            QStringLiteral("(reconnect your Instagram account)") },
        { 400, R"("code":4)", PublishErrorKind::quota, true, false, QStringLiteral("Failed (Instagram rate limit)") },
        { 400, R"("code":"17")", PublishErrorKind::quota, true, false, QStringLiteral("(Instagram rate limit)") },
        { 429, R"("code":32)", PublishErrorKind::quota, true, false, QStringLiteral("(Instagram rate limit)") },
        { 400, R"("code":9007,"error_subcode":2207042)", PublishErrorKind::quota, true, false,
            QStringLiteral("per 24 hours)") },
        { 400, R"("code":100)", PublishErrorKind::validation, false, false, QStringLiteral("Failed") },
        { 500, R"("code":2)", PublishErrorKind::network, true, false, QStringLiteral("Failed") },
    };
    testing::expectGraphErrors(
        cases,
        [](const testing::GraphErrorCase& c) {
            return instagramErrorFrom(
                answer(c.status, graphError(c.fields)), QStringLiteral("creating your photo"), now);
        },
        QStringLiteral("Instagram refused creating your photo: Failed"));
}

TEST(InstagramErrorTest, RateLimitsWaitAsTheHeadersSay)
{
    const QString usage = QStringLiteral(
        R"({"17841400000000001":[{"type":"instagram","estimated_time_to_regain_access":3},{"estimated_time_to_regain_access":12}]})");
    struct Case {
        QByteArray code;
        int status;
        QMap<QString, QString> headers;
        std::optional<std::chrono::milliseconds> wait;
        bool suffix;
    };
    const QList<Case> cases = {
        { "4", 400, { { QStringLiteral("x-business-use-case-usage"), usage } }, 12min, true },
        { "17", 400, { { QStringLiteral("x-business-use-case-usage"), QStringLiteral("{nope") } }, std::nullopt, true },
        { "32", 429, { { QStringLiteral("retry-after"), QStringLiteral("90") } }, 90s, true },
        // A 429 with another code keeps the wait of the status and no rate-limit words.
        { "9", 429, { { QStringLiteral("retry-after"), QStringLiteral("30") } }, 30s, false },
    };
    for (const Case& c : cases) {
        const PublishError e
            = instagramErrorFrom(answer(c.status, graphError(R"("code":)" + c.code), c.headers), std::nullopt, now);
        EXPECT_EQ(e.kind, PublishErrorKind::quota) << c.code.toStdString();
        EXPECT_EQ(e.retryAfter, c.wait) << c.code.toStdString();
        EXPECT_EQ(e.message.endsWith(QStringLiteral(" (Instagram rate limit)")), c.suffix) << c.code.toStdString();
    }
}

TEST(InstagramErrorTest, AFailedContainerNamesItsReason)
{
    const PublishError known = containerStatusError(QStringLiteral("Error: 2207026 unsupported video format"));
    EXPECT_EQ(known.kind, PublishErrorKind::validation);
    EXPECT_EQ(known.message,
        QStringLiteral("Instagram could not process the media: Error: 2207026 unsupported video format"));
    const PublishError other = containerStatusError(QStringLiteral("ERROR"));
    EXPECT_EQ(other.kind, PublishErrorKind::platform);
    EXPECT_EQ(containerStatusError(std::nullopt).message, QStringLiteral("Instagram could not process the media"));
    EXPECT_EQ(InstagramApi::unwrapData(Json::parse(R"({"data":[{"a":1}]})")), Json::parse(R"({"a":1})"));
    EXPECT_EQ(InstagramApi::unwrapData(Json::parse(R"({"data":["x"]})")), Json::parse(R"({"data":["x"]})"));
}

TEST(InstagramRulesTest, FeedPhotosMustFitTheAspectRange)
{
    struct Case {
        std::int64_t w;
        std::int64_t h;
        bool refused;
        bool small;
    };
    const QList<Case> cases = {
        { 1080, 1350, false, false },
        { 1080, 1366, true, false },
        { 1910, 1000, false, false },
        { 1920, 1000, true, false },
        { 300, 300, false, true },
    };
    for (const Case& c : cases) {
        PostVariant v;
        v.media = { photo("p", c.w, c.h) };
        const QStringList codes = codesOf(v);
        EXPECT_EQ(codes.contains(QStringLiteral("instagram.aspect_ratio")), c.refused) << c.w << "x" << c.h;
        EXPECT_EQ(codes.contains(QStringLiteral("instagram.image_small")), c.small) << c.w << "x" << c.h;
        // A story takes any ratio.
        v.extra = extraWithPlacement(Json::object(), PostPlacement::story);
        EXPECT_FALSE(codesOf(v).contains(QStringLiteral("instagram.aspect_ratio")));
    }
    PostVariant tall;
    tall.media = { photo("tall", 1080, 1366) };
    for (const ValidationIssue& i : InstagramAdapter().validate(tall, account())) {
        if (i.code == u"instagram.aspect_ratio") {
            EXPECT_EQ(i.message,
                QStringLiteral("tall.jpg has aspect ratio 0.79:1; Instagram feed photos must be between "
                               "4:5 and 1.91:1"));
        }
    }
    // The photo fit the pipeline crops to before anything is sent.
    const PhotoFit feed = InstagramAdapter().photoFit(account(), tall);
    EXPECT_EQ(feed.minAspect, 0.8);
    EXPECT_EQ(feed.maxAspect, 1.91);
    EXPECT_EQ(feed.maxBytes, 8'388'608);
    EXPECT_TRUE(feed.includesGifs);
    tall.extra = extraWithPlacement(Json::object(), PostPlacement::story);
    EXPECT_FALSE(InstagramAdapter().photoFit(account(), tall).minAspect);
    EXPECT_EQ(InstagramAdapter().photoFit(account(PlatformTier::handoff), tall).label, QStringLiteral("Instagram"));
}

TEST(InstagramRulesTest, ChecksWhatTheApiTakes)
{
    PostVariant none;
    none.text = QStringLiteral("Text alone");
    // Instagram needs a picture: the shared rules refuse a post without one (the composer's text card is the
    // picture such a post gets before it reaches the network).
    EXPECT_TRUE(codesOf(none).contains(QStringLiteral("media.required")));

    PostVariant eleven;
    for (int i = 0; i < 11; ++i)
        eleven.media << photo(QByteArray::number(i).constData(), 1080, 1080);
    EXPECT_TRUE(codesOf(eleven).contains(QStringLiteral("instagram.carousel_too_big")));
    eleven.extra = extraWithPlacement(Json::object(), PostPlacement::story);
    EXPECT_FALSE(codesOf(eleven).contains(QStringLiteral("instagram.carousel_too_big")));

    PostVariant gif;
    gif.media = { photo("g", 500, 500, "image/gif") };
    const QStringList automatic = codesOf(gif);
    EXPECT_TRUE(automatic.contains(QStringLiteral("instagram.gif")));
    EXPECT_FALSE(automatic.contains(QStringLiteral("media.image_type")));
    const QStringList handoff = codesOf(gif, PlatformTier::handoff);
    EXPECT_FALSE(handoff.contains(QStringLiteral("instagram.gif")));
    EXPECT_FALSE(handoff.contains(QStringLiteral("media.image_type")));
    PostVariant webp;
    webp.media = { photo("w", 500, 500, "image/webp") };
    EXPECT_TRUE(codesOf(webp, PlatformTier::handoff).contains(QStringLiteral("media.image_type")));

    PostVariant shortVideo;
    MediaAttachment clip = photo("clip", 1080, 1920, "video/mp4");
    clip.durationMs = 2500;
    shortVideo.media = { clip };
    EXPECT_TRUE(codesOf(shortVideo).contains(QStringLiteral("instagram.video_too_short")));
    EXPECT_TRUE(codesOf(shortVideo, PlatformTier::handoff).contains(QStringLiteral("instagram.video_too_short")));

    PostVariant mentions;
    mentions.media = { photo("p", 1080, 1080) };
    for (int i = 0; i < 21; ++i)
        mentions.text += QStringLiteral(" @user") + QString::number(i);
    mentions.text += QStringLiteral(" mail@example");
    EXPECT_TRUE(codesOf(mentions).contains(QStringLiteral("instagram.too_many_mentions")));
}

TEST(InstagramHandoffTest, TheCaptionWaitsOnTheClipboardExceptForStories)
{
    PostVariant v;
    v.text = QStringLiteral(" Caption ");
    v.media = { photo("p", 1080, 1080) };
    v.extra = extraWithPlacement(Json::object(), PostPlacement::feedAndStory);
    const auto both = InstagramAdapter().buildHandoff(v, account(PlatformTier::handoff));
    EXPECT_EQ(both->copyText, QStringLiteral("Caption"));
    EXPECT_EQ(both->instructions.count(u'\n'), 4);
    EXPECT_TRUE(both->instructions.endsWith(QStringLiteral("share the same file to Instagram once more, pick **Story** "
                                                           "and press **Your story** (one frame per file).")));
    v.extra = extraWithPlacement(Json::object(), PostPlacement::story);
    const auto story = InstagramAdapter().buildHandoff(v, account(PlatformTier::handoff));
    EXPECT_FALSE(story->copyText);
    EXPECT_EQ(story->note,
        QStringLiteral("Instagram takes only the photo or video you upload; nothing else can be prefilled."));
    const HandoffPlan onPhone = handoffPlan(*instagramFamily().handoffRecipe, QStringLiteral("instagram"), v,
        account(PlatformTier::handoff), HandoffDevice::phone);
    EXPECT_EQ(onPhone.note,
        QStringLiteral("Instagram takes the photo or video from the share sheet; nothing else can be prefilled."));
}

} // namespace
} // namespace pelmora
