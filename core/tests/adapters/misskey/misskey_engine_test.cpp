// The publishing engine running the real Misskey adapter against the fake server: a thread that breaks is
// kept as partly live, and the retry finishes it from the live notes.

#include "misskey_fixture.h"

#include "../../publish/engine_fixture.h"

#include "http/network_transport.h"

namespace pelmora {
namespace {

using testing::FakeMisskeyServer;

class MisskeyEngineTest : public testing::EngineTest {
protected:
    void SetUp() override
    {
        adapter->setClock(time.clock());
        ConnectedAccount a;
        a.id = QStringLiteral("mk");
        a.platformId = QStringLiteral("misskey");
        a.tier = PlatformTier::openApi;
        a.displayName = QStringLiteral("Aiko (127.0.0.1)");
        a.createdAt = time.now();
        a.config = { { "instance", toStd(fake.base()) }, { "host", "127.0.0.1" }, { "authMethod", "miauth" } };
        testing::waitForTask(accounts->upsert(a));
        testing::waitForTask(secrets->write(a.id,
            { { QStringLiteral("access_token"), QStringLiteral("tok-1") },
                { QStringLiteral("token_type"), QStringLiteral("Misskey") } }));
    }

    Post publish(const QString& postId, bool retryFailed)
    {
        PublishServiceSetup s = setup();
        s.registry = std::make_shared<AdapterRegistry>(QList<std::shared_ptr<PlatformAdapter>> { adapter });
        s.http = client;
        auto service = std::make_shared<PublishEngine>(s);
        // Real sockets: the loop runs for real, and no time limit passes since the clock stands still.
        return testing::waitForTask(service->publish(postId, false, true, retryFailed));
    }
    PostTarget target(const QString& postId) { return *stored(postId).targetFor(QStringLiteral("mk")); }

    testing::LoopbackServer server;
    FakeMisskeyServer fake { server };
    std::shared_ptr<MisskeyAdapter> adapter = std::make_shared<MisskeyAdapter>();
    std::shared_ptr<PelmoraHttp> client = std::make_shared<PelmoraHttp>(
        HttpClientSetup { std::make_shared<NetworkTransport>(), time.delay(), time.clock(), std::nullopt });
};

TEST_F(MisskeyEngineTest, ABrokenNoteChainIsFinishedByTheRetry)
{
    Post post = addPost(QStringLiteral("p1"), { QStringLiteral("mk") }, QStringLiteral("Part one"));
    post.additionalParts = { QStringLiteral("Part two"), QStringLiteral("Part three") };
    testing::waitForTask(posts->upsert(std::make_shared<const Post>(post)));

    fake.on("/api/notes/create", { fake.note("n1"), fake.fixture(QStringLiteral("error_internal.json"), 500) });
    publish(QStringLiteral("p1"), false);
    const PostTarget broken = target(QStringLiteral("p1"));
    EXPECT_EQ(broken.status, TargetStatus::failed);
    ASSERT_TRUE(broken.result);
    EXPECT_EQ(broken.result->threadRemoteIds, QStringList { QStringLiteral("n1") });
    EXPECT_TRUE(broken.canResume());
    EXPECT_TRUE(broken.result->error->message.startsWith(QStringLiteral("Part 2 of 3 failed: ")))
        << broken.result->error->message.toStdString();

    fake.on("/api/notes/create", { fake.note("n2"), fake.note("n3") });
    publish(QStringLiteral("p1"), true);
    const PostTarget done = target(QStringLiteral("p1"));
    EXPECT_EQ(done.status, TargetStatus::published);
    ASSERT_TRUE(done.result);
    EXPECT_EQ(done.result->remoteId, QStringLiteral("n1"));
    EXPECT_EQ(done.result->remoteUrl, fake.base() + QStringLiteral("/notes/n1"));
    EXPECT_EQ(done.result->threadRemoteIds,
        (QStringList { QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("n3") }));

    // Part one was posted once; the retry answered the live note and went on from there.
    const QList<Json> sent = fake.bodiesOf("/api/notes/create");
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[0]["text"], "Part one (1/3)");
    EXPECT_FALSE(sent[0].contains("replyId"));
    EXPECT_EQ(sent[1]["replyId"], "n1");
    EXPECT_EQ(sent[2]["text"], "Part two (2/3)");
    EXPECT_EQ(sent[2]["replyId"], "n1");
    EXPECT_EQ(sent[3]["text"], "Part three (3/3)");
    EXPECT_EQ(sent[3]["replyId"], "n2");
}

} // namespace
} // namespace pelmora
