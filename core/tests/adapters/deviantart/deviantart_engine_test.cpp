// The publishing engine running the real DeviantArt adapter against the fake: a run cut off between the Sta.sh
// upload and the publish is finished by the Retry from the item in Sta.sh, never uploaded twice; one cut off
// after the publish is found in the gallery; a publish answered without an id is an outcome the Retry looks at
// first; a refused publish keeps the item for the Retry.

#include "deviantart_fixture.h"

#include "../adapter_engine_fixture.h"

namespace pelmora {
namespace {

using testing::FakeDeviantArt;
using namespace Qt::StringLiterals;

// The tests store a post with addArtwork, run it through the engine with publish and read the
// stored outcome back with target. What they check is thus what the engine saved, not what the
// adapter returned.
class DeviantArtEngineTest : public testing::AdapterEngineTest<DeviantArtAdapter, FakeDeviantArt> {
protected:
    void SetUp() override
    {
        // The sign-in addresses are left out, because the token stored below is still valid and no
        // run has to renew it.
        DeviantArtHosts hosts;
        hosts.api = QUrl(fake.base());
        hosts.web = QUrl(fake.base());
        adapter->setHosts(hosts);
        ConnectedAccount a = testing::accountOf(QStringLiteral("da"), QStringLiteral("deviantart"),
            PlatformTier::byokApi, QStringLiteral("pelmora-artist"));
        a.createdAt = time.now();
        a.config = { { "clientId", "12345" } };
        // The expiry is reckoned from the test clock, an hour ahead, so the engine finds no
        // renewal due in the middle of a run.
        addAccount(a,
            { { u"access_token"_s, u"tok"_s }, { u"refresh_token"_s, u"ref"_s },
                { u"expires_at"_s, (time.now() + std::chrono::hours(1)).toTimestamp() } });
    }
    /// An artwork post of one image, stored.
    void addArtwork(const QString& id, std::optional<PublishResult> earlier = std::nullopt)
    {
        // The title matters beyond display: the retry's look recognises the post by it, so the
        // gallery and Sta.sh answers in these tests carry the same words.
        Post post = addPost(id, { QStringLiteral("da") }, QStringLiteral("Harbour at dusk"));
        post.title = QStringLiteral("Harbour at dusk");
        post.artwork = ArtworkDetails {};
        MediaAttachment m;
        m.id = u"a"_s;
        m.path = u"/media/a"_s;
        m.fileName = u"a.jpg"_s;
        m.mimeType = u"image/jpeg"_s;
        m.sizeBytes = 5;
        post.media = { m };
        // With an earlier result the target starts out as failed, which is the state a Retry picks
        // up from. Without one the post is fresh.
        if (earlier) {
            post.targets[0].status = TargetStatus::failed;
            post.targets[0].result = earlier;
        }
        // Storing is asynchronous. Without the wait, publish could look for a post that is not
        // there yet.
        testing::waitForTask(posts->upsert(std::make_shared<const Post>(post)));
    }
    /// A target as a kill leaves it: the attempt in flight, its outcome unknown.
    PublishResult cutOff() const
    {
        // The unknown outcome sends the Retry to look before it sends, and the attempt's time
        // tells it which works are recent enough to be this post.
        PublishError cut
            = PublishError::of(PublishErrorKind::network, PublishError::unconfirmedMessage(u"DeviantArt"_s));
        cut.outcomeUnknown = true;
        cut.attempt = CreateAttempt { QStringLiteral("k1"), time.now() };
        return PublishResult::failure(cut);
    }
};

TEST_F(DeviantArtEngineTest, ARunKilledBetweenStashAndPublishIsFinishedFromTheItemWithoutASecondUpload)
{
    addArtwork(u"p1"_s, cutOff());
    // The gallery has to be empty for the look to go on to Sta.sh, where the item has the post's
    // title and a time that fits the attempt.
    fake.on("GET", "/gallery/all", { fake.gallery({}) });
    fake.on("GET", "/stash/delta", { fake.stash({ { "555", "Harbour at dusk", time.now() } }) });
    fake.on("/stash/publish", { fake.published("E-5") });

    publish(u"p1"_s, true);

    const PostTarget done = target(u"p1"_s);
    EXPECT_EQ(done.status, TargetStatus::published);
    ASSERT_TRUE(done.result);
    EXPECT_EQ(done.result->remoteId, u"E-5"_s);
    EXPECT_TRUE(fake.submits().isEmpty()) << "the image in Sta.sh is not uploaded again";
    ASSERT_EQ(fake.publishes().size(), 1);
    EXPECT_EQ(
        decodeForm(QString::fromUtf8(fake.publishes().first().body)).value(0), std::make_pair(u"itemid"_s, u"555"_s));
}

TEST_F(DeviantArtEngineTest, ARunKilledAfterItsPublishIsFoundInTheGallery)
{
    addArtwork(u"p2"_s, cutOff());
    // Only the gallery is scripted, because a match there ends the look. An upload or publish made
    // all the same would show up in the two lists checked below.
    fake.on("GET", "/gallery/all", { fake.gallery({ { "F-6", "Harbour at dusk", time.now() } }) });

    publish(u"p2"_s, true);

    const PostTarget done = target(u"p2"_s);
    EXPECT_EQ(done.status, TargetStatus::published);
    ASSERT_TRUE(done.result);
    EXPECT_EQ(done.result->remoteId, u"F-6"_s);
    EXPECT_TRUE(fake.submits().isEmpty());
    EXPECT_TRUE(fake.publishes().isEmpty());
}

TEST_F(DeviantArtEngineTest, APublishAnsweredWithoutAnIdIsCheckedBeforeTheRetrySendsAnything)
{
    addArtwork(u"p3"_s);
    fake.on("/stash/submit", { fake.submitted("666") });
    // The answer reports success but names no deviation, so the work may well be live. Sending it
    // again could publish it twice.
    fake.on("/stash/publish", { FakeDeviantArt::json(200, R"({"status":"success"})") });
    publish(u"p3"_s, false);
    const PostTarget unsure = target(u"p3"_s);
    EXPECT_EQ(unsure.status, TargetStatus::failed);
    ASSERT_TRUE(unsure.result && unsure.result->error);
    EXPECT_TRUE(unsure.result->error->outcomeUnknown.value_or(false));
    EXPECT_TRUE(unsure.result->error->message.contains(u"Check DeviantArt before retrying"_s));

    // The gallery is scripted only now, between the two runs, to stand for a work that did go live
    // the first time.
    fake.on("GET", "/gallery/all", { fake.gallery({ { "G-7", "Harbour at dusk", time.now() } }) });
    publish(u"p3"_s, true);
    const PostTarget done = target(u"p3"_s);
    EXPECT_EQ(done.status, TargetStatus::published);
    EXPECT_EQ(done.result->remoteId, u"G-7"_s);
    // Both counts cover the two runs together, so the single upload and the single publish are
    // those of the first run.
    EXPECT_EQ(fake.submits().size(), 1);
    EXPECT_EQ(fake.publishes().size(), 1) << "the Retry looked and sent nothing";
}

TEST_F(DeviantArtEngineTest, ARefusedPublishKeepsTheItemAndTheRetryPublishesIt)
{
    addArtwork(u"p4"_s);
    fake.on("/stash/submit", { fake.submitted("777") });
    // The two answers are used in turn: the first run's publish is refused and the Retry's is
    // accepted.
    fake.on(
        "/stash/publish", { fake.refused(400, "invalid_request", "Accept the terms.", "1"), fake.published("H-8") });
    publish(u"p4"_s, false);
    const PostTarget kept = target(u"p4"_s);
    EXPECT_EQ(kept.status, TargetStatus::failed);
    EXPECT_TRUE(kept.canResume());
    ASSERT_TRUE(kept.result);
    EXPECT_TRUE(kept.result->holdsOnlySavedDrafts()) << "an item in Sta.sh is nothing live";

    publish(u"p4"_s, true);
    const PostTarget done = target(u"p4"_s);
    EXPECT_EQ(done.status, TargetStatus::published);
    EXPECT_EQ(done.result->remoteId, u"H-8"_s);
    // Over both runs there is one upload but two publish calls, the refused one and the Retry's.
    EXPECT_EQ(fake.submits().size(), 1) << "the image went into Sta.sh once";
    EXPECT_EQ(fake.publishes().size(), 2);
}

} // namespace
} // namespace pelmora
