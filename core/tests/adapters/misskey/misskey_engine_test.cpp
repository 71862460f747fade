// The publishing engine running the real Misskey adapter against the fake server: a thread that breaks is
// kept as partly live, and the retry finishes it from the live notes.

#include "misskey_fixture.h"

#include "../adapter_engine_fixture.h"

namespace pelmora {
namespace {

using testing::FakeMisskeyServer;

// The account is stored before each test, so a test only adds a post, scripts the fake's answers
// and calls publish.
class MisskeyEngineTest : public testing::AdapterEngineTest<MisskeyAdapter, FakeMisskeyServer> {
protected:
    void SetUp() override
    {
        ConnectedAccount a = testing::accountOf(
            QStringLiteral("mk"), QStringLiteral("misskey"), PlatformTier::openApi, QStringLiteral("Aiko (127.0.0.1)"));
        a.createdAt = time.now();
        // The instance is the fake's own address, so the adapter's requests stay on loopback and
        // the expected note links start with fake.base().
        a.config = { { "instance", toStd(fake.base()) }, { "host", "127.0.0.1" }, { "authMethod", "miauth" } };
        addAccount(a,
            { { QStringLiteral("access_token"), QStringLiteral("tok-1") },
                { QStringLiteral("token_type"), QStringLiteral("Misskey") } });
    }
};

TEST_F(MisskeyEngineTest, ABrokenNoteChainIsFinishedByTheRetry)
{
    Post post = addPost(QStringLiteral("p1"), { QStringLiteral("mk") }, QStringLiteral("Part one"));
    // The parts are added to the local copy, so the post is stored again before the run. The main
    // text and two additional parts make the three counted in "Part 2 of 3".
    post.additionalParts = { QStringLiteral("Part two"), QStringLiteral("Part three") };
    testing::waitForTask(posts->upsert(std::make_shared<const Post>(post)));

    fake.on("/api/notes/create", { fake.note("n1"), fake.fixture(QStringLiteral("error_internal.json"), 500) });
    publish(QStringLiteral("p1"), false);
    const PostTarget broken = target(QStringLiteral("p1"));
    EXPECT_EQ(broken.status, TargetStatus::failed);
    ASSERT_TRUE(broken.result);
    EXPECT_EQ(broken.result->extras->threadRemoteIds, QStringList { QStringLiteral("n1") });
    EXPECT_TRUE(broken.canResume());
    EXPECT_TRUE(broken.result->error->message.startsWith(QStringLiteral("Part 2 of 3 failed: ")))
        << broken.result->error->message.toStdString();

    // Only n2 and n3 are on offer now. If the retry posted part one again, that note would take n2
    // and every later id would shift.
    fake.on("/api/notes/create", { fake.note("n2"), fake.note("n3") });
    publish(QStringLiteral("p1"), true);
    const PostTarget done = target(QStringLiteral("p1"));
    EXPECT_EQ(done.status, TargetStatus::published);
    ASSERT_TRUE(done.result);
    EXPECT_EQ(done.result->remoteId, QStringLiteral("n1"));
    EXPECT_EQ(done.result->remoteUrl, fake.base() + QStringLiteral("/notes/n1"));
    EXPECT_EQ(done.result->extras->threadRemoteIds,
        (QStringList { QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("n3") }));

    // Part one was posted once; the retry answered the live note and went on from there.
    const QList<Json> sent = fake.bodiesOf("/api/notes/create");
    // Four requests: part one, the refused part two, then parts two and three from the retry. The
    // size is asserted first because the indexes below depend on it.
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[0]["text"], "Part one (1/3)");
    EXPECT_FALSE(sent[0].contains("replyId"));
    EXPECT_EQ(sent[1]["replyId"], "n1");
    EXPECT_EQ(sent[2]["text"], "Part two (2/3)");
    // The refused attempt made no note, so part two answers n1 both times. Its counter stays 2/3
    // on the retry, although only two parts were left to send.
    EXPECT_EQ(sent[2]["replyId"], "n1");
    EXPECT_EQ(sent[3]["text"], "Part three (3/3)");
    EXPECT_EQ(sent[3]["replyId"], "n2");
}

} // namespace
} // namespace pelmora
