// The YouTube adapter's posting around the upload, against the fake Data API: the metadata it sends, a
// scheduled video held on YouTube, the status YouTube reports, the thumbnail that never fails a publish,
// taking a held video back, the checks of a post and the hand-off plan.

#include "youtube_fixture.h"

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using namespace youtube_test;
using K = PublishErrorKind;
using YouTubePublishTest = YouTubeTest;

QStringList codesOf(const ValidationIssues& issues)
{
    return issueCodes(issues);
}

TEST_F(YouTubePublishTest, TitlesTagsAndOptionsAreSentAsYouTubeTakesThem)
{
    PostVariant v = videoPost(QStringLiteral("a<b>"));
    v.tags = { QStringLiteral("#cats"), QStringLiteral("Cats"), QStringLiteral("funny cats"), QStringLiteral(" <> ") };
    v.language = QStringLiteral(" de ");
    v.extra = Json { { "categoryId", 27 }, { "madeForKids", true }, { "containsSyntheticMedia", false },
        { "privacyStatus", "unlisted" }, { "notifySubscribers", false } };
    ASSERT_TRUE(publish(v, account()).success);
    const Json m = metadataSent();
    EXPECT_EQ(m["snippet"]["title"], "a‹b›");
    EXPECT_EQ(m["snippet"]["tags"], Json::array({ "cats", "funny cats" }));
    EXPECT_EQ(m["snippet"]["categoryId"], "27");
    EXPECT_EQ(m["snippet"]["defaultLanguage"], "de");
    EXPECT_EQ(m["status"]["privacyStatus"], "unlisted");
    EXPECT_EQ(m["status"]["selfDeclaredMadeForKids"], true);
    EXPECT_EQ(m["status"]["containsSyntheticMedia"], false);
    EXPECT_TRUE(
        fake.requestsTo("POST", "/upload/youtube/v3/videos").first().target.endsWith("&notifySubscribers=false"));
    EXPECT_EQ(YouTubeAdapter::tagsLength(YouTubeAdapter::cleanTags(v.tags)), 17);

    PostVariant long150 = videoPost(QString(150, u'a'));
    EXPECT_EQ(YouTubeAdapter::titleOf(long150), QString(99, u'a') + u'…');
    PostVariant fromText = videoPost(QString());
    fromText.text = QStringLiteral("\n  First line  \nsecond");
    EXPECT_EQ(YouTubeAdapter::titleOf(fromText), QStringLiteral("First line"));
}

TEST_F(YouTubePublishTest, AScheduledPublicVideoIsHeldPrivateUntilItsTimeAndOtherwiseRefused)
{
    PostVariant v = videoPost();
    v.scheduledAt = time.now().add(10min);
    const PublishResult held = publish(v, account());
    ASSERT_TRUE(held.success) << held.error->message.toStdString();
    EXPECT_EQ(held.extras->scheduledFor, v.scheduledAt);
    EXPECT_EQ(held.remoteId, QStringLiteral("session1"));
    EXPECT_EQ(metadataSent()["status"]["privacyStatus"], "private");
    EXPECT_EQ(metadataSent()["status"]["publishAt"], "2026-03-01T12:10:00Z");
    // The private answer is what was asked for: no warning about an audit lock.
    EXPECT_FALSE(
        statuses.contains(QStringLiteral("Uploaded, but YouTube made the video private (unaudited API project)")));

    v.extra = Json { { "privacyStatus", "unlisted" } };
    const PublishResult unlisted = publish(v, account());
    ASSERT_FALSE(unlisted.success);
    EXPECT_EQ(unlisted.error->kind, K::unsupported);
    EXPECT_TRUE(unlisted.error->message.startsWith(u"YouTube's own scheduler can only make a video public"));
    EXPECT_EQ(fake.sessionsOpened(), 1);

    PostVariant past = videoPost();
    past.scheduledAt = time.now().add(-std::chrono::microseconds(10min));
    ASSERT_TRUE(publish(past, account()).success);
    EXPECT_EQ(metadataSent("session2")["status"]["privacyStatus"], "public");
}

TEST_F(YouTubePublishTest, AVideoMadePrivateByYouTubeStillPublishesAndARejectedOneFails)
{
    fake.privacyOverride = "private";
    const PublishResult locked = publish(videoPost(), account());
    ASSERT_TRUE(locked.success);
    EXPECT_TRUE(
        statuses.contains(QStringLiteral("Uploaded, but YouTube made the video private (unaudited API project)")));

    fake.on("PUT", "/upload/youtube/v3/videos",
        { fake.fixture(
            QStringLiteral("videos_insert_rejected.json"), 200, { { "id", "v9" }, { "privacyStatus", "public" } }) });
    const PublishResult rejected = publish(videoPost(), account());
    ASSERT_FALSE(rejected.success);
    EXPECT_EQ(rejected.error->kind, K::validation);
    EXPECT_EQ(rejected.error->message, QStringLiteral("YouTube rejected the video (duplicate)"));
}

TEST_F(YouTubePublishTest, AFinishedUploadWithoutAVideoIdIsAnOutcomeToCheckNotAFailureToRetry)
{
    fake.on("PUT", "/upload/youtube/v3/videos", { FakeYouTube::json(200, R"({"kind": "youtube#video"})") });
    const PublishResult r = publish(videoPost(), account());
    ASSERT_FALSE(r.success);
    EXPECT_TRUE(r.error->outcomeUnknown.value_or(false));
    EXPECT_FALSE(r.error->retryable);
    EXPECT_EQ(r.error->message,
        QStringLiteral("YouTube finished the upload but returned no video id. PELMORA could "
                       "not confirm this. Check YouTube Studio before retrying."));
}

TEST_F(YouTubePublishTest, ARefusedThumbnailIsANoticeOnAPublishedVideo)
{
    QTemporaryDir images;
    const QString thumb = images.filePath(QStringLiteral("t.jpg"));
    files[thumb] = QByteArray(2000, 'j');
    MediaAttachment t = media(QStringLiteral("t"), QStringLiteral("image/jpeg"), 2000);
    t.path = thumb;
    PostVariant v = videoPost();
    v.extra = Json { { "thumbnail", t.toJson() } };
    fake.on("POST", "/upload/youtube/v3/thumbnails/set",
        { fake.fixture(QStringLiteral("errors_thumbnail_forbidden.json"), 403) });
    const PublishResult r = publish(v, account());
    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    ASSERT_TRUE(r.extras->notice);
    EXPECT_TRUE(r.extras->notice->startsWith(
        u"The video is up, but the custom thumbnail did not go: YouTube does not let "
        u"this channel set custom thumbnails yet (verify the channel at www.youtube.com/verify)"))
        << r.extras->notice->toStdString();
    const auto sent = fake.requestsTo("POST", "/upload/youtube/v3/thumbnails/set");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().target, "/upload/youtube/v3/thumbnails/set?videoId=session1");
    EXPECT_EQ(sent.first().header("content-type"), "image/jpeg");

    fake.on("POST", "/upload/youtube/v3/thumbnails/set", { FakeYouTube::json(200, "{}") });
    const PublishResult fine = publish(v, account());
    ASSERT_TRUE(fine.success);
    EXPECT_FALSE(fine.extras->notice);
}

TEST_F(YouTubePublishTest, TakingAHeldVideoBackSucceedsWhenItIsAlreadyGoneButNotOnAnotherRefusal)
{
    const PublishResult held = PublishResult::scheduled(QStringLiteral("vid1"), time.now().add(1h));
    fake.on("DELETE", "/youtube/v3/videos", { FakeYouTube::json(204, "") });
    run(adapter.cancelScheduled(held, account(), keys(), *contextFor(QStringLiteral("YouTube"))));
    EXPECT_EQ(fake.requestsTo("DELETE", "/youtube/v3/videos").first().target, "/youtube/v3/videos?id=vid1");

    fake.on("DELETE", "/youtube/v3/videos", { fake.fixture(QStringLiteral("errors_video_not_found.json"), 404) });
    run(adapter.cancelScheduled(held, account(), keys(), *contextFor(QStringLiteral("YouTube"))));

    fake.on("DELETE", "/youtube/v3/videos",
        { FakeYouTube::json(404, R"({"error": {"code": 404, "errors": [{"reason": "channelClosed"}]}})") });
    const auto refused = failure<AdapterException>(
        adapter.cancelScheduled(held, account(), keys(), *contextFor(QStringLiteral("YouTube"))));
    EXPECT_TRUE(refused.error().message.startsWith(u"Deleting the scheduled YouTube video failed (channelClosed"));
}

TEST_F(YouTubePublishTest, ChecksNameWhatYouTubeWillNotTake)
{
    PostVariant text = post(QStringLiteral("Only words"));
    text.title = QStringLiteral("T");
    const QStringList textCodes = codesOf(adapter.validate(text, account()));
    EXPECT_TRUE(textCodes.contains(QStringLiteral("youtube.posts_for_text")));
    EXPECT_FALSE(textCodes.contains(QStringLiteral("youtube.video_required")));

    PostVariant image = text;
    image.media = { media(QStringLiteral("i")) };
    EXPECT_TRUE(codesOf(adapter.validate(image, account())).contains(QStringLiteral("youtube.video_required")));

    PostVariant angles = videoPost();
    angles.text = QString(4999, u'a') + u'<';
    const ValidationIssues issues = adapter.validate(angles, account());
    const auto tooLong = std::find_if(issues.cbegin(), issues.cend(),
        [](const ValidationIssue& i) { return i.code == u"youtube.description_too_long"; });
    ASSERT_NE(tooLong, issues.cend());
    EXPECT_EQ(
        tooLong->message, QStringLiteral("With < and > replaced the description uses 5002/5000 bytes on YouTube"));

    PostVariant scheduled = videoPost();
    scheduled.scheduledAt = time.now().add(1h);
    const ConnectedAccount noDelete = account(Json { { "canDeleteVideos", false } });
    ConnectedAccount withoutDelete = noDelete;
    withoutDelete.config["canDeleteVideos"] = false;
    const ValidationIssues hold = adapter.validate(scheduled, withoutDelete);
    const auto refusal = std::find_if(hold.cbegin(), hold.cend(),
        [](const ValidationIssue& i) { return i.code == u"youtube.schedule_needs_delete_permission"; });
    ASSERT_NE(refusal, hold.cend());
    EXPECT_EQ(refusal->severity, IssueSeverity::error);
    EXPECT_EQ(refusal->field, QStringLiteral("scheduledAt"));

    PostVariant badPrivacy = videoPost();
    badPrivacy.extra = Json { { "privacyStatus", "friends" } };
    EXPECT_TRUE(codesOf(adapter.validate(badPrivacy, account())).contains(QStringLiteral("youtube.privacy_invalid")));
    const PublishResult r = publish(badPrivacy, account());
    ASSERT_FALSE(r.success);
    EXPECT_EQ(r.error->message, QStringLiteral("Unknown YouTube privacy \"friends\""));
}

TEST_F(YouTubePublishTest, TheHandOffCopiesTheDescriptionAndListsTitleAndTags)
{
    ConnectedAccount handoff = testing::atTier(account(), PlatformTier::handoff);
    PostVariant v = videoPost(QStringLiteral("My <clip>"));
    v.tags = { QStringLiteral("#one"), QStringLiteral("two") };
    const auto plan = adapter.buildHandoff(v, handoff);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->copyText, QStringLiteral("What happened ‹today›"));
    // On a computer the file is dropped onto the upload page; a phone shares it to the YouTube app.
    const bool phone = currentHandoffDevice() == HandoffDevice::phone;
    EXPECT_EQ(plan->method, phone ? HandoffMethod::shareSheet : HandoffMethod::manual);
    EXPECT_EQ(plan->androidPackage, QStringLiteral("com.google.android.youtube"));
    ASSERT_EQ(plan->snippets.size(), 2);
    EXPECT_EQ(plan->snippets[0].text, QStringLiteral("My ‹clip›"));
    EXPECT_EQ(plan->snippets[1].text, QStringLiteral("one, two"));
    EXPECT_EQ(plan->media.size(), 1);
    EXPECT_TRUE(plan->instructions.startsWith(
        phone ? u"1. Pick **YouTube** in the share sheet" : u"1. Drop the video file onto the YouTube upload page."));
    ASSERT_TRUE(plan->extensionInstructions);
    EXPECT_TRUE(
        plan->extensionInstructions->contains(u"extension adds your video, the title, the description, the tags."));

    const PublishResult refused = publish(v, handoff);
    ASSERT_FALSE(refused.success);
    EXPECT_EQ(refused.error->kind, K::unsupported);
}

} // namespace
} // namespace pelmora::testing
