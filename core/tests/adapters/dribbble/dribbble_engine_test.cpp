// The publishing engine running the real Dribbble adapter against the fake, after a run killed between making
// the shot and hearing back: the person's Retry looks at the account's shots first and never makes a second
// shot of a post the network already holds.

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

TEST_F(DribbbleEngineTest, ARunKilledBeforeTheShotWasConfirmedFindsItOnRetryWithoutASecondShot)
{
    // As a kill after the shot was sent leaves a post: the attempt in flight, its outcome unknown.
    const auto killedPost = [this](const QString& id) {
        Post post = addPost(id, { u"dr"_s }, u"Harbour at dusk"_s);
        post.title = u"Harbour at dusk"_s;
        post.artwork = ArtworkDetails {};
        post.tags = { u"harbour"_s };
        post.media = { image(u"a"_s) };
        PublishError cut = PublishError::of(PublishErrorKind::network, PublishError::unconfirmedMessage(u"Dribbble"_s));
        cut.outcomeUnknown = true;
        cut.attempt = CreateAttempt { u"k-"_s + id, time.now() };
        post.targets[0].status = TargetStatus::failed;
        post.targets[0].result = PublishResult::failure(cut);
        testing::waitForTask(posts->upsert(std::make_shared<const Post>(post)));
    };
    const DateTime at = time.now();

    killedPost(u"p1"_s);
    fake.on("GET", "/user/shots",
        { fake.listed({ { "7002", "Another shot", at }, { "7001", "Harbour at dusk", at },
            { "6990", "Harbour at dusk", at - std::chrono::hours(3) } }) });
    fake.on("/shots", { fake.createdShot("7003") });
    publish(u"p1"_s, true);
    const PostTarget found = target(u"p1"_s);
    EXPECT_EQ(found.status, TargetStatus::published);
    ASSERT_TRUE(found.result);
    EXPECT_EQ(found.result->remoteId, u"7001"_s);
    EXPECT_EQ(found.result->remoteUrl, fake.base() + u"/shots/7001"_s);
    EXPECT_TRUE(sentNames().isEmpty()) << "the shot on Dribbble is not made again";

    // Not on Dribbble: the retry makes the one shot.
    killedPost(u"p2"_s);
    fake.on("GET", "/user/shots", { fake.listed({ { "6990", "Harbour at dusk", at - std::chrono::hours(3) } }) });
    publish(u"p2"_s, true);
    const PostTarget made = target(u"p2"_s);
    EXPECT_EQ(made.status, TargetStatus::published);
    ASSERT_TRUE(made.result);
    EXPECT_EQ(made.result->remoteId, u"7003"_s);
    EXPECT_EQ(sentNames(), QStringList { u"a.png"_s });
}

} // namespace
} // namespace pelmora
