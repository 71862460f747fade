// The publishing engine running the real Inkbunny adapter against the fake, after a run killed between the
// upload of the files and the edit of their details: the person's Retry finishes the hidden submission the
// killed run uploaded, at its address, and never uploads the files a second time. A run killed before it could
// keep the submission's id is left to the person, never uploaded again on a guess.

#include "inkbunny_fixture.h"

#include "../adapter_engine_fixture.h"

namespace pelmora {
namespace {

using testing::FakeInkbunny;
using namespace Qt::StringLiterals;

class InkbunnyEngineTest : public testing::AdapterEngineTest<InkbunnyAdapter, FakeInkbunny> {
protected:
    void SetUp() override
    {
        InkbunnyHosts hosts;
        hosts.api = QUrl(fake.base());
        hosts.web = QUrl(fake.base());
        adapter->setHosts(hosts);
        account = testing::accountOf(u"ib"_s, u"inkbunny"_s, PlatformTier::openApi, u"Vyxen"_s);
        account.createdAt = time.now();
        account.config = { { "username", "Vyxen" }, { "userId", "48392" } };
    }
    static MediaAttachment photo(const QString& id)
    {
        MediaAttachment m;
        m.id = id;
        m.path = QStringLiteral("/media/") + id;
        m.fileName = id + QStringLiteral(".png");
        m.mimeType = QStringLiteral("image/png");
        m.sizeBytes = 5;
        return m;
    }
    /// A post as a kill during its run leaves it: the attempt `key` in flight, its outcome unknown.
    void killedPost(const QString& id, const QString& key)
    {
        Post post = addPost(id, { u"ib"_s }, u"Fox in the snow"_s);
        post.title = u"Fox in the snow"_s;
        post.tags = { u"fox"_s, u"snow"_s, u"ink"_s, u"winter"_s };
        post.artwork = ArtworkDetails {};
        post.media = { photo(u"a"_s), photo(u"b"_s) };
        PublishError cut = PublishError::of(PublishErrorKind::network, PublishError::unconfirmedMessage(u"Inkbunny"_s));
        cut.outcomeUnknown = true;
        cut.attempt = CreateAttempt { key, time.now() };
        post.targets[0].status = TargetStatus::failed;
        post.targets[0].result = PublishResult::failure(cut);
        testing::waitForTask(posts->upsert(std::make_shared<const Post>(post)));
    }

    ConnectedAccount account;
};

TEST_F(InkbunnyEngineTest, ARunKilledAfterTheUploadIsFinishedByRetryWithoutASecondUpload)
{
    // The killed run had uploaded the files and kept the submission with the account.
    account.config[toStd(InkbunnyAdapter::uploadKey(u"k1"_s))]
        = Json { { "submissionId", "2801937" }, { "at", "2027-01-01T12:00:00Z" } };
    addAccount(account, SecretMap { { u"sid"_s, u"9ab4c3e2f1"_s } });
    killedPost(u"p1"_s, u"k1"_s);
    fake.on("/api_editsubmission.php", { fake.edited("2801937") });

    publish(u"p1"_s, true);

    const PostTarget done = target(u"p1"_s);
    EXPECT_EQ(done.status, TargetStatus::published);
    ASSERT_TRUE(done.result);
    EXPECT_EQ(done.result->remoteId, u"2801937"_s);
    EXPECT_EQ(done.result->remoteUrl, fake.base() + u"/s/2801937"_s);
    EXPECT_EQ(fake.uploads().size(), 0) << "the files on Inkbunny are not uploaded again";
    ASSERT_EQ(fake.edits().size(), 1);
    const TextPairs form = FakeInkbunny::formOf(fake.edits()[0]);
    EXPECT_EQ(testing::valueOf(form, u"submission_id"_s), u"2801937"_s);
    EXPECT_EQ(testing::valueOf(form, u"visibility"_s), u"yes"_s);
    // Once the details are in, the account no longer keeps the submission.
    const std::optional<ConnectedAccount> stored = testing::waitForTask(accounts->get(u"ib"_s));
    ASSERT_TRUE(stored);
    for (auto it = stored->config.begin(); it != stored->config.end(); ++it)
        EXPECT_FALSE(it.key().starts_with("inkbunnyUpload:")) << it.key();
}

TEST_F(InkbunnyEngineTest, ARunKilledBeforeItKeptTheSubmissionIsLeftToThePerson)
{
    addAccount(account, SecretMap { { u"sid"_s, u"9ab4c3e2f1"_s } });
    killedPost(u"p2"_s, u"k2"_s);
    fake.on("/api_upload.php", { fake.uploaded("2801999") });
    fake.on("/api_editsubmission.php", { fake.edited("2801999") });

    publish(u"p2"_s, true);

    const PostTarget left = target(u"p2"_s);
    EXPECT_EQ(left.status, TargetStatus::failed);
    ASSERT_TRUE(left.result && left.result->error);
    EXPECT_TRUE(left.result->error->message.contains(u"Look for a hidden submission"_s))
        << left.result->error->message.toStdString();
    EXPECT_EQ(fake.uploads().size(), 0) << "nothing is uploaded on a guess";
}

TEST_F(InkbunnyEngineTest, DetailsRefusedAfterTheUploadLeaveAHiddenSubmissionThatRetryFinishes)
{
    addAccount(account, SecretMap { { u"sid"_s, u"9ab4c3e2f1"_s } });
    Post post = addPost(u"p3"_s, { u"ib"_s }, u"Fox in the snow"_s);
    post.title = u"Fox in the snow"_s;
    post.tags = { u"fox"_s, u"snow"_s, u"ink"_s, u"winter"_s };
    post.artwork = ArtworkDetails {};
    post.media = { photo(u"a"_s) };
    testing::waitForTask(posts->upsert(std::make_shared<const Post>(post)));
    fake.on("/api_upload.php", { fake.uploaded("2802000") });
    fake.on("/api_editsubmission.php", { fake.refused("11", "Temporarily unavailable") });

    publish(u"p3"_s, false);
    const PostTarget broken = target(u"p3"_s);
    EXPECT_EQ(broken.status, TargetStatus::failed);
    ASSERT_TRUE(broken.result && broken.result->error);
    EXPECT_TRUE(broken.canResume());
    EXPECT_TRUE(broken.result->holdsOnlySavedDrafts()) << "a hidden submission is not live";
    EXPECT_TRUE(broken.result->error->message.endsWith(u"(" + fake.base() + u"/s/2802000)."))
        << broken.result->error->message.toStdString();

    fake.on("/api_editsubmission.php", { fake.edited("2802000") });
    publish(u"p3"_s, true);
    const PostTarget done = target(u"p3"_s);
    EXPECT_EQ(done.status, TargetStatus::published);
    ASSERT_TRUE(done.result);
    EXPECT_EQ(done.result->remoteId, u"2802000"_s);
    EXPECT_EQ(fake.uploads().size(), 1) << "the files went up once";
    EXPECT_EQ(fake.edits().size(), 2);
}

} // namespace
} // namespace pelmora
