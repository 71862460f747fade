// The publishing engine running the real Dribbble adapter against the fake, after a run killed between the
// shots of a post of several images: the person's Retry looks at the account's shots first and makes only
// those not on Dribbble yet, never one the network already holds.

#include "dribbble_fixture.h"

#include "../adapter_engine_fixture.h"

namespace pelmora {
namespace {

using testing::FakeDribbble;
using namespace Qt::StringLiterals;

class DribbbleEngineTest : public testing::AdapterEngineTest<DribbbleAdapter, FakeDribbble> {
protected:
    void SetUp() override
    {
        DribbbleHosts hosts;
        hosts.api = QUrl(fake.base());
        hosts.web = QUrl(fake.base());
        adapter->setHosts(hosts);
        ConnectedAccount a = testing::accountOf(u"dr"_s, u"dribbble"_s, PlatformTier::byokApi, u"Dan Cederholm"_s);
        a.createdAt = time.now();
        a.config = { { "clientId", "c1" }, { "canUploadShot", true } };
        addAccount(a, SecretMap { { u"access_token"_s, u"dr-token"_s } });
    }
    static MediaAttachment image(const QString& id)
    {
        MediaAttachment m;
        m.id = id;
        m.path = QStringLiteral("/media/") + id;
        m.fileName = id + QStringLiteral(".png");
        m.mimeType = QStringLiteral("image/png");
        m.sizeBytes = 5;
        m.width = 800;
        m.height = 600;
        return m;
    }
    QStringList sentNames() const
    {
        QStringList names;
        for (const testing::ReceivedRequest& r : fake.shots()) {
            const Json parts = testing::busboyParts(r.header("Content-Type"), r.body);
            names.append(QString::fromStdString(parts["files"][0].value("filename", std::string())));
        }
        return names;
    }
};

TEST_F(DribbbleEngineTest, ARunKilledBetweenShotsResumesAtTheNextImageWithoutASecondShot)
{
    Post post = addPost(u"p1"_s, { u"dr"_s }, u"Harbour at dusk"_s);
    post.title = u"Harbour at dusk"_s;
    post.artwork = ArtworkDetails {};
    post.tags = { u"harbour"_s };
    post.media = { image(u"a"_s), image(u"b"_s), image(u"c"_s) };
    // As a kill after the second shot leaves it: the attempt in flight, its outcome unknown.
    PublishError cut = PublishError::of(PublishErrorKind::network, PublishError::unconfirmedMessage(u"Dribbble"_s));
    cut.outcomeUnknown = true;
    cut.attempt = CreateAttempt { u"k1"_s, time.now() };
    post.targets[0].status = TargetStatus::failed;
    post.targets[0].result = PublishResult::failure(cut);
    testing::waitForTask(posts->upsert(std::make_shared<const Post>(post)));

    const DateTime at = time.now();
    fake.on("GET", "/user/shots",
        { fake.listed({ { "7002", "Harbour at dusk", at }, { "6990", "Another shot", at },
            { "7001", "Harbour at dusk", at } }) });
    fake.on("/shots", { fake.createdShot("7003") });
    publish(u"p1"_s, true);

    const PostTarget done = target(u"p1"_s);
    EXPECT_EQ(done.status, TargetStatus::published);
    ASSERT_TRUE(done.result);
    EXPECT_EQ(done.result->remoteId, u"7001"_s);
    EXPECT_EQ(done.result->threadRemoteIds, (QStringList { u"7001"_s, u"7002"_s, u"7003"_s }));
    EXPECT_EQ(sentNames(), QStringList { u"c.png"_s }) << "only the image not on Dribbble became a shot";
}

TEST_F(DribbbleEngineTest, AShotThatFailsKeepsThePostPartlyLiveAndTheRetryMakesOnlyTheRest)
{
    Post post = addPost(u"p2"_s, { u"dr"_s }, u"Harbour at dusk"_s);
    post.title = u"Harbour at dusk"_s;
    post.artwork = ArtworkDetails {};
    post.tags = { u"harbour"_s };
    post.media = { image(u"a"_s), image(u"b"_s) };
    testing::waitForTask(posts->upsert(std::make_shared<const Post>(post)));

    fake.on("/shots", { fake.createdShot("8001"), testing::Behaviour::reply(502, R"({"message":"Bad gateway"})") });
    publish(u"p2"_s, false);
    const PostTarget broken = target(u"p2"_s);
    EXPECT_EQ(broken.status, TargetStatus::failed);
    EXPECT_TRUE(broken.canResume());
    ASSERT_TRUE(broken.result);
    EXPECT_EQ(broken.result->threadRemoteIds, QStringList { u"8001"_s });

    fake.on("/shots", { fake.createdShot("8002") });
    publish(u"p2"_s, true);
    const PostTarget done = target(u"p2"_s);
    EXPECT_EQ(done.status, TargetStatus::published);
    ASSERT_TRUE(done.result);
    EXPECT_EQ(done.result->threadRemoteIds, (QStringList { u"8001"_s, u"8002"_s }));
    EXPECT_EQ(sentNames(), (QStringList { u"a.png"_s, u"b.png"_s, u"b.png"_s }));
}

} // namespace
} // namespace pelmora
