#include "threads_fixture.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::Behaviour;
using testing::TestMediaHost;

using Params = std::map<QString, QString>;

class ThreadsPublish : public testing::ThreadsTest {
protected:
    static QString param(const Params& p, const char* key)
    {
        const auto it = p.find(QString::fromLatin1(key));
        return it == p.end() ? QStringLiteral("-") : it->second;
    }
    QByteArray threadsPath() const { return "/v1.0/" + fake.userId.toUtf8() + "/threads"; }
    QByteArray publishPath() const { return "/v1.0/" + fake.userId.toUtf8() + "/threads_publish"; }
    std::shared_ptr<TestMediaHost> host = std::make_shared<TestMediaHost>();
};

TEST_F(ThreadsPublish, ATextPostWithALinkIsOneTextContainer)
{
    PostVariant v = post(QStringLiteral("read this"));
    v.link = QStringLiteral("http://127.0.0.1:9/page");
    v.extra = { { "reply_control", "mentioned_only" }, { "topic_tag", "Pelmora" } };
    const PublishResult result = publish(v);
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    ASSERT_EQ(fake.posts.size(), 1u);
    EXPECT_EQ(fake.published().front(),
        (Params { { QStringLiteral("media_type"), QStringLiteral("TEXT") },
            { QStringLiteral("text"), QStringLiteral("read this") },
            { QStringLiteral("reply_control"), QStringLiteral("mentioned_only") },
            { QStringLiteral("topic_tag"), QStringLiteral("Pelmora") },
            { QStringLiteral("link_attachment"), QStringLiteral("http://127.0.0.1:9/page") } }));
    EXPECT_EQ(result.remoteId, fake.posts.front().id);
    EXPECT_EQ(result.remoteUrl, QStringLiteral("https://www.threads.net/@pelmora_test/post/C") + fake.posts.front().id);
    EXPECT_TRUE(result.extras->threadRemoteIds.isEmpty());
    EXPECT_TRUE(statuses.contains(QStringLiteral("Publishing to Threads")));
    // The token travels as a parameter only.
    for (const auto& r : server.requests())
        EXPECT_TRUE(r.header("authorization").isEmpty());
}

TEST_F(ThreadsPublish, AThreadWithTwoPhotosIsACarouselAndTwoReplies)
{
    PostVariant v = post(QStringLiteral("one"),
        { QStringLiteral("one"), QStringLiteral("  "), QStringLiteral("three http://127.0.0.1:9/x") });
    v.link = QStringLiteral("http://127.0.0.1:9/x");
    v.sensitive = true;
    v.media = { media(QStringLiteral("p1")), media(QStringLiteral("v1"), QStringLiteral("video/mp4")) };
    v.media[0].altText = QStringLiteral("  a cat  ");
    const PublishResult result = publish(v, host);
    ASSERT_TRUE(result.success) << result.toString().toStdString();

    ASSERT_EQ(fake.containers.size(), 5u);
    const Params& photo = fake.containers[0].params;
    EXPECT_EQ(param(photo, "media_type"), u"IMAGE");
    EXPECT_EQ(param(photo, "image_url"), u"https://media.test/1/p1");
    EXPECT_EQ(param(photo, "alt_text"), u"a cat");
    EXPECT_EQ(param(photo, "is_carousel_item"), u"true");
    EXPECT_EQ(param(photo, "is_spoiler_media"), u"-");
    EXPECT_EQ(param(fake.containers[1].params, "video_url"), u"https://media.test/2/v1");
    const Params& carousel = fake.containers[2].params;
    EXPECT_EQ(param(carousel, "media_type"), u"CAROUSEL");
    EXPECT_EQ(param(carousel, "children"), fake.containers[0].id + u',' + fake.containers[1].id);
    EXPECT_EQ(param(carousel, "is_spoiler_media"), u"true");
    EXPECT_EQ(param(carousel, "text"), u"one");

    ASSERT_EQ(fake.posts.size(), 3u);
    const auto published = fake.published();
    EXPECT_EQ(param(published[1], "text"), u"-");
    EXPECT_EQ(param(published[1], "reply_to_id"), fake.posts[0].id);
    EXPECT_EQ(param(published[2], "reply_to_id"), fake.posts[1].id);
    EXPECT_EQ(param(published[2], "link_attachment"), u"http://127.0.0.1:9/x");
    EXPECT_EQ(param(published[1], "link_attachment"), u"-");
    EXPECT_EQ(result.extras->threadRemoteIds, (QStringList { fake.posts[0].id, fake.posts[1].id, fake.posts[2].id }));
    EXPECT_EQ(result.remoteId, fake.posts[0].id);

    ASSERT_EQ(host->uploads.size(), 2u);
    EXPECT_EQ(host->uploads[0].bytes, bytesOf(v.media[0]));
    EXPECT_EQ(host->uploads[0].options.ttl, std::chrono::seconds(21600));
    EXPECT_EQ(host->deleted.size(), 2u);
    EXPECT_TRUE(statuses.contains(QStringLiteral("Uploading image 1 of 2 to Test host")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Uploading video 2 of 2 to Test host")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Publishing part 3 of 3")));
}

TEST_F(ThreadsPublish, AThirdPartThatFailsIsFinishedByARetryWithoutPostingTheFirstTwoAgain)
{
    fake.publishFaults[3] = fake.error(QStringLiteral("service-unavailable"), 500);
    const PostVariant v
        = post(QStringLiteral("one"), { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") });
    const PublishResult broken = publish(v);
    ASSERT_FALSE(broken.success);
    const QStringList live { fake.posts[0].id, fake.posts[1].id };
    EXPECT_EQ(broken.extras->threadRemoteIds, live);
    EXPECT_TRUE(broken.resumable);
    ASSERT_TRUE(broken.error);
    EXPECT_FALSE(broken.error->retryable);
    EXPECT_TRUE(broken.error->message.startsWith(QStringLiteral("Part 3 of 3 failed: ")));
    EXPECT_EQ(broken.error->message.toStdString(),
        "Part 3 of 3 failed: Publishing the Threads post: An unknown error occurred. The first 2 part(s) are live; "
        "Retry posts the rest of the thread.");

    PostVariant again = v;
    again.postedThreadIds = broken.extras->threadRemoteIds;
    const std::size_t containersBefore = fake.containers.size();
    const PublishResult finished = publish(again);
    ASSERT_TRUE(finished.success) << finished.toString().toStdString();
    ASSERT_EQ(fake.posts.size(), 3u);
    EXPECT_EQ(fake.containers.size(), containersBefore + 1);
    EXPECT_EQ(param(fake.published()[2], "text"), u"three");
    EXPECT_EQ(param(fake.published()[2], "reply_to_id"), fake.posts[1].id);
    EXPECT_EQ(finished.extras->threadRemoteIds, (QStringList { live[0], live[1], fake.posts[2].id }));
    EXPECT_EQ(finished.remoteId, live[0]);
}

TEST_F(ThreadsPublish, FaultsEndTheAttemptWithAClearErrorAndTakeTheCopiesDown)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString message;
        PublishErrorKind kind;
        bool retryable;
        std::optional<std::chrono::milliseconds> wait {};
    };
    const QList<Case> cases {
        { "stays in progress",
            [this] { fake.statusesFor[QStringLiteral("IMAGE")] = { QStringLiteral("IN_PROGRESS") }; },
            QStringLiteral("Threads is still processing the media after 5 minutes; try again later"),
            PublishErrorKind::network, true },
        { "ends in error",
            [this] {
                fake.statusesFor[QStringLiteral("IMAGE")] = { QStringLiteral("IN_PROGRESS"), QStringLiteral("ERROR") };
            },
            QStringLiteral("Threads could not process the media (UNKNOWN)"), PublishErrorKind::platform, true },
        { "revoked token", [this] { fake.validToken = QStringLiteral("rotated-elsewhere"); },
            QStringLiteral("Creating the Threads post: Your Threads sign-in has expired or was revoked; reconnect the "
                           "account"),
            PublishErrorKind::auth, false },
        { "rate limited",
            [this] {
                fake.on("POST", threadsPath(),
                    { fake.error(QStringLiteral("application-request-limit"), 429, { { "Retry-After", "3600" } }) });
            },
            QStringLiteral("Creating the Threads post: Threads rate limit reached (Application request limit reached)"),
            PublishErrorKind::quota, true, 3600s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.statusesFor.clear();
        fake.validToken = QStringLiteral("threads-long-1");
        c.arrange();
        const std::size_t before = fake.posts.size();
        host->deleted.clear();
        host->uploads.clear();
        PostVariant v = post(QStringLiteral("photo"));
        v.media = { media(QStringLiteral("p1")) };
        auto context = makeContext(host);
        const PublishResult result = run(adapter->publishSettled(
            v, account(), { { QStringLiteral("access_token"), QStringLiteral("threads-long-1") } }, *context));
        ASSERT_FALSE(result.success);
        EXPECT_EQ(result.error->message, c.message);
        EXPECT_EQ(result.error->kind, c.kind);
        EXPECT_EQ(result.error->retryable, c.retryable);
        EXPECT_EQ(result.error->retryAfter, c.wait);
        EXPECT_EQ(fake.posts.size(), before);
        EXPECT_EQ(host->deleted.size(), host->uploads.size());
        EXPECT_FALSE(result.error->message.contains(QStringLiteral("threads-long-1")));
        EXPECT_FALSE(result.error->raw.value_or(QString()).contains(QStringLiteral("threads-long-1")));
    }
}

TEST_F(ThreadsPublish, WhatCannotBeSentIsRefusedBeforeAnything)
{
    PostVariant photo = post(QStringLiteral("photo"));
    photo.media = { media(QStringLiteral("p1")) };
    const PublishResult noHost = publish(photo);
    EXPECT_EQ(noHost.error->kind, PublishErrorKind::configuration);
    EXPECT_TRUE(noHost.error->message.startsWith(
        QStringLiteral("Threads downloads images and videos from a public web address.")));

    ConnectedAccount handoff = testing::atTier(account(), PlatformTier::handoff);
    auto context = makeContext();
    EXPECT_EQ(run(adapter->publishSettled(post(QStringLiteral("x")), handoff, secrets(), *context)).error->kind,
        PublishErrorKind::unsupported);
    ConnectedAccount noUser = account();
    noUser.config.erase("user_id");
    EXPECT_EQ(run(adapter->publishSettled(post(QStringLiteral("x")), noUser, secrets(), *context)).error->message,
        QStringLiteral("The Threads user id is missing; reconnect the account"));
    EXPECT_EQ(run(adapter->publishSettled(post(QStringLiteral("x")), account(), {}, *context)).error->message,
        QStringLiteral("Threads is not connected; reconnect the account"));
    EXPECT_TRUE(server.requests().isEmpty());

    // A host that cannot take the file: its own error, nothing created.
    host->failure = MediaHostException(QStringLiteral("The test host is full"), QStringLiteral("test"));
    const PublishResult full = publish(photo, host);
    EXPECT_EQ(full.error->message, QStringLiteral("The test host is full"));
    EXPECT_EQ(full.error->kind, PublishErrorKind::configuration);
    EXPECT_TRUE(fake.containers.empty());
}

TEST_F(ThreadsPublish, APartRefusedAsDuplicateSaysWhichPartsAreLive)
{
    fake.publishFaults[2] = fake.error(QStringLiteral("duplicate-post"), 400);
    const PublishResult result
        = publish(post(QStringLiteral("a"), { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
    ASSERT_FALSE(result.success);
    EXPECT_EQ(result.error->message.toStdString(),
        "Part 2 of 3 failed: Publishing the Threads post: Threads rejected this as a duplicate post. The first 1 "
        "part(s) are live; Retry posts the rest of the thread.");
    EXPECT_FALSE(result.error->retryable);
    EXPECT_EQ(result.extras->threadRemoteIds, QStringList { fake.posts[0].id });
}

TEST_F(ThreadsPublish, AnUnreachableThreadsIsARetryableErrorThatKeepsTheTokenOut)
{
    ThreadsHosts hosts = adapter->hosts();
    hosts.graph = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(testing::LoopbackServer::closedPort()));
    adapter->setHosts(hosts);
    const PublishResult result = publish(post(QStringLiteral("hello")));
    ASSERT_FALSE(result.success);
    EXPECT_EQ(result.error->kind, PublishErrorKind::network);
    EXPECT_TRUE(result.error->retryable);
    EXPECT_TRUE(result.error->message.startsWith(QStringLiteral("Could not reach Threads: ")))
        << result.error->message.toStdString();
    const QString token = fake.validToken;
    EXPECT_FALSE(result.error->message.contains(token));
    EXPECT_FALSE(result.error->raw.value_or(QString()).contains(token));
    for (const auto& r : records)
        EXPECT_FALSE(r.message.contains(token)) << r.message.toStdString();
    for (const auto& r : logs)
        EXPECT_FALSE(r.message.contains(token)) << r.message.toStdString();
}

} // namespace
} // namespace pelmora
