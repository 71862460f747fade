// The publishing engine running the real Flickr adapter against the fake: a post whose second file fails is
// kept as partly live with the photo already on Flickr, and the person's Retry uploads only the files that are
// not there yet.

#include "flickr_fixture.h"

#include "../adapter_engine_fixture.h"

namespace pelmora {
namespace {

using testing::FakeFlickr;
using namespace Qt::StringLiterals;

// Unlike FlickrTest, which calls the adapter directly, this fixture goes through the stored post
// and account: a test saves a post, runs publish() and reads the outcome back with target().
class FlickrEngineTest : public testing::AdapterEngineTest<FlickrAdapter, FakeFlickr> {
protected:
    void SetUp() override
    {
        FlickrHosts hosts;
        // All three addresses lead to the fake, so uploads, the search and the photo links share
        // one base.
        hosts.api = QUrl(fake.base());
        hosts.web = QUrl(fake.base());
        hosts.rest = QUrl(fake.base());
        adapter->setHosts(hosts);
        adapter->setNonce([] { return QStringLiteral("engine"); });
        ConnectedAccount a = testing::accountOf(
            QStringLiteral("fl"), QStringLiteral("flickr"), PlatformTier::byokApi, QStringLiteral("Jamal Fanaian"));
        a.createdAt = time.now();
        // The photo links are built from this id: the first test expects it in
        // "/photos/21207597@N07/6001/".
        a.config = { { "userNsid", "21207597@N07" } };
        addAccount(a,
            OAuth1Credentials {
                QStringLiteral("ck"), QStringLiteral("cs"), QStringLiteral("tok"), QStringLiteral("ts") }
                .toSecrets());
    }
    // The id decides the names: photo("a") has the path /media/a and the file name a.jpg. The path
    // has no extension, so the a.jpg seen by uploadedNames() can only come from `fileName`.
    static MediaAttachment photo(const QString& id)
    {
        MediaAttachment m;
        m.id = id;
        m.path = QStringLiteral("/media/") + id;
        m.fileName = id + QStringLiteral(".jpg");
        m.mimeType = QStringLiteral("image/jpeg");
        m.sizeBytes = 5;
        return m;
    }
    // Lists the uploads in the order they arrived, over all runs of a test and with the refused
    // ones included. A file that failed and was sent again therefore appears twice.
    QStringList uploadedNames() const
    {
        QStringList names;
        for (const testing::ReceivedRequest& r : fake.uploads()) {
            const Json parts = testing::busboyParts(r.header("Content-Type"), r.body);
            names.append(QString::fromStdString(parts["files"][0].value("filename", std::string())));
        }
        return names;
    }
};

TEST_F(FlickrEngineTest, AFileThatFailsKeepsThePostPartlyLiveAndTheRetryUploadsOnlyTheRest)
{
    Post post = addPost(QStringLiteral("p1"), { QStringLiteral("fl") }, QStringLiteral("Harbour at dusk"));
    // addPost has already stored the post, so these changes touch only the local copy until the
    // upsert below writes them back. Waiting for that task makes sure publish() finds all three
    // files.
    post.title = QStringLiteral("Harbour at dusk");
    post.artwork = ArtworkDetails {};
    post.media = { photo(u"a"_s), photo(u"b"_s), photo(u"c"_s) };
    testing::waitForTask(posts->upsert(std::make_shared<const Post>(post)));

    // Two answers are enough for three files, because the run stops at the refusal and c is not
    // sent.
    fake.on("/services/upload/", { fake.uploaded("6001"), fake.refused("105", "Service currently unavailable") });
    publish(QStringLiteral("p1"), false);
    const PostTarget broken = target(QStringLiteral("p1"));
    EXPECT_EQ(broken.status, TargetStatus::failed);
    ASSERT_TRUE(broken.result);
    // The ids of the files already live are kept on the failed result. The retry goes by them to
    // begin at the second file.
    EXPECT_EQ(broken.result->extras->threadRemoteIds, QStringList { u"6001"_s });
    EXPECT_TRUE(broken.isPartlyLive());
    EXPECT_TRUE(broken.canResume());
    EXPECT_TRUE(broken.result->error->message.startsWith(u"File 2 of 3 failed: "_s))
        << broken.result->error->message.toStdString();

    // Again two answers: a is not sent, so 6002 goes to b and 6003 to c.
    fake.on("/services/upload/", { fake.uploaded("6002"), fake.uploaded("6003") });
    publish(QStringLiteral("p1"), true);
    const PostTarget done = target(QStringLiteral("p1"));
    EXPECT_EQ(done.status, TargetStatus::published);
    ASSERT_TRUE(done.result);
    // The post's id and link stay those of the first photo, though this run did not upload it.
    EXPECT_EQ(done.result->remoteId, QStringLiteral("6001"));
    EXPECT_EQ(done.result->remoteUrl, fake.base() + QStringLiteral("/photos/21207597@N07/6001/"));
    EXPECT_EQ(done.result->extras->threadRemoteIds, (QStringList { u"6001"_s, u"6002"_s, u"6003"_s }));
    // The first file went up once; the retry sent the second and the third.
    EXPECT_EQ(uploadedNames(), (QStringList { u"a.jpg"_s, u"b.jpg"_s, u"b.jpg"_s, u"c.jpg"_s }));
}

TEST_F(FlickrEngineTest, ARunKilledBetweenUploadsResumesAtTheNextFileWithoutASecondUpload)
{
    Post post = addPost(QStringLiteral("p2"), { QStringLiteral("fl") }, QStringLiteral("Harbour at dusk"));
    post.title = QStringLiteral("Harbour at dusk");
    post.artwork = ArtworkDetails {};
    post.media = { photo(u"a"_s), photo(u"b"_s), photo(u"c"_s) };
    // As a kill after the second upload leaves it: the attempt in flight, its outcome unknown.
    PublishError cut = PublishError::of(PublishErrorKind::network, PublishError::unconfirmedMessage(u"Flickr"_s));
    // Together with the attempt below, this makes the retry ask Flickr what arrived before it
    // sends anything. Unlike in the first test, the stored failure holds no photo ids, so 7001 and
    // 7002 can only come from the search.
    cut.outcomeUnknown = true;
    cut.attempt = CreateAttempt { QStringLiteral("k1"), time.now() };
    post.targets[0].status = TargetStatus::failed;
    post.targets[0].result = PublishResult::failure(cut);
    testing::waitForTask(posts->upsert(std::make_shared<const Post>(post)));

    // The photos are listed at the attempt's own time. listed() cuts it to whole seconds, so a
    // photo can look up to 999 ms older than the attempt and must still count.
    const DateTime at = time.now();
    // 6990 has the same upload time as the others, so only its title rules it out. The two matches
    // stand for the first two files, in order, which leaves c.
    fake.on("GET", "/services/rest/",
        { fake.listed({ { "7001", "Harbour at dusk", at }, { "6990", "Another photo", at },
            { "7002", "Harbour at dusk", at } }) });
    // One answer for the one upload that is due.
    fake.on("/services/upload/", { fake.uploaded("7003") });
    publish(QStringLiteral("p2"), true);

    const PostTarget done = target(QStringLiteral("p2"));
    EXPECT_EQ(done.status, TargetStatus::published);
    ASSERT_TRUE(done.result);
    EXPECT_EQ(done.result->extras->threadRemoteIds, (QStringList { u"7001"_s, u"7002"_s, u"7003"_s }));
    EXPECT_EQ(uploadedNames(), QStringList { u"c.jpg"_s }) << "only the file not on Flickr went up";
}

} // namespace
} // namespace pelmora
